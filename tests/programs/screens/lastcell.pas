PROGRAM LastCell;
BEGIN
  CLS;
  WRITE('top');
  CURSOR(80, 25);
  WRITE('X')
END.
