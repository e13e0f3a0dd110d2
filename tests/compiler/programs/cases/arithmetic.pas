{ Signed division and remainder, wrap-around, hexadecimal numbers, bitwise and logical operators. }
PROGRAM Arith;
VAR a, b: INTEGER; p, q: BOOLEAN;
BEGIN
  a := -7; b := 2;
  WRITELN(a / b, a MOD b:4, 7 / (-2):4, 7 MOD (-2):4);
  WRITELN(0 - a * b, a - b:5, a + b:5);
  WRITELN(32767 + 1, 0 - 32768 - 1:8);
  WRITELN(a < b, a > b:6, (0 - 1) < 1:6);
  WRITELN($7FFF, $FFFF:4, 70000:6);
  p := TRUE; q := FALSE;
  WRITELN(p AND q, p OR q:6, NOT q:6, (a < 0) AND (b > 0):6);
  WRITELN(12 AND 10, 12 OR 3:4, NOT 0:4);
  WRITELN(ODD(3), ODD(4):6);
  WRITELN(100 * 300, 1000 / 3:5, 1000 MOD 7:3);
  WRITELN(0 - (3 + 4) * 2);
  a := 5; WRITELN(a / 1, a / (-1):4, a MOD 1:3, a MOD (-1):3)
END.
