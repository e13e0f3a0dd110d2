PROGRAM WordCount;
{ A filter over standard input: every line is read whole, split into words, and the words are
  counted, measured, reversed and written in columns; a letter count closes the run. }
VAR
  line, word, longest, rev: STRING;
  counts: ARRAY[0..25] OF INTEGER;
  i, k, words, lines, chars: INTEGER;
  c: CHAR;

PROCEDURE Reverse(s: STRING; VAR r: STRING);
VAR
  i: INTEGER;
BEGIN
  r := '';
  FOR i := LENGTH(s) DOWNTO 1 DO
  BEGIN
    r := s;
    r[0] := CHR(LENGTH(s) - i + 1)
  END;
  FOR i := 1 TO LENGTH(s) DO
    r[i] := s[LENGTH(s) - i + 1]
END;

PROCEDURE Count(c: CHAR);
BEGIN
  IF (c >= 'a') AND (c <= 'z') THEN
    counts[ORD(c) - ORD('a')] := counts[ORD(c) - ORD('a')] + 1
  ELSE IF (c >= 'A') AND (c <= 'Z') THEN
    counts[ORD(c) - ORD('A')] := counts[ORD(c) - ORD('A')] + 1
END;

BEGIN
  words := 0;
  lines := 0;
  chars := 0;
  longest := '';
  READLN(line);
  WHILE NOT EOF DO
  BEGIN
    lines := lines + 1;
    chars := chars + LENGTH(line);
    i := 1;
    WHILE i <= LENGTH(line) DO
    BEGIN
      WHILE (i <= LENGTH(line)) AND (line[i] = ' ') DO
        i := i + 1;
      k := i;
      WHILE (i <= LENGTH(line)) AND (line[i] <> ' ') DO
      BEGIN
        Count(line[i]);
        i := i + 1
      END;
      IF i > k THEN
      BEGIN
        COPY(word, line, k, i - k);
        words := words + 1;
        IF LENGTH(word) > LENGTH(longest) THEN
          longest := word;
        Reverse(word, rev);
        WRITE(rev:12);
        IF words MOD 5 = 0 THEN WRITELN
      END
    END;
    READLN(line)
  END;
  WRITELN;
  WRITELN(lines:1, ' lines, ', words:1, ' words, ', chars:1, ' characters');
  WRITELN('longest: ', longest, ' (', LENGTH(longest):1, ')');
  FOR c := 'a' TO 'z' DO
    IF counts[ORD(c) - ORD('a')] > 0 THEN
      WRITE(c, counts[ORD(c) - ORD('a')]:1, ' ');
  WRITELN
END.
