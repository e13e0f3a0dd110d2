{ Routines over arrays of enumerations and VAR strings, a local array in a recursive procedure. }
PROGRAM Mix;
TYPE day = (mon, tue, wed, thu, fri, sat, sun);
     grid = ARRAY[0..8] OF INTEGER;
VAR g: grid; d: day; i, j, k: INTEGER; s: STRING; ok: BOOLEAN;
    names: ARRAY[0..6] OF CHAR;
FUNCTION sq(x: INTEGER): INTEGER;
BEGIN sq := x * x END;
FUNCTION max(a, b: INTEGER): INTEGER;
BEGIN IF a > b THEN max := a ELSE max := b END;
FUNCTION weekend(x: day): BOOLEAN;
BEGIN weekend := x IN [sat, sun] END;
FUNCTION initial(x: day): CHAR;
BEGIN
  CASE x OF
    mon: initial := 'M';
    tue, thu: initial := 'T';
    wed: initial := 'W';
    fri: initial := 'F';
    sat..sun: initial := 'S'
  END
END;
PROCEDURE fillgrid(VAR m: grid);
VAR r, c: INTEGER;
BEGIN
  FOR r := 0 TO 2 DO
    FOR c := 0 TO 2 DO
      m[r * 3 + c] := sq(r) + c
END;
PROCEDURE upcase(VAR t: STRING);
VAR n: INTEGER;
BEGIN
  FOR n := 1 TO LENGTH(t) DO
    IF (t[n] >= 'a') AND (t[n] <= 'z') THEN t[n] := CHR(ORD(t[n]) - 32)
END;
PROCEDURE depth(n: INTEGER; VAR result: INTEGER);
VAR local: ARRAY[0..3] OF INTEGER; below: INTEGER;
BEGIN
  local[0] := n;
  IF n = 0 THEN result := 0 ELSE BEGIN depth(n - 1, below); result := 1 + below + local[0] - n END
END;
BEGIN
  fillgrid(g);
  FOR i := 0 TO 8 DO WRITE(g[i]:3);
  WRITELN;
  WRITELN(sq(sq(3)), max(sq(2), sq(3) - 6):4, max(max(1, 7), max(3, 2)):3);
  FOR d := mon TO sun DO names[ORD(d)] := initial(d);
  FOR d := sun DOWNTO mon DO WRITE(names[ORD(d)]);
  WRITELN;
  k := 0;
  FOR d := mon TO sun DO IF weekend(d) THEN k := k + 1;
  WRITELN('weekend days ', k);
  s := 'mixed Case text';
  upcase(s);
  WRITELN(s);
  depth(10, k); WRITELN(k);
  i := 2; j := 3;
  WRITELN(g[i * j] + g[j] * g[i] - sq(i + j) / (j - 1));
  ok := (i < j) AND NOT (j < i) OR FALSE;
  WRITELN(ok);
  WRITELN(POS('Case', 'mixed Case text'), POS('zz', s):3);
  COPY(s, 'abcdefgh', 3, 4);
  WRITELN(s, ' ', LENGTH(s));
  IF s <> 'cdef' THEN WRITELN('bad') ELSE WRITELN('copy ok');
  i := 0;
  WHILE (i < 5) AND (g[i] < 3) DO i := i + 1;
  WRITELN(i)
END.
