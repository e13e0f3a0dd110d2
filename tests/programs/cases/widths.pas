PROGRAM Widths;
{ Field widths for every type that can be written: wider and narrower than the value, zero,
  widths from expressions and variables, to the screen and to a file. }
VAR
  i, w: INTEGER;
  c: CHAR;
  s: STRING;
  b: BOOLEAN;
  f: TEXT;
BEGIN
  i := 0 - 32768;
  WRITELN('[', i:1, '][', i:6, '][', i:8, '][', 32767:5, '][', 32767:7, ']');
  WRITELN('[', 0:1, '][', 0:3, '][', 0 - 5:1, '][', 0 - 5:2, '][', 0 - 5:4, '][', 7:0, ']');
  FOR w := 1 TO 5 DO
    WRITE('[', 123:w, ']');
  WRITELN;
  c := '#';
  WRITELN('[', c:1, '][', c:3, '][', 'z':2, '][', CHR(65):4, ']');
  s := 'abc';
  WRITELN('[', s:1, '][', s:3, '][', s:6, '][', s:2 + 3, '][', 'literal':9, ']');
  b := 1 < 2;
  WRITELN('[', b:4, '][', b:6, '][', NOT b:5, '][', NOT b:8, '][', FALSE:6, ']');
  w := 3;
  WRITELN('[', w:w, '][', w * 100:w * 2, '][', s:w * 3, ']');
  WRITELN(1:3, 22:3, 333:3, 4444:3);
  ASSIGN(f, 'WIDTHS.TXT');
  REWRITE(f);
  WRITELN(f, '[', i:8, '][', c:3, '][', s:5, '][', b:6, ']');
  WRITE(f, 12:4);
  WRITELN(f, 0 - 12:4);
  CLOSE(f);
  RESET(f);
  READLN(f, s);
  WRITELN(s);
  READ(f, i, w);
  WRITELN(i:1, ' ', w:1);
  CLOSE(f)
END.
