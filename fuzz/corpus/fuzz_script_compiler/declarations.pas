type TColor = (cRed, cGreen, cBlue); TSet = set of TColor; TArr = array[1..3, 0..1] of Double;
const K = 10; S = 'abc' + #13#10; F = K / 4;
var a: TArr; d: array of string; st: TSet; v: Variant; dt: TDateTime;
function Fact(n: Integer = 5): Int64; begin if n <= 1 then Result := 1 else Result := n * Fact(n - 1); end;
procedure Swap(var x, y: string); var t: string; begin t := x; x := y; y := t; end;
procedure Later; forward;
procedure Later; begin Exit; end;
function Sum(const v: array of Integer): Integer; var i: Integer; begin for i := 0 to High(v) do Result := Result + v[i]; end;
begin
  SetLength(d, 2); d[0] := 'x'; Swap(d[0], d[1]);
  st := [cRed, cBlue] - [cRed]; if cBlue in st then v := Null + 1;
  a[2, 1] := Sum([1, 2, 3]) * 1.5; dt := EncodeDate(2024, 2, 29) + 0.5;
  v := Format('%d %s %.2f', [Fact, S, F]) + FormatDateTime('dd/mm/yyyy', dt);
end.
