PROGRAM ScrollCo;
BEGIN
  CLS;
  WRITE('top');
  TEXTBACKGROUND(1);
  CURSOR(1, 25);
  WRITELN('blue');
  WRITE('still blue');
  TEXTTYPE(0)
END.
