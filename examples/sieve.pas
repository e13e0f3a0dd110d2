PROGRAM Sieve;
{ The sieve of Eratosthenes: every prime up to limit, ten to a line. }
CONST
  limit = 500;
VAR
  prime: ARRAY[2..limit] OF BOOLEAN;
  i, multiple, found: INTEGER;
BEGIN
  FOR i := 2 TO limit DO
    prime[i] := TRUE;
  i := 2;
  WHILE i * i <= limit DO
  BEGIN
    IF prime[i] THEN
    BEGIN
      multiple := i * i;
      WHILE multiple <= limit DO
      BEGIN
        prime[multiple] := FALSE;
        multiple := multiple + i
      END
    END;
    i := i + 1
  END;
  found := 0;
  FOR i := 2 TO limit DO
    IF prime[i] THEN
    BEGIN
      WRITE(i:5);
      found := found + 1;
      IF found MOD 10 = 0 THEN
        WRITELN
    END;
  IF found MOD 10 <> 0 THEN
    WRITELN;
  WRITELN('There are ', found:1, ' primes up to ', limit:1, '.')
END.
