PROGRAM Strings;
{ The string routines and the length-first order of STRING relations. }
VAR
  s, d, p: STRING;
BEGIN
  COPY(d, 'ABCDE', 4, 10);
  WRITE(d, '|');
  COPY(d, 'ABC', 4, 1);
  WRITE(LENGTH(d):1, '|');
  s := 'ABCDE';
  DELETE(s, 3, 100);
  WRITE(s, '|');
  s := 'ABCDE';
  DELETE(s, 6, 1);
  WRITE(s, '|');
  s := 'ABCDE';
  DELETE(s, 2, 2);
  WRITELN(s, '|');
  s := 'ABC';
  INSERT(s, 1, 'XY');
  WRITE(s, '|');
  s := 'ABC';
  INSERT(s, 4, 'XY');
  WRITE(s, '|');
  s := 'ABC';
  INSERT(s, 5, 'XY');
  WRITELN(s, '|');
  p := 'C';
  WRITE(POS(p, 'ABCABC'):1, POS('ABCD', 'ABC'):2);
  p := 'c';
  WRITELN(POS(p, 'ABC'):2);
  s := 'ABC';
  CONCAT(s, 'DEF');
  WRITELN(s, LENGTH(s):2);
  p := 'Z';
  WRITELN(p < 'AA', 'AB' < 'AC', 'AB' = 'AB', 'ABC' > 'ABD')
END.
