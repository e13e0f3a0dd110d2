{ Lines, words and letters of standard input: READLN of strings until EOF, CHAR arithmetic. }
PROGRAM Words;
VAR line: STRING; lines, words, i, longest: INTEGER; inWord: BOOLEAN;
    counts: ARRAY[0..25] OF INTEGER; c: CHAR;
BEGIN
  lines := 0; words := 0; longest := 0;
  READLN(line);
  WHILE NOT EOF DO
  BEGIN
    lines := lines + 1;
    IF LENGTH(line) > longest THEN longest := LENGTH(line);
    inWord := FALSE;
    FOR i := 1 TO LENGTH(line) DO
    BEGIN
      c := line[i];
      IF (c >= 'A') AND (c <= 'Z') THEN c := CHR(ORD(c) + 32);
      IF (c >= 'a') AND (c <= 'z') THEN
      BEGIN
        counts[ORD(c) - ORD('a')] := counts[ORD(c) - ORD('a')] + 1;
        IF NOT inWord THEN words := words + 1;
        inWord := TRUE
      END
      ELSE inWord := FALSE
    END;
    READLN(line)
  END;
  WRITELN('lines ', lines:1, ' words ', words:1, ' longest ', longest:1);
  FOR c := 'a' TO 'z' DO
    IF counts[ORD(c) - ORD('a')] > 2 THEN WRITE(c, counts[ORD(c) - ORD('a')]:1, ' ');
  WRITELN
END.
