#pragma once
// Service calls made away from the window. A worker of the fetch pool makes
// the call (and prepares whatever is built from its answer) in the program's
// service session, and its outcome comes back to the GUI thread as a value:
// the thread that asked never waits. Meanwhile the GUI thread goes on with
// every event, the hour-glass cursor shows, and what was to follow the fetch
// is its `done`.
//
// The GUI adapter here owns the two things a call may ask of the user: the
// wait cursor (through the installed service UI), and the wrapper's retry box
// for a failure on the worker, asked on the GUI thread once the attempt is
// back (qev::ServiceCallAway). Each "Sí" makes the fetch once more on a
// worker; "No" ends it.
//
// The fetch belongs to its owner: when the owner goes first, `done` is never
// called and the worker's outcome is dropped where it arrives (a call still
// running ends within its time-outs, or at once at shutdown).

#include "platform/WorkerPool.h"
#include "webservice/uGPSWS.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// The workers that make the fetches; a few, so that one slow server does not
// hold the others' fetches.
qev::WorkerPool& FetchPool();

// Starts attempt on a worker with a service object of the current session;
// on the GUI thread, done(true) once an attempt succeeded, done(false) once
// one failed and no retry was asked for (a failure the wrapper would not have
// asked about, "No", or no box to ask with). attempt must hold copies only:
// it may outlive the owner. With no current session nothing runs on a worker:
// the box of a call made in place without one, then done(false).
void StartFetch(QObject& owner, std::function<bool(TGPSWS& service)> attempt,
                std::function<void(bool ok)> done);

// As StartFetch, with the value the fetch made: nothing when it failed.
template <class T>
void FetchAwayFromTheWindow(QObject& owner, std::function<std::optional<T>(TGPSWS&)> fetch,
                            std::function<void(std::optional<T>)> done) {
    // Written by the worker, read on the GUI thread once the attempt is back.
    auto value = std::make_shared<std::optional<T>>();
    StartFetch(
        owner,
        [fetch = std::move(fetch), value](TGPSWS& service) {
            *value = fetch(service);
            return value->has_value();
        },
        [done = std::move(done), value](bool ok) {
            done(ok ? std::move(*value) : std::optional<T>());
        });
}

// The tasks a search finds (SearchRoute), fetched away from the window;
// nothing when the search failed.
void FetchRoutes(QObject& owner, const WebServiceGPS::SearchGPSFilter& filter,
                 std::function<void(std::optional<WebServiceGPS::ArrayOfRoute>)> done);

// A window design (DesignSource::current()'s read of the setting key),
// fetched away from the window; nothing when none is stored, it is empty or
// the read failed.
void FetchDesign(QObject& owner, const QString& key,
                 std::function<void(std::optional<QString>)> done);

// The geofence alerts (SearchFenceAlerts), or one of them (GetFenceAlert),
// fetched away from the window; nothing when the call failed.
void FetchFenceAlerts(QObject& owner,
                      std::function<void(std::optional<WebServiceGPS::ArrayOfTFenceAlert>)> done);
void FetchFenceAlert(QObject& owner, const QString& id,
                     std::function<void(std::optional<WebServiceGPS::TFenceAlert>)> done);
