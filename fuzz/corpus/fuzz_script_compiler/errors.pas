var i: Integer;
begin
  i := 'a' + 1 div 0;
  { unterminated
