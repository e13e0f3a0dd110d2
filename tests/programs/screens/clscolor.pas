PROGRAM ClsColor;
BEGIN
  TEXTCOLOR(14);
  TEXTBACKGROUND(1);
  CLS;
  WRITE('yellow on blue after CLS');
  CURSOR(1, 3);
  TEXTCOLOR(2);
  TEXTBACKGROUND(4);
  WRITELN('green on red');
  TEXTTYPE(0);
  WRITE('normal')
END.
