PROGRAM Strings;
{ String handling: reads a line, then reverses it, counts its vowels,
  spells it in capitals, and replaces one word by another. }
VAR
  line, work, oldWord, newWord: STRING;
  at: INTEGER;

PROCEDURE Reverse(VAR s: STRING);
VAR
  i, n: INTEGER;
  c: CHAR;
BEGIN
  n := LENGTH(s);
  FOR i := 1 TO n / 2 DO
  BEGIN
    c := s[i];
    s[i] := s[n + 1 - i];
    s[n + 1 - i] := c
  END
END;

FUNCTION Vowels(s: STRING): INTEGER;
VAR
  i, count: INTEGER;
BEGIN
  count := 0;
  FOR i := 1 TO LENGTH(s) DO
    IF s[i] IN ['A', 'E', 'I', 'O', 'U', 'a', 'e', 'i', 'o', 'u'] THEN
      count := count + 1;
  Vowels := count
END;

FUNCTION Capital(c: CHAR): CHAR;
BEGIN
  IF (c >= 'a') AND (c <= 'z') THEN
    Capital := CHR(ORD(c) - 32)
  ELSE
    Capital := c
END;

PROCEDURE Shout(VAR s: STRING);
VAR
  i: INTEGER;
BEGIN
  FOR i := 1 TO LENGTH(s) DO
    s[i] := Capital(s[i])
END;

BEGIN
  WRITE('Type a line: ');
  READLN(line);
  WRITELN('You typed "', line, '", ', LENGTH(line):1, ' characters.');
  work := line;
  Reverse(work);
  WRITELN('Backwards:  ', work);
  WRITELN('Vowels:     ', Vowels(line):1);
  work := line;
  Shout(work);
  WRITELN('Shouted:    ', work);
  oldWord := 'cat';
  newWord := 'tiger';
  work := line;
  at := POS(oldWord, work);
  IF at = 0 THEN
    WRITELN('There is no ', oldWord, ' in it.')
  ELSE
  BEGIN
    DELETE(work, at, LENGTH(oldWord));
    INSERT(work, at, newWord);
    WRITELN('Replaced:   ', work)
  END;
  COPY(work, line, 1, 3);
  CONCAT(work, '...');
  WRITELN('It begins:  ', work);
  IF line < 'a much longer line than that' THEN
    WRITELN('A shorter string sorts first.')
END.
