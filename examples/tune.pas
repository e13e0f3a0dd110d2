PROGRAM Tune;
{ Sound with TONE(note, duration). The notes 1 to 15 climb two octaves
  of a major scale from B flat; note 0 is a rest. The tune is written as
  letters: A is note 1, B note 2 and so on, and "-" is a rest. }
CONST
  beat = 250;
VAR
  melody: STRING;
  i, note: INTEGER;
  c: CHAR;
BEGIN
  melody := 'AAEEFFE-DDCCBBA-';
  WRITELN('Twinkle, twinkle, little star:');
  FOR i := 1 TO LENGTH(melody) DO
  BEGIN
    c := melody[i];
    IF c = '-' THEN
      note := 0
    ELSE
      note := ORD(c) - ORD('A') + 1;
    WRITE(note:3);
    TONE(note, beat)
  END;
  WRITELN;
  WRITELN('The scale, up and down:');
  FOR note := 1 TO 15 DO
    TONE(note, beat / 2);
  FOR note := 15 DOWNTO 1 DO
    TONE(note, beat / 2);
  WRITELN('Done.')
END.
