{ Function results inside expressions, arguments, indices, widths and FOR limits. }
PROGRAM Push;
VAR a: ARRAY[0..9] OF INTEGER; i, x: INTEGER; s: STRING; c: CHAR;
FUNCTION f(n: INTEGER): INTEGER;
BEGIN f := n * 10 END;
FUNCTION g(n: INTEGER): INTEGER;
VAR t: INTEGER;
BEGIN t := f(n) + 1; g := t END;
FUNCTION letter(n: INTEGER): CHAR;
BEGIN letter := CHR(ORD('a') + n) END;
PROCEDURE show(p, q, r: INTEGER);
BEGIN WRITELN(p, q:5, r:5) END;
BEGIN
  x := f(1) + f(2) * f(3);
  WRITELN(x);
  show(f(1), g(2), f(3) - g(1));
  a[f(0) + 1] := f(2);
  WRITELN(a[1]);
  WRITELN(f(1):f(0) + 4, '|');
  i := 3;
  a[i] := i; a[i + 1] := a[i] * 2;
  WRITELN(a[3], a[4]:3, a[a[3]]:3);
  s := 'xyz';
  s[2] := letter(1);
  WRITELN(s);
  c := letter(2);
  IF c = letter(2) THEN WRITELN('same');
  IF f(2) > f(1) THEN WRITELN('gt');
  x := 0;
  FOR i := f(0) TO g(0) DO x := x + i;
  WRITELN(x);
  x := 100;
  WHILE x > f(1) DO x := x - g(0);
  WRITELN(x);
  WRITELN(ODD(f(1) + 1), LENGTH(s) + f(1):4);
  x := -f(3);
  WRITELN(x, 1 - x:5)
END.
