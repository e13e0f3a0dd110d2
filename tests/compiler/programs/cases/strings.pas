{ The string routines, indexing, comparisons and a CHAR stored as a string. }
PROGRAM Strs;
VAR s, t, u: STRING;
    c: CHAR;
    n: INTEGER;
BEGIN
  s := 'Hello';
  t := ', world';
  CONCAT(s, t);
  WRITELN(s, ' ', LENGTH(s));
  COPY(u, s, 1, 5);
  WRITELN('[', u, ']');
  n := POS('world', s);
  WRITELN('pos ', n);
  DELETE(s, 6, 7);
  WRITELN(s);
  INSERT(s, 6, ' there');
  WRITELN(s);
  c := s[1];
  WRITELN(c, ORD(c):4, ORD(s[0]):4);
  u := 'x';
  WRITELN(u, LENGTH(u));
  IF 'abc' < 'abd' THEN WRITELN('lt ok');
  IF s = 'Hello there' THEN WRITELN('eq ok') ELSE WRITELN('eq bad');
  s[1] := 'J';
  WRITELN(s);
  t := '';
  WRITELN('[', t, ']', LENGTH(t))
END.
