PROGRAM OutputBench;
{ 100 000 lines of text to standard output. }
VAR
  i, j: INTEGER;
BEGIN
  FOR i := 1 TO 100 DO
    FOR j := 1 TO 1000 DO
      WRITELN('Line ', j:4, ' of block ', i:3, ': the output benchmark')
END.
