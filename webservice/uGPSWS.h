#pragma once
// The fleet web service as the windows call it: TGPSWS, whose methods each
// perform one operation in a service session (qev::ServiceSession: address,
// ticket, privileges, transport) with its ticket, ask the Spanish retry box
// through the installed IServiceUi when the server or the connection fails, and
// hand the answer's data back.
// Also the helpers that the program adds to the service's data classes and the
// unit's small routines (captions, the text form of a vehicle's users, hhmm
// numbers).
//
// Compiled against either variant of the model: the companion library's copy
// (WEBSERVICEGPS_VARIANT_LIBRARY) has 16 of the methods, GetServerURL,
// RouteCreate and UserCreate, and a UserAuth without the user id.

#include "webservice/ServiceSession.h"
#include "webservice/WebServiceGPS.h"

#include <QString>
#include <QTime>

// ---- Session state ----------------------------------------------------------
// The address, ticket and privileges live in the program's qev::ServiceSession;
// calls made without a session of their own use the current one.

// Path of the fleet service on every server.
inline const QString kServicePath = QStringLiteral("/ZuvIrudodavoriDIV/WebServiceGPS.asmx");
// The service address of a server address (host, with a port when needed).
QString ServiceUrlForAddress(const QString& address);

// True when the current session's privileges hold the privilege; false for an
// empty list and where no session is current.
bool HasPrivilege(WebServiceGPS::UserPrivilege privilege);

// Ends every service call in progress, on any thread, within about a second, and
// makes every later one fail at once without a retry box; for the program's
// shutdown. ResumeServiceCalls lowers the flag again (tests, a library that is
// loaded again).
void CancelAllServiceCalls();
void ResumeServiceCalls();
bool ServiceCallsCancelled();

// The current session's transport factory (ServiceSession::setTransportFactory);
// throws qev::NoServiceSession where none is current.
WebServiceGPS::SoapTransportFactory
SetServiceTransportFactory(WebServiceGPS::SoapTransportFactory factory);

// A failed call that could not ask (off the GUI thread) leaves its retry
// box's text with the listener of its thread, so that the GUI thread can ask
// in its place (AskServiceRetry) instead of making the call again first. The
// listener hears the calls of its own thread while it lives; the last such
// failure is kept, empty when there was none.
class UnaskedServiceFailure {
public:
    UnaskedServiceFailure();
    ~UnaskedServiceFailure();
    UnaskedServiceFailure(const UnaskedServiceFailure&) = delete;
    UnaskedServiceFailure& operator=(const UnaskedServiceFailure&) = delete;
    const QString& retryText() const { return retryText_; }
    // The failure was the missing address, whose box could not be shown.
    bool noAddress() const { return noAddress_; }

private:
    friend struct UnaskedServiceFailureAccess;
    QString retryText_;
    bool noAddress_ = false;
    UnaskedServiceFailure* previous_;
};

// How a call made where no session is current fails, at once and with nothing
// retried: unless quiet, the box "Error de cliente: " and
// kNoServiceSessionText, caption "Error", where a box can be shown. Returns
// the failure's text.
QString FailWithoutServiceSession(bool quiet = false);

// The wrapper's retry box with that text: true for a retry (Sí, or the box
// closed), false for No or where no box can be shown. noAddress: the missing
// address's box comes first, as in a call made in place.
bool AskServiceRetry(const QString& retryText, bool noAddress = false);

// ---- The wrapper ------------------------------------------------------------
// A caller makes an object, optionally makes it silent, calls a method (or a
// few), reads the result and drops the object; an object is never shared
// between threads.
//
// Every method returns true when the server accepted the call. On a failure the
// retry box "<failure>\r\r¿Reintentar?" (Sí/No) is shown; only No ends, any
// other way of closing it retries. Boxes and the hour-glass cursor appear only
// on the GUI thread; where a box cannot be shown the call ends as after No.
// Inputs are copied into the request (the caller keeps them unchanged, except
// UpdateMenus's ids); outputs are set only after a successful answer and are
// the caller's: integers 0, texts and arrays empty until then, object outputs
// left as the caller passed them.

