#include "standin/StandinReports.h"

// Layouts as the report designer saves them; the queries follow the
// server's rules for report data: the first column names the dataset.

namespace standin {

const std::vector<DemoReport>& DemoReports() {
    static const std::vector<DemoReport> reports = {
        {"Vehículos de la flota", "Matrículas, IMEI y descripción de cada vehículo",
         "SELECT '00DSN_MasterData' AS Origen, description AS Descripcion, icon AS Icono, plate AS "
         "Matricula, imei AS IMEI\nFROM vehicles\nORDER BY plate",
         R"frf(<TfrxReport ScriptText="begin&#10;end.">
  <TfrxReportPage Name="Pagina1">
    <TfrxReportTitle Name="Titulo" Height="52">
      <TfrxMemoView Name="TituloTexto" Width="560" Height="28" Text="Vehículos de la flota" Font.Size="16" Font.Style="1" Font.Color="clNavy"/>
      <TfrxMemoView Name="TituloFecha" Left="560" Width="158" Height="20" HAlign="haRight" Text="[Date]" Font.Size="8"/>
      <TfrxMemoView Name="TituloSub" Top="28" Width="718" Height="18" Text="Matrícula, descripción e IMEI de cada vehículo" Font.Size="9" Font.Color="clGray"/>
    </TfrxReportTitle>
    <TfrxPageHeader Name="Cabecera" Top="60" Height="24">
      <TfrxMemoView Name="Cab1" Left="0" Top="2" Width="110" Height="18" Text="Matrícula" Font.Style="1"/>
      <TfrxMemoView Name="Cab2" Left="120" Top="2" Width="330" Height="18" Text="Descripción" Font.Style="1"/>
      <TfrxMemoView Name="Cab3" Left="460" Top="2" Width="170" Height="18" Text="IMEI" Font.Style="1"/>
      <TfrxMemoView Name="Cab4" Left="640" Top="2" Width="78" Height="18" Text="Icono" Font.Style="1"/>
      <TfrxLineView Name="CabLinea" Top="22" Width="718" Height="0"/>
    </TfrxPageHeader>
    <TfrxMasterData Name="Vehiculo" Top="96" Height="20" DataSet="frxDSN_MasterData">
      <TfrxMemoView Name="Vehiculo1" Left="0" Top="1" Width="110" Height="18" Text="[frxDSN_MasterData.&quot;Matricula&quot;]"/>
      <TfrxMemoView Name="Vehiculo2" Left="120" Top="1" Width="330" Height="18" Text="[frxDSN_MasterData.&quot;Descripcion&quot;]"/>
      <TfrxMemoView Name="Vehiculo3" Left="460" Top="1" Width="170" Height="18" Text="[frxDSN_MasterData.&quot;IMEI&quot;]"/>
      <TfrxMemoView Name="Vehiculo4" Left="640" Top="1" Width="78" Height="18" Text="[frxDSN_MasterData.&quot;Icono&quot;]"/>
    </TfrxMasterData>
    <TfrxReportSummary Name="Resumen" Top="130" Height="26">
      <TfrxMemoView Name="Total" Top="6" Width="718" Height="18" HAlign="haRight" Text="Vehículos: [Count(Vehiculo)]" Font.Style="1"/>
    </TfrxReportSummary>
    <TfrxPageFooter Name="Pie" Top="170" Height="24">
      <TfrxLineView Name="PieLinea" Width="718" Height="0"/>
      <TfrxSysMemoView Name="PiePagina" Top="4" Width="718" Height="18" HAlign="haCenter" Text="Página [Page#] de [TotalPages#]" Font.Size="8"/>
    </TfrxPageFooter>
  </TfrxReportPage>
</TfrxReport>)frf"},
        {"Últimas posiciones", "Última posición conocida de cada vehículo",
         "SELECT '00DSN_MasterData' AS Origen, description AS Descripcion, icon AS Icono, plate AS "
         "Matricula\nFROM vehicles\nORDER BY plate;\nSELECT 'DSN_DetailData1' AS Origen, r.plate "
         "AS "
         "Matricula, datetime(r.time / 1000, 'unixepoch', 'localtime') AS Fecha, printf('%.5f', "
         "r.latitude) AS Latitud, printf('%.5f', r.longitude) AS Longitud, CAST(round(r.speed) AS "
         "INTEGER) AS "
         "Velocidad\nFROM "
         "last_positions lp\nJOIN gps_reads r ON r.id = lp.read_id\nORDER BY r.plate",
         R"frf(<TfrxReport ScriptText="begin&#10;end.">
  <TfrxReportPage Name="Pagina1">
    <TfrxReportTitle Name="Titulo" Height="52">
      <TfrxMemoView Name="TituloTexto" Width="560" Height="28" Text="Vehículos y últimas posiciones" Font.Size="16" Font.Style="1" Font.Color="clNavy"/>
      <TfrxMemoView Name="TituloFecha" Left="560" Width="158" Height="20" HAlign="haRight" Text="[Date]" Font.Size="8"/>
      <TfrxMemoView Name="TituloSub" Top="28" Width="718" Height="18" Text="Última posición conocida de cada vehículo" Font.Size="9" Font.Color="clGray"/>
    </TfrxReportTitle>
    <TfrxPageHeader Name="Cabecera" Top="60" Height="24">
      <TfrxMemoView Name="Cab1" Left="0" Top="2" Width="110" Height="18" Text="Matrícula" Font.Style="1"/>
      <TfrxMemoView Name="Cab2" Left="120" Top="2" Width="150" Height="18" Text="Fecha" Font.Style="1"/>
      <TfrxMemoView Name="Cab3" Left="280" Top="2" Width="110" Height="18" Text="Latitud" Font.Style="1" HAlign="haRight"/>
      <TfrxMemoView Name="Cab4" Left="400" Top="2" Width="110" Height="18" Text="Longitud" Font.Style="1" HAlign="haRight"/>
      <TfrxMemoView Name="Cab5" Left="520" Top="2" Width="100" Height="18" Text="Velocidad" Font.Style="1" HAlign="haRight"/>
      <TfrxLineView Name="CabLinea" Top="22" Width="718" Height="0"/>
    </TfrxPageHeader>
    <TfrxMasterData Name="Vehiculo" Top="96" Height="22" DataSet="frxDSN_MasterData">
      <TfrxMemoView Name="Vehiculo1" Left="0" Top="1" Width="110" Height="18" Text="[frxDSN_MasterData.&quot;Matricula&quot;]" Font.Style="1"/>
      <TfrxMemoView Name="Vehiculo2" Left="120" Top="1" Width="400" Height="18" Text="[frxDSN_MasterData.&quot;Descripcion&quot;]" Font.Style="1"/>
    </TfrxMasterData>
    <TfrxDetailData Name="Posicion" Top="126" Height="20" DataSet="frxDSN_DetailData1">
      <TfrxMemoView Name="Posicion1" Left="120" Top="1" Width="150" Height="18" Text="[frxDSN_DetailData1.&quot;TIXCOL_3&quot;]"/>
      <TfrxMemoView Name="Posicion2" Left="280" Top="1" Width="110" Height="18" Text="[frxDSN_DetailData1.&quot;TIXCOL_4&quot;]" HAlign="haRight"/>
      <TfrxMemoView Name="Posicion3" Left="400" Top="1" Width="110" Height="18" Text="[frxDSN_DetailData1.&quot;TIXCOL_5&quot;]" HAlign="haRight"/>
      <TfrxMemoView Name="Posicion4" Left="520" Top="1" Width="100" Height="18" Text="[frxDSN_DetailData1.&quot;TIXCOL_6&quot;] km/h" HAlign="haRight"/>
    </TfrxDetailData>
    <TfrxPageFooter Name="Pie" Top="170" Height="24">
      <TfrxLineView Name="PieLinea" Width="718" Height="0"/>
      <TfrxSysMemoView Name="PiePagina" Top="4" Width="718" Height="18" HAlign="haCenter" Text="Página [Page#] de [TotalPages#]" Font.Size="8"/>
    </TfrxPageFooter>
  </TfrxReportPage>
</TfrxReport>)frf"},
        {"Posiciones de un vehículo", "Lecturas GPS de un vehículo entre dos días",
         "SELECT '00DSN_MasterData' AS Origen, r.plate AS Matricula, datetime(r.time / 1000, "
         "'unixepoch', 'localtime') AS Fecha, printf('%.5f', r.latitude) AS Latitud, "
         "printf('%.5f', r.longitude) AS Longitud, CAST(round(r.speed) AS INTEGER) AS Velocidad, "
         "r.address AS Direccion\n"
         "FROM gps_reads r\nWHERE r.plate = :Matricula AND r.time >= :Desde AND r.time < :Hasta\n"
         "ORDER BY r.time",
         R"frf(<TfrxReport ScriptText="procedure ParametrosShow(Sender: TfrxDialogPage);&#10;begin&#10;  Matricula.Items := StringReplace(StringReplace(plates, &#x27;&quot;&#x27;, &#x27;&#x27;), &#x27;,&#x27;, #10);&#10;  Matricula.ItemIndex := 0;&#10;  Desde.Date := Date - 7;&#10;  Hasta.Date := Date;&#10;end;&#10;&#10;procedure VerClick(Sender: TfrxComponent);&#10;var&#10;  s: string;&#10;begin&#10;  if Matricula.Text = &#x27;&#x27; then&#10;  begin&#10;    ShowMessage(&#x27;Elija un vehículo.&#x27;);&#10;    Exit;&#10;  end;&#10;  s := SQLToLaunch;&#10;  s := StringReplace(s, &#x27;:Matricula&#x27;, &#x27;&#x27;&#x27;&#x27; + Matricula.Text + &#x27;&#x27;&#x27;&#x27;);&#10;  s := StringReplace(s, &#x27;:Desde&#x27;, FormatFloat(&#x27;0&#x27;, (LocalDateTimeToUTC(Trunc(Desde.Date)) - 25569) * 86400000));&#10;  s := StringReplace(s, &#x27;:Hasta&#x27;, FormatFloat(&#x27;0&#x27;, (LocalDateTimeToUTC(Trunc(Hasta.Date) + 1) - 25569) * 86400000));&#10;  SetSQLToLaunch(s);&#10;end;&#10;&#10;begin&#10;end.">
  <TfrxDialogPage Name="Parametros" Caption="Posiciones de un vehículo" ClientWidth="340" ClientHeight="156" OnShow="ParametrosShow">
    <TfrxLabelControl Name="EtMatricula" Caption="Vehículo:" Left="16" Top="20" Width="90" Height="17"/>
    <TfrxComboBoxControl Name="Matricula" Style="csDropDownList" Left="112" Top="16" Width="212" Height="21"/>
    <TfrxLabelControl Name="EtDesde" Caption="Desde el día:" Left="16" Top="52" Width="90" Height="17"/>
    <TfrxDateEditControl Name="Desde" Left="112" Top="48" Width="130" Height="21"/>
    <TfrxLabelControl Name="EtHasta" Caption="Hasta el día:" Left="16" Top="84" Width="90" Height="17"/>
    <TfrxDateEditControl Name="Hasta" Left="112" Top="80" Width="130" Height="21"/>
    <TfrxButtonControl Name="Ver" Caption="Ver informe" OnClick="VerClick" Left="136" Top="118" Width="96" Height="27"/>
    <TfrxButtonControl Name="Cerrar" Caption="Cerrar" ModalResult="mrCancel" Left="240" Top="118" Width="84" Height="27"/>
  </TfrxDialogPage>
  <TfrxReportPage Name="Pagina1">
    <TfrxReportTitle Name="Titulo" Height="52">
      <TfrxMemoView Name="TituloTexto" Width="560" Height="28" Text="Posiciones de [frxDSN_MasterData.&quot;Matricula&quot;]" Font.Size="16" Font.Style="1" Font.Color="clNavy"/>
      <TfrxMemoView Name="TituloFecha" Left="560" Width="158" Height="20" HAlign="haRight" Text="[Date]" Font.Size="8"/>
      <TfrxMemoView Name="TituloSub" Top="28" Width="718" Height="18" Text="Lecturas GPS del vehículo en el periodo elegido" Font.Size="9" Font.Color="clGray"/>
    </TfrxReportTitle>
    <TfrxPageHeader Name="Cabecera" Top="60" Height="24">
      <TfrxMemoView Name="Cab1" Left="0" Top="2" Width="130" Height="18" Text="Fecha" Font.Style="1"/>
      <TfrxMemoView Name="Cab2" Left="140" Top="2" Width="80" Height="18" Text="Latitud" Font.Style="1" HAlign="haRight"/>
      <TfrxMemoView Name="Cab3" Left="230" Top="2" Width="80" Height="18" Text="Longitud" Font.Style="1" HAlign="haRight"/>
      <TfrxMemoView Name="Cab4" Left="320" Top="2" Width="70" Height="18" Text="Velocidad" Font.Style="1" HAlign="haRight"/>
      <TfrxMemoView Name="Cab5" Left="400" Top="2" Width="318" Height="18" Text="Dirección" Font.Style="1"/>
      <TfrxLineView Name="CabLinea" Top="22" Width="718" Height="0"/>
    </TfrxPageHeader>
    <TfrxMasterData Name="Lectura" Top="96" Height="20" DataSet="frxDSN_MasterData">
      <TfrxMemoView Name="Lectura1" Left="0" Top="1" Width="130" Height="18" Text="[frxDSN_MasterData.&quot;Fecha&quot;]"/>
      <TfrxMemoView Name="Lectura2" Left="140" Top="1" Width="80" Height="18" Text="[frxDSN_MasterData.&quot;Latitud&quot;]" HAlign="haRight"/>
      <TfrxMemoView Name="Lectura3" Left="230" Top="1" Width="80" Height="18" Text="[frxDSN_MasterData.&quot;Longitud&quot;]" HAlign="haRight"/>
      <TfrxMemoView Name="Lectura4" Left="320" Top="1" Width="70" Height="18" Text="[frxDSN_MasterData.&quot;Velocidad&quot;]" HAlign="haRight"/>
      <TfrxMemoView Name="Lectura5" Left="400" Top="1" Width="318" Height="18" Text="[translateReverseGeocoding(&lt;frxDSN_MasterData.&quot;Direccion&quot;&gt;)]"/>
    </TfrxMasterData>
    <TfrxReportSummary Name="Resumen" Top="130" Height="26">
      <TfrxMemoView Name="Total" Top="6" Width="718" Height="18" HAlign="haRight" Text="Lecturas: [Count(Lectura)]" Font.Style="1"/>
    </TfrxReportSummary>
    <TfrxPageFooter Name="Pie" Top="170" Height="24">
      <TfrxLineView Name="PieLinea" Width="718" Height="0"/>
      <TfrxSysMemoView Name="PiePagina" Top="4" Width="718" Height="18" HAlign="haCenter" Text="Página [Page#] de [TotalPages#]" Font.Size="8"/>
    </TfrxPageFooter>
  </TfrxReportPage>
</TfrxReport>)frf"},
        {"Tareas por día", "Tareas agrupadas por el día para el que están previstas",
         "SELECT '00DSN_MasterData' AS Origen, date(date_pending / 1000, 'unixepoch', 'localtime') "
         "AS Dia, count(*) AS Tareas, date(date_pending / 1000, 'unixepoch', 'localtime') AS "
         "Clave\n"
         "FROM tasks\nWHERE date_pending IS NOT NULL\nGROUP BY 2\nORDER BY 2;\nSELECT "
         "'DSN_DetailData1' AS Origen, date(t.date_pending / 1000, 'unixepoch', 'localtime') AS "
         "Dia, strftime('%H:%M', t.date_pending / 1000, 'unixepoch', 'localtime') AS Hora, t.plate "
         "AS Matricula, coalesce(p.description, '') AS Lugar, t.description AS Tarea, CASE WHEN "
         "t.date_finish IS NULL THEN 'Pendiente' ELSE 'Hecha' END AS Estado\nFROM tasks t\nLEFT "
         "JOIN "
         "places p ON p.id = t.place_id\nWHERE t.date_pending IS NOT NULL\nORDER BY t.date_pending",
         R"frf(<TfrxReport ScriptText="begin&#10;end.">
  <TfrxReportPage Name="Pagina1">
    <TfrxReportTitle Name="Titulo" Height="52">
      <TfrxMemoView Name="TituloTexto" Width="560" Height="28" Text="Tareas por día" Font.Size="16" Font.Style="1" Font.Color="clNavy"/>
      <TfrxMemoView Name="TituloFecha" Left="560" Width="158" Height="20" HAlign="haRight" Text="[Date]" Font.Size="8"/>
      <TfrxMemoView Name="TituloSub" Top="28" Width="718" Height="18" Text="Tareas de cada día con su vehículo, lugar y estado" Font.Size="9" Font.Color="clGray"/>
    </TfrxReportTitle>
    <TfrxPageHeader Name="Cabecera" Top="60" Height="24">
      <TfrxMemoView Name="Cab1" Left="0" Top="2" Width="60" Height="18" Text="Hora" Font.Style="1"/>
      <TfrxMemoView Name="Cab2" Left="70" Top="2" Width="100" Height="18" Text="Matrícula" Font.Style="1"/>
      <TfrxMemoView Name="Cab3" Left="180" Top="2" Width="180" Height="18" Text="Lugar" Font.Style="1"/>
      <TfrxMemoView Name="Cab4" Left="370" Top="2" Width="260" Height="18" Text="Tarea" Font.Style="1"/>
      <TfrxMemoView Name="Cab5" Left="640" Top="2" Width="78" Height="18" Text="Estado" Font.Style="1"/>
      <TfrxLineView Name="CabLinea" Top="22" Width="718" Height="0"/>
    </TfrxPageHeader>
    <TfrxMasterData Name="Dia" Top="96" Height="24" DataSet="frxDSN_MasterData">
      <TfrxMemoView Name="Dia1" Left="0" Top="1" Width="300" Height="18" Text="Día [frxDSN_MasterData.&quot;Dia&quot;]" Font.Style="1"/>
      <TfrxMemoView Name="Dia2" Left="400" Top="1" Width="318" Height="18" Text="[frxDSN_MasterData.&quot;Tareas&quot;] tareas" HAlign="haRight" Font.Style="1"/>
    </TfrxMasterData>
    <TfrxDetailData Name="Tarea" Top="128" Height="20" DataSet="frxDSN_DetailData1">
      <TfrxMemoView Name="Tarea1" Left="0" Top="1" Width="60" Height="18" Text="[frxDSN_DetailData1.&quot;TIXCOL_3&quot;]"/>
      <TfrxMemoView Name="Tarea2" Left="70" Top="1" Width="100" Height="18" Text="[frxDSN_DetailData1.&quot;TIXCOL_4&quot;]"/>
      <TfrxMemoView Name="Tarea3" Left="180" Top="1" Width="180" Height="18" Text="[frxDSN_DetailData1.&quot;TIXCOL_5&quot;]"/>
      <TfrxMemoView Name="Tarea4" Left="370" Top="1" Width="260" Height="18" Text="[frxDSN_DetailData1.&quot;TIXCOL_6&quot;]"/>
      <TfrxMemoView Name="Tarea5" Left="640" Top="1" Width="78" Height="18" Text="[frxDSN_DetailData1.&quot;TIXCOL_7&quot;]"/>
    </TfrxDetailData>
    <TfrxPageFooter Name="Pie" Top="170" Height="24">
      <TfrxLineView Name="PieLinea" Width="718" Height="0"/>
      <TfrxSysMemoView Name="PiePagina" Top="4" Width="718" Height="18" HAlign="haCenter" Text="Página [Page#] de [TotalPages#]" Font.Size="8"/>
    </TfrxPageFooter>
  </TfrxReportPage>
</TfrxReport>)frf"},
    };
    return reports;
}

} // namespace standin
