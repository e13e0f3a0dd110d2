PROGRAM Exprs;
{ How expressions group and what they give: left-to-right chains, signs on the first term,
  NOT and the relations, boolean results compared and stored, calls inside expressions,
  quotes in quoted text, empty statements and the dangling ELSE. }
VAR
  a, b, c, d, i, calls: INTEGER;
  p, q: BOOLEAN;
  s: STRING;

FUNCTION Bump(n: INTEGER): INTEGER;
BEGIN
  calls := calls + 1;
  Bump := n + 1
END;

FUNCTION Sign(n: INTEGER): INTEGER;
BEGIN
  IF n > 0 THEN Sign := 1
  ELSE IF n < 0 THEN Sign := 0 - 1
  ELSE Sign := 0
END;

BEGIN
  a := 100;
  b := 7;
  c := 3;
  d := 0 - 9;
  WRITELN(a - b - c:1, ' ', a / b / c:1, ' ', a MOD b MOD c:1, ' ', a * b / c:1, ' ',
    a / b * c:1, ' ', a MOD (b * c):1, ' ', (a - b) * (c - d):1);
  i := -a MOD b;
  WRITE(i:1, ' ');
  i := -a / b * c;
  WRITE(i:1, ' ');
  i := - (a - b);
  WRITE(i:1, ' ');
  i := d * d * d;
  WRITE(i:1, ' ');
  i := d / 2 + d MOD 2;
  WRITELN(i:1);
  WRITELN(NOT 0 = 0 - 1:6, NOT (a = b):6, (a < b) = (c < d):6, (a > b) = (c > d):6,
    (a > b) <> (c > d):6);
  p := a > b;
  q := NOT p;
  WRITELN(p:6, q:6, p = q:6, (p AND q) = FALSE:6, (p OR q) = TRUE:6);
  p := (a > 50) AND (b < 10) AND NOT (c = 4);
  q := (a < 50) OR (b > 10) OR (c = 3);
  WRITELN(p:6, q:6);
  calls := 0;
  i := Bump(Bump(Bump(0))) * Bump(1) - Bump(Sign(d));
  WRITELN(i:1, ' ', calls:1, ' ', Sign(a):1, Sign(0):2, Sign(d):3);
  CASE Bump(Sign(d)) OF
    0: WRITELN('zero');
    1: WRITELN('one')
  END;
  FOR i := Bump(0) TO Bump(Bump(1)) DO
    WRITE(i:2);
  WRITELN;
  s := 'it''s a ''quoted'' word';
  WRITELN(s, ' ', LENGTH(s):1, ' ', s[3], s[4], s[5]);
  WRITELN('''', '''':3, 'x''y':5);
  ;;
  BEGIN END;
  IF a > 0 THEN
    IF b > 100 THEN
      WRITELN('wrong')
    ELSE
      WRITELN('dangling else belongs to the inner IF');
  IF a < 0 THEN
  BEGIN
    IF b > 0 THEN WRITELN('wrong')
  END
  ELSE
    WRITELN('outer else');
  i := 0;
  REPEAT
    REPEAT
      i := i + 1
    UNTIL i MOD 3 = 0;
    WRITE(i:3);
  UNTIL i > 10;
  WRITELN;
  a := 1;
  b := 0;
  WHILE (a < 1000) AND (b < 5) OR (a = 1) DO
  BEGIN
    a := a * 4;
    b := b + 1
  END;
  WRITELN(a:1, ' ', b:1)
END.
