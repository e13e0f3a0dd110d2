PROGRAM ReadIn;
{ Standard input: numbers with signs over several lines, READLN skipping the rest of a line,
  a line read whole, characters, an empty line, and EOF tested after each READLN. }
VAR
  a, b, c, sum, count: INTEGER;
  s: STRING;
  ch: CHAR;
BEGIN
  READ(a, b, c);
  WRITELN(a:1, ' ', b:1, ' ', c:1, ' ', a + b + c:1);
  READLN;
  READ(a);
  READLN;
  WRITELN('after skip ', a:1);
  READ(a, b);
  READLN;
  WRITELN(a:1, ' ', b:1);
  READLN(s);
  WRITELN('[', s, '] ', LENGTH(s):1);
  READ(ch);
  READ(c);
  READLN;
  WRITELN(ch, ' ', c:1);
  READLN(s);
  WRITELN('[', s:0, '] ', LENGTH(s):1);
  sum := 0;
  count := 0;
  READLN(s);
  WHILE NOT EOF DO
  BEGIN
    count := count + 1;
    sum := sum + LENGTH(s);
    READLN(s)
  END;
  WRITELN(count:1, ' lines ', sum:1, ' characters, last [', s, ']')
END.
