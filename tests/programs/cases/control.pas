PROGRAM Control;
{ CASE on integers, characters and enumerations with lists and ranges; FOR up and down,
  with empty and one-pass ranges, over characters and enumerations; WHILE and REPEAT. }
TYPE
  shape = (circle, square, triangle, hexagon);
VAR
  i, j, n, count: INTEGER;
  c: CHAR;
  sh: shape;
BEGIN
  FOR i := 0 TO 12 DO
    CASE i OF
      0: WRITE('zero ');
      1, 3, 5, 7, 9: WRITE('odd ');
      2, 4, 6, 8: WRITE('even ');
      10..12: WRITE(i:1, ' ')
    END;
  WRITELN;
  FOR c := 'a' TO 'h' DO
    CASE c OF
      'a', 'e': WRITE('V');
      'b'..'d', 'f'..'h': WRITE('c')
    END;
  WRITELN;
  FOR sh := circle TO hexagon DO
    CASE sh OF
      circle: WRITE('round ');
      square, hexagon: WRITE('even-sided ');
      triangle: WRITE('three ')
    END;
  WRITELN;
  count := 0;
  FOR i := 1 TO 0 DO
    count := count + 1;
  FOR i := 0 DOWNTO 1 DO
    count := count + 1;
  FOR i := 5 TO 5 DO
    count := count + 10;
  FOR i := 0 - 3 DOWNTO 0 - 3 DO
    count := count + 100;
  WRITELN('count ', count:1);
  FOR i := 3 DOWNTO 0 - 2 DO
    WRITE(i:3);
  WRITELN;
  n := 0;
  FOR i := 32760 TO 32766 DO
    n := n + 1;
  FOR i := 0 - 32767 DOWNTO 0 - 32767 DO
    n := n + 1;
  WRITELN('near the ends ', n:1);
  FOR c := 'z' DOWNTO 'u' DO
    WRITE(c);
  FOR sh := hexagon DOWNTO square DO
    WRITE(ORD(sh):2);
  WRITELN;
  FOR i := 1 TO 4 DO
  BEGIN
    FOR j := 1 TO i DO
      WRITE('*');
    FOR j := i TO 3 DO
      WRITE('.');
    WRITELN
  END;
  n := 1;
  WHILE n < 1000 DO
    n := n * 3;
  WRITELN('while ', n:1);
  n := 5000;
  WHILE n < 10 DO
    n := 0;
  WRITELN('not entered ', n:1);
  n := 0;
  REPEAT
    n := n + 7
  UNTIL n MOD 5 = 0;
  WRITELN('repeat ', n:1);
  n := 100;
  REPEAT
    n := n + 1
  UNTIL TRUE;
  WRITELN('once ', n:1);
  i := 0;
  n := 0;
  REPEAT
    i := i + 1;
    j := i;
    WHILE j > 1 DO
    BEGIN
      IF ODD(j) THEN j := 3 * j + 1 ELSE j := j / 2;
      n := n + 1
    END
  UNTIL i = 30;
  WRITELN('collatz steps ', n:1);
  IF n > 0 THEN
    IF n > 10000 THEN WRITELN('inner then') ELSE WRITELN('inner else')
  ELSE
    WRITELN('outer else')
END.
