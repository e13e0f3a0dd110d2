PROGRAM Busy;
{ Twelve million of the shortest statements: the heaviest load for the
  line profiler, whose hook runs once per statement. }
VAR
  i, j, a, b, c: INTEGER;
BEGIN
  a := 0;
  b := 0;
  c := 0;
  FOR i := 1 TO 2000 DO
    FOR j := 1 TO 1000 DO
    BEGIN
      a := a + 1;
      IF a > 1000 THEN
        a := 0;
      b := b + 2;
      b := b - 1;
      c := j
    END;
  WRITELN(a:1, ' ', b:1, ' ', c:1)
END.
