PROGRAM FileCopy;
{ Files: writes a small text file, copies it character by character
  to a second one while counting, then lists the copy line by line. }
VAR
  source, target: TEXT;
  ch: CHAR;
  line: STRING;
  lines, characters: INTEGER;
BEGIN
  ASSIGN(target, 'POEM.TXT');
  REWRITE(target);
  WRITELN(target, 'Some say the world will end in fire,');
  WRITELN(target, 'Some say in ice.');
  WRITELN(target);
  WRITELN(target, 'From what I''ve tasted of desire');
  CLOSE(target);

  ASSIGN(source, 'POEM.TXT');
  RESET(source);
  ASSIGN(target, 'COPY.TXT');
  REWRITE(target);
  lines := 0;
  characters := 0;
  WHILE NOT EOF(source) DO
  BEGIN
    WHILE NOT EOLN(source) DO
    BEGIN
      READ(source, ch);
      WRITE(target, ch);
      characters := characters + 1
    END;
    READLN(source);
    WRITELN(target);
    lines := lines + 1
  END;
  CLOSE(source);
  CLOSE(target);
  WRITELN('Copied ', lines:1, ' lines, ', characters:1, ' characters.');

  ASSIGN(source, 'COPY.TXT');
  RESET(source);
  lines := 0;
  WHILE NOT EOF(source) DO
  BEGIN
    READLN(source, line);
    lines := lines + 1;
    { width 0: an empty line writes nothing (without a width, one blank) }
    WRITELN(lines:2, ': ', line:0)
  END;
  CLOSE(source)
END.
