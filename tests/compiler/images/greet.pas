PROGRAM Greet;
VAR
  n: INTEGER;

PROCEDURE Show(count: INTEGER);
VAR
  i: INTEGER;
BEGIN
  FOR i := 1 TO count DO
    WRITELN('Hi', i:3)
END;

BEGIN
  n := 2;
  Show(n)
END.
