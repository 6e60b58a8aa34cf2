#pragma once
// Waiting in a test for what the layers fetch away from the window: start the
// fetch, handle events until its end's signal comes, and read the signal's
// outcome. The waits handle events in turns (QTest::qWaitFor) rather than in
// a loop of their own, as the program's GUI thread does.

#include "mainwindow/AreasLayer.h"
#include "mainwindow/GpsReadsLayer.h"
#include "mainwindow/PlacesLayer.h"
#include "mainwindow/PopupMenus.h"
#include "mainwindow/TaskListDock.h"
#include "mainwindow/VehiclesLayer.h"
#include "mainwindow/VoiceNotesLayer.h"
#include "mainwindow/vMainQEVTRAK.h"
#include "tests/support/GuiTurns.h"
#include "tests/support/WorkAway.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace qevtest {

inline constexpr int kFetchWaitMs = 15000;

// Runs start, then handles events until sender's signal has come; the
// signal's first argument read as a bool (true for a signal without one).
// False, with a test failure, when it did not come in time.
template <class Sender, class Signal>
bool WaitForSignal(Sender& sender, Signal signal, const std::function<void()>& start,
                   int ms = kFetchWaitMs) {
    QSignalSpy spy(&sender, signal);
    start();
    if (!QTest::qWaitFor([&] { return !spy.isEmpty(); }, ms)) {
        ADD_FAILURE() << "the fetch did not end in time";
        return false;
    }
    const QList<QVariant> args = spy.first();
    return args.isEmpty() || args.first().toBool();
}

// The layers' fetches, each waited for: true when it succeeded.
inline bool Reload(VehiclesLayer& layer) {
    return WaitForSignal(layer, &VehiclesLayer::platesLoaded, [&] { layer.reload(); });
}
inline bool Reload(PlacesLayer& layer) {
    return WaitForSignal(layer, &PlacesLayer::placesLoaded, [&] { layer.reload(); });
}
inline bool LoadPlaces(PlacesLayer& layer, bool reload) {
    return WaitForSignal(layer, &PlacesLayer::placesLoaded, [&] { layer.LoadPlaces(reload); });
}
inline bool LoadLastPositions(VehiclesLayer& layer, const QString& plate = {}) {
    return WaitForSignal(layer, &VehiclesLayer::lastPositionsLoaded,
                         [&] { layer.LoadLastPositions(plate); });
}
// A search that was started and found a track.
inline bool SearchGpsReads(GpsReadsLayer& layer, const WebServiceGPS::SearchGPSFilter& filter,
                           const QString& rangeLabel) {
    QSignalSpy ended(&layer, &GpsReadsLayer::searchEnded);
    if (!layer.SearchGpsReads(filter, rangeLabel))
        return false;
    if (!QTest::qWaitFor([&] { return !ended.isEmpty(); }, kFetchWaitMs)) {
        ADD_FAILURE() << "the search did not end in time";
        return false;
    }
    return ended.first().first().toBool();
}
// Handles events until the window's work away from it has ended: its
// layers' fetches, the task list's, and the steps put off to a later turn,
// with whatever each of them started in turn.
inline bool WaitForWindowWorkAway(TfMainQEVTRAK& w, int ms = kFetchWaitMs) {
    return WaitForWorkAway({&w, &w.vehicles(), &w.placesAndTasks(), &w.gpsReads(), &w.popupMenus(),
                            &w.taskList(), &w.areas(), &w.voiceNotes()},
                           ms);
}
// The start-up's loading, from the page's ready message to its end, and the
// work it left on its way (the task list reads its design once the list is
// shown): a test that counts the calls after it sees none of the start-up's.
// It makes several calls one after the other and lays out the task list's
// design: on a loaded machine under the address checker it may take many
// times one fetch's time.
inline constexpr int kStartupWaitMs = 60000;
inline void WaitForInitialData(TfMainQEVTRAK& window, const std::function<void()>& ready) {
    if (WaitForSignal(window, &TfMainQEVTRAK::initialDataLoaded, ready, kStartupWaitMs))
        WaitForWindowWorkAway(window, kStartupWaitMs);
}

} // namespace qevtest
