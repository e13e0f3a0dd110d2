PROGRAM Rewrite;
{ REWRITE of a file that is still open closes its handle first: forty REWRITEs without CLOSE
  need no more than one DOS handle, and the file holds what the last one wrote. }
VAR
  f: TEXT;
  i: INTEGER;
BEGIN
  ASSIGN(f, 'LOG.TXT');
  FOR i := 1 TO 40 DO
  BEGIN
    REWRITE(f);
    WRITE(f, 'entry ', i:1)
  END;
  CLOSE(f);
  RESET(f);
  READLN(f, i);
  WRITELN(EOF(f))
END.
