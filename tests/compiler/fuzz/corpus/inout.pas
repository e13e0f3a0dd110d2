PROGRAM InOut;
VAR
  f: TEXT;
  line: STRING;
  n: INTEGER;
  ch: CHAR;
BEGIN
  ASSIGN(f, 'DATA.TXT');
  REWRITE(f);
  WRITELN(f, 'one line', 42:5);
  CLOSE(f);
  RESET(f);
  WHILE NOT EOF(f) DO
  BEGIN
    READLN(f, line);
    WRITELN(line, LENGTH(line):3)
  END;
  CLOSE(f);
  READ(n, ch);
  READLN;
  IF KEYPRESSED THEN
    ch := INKEY;
  CLS;
  CURSOR(1, 1);
  TEXTCOLOR(2);
  SETMODE(1);
  DRAW(0, 0, 10, 10, 3);
  TONE(440, 10);
  WRITE(PRN, 'x');
  WRITELN(CON, POS('ab', line))
END.
