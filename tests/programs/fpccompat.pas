unit fpccompat;
{ For fpc-compare.sh: the dialect's string procedures under their own names and with their own
  order of arguments, built on Free Pascal's functions, so that the same source compiles with
  both compilers. A STRING of the dialect holds 80 characters; INSERT cuts at 80 as it does. }
{$mode tp}
interface
procedure Copy(var d: string; const s: string; i, n: integer);
procedure Concat(var d: string; const s: string);
procedure Insert(var d: string; i: integer; const s: string);
implementation
procedure Copy(var d: string; const s: string; i, n: integer);
begin
  d := System.Copy(s, i, n)
end;
procedure Concat(var d: string; const s: string);
begin
  d := d + s
end;
procedure Insert(var d: string; i: integer; const s: string);
begin
  System.Insert(s, d, i);
  if Length(d) > 80 then
    d[0] := chr(80)
end;
end.
