PROGRAM Mode5;
VAR i: INTEGER;
BEGIN
  SETMODE(5);
  FOR i := 0 TO 3 DO
    DRAW(10, 10 + i * 20, 300, 20 + i * 20, i);
  DRAW(0, 0, 319, 199, 3)
END.
