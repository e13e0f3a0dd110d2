PROGRAM Index;
{ An index error inside a function called on line 11: the report gives the line of the last
  statement executed, 7, shown in a field of two. }
VAR
  a: ARRAY[0..4] OF INTEGER;
  k: INTEGER;
FUNCTION Get(n: INTEGER): INTEGER;
BEGIN
  Get := a[n]
END;
BEGIN
  k := Get(2) + Get(5)
END.
