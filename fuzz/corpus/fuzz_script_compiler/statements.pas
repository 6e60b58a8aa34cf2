var R: string; i, n: Integer; c: Char;
begin
  for i := 1 to 10 do if i mod 2 = 0 then R := R + IntToStr(i) else Continue;
  i := 0;
  while i < 5 do begin Inc(i); if i = 4 then Break; end;
  repeat Dec(i) until i <= 0;
  case i of 0: R := 'a'; 1, 2: R := 'b'; 3..5: R := 'c'; else R := 'd'; end;
  for c := 'a' to 'c' do R := R + c;
  try raise Exception.Create('x'); except R := ExceptionMessage; end;
  try n := 1; finally n := 2; end;
end.
