// The library's exported functions: each reads the host's arguments, runs
// its work in the library's modules and turns every failure into its failure
// result, so that nothing but a result ever reaches the host.

#include "library/Qevtrak.h"

#include "library/uLibraryFrame.h"
#include "library/uLibraryServices.h"
#include "library/uLibrarySession.h"

namespace {

using namespace qevlib;

// The export's work with the library ready; any failure gives `failure`.
template <class Result, class Work>
Result Run(Result failure, Work&& work) noexcept {
    // EnsureLibraryReady runs inside the guarded call, so a failure while getting the library
    // ready also gives `failure`. Because it runs before work, every export's work starts with the
    // library ready.
    return Guarded(failure, [&]() -> Result {
        EnsureLibraryReady();
        return work();
    });
}

// Reads the host's texts; ok turns false when one of them is refused.
struct Texts {
    // ok starts true and only ever changes to false. One Texts object therefore keeps any refusal
    // across all the texts it reads: if the second of three texts is refused, ok is still false
    // after the third.
    bool ok = true;
    // Each call reads its text even after an earlier refusal. Callers read all their texts first
    // and test ok once.
    QString operator()(const char* value) {
        QString text;
        if (!ArgText(value, text))
            ok = false;
        return text;
    }
};

// Hands the text to ReturnText for the Result slot and passes on the pointer it gives back, which
// the export then returns to the host.
const char* Returned(const QString& text) {
    return ReturnText(ReturnSlot::Result, text);
}

// A failed text result; never NULL.
constexpr const char* kNoText = "";

} // namespace

// extern "C" keeps the names unmangled for the host. Default visibility exports them even when the
// library is built with hidden symbols.
#define QEVTRAK_EXPORT extern "C" __attribute__((visibility("default")))

// Both bodies are empty and do not go through Run, so calling them does not get the library ready.
QEVTRAK_EXPORT void QEVTRAK_CALL dxFinalizeGDIPlus(void) {}

QEVTRAK_EXPORT void QEVTRAK_CALL dxInitializeGDIPlus(void) {}

// ---- Session ----------------------------------------------------------------

QEVTRAK_EXPORT const char* QEVTRAK_CALL GetTicket(const char* User, const char* Password) {
    // When either text is refused, qevlib::GetTicket is never called and the host gets the empty
    // kNoText.
    return Run(kNoText, [&] {
        Texts t;
        const QString user = t(User), password = t(Password);
        return t.ok ? Returned(qevlib::GetTicket(user, password)) : kNoText;
    });
}

QEVTRAK_EXPORT const char* QEVTRAK_CALL StartQEVTRAK(const char* User, const char* Password) {
    return Run(kNoText, [&] {
        Texts t;
        const QString user = t(User), password = t(Password);
        return t.ok ? Returned(qevlib::StartQEVTRAK(user, password)) : kNoText;
    });
}

QEVTRAK_EXPORT int32_t QEVTRAK_CALL BrowseForNewDestination(const char* Ticket,
                                                            const char* Address) {
    // Naming int32_t fixes Run's Result as the exported type, instead of whatever type the literal
    // 0 would deduce.
    return Run<int32_t>(0, [&] {
        Texts t;
        const QString ticket = t(Ticket), address = t(Address);
        return t.ok ? qevlib::BrowseForNewDestination(ticket, address) : 0;
    });
}

QEVTRAK_EXPORT void QEVTRAK_CALL CloseBrowseWindow(void) {}

QEVTRAK_EXPORT void QEVTRAK_CALL GoToPlate(const char* Plate) {
    // The export returns void, so Run's result is thrown away. The lambda returns 0 only so that
    // Run has a Result type.
    Run(0, [&] {
        Texts t;
        const QString plate = t(Plate);
        if (t.ok)
            qevlib::GoToPlate(plate);
        return 0;
    });
}

QEVTRAK_EXPORT void QEVTRAK_CALL GotoDestination(int32_t DestinationId) {
    // There are no texts to read, so the identifier goes straight through once the library is
    // ready.
    Run(0, [&] {
        qevlib::GotoDestination(DestinationId);
        return 0;
    });
}

// ---- Places and tasks ---------------------------------------------------------

