PROGRAM Arith;
{ Integer arithmetic: the four operations and MOD with every mix of signs, wrap-around at the
  ends of the 16-bit range, the bitwise operators, hexadecimal numbers and precedence. }
VAR
  a, b, n, big, small: INTEGER;
  i, j: INTEGER;
BEGIN
  a := 17;
  FOR i := 1 TO 4 DO
  BEGIN
    CASE i OF
      1: BEGIN a := 17; b := 5 END;
      2: BEGIN a := 0 - 17; b := 5 END;
      3: BEGIN a := 17; b := 0 - 5 END;
      4: BEGIN a := 0 - 17; b := 0 - 5 END
    END;
    WRITELN(a:4, b:4, a + b:5, a - b:5, a * b:6, a / b:4, a MOD b:4)
  END;
  FOR i := 0 - 7 TO 7 DO
    WRITE(i / 3:3, i MOD 3:3, '|');
  WRITELN;
  big := 32767;
  small := 0 - 32768;
  WRITELN(big:1, ' ', small:1, ' ', big / 7:1, ' ', small / 7:1, ' ', small MOD 7:1);
  n := big + 1;
  WRITE(n:1, ' ');
  n := small - 1;
  WRITE(n:1, ' ');
  n := big * 2;
  WRITE(n:1, ' ');
  n := 300 * 300;
  WRITE(n:1, ' ');
  n := small * (0 - 1);
  WRITELN(n:1);
  n := small / (0 - 1);
  WRITE(n:1, ' ');
  n := small MOD (0 - 1);
  WRITE(n:1, ' ');
  n := small / 1;
  WRITE(n:1, ' ');
  n := small MOD 32767;
  WRITE(n:1, ' ');
  n := big MOD small;
  WRITE(n:1, ' ');
  n := small / small;
  WRITELN(n:1);
  n := 0;
  FOR i := 1 TO 20 DO
    n := n * 3 + i;
  WRITELN('wrapped sum ', n:1);
  WRITELN($FF:1, ' ', $7FFF:1, ' ', $10:1, ' ', $abc:1);
  WRITELN(12 AND 10:1, ' ', 12 OR 10:1, ' ', NOT 0:1, ' ', NOT 255:1, ' ', (0 - 1) AND 255:1);
  a := 6;
  b := 4;
  WRITE(a + b * 2:1, ' ', (a + b) * 2:1, ' ', a - b - 1:1, ' ', a / b * b:1, ' ');
  n := -a * b;
  WRITE(n:1, ' ');
  n := -a + b;
  WRITE(n:1, ' ');
  n := - 7 / 2;
  WRITELN(n:1, ' ', a * b MOD 5:1, ' ', a MOD b * 3:1);
  j := 0;
  FOR i := 0 - 5 TO 5 DO
    IF ODD(i) THEN
      j := j + 1;
  WRITELN('odd values ', j:1)
END.
