PROGRAM Stops;
{ Fills an array of five from a loop of ten: the index check stops the sixth pass. }
VAR
  a: ARRAY[1..5] OF INTEGER;
  i: INTEGER;
BEGIN
  WRITELN('filling');
  FOR i := 1 TO 10 DO
    a[i] := i * i;
  WRITELN('never here')
END.
