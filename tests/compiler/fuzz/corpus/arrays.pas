PROGRAM Arrays;
TYPE
  Colour = (red, green, blue);
  Row = ARRAY[0..9] OF INTEGER;
VAR
  grid: Row;
  c: Colour;
  i, j: INTEGER;
  name: STRING;
  letter: CHAR;

PROCEDURE Clear(VAR r: Row; value: INTEGER);
VAR
  k: INTEGER;
BEGIN
  FOR k := 0 TO 9 DO
    r[k] := value
END;

BEGIN
  Clear(grid, 7);
  FOR i := 0 TO 9 DO
    grid[i] := grid[i] * i - 3;
  c := green;
  c := SUCC(c);
  CASE c OF
    red: j := 1;
    green, blue: j := 2
  END;
  name := 'hello';
  letter := name[1];
  name[2] := 'E';
  IF letter IN ['a'..'z', 'A'] THEN
    WRITELN(name, ' ', letter, ' ', grid[3]:4, ' ', ORD(c):1, CHR(65));
  j := $7FFF + 1;
  WRITE(j)
END.
