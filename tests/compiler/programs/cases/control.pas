{ CASE with lists and ranges, enumerations, sets with IN, ORD CHR PRED SUCC, DOWNTO, REPEAT. }
PROGRAM Cases;
TYPE color = (red, green, blue, yellow);
VAR c: color; i: INTEGER; ch: CHAR; b: BOOLEAN;
BEGIN
  FOR c := red TO yellow DO
    CASE c OF
      red: WRITE('r');
      green, blue: WRITE('gb');
      yellow: WRITE('y')
    END;
  WRITELN;
  FOR i := 0 TO 12 DO
    CASE i OF
      0..3: WRITE('a');
      4, 6, 8: WRITE('b');
      5, 7: WRITE('c');
      9..12: WRITE('d');
    END;
  WRITELN;
  FOR ch := 'a' TO 'e' DO
    IF ch IN ['a', 'c'..'d'] THEN WRITE(ch) ELSE WRITE('-');
  WRITELN;
  WRITELN(ORD(SUCC(red)), ORD(PRED(yellow)):3, CHR(65), CHR(300));
  b := 5 IN [1, 3..7];
  WRITELN(b, NOT b, ORD(TRUE):3, ORD(FALSE):3);
  FOR i := 3 DOWNTO 1 DO WRITE(i:2);
  WRITELN;
  i := 10;
  REPEAT i := i - 3 UNTIL i < 0;
  WRITELN(i)
END.