QEVTRAK_EXPORT int32_t QEVTRAK_CALL AddDestination(const char* Ticket, const char* Description,
                                                   float Latitude, float Longitude,
                                                   const char* Observation) {
    return Run<int32_t>(0, [&] {
        Texts t;
        const QString ticket = t(Ticket), description = t(Description),
                      observation = t(Observation);
        return t.ok ? qevlib::AddDestination(ticket, description, Latitude, Longitude, observation)
                    : 0;
    });
}

QEVTRAK_EXPORT int32_t QEVTRAK_CALL DeleteDestination(const char* Ticket, int32_t DestinationId) {
    // Two failures give two different codes. Anything caught by Run gives ErrRemoveDestination,
    // while a refused ticket text gives ErrTicketInvalid. Any other code is
    // qevlib::DeleteDestination's own result.
    constexpr int32_t kNotDeleted = int32_t(WebServiceGPS::ErrorCode::ErrRemoveDestination);
    return Run<int32_t>(kNotDeleted, [&] {
        Texts t;
        const QString ticket = t(Ticket);
        return t.ok ? qevlib::DeleteDestination(ticket, DestinationId)
                    : int32_t(WebServiceGPS::ErrorCode::ErrTicketInvalid);
    });
}

QEVTRAK_EXPORT const char* QEVTRAK_CALL AddTask(const char* Ticket, const char* Plate,
                                                int32_t DestinationId, double DatePending,
                                                const char* Description) {
    return Run(kNoText, [&] {
        Texts t;
        const QString ticket = t(Ticket), plate = t(Plate), description = t(Description);
        return t.ok ? Returned(
                          qevlib::AddTask(ticket, plate, DestinationId, DatePending, description))
                    : kNoText;
    });
}

QEVTRAK_EXPORT int32_t QEVTRAK_CALL UpdateTask(const char* Ticket, const char* TaskId,
                                               const char* Plate, int32_t DestinationId,
                                               double DatePending, double DateFinish,
                                               const char* Description) {
    return Run<int32_t>(0, [&] {
        Texts t;
        const QString ticket = t(Ticket), taskId = t(TaskId), plate = t(Plate),
                      description = t(Description);
        // The && stops before the qevlib call when a text was refused. The bool result then
        // becomes 1 or 0 as the int32_t return value.
        return t.ok && qevlib::UpdateTask(ticket, taskId, plate, DestinationId, DatePending,
                                          DateFinish, description);
    });
}

QEVTRAK_EXPORT int32_t QEVTRAK_CALL DeleteTask(const char* Ticket, const char* TaskId) {
    return Run<int32_t>(0, [&] {
        Texts t;
        const QString ticket = t(Ticket), taskId = t(TaskId);
        return t.ok && qevlib::DeleteTask(ticket, taskId);
    });
}

// ---- Vehicles and positions ---------------------------------------------------

QEVTRAK_EXPORT int32_t QEVTRAK_CALL AddPlate(const char* Ticket, const char* Plate, int32_t,
                                             int64_t IMEI, const char* Icon) {
    // The unnamed int32_t parameter is never read, so only the ticket, plate, IMEI and icon reach
    // qevlib::AddPlate.
    return Run<int32_t>(0, [&] {
        Texts t;
        const QString ticket = t(Ticket), plate = t(Plate), icon = t(Icon);
        return t.ok && qevlib::AddPlate(ticket, plate, IMEI, icon);
    });
}

QEVTRAK_EXPORT int32_t QEVTRAK_CALL DeletePlate(const char* Ticket, const char* Plate) {
    return Run<int32_t>(0, [&] {
        Texts t;
        const QString ticket = t(Ticket), plate = t(Plate);
        return t.ok && qevlib::DeletePlate(ticket, plate);
    });
}

QEVTRAK_EXPORT int32_t QEVTRAK_CALL ChangePlate(int32_t, int32_t) {
    // Returns 1 at once, without Run and without getting the library ready.
    return 1;
}

QEVTRAK_EXPORT int32_t QEVTRAK_CALL IsPlateRegistered(const char* Ticket, const char* Plate) {
    return Run<int32_t>(0, [&] {
        Texts t;
        const QString ticket = t(Ticket), plate = t(Plate);
        return t.ok && qevlib::IsPlateRegistered(ticket, plate);
    });
}

