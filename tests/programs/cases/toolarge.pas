PROGRAM TooLarge;
{ An integer above 32767 in the input stops with error 9. }
VAR
  n: INTEGER;
BEGIN
  READ(n);
  WRITELN(n:1);
  READ(n);
  WRITELN(n:1)
END.
