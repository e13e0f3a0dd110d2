{ Every way an argument is passed on: VAR parameters handed to VAR parameters, elements of
  global, local and VAR arrays by address, VAR and value strings to the standard routines,
  a VAR TEXT parameter written to, a whole-array copy. }
PROGRAM Params;
TYPE vec = ARRAY[0..4] OF INTEGER;
VAR g: vec; s: STRING; n: INTEGER; f: TEXT;
PROCEDURE bump(VAR x: INTEGER);
BEGIN x := x + 1 END;
PROCEDURE bumpTwice(VAR y: INTEGER);
BEGIN bump(y); bump(y) END;
PROCEDURE bumpAll(VAR v: vec);
VAR i: INTEGER;
BEGIN FOR i := 0 TO 4 DO bump(v[i]) END;
PROCEDURE local;
VAR l, m: vec; i: INTEGER;
BEGIN
  FOR i := 0 TO 4 DO l[i] := i * i;
  bump(l[2]);
  bumpAll(l);
  m := l;
  FOR i := 0 TO 4 DO WRITE(m[i]:3);
  WRITELN
END;
PROCEDURE grow(VAR t: STRING; extra: STRING);
BEGIN
  CONCAT(t, extra);
  WRITELN(LENGTH(t):3, LENGTH(extra):3, POS('bz', extra):3)
END;
PROCEDURE copyInto(VAR d: vec; src: vec);
BEGIN d := src; src[0] := -1 END;
PROCEDURE report(VAR out: TEXT; value: INTEGER);
BEGIN WRITELN(out, 'value ', value:1) END;
FUNCTION total(VAR v: vec): INTEGER;
VAR i, sum: INTEGER;
BEGIN
  sum := 0;
  FOR i := 4 DOWNTO 0 DO sum := sum + v[i];
  total := sum
END;
BEGIN
  n := 5; bumpTwice(n); WRITELN(n);
  FOR n := 0 TO 4 DO g[n] := 10 * n;
  bumpAll(g);
  WRITELN(total(g));
  local;
  s := 'abc';
  grow(s, 'xbz');
  WRITELN(s);
  copyInto(g, g);
  WRITELN(g[0], g[4]:4);
  report(OUTPUT, total(g));
  ASSIGN(f, 'R.TXT'); REWRITE(f); report(f, 42); CLOSE(f);
  RESET(f); READLN(f, s); CLOSE(f); WRITELN('[', s, ']')
END.
