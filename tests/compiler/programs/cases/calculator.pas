{ A reverse-Polish calculator over the lines of standard input: a stack in an array, a
  function without parameters, CASE over characters, sets of characters. }
PROGRAM Rpn;
CONST depth = 20;
VAR stack: ARRAY[1..20] OF INTEGER;
    top, i, value, lineNo: INTEGER;
    line: STRING; c: CHAR; inNumber, failed: BOOLEAN;
PROCEDURE push(v: INTEGER);
BEGIN
  IF top = depth THEN failed := TRUE
  ELSE BEGIN top := top + 1; stack[top] := v END
END;
FUNCTION pop: INTEGER;
BEGIN
  IF top = 0 THEN BEGIN failed := TRUE; pop := 0 END
  ELSE BEGIN pop := stack[top]; top := top - 1 END
END;
PROCEDURE apply(op: CHAR);
VAR a, b: INTEGER;
BEGIN
  b := pop; a := pop;
  CASE op OF
    '+': push(a + b);
    '-': push(a - b);
    '*': push(a * b);
    '/': IF b = 0 THEN failed := TRUE ELSE push(a / b);
    '%': IF b = 0 THEN failed := TRUE ELSE push(a MOD b)
  END
END;
BEGIN
  lineNo := 0;
  READLN(line);
  WHILE NOT EOF DO
  BEGIN
    lineNo := lineNo + 1;
    top := 0; failed := FALSE; inNumber := FALSE; value := 0;
    FOR i := 1 TO LENGTH(line) + 1 DO
    BEGIN
      IF i > LENGTH(line) THEN c := ' ' ELSE c := line[i];
      IF c IN ['0'..'9'] THEN
      BEGIN
        value := value * 10 + ORD(c) - ORD('0');
        inNumber := TRUE
      END
      ELSE
      BEGIN
        IF inNumber THEN BEGIN push(value); value := 0; inNumber := FALSE END;
        IF c IN ['+', '-', '*', '/', '%'] THEN apply(c)
        ELSE IF c <> ' ' THEN failed := TRUE
      END
    END;
    WRITE(lineNo:2, ': ');
    IF failed OR (top <> 1) THEN WRITELN('error') ELSE WRITELN(stack[1]:1);
    READLN(line)
  END
END.
