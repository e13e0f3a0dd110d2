PROGRAM FilesBench;
{ Writes a text file of 16 000 lines (1 040 000 bytes) and reads it back line by line. }
VAR
  f: TEXT;
  i, count: INTEGER;
  line: STRING;
BEGIN
  ASSIGN(f, 'BENCH.TXT');
  REWRITE(f);
  FOR i := 1 TO 16000 DO
    WRITELN(f, 'abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 012345678');
  CLOSE(f);
  RESET(f);
  count := 0;
  WHILE NOT EOF(f) DO
  BEGIN
    READLN(f, line);
    count := count + 1
  END;
  CLOSE(f);
  WRITELN(count:1, ' lines read')
END.
