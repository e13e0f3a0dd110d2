PROGRAM GText;
BEGIN
  SETMODE(4);
  DRAW(0, 0, 319, 199, 3);
  WRITELN('text in mode 4');
  TEXTCOLOR(2);
  WRITE('coloured');
  CLS;
  DRAW(10, 10, 100, 10, 1);
  WRITE('after CLS')
END.
