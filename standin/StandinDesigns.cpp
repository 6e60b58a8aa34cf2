#include "standin/StandinDesigns.h"

// Written as the report designer saves a design: the design text of the
// report engine, dialog pages only.

namespace standin {

const char* DemoTaskDesign() {
    return R"frf(<TfrxReport ScriptText="var T: Route;&#10;&#10;procedure TareaShow(Sender: TfrxDialogPage);&#10;begin&#10;  T := &lt;ROUTE&gt;;&#10;  Matricula.Properties.Items.Text := StringReplace(&lt;PLATES&gt;, ';', #13#10, [rfReplaceAll]);&#10;  if T.Plate &lt;&gt; '' then&#10;    Matricula.Text := T.Plate&#10;  else&#10;    Matricula.Text := &lt;DEFAULT_PLATE&gt;;&#10;  Lugar.Caption := T.destination_.Description;&#10;  Descripcion.Lines := T.Description;&#10;  if T.DatePending &gt; 0 then&#10;    Pendiente.DateTime := UTCToLocalDateTime(T.DatePending)&#10;  else&#10;    Pendiente.DateTime := Now;&#10;end;&#10;&#10;procedure GuardarClick(Sender: TfrxComponent);&#10;begin&#10;  T.Plate := Matricula.Text;&#10;  T.Description := Descripcion.Lines;&#10;  T.DatePending := LocalDateTimeToUTC(Pendiente.DateTime);&#10;end;&#10;&#10;begin&#10;end.">
  <TfrxDialogPage Name="Tarea" Caption="Tarea" ClientWidth="400" ClientHeight="262" OnShow="TareaShow">
    <TfrxcxLabel Name="EtMatricula" Caption="Vehículo:" Left="12" Top="16" Width="90" Height="17"/>
    <TfrxcxComboBox Name="Matricula" Properties.DropDownListStyle="lsFixedList" Left="110" Top="12" Width="150" Height="21"/>
    <TfrxcxLabel Name="EtLugar" Caption="Lugar:" Left="12" Top="46" Width="90" Height="17"/>
    <TfrxcxLabel Name="Lugar" Caption="" Left="110" Top="46" Width="278" Height="17"/>
    <TfrxcxLabel Name="EtPendiente" Caption="Para el día:" Left="12" Top="76" Width="90" Height="17"/>
    <TfrxcxDateEdit Name="Pendiente" Properties.Kind="ckDateTime" Left="110" Top="72" Width="150" Height="21"/>
    <TfrxcxLabel Name="EtDescripcion" Caption="Descripción:" Left="12" Top="106" Width="90" Height="17"/>
    <TfrxcxMemo Name="Descripcion" Left="110" Top="104" Width="278" Height="106"/>
    <TfrxcxButton Name="Guardar" Caption="Guardar" ModalResult="mrOk" OnClick="GuardarClick" Left="212" Top="224" Width="84" Height="27"/>
    <TfrxcxButton Name="Cancelar" Caption="Cancelar" ModalResult="mrCancel" Left="304" Top="224" Width="84" Height="27"/>
  </TfrxDialogPage>
</TfrxReport>)frf";
}

const char* DemoPlaceDesign() {
    return R"frf(<TfrxReport ScriptText="var D: Destination;&#10;&#10;procedure LugarShow(Sender: TfrxDialogPage);&#10;begin&#10;  D := &lt;DESTINATION&gt;;&#10;  Nombre.Text := D.Description;&#10;  Clasificacion.Text := D.Clasification;&#10;  Observaciones.Lines := D.Observation;&#10;  Coordenadas.Caption := 'Latitud ' + FormatFloat('0.00000', D.Latitude) +&#10;    '   Longitud ' + FormatFloat('0.00000', D.Longitude);&#10;  Borrar.Visible := &lt;SHOWDELETEBUTTON&gt;;&#10;end;&#10;&#10;procedure GuardarClick(Sender: TfrxComponent);&#10;begin&#10;  D.Description := Nombre.Text;&#10;  D.Clasification := Clasificacion.Text;&#10;  D.Observation := Observaciones.Lines;&#10;end;&#10;&#10;begin&#10;end.">
  <TfrxDialogPage Name="Lugar" Caption="Lugar" ClientWidth="400" ClientHeight="262" OnShow="LugarShow">
    <TfrxcxLabel Name="EtNombre" Caption="Nombre:" Left="12" Top="16" Width="100" Height="17"/>
    <TfrxEditControl Name="Nombre" Left="120" Top="12" Width="268" Height="21"/>
    <TfrxcxLabel Name="EtClasificacion" Caption="Clasificación:" Left="12" Top="46" Width="100" Height="17"/>
    <TfrxEditControl Name="Clasificacion" Left="120" Top="42" Width="160" Height="21"/>
    <TfrxcxLabel Name="Coordenadas" Caption="" Left="12" Top="74" Width="376" Height="17"/>
    <TfrxcxLabel Name="EtObservaciones" Caption="Observaciones:" Left="12" Top="102" Width="100" Height="17"/>
    <TfrxcxMemo Name="Observaciones" Left="120" Top="100" Width="268" Height="110"/>
    <TfrxcxButton Name="Borrar" Caption="Borrar" ModalResult="mrAbort" Left="12" Top="224" Width="84" Height="27"/>
    <TfrxcxButton Name="Guardar" Caption="Guardar" ModalResult="mrOk" OnClick="GuardarClick" Left="212" Top="224" Width="84" Height="27"/>
    <TfrxcxButton Name="Cancelar" Caption="Cancelar" ModalResult="mrCancel" Left="304" Top="224" Width="84" Height="27"/>
  </TfrxDialogPage>
</TfrxReport>)frf";
}

const char* DemoTaskListDesign() {
    return R"frf(<TfrxReport ScriptText="procedure PanelShow(Sender: TfrxDialogPage);&#10;begin&#10;  Resumen.Caption := 'Tareas en la lista: ' + IntToStr(&lt;TASKSCOUNT&gt;);&#10;end;&#10;&#10;procedure AddAdditionalInfo;&#10;var&#10;  i: Integer;&#10;  T: RouteWithAdditionalInfo;&#10;begin&#10;  SetAdditionalColumnsTitles('Observaciones');&#10;  for i := 0 to &lt;TASKSCOUNT&gt; - 1 do&#10;  begin&#10;    T := GetTask(i);&#10;    T.additionalInfo.Clear;&#10;    T.additionalInfo.Add(T.destination_.Observation);&#10;  end;&#10;end;&#10;&#10;begin&#10;end.">
  <TfrxDialogPage Name="Panel" Caption="Resumen" ClientWidth="300" ClientHeight="28" OnShow="PanelShow">
    <TfrxcxLabel Name="Resumen" Caption="" Left="8" Top="6" Width="284" Height="17"/>
  </TfrxDialogPage>
</TfrxReport>)frf";
}

} // namespace standin
