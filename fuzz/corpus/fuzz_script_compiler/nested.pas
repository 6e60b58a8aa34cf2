var R: string;
function Outer(n: Integer; var out: string): Integer;
var acc: string; k: Integer;
  procedure Add(const s: string);
    procedure Deeper; begin Inc(k); acc := acc + s; end;
  begin Deeper; out := out + acc; end;
  function Count(m: Integer): Integer; begin if m > 0 then begin Add('x'); Result := Count(m - 1); end else Result := k; end;
begin
  Add(IntToStr(n));
  if n > 0 then Outer(n - 1, out);
  Result := Count(n);
end;
begin
  Outer(3, R);
end.
