PROGRAM Console;
{ Reading the console: integers with signs and stray characters, strings longer than a
  STRING holds, a line that exactly fills one, EOLN after a read, READLN twice. }
VAR
  a, b, c, d: INTEGER;
  s, t: STRING;
BEGIN
  READ(a, b, c, d);
  READLN;
  WRITELN(a:1, ' ', b:1, ' ', c:1, ' ', d:1);
  READ(s);
  READ(t);
  WRITELN(LENGTH(s):1, ' ', LENGTH(t):1, ' ', t, EOLN);
  READLN;
  READ(s);
  WRITELN(s, EOLN);
  READ(s);
  WRITELN('[', s, ']', LENGTH(s):2);
  READLN;
  READLN(s);
  READLN(t);
  WRITELN(s, '/', t);
  READLN(s);
  WRITELN(LENGTH(s):1, ' ', s[79])
END.
