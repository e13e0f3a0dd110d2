PROGRAM Overflow;
{ One statement writes more than the output buffer holds below 6000h: what was held before
  the buffer filled is dropped and writing goes on from its start. }
BEGIN
  WRITELN('before');
  WRITE('x':9000);
  WRITELN;
  WRITELN('after')
END.
