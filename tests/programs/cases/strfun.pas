PROGRAM StrFun;
{ Strings: assignment, indexing and the length at index 0 (read and written), comparison of
  strings of the same length (characters from 80h up are above the others), a character assigned to a string, and the string routines on ordinary arguments. }
VAR
  s, t, u: STRING;
  i, n: INTEGER;
  c: CHAR;
BEGIN
  s := 'Pascal';
  t := s;
  t[1] := 'r';
  WRITELN(s, ' ', t, ' ', LENGTH(s):1, ' ', ORD(s[0]):1, ' ', s[6]);
  u := '';
  WRITELN('[', u:0, ']', LENGTH(u):2);
  c := 'q';
  u := c;
  WRITELN(u, LENGTH(u):2);
  WRITELN('abc' = 'abc':6, 'abc' < 'abd':6, 'abd' > 'abc':6, 'ABC' < 'abc':6, s = t:6, s <> t:6,
    s >= s:6, t <= s:6);
  u := 'Pascal';
  WRITELN(s = u:6, u = 'Pascal':6);
  t := 'abc';
  u := 'abc';
  t[2] := CHR(200);
  u[2] := CHR(50);
  WRITELN(u < t:6, u > t:6, t > u:6);
  u := 'truncate';
  u[0] := CHR(5);
  WRITELN(u, LENGTH(u):2);
  t := '';
  FOR i := LENGTH(s) DOWNTO 1 DO
  BEGIN
    u := s[i];
    CONCAT(t, u)
  END;
  WRITELN(t);
  s := 'the quick brown fox jumps over the lazy dog';
  u := 'the';
  WRITELN(POS(u, s):3, POS('fox', s):3, POS('dog', s):3, POS('cat', s):3, POS('he q', s):3,
    POS('the lazy dog', s):3);
  COPY(t, s, 5, 5);
  WRITELN('[', t, ']');
  COPY(t, s, 41, 3);
  WRITELN('[', t, ']');
  COPY(t, s, 1, 0);
  WRITELN('[', t:0, ']');
  t := s;
  DELETE(t, 1, 4);
  DELETE(t, 6, 6);
  WRITELN('[', t, ']');
  t := 'abcdef';
  DELETE(t, 6, 1);
  DELETE(t, 1, 1);
  WRITELN('[', t, ']');
  t := 'world';
  INSERT(t, 1, 'hello ');
  INSERT(t, 12, '!!');
  u := ', ';
  INSERT(t, 6, u);
  WRITELN('[', t, ']', LENGTH(t):3);
  t := 'ab';
  CONCAT(t, 'cd');
  CONCAT(t, t);
  WRITELN('[', t, ']');
  n := 0;
  FOR i := 1 TO LENGTH(s) DO
    IF s[i] = ' ' THEN
      n := n + 1;
  WRITELN('blanks ', n:1);
  s := 'MiXeD CaSe';
  FOR i := 1 TO LENGTH(s) DO
    IF s[i] IN ['a'..'z'] THEN
      s[i] := CHR(ORD(s[i]) - 32);
  WRITELN(s);
  s := '12345678901234567890123456789012345678901234567890123456789012345678901234567890';
  WRITELN(LENGTH(s):1, ' ', s[80], s[1])
END.
