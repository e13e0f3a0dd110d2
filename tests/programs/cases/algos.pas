PROGRAM Algos;
{ Small algorithms that combine the parts of the language: a sieve, the eight queens by a
  recursive procedure, quicksort on a global array, numbers in other bases, a long product
  kept in an array of digits. }
CONST
  limit = 2000;
  size = 8;
VAR
  sieve: ARRAY[2..limit] OF BOOLEAN;
  col: ARRAY[1..size] OF INTEGER;
  data: ARRAY[1..40] OF INTEGER;
  digit: ARRAY[0..99] OF INTEGER;
  i, j, count, solutions, seed, len, carry, t: INTEGER;
  s: STRING;

FUNCTION Safe(row, c: INTEGER): BOOLEAN;
VAR
  r: INTEGER;
  ok: BOOLEAN;
BEGIN
  ok := TRUE;
  r := 1;
  WHILE ok AND (r < row) DO
  BEGIN
    IF (col[r] = c) OR (col[r] - c = row - r) OR (c - col[r] = row - r) THEN
      ok := FALSE;
    r := r + 1
  END;
  Safe := ok
END;

PROCEDURE Place(row: INTEGER);
VAR
  c: INTEGER;
BEGIN
  IF row > size THEN
  BEGIN
    solutions := solutions + 1;
    IF solutions = 1 THEN
    BEGIN
      FOR c := 1 TO size DO
        WRITE(col[c]:2);
      WRITELN
    END
  END
  ELSE
    FOR c := 1 TO size DO
      IF Safe(row, c) THEN
      BEGIN
        col[row] := c;
        Place(row + 1)
      END
END;

PROCEDURE Sort(lo, hi: INTEGER);
VAR
  l, h, pivot, keep: INTEGER;
BEGIN
  l := lo;
  h := hi;
  pivot := data[(lo + hi) / 2];
  REPEAT
    WHILE data[l] < pivot DO l := l + 1;
    WHILE data[h] > pivot DO h := h - 1;
    IF l <= h THEN
    BEGIN
      keep := data[l];
      data[l] := data[h];
      data[h] := keep;
      l := l + 1;
      h := h - 1
    END
  UNTIL l > h;
  IF lo < h THEN Sort(lo, h);
  IF l < hi THEN Sort(l, hi)
END;

PROCEDURE ToBase(n, base: INTEGER; VAR s: STRING);
VAR
  d: STRING;
  k: INTEGER;
BEGIN
  s := '';
  REPEAT
    k := n MOD base;
    IF k < 10 THEN d := CHR(ORD('0') + k) ELSE d := CHR(ORD('A') + k - 10);
    INSERT(s, 1, d);
    n := n / base
  UNTIL n = 0
END;

BEGIN
  FOR i := 2 TO limit DO
    sieve[i] := TRUE;
  FOR i := 2 TO limit DO
    IF sieve[i] THEN
    BEGIN
      j := i + i;
      WHILE j <= limit DO
      BEGIN
        sieve[j] := FALSE;
        j := j + i
      END
    END;
  count := 0;
  FOR i := 2 TO limit DO
    IF sieve[i] THEN
    BEGIN
      count := count + 1;
      IF i > 1950 THEN WRITE(i:5)
    END;
  WRITELN(' primes: ', count:1);
  solutions := 0;
  Place(1);
  WRITELN('queens: ', solutions:1);
  seed := 123;
  FOR i := 1 TO 40 DO
  BEGIN
    seed := (seed * 29 + 89) MOD 1000;
    data[i] := seed - 500
  END;
  Sort(1, 40);
  FOR i := 1 TO 40 DO
  BEGIN
    WRITE(data[i]:5);
    IF i MOD 10 = 0 THEN WRITELN
  END;
  t := 0;
  FOR i := 1 TO 39 DO
    IF data[i] > data[i + 1] THEN t := t + 1;
  WRITELN('out of order: ', t:1);
  ToBase(2748, 16, s);
  WRITE(s, ' ');
  ToBase(255, 2, s);
  WRITE(s, ' ');
  ToBase(32767, 8, s);
  WRITE(s, ' ');
  ToBase(0, 10, s);
  WRITELN(s);
  digit[0] := 1;
  len := 1;
  FOR i := 2 TO 50 DO
  BEGIN
    carry := 0;
    FOR j := 0 TO len - 1 DO
    BEGIN
      t := digit[j] * i + carry;
      digit[j] := t MOD 10;
      carry := t / 10
    END;
    WHILE carry > 0 DO
    BEGIN
      digit[len] := carry MOD 10;
      carry := carry / 10;
      len := len + 1
    END
  END;
  WRITE('50! = ');
  FOR j := len - 1 DOWNTO 0 DO
    WRITE(digit[j]:1);
  WRITELN(' (', len:1, ' digits)')
END.
