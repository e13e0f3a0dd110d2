PROGRAM Menu;
{ A menu driven by CASE: each choice is one arm. The choice is tested
  with IN first, because a CASE has no ELSE: a value without an arm
  stops the program with a run-time error. }
VAR
  choice: STRING;
  key: CHAR;
  number, total, entries: INTEGER;
  done: BOOLEAN;

PROCEDURE ShowMenu;
BEGIN
  WRITELN;
  WRITELN('  A  add a number to the total');
  WRITELN('  S  show the total and the mean');
  WRITELN('  C  count down from a number');
  WRITELN('  R  start again from zero');
  WRITELN('  Q  quit');
  WRITE('Your choice: ')
END;

PROCEDURE CountDown(from: INTEGER);
BEGIN
  WHILE from > 0 DO
  BEGIN
    WRITE(from:1, ' ');
    from := from - 1
  END;
  WRITELN('lift-off!')
END;

BEGIN
  total := 0;
  entries := 0;
  done := FALSE;
  REPEAT
    ShowMenu;
    READLN(choice);
    IF LENGTH(choice) = 0 THEN
      key := ' '
    ELSE
      key := choice[1];
    IF key IN ['A', 'a', 'S', 's', 'C', 'c', 'R', 'r', 'Q', 'q'] THEN
      CASE key OF
        'A', 'a':
          BEGIN
            WRITE('Number to add: ');
            READLN(number);
            total := total + number;
            entries := entries + 1
          END;
        'S', 's':
          IF entries = 0 THEN
            WRITELN('Nothing added yet.')
          ELSE
            WRITELN('Total ', total:1, ' from ', entries:1,
                    ' numbers, mean ', total / entries:1);
        'C', 'c':
          BEGIN
            WRITE('Count down from: ');
            READLN(number);
            CountDown(number)
          END;
        'R', 'r':
          BEGIN
            total := 0;
            entries := 0;
            WRITELN('Back to zero.')
          END;
        'Q', 'q':
          done := TRUE
      END
    ELSE
      WRITELN('There is no choice "', choice, '".')
  UNTIL done;
  WRITELN('Goodbye.')
END.
