PROGRAM TextDot;
BEGIN
  CLS;
  WRITE('before');
  DRAW(0, 0, 100, 0, 1);
  CURSOR(1, 3);
  WRITE('after')
END.
