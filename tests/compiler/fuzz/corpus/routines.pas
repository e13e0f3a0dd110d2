PROGRAM Routines;
{ procedures, functions, VAR and value parameters, recursion }
CONST
  top = 10;
VAR
  total, i: INTEGER;
  flag: BOOLEAN;

FUNCTION Square(n: INTEGER): INTEGER;
BEGIN
  Square := n * n
END;

PROCEDURE AddTo(VAR sum: INTEGER; amount: INTEGER);
VAR
  twice: INTEGER;
BEGIN
  twice := amount + amount;
  sum := sum + twice / 2
END;

PROCEDURE Count(n: INTEGER);
BEGIN
  IF n > 0 THEN
    Count(n - 1)
  ELSE
    WRITELN('zero')
END;

BEGIN
  total := 0;
  FOR i := 1 TO top DO
    AddTo(total, Square(i));
  FOR i := top DOWNTO 1 DO
    total := total - i MOD 3;
  flag := NOT (total > 100) OR ODD(total);
  Count(3);
  REPEAT
    total := total / 2
  UNTIL total < 10;
  WHILE total > 0 DO
    total := PRED(total);
  WRITELN('total = ', total:1, ' square = ', Square(6):6, ' ', flag)
END.
