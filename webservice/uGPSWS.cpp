/*
 * Wraps a SOAP web service for vehicles, plates, routes, users, messages and fence alerts behind
 * the class TGPSWS, plus free helpers for the session, the cancel flag and the display texts.
 * Every operation goes through the template Call. Call builds a fresh request for each attempt,
 * sets the session ticket, lets the operation fill its inputs, sends the request through a port
 * over one transport, and checks the result record. A refused or failed attempt becomes a text
 * that the installed IServiceUi adapter may offer to retry. Where no box can be shown, the text is
 * left instead for the innermost UnaskedServiceFailure on the thread. UserAuth must succeed first,
 * because it stores the ticket that SetTicket copies into every later request of the same session.
 */
#include "webservice/uGPSWS.h"

#include "webservice/SoapHttpTransport.h"
#include "webservice/uRemotable.h"
#include "webservice/uTypeConv.h"

#include "webservice/IServiceUi.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <utility>

namespace WS = WebServiceGPS;

// Plain concatenation with no check: an empty address still yields the scheme followed by
// kServicePath.
QString ServiceUrlForAddress(const QString& address) {
    return QStringLiteral("http://") + address + kServicePath;
}

// False both when no current session can be found and when that session lacks the privilege, so
// callers cannot tell the two apart.
bool HasPrivilege(WS::UserPrivilege privilege) {
    const qev::ServiceSession* session = qev::FindCurrentServiceSession();
    return session && session->hasPrivilege(privilege);
}

// Sets the process-wide flag. Call reads it through cancelled() only for objects without their own
// flag, and only after a failed attempt, so no retry box is asked.
void CancelAllServiceCalls() {
    qev::ServiceCancelFlag().store(true);
}

// Clears the same process-wide flag; until this runs, objects without their own cancel flag stop
// after their first failed attempt.
void ResumeServiceCalls() {
    qev::ServiceCancelFlag().store(false);
}

bool ServiceCallsCancelled() {
    return qev::ServiceCancelFlag().load();
}

// Replaces the transport factory of the current service session and passes the setter's result
// back unchanged.
WS::SoapTransportFactory SetServiceTransportFactory(WS::SoapTransportFactory factory) {
    return qev::CurrentServiceSession().setTransportFactory(std::move(factory));
}

