PROGRAM Draw6;
VAR
  i: INTEGER;
BEGIN
  SETMODE(6);
  FOR i := 0 TO 20 DO
  BEGIN
    DRAW(0, 0, 639, i * 10, 1);
    DRAW(639, 199, i * 30, 0, 1)
  END;
  DRAW(320, 20, 300, 180, 1);
  DRAW(100, 150, 101, 20, 1)
END.
