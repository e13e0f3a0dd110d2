PROGRAM PastEnd;
{ Reading a character after the end of a file stops with error 8. }
VAR
  f: TEXT;
  c: CHAR;
BEGIN
  ASSIGN(f, 'ONE.TXT');
  REWRITE(f);
  WRITE(f, 'z');
  CLOSE(f);
  RESET(f);
  READ(f, c);
  WRITELN(c, EOF(f));
  READ(f, c)
END.