class TGPSWS {
public:
    // Calls made in the session current when the object is made
    // (FindCurrentServiceSession). With none, every call fails at once with
    // kNoServiceSessionText in its box and record, nothing retried.
    TGPSWS();
    // Calls made in session, which must outlive the object.
    explicit TGPSWS(qev::ServiceSession& session);

    // Silent: one attempt, no retry box, no hour-glass cursor. Honoured by
    // SearchLastPosition, TogglePopup and GetServerURL; the other methods
    // ignore it.
    void SetSilent(bool silent);
    // A flag that, raised from any thread, ends this object's call in progress
    // within about a second, failed and with nothing asked; it takes the place
    // of the shutdown flag for this object.
    // Must outlive the calls; nullptr (the default) for the shutdown flag.
    void SetCancelFlag(const std::atomic<bool>* cancel);

    // The service address. When there is none: unless silent, the box "No se
    // encuentra la dirección del servidor. Imposible continuar." (GUI thread
    // only), and false.
    bool GetServerURL(QString& url);

    // How the last call's last attempt failed on this side (no answer, an
    // answer that could not be read, one refused for its size); kind None
    // when the server answered it, or it was never sent.
    const WebServiceGPS::SoapError& LastSoapError() const { return lastSoapError_; }

#if defined(WEBSERVICEGPS_VARIANT_LIBRARY)
    // Privileges are emptied first and take the answer's whenever the answer
    // holds its result record; on success the session's ticket takes the answer's
    // ticket. The retry box only in debug mode.
    bool UserAuth(const QString& name, const QString& password, const QString& database,
                  WebServiceGPS::ArrayOfUserPrivilege& privileges);
#else
    // As the library's, and userId takes the answer's user id likewise.
    bool UserAuth(const QString& name, const QString& password, const QString& database,
                  QString& userId, WebServiceGPS::ArrayOfUserPrivilege& privileges);
    // Its retry box also shows the server's extra message.
    bool GetInstallerVersion(QString& version, QString& path);
#endif

    // ---- Vehicles ----
    bool AddRegister(const WebServiceGPS::PlateInfo& plate);
    bool UnRegisterPlate(const QString& plate);
    bool ListPlates(WebServiceGPS::ArrayOfPlateInfo& plates);

    // ---- Positions and driver messages ----
    bool AddTrama(const QString& plate, const QString& dateGps, float latitude, float longitude,
                  float speed, float distance, WebServiceGPS::GPSVehicleStatus vehicleStatus);
    // Codes ErrModemDisabled and ErrSendMessageToGarmin are a success with the
    // server's message in an "Aviso" box.
    bool SendMessageToGarmin(const WebServiceGPS::msgGarmin& message);

    // ---- Places and tasks ----
    bool InsertDestination(const WebServiceGPS::Destination& place, int& newId);
    // ErrNone when the server accepted; otherwise the code of the last attempt:
    // the server's (ErrRemoveDestinationInUse, ...) or ErrRemoveDestination when
    // no usable answer came.
    WebServiceGPS::ErrorCode DeleteDestination(int id);
    bool AddRoute(const WebServiceGPS::Route& task);
    bool UpdateRoute(const WebServiceGPS::Route& task);
    bool SearchRoute(const WebServiceGPS::SearchGPSFilter& filter,
                     WebServiceGPS::ArrayOfRoute& tasks);
    bool DeleteRoute(const QString& taskId);

