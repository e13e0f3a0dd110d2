PROGRAM Back3;
BEGIN
  SETMODE(6);
  DRAW(0, 0, 639, 199, 1);
  WRITE('graphics');
  SETMODE(3);
  WRITE('text again')
END.
