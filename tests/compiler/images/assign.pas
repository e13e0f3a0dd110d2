PROGRAM Assign;
VAR
  x, y: INTEGER;
BEGIN
  x := 5;
  IF x > 3 THEN
    y := x * 2 - 1
  ELSE
    y := -x
END.
