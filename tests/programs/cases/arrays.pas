PROGRAM Arrays;
{ Arrays of integers, characters, booleans and enumerations with lower bounds other than 1,
  whole-array assignment, a table in one dimension used as two, and a sort. }
CONST
  rows = 4;
  cols = 5;
  n = 12;
TYPE
  suit = (clubs, diamonds, hearts, spades);
  grid = ARRAY[0..19] OF INTEGER;
VAR
  a, b: ARRAY[1..n] OF INTEGER;
  neg: ARRAY[10..15] OF INTEGER;
  letters: ARRAY[1..26] OF CHAR;
  seen: ARRAY[0..9] OF BOOLEAN;
  trumps: ARRAY[1..4] OF suit;
  g, h: grid;
  i, j, k, t, seed: INTEGER;
  swapped: BOOLEAN;
BEGIN
  seed := 7;
  FOR i := 1 TO n DO
  BEGIN
    seed := (seed * 37 + 11) MOD 101;
    a[i] := seed - 50
  END;
  b := a;
  REPEAT
    swapped := FALSE;
    FOR i := 1 TO n - 1 DO
      IF a[i] > a[i + 1] THEN
      BEGIN
        t := a[i];
        a[i] := a[i + 1];
        a[i + 1] := t;
        swapped := TRUE
      END
  UNTIL NOT swapped;
  FOR i := 1 TO n DO
    WRITE(b[i]:4);
  WRITELN;
  FOR i := 1 TO n DO
    WRITE(a[i]:4);
  WRITELN;
  FOR i := 10 TO 15 DO
    neg[i] := i * i;
  WRITELN(neg[10]:1, ' ', neg[15]:1, ' ', neg[12] - neg[11]:1);
  FOR i := 1 TO 26 DO
    letters[i] := CHR(ORD('A') + i - 1);
  FOR i := 26 DOWNTO 21 DO
    WRITE(letters[i]);
  WRITELN(letters[1]);
  FOR i := 0 TO 9 DO
    seen[i] := FALSE;
  k := 1;
  FOR i := 1 TO 20 DO
  BEGIN
    k := (k * 7) MOD 10;
    seen[k] := TRUE
  END;
  FOR i := 0 TO 9 DO
    IF seen[i] THEN WRITE(i:1) ELSE WRITE('-');
  WRITELN;
  trumps[1] := spades;
  trumps[2] := PRED(trumps[1]);
  trumps[3] := clubs;
  trumps[4] := SUCC(trumps[3]);
  FOR i := 1 TO 4 DO
    WRITE(ORD(trumps[i]):2);
  WRITELN(trumps[2] = hearts:6);
  FOR i := 0 TO rows - 1 DO
    FOR j := 0 TO cols - 1 DO
      g[i * cols + j] := (i + 1) * (j + 1);
  h := g;
  g[0] := 0 - 1;
  FOR i := 0 TO rows - 1 DO
  BEGIN
    t := 0;
    FOR j := 0 TO cols - 1 DO
    BEGIN
      WRITE(h[i * cols + j]:3);
      t := t + g[i * cols + j]
    END;
    WRITELN(' =', t:3)
  END;
  a[a[1] MOD n + n] := 0;
  k := 0;
  FOR i := 1 TO n DO
    IF a[i] = 0 THEN k := k + 1;
  WRITELN('zeros ', k:1)
END.
