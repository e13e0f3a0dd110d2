PROGRAM Files;
{ Files written and read back byte for byte, a file with an end mark inside, a file whose
  last line has no line end, and CLOSE of a closed file. }
VAR
  f, g: TEXT;
  c: CHAR;
  s: STRING;
  n, total: INTEGER;
BEGIN
  ASSIGN(f, 'DATA.TXT');
  REWRITE(f);
  WRITELN(f, 'x');
  WRITELN(f, 12:1, ' ', 0 - 7:4);
  WRITE(f, 'no line end');
  CLOSE(f);
  CLOSE(f);
  RESET(f);
  READ(f, c);
  WRITELN(c, EOLN(f), EOF(f));
  READLN(f);
  READ(f, n);
  total := n;
  READ(f, n);
  total := total + n;
  WRITELN(total:1, EOLN(f));
  READLN(f);
  READ(f, s);
  WRITELN(s, EOLN(f), EOF(f));
  CLOSE(f);
  ASSIGN(g, 'MARKED.TXT');
  RESET(g);
  WHILE NOT EOF(g) DO
  BEGIN
    READ(g, c);
    WRITE(c)
  END;
  WRITELN('|');
  CLOSE(g);
  ASSIGN(g, 'NUMBERS.TXT');
  RESET(g);
  total := 0;
  WHILE NOT EOF(g) DO
  BEGIN
    READLN(g, n);
    total := total + n
  END;
  WRITELN(total:1);
  ASSIGN(f, 'MISSING.TXT');
  RESET(f);
  WRITELN(EOF(f), EOLN(f))
END.
