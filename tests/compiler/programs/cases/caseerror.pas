{ A CASE value between the labels without an arm stops the program with run-time error 14
  on the line of the CASE (its number goes to standard error). }
PROGRAM CaseError;
VAR i: INTEGER;
PROCEDURE pick(n: INTEGER);
BEGIN
  CASE n OF
    2: WRITE('two ');
    5: WRITE('five ')
  END
END;
BEGIN
  pick(2);
  pick(5);
  WRITELN('then');
  i := 3;
  pick(i);
  WRITELN('not reached')
END.
