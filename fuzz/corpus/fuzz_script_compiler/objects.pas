var l: TStringList; R: string; i: Integer;
begin
  l := TStringList.Create;
  try
    l.CommaText := 'b,"c d",a'; l.Sort;
    with l do for i := 0 to Count - 1 do R := R + Strings[i] + l[i];
    l.Values['k'] := 'v'; R := R + l.Values['k'] + l.Text;
    if userHasPrivilege(UPEditCustomForms) and Assigned(l) then R := SELECTED_PLATE + <ROUTE>.Plate + <Tabla."Campo">;
  finally
    l.Free;
  end;
  ShowMessage(R); i := MessageDlg(R, mtConfirmation, [mbYes, mbNo], 0);
end.
