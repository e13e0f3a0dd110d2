PROGRAM Wrap;
VAR
  i: INTEGER;
BEGIN
  CLS;
  CURSOR(1, 3);
  FOR i := 1 TO 100 DO
    WRITE(CHR(65 + i MOD 26));
  WRITELN;
  FOR i := 1 TO 80 DO
    WRITE('=');
  WRITELN;
  WRITELN('after a full row');
  CURSOR(1, 23);
  FOR i := 1 TO 3 DO
    WRITELN('line ', i:1, ' at the bottom');
  CURSOR(75, 25);
  WRITE('0123456789')
END.