namespace {

// Texts of the protocol.
const QString kRetryQuestion = QStringLiteral("¿Reintentar?");
// Two carriage returns: the paragraph separator used in every failure, debug and retry text built
// here.
const QString kTwoReturns = QStringLiteral("\r\r");
const QString kClientErrorPrefix = QStringLiteral("Error de cliente: ");
const QString kServerErrorPrefix = QStringLiteral("Error de servidor: ");
const QString kDebugPrefix = QStringLiteral("Depuración: ");
const QString kNoServerAddress =
    QStringLiteral("No se encuentra la dirección del servidor. Imposible continuar.");
// The message of the failure that a missing address raises inside a call.
const QString kOperationAborted = QStringLiteral("Operation aborted");
const QString kNoResultRecord =
    QStringLiteral("La respuesta del servidor no contiene el resultado de la operación");
// RetryText cuts the whole text to this many characters in debug mode, before it appends the debug
// extra message.
constexpr int kDebugCut = 255;

// What happens where no adapter is installed: nothing is asked, no cursor,
// no debug detail.
class NoServiceUi : public qev::IServiceUi {
public:
    // Returning false here makes AskRetry store its text in the thread's listener, and makes
    // ServerURLFor mark the missing address there instead of telling the user.
    bool canAsk() const override { return false; }
    bool askRetry(const QString&) override { return false; }
    void tell(const QString&, const QString&) override {}
    void beginWait() override {}
    void endWait() override {}
    bool debugMode() const override { return false; }
};

// The installed pointer is loaded on every use, so an adapter installed or removed later takes
// effect on the next call. The function-local fallback lives until the program ends.
qev::IServiceUi& Ui() {
    if (qev::IServiceUi* ui = qev::InstalledServiceUi().load())
        return *ui;
    static NoServiceUi none;
    return none;
}

bool CanShowBox() {
    return Ui().canAsk();
}

bool IsDebugMode() {
    return Ui().debugMode();
}

// The hour-glass cursor for the life of the object.
class WaitCursor {
public:
    // active_ is remembered so the destructor calls endWait only when beginWait ran. This keeps
    // each pair balanced when Call returns early or an exception passes through.
    explicit WaitCursor(bool wanted) : active_(wanted) {
        if (active_)
            Ui().beginWait();
    }
    ~WaitCursor() {
        if (active_)
            Ui().endWait();
    }
    // Copying is deleted; a copy would call endWait a second time for a single beginWait.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool active_;
};

// A failure of an attempt that is not the server's refusal: its message goes
// after "Error de cliente: ".
class ClientFailure : public std::runtime_error {
public:
    // Keeps the QString as well as the std::string, so Call prefixes the original message instead
    // of reading what() back through a conversion.
    explicit ClientFailure(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

// The session ticket goes into the request's ticket field ("Ticket_" in the
// older operations, "Ticket" in the fence-alert ones); requests without one
// (UserAuth, GetInstallerVersion) carry none.
template <class Request>
void SetTicket(Request& request, const QString& ticket) {
    // The field is found by name through the class metadata, so no request type has to name its
    // ticket member. The field is written only when it is text, and a request with neither name is
    // left untouched.
    const WS::ClassInfo& info = WS::classInfo<Request>();
    const WS::FieldInfo* field = info.field("Ticket_");
    if (!field)
        field = info.field("Ticket");
    if (field && field->kind == WS::FieldKind::Text)
        *static_cast<QString*>(field->in(&request)) = ticket;
}

// ---- The two kinds of result record -------------------------------------------
// ResultError for the older operations, TOperationResult for the fence-alert
// and schedule ones (which the library's variant does not call).

bool Succeeded(const WS::ResultError& record) {
    // Only the count decides; a record with ErrorsCount 0 may still carry ErrorCodeInfo_, as the
    // warning path in Call produces.
    return record.ErrorsCount == 0;
}

[[maybe_unused]] bool Succeeded(const WS::TOperationResult& record) {
    return record.Errors.empty();
}

// Gives the raw message without the server prefix; it is empty when the record carries no
// ErrorCodeInfo_.
QString ServerFailureText(const WS::ResultError& record) {
    return record.ErrorCodeInfo_ ? record.ErrorCodeInfo_->MessageError : QString();
}

[[maybe_unused]] QString ServerFailureText(const WS::TOperationResult& record) {
    // With no errors, a default-constructed entry is used, so the text is the prefix followed by
    // an empty user message.
    const WS::TErrorCodeInfo first =
        record.Errors.empty() ? WS::TErrorCodeInfo{} : record.Errors.front();
    QString text = kServerErrorPrefix + first.UserMessage;
    // In debug mode the extra message, the exception message, the line number and the file name
    // follow, each after a pair of returns.
    if (IsDebugMode()) {
        text += kTwoReturns + first.ExtraMessage + kTwoReturns + first.ExceptionMessage +
                kTwoReturns + QStringLiteral("Línea: ") + QString::number(first.LineNumber) +
                QStringLiteral(" Archivo: ") + first.FileName;
    }
    return text;
}

// A client failure's record; detail (the transport's own account of the
// failure) is its extra message, which the debug mode shows.
template <class Record>
Record ClientRecord(const QString& text, WS::ErrorCode code, const QString& detail);

// ErrorsCount 1 makes Succeeded false. The code goes into TypeError, which DeleteDestination
// returns for client failures.
template <>
WS::ResultError ClientRecord<WS::ResultError>(const QString& text, WS::ErrorCode code,
                                              const QString& detail) {
    WS::ResultError record;
    record.ErrorCodeInfo_.emplace();
    record.ErrorCodeInfo_->TypeError = code;
    record.ErrorCodeInfo_->MessageError = text;
    record.ErrorCodeInfo_->MessageExtraError = detail;
    record.ErrorsCount = 1;
    return record;
}

// The code is ignored for this kind. AddError appends, so back() is the entry just added, and it
// receives the transport's detail.
template <>
[[maybe_unused]] WS::TOperationResult
ClientRecord<WS::TOperationResult>(const QString& text, WS::ErrorCode, const QString& detail) {
    WS::TOperationResult record;
    AddError(record, text);
    record.Errors.back().ExtraMessage = detail;
    return record;
}

// What the debug mode adds to a client failure's text: the older kind shows
// the record's extra message below the question already; the fence-alert kind
// carries its detail in the text, as for a server failure.
QString ClientFailureDebugText(const WS::ResultError&) {
    // Always empty: for this kind the debug detail reaches the box through RetryText and
    // ExtraMessage instead.
    return {};
}

// Adds the detail only in debug mode, when an entry exists and its extra message is not empty;
// otherwise the text is left unchanged.
[[maybe_unused]] QString ClientFailureDebugText(const WS::TOperationResult& record) {
    if (!IsDebugMode() || record.Errors.empty() || record.Errors.front().ExtraMessage.isEmpty())
        return {};
    return kTwoReturns + record.Errors.front().ExtraMessage;
}

// Empty when the record has no ErrorCodeInfo_, so RetryText can append it without checking.
QString ExtraMessage(const WS::ResultError& record) {
    return record.ErrorCodeInfo_ ? record.ErrorCodeInfo_->MessageExtraError : QString();
}

// The retry box's text. The older kind adds, in debug mode, the text cut to 255
// characters and the server's extra message; the fence-alert kind carries its
// detail in the failure text already.
QString RetryText(const WS::ResultError& record, const QString& failure, bool withExtraMessage) {
    // Trace with failure F and extra message X, the flag set, debug on: F, four returns, X, two
    // returns, the question. The result is cut to 255 characters, then two returns, the debug
    // prefix and X are added. A long F can push the question past the cut.
    QString text = failure;
    if (withExtraMessage)
        text += kTwoReturns + kTwoReturns + ExtraMessage(record);
    text += kTwoReturns + kRetryQuestion;
    if (IsDebugMode())
        text = text.left(kDebugCut) + kTwoReturns + kDebugPrefix + ExtraMessage(record);
    return text;
}

// Ignores the record and the flag: the box shows the failure and the question only.
[[maybe_unused]] QString RetryText(const WS::TOperationResult&, const QString& failure, bool) {
    return failure + kTwoReturns + kRetryQuestion;
}

// The warning codes of SendMessageToGarmin and UpdateMenus.
bool IsWarning(const WS::ResultError& record) {
    // A warning needs a failed record with an ErrorCodeInfo_; any other code, or a record without
    // the info, stays a failure.
    if (record.ErrorsCount == 0 || !record.ErrorCodeInfo_)
        return false;
    const WS::ErrorCode code = record.ErrorCodeInfo_->TypeError;
    return code == WS::ErrorCode::ErrModemDisabled || code == WS::ErrorCode::ErrSendMessageToGarmin;
}

// Always false, so warningCodes has no effect for operations using this record kind.
[[maybe_unused]] bool IsWarning(const WS::TOperationResult&) {
    return false;
}

} // namespace

// Lets AskRetry and ServerURLFor write the listener's retry text and its missing-address flag by
// reference.
struct UnaskedServiceFailureAccess {
    static QString& retryText(UnaskedServiceFailure& f) { return f.retryText_; }
    static bool& noAddress(UnaskedServiceFailure& f) { return f.noAddress_; }
};

namespace {

// Where this thread's calls leave the retry text of a failure they could not
// ask about; nullptr while no UnaskedServiceFailure listens.
thread_local UnaskedServiceFailure* unaskedFailure = nullptr;

// Yes, and closing the box any other way, retry; No, or a box that cannot be
// shown, ends (the text is then kept for a listener on this thread).
bool AskRetry(const QString& text) {
    // With no box possible, the text goes to the innermost listener on this thread, overwriting
    // any text stored there earlier, and the call ends as if No had been answered.
    if (!CanShowBox()) {
        if (unaskedFailure)
            UnaskedServiceFailureAccess::retryText(*unaskedFailure) = text;
        return false;
    }
    // Whatever the adapter returns decides whether Call makes another attempt.
    return Ui().askRetry(text);
}

// Moves the outputs only when the server accepted the call.
template <class F>
auto OnSuccess(F&& take) {
    // Adapts a one-argument output taker to Call's onAnswer(response, ok). The taker is moved into
    // the closure. Refused answers are ignored, so outputs the operation cleared beforehand stay
    // cleared.
    return [take = std::forward<F>(take)](auto& response, bool ok) mutable {
        if (ok)
            take(response);
    };
}

// For operations with no outputs: it accepts any response and ignores it.
constexpr auto kNoOutputs = [](auto&, bool) {};

} // namespace

// ---- The call protocol ------------------------------------------------------------

struct TGPSWS::CallOptions {
    // SearchLastPosition and TogglePopup: the object's silent mode applies.
    bool honoursSilent = false;
    // UserAuth: the retry box only in debug mode.
    bool authentication = false;
    // SendMessageToGarmin, UpdateMenus: codes 18 and 20 are a success with a warning.
    bool warningCodes = false;
    // GetInstallerVersion: the retry box shows the server's extra message.
    bool extraMessageInBox = false;
    // The code of a client failure's record (DeleteDestination: ErrRemoveDestination).
    WS::ErrorCode clientErrorCode = WS::ErrorCode::ErrNone;
};

// One call: attempts until the server accepts, the user answers No, or no box
// may be asked. fill puts the inputs into each attempt's fresh request (the
// ticket is already set); onAnswer(response, ok) sees every answer that holds
// its result record and takes the outputs from it. lastRecord receives the
// last attempt's error record.
template <class Request, class Response, class Record, class Fill, class OnAnswer>
bool TGPSWS::Call(std::optional<Record> Response::*result, const CallOptions& options, Fill&& fill,
                  OnAnswer&& onAnswer, Record* lastRecord) {
    // Silence applies only to operations that opt in; all others show the cursor and the boxes
    // even when SetSilent(true) was called.
    const bool quiet = options.honoursSilent && silent_;
    // Cleared up front so a call that fails without reaching the transport does not report the
    // SOAP error of an earlier call.
    lastSoapError_ = {};
    // Without a session no attempt is made and no cursor is shown. The failure text still reaches
    // lastRecord, so DeleteDestination reports its client code.
    if (!session_) {
        const QString failure = FailWithoutServiceSession(quiet);
        if (lastRecord)
            *lastRecord = ClientRecord<Record>(failure, options.clientErrorCode, QString());
        return false;
    }
    // One cursor spans every attempt, including the time a retry box is open.
    WaitCursor cursor(!quiet);
    // A single transport serves all attempts of this call and receives the object's cancel
    // pointer, which may be null.
    const std::unique_ptr<WS::ISoapTransport> transport = session_->makeTransport(cancel_);

    // ok and record live outside the loop so the last attempt's outcome reaches the return value
    // and lastRecord.
    bool ok = false;
    Record record;
    for (;;) {
        // Reset on each attempt, so a retry never inherits the previous attempt's success or SOAP
        // error.
        ok = false;
        lastSoapError_ = {};
        QString failure;
        try {
            QString url;
            // The address is read again on each attempt, so one set while a retry box was open is
            // used. A missing one becomes the client failure "Operation aborted".
            if (!ServerURLFor(quiet, url))
                throw ClientFailure(kOperationAborted);
            WS::WebServiceGPSSoap port = WS::GetWebServiceGPSSoap(false, url, transport.get());
            // A fresh request on each attempt means fill never sees inputs left from an earlier
            // attempt.
            Request request;
            SetTicket(request, session_->ticket());
            fill(request);
            // Transport and protocol problems arrive as exceptions, caught below; an answer
            // without its result record is turned into a ClientFailure on the next line.
            Response response = port.call(request);
            if (!(response.*result))
                throw ClientFailure(kNoResultRecord);
            // Copied out because the response dies with this block, while the record is still
            // needed for the retry text and lastRecord.
            record = *(response.*result);
            ok = Succeeded(record);
            // A warning code counts as a success. Clearing ErrorsCount keeps lastRecord consistent
            // with ok, while ErrorCodeInfo_ stays so the notice shows the server's message.
            if (!ok && options.warningCodes && IsWarning(record)) {
                record.ErrorsCount = 0;
                ok = true;
                if (CanShowBox())
                    Ui().tell(ServerFailureText(record), QStringLiteral("Aviso"));
            }
            // Called before the loop may end, for refusals too; UserAuth relies on this to take
            // the privileges from every answer.
            onAnswer(response, ok);
            if (ok)
                break;
            // Reached only on a refusal; the text feeds the retry box below.
            failure = ServerFailureText(record);
        } catch (const WS::SoapException& e) {
            // The SOAP error is kept for the caller, and its detail becomes the record's extra
            // message.
            lastSoapError_ = e.error();
            failure = kClientErrorPrefix + e.error().message;
            record = ClientRecord<Record>(failure, options.clientErrorCode, e.error().detail);
            failure += ClientFailureDebugText(record);
        } catch (const ClientFailure& e) {
            failure = kClientErrorPrefix + e.message();
            record = ClientRecord<Record>(failure, options.clientErrorCode, QString());
        } catch (const std::exception& e) {
            // what() is read as local 8-bit text, so non-ASCII messages depend on the system
            // encoding.
            failure = kClientErrorPrefix + QString::fromLocal8Bit(e.what());
            record = ClientRecord<Record>(failure, options.clientErrorCode, QString());
        }

        // At shutdown nothing is asked any more.
        if (quiet || cancelled())
            break;
        // A failed login shows no retry box outside debug mode: one attempt, then false.
        if (options.authentication && !IsDebugMode())
            break;
        // No, any failure to show the box, or a stored text for a listener all end the loop with
        // ok false.
        if (!AskRetry(RetryText(record, failure, options.extraMessageInBox)))
            break;
    }
    // The last attempt's record. After a warning its ErrorsCount is 0, and after a client failure
    // it is the record built in the handlers.
    if (lastRecord)
        *lastRecord = std::move(record);
    return ok;
}

// Listeners form a per-thread stack: each one hides the previous one until destroyed, so they must
// be destroyed on the same thread in reverse order of creation.
UnaskedServiceFailure::UnaskedServiceFailure() : previous_(unaskedFailure) {
    unaskedFailure = this;
}

// Restores the listener that was innermost before this one, which may be none.
UnaskedServiceFailure::~UnaskedServiceFailure() {
    unaskedFailure = previous_;
}

// Returns the text even when nothing is shown, so Call can put it into the last record.
QString FailWithoutServiceSession(bool quiet) {
    // Nothing to retry: no session appears while a box is open.
    const QString failure = kClientErrorPrefix + QString::fromUtf8(qev::kNoServiceSessionText);
    if (!quiet && CanShowBox())
        Ui().tell(failure, QStringLiteral("Error"));
    return failure;
}

// Shows the missing-address message first when asked to, then the retry question. If no box can be
// shown, AskRetry stores the text in the current listener again.
bool AskServiceRetry(const QString& retryText, bool noAddress) {
    if (noAddress && CanShowBox())
        Ui().tell(kNoServerAddress, QStringLiteral("Error"));
    return AskRetry(retryText);
}

// The session is taken once, at construction. When none is found, every call fails through
// FailWithoutServiceSession.
TGPSWS::TGPSWS() : session_(qev::FindCurrentServiceSession()) {}

// The object keeps only the address of the session, so the session must outlive it.
TGPSWS::TGPSWS(qev::ServiceSession& session) : session_(&session) {}

// The flag is not owned and must outlive its use. Null falls back to the process-wide flag.
void TGPSWS::SetCancelFlag(const std::atomic<bool>* cancel) {
    cancel_ = cancel;
}

// An object's own flag, once set, replaces the process-wide one entirely.
bool TGPSWS::cancelled() const {
    return cancel_ ? cancel_->load() : ServiceCallsCancelled();
}

// Affects only operations that honour silent mode, and GetServerURL.
void TGPSWS::SetSilent(bool silent) {
    silent_ = silent;
}

// Uses the object's silent mode directly, whatever an operation's options are.
bool TGPSWS::GetServerURL(QString& url) {
    return ServerURLFor(silent_, url);
}

// The session's address is used as stored. When it is empty, a quiet lookup fails with no trace;
// otherwise the user is told, or the listener is marked when no box can be shown.
bool TGPSWS::ServerURLFor(bool quiet, QString& url) {
    url = session_ ? session_->address() : QString();
    if (!url.isEmpty())
        return true;
    if (quiet)
        return false;
    if (CanShowBox())
        Ui().tell(kNoServerAddress, QStringLiteral("Error"));
    else if (unaskedFailure)
        UnaskedServiceFailureAccess::noAddress(*unaskedFailure) = true;
    return false;
}

// ---- Helpers of the data classes ------------------------------------------------

WS::Route RouteCreate() {
    // The destination is present and both dates hold day count 0, so a request built from this has
    // none of these optional parts missing.
    WS::Route route;
    route.destination_.emplace();
    route.DatePending = WS::TXSDateTime::fromDayCount(0);
    route.DateFinish = WS::TXSDateTime::fromDayCount(0);
    return route;
}

// Only Group_ is made present; the other members keep their defaults.
WS::User UserCreate() {
    WS::User user;
    user.Group_.emplace();
    return user;
}

// Appends with only the user message set; code, extra message and location keep their defaults.
void AddError(WS::TOperationResult& result, const QString& text) {
    WS::TErrorCodeInfo error;
    error.UserMessage = text;
    result.Errors.push_back(std::move(error));
}

namespace {

// The request's copy of a task or user: what the caller's object holds over
// what the constructor supplies, so the constructor's objects stay present
// where the caller's object lacks them.
WS::Route CopiedRoute(const WS::Route& task) {
    // made is a snapshot taken before task overwrites copy. Any optional part the task lacks is
    // put back from it; for example, a task without destination_ is sent with an empty
    // Destination.
    WS::Route copy = RouteCreate();
    const WS::Route made = copy;
    copy = task;
    if (!copy.destination_)
        copy.destination_ = made.destination_;
    if (!copy.DatePending)
        copy.DatePending = made.DatePending;
    if (!copy.DateFinish)
        copy.DateFinish = made.DateFinish;
    return copy;
}

// Only a missing Group_ is filled in, with the empty group that UserCreate makes.
WS::User CopiedUser(const WS::User& user) {
    WS::User copy = user;
    if (!copy.Group_)
        copy.Group_ = UserCreate().Group_;
    return copy;
}

} // namespace

// ---- The operations -----------------------------------------------------------------

bool TGPSWS::AddRegister(const WS::PlateInfo& plate) {
    // Each operation passes Call the member pointer to its response's result record, its options,
    // a fill lambda for the inputs, and an output handler.
    return Call<WS::AddRegister>(
        &WS::AddRegisterResponse::AddRegisterResult, {},
        [&](WS::AddRegister& r) { r.Plate_ = plate; }, kNoOutputs);
}

bool TGPSWS::UnRegisterPlate(const QString& plate) {
    return Call<WS::UnRegisterPlate>(
        &WS::UnRegisterPlateResponse::UnRegisterPlateResult, {},
        [&](WS::UnRegisterPlate& r) { r.PLATE = plate; }, kNoOutputs);
}

bool TGPSWS::ListPlates(WS::ArrayOfPlateInfo& plates) {
    // Cleared before the call, so a failed call leaves the list empty rather than stale.
    plates.clear();
    return Call<WS::ListPlates>(
        &WS::ListPlatesResponse::ListPlatesResult, {}, [](WS::ListPlates&) {},
        OnSuccess([&](WS::ListPlatesResponse& a) { plates = std::move(a.ListPlates_); }));
}

bool TGPSWS::AddTrama(const QString& plate, const QString& dateGps, float latitude, float longitude,
                      float speed, float distance, WS::GPSVehicleStatus vehicleStatus) {
    return Call<WS::AddTrama>(
        &WS::AddTramaResponse::AddTramaResult, {},
        [&](WS::AddTrama& r) {
            r.plate = plate;
            r.dategps = dateGps;
            r.latitude = latitude;
            r.longitude = longitude;
            r.speed = speed;
            r.distance = distance;
            r.vehicleStatus = vehicleStatus;
        },
        kNoOutputs);
}

bool TGPSWS::SendMessageToGarmin(const WS::msgGarmin& message) {
    // Two codes count as success here, with a notice shown when a box can be shown.
    CallOptions options;
    options.warningCodes = true;
    return Call<WS::SendMessageToGarmin>(
        &WS::SendMessageToGarminResponse::SendMessageToGarminResult, options,
        [&](WS::SendMessageToGarmin& r) { r.Message_ = message; }, kNoOutputs);
}

bool TGPSWS::InsertDestination(const WS::Destination& place, int& newId) {
    // Stays 0 unless the server accepts the insertion.
    newId = 0;
    return Call<WS::InsertDestination>(
        &WS::InsertDestinationResponse::InsertDestinationResult, {},
        [&](WS::InsertDestination& r) { r.AddDestination_ = place; },
        OnSuccess([&](WS::InsertDestinationResponse& a) { newId = a.IdDestination; }));
}

WS::ErrorCode TGPSWS::DeleteDestination(int id) {
    CallOptions options;
    // Client failures, including a missing session, produce records carrying this code, so the
    // caller sees it instead of ErrNone.
    options.clientErrorCode = WS::ErrorCode::ErrRemoveDestination;
    WS::ResultError last;
    const bool ok = Call<WS::DeleteDestination>(
        &WS::DeleteDestinationResponse::DeleteDestinationResult, options,
        [&](WS::DeleteDestination& r) { r.IdDestinations = {QString::number(id)}; }, kNoOutputs,
        &last);
    // Any record with ErrorCodeInfo_ decides the result: a server refusal gives the server's code,
    // a client failure gives ErrRemoveDestination. An accepted answer that still carries the info
    // returns its code too.
    if (last.ErrorCodeInfo_)
        return last.ErrorCodeInfo_->TypeError;
    // Reached only for records without ErrorCodeInfo_, such as a plain success.
    return ok ? WS::ErrorCode::ErrNone : WS::ErrorCode::ErrRemoveDestination;
}

bool TGPSWS::AddRoute(const WS::Route& task) {
    return Call<WS::AddRoute>(
        &WS::AddRouteResponse::AddRouteResult, {},
        [&](WS::AddRoute& r) { r.AddRoute_ = {CopiedRoute(task)}; }, kNoOutputs);
}

bool TGPSWS::UpdateRoute(const WS::Route& task) {
    return Call<WS::UpdateRoute>(
        &WS::UpdateRouteResponse::UpdateRouteResult, {},
        [&](WS::UpdateRoute& r) { r.UpdateRoute_ = {CopiedRoute(task)}; }, kNoOutputs);
}

bool TGPSWS::SearchRoute(const WS::SearchGPSFilter& filter, WS::ArrayOfRoute& tasks) {
    tasks.clear();
    return Call<WS::SearchRoute>(
        &WS::SearchRouteResponse::SearchRouteResult, {},
        [&](WS::SearchRoute& r) { r.Filter = filter; },
        OnSuccess([&](WS::SearchRouteResponse& a) { tasks = std::move(a.ListRoute_); }));
}

bool TGPSWS::DeleteRoute(const QString& taskId) {
    return Call<WS::DeleteRoute>(
        &WS::DeleteRouteResponse::DeleteRouteResult, {},
        [&](WS::DeleteRoute& r) { r.IdRoute = {taskId}; }, kNoOutputs);
}

#if defined(WEBSERVICEGPS_VARIANT_LIBRARY)
bool TGPSWS::UserAuth(const QString& name, const QString& password, const QString& database,
                      WS::ArrayOfUserPrivilege& privileges)
#else
bool TGPSWS::UserAuth(const QString& name, const QString& password, const QString& database,
                      QString& userId, WS::ArrayOfUserPrivilege& privileges)
#endif
{
    // The outputs are cleared first, so a call that gets no answer at all leaves them empty.
    privileges.clear();
#if !defined(WEBSERVICEGPS_VARIANT_LIBRARY)
    userId.clear();
#endif
    CallOptions options;
    // A single attempt unless debug mode is on.
    options.authentication = true;
    return Call<WS::UserAuth>(
        &WS::UserAuthResponse::UserAuthResult, options,
        [&](WS::UserAuth& r) {
            // The user starts from UserCreate, so Group_ is present in the login request.
            WS::User& user = r.U.emplace(UserCreate());
            user.Name_ = name;
            user.Password = password;
            user.Database = database;
#if !defined(WEBSERVICEGPS_VARIANT_LIBRARY)
            user.isDriver = false;
#endif
        },
        [&](WS::UserAuthResponse& a, bool ok) {
            // The privileges and the id come with every answer, accepted or not.
            privileges = std::move(a.Privileges);
#if !defined(WEBSERVICEGPS_VARIANT_LIBRARY)
            userId = a.UserId;
#endif
            // The ticket is stored only on success; later calls on the same session copy it into
            // their requests. session_ is not null here, because Call returns before any answer
            // when it is.
            if (ok)
                session_->setTicket(a.Ticket);
        });
}

bool TGPSWS::SearchUsers(WS::ArrayOfUser& users) {
    users.clear();
    return Call<WS::SearchUsers>(
        &WS::SearchUsersResponse::SearchUsersResult, {}, [](WS::SearchUsers&) {},
        OnSuccess([&](WS::SearchUsersResponse& a) { users = std::move(a.Users); }));
}

// The request's OldUser is left at its default, since no old user is given.
bool TGPSWS::AddUser(const WS::User& user) {
    return UpdateUser(nullptr, user);
}

bool TGPSWS::UpdateUser(const WS::User* oldUser, const WS::User& newUser) {
    return Call<WS::UpdateUser>(
        &WS::UpdateUserResponse::UpdateUserResult, {},
        [&](WS::UpdateUser& r) {
            // Both users get a Group_ through CopiedUser, even when the caller's objects lack one.
            if (oldUser)
                r.OldUser = CopiedUser(*oldUser);
            r.UpdatedUser = CopiedUser(newUser);
        },
        kNoOutputs);
}

bool TGPSWS::SearchGroups(WS::ArrayOfGroup& groups) {
    groups.clear();
    return Call<WS::SearchGroups>(
        &WS::SearchGroupsResponse::SearchGroupsResult, {}, [](WS::SearchGroups&) {},
        OnSuccess([&](WS::SearchGroupsResponse& a) { groups = std::move(a.Groups); }));
}

#if defined(WEBSERVICEGPS_VARIANT_LIBRARY)

bool TGPSWS::GetDestination(int id, std::optional<WS::Destination>& place) {
    // The result is reset first, so it stays empty unless the server accepts the call.
    place.reset();
    return Call<WS::GetDestination>(
        &WS::GetDestinationResponse::GetDestinationResult, {},
        [&](WS::GetDestination& r) { r.Id = id; },
        OnSuccess([&](WS::GetDestinationResponse& a) { place = std::move(a.Dest); }));
}

bool TGPSWS::GetLog(WS::ArrayOfLogOperation& entries) {
    entries.clear();
    return Call<WS::GetLog>(
        &WS::GetLogResponse::GetLogResult, {}, [](WS::GetLog&) {},
        OnSuccess([&](WS::GetLogResponse& a) { entries = std::move(a.SearchResults); }));
}

bool TGPSWS::UpdateLog(const WS::ArrayOfString& ids) {
    return Call<WS::UpdateLog>(
        &WS::UpdateLogResponse::UpdateLogResult, {}, [&](WS::UpdateLog& r) { r.IdLogs_ = ids; },
        kNoOutputs);
}

namespace {

// Only the letters a to z change, as the plates were always compared.
QString AsciiUpper(const QString& text) {
    // For example, "1234abc-ñ" becomes "1234ABC-ñ": only the ASCII letters change.
    QString upper = text;
    for (QChar& c : upper)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - (u'a' - u'A'));
    return upper;
}

} // namespace

// False both when the list cannot be fetched and when the plate is absent; the failure itself is
// reported through Call's boxes.
bool TGPSWS::IsPlateRegistered(const QString& plate) {
    WS::ArrayOfPlateInfo plates;
    if (!ListPlates(plates))
        return false;
    const QString wanted = AsciiUpper(plate);
    // The match ignores ASCII case only; for example, "1234abc" matches a listed "1234ABC".
    return std::any_of(plates.begin(), plates.end(),
                       [&](const WS::PlateInfo& p) { return AsciiUpper(p.Plate) == wanted; });
}

#else

bool TGPSWS::GetInstallerVersion(QString& version, QString& path) {
    version.clear();
    path.clear();
    CallOptions options;
    // The retry box also shows the server's extra message for this operation.
    options.extraMessageInBox = true;
    return Call<WS::GetInstallerVersion>(
        &WS::GetInstallerVersionResponse::GetInstallerVersionResult, options,
        [](WS::GetInstallerVersion&) {}, OnSuccess([&](WS::GetInstallerVersionResponse& a) {
            version = a.Version;
            path = a.Path;
        }));
}

bool TGPSWS::UpdateRegister(const WS::PlateInfo& plate) {
    return Call<WS::UpdateRegister>(
        &WS::UpdateRegisterResponse::UpdateRegisterResult, {},
        [&](WS::UpdateRegister& r) { r.Plate_ = plate; }, kNoOutputs);
}

bool TGPSWS::UpdateIcon(const QString& plate, const QString& icon) {
    return Call<WS::UpdateIcon>(
        &WS::UpdateIconResponse::UpdateIconResult, {},
        [&](WS::UpdateIcon& r) {
            r.PLATE = plate;
            r.ICON = icon;
        },
        kNoOutputs);
}

bool TGPSWS::ResetGarmin(const QString& plate, WS::TypeComunciationRemoting typeReset) {
    return Call<WS::ResetGarmin>(
        &WS::ResetGarminResponse::ResetGarminResult, {},
        [&](WS::ResetGarmin& r) {
            r.PLATE = plate;
            r.typeReset_ = typeReset;
        },
        kNoOutputs);
}

bool TGPSWS::SearchGPS(const WS::SearchGPSFilter& filter, WS::ArrayOfPlateTramaGPS& reads) {
    reads.clear();
    return Call<WS::SearchGPS>(
        &WS::SearchGPSResponse::SearchGPSResult, {}, [&](WS::SearchGPS& r) { r.Filter = filter; },
        OnSuccess([&](WS::SearchGPSResponse& a) { reads = std::move(a.SearchResults); }));
}

bool TGPSWS::SearchLastPosition(const WS::ArrayOfString& plates, int lastHours,
                                WS::ArrayOfPlateTramaGPS& reads, WS::ArrayOfMsgGarmin& sentMessages,
                                WS::ArrayOfMsgGarmin& receivedMessages) {
    reads.clear();
    sentMessages.clear();
    receivedMessages.clear();
    CallOptions options;
    // In silent mode this makes one attempt with no cursor and no box, and it stores no retry text
    // either.
    options.honoursSilent = true;
    return Call<WS::SearchLastPosition>(
        &WS::SearchLastPositionResponse::SearchLastPositionResult, options,
        [&](WS::SearchLastPosition& r) {
            r.Plates = plates;
            r.LastHours = lastHours;
        },
        OnSuccess([&](WS::SearchLastPositionResponse& a) {
            reads = std::move(a.SearchResults);
            sentMessages = std::move(a.sendMessages);
            receivedMessages = std::move(a.receivedMessages);
        }));
}

bool TGPSWS::SearchMessagesGarmin(const WS::SearchFilter& filter, WS::ArrayOfMsgGarmin& messages) {
    messages.clear();
    return Call<WS::SearchMessagesGarmin>(
        &WS::SearchMessagesGarminResponse::SearchMessagesGarminResult, {},
        [&](WS::SearchMessagesGarmin& r) { r.Filter_ = filter; },
        OnSuccess(
            [&](WS::SearchMessagesGarminResponse& a) { messages = std::move(a.SearchResults); }));
}

bool TGPSWS::SearchMessagesFromGarmin(const WS::SearchFilter& filter,
                                      WS::ArrayOfMsgGarmin& messages) {
    messages.clear();
    return Call<WS::SearchMessagesFromGarmin>(
        &WS::SearchMessagesFromGarminResponse::SearchMessagesFromGarminResult, {},
        [&](WS::SearchMessagesFromGarmin& r) { r.Filter_ = filter; },
        OnSuccess([&](WS::SearchMessagesFromGarminResponse& a) {
            messages = std::move(a.SearchResults);
        }));
}

bool TGPSWS::TogglePopup(const WS::ArrayOfString& sentIds, const WS::ArrayOfString& receivedIds) {
    CallOptions options;
    options.honoursSilent = true;
    return Call<WS::TogglePopup>(
        &WS::TogglePopupResponse::TogglePopupResult, options,
        [&](WS::TogglePopup& r) {
            r.SendMessages = sentIds;
            r.ReceivedMessages = receivedIds;
        },
        kNoOutputs);
}

bool TGPSWS::SearchMenus(const QString& plate, WS::ArrayOfMsgGarminMenu& menu) {
    menu.clear();
    return Call<WS::SearchMenus>(
        &WS::SearchMenusResponse::SearchMenusResult, {},
        [&](WS::SearchMenus& r) { r.PLATE = plate; },
        OnSuccess([&](WS::SearchMenusResponse& a) { menu = std::move(a.Menu_); }));
}

bool TGPSWS::UpdateMenus(const QString& plate, WS::ArrayOfMsgGarminMenu& menu) {
    CallOptions options;
    options.warningCodes = true;
    return Call<WS::UpdateMenus>(
        &WS::UpdateMenusResponse::UpdateMenusResult, options,
        [&](WS::UpdateMenus& r) {
            // Each attempt gives every entry a new id, 32 hex digits in upper case with no braces
            // or hyphens. The caller's menu keeps the ids of the last attempt, whether or not it
            // succeeded.
            for (WS::msgGarminMenu& entry : menu)
                entry.Id = QUuid::createUuid().toString(QUuid::Id128).toUpper();
            r.PLATE = plate;
            r.Menu_ = menu;
        },
        kNoOutputs);
}

bool TGPSWS::ListDestination(const QString& description, const WS::ArrayOfString& classifications,
                             WS::ArrayOfDestination& places) {
    places.clear();
    return Call<WS::ListDestination>(
        &WS::ListDestinationResponse::ListDestinationResult, {},
        [&](WS::ListDestination& r) {
            r.description = description;
            r.clasification = classifications;
        },
        OnSuccess([&](WS::ListDestinationResponse& a) { places = std::move(a.ListDestination_); }));
}

bool TGPSWS::UpdateDestination(const WS::ArrayOfDestination& places) {
    return Call<WS::UpdateDestination>(
        &WS::UpdateDestinationResponse::UpdateDestinationResult, {},
        [&](WS::UpdateDestination& r) { r.UpdateDestination_ = places; }, kNoOutputs);
}

bool TGPSWS::RemoveUsers(const QString& userId) {
    return Call<WS::RemoveUsers>(
        &WS::RemoveUsersResponse::RemoveUsersResult, {},
        [&](WS::RemoveUsers& r) { r.UserIds = {userId}; }, kNoOutputs);
}

bool TGPSWS::AddGroup(const WS::Group& group) {
    // The request's OldGroup keeps its default, since no old group is given.
    return UpdateGroup(nullptr, group);
}

bool TGPSWS::UpdateGroup(const WS::Group* oldGroup, const WS::Group& newGroup) {
    return Call<WS::UpdateGroup>(
        &WS::UpdateGroupResponse::UpdateGroupResult, {},
        [&](WS::UpdateGroup& r) {
            // Unlike UpdateUser, the groups are sent exactly as given, with no parts filled in.
            if (oldGroup)
                r.OldGroup = *oldGroup;
            r.UpdatedGroup = newGroup;
        },
        kNoOutputs);
}

bool TGPSWS::RemoveGroups(const QString& groupId) {
    return Call<WS::RemoveGroups>(
        &WS::RemoveGroupsResponse::RemoveGroupsResult, {},
        [&](WS::RemoveGroups& r) { r.GroupIds = {groupId}; }, kNoOutputs);
}

bool TGPSWS::GetConfig(const QString& key, QString& value) {
    // Cleared first, so a failed call yields an empty value.
    value.clear();
    return Call<WS::GetConfig>(
        &WS::GetConfigResponse::GetConfigResult, {}, [&](WS::GetConfig& r) { r.skey = key; },
        OnSuccess([&](WS::GetConfigResponse& a) { value = a.svalue; }));
}

bool TGPSWS::SetConfig(const QString& key, const QString& value) {
    return Call<WS::SetConfig>(
        &WS::SetConfigResponse::SetConfigResult, {},
        [&](WS::SetConfig& r) {
            r.skey = key;
            r.svalue = value;
        },
        kNoOutputs);
}

bool TGPSWS::ExecuteSQL(const QString& sql, QString& result) {
    // Cleared first; the server's text arrives only when the call is accepted.
    result.clear();
    return Call<WS::ExecuteSQL>(
        &WS::ExecuteSQLResponse::ExecuteSQLResult, {}, [&](WS::ExecuteSQL& r) { r.SQL = sql; },
        OnSuccess([&](WS::ExecuteSQLResponse& a) { result = std::move(a.result); }));
}

bool TGPSWS::SearchReports(WS::ArrayOfReport& reports) {
    reports.clear();
    return Call<WS::SearchReports>(
        &WS::SearchReportsResponse::SearchReportsResult, {}, [](WS::SearchReports&) {},
        OnSuccess([&](WS::SearchReportsResponse& a) { reports = std::move(a.reports); }));
}

bool TGPSWS::GetReport(const QString& id, WS::Report& report) {
    // The report is not cleared beforehand: a failed call leaves it unchanged.
    return Call<WS::GetReport>(
        &WS::GetReportResponse::GetReportResult, {}, [&](WS::GetReport& r) { r.reportId = id; },
        OnSuccess([&](WS::GetReportResponse& a) {
            // An accepted answer without reportData yields a default Report.
            report = a.reportData ? std::move(*a.reportData) : WS::Report{};
        }));
}

bool TGPSWS::UpdateReport(const WS::Report& report) {
    return Call<WS::UpdateReport>(
        &WS::UpdateReportResponse::UpdateReportResult, {},
        [&](WS::UpdateReport& r) { r.reportData = report; }, kNoOutputs);
}

bool TGPSWS::DeleteReports(const WS::ArrayOfString& ids) {
    return Call<WS::DeleteReports>(
        &WS::DeleteReportsResponse::DeleteReportsResult, {},
        [&](WS::DeleteReports& r) { r.reportIds = ids; }, kNoOutputs);
}

bool TGPSWS::AddFenceAlert(const WS::TFenceAlert& alert) {
    return Call<WS::AddFenceAlert>(
        &WS::AddFenceAlertResponse::AddFenceAlertResult, {},
        [&](WS::AddFenceAlert& r) { r.FenceAlert = alert; }, kNoOutputs);
}

bool TGPSWS::UpdateFenceAlert(const WS::TFenceAlert& alert) {
    return Call<WS::UpdateFenceAlert>(
        &WS::UpdateFenceAlertResponse::UpdateFenceAlertResult, {},
        [&](WS::UpdateFenceAlert& r) { r.FenceAlert = alert; }, kNoOutputs);
}

bool TGPSWS::RemoveFenceAlert(const QString& id) {
    return Call<WS::RemoveFenceAlert>(
        &WS::RemoveFenceAlertResponse::RemoveFenceAlertResult, {},
        [&](WS::RemoveFenceAlert& r) { r.Id = id; }, kNoOutputs);
}

bool TGPSWS::GetFenceAlert(const QString& id, WS::TFenceAlert& alert) {
    return Call<WS::GetFenceAlert>(
        &WS::GetFenceAlertResponse::GetFenceAlertResult, {},
        [&](WS::GetFenceAlert& r) { r.Id = id; }, OnSuccess([&](WS::GetFenceAlertResponse& a) {
            // As in GetReport, a missing alert in an accepted answer gives a default TFenceAlert,
            // and a failure leaves the caller's alert untouched.
            alert = a.FenceAlert ? std::move(*a.FenceAlert) : WS::TFenceAlert{};
        }));
}

bool TGPSWS::SearchFenceAlerts(WS::ArrayOfTFenceAlert& alerts) {
    alerts.clear();
    return Call<WS::SearchFenceAlerts>(
        &WS::SearchFenceAlertsResponse::SearchFenceAlertsResult, {}, [](WS::SearchFenceAlerts&) {},
        OnSuccess([&](WS::SearchFenceAlertsResponse& a) { alerts = std::move(a.FenceAlerts); }));
}

bool TGPSWS::AddFenceAlertSchedule(const WS::TSchedule& schedule) {
    return Call<WS::AddFenceAlertSchedule>(
        &WS::AddFenceAlertScheduleResponse::AddFenceAlertScheduleResult, {},
        [&](WS::AddFenceAlertSchedule& r) { r.Schedule = schedule; }, kNoOutputs);
}

bool TGPSWS::UpdateFenceAlertSchedule(const WS::TSchedule& schedule) {
    return Call<WS::UpdateFenceAlertSchedule>(
        &WS::UpdateFenceAlertScheduleResponse::UpdateFenceAlertScheduleResult, {},
        [&](WS::UpdateFenceAlertSchedule& r) { r.Schedule = schedule; }, kNoOutputs);
}

bool TGPSWS::RemoveFenceAlertSchedule(const QString& id) {
    return Call<WS::RemoveFenceAlertSchedule>(
        &WS::RemoveFenceAlertScheduleResponse::RemoveFenceAlertScheduleResult, {},
        [&](WS::RemoveFenceAlertSchedule& r) { r.Id = id; }, kNoOutputs);
}

bool TGPSWS::SearchFenceAlertSchedules(WS::ArrayOfTSchedule& schedules) {
    schedules.clear();
    return Call<WS::SearchFenceAlertSchedules>(
        &WS::SearchFenceAlertSchedulesResponse::SearchFenceAlertSchedulesResult, {},
        [](WS::SearchFenceAlertSchedules&) {},
        OnSuccess(
            [&](WS::SearchFenceAlertSchedulesResponse& a) { schedules = std::move(a.Schedules); }));
}

// ---- Helpers of the data classes (program only) ----------------------------------

WS::SearchGPSFilter SearchGPSFilterCreate() {
    // Value-initialised: no plates and empty dates.
    return WS::SearchGPSFilter{};
}

void AddPlate(WS::SearchGPSFilter& filter, const QString& plate) {
    filter.Plates.push_back(plate);
}

QString FilterDateTextAsTyped(double value) {
    // The value is a day count, as TXSDateTime takes it. The text drops the seconds: two-digit day
    // and month, four-digit year, a comma, then 24-hour hours and minutes.
    const QDateTime moment = WS::TXSDateTime::fromDayCount(value).toQDateTime();
    // A fixed pattern: the time separator is ":" whatever the user's locale.
    return moment.toString(QStringLiteral("dd.MM.yyyy,HH:mm"));
}

QString FilterDateText(double localValue) {
    // The local value is converted to UTC first; FilterDateTextAsTyped skips that step for values
    // already in UTC.
    return FilterDateTextAsTyped(qev::LocalDateTimeToUTC(localValue));
}

void SetFromDateTime(WS::SearchGPSFilter& filter, double value) {
    // Stores the UTC text of a local value; GetFromDateTime reads it back through
    // WSTextToDateTime.
    filter.FromDate = FilterDateText(value);
}

void SetToDateTime(WS::SearchGPSFilter& filter, double value) {
    filter.ToDate = FilterDateText(value);
}

double GetFromDateTime(const WS::SearchGPSFilter& filter) {
    return qev::WSTextToDateTime(filter.FromDate);
}

double GetToDateTime(const WS::SearchGPSFilter& filter) {
    return qev::WSTextToDateTime(filter.ToDate);
}

bool GroupHasPrivilege(const WS::Group& group, WS::UserPrivilege privilege) {
    // A linear search through the group's privilege list.
    return std::find(group.Privileges.begin(), group.Privileges.end(), privilege) !=
           group.Privileges.end();
}

QString VehicleStatusText(const WS::msgGps& read) {
    // Any status other than the two named ones gives an empty text.
    switch (read.vehicleStatus) {
    case WS::GPSVehicleStatus::GPSVSStarted:
        return QStringLiteral("Arranque");
    case WS::GPSVehicleStatus::GPSVSStopped:
        return QStringLiteral("Parada");
    default:
        return {};
    }
}

QString ActionText(const WS::msgGpsDetails& details) {
    // Actions not listed here give an empty text.
    switch (details.Action_) {
    case WS::MenuAction::MALoad:
        return QStringLiteral("Carga");
    case WS::MenuAction::MAUnload:
        return QStringLiteral("Descarga");
    case WS::MenuAction::MAIncident:
        return QStringLiteral("Incidencia");
    case WS::MenuAction::MAFuelAndKm:
        return QStringLiteral("Repostaje");
    case WS::MenuAction::MASetGPSRoute:
        return QStringLiteral("Asignación de ruta");
    default:
        return {};
    }
}

void AddInterval(WS::TSchedule& schedule, const WS::TTimeInterval& interval) {
    schedule.Intervals.push_back(interval);
}

// ---- Unit routines ---------------------------------------------------------------------

QString UserPlateInfosToText(const WS::ArrayOfUserPlateInfo& items) {
    // Each item becomes its XML text and the texts are joined with ";". An empty list gives an
    // empty string, which TextToUserPlateInfos reads back as an empty list.
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(items.size()));
    for (const WS::UserPlateInfo& item : items)
        texts.append(qev::RemotableToXML(item));
    return texts.join(QLatin1Char(';'));
}

