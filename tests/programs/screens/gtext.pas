PROGRAM GText;
BEGIN
  SETMODE(4);
  DRAW(0, 100, 319, 100, 3);
  WRITELN('text in mode 4');
  WRITE('second row')
END.
