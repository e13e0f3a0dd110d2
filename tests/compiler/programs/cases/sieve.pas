{ Primes up to 100: a BOOLEAN array, nested loops, field widths. }
PROGRAM Sieve;
CONST limit = 100;
VAR flags: ARRAY[0..100] OF BOOLEAN;
    i, j, count: INTEGER;
BEGIN
  FOR i := 2 TO limit DO flags[i] := TRUE;
  count := 0;
  FOR i := 2 TO limit DO
    IF flags[i] THEN
    BEGIN
      count := count + 1;
      WRITE(i:4);
      IF count MOD 10 = 0 THEN WRITELN;
      j := i * i;
      WHILE j <= limit DO
      BEGIN
        flags[j] := FALSE;
        j := j + i
      END
    END;
  WRITELN;
  WRITELN('primes: ', count)
END.
