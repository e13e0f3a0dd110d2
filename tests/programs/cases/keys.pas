PROGRAM Keys;
{ KEYPRESSED does not take the key; INKEY does, and an extended key (a zero, then its scan
  code) comes back as the scan code times 256. Whether a key waits once the input has ended
  is up to DOS, so it is not asked here. }
VAR
  c: CHAR;
BEGIN
  WRITE(KEYPRESSED, KEYPRESSED);
  c := INKEY;
  WRITELN(ORD(c):4);
  c := INKEY;
  WRITELN(ORD(c):6)
END.
