PROGRAM Escapes;
BEGIN
  CLS;
  WRITE('0123456789012345678901234567890');
  WRITE(CHR(27), '[1;11H', CHR(27), '[K');
  WRITE(CHR(27), '[5;20H', 'at 5,20');
  WRITE(CHR(27), '[s', CHR(27), '[2B', 'down 2');
  WRITE(CHR(27), '[u', CHR(27), '[3C', 'right 3');
  WRITE(CHR(27), '[10;10H', CHR(27), '[4A', CHR(27), '[2D', 'up');
  WRITE(CHR(27), '[12;70f', CHR(27), '[20C', 'E');
  WRITE(CHR(27), '[14;1H', CHR(27), '[1;33;44m', 'yellow on blue', CHR(27), '[0m');
  WRITE(CHR(27), '[16;1H', CHR(27), '[7m', 'rev', CHR(27), '[m', 'plain')
END.
