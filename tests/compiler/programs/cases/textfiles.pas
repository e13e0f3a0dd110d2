{ Writing and reading a text file by characters, lines and integers; CON and PRN. }
PROGRAM FileRead;
VAR f: TEXT; n, total, count: INTEGER; name: STRING;
BEGIN
  ASSIGN(f, 'DATA.TXT');
  REWRITE(f);
  WRITELN(f, 'scores');
  WRITELN(f, 12, 0 - 7:4, 30:4);
  WRITELN(f, 5);
  CLOSE(f);
  RESET(f);
  READLN(f, name);
  total := 0; count := 0;
  WHILE NOT EOF(f) DO
  BEGIN
    READ(f, n);
    total := total + n; count := count + 1;
    IF EOLN(f) THEN READLN(f)
  END;
  CLOSE(f);
  WRITELN(name, ': ', count:1, ' numbers, total ', total:1);
  n := 5;
  FOR count := 1 TO n DO BEGIN WRITE(count:2); IF count = 2 THEN n := 3 END;
  WRITELN;
  WRITELN(CON, 'to stderr');
  WRITE(PRN, 'printed')
END.
