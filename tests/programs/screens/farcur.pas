PROGRAM FarCur;
BEGIN
  CLS;
  CURSOR(100, 5);
  WRITE('F');
  CURSOR(5, 40);
  WRITE('G');
  CURSOR(0 - 1, 7);
  WRITE('I');
  CURSOR(3, 0 - 5);
  WRITE('J');
  CURSOR(256, 20);
  WRITE('K');
  CURSOR(0, 0);
  WRITE('H')
END.
