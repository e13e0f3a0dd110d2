PROGRAM ClsRev;
BEGIN
  TEXTTYPE(7);
  CLS;
  WRITE('CLS in reverse');
  TEXTTYPE(0);
  CURSOR(1, 3);
  WRITE('normal')
END.