bool TextToUserPlateInfos(const QString& text, WS::ArrayOfUserPlateInfo& items, QString* error) {
    items.clear();
    // Items are elements joined with ";". Inside an element a "<" is always
    // markup (a "<" of a name is written "&lt;"), and the text of a name is
    // always followed by its closing tag, so ";" followed by "<" and not "</"
    // occurs only between items: a ";" or "&amp;" of a name stays in its item.
    WS::ArrayOfUserPlateInfo read;
    qsizetype start = 0;
    const qsizetype length = text.size();
    // Running i up to length lets the final piece be handled at the end without a separate step.
    for (qsizetype i = 0; i <= length; ++i) {
        const bool end = i == length;
        // Trace for "<a>x;y</a>;<b/>": the ";" after x is followed by y, so it is no boundary. The
        // ";" after "</a>" is followed by "<b", so it is. A ";" followed by "</" never splits.
        const bool boundary = !end && text[i] == QLatin1Char(';') && i + 1 < length &&
                              text[i + 1] == QLatin1Char('<') &&
                              (i + 2 >= length || text[i + 2] != QLatin1Char('/'));
        // A ";" at the very end closes the last item, as the plain split did.
        const bool trailing = !end && text[i] == QLatin1Char(';') && i + 1 == length;
        if (!end && !boundary && !trailing)
            continue;
        // The piece runs from start up to, but not including, the separating ";".
        const QStringView piece = QStringView(text).mid(start, i - start);
        // Empty pieces are skipped, so an empty text or a lone ";" gives an empty list and true.
        if (!piece.isEmpty()) {
            WS::UserPlateInfo item;
            // On a parse error the function returns with items still cleared, since read is never
            // moved into it.
            if (!qev::XMLToRemotable(piece, item, error))
                return false;
            read.push_back(std::move(item));
        }
        // The next piece starts just past the ";" that ended this one.
        start = i + 1;
    }
    // items is replaced only once every piece has parsed.
    items = std::move(read);
    return true;
}

