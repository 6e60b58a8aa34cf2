/*
 * Runs service fetches on a shared pool of worker threads and brings each outcome back to the
 * owner's thread. StartFetch is the single entry point: it finds the current service session,
 * builds a fresh TGPSWS on the worker for every attempt, and hands ServiceCallAway the attempt,
 * the wait-cursor switch and done. Each typed fetch wraps one service call through
 * FetchAwayFromTheWindow, where a false service answer becomes an empty optional and so a failed
 * attempt.
 */
#include "mainwindow/BackgroundFetch.h"

#include "reports/vRuntimeFRF.h"
#include "webservice/IServiceUi.h"
#include "webservice/ServiceCallAway.h"

#include <QTimer>

namespace {

// The hour-glass while an attempt runs, through the installed service UI.
void SetWaiting(bool on) {
    // The cursor changes only when a service UI is installed; with none, attempts run without a
    // wait cursor.
    if (qev::IServiceUi* ui = qev::InstalledServiceUi().load())
        on ? ui->beginWait() : ui->endWait();
}

} // namespace

qev::WorkerPool& FetchPool() {
    // A function-local static, built on first use and shared by every fetch, so at most four calls
    // run at once.
    static qev::WorkerPool pool(4);
    return pool;
}

void StartFetch(QObject& owner, std::function<bool(TGPSWS&)> attempt,
                std::function<void(bool)> done) {
    qev::ServiceSession* session = qev::FindCurrentServiceSession();
    if (!session) {
        // Fails as a call made in place does, in a later turn as any fetch ends.
        QTimer::singleShot(0, &owner, [done = std::move(done)] {
            FailWithoutServiceSession();
            done(false);
        });
        return;
    }
    qev::ServiceCallAway::start(owner, FetchPool(),
                                {[session, attempt = std::move(attempt)] {
                                     // The session is captured as a raw pointer and used after
                                     // StartFetch returns; each attempt, retries included, gets
                                     // its own service object.
                                     TGPSWS service(*session);
                                     return attempt(service);
                                 },
                                 SetWaiting,
                                 {},
                                 std::move(done)});
}

void FetchRoutes(QObject& owner, const WebServiceGPS::SearchGPSFilter& filter,
                 std::function<void(std::optional<WebServiceGPS::ArrayOfRoute>)> done) {
    FetchAwayFromTheWindow<WebServiceGPS::ArrayOfRoute>(
        owner,
        [filter](TGPSWS& service) -> std::optional<WebServiceGPS::ArrayOfRoute> {
            WebServiceGPS::ArrayOfRoute tasks;
            // A false service answer becomes nothing, which FetchAwayFromTheWindow reports as a
            // failed attempt.
            if (!service.SearchRoute(filter, tasks))
                return std::nullopt;
            return tasks;
        },
        std::move(done));
}

void FetchDesign(QObject& owner, const QString& key,
                 std::function<void(std::optional<QString>)> done) {
    // The value type is itself optional: an empty outer value means the read failed, an empty
    // inner value means it succeeded with no design.
    FetchAwayFromTheWindow<std::optional<QString>>(
        owner,
        [key](TGPSWS& service) -> std::optional<std::optional<QString>> {
            std::optional<QString> design;
            if (!qev::reports::DesignSource::current().readWith(service, key, design))
                return std::nullopt;
            return design;
        },
        [done = std::move(done)](std::optional<std::optional<QString>> design) {
            // Both cases reach done as nothing: a failed read and a read that found no design each
            // give done(nullopt).
            done(design ? *design : std::nullopt);
        });
}

void FetchFenceAlerts(QObject& owner,
                      std::function<void(std::optional<WebServiceGPS::ArrayOfTFenceAlert>)> done) {
    FetchAwayFromTheWindow<WebServiceGPS::ArrayOfTFenceAlert>(
        owner,
        [](TGPSWS& service) -> std::optional<WebServiceGPS::ArrayOfTFenceAlert> {
            WebServiceGPS::ArrayOfTFenceAlert alerts;
            if (!service.SearchFenceAlerts(alerts))
                return std::nullopt;
            return alerts;
        },
        std::move(done));
}

void FetchFenceAlert(QObject& owner, const QString& id,
                     std::function<void(std::optional<WebServiceGPS::TFenceAlert>)> done) {
    FetchAwayFromTheWindow<WebServiceGPS::TFenceAlert>(
        owner,
        [id](TGPSWS& service) -> std::optional<WebServiceGPS::TFenceAlert> {
            WebServiceGPS::TFenceAlert alert;
            if (!service.GetFenceAlert(id, alert))
                return std::nullopt;
            return alert;
        },
        std::move(done));
}
