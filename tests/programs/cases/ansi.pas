PROGRAM Ansi;
{ Text attributes, clearing and the cursor travel as ANSI sequences with the text. }
BEGIN
  CLS;
  CURSOR(10, 5);
  TEXTCOLOR(1);
  WRITE('blue');
  TEXTCOLOR(9);
  TEXTBACKGROUND(2);
  TEXTTYPE(7);
  WRITE('x');
  TEXTTYPE(0);
  WRITELN
END.
