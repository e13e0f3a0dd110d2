PROGRAM Storage;
{ Variables in every placement: the string routines on a value parameter, a VAR parameter, a
  local and a literal; a frame of locals right up to its limit, with the globals around it
  intact; FOR loops that start at the ends of INTEGER and of CHAR, empty ranges there; a CASE
  table with labels from 0 to 255. }
VAR
  g, h: STRING;
  before, i, n: INTEGER;
  c: CHAR;
  ga: ARRAY[0..3000] OF INTEGER;
  after: INTEGER;

PROCEDURE Work(v: STRING; VAR w: STRING);
VAR
  l: STRING;
  i: INTEGER;
BEGIN
  l := 'local';
  WRITELN(LENGTH(v):1, ' ', LENGTH(w):1, ' ', LENGTH(l):1, ' ', LENGTH('lit'):1);
  WRITELN(POS('cd', v):1, ' ', POS(l, w):1, ' ', POS(v, l):1);
  CONCAT(w, v);
  CONCAT(l, w);
  CONCAT(v, '!?');
  WRITELN(v, ' ', w, ' ', l);
  COPY(l, w, 2, 3);
  COPY(v, l, 1, 2);
  COPY(w, 'abcdef', 3, 2);
  WRITELN(v, ' ', w, ' ', l);
  DELETE(l, 1, 1);
  DELETE(w, 2, 1);
  DELETE(v, 1, 1);
  WRITELN(v, ' ', w, ' ', l);
  INSERT(l, 1, v);
  INSERT(w, 2, l);
  INSERT(v, 1, 'xy');
  WRITELN(v, ' ', w, ' ', l);
  FOR i := 1 TO LENGTH(w) DO
    w[i] := CHR(ORD(w[i]) + 1);
  l[1] := v[1];
  v[2] := l[2];
  WRITELN(v, ' ', w, ' ', l, ' ', ORD(w[0]):1)
END;

{ 17534 bytes of locals, all that a frame holds: one more INTEGER would not compile. }
PROCEDURE Deep;
VAR
  i, s: INTEGER;
  a, b: ARRAY[0..4000] OF INTEGER;
  c: ARRAY[0..761] OF INTEGER;
  d: INTEGER;
BEGIN
  s := 0;
  FOR i := 0 TO 4000 DO
  BEGIN
    a[i] := i;
    b[i] := 0 - i
  END;
  FOR i := 0 TO 761 DO
    c[i] := 1;
  d := 7;
  FOR i := 0 TO 4000 DO
    s := s + a[i] + b[i];
  FOR i := 0 TO 761 DO
    s := s + c[i];
  WRITELN('deep ', s:1, ' ', a[4000]:1, ' ', b[4000]:1, ' ', d:1)
END;

BEGIN
  before := 11;
  after := 22;
  ga[3000] := 33;
  g := 'abcde';
  h := 'xlocalx';
  Work(g, h);
  WRITELN(g, ' ', h);
  Deep;
  WRITELN(before:1, ' ', ga[3000]:1, ' ', after:1);
  n := 0;
  FOR i := 32767 TO -32768 DO
    n := n + 1;
  FOR i := -32768 DOWNTO 32767 DO
    n := n + 1;
  FOR i := -32768 TO -32766 DO
    n := n + 1;
  FOR i := 32767 DOWNTO 32765 DO
    n := n + 1;
  WRITELN('ends ', n:1);
  FOR c := CHR(250) TO CHR(254) DO
    WRITE(ORD(c):4);
  FOR c := CHR(2) DOWNTO CHR(0) DO
    WRITE(ORD(c):2);
  FOR c := CHR(255) TO CHR(0) DO
    WRITE('never');
  WRITELN;
  FOR i := 0 TO 255 DO
    CASE i OF
      0: n := 0;
      1..127, 129..254: n := n + 1;
      128: n := n + 1000;
      255: WRITELN('table ', n:1)
    END
END.