QString ObdFieldCaption(WS::OBD2MetricTypes metricType) {
    using M = WS::OBD2MetricTypes;
    // NONE, and any value outside the listed cases, falls through to an empty caption.
    switch (metricType) {
    case M::ENGINE_LOAD:
        return QStringLiteral("Carga del motor: ");
    case M::ENGINE_RPM:
        return QStringLiteral("RPM: ");
    case M::SPEED:
        return QStringLiteral("Velocidad: ");
    case M::THROTTLE_POS:
        return QStringLiteral("Posición del acelerador: ");
    case M::FUEL_LEVEL:
        return QStringLiteral("Nivel de combustible: ");
    case M::FUEL_TYPE:
        return QStringLiteral("Tipo de combustible: ");
    case M::FUEL_CONSUMPTION:
        return QStringLiteral("Consumo instantáneo: ");
    case M::FUEL_ECONOMY:
        return QStringLiteral("Consumo medio: ");
    case M::NONE:
        break;
    }
    return {};
}

QString PrivilegeCaption(WS::UserPrivilege privilege) {
    using P = WS::UserPrivilege;
    // UPNone, and any value outside the listed cases, gives an empty caption.
    switch (privilege) {
    case P::UPAdminVehicles:
        return QStringLiteral("Administrar vehículos");
    case P::UPAddTask:
        return QStringLiteral("Añadir/editar tareas");
    case P::UPAdminUsersAndGroups:
        return QStringLiteral("Administrar usuarios/grupos");
    case P::UPAddDestination:
        return QStringLiteral("Añadir/editar lugares");
    case P::UPSendMessages:
        return QStringLiteral("Enviar mensajes");
    case P::UPViewMessages:
        return QStringLiteral("Ver mensajes");
    case P::UPConfigureMessageList:
        return QStringLiteral("Configurar mensajes predefinidos");
    case P::UPAdminDevices:
        return QStringLiteral("Administrar dispositivos");
    case P::UPEditCustomForms:
        return QStringLiteral("Editar personalización de las ventanas");
    case P::UPAdminAlertFences:
        return QStringLiteral("Añadir/editar áreas");
    case P::UPAdminLicenses:
        return QStringLiteral("Administrar licencias");
    case P::UPNone:
        break;
    }
    return {};
}

QString WeekdayCaption(int day) {
    static const char* const names[] = {"lunes",   "martes", "miércoles", "jueves",
                                        "viernes", "sábado", "domingo"};
    // Day 0 is the first name in the list and day 6 the last; anything else gives an empty text.
    if (day < 0 || day > 6)
        return {};
    // The names are read as UTF-8 so the accented ones come out intact.
    return QString::fromUtf8(names[day]);
}

int TimeToHhmm(const QTime& time) {
    if (!time.isValid())
        return -1;
    // For example, 14:07 gives 1407; the seconds are dropped. An invalid time gives -1.
    return time.hour() * 100 + time.minute();
}

QTime HhmmToTime(int value) {
    // Any negative value, including the -1 from TimeToHhmm, gives an invalid QTime.
    if (value < 0)
        return {};
    // QTime(h, m) is invalid for an hour above 23 or a minute above 59.
    return QTime(value / 100, value % 100);
}

#endif // !WEBSERVICEGPS_VARIANT_LIBRARY
