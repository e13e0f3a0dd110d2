PROGRAM FarCur;
BEGIN
  CLS;
  CURSOR(100, 5);
  WRITE('F');
  CURSOR(5, 40);
  WRITE('G');
  CURSOR(0, 0);
  WRITE('H')
END.