QEVTRAK_EXPORT int32_t QEVTRAK_CALL AddManualGPSRead(const char* Ticket, const char* Plate,
                                                     double When, long double Latitude,
                                                     long double Longitude, long double Speed,
                                                     long double Distance, int32_t VehicleStatus) {
    return Run<int32_t>(0, [&] {
        Texts t;
        const QString ticket = t(Ticket), plate = t(Plate);
        // The long double arguments are narrowed to double before they are passed on. Values
        // beyond double's range or precision lose that part.
        return t.ok &&
               qevlib::AddManualGPSRead(ticket, plate, When, double(Latitude), double(Longitude),
                                        double(Speed), double(Distance), VehicleStatus);
    });
}

QEVTRAK_EXPORT int32_t QEVTRAK_CALL MovePlateToDestination(const char* Ticket, const char* Plate,
                                                           int32_t DestinationId, double When) {
    return Run<int32_t>(0, [&] {
        Texts t;
        const QString ticket = t(Ticket), plate = t(Plate);
        return t.ok && qevlib::MovePlateToDestination(ticket, plate, DestinationId, When);
    });
}

QEVTRAK_EXPORT int32_t QEVTRAK_CALL SendMessageToGarmin(const char* Ticket, int32_t Kind,
                                                        const char* Plate, const char* Text) {
    return Run<int32_t>(0, [&] {
        Texts t;
        const QString ticket = t(Ticket), plate = t(Plate), text = t(Text);
        // Kind is passed on unchanged, so the header's rule for values other than 0, 1 and 2
        // depends on qevlib::SendMessageToGarmin.
        return t.ok && qevlib::SendMessageToGarmin(ticket, Kind, plate, text);
    });
}

// ---- Users and groups ---------------------------------------------------------

QEVTRAK_EXPORT int32_t QEVTRAK_CALL AddUser(const char* Ticket, const char* UserName,
                                            const char* Password, const char* GroupId) {
    return Run<int32_t>(0, [&] {
        Texts t;
        const QString ticket = t(Ticket), userName = t(UserName), password = t(Password),
                      groupId = t(GroupId);
        return t.ok && qevlib::AddUser(ticket, userName, password, groupId);
    });
}

QEVTRAK_EXPORT int32_t QEVTRAK_CALL UpdateUser(const char* Ticket, const char* UserName,
                                               const char* NewName, const char* Password,
                                               const char* GroupId) {
    return Run<int32_t>(0, [&] {
        Texts t;
        const QString ticket = t(Ticket), userName = t(UserName), newName = t(NewName),
                      password = t(Password), groupId = t(GroupId);
        return t.ok && qevlib::UpdateUser(ticket, userName, newName, password, groupId);
    });
}

QEVTRAK_EXPORT int32_t QEVTRAK_CALL SearchGroups(const char* Ticket, const char** Ids,
                                                 const char** Names) {
    // Both outputs are empty texts before anything else can fail.
    if (Ids)
        *Ids = kNoText;
    // Setting both outputs first means a host that passes one NULL pointer still finds the other
    // set to an empty text.
    if (Names)
        *Names = kNoText;
    if (!Ids || !Names)
        return 0;
    return Run<int32_t>(0, [&] {
        Texts t;
        const QString ticket = t(Ticket);
        QString ids, names;
        // On a refused ticket or a failed search, both outputs keep the kNoText they were given
        // above.
        if (!t.ok || !qevlib::SearchGroups(ticket, ids, names))
            return 0;
        *Ids = ReturnText(ReturnSlot::Result, ids);
        *Names = ReturnText(ReturnSlot::SecondOutput, names);
        // Reached only after both pointers are written. The ids come from the Result slot and the
        // names from the SecondOutput slot, two separate slots.
        return 1;
    });
}

// ---- Operation log ------------------------------------------------------------

QEVTRAK_EXPORT int32_t QEVTRAK_CALL GetLog(const char* Ticket) {
    return Run<int32_t>(0, [&] {
        Texts t;
        const QString ticket = t(Ticket);
        // Gives 1 only when the text was accepted and qevlib::GetLog reports success.
        return t.ok && qevlib::GetLog(ticket);
    });
}

QEVTRAK_EXPORT int32_t QEVTRAK_CALL UpdateLog(const char* Ticket, const char* Ids) {
    return Run<int32_t>(0, [&] {
        Texts t;
        const QString ticket = t(Ticket), ids = t(Ids);
        // The Ids text is passed on as it was read. Any splitting into lines or handling of
        // separators is left to qevlib::UpdateLog.
        return t.ok && qevlib::UpdateLog(ticket, ids);
    });
}
