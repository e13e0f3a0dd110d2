PROGRAM NotOpen;
{ Writing to a TEXT variable that was never opened stops with error 1. }
VAR
  f: TEXT;
BEGIN
  WRITELN('here');
  WRITELN(f, 'nowhere')
END.
