#include "standin/StandinReports.h"

#include "StandinDesignFiles.h"

// The layouts are the files in designs/, built into the stand-in; the
// queries follow the server's rules for report data: the first column names
// the dataset.

namespace standin {

// The vector is a function-local static built on the first call, so the returned reference and the
// text pointers in it stay valid for the rest of the program.
const std::vector<DemoReport>& DemoReports() {
    // Times in gps_reads and tasks are divided by 1000 before 'unixepoch', so they are read as
    // milliseconds and shown in local time. The per-vehicle report keeps reads with :Desde <= time
    // < :Hasta, so those two parameters must also be milliseconds.
    static const std::vector<DemoReport> reports = {
        {"Vehículos de la flota", "Matrículas, IMEI y descripción de cada vehículo",
         "SELECT '00DSN_MasterData' AS Origen, description AS Descripcion, icon AS Icono, plate AS "
         "Matricula, imei AS IMEI\nFROM vehicles\nORDER BY plate",
         designs::report_vehicles},
        {"Últimas posiciones", "Última posición conocida de cada vehículo",
         "SELECT '00DSN_MasterData' AS Origen, description AS Descripcion, icon AS Icono, plate AS "
         "Matricula\nFROM vehicles\nORDER BY plate;\nSELECT 'DSN_DetailData1' AS Origen, r.plate "
         "AS "
         "Matricula, datetime(r.time / 1000, 'unixepoch', 'localtime') AS Fecha, printf('%.5f', "
         "r.latitude) AS Latitud, printf('%.5f', r.longitude) AS Longitud, CAST(round(r.speed) AS "
         "INTEGER) AS "
         "Velocidad\nFROM "
         "last_positions lp\nJOIN gps_reads r ON r.id = lp.read_id\nORDER BY r.plate",
         designs::report_last_positions},
        {"Posiciones de un vehículo", "Lecturas GPS de un vehículo entre dos días",
         "SELECT '00DSN_MasterData' AS Origen, r.plate AS Matricula, datetime(r.time / 1000, "
         "'unixepoch', 'localtime') AS Fecha, printf('%.5f', r.latitude) AS Latitud, "
         "printf('%.5f', r.longitude) AS Longitud, CAST(round(r.speed) AS INTEGER) AS Velocidad, "
         "r.address AS Direccion\n"
         "FROM gps_reads r\nWHERE r.plate = :Matricula AND r.time >= :Desde AND r.time < :Hasta\n"
         "ORDER BY r.time",
         designs::report_reads_of_a_vehicle},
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
         designs::report_tasks_by_day},
    };
    return reports;
}

} // namespace standin
