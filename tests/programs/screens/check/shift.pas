PROGRAM Shift;
BEGIN
  CLS;
  WRITE('one')
END.
