PROGRAM Draw4;
VAR
  i: INTEGER;
BEGIN
  SETMODE(4);
  FOR i := 0 TO 7 DO
  BEGIN
    DRAW(160, 100, 160 + (i - 4) * 30, 10, 1 + i MOD 3);
    DRAW(160, 100, 160 - (i - 4) * 30, 190, 1 + i MOD 3);
    DRAW(160, 100, 10, 100 + (i - 4) * 20, 3);
    DRAW(160, 100, 310, 100 - (i - 4) * 20, 2)
  END;
  DRAW(0, 0, 319, 0, 3);
  DRAW(319, 0, 319, 199, 3);
  DRAW(319, 199, 0, 199, 3);
  DRAW(0, 199, 0, 0, 3);
  DRAW(5, 5, 5, 5, 1)
END.
