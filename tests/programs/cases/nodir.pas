PROGRAM NoDir;
{ REWRITE of a file in a folder that does not exist: DOS cannot create it, and the program
  stops with error 5 before the line after it. }
VAR
  f: TEXT;
BEGIN
  ASSIGN(f, 'NOWHERE\OUT.TXT');
  WRITELN('before');
  REWRITE(f);
  WRITELN('after')
END.
