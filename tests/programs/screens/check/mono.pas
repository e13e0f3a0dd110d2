PROGRAM Mono;
BEGIN
  SETMODE(7);
  WRITELN('monochrome text');
  TEXTTYPE(4);
  WRITELN('underlined');
  TEXTTYPE(0)
END.
