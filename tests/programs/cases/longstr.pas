PROGRAM LongStr;
{ CONCAT past 80 characters stops with error 12. }
VAR
  s: STRING;
  i: INTEGER;
BEGIN
  s := '';
  FOR i := 1 TO 39 DO
    CONCAT(s, 'ab');
  WRITELN(LENGTH(s):1);
  CONCAT(s, 'cde')
END.
