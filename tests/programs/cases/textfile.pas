PROGRAM TextFile;
{ Text files: writing numbers, characters and lines, reading them back as numbers, lines and
  characters with EOLN and EOF, REWRITE of an existing file, two files open at once. }
VAR
  f, g: TEXT;
  i, n, total, lines, chars: INTEGER;
  s: STRING;
  c: CHAR;
BEGIN
  ASSIGN(f, 'NUMBERS.TXT');
  REWRITE(f);
  FOR i := 1 TO 10 DO
  BEGIN
    WRITE(f, i * i - 20:5);
    IF i MOD 4 = 0 THEN WRITELN(f)
  END;
  WRITELN(f);
  CLOSE(f);
  RESET(f);
  total := 0;
  lines := 0;
  WHILE NOT EOF(f) DO
  BEGIN
    n := 0;
    WHILE NOT EOLN(f) DO
    BEGIN
      READ(f, i);
      total := total + i;
      n := n + 1
    END;
    READLN(f);
    lines := lines + 1;
    WRITE(n:2)
  END;
  WRITELN(' lines ', lines:1, ' total ', total:1);
  CLOSE(f);
  ASSIGN(g, 'POEM.TXT');
  REWRITE(g);
  WRITELN(g, 'Tyger Tyger, burning bright,');
  WRITELN(g);
  WRITELN(g, 'In the forests of the night;');
  WRITE(g, 'What immortal hand or eye,');
  WRITELN(g);
  CLOSE(g);
  RESET(g);
  lines := 0;
  WHILE NOT EOF(g) DO
  BEGIN
    READLN(g, s);
    lines := lines + 1;
    WRITELN(lines:1, ' (', LENGTH(s):2, ') ', s:0)
  END;
  CLOSE(g);
  RESET(g);
  chars := 0;
  n := 0;
  WHILE NOT EOF(g) DO
    IF EOLN(g) THEN
    BEGIN
      READLN(g);
      n := n + 1
    END
    ELSE
    BEGIN
      READ(g, c);
      IF c IN ['A'..'Z'] THEN WRITE(c);
      chars := chars + 1
    END;
  WRITELN(' chars ', chars:1, ' line ends ', n:1);
  CLOSE(g);
  REWRITE(g);
  WRITELN(g, 'short');
  CLOSE(g);
  ASSIGN(f, 'COPY.TXT');
  REWRITE(f);
  RESET(g);
  READLN(g, s);
  WRITELN(f, s, '!', 42:3);
  CLOSE(g);
  CLOSE(f);
  RESET(f);
  READLN(f, s);
  WRITELN('[', s, ']', EOF(f):6);
  CLOSE(f)
END.
