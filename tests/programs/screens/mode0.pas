PROGRAM Mode0;
VAR i: INTEGER;
BEGIN
  SETMODE(0);
  TEXTCOLOR(4);
  WRITELN('red in mode 0');
  TEXTBACKGROUND(1);
  WRITE('on blue');
  TEXTTYPE(0);
  CURSOR(40, 25);
  WRITE('Z');
  CURSOR(1, 10);
  FOR i := 1 TO 45 DO WRITE(CHR(65 + i MOD 26))
END.
