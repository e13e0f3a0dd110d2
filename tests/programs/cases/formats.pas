PROGRAM Formats;
{ Field widths, signs, booleans and the scalar relations. }
VAR
  i, m: INTEGER;
  c: CHAR;
  b: BOOLEAN;
BEGIN
  WRITELN(5:3, '|', 0, '|');
  i := 0 - 12;
  WRITELN(i, '|', i:1, '|', i:2, '|');
  i := 0 - 32767 - 1;
  WRITELN(i, '|', 32767:1, '|');
  WRITELN('abc':1, '|', 'ab':4, '|', TRUE, '|', FALSE, '|', TRUE:1, '|');
  c := 'x';
  WRITELN(c:0, '|', c:1, '|', c:4, '|');
  m := 0 - 1;
  WRITELN(3 < 5, m < 1, 'b' >= 'a', TRUE = FALSE, 4 <= 4, 4 <> 4, 6 > 2);
  WRITELN(ODD(0 - 3), ODD(0), 9 IN [1, 2], m IN [0, 1], 0 IN [0], c IN ['a'..'z']);
  b := 2 > 1;
  IF b THEN WRITELN('then') ELSE WRITELN('else')
END.
