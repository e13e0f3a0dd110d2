PROGRAM Pick;
VAR
  k: INTEGER;
  s: STRING;
  c: CHAR;

FUNCTION Twice(v: INTEGER): INTEGER;
BEGIN
  Twice := v + v
END;

BEGIN
  k := Twice(2);
  CASE k OF
    1, 3: s := 'odd';
    4: s := 'x'
  END;
  IF c IN ['a'..'c'] THEN
    k := 0
END.