    // ---- Users and groups ----
    bool SearchUsers(WebServiceGPS::ArrayOfUser& users);
    bool AddUser(const WebServiceGPS::User& user);
    // oldUser nullptr: no old user (an addition).
    bool UpdateUser(const WebServiceGPS::User* oldUser, const WebServiceGPS::User& newUser);
    bool SearchGroups(WebServiceGPS::ArrayOfGroup& groups);

#if defined(WEBSERVICEGPS_VARIANT_LIBRARY)
    // ---- The companion library's own ----
    // place: the answer's place, or nothing when the server found none.
    bool GetDestination(int id, std::optional<WebServiceGPS::Destination>& place);
    // The server's pending operation-log entries.
    bool GetLog(WebServiceGPS::ArrayOfLogOperation& entries);
    // Marks the log entries as collected.
    bool UpdateLog(const WebServiceGPS::ArrayOfString& ids);
    // True when ListPlates lists the plate, compared with the letters a to z
    // upper-cased on both sides; false also when the listing fails.
    bool IsPlateRegistered(const QString& plate);
#endif

#if !defined(WEBSERVICEGPS_VARIANT_LIBRARY)
    bool UpdateRegister(const WebServiceGPS::PlateInfo& plate);
    bool UpdateIcon(const QString& plate, const QString& icon);
    bool ResetGarmin(const QString& plate, WebServiceGPS::TypeComunciationRemoting typeReset);

    bool SearchGPS(const WebServiceGPS::SearchGPSFilter& filter,
                   WebServiceGPS::ArrayOfPlateTramaGPS& reads);
    // plates empty: every vehicle. Honours silent mode.
    bool SearchLastPosition(const WebServiceGPS::ArrayOfString& plates, int lastHours,
                            WebServiceGPS::ArrayOfPlateTramaGPS& reads,
                            WebServiceGPS::ArrayOfMsgGarmin& sentMessages,
                            WebServiceGPS::ArrayOfMsgGarmin& receivedMessages);
    bool SearchMessagesGarmin(const WebServiceGPS::SearchFilter& filter,
                              WebServiceGPS::ArrayOfMsgGarmin& messages);
    bool SearchMessagesFromGarmin(const WebServiceGPS::SearchFilter& filter,
                                  WebServiceGPS::ArrayOfMsgGarmin& messages);
    // Honours silent mode.
    bool TogglePopup(const WebServiceGPS::ArrayOfString& sentIds,
                     const WebServiceGPS::ArrayOfString& receivedIds);
    bool SearchMenus(const QString& plate, WebServiceGPS::ArrayOfMsgGarminMenu& menu);
    // Every entry gets a new Id (an upper-case GUID text) at each attempt, in the caller's
    // array; the warning codes as SendMessageToGarmin.
    bool UpdateMenus(const QString& plate, WebServiceGPS::ArrayOfMsgGarminMenu& menu);

    bool ListDestination(const QString& description,
                         const WebServiceGPS::ArrayOfString& classifications,
                         WebServiceGPS::ArrayOfDestination& places);
    bool UpdateDestination(const WebServiceGPS::ArrayOfDestination& places);

    bool RemoveUsers(const QString& userId);
    bool AddGroup(const WebServiceGPS::Group& group);
    // oldGroup nullptr: no old group (an addition).
    bool UpdateGroup(const WebServiceGPS::Group* oldGroup, const WebServiceGPS::Group& newGroup);
    bool RemoveGroups(const QString& groupId);

    // ---- Settings, reports, SQL ----
    bool GetConfig(const QString& key, QString& value);
    bool SetConfig(const QString& key, const QString& value);
    bool ExecuteSQL(const QString& sql, QString& result);
    bool SearchReports(WebServiceGPS::ArrayOfReport& reports);
    bool GetReport(const QString& id, WebServiceGPS::Report& report);
    bool UpdateReport(const WebServiceGPS::Report& report);
    bool DeleteReports(const WebServiceGPS::ArrayOfString& ids);

    // ---- Fence alerts and schedules (server failures read "Error de servidor: ...") ----
    bool AddFenceAlert(const WebServiceGPS::TFenceAlert& alert);
    bool UpdateFenceAlert(const WebServiceGPS::TFenceAlert& alert);
    bool RemoveFenceAlert(const QString& id);
    bool GetFenceAlert(const QString& id, WebServiceGPS::TFenceAlert& alert);
    bool SearchFenceAlerts(WebServiceGPS::ArrayOfTFenceAlert& alerts);
    bool AddFenceAlertSchedule(const WebServiceGPS::TSchedule& schedule);
    bool UpdateFenceAlertSchedule(const WebServiceGPS::TSchedule& schedule);
    bool RemoveFenceAlertSchedule(const QString& id);
    bool SearchFenceAlertSchedules(WebServiceGPS::ArrayOfTSchedule& schedules);
#endif

private:
    struct CallOptions;
    template <class Request, class Response, class Record, class Fill, class OnAnswer>
    bool Call(std::optional<Record> Response::*result, const CallOptions& options, Fill&& fill,
              OnAnswer&& onAnswer, Record* lastRecord = nullptr);
    bool ServerURLFor(bool quiet, QString& url);

