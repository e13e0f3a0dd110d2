{ Value and VAR parameters, copies of arrays and strings, recursion, a function's result. }
PROGRAM Rout;
TYPE vec = ARRAY[1..5] OF INTEGER;
VAR a: vec; i, r: INTEGER; s: STRING;
FUNCTION fact(n: INTEGER): INTEGER;
VAR k, r: INTEGER;
BEGIN
  r := 1;
  FOR k := 2 TO n DO r := r * k;
  fact := r
END;
PROCEDURE swap(VAR x, y: INTEGER);
VAR t: INTEGER;
BEGIN t := x; x := y; y := t END;
PROCEDURE fill(VAR v: vec; base: INTEGER);
VAR k: INTEGER;
BEGIN FOR k := 1 TO 5 DO v[k] := base * k END;
FUNCTION sum(v: vec): INTEGER;
VAR k, total: INTEGER;
BEGIN
  total := 0;
  FOR k := 1 TO 5 DO total := total + v[k];
  v[1] := 999;
  sum := total
END;
PROCEDURE shout(msg: STRING; times: INTEGER);
BEGIN
  msg[1] := '*';
  WHILE times > 0 DO BEGIN WRITE(msg); times := times - 1 END;
  WRITELN
END;
PROCEDURE countdown(n: INTEGER);
BEGIN
  IF n > 0 THEN BEGIN WRITE(n:2); countdown(n - 1) END ELSE WRITELN(' go')
END;
BEGIN
  WRITELN(fact(7));
  i := 3; r := 4; swap(i, r); WRITELN(i, r:3);
  fill(a, 3);
  WRITELN(sum(a), a[1]:5);
  s := 'hey';
  shout(s, 2);
  shout('lit', 1);
  WRITELN(s);
  countdown(5);
  swap(a[2], a[5]); WRITELN(a[2]:3, a[5]:3)
END.
