PROGRAM TextType;
VAR
  t: INTEGER;
BEGIN
  CLS;
  FOR t := 0 TO 7 DO
  BEGIN
    CURSOR(1, t + 1);
    TEXTTYPE(t);
    WRITE('type ', t:1)
  END;
  TEXTCOLOR(3);
  TEXTTYPE(7);
  CURSOR(1, 10);
  WRITE('reverse after colour');
  TEXTTYPE(1);
  TEXTCOLOR(1);
  CURSOR(1, 11);
  WRITE('bold blue');
  TEXTTYPE(0)
END.
