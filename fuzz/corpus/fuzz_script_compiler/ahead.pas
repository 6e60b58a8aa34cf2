var R: string;
procedure A; begin R := R + Later(2) + <X>; end;
function Later(n: Integer = 3): string; begin Result := IntToStr(n) + SELECTED_PLATE; end;
procedure AddAdditionalInfo; var i: Integer; begin for i := 0 to 3 do A; end;
begin A; end.
