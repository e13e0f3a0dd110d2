PROGRAM Funcres;
{ Inside a function its name is the result variable, a local like any other: it starts at
  zero, can be read, passed as a VAR argument and used as a FOR control variable; the
  function cannot call itself. Outside, the name calls the function. }
TYPE
  level = (low, middle, high);
VAR
  m: INTEGER;

PROCEDURE Inc(VAR x: INTEGER);
BEGIN
  x := x + 1
END;

FUNCTION Counted(n: INTEGER): INTEGER;
VAR
  t: STRING;
BEGIN
  t := 'local';
  Inc(Counted);
  Inc(Counted);
  FOR Counted := Counted TO n DO
    m := m + 1;
  Counted := Counted * 10 + LENGTH(t)
END;

FUNCTION Fresh: INTEGER;
BEGIN
  Fresh := Fresh + 1
END;

FUNCTION Top: level;
BEGIN
  FOR Top := low TO middle DO
    m := m + 100
END;

FUNCTION Flag: BOOLEAN;
BEGIN
END;

BEGIN
  m := 0;
  WRITELN(Counted(5):1, ' ', m:1);
  WRITELN(Fresh:1, ' ', Fresh + Fresh:1);
  WRITELN(ORD(Top):1, ' ', m:1);
  IF Flag THEN
    WRITELN('a result never set is 0: TRUE')
END.
