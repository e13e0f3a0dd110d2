PROGRAM Routines;
{ Procedures and functions: value and VAR parameters of every kind (array elements,
  characters of a string, a VAR parameter passed on as one), copies of strings and arrays, locals that hide globals and start at zero, recursion through a procedure, and
  functions of each result type calling the routines above them. }
TYPE
  colour = (red, green, blue);
  vector = ARRAY[1..5] OF INTEGER;
VAR
  x, y, total, depth: INTEGER;
  name: STRING;
  v: vector;
  moves: INTEGER;

PROCEDURE Swap(VAR a, b: INTEGER);
VAR
  keep: INTEGER;
BEGIN
  keep := a;
  a := b;
  b := keep
END;

PROCEDURE Inc2(VAR x: INTEGER);
BEGIN
  Swap(x, x);
  x := x + 2
END;

PROCEDURE Inc4(VAR x: INTEGER);
BEGIN
  Inc2(x);
  Inc2(x)
END;

PROCEDURE Star(VAR ch: CHAR);
BEGIN
  ch := '*'
END;

PROCEDURE Twice(n: INTEGER; VAR result: INTEGER);
BEGIN
  n := n * 2;
  result := n
END;

FUNCTION Max(a, b: INTEGER): INTEGER;
BEGIN
  IF a > b THEN Max := a ELSE Max := b
END;

FUNCTION Max3(a, b, c: INTEGER): INTEGER;
BEGIN
  Max3 := Max(Max(a, b), c)
END;

FUNCTION IsVowel(c: CHAR): BOOLEAN;
BEGIN
  IsVowel := c IN ['a', 'e', 'i', 'o', 'u']
END;

FUNCTION Upper(c: CHAR): CHAR;
BEGIN
  IF (c >= 'a') AND (c <= 'z') THEN
    Upper := CHR(ORD(c) - 32)
  ELSE
    Upper := c
END;

FUNCTION NextColour(c: colour): colour;
BEGIN
  IF c = blue THEN NextColour := red ELSE NextColour := SUCC(c)
END;

PROCEDURE Shout(s: STRING);
VAR
  i: INTEGER;
BEGIN
  FOR i := 1 TO LENGTH(s) DO
    s[i] := Upper(s[i]);
  WRITELN(s)
END;

PROCEDURE Rename(VAR s: STRING; first: CHAR);
BEGIN
  s[1] := first
END;

FUNCTION Sum(a: vector): INTEGER;
VAR
  i, t: INTEGER;
BEGIN
  t := 0;
  FOR i := 1 TO 5 DO
  BEGIN
    t := t + a[i];
    a[i] := 0
  END;
  Sum := t
END;

PROCEDURE Scale(VAR a: vector; factor: INTEGER);
VAR
  i: INTEGER;
BEGIN
  FOR i := 1 TO 5 DO
    a[i] := a[i] * factor
END;

PROCEDURE Shadow;
VAR
  x: INTEGER;
BEGIN
  x := 99;
  y := y + x
END;

PROCEDURE Fib(n: INTEGER; VAR result: INTEGER);
VAR
  a, b: INTEGER;
BEGIN
  IF n < 2 THEN
    result := n
  ELSE
  BEGIN
    Fib(n - 1, a);
    Fib(n - 2, b);
    result := a + b
  END
END;

PROCEDURE Hanoi(n: INTEGER; from, onto, via: CHAR);
BEGIN
  IF n > 0 THEN
  BEGIN
    Hanoi(n - 1, from, via, onto);
    moves := moves + 1;
    IF n = 3 THEN
      WRITE(from, '>', onto, ' ');
    Hanoi(n - 1, via, onto, from)
  END
END;

PROCEDURE Gcd(a, b: INTEGER; VAR result: INTEGER);
BEGIN
  IF b = 0 THEN result := a ELSE Gcd(b, a MOD b, result)
END;

PROCEDURE Descend(n: INTEGER);
VAR
  local: INTEGER;
BEGIN
  local := n;
  IF n < 200 THEN
    Descend(n + 1);
  IF local <> n THEN
    WRITELN('local changed');
  depth := depth + 1
END;

BEGIN
  x := 3;
  y := 8;
  Swap(x, y);
  WRITELN(x:1, ' ', y:1);
  Twice(x, total);
  WRITELN(x:1, ' ', total:1);
  Twice(total, total);
  WRITELN(total:1);
  WRITELN(Max(0 - 5, 0 - 9):1, ' ', Max3(4, 11, 7):1, ' ', Max3(0 - 1, 0 - 2, 0 - 3):1);
  WRITELN(IsVowel('e'):6, IsVowel('x'):6, Upper('g'), Upper('G'), Upper('5'));
  WRITELN(ORD(NextColour(red)):2, ORD(NextColour(blue)):2, NextColour(green) = blue:6);
  name := 'hello there';
  Shout(name);
  WRITELN(name);
  Rename(name, 'j');
  Star(name[3]);
  WRITELN(name);
  FOR x := 1 TO 5 DO
    v[x] := x;
  WRITELN(Sum(v):1, ' ', v[5]:1);
  Scale(v, 0 - 3);
  WRITELN(v[1]:1, ' ', v[5]:1, ' ', Sum(v):1);
  x := 2;
  Swap(v[1], v[5]);
  Swap(v[x], v[x + 2]);
  Inc4(v[3]);
  total := 5;
  Inc4(total);
  FOR x := 1 TO 5 DO
    WRITE(v[x]:4);
  WRITELN(total:3);
  x := 1;
  y := 1;
  Shadow;
  WRITELN(x:1, ' ', y:1);
  Fib(20, total);
  WRITELN('fib ', total:1);
  moves := 0;
  Hanoi(6, 'A', 'C', 'B');
  WRITELN;
  WRITELN('moves ', moves:1);
  Gcd(1071, 462, total);
  WRITELN('gcd ', total:1);
  depth := 0;
  Descend(1);
  WRITELN('depth ', depth:1)
END.
