PROGRAM Hello;
{ The first program: one line of greeting. }
BEGIN
  WRITELN('Hello from Marlune Pascal!')
END.
