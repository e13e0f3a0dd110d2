{ Bubble sort and binary search over a VAR array, a pseudo-random sequence, Euclid's GCD. }
PROGRAM Sorting;
CONST size = 12;
TYPE list = ARRAY[1..12] OF INTEGER;
VAR data: list; i, seed, found: INTEGER;
FUNCTION next(VAR state: INTEGER): INTEGER;
BEGIN
  state := (state * 25 + 13) MOD 1000;
  IF state < 0 THEN state := state + 1000;
  next := state
END;
PROCEDURE sort(VAR a: list; n: INTEGER);
VAR i, j, t: INTEGER; swapped: BOOLEAN;
BEGIN
  REPEAT
    swapped := FALSE;
    FOR i := 1 TO n - 1 DO
      IF a[i] > a[i + 1] THEN
      BEGIN
        t := a[i]; a[i] := a[i + 1]; a[i + 1] := t; swapped := TRUE
      END;
    n := n - 1
  UNTIL NOT swapped
END;
FUNCTION search(VAR a: list; key: INTEGER): INTEGER;
VAR low, high, middle, result: INTEGER;
BEGIN
  low := 1; high := size; result := 0;
  WHILE (low <= high) AND (result = 0) DO
  BEGIN
    middle := (low + high) / 2;
    IF a[middle] = key THEN result := middle
    ELSE IF a[middle] < key THEN low := middle + 1
    ELSE high := middle - 1
  END;
  search := result
END;
FUNCTION gcd(a, b: INTEGER): INTEGER;
VAR t: INTEGER;
BEGIN
  WHILE b <> 0 DO BEGIN t := a MOD b; a := b; b := t END;
  gcd := a
END;
BEGIN
  seed := 7;
  FOR i := 1 TO size DO data[i] := next(seed);
  FOR i := 1 TO size DO WRITE(data[i]:4);
  WRITELN;
  sort(data, size);
  FOR i := 1 TO size DO WRITE(data[i]:4);
  WRITELN;
  found := search(data, data[9]);
  WRITELN('found at ', found:1, ', missing gives ', search(data, 1001):1);
  WRITELN('gcd ', gcd(1071, 462):1, ' ', gcd(17, 5):1)
END.
