PROGRAM Mode2;
BEGIN
  SETMODE(2);
  TEXTCOLOR(2);
  WRITELN('green in mode 2');
  TEXTTYPE(7);
  WRITE('reverse');
  TEXTTYPE(0);
  CURSOR(80, 25);
  WRITE('Y')
END.
