PROGRAM LastCell;
BEGIN
  CLS;
  CURSOR(1, 2);
  WRITE('second row');
  CURSOR(80, 25);
  WRITE('X')
END.
