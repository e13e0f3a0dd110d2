PROGRAM Corners;
BEGIN
  CLS;
  CURSOR(1, 1);
  WRITE('A');
  CURSOR(80, 1);
  WRITE('B');
  CURSOR(1, 25);
  WRITE('C');
  CURSOR(79, 25);
  WRITE('D');
  CURSOR(40, 13);
  WRITE('middle');
  CURSOR(10, 5);
  WRITE('E')
END.
