/*
 * Implements the library's service exports on top of the TGPSWS wrapper. Each export resolves a
 * ticket with TicketForCall and, when none comes back, returns its failure value without calling
 * the service. Otherwise it builds the service's record, calls the wrapper and, after some
 * successful changes, sends the main window a reload message, either directly or through Notified.
 * GetLog also copies the kept log entries into the host's GPS_MSG table with StoreLogEntries and
 * acknowledges only the IDs that were committed.
 */
#include "library/uLibraryServices.h"

#include "library/uGpsMsgTable.h"
#include "library/uLibrarySession.h"

#include "session/uMessaging.h"
#include "session/uMyRegistry.h"
#include "webservice/uGPSWS.h"
#include "webservice/uTimeZoneRule.h"

#include <QDateTime>
#include <QRegularExpression>

namespace WS = WebServiceGPS;

namespace qevlib {

namespace {

// The operation-log database's file, as the host set it up.
constexpr RegText kLogDatabase{"RedozEZ", ""};

// Read again on each call, so a change in the setting applies to the next GetLog; an empty value
// makes StoreLogEntries fail.
QString LogDatabaseFile() {
    return ReadReg(kLogDatabase);
}

WS::TXSDateTime DayCount(double value) {
    return WS::TXSDateTime::fromDayCount(value);
}

// A user made for the request: id, name, password and group.
WS::User NewUser(const QString& id, const QString& name, const QString& password,
                 const QString& groupId) {
    WS::User user = UserCreate();
    user.Id = id;
    user.Name_ = name;
    user.Password = password;
    user.Group_->Id = groupId;
    return user;
}

// The first listed user called name (compared exactly), or nullptr.
const WS::User* FindUser(const WS::ArrayOfUser& users, const QString& name) {
    // The result points into users, so it is valid only while that array lives and is unchanged.
    for (const WS::User& user : users)
        if (user.Name_ == name)
            return &user;
    return nullptr;
}

// field picks which QString of each group is joined. Groups with Ids "1" and "2" give "1|2".
QString JoinedWithBars(const WS::ArrayOfGroup& groups, QString WS::Group::*field) {
    QString text;
    for (const WS::Group& group : groups) {
        if (!text.isEmpty())
            text += u'|';
        text += group.*field;
    }
    return text;
}

// Dates are compared exactly: only -1 means "not given", and -1.5 is taken as a date.
constexpr int kDateNotGiven = -1;

// A change's result; after a successful one the running program is told to
// reload what it shows.
bool Notified(bool changed, qev::MessageId reload) {
    if (changed)
        NotifyMainWindow(reload);
    return changed;
}

} // namespace

// The host's local day count is moved to UTC and then formatted. A UTC time of 14:07:09 ends the
// text with "T140709".
QString GpsDateText(double when) {
    const QDateTime utc = DayCount(qev::LocalDateTimeToUTC(when)).toQDateTime();
    return utc.toString(QStringLiteral("yyyyMMdd'T'HHmmss"));
}

// Any other kind, such as 3 or -1, becomes GarminNone.
WS::TypeMessageGarmin GarminKind(int kind) {
    switch (kind) {
    case 0:
        return WS::TypeMessageGarmin::Garmin_TEXT_MESSAGE_A604_SERVER_TO_CLIENT_DISPLAY_FALSE;
    case 1:
        return WS::TypeMessageGarmin::Garmin_TEXT_MESSAGE_ACKNOWLEDGEMENT;
    case 2:
        return WS::TypeMessageGarmin::Garmin_TEXT_MESSAGE_D602_SERVER_TO_CLIENT_YES_NO;
    default:
        return WS::TypeMessageGarmin::GarminNone;
    }
}

// "a;b\r\nc\n" becomes "a,b\r\nc\n" and splits into "a,b", "c" and ""; the empty last element is
// dropped, giving two identifiers. An empty text gives none.
WS::ArrayOfString LogIds(const QString& text) {
    QString commas = text;
    commas.replace(u';', u',');
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = commas.split(lineEnd);
    // A text that ends with a line end has no empty line after it.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return WS::ArrayOfString(lines.begin(), lines.end());
}

int AddDestination(const QString& ticket, const QString& description, float latitude,
                   float longitude, const QString& observation) {
    // 0 means failure, both here and when the service refuses the insert.
    if (TicketForCall(ticket).isEmpty())
        return 0;
    WS::Destination place;
    place.Description = description;
    place.Latitude = latitude;
    place.Longitude = longitude;
    place.Observation = observation;
    int newId = 0;
    if (!TGPSWS().InsertDestination(place, newId))
        return 0;
    NotifyMainWindow(WM_RELOADDESTINATIONS);
    return newId;
}

int DeleteDestination(const QString& ticket, int destinationId) {
    // Without a ticket nothing was deleted: ErrNone would tell the host it was.
    if (TicketForCall(ticket).isEmpty())
        return int(WS::ErrorCode::ErrTicketInvalid);
    // The host gets the service's code as its ordinal; only ErrNone triggers the reload.
    const WS::ErrorCode code = TGPSWS().DeleteDestination(destinationId);
    if (code == WS::ErrorCode::ErrNone)
        NotifyMainWindow(WM_RELOADDESTINATIONS);
    return int(code);
}

QString AddTask(const QString& ticket, const QString& plate, int destinationId, double datePending,
                const QString& description) {
    if (TicketForCall(ticket).isEmpty())
        return {};
    WS::Route task = RouteCreate();
    // The identifier is made here and returned only after the service accepted the task; failures
    // give an empty text.
    task.Id = NewGuidText();
    task.Plate = plate;
    task.destination_->Id = destinationId;
    task.DatePending = DayCount(datePending);
    task.Description = description;
    if (!TGPSWS().AddRoute(task))
        return {};
    NotifyMainWindow(WM_RELOADDESTINATIONS);
    return task.Id;
}

bool UpdateTask(const QString& ticket, const QString& taskId, const QString& plate,
                int destinationId, double datePending, double dateFinish,
                const QString& description) {
    if (taskId.isEmpty() || TicketForCall(ticket).isEmpty())
        return false;
    WS::Route task = RouteCreate();
    task.Id = taskId;
    task.Plate = plate;
    task.destination_->Id = destinationId;
    // The service replaces the whole task: a date not given goes back as it
    // is stored, or the update would erase it.
    if (datePending == kDateNotGiven || dateFinish == kDateNotGiven) {
        WS::SearchGPSFilter filter;
        filter.RouteId = taskId;
        WS::ArrayOfRoute stored;
        // A failed lookup stops the update rather than sending dates that would erase the stored
        // ones.
        if (!TGPSWS().SearchRoute(filter, stored))
            return false;
        // When no stored route has this id, the dates keep the values from RouteCreate.
        for (const WS::Route& found : stored)
            if (found.Id == taskId) {
                task.DatePending = found.DatePending;
                task.DateFinish = found.DateFinish;
            }
    }
    // With datePending -1 and dateFinish given, the pending date comes from the stored task and
    // the finish date from the argument.
    if (datePending != kDateNotGiven)
        task.DatePending = DayCount(datePending);
    if (dateFinish != kDateNotGiven)
        task.DateFinish = DayCount(dateFinish);
    task.Description = description;
    return Notified(TGPSWS().UpdateRoute(task), WM_RELOADDESTINATIONS);
}

bool DeleteTask(const QString& ticket, const QString& taskId) {
    if (taskId.isEmpty() || TicketForCall(ticket).isEmpty())
        return false;
    return Notified(TGPSWS().DeleteRoute(taskId), WM_RELOADDESTINATIONS);
}

bool AddPlate(const QString& ticket, const QString& plate, qint64 imei, const QString& icon) {
    if (plate.isEmpty() || TicketForCall(ticket).isEmpty())
        return false;
    WS::PlateInfo vehicle;
    vehicle.Plate = plate;
    vehicle.IMEI = imei;
    vehicle.icon = icon;
    vehicle.Description = QStringLiteral("");
    // A new vehicle is registered disabled, with an empty description.
    vehicle.Enabled = false;
    return Notified(TGPSWS().AddRegister(vehicle), WM_RELOADPLATES);
}

bool DeletePlate(const QString& ticket, const QString& plate) {
    if (plate.isEmpty() || TicketForCall(ticket).isEmpty())
        return false;
    return Notified(TGPSWS().UnRegisterPlate(plate), WM_RELOADPLATES);
}

bool IsPlateRegistered(const QString& ticket, const QString& plate) {
    if (plate.isEmpty() || TicketForCall(ticket).isEmpty())
        return false;
    return TGPSWS().IsPlateRegistered(plate);
}

bool AddManualGPSRead(const QString& ticket, const QString& plate, double when, double latitude,
                      double longitude, double speed, double distance, int vehicleStatus) {
    // Only the low byte is the status; a value the service has no name for
    // is refused rather than sent.
    const int status = vehicleStatus & 0xFF;
    // The mask comes first: 0x102 is read as status 2, and only then compared against
    // GPSVSStopped.
    if (status > int(WS::GPSVehicleStatus::GPSVSStopped))
        return false;
    if (plate.isEmpty() || TicketForCall(ticket).isEmpty())
        return false;
    return TGPSWS().AddTrama(plate, GpsDateText(when), float(latitude), float(longitude),
                             float(speed), float(distance), WS::GPSVehicleStatus(status));
}

bool MovePlateToDestination(const QString& ticket, const QString& plate, int destinationId,
                            double when) {
    if (plate.isEmpty() || TicketForCall(ticket).isEmpty())
        return false;
    TGPSWS ws;
    // One wrapper object serves both calls, using the same session.
    std::optional<WS::Destination> place;
    // Fails both when the lookup fails and when it succeeds without a destination.
    if (!ws.GetDestination(destinationId, place) || !place)
        return false;
    // The read puts the vehicle at the destination's coordinates, with zero speed and distance and
    // no status.
    return ws.AddTrama(plate, GpsDateText(when), place->Latitude, place->Longitude, 0, 0,
                       WS::GPSVehicleStatus::GPSVSNone);
}

bool SendMessageToGarmin(const QString& ticket, int kind, const QString& plate,
                         const QString& text) {
    if (plate.isEmpty() || TicketForCall(ticket).isEmpty())
        return false;
    WS::msgGarmin message;
    message.Id = NewGuidText();
    message.typemsggarmin_ = GarminKind(kind);
    message.Plate = plate;
    message.bodytextplain = text;
    return TGPSWS().SendMessageToGarmin(message);
}

bool AddUser(const QString& ticket, const QString& userName, const QString& password,
             const QString& groupId) {
    if (userName.isEmpty() || TicketForCall(ticket).isEmpty())
        return false;
    TGPSWS ws;
    WS::ArrayOfUser users;
    // When the search fails, the user is added as new, with a new id.
    if (ws.SearchUsers(users)) {
        // An existing user keeps the id and takes the password and the group.
        if (const WS::User* existing = FindUser(users, userName))
            return ws.UpdateUser(existing, NewUser(existing->Id, userName, password, groupId));
    }
    return ws.AddUser(NewUser(NewGuidText(), userName, password, groupId));
}

bool UpdateUser(const QString& ticket, const QString& userName, const QString& newName,
                const QString& password, const QString& groupId) {
    if (userName.isEmpty() || newName.isEmpty() || TicketForCall(ticket).isEmpty())
        return false;
    TGPSWS ws;
    WS::ArrayOfUser users;
    if (!ws.SearchUsers(users))
        return false;
    // The match on the old name is exact; newName may equal it, which changes only the password
    // and the group.
    const WS::User* old = FindUser(users, userName);
    if (!old)
        return false;
    return ws.UpdateUser(old, NewUser(old->Id, newName, password, groupId));
}

bool SearchGroups(const QString& ticket, QString& ids, QString& names) {
    // Cleared first, so every failure leaves both outputs empty.
    ids.clear();
    names.clear();
    if (TicketForCall(ticket).isEmpty())
        return false;
    WS::ArrayOfGroup groups;
    if (!TGPSWS().SearchGroups(groups))
        return false;
    // Both lists follow the groups' order, so the n-th id belongs to the n-th name. An empty group
    // list gives two empty texts and still returns true.
    ids = JoinedWithBars(groups, &WS::Group::Id);
    names = JoinedWithBars(groups, &WS::Group::Name_);
    return true;
}

bool GetLog(const QString& ticket) {
    if (TicketForCall(ticket).isEmpty())
        return false;
    TGPSWS ws;
    WS::ArrayOfLogOperation entries;
    if (!ws.GetLog(entries))
        return false;
    const bool anyKept = std::any_of(entries.begin(), entries.end(), [](const auto& e) {
        return KeptInLogTable(e.typeOperation_);
    });
    // Without kept entries nothing is stored or acknowledged, and the call still succeeds; the
    // other entries stay pending.
    if (!anyKept)
        return true;
    // Only what the table holds now is acknowledged: an entry that could not
    // be stored stays pending on the server for the next call.
    QString error;
    const QStringList stored = StoreLogEntries(LogDatabaseFile(), entries, &error);
    // Empty means nothing was committed, so nothing is acknowledged and the host gets false.
    if (stored.isEmpty())
        return false;
    // The acknowledgement's result is not checked; true reflects the records that are now in the
    // table.
    ws.UpdateLog(WS::ArrayOfString(stored.begin(), stored.end()));
    return true;
}

bool UpdateLog(const QString& ticket, const QString& ids) {
    if (ids.isEmpty() || TicketForCall(ticket).isEmpty())
        return false;
    // ids goes through LogIds, so ";" separators and line ends are read as described there.
    return TGPSWS().UpdateLog(LogIds(ids));
}

} // namespace qevlib
