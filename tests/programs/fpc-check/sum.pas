PROGRAM Sum;
{ For the test of fpc-compare.sh itself: the expected output beside it is wrong on purpose
  (the sum of 1 to 10 is 55), so the script must report the case as differing. }
VAR
  i, s: INTEGER;
BEGIN
  s := 0;
  FOR i := 1 TO 10 DO
    s := s + i;
  WRITELN('sum ', s:1)
END.
