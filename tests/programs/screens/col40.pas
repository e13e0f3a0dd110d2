PROGRAM Col40;
VAR
  i: INTEGER;
BEGIN
  SETMODE(1);
  FOR i := 1 TO 50 DO
    WRITE(CHR(97 + i MOD 26));
  WRITELN;
  TEXTCOLOR(2);
  WRITELN('green in forty columns');
  CURSOR(40, 24);
  WRITE('Z');
  TEXTTYPE(0)
END.
