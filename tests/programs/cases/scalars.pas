PROGRAM Scalars;
{ Relations on integers, characters, booleans and enumerations; the boolean operators;
  ORD, CHR, SUCC and PRED; ODD; sets after IN. }
TYPE
  day = (mon, tue, wed, thu, fri, sat, sun);
VAR
  a, b, i: INTEGER;
  c: CHAR;
  p, q: BOOLEAN;
  d, e: day;
  s: STRING;
BEGIN
  a := 0 - 32768;
  b := 32767;
  WRITELN(a < b:6, a > b:6, a <= a:6, b >= a:6, a = b:6, a <> b:6);
  a := 0 - 1;
  b := 1;
  WRITELN(a < b:6, a > 0:6, 0 - 2 < 0 - 1:6);
  WRITELN('a' < 'b':6, 'Z' < 'a':6, 'a' = 'a':6, CHR(200) > 'z':6, CHR(0) < ' ':6);
  p := TRUE;
  q := FALSE;
  WRITELN(p AND q:6, p OR q:6, NOT p:6, NOT q:6, p AND NOT q:6, (p OR q) AND (NOT q):6);
  WRITELN(p = q:6, p <> q:6, q < p:6, p > q:6, q <= q:6, p >= p:6);
  p := 3 > 2;
  q := (1 > 2) OR (2 > 1);
  WRITELN(p:6, q:6, (a < 0) AND (b > 0):6, NOT (a = b):6);
  WRITELN(ORD('A'):4, ORD('0'):4, ORD(' '):4, CHR(72), CHR(105), CHR(65 + 25), CHR(ORD('a') - 32));
  c := 'm';
  WRITELN(SUCC(c), PRED(c), SUCC(SUCC(c)), ORD(SUCC(c)) - ORD(c):2);
  c := CHR(255);
  WRITELN(ORD(c):4, ORD(PRED(c)):4);
  c := CHR(128);
  WRITELN(ORD(c):4, c > 'a':6, CHR(255) > CHR(1):6, ORD(c) IN [128..200]:6, 201 IN [128..200]:6);
  CASE ORD(c) OF
    128..255: WRITELN('high');
    0..127: WRITELN('low')
  END;
  d := wed;
  e := SUCC(d);
  WRITELN(ORD(d):2, ORD(e):2, ORD(PRED(d)):2, ORD(sun):2, d < e:6, e <= d:6, d = wed:6);
  i := 0;
  FOR d := mon TO sun DO
    IF d IN [sat, sun] THEN
      i := i + 10
    ELSE
      i := i + 1;
  WRITELN('week ', i:1);
  WRITELN(ODD(7):6, ODD(0 - 7):6, ODD(0):6, ODD(0 - 32768):6, ODD(32767):6);
  s := 'Hello, World 42!';
  a := 0;
  b := 0;
  FOR i := 1 TO LENGTH(s) DO
  BEGIN
    IF s[i] IN ['A'..'Z', 'a'..'z'] THEN a := a + 1;
    IF s[i] IN ['0'..'9', '!', ','] THEN b := b + 1
  END;
  WRITELN(a:3, b:3);
  WRITELN(5 IN [1, 3..7]:6, 2 IN [1, 3..7]:6, 255 IN [0, 255]:6, 0 IN [1..254]:6,
    200 IN [100..199, 201]:6, 'q' IN ['a', 'e', 'i', 'o', 'u']:6)
END.
