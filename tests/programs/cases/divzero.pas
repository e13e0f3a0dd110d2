PROGRAM DivZero;
{ A division by zero on line 12: the report, the hand-off record and exit code 5. The output
  of the statement in which the error happens is not written. }
VAR
  a, z: INTEGER;
BEGIN
  a := 7;
  z := 0;
  WRITELN('start');
  a := a + 1;
  a := a * 2;
  WRITE('lost', a / z)
END.
