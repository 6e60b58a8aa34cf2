var R: string; o: TObject; H: Integer;
begin
  try
    try
      raise Exception.Create('a');
    except
      on E: Exception do raise;
      on L: TStringList do R := 'l';
    else
      R := 'x';
    end;
  except
    on X: Exception do begin R := X.ClassName + X.Message; H := Integer(X); end;
  end;
  o := TStringList.Create;
  if o is TStringList then (o as TStringList).Add('q');
  if not (o is Exception) then R := R + 'n';
  o.Free;
end.
