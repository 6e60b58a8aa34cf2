#pragma once
// The library's service exports: places, tasks, vehicles, GPS reads, driver
// messages, users and groups, and the operation log. Each takes the host's
// ticket (an empty one is replaced as TicketForCall says), calls the service
// through the wrapper, tells the running program to reload what it shows
// after a change, and returns the export's result; without a ticket it
// returns the failure result at once.

#include "webservice/WebServiceGPS.h"

#include <QString>

namespace qevlib {

// The setting that names the host database's SQLite file holding the
// operation-log table GPS_MSG.
inline const QString kLogDatabaseSetting = QStringLiteral("RedozEZ");

int AddDestination(const QString& ticket, const QString& description, float latitude,
                   float longitude, const QString& observation);
// The ErrorCode's ordinal; ErrTicketInvalid when no ticket was had.
int DeleteDestination(const QString& ticket, int destinationId);
// The new task's identifier; empty on failure.
QString AddTask(const QString& ticket, const QString& plate, int destinationId, double datePending,
                const QString& description);
// A date of -1 is left out.
bool UpdateTask(const QString& ticket, const QString& taskId, const QString& plate,
                int destinationId, double datePending, double dateFinish,
                const QString& description);
bool DeleteTask(const QString& ticket, const QString& taskId);

bool AddPlate(const QString& ticket, const QString& plate, qint64 imei, const QString& icon);
bool DeletePlate(const QString& ticket, const QString& plate);
bool IsPlateRegistered(const QString& ticket, const QString& plate);
// vehicleStatus: only its low byte counts; above GPSVSStopped it is refused.
bool AddManualGPSRead(const QString& ticket, const QString& plate, double when, double latitude,
                      double longitude, double speed, double distance, int vehicleStatus);
bool MovePlateToDestination(const QString& ticket, const QString& plate, int destinationId,
                            double when);
bool SendMessageToGarmin(const QString& ticket, int kind, const QString& plate,
                         const QString& text);

bool AddUser(const QString& ticket, const QString& userName, const QString& password,
             const QString& groupId);
bool UpdateUser(const QString& ticket, const QString& userName, const QString& newName,
                const QString& password, const QString& groupId);
// ids and names: the groups' values joined with "|"; both empty on failure.
bool SearchGroups(const QString& ticket, QString& ids, QString& names);

bool GetLog(const QString& ticket);
bool UpdateLog(const QString& ticket, const QString& ids);

// ---- Pieces of the exports, on their own for tests ----

// The date text of a GPS read: the local date and time `when` in UTC as
// yyyymmddThhnnss.
QString GpsDateText(double when);
// The message kind for SendMessageToGarmin's Kind.
WebServiceGPS::TypeMessageGarmin GarminKind(int kind);
// UpdateLog's identifiers: ";" read as ",", then one element per line (CR,
// LF or CR LF end a line; a last line end adds no empty element).
WebServiceGPS::ArrayOfString LogIds(const QString& text);

} // namespace qevlib
