PROGRAM Primes;
{ The sieve of examples/sieve.pas without its output, up to 3500 and 240 times over: a
  program of ordinary statements (array elements, loops, conditions), most of them short. }
CONST
  limit = 3500;
VAR
  prime: ARRAY[2..limit] OF BOOLEAN;
  round, i, multiple, found: INTEGER;
BEGIN
  FOR round := 1 TO 240 DO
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
        found := found + 1
  END;
  WRITELN(found:1, ' primes up to ', limit:1)
END.
