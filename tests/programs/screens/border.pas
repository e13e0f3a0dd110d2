PROGRAM Border;
BEGIN
  CLS;
  BORDER(4);
  WRITE('red border')
END.