    bool cancelled() const;

    qev::ServiceSession* session_;
    bool silent_ = false;
    const std::atomic<bool>* cancel_ = nullptr;
    WebServiceGPS::SoapError lastSoapError_;
};

// ---- Helpers of the data classes --------------------------------------------

// A task whose place is an empty Destination and whose DatePending and
// DateFinish hold a date (day 0); calls that send a task start from it.
WebServiceGPS::Route RouteCreate();
// A user whose Group_ is an empty Group; calls that send a user start from it.
WebServiceGPS::User UserCreate();
// Appends an error whose UserMessage is text.
void AddError(WebServiceGPS::TOperationResult& result, const QString& text);

#if !defined(WEBSERVICEGPS_VARIANT_LIBRARY)
// A filter without dates or plates.
WebServiceGPS::SearchGPSFilter SearchGPSFilterCreate();
void AddPlate(WebServiceGPS::SearchGPSFilter& filter, const QString& plate);
// The filter text of a local date and time (day count): its UTC value in the
// form "dd.mm.yyyy,hh:nn", seconds dropped, with ":" whatever the locale.
QString FilterDateText(double localValue);
// The same form of value itself, with no conversion (a date sent as typed).
QString FilterDateTextAsTyped(double value);
// value: a local date and time, stored as FilterDateText(value).
void SetFromDateTime(WebServiceGPS::SearchGPSFilter& filter, double value);
void SetToDateTime(WebServiceGPS::SearchGPSFilter& filter, double value);
// The stored UTC value (not converted back to local time), or -1 when the text
// is not a date.
double GetFromDateTime(const WebServiceGPS::SearchGPSFilter& filter);
double GetToDateTime(const WebServiceGPS::SearchGPSFilter& filter);

bool GroupHasPrivilege(const WebServiceGPS::Group& group, WebServiceGPS::UserPrivilege privilege);
// "Arranque", "Parada" or empty.
QString VehicleStatusText(const WebServiceGPS::msgGps& read);
// "Carga", "Descarga", "Incidencia", "Repostaje", "Asignación de ruta" or empty.
QString ActionText(const WebServiceGPS::msgGpsDetails& details);
void AddInterval(WebServiceGPS::TSchedule& schedule, const WebServiceGPS::TTimeInterval& interval);

// ---- Unit routines --------------------------------------------------------------

// The XML text of each item (RemotableToXML) joined with ";"; empty for no item.
QString UserPlateInfosToText(const WebServiceGPS::ArrayOfUserPlateInfo& items);
// The reverse. The text is split only where ";" ends one item's element and the
// next begins, so names holding ";", "&" or "<" survive, and texts written by
// older versions read the same. False (and no item) when a piece is not a
// well-formed element, with the reason in error.
bool TextToUserPlateInfos(const QString& text, WebServiceGPS::ArrayOfUserPlateInfo& items,
                          QString* error = nullptr);

// The caption that goes before a reading's value ("RPM: "); empty for NONE.
QString ObdFieldCaption(WebServiceGPS::OBD2MetricTypes metricType);
QString PrivilegeCaption(WebServiceGPS::UserPrivilege privilege);
// day 0 to 6 (the order of WeekDay): "lunes" ... "domingo"; empty otherwise.
QString WeekdayCaption(int day);
// hour × 100 + minute; -1 for an invalid time.
int TimeToHhmm(const QTime& time);
// The time hour:minute:00 of hour = value / 100 and minute = value % 100; an
// invalid QTime when that is no time of day (a negative value, 2400, a minute
// above 59).
QTime HhmmToTime(int value);
#endif
