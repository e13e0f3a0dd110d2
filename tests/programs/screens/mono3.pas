PROGRAM Mono3;
BEGIN
  SETMODE(7);
  WRITE('mono');
  SETMODE(3);
  TEXTCOLOR(3);
  WRITE('colour again');
  TEXTTYPE(0)
END.
