PROGRAM Wrap;
VAR
  i: INTEGER;
BEGIN
  CLS;
  FOR i := 1 TO 100 DO
    WRITE(CHR(65 + i MOD 26));
  WRITELN;
  WRITELN('second line');
  CURSOR(1, 24);
  FOR i := 1 TO 3 DO
    WRITELN('line ', i:1, ' at the bottom');
  CURSOR(75, 25);
  WRITE('0123456789')
END.
