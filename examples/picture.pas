PROGRAM Picture;
{ Graphics with DRAW(x1, y1, x2, y2, colour): a house under the sun in
  the 320 x 200 four-colour mode. With palette 1 the colours are
  0 background, 1 cyan, 2 magenta and 3 white. }
VAR
  x, y: INTEGER;
  key: CHAR;

PROCEDURE Box(left, top, right, bottom, colour: INTEGER);
BEGIN
  DRAW(left, top, right, top, colour);
  DRAW(right, top, right, bottom, colour);
  DRAW(right, bottom, left, bottom, colour);
  DRAW(left, bottom, left, top, colour)
END;

BEGIN
  SETMODE(4);
  PALETTE(1);
  BACKGROUND(1);
  { the ground }
  DRAW(0, 170, 319, 170, 1);
  { the walls, the door and two windows }
  Box(90, 100, 210, 170, 3);
  Box(140, 130, 160, 170, 2);
  Box(105, 115, 125, 135, 1);
  Box(175, 115, 195, 135, 1);
  { the roof }
  DRAW(80, 100, 150, 50, 2);
  DRAW(150, 50, 220, 100, 2);
  DRAW(80, 100, 220, 100, 2);
  { the sun: rays from one point }
  FOR x := 0 TO 8 DO
    DRAW(270, 40, 240 + 8 * x, 10, 3);
  FOR y := 0 TO 4 DO
    DRAW(270, 40, 305, 10 + 8 * y, 3);
  { wait for a key, leaving the picture on the screen }
  key := INKEY
END.
