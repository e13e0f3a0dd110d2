PROGRAM Controls;
BEGIN
  CLS;
  WRITE('abc', CHR(8), 'X');
  CURSOR(1, 2);
  WRITE('a', CHR(9), 'b', CHR(9), CHR(9), 'c');
  CURSOR(1, 3);
  WRITE('overwritten', CHR(13), 'OVER');
  CURSOR(1, 4);
  WRITE('down', CHR(10), 'here');
  CURSOR(1, 6);
  WRITE(CHR(8), 'left edge', CHR(7), CHR(1), CHR(2), CHR(0), CHR(27), '!')
END.
