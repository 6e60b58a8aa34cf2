// The places layer with many places and pending tasks against the in-process
// stand-in service (the page records its scripts).
//
// Reports, for a load with fetching (places and pending tasks), for a redraw
// after a vehicle selection (pending tasks fetched again) and for the drawing
// alone: the time taken and the largest gap between the ticks of a 5 ms timer
// on the GUI thread meanwhile, i.e. how long the GUI thread was blocked at most.
//
//   bench_places [--places=N] [--tasks=K] [--iterations=I]   (defaults 5000, 20000, 3)

#include "bench/BenchSession.h"
#include "bench/BenchTools.h"
#include "mainwindow/PageScriptBatcher.h"
#include "mainwindow/PlacesLayer.h"
#include "mainwindow/testing/RecordingMapPage.h"
#include "session/IDialogs.h"
#include "session/uMyRegistry.h"
#include "standin/StandinDemo.h"
#include "standin/StandinServer.h"
#include "webservice/uGPSWS.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Places spread around Madrid and pending tasks among them: a third without
// a plate, the rest shared among the demo fleet's plates.
void addPlacesAndTasks(standin::Store& store, int places, int tasks,
                       const std::vector<std::string>& plates) {
    auto& db = store.db();
    db.transaction([&] {
        for (int i = 0; i < places; ++i) {
            db.prepare("INSERT INTO places(description, latitude, longitude, observation, "
                       "clasification) VALUES(?, ?, ?, ?, ?)")
                .with("Cliente " + std::to_string(i), 40.0 + (i % 100) * 0.01,
                      -4.0 + (i / 100) * 0.01, "Muelle " + std::to_string(i % 7) + " <norte>",
                      "Clientes")
                .run();
        }
        const std::int64_t now = standin::Store::nowMs();
        for (int t = 0; t < tasks; ++t) {
            const std::string plate =
                t % 3 == 0 || plates.empty() ? std::string() : plates[size_t(t) % plates.size()];
            db.prepare("INSERT INTO tasks(id, plate, place_id, date_pending, description) "
                       "VALUES(?, ?, ?, ?, ?)")
                .with(standin::Store::newId(), plate, 1 + (t * 7) % places,
                      now + std::int64_t(t) * 60000, "Entrega número " + std::to_string(t))
                .run();
        }
    });
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int placeCount = std::max(1, bench::argValue(argc, argv, "--places", 5000));
    const int taskCount = std::max(0, bench::argValue(argc, argv, "--tasks", 20000));
    const int iterations = std::max(1, bench::argValue(argc, argv, "--iterations", 3));

    // Settings of this run only.
    QTemporaryDir home;
    bench::UseUserFoldersIn(home);
    QApplication app(argc, argv);
    // The benchmark's own service session, which its calls use.
    const qev::OwnedServiceSession session;
    ScopedScriptedDialogs dialogs;

    standin::Server server;
    QElapsedTimer setup;
    setup.start();
    const standin::DemoLogin login = standin::createDemoData(server.store(), 20);
    std::vector<std::string> plates;
    {
        auto rows = server.store().db().prepare("SELECT plate FROM vehicles");
        while (rows.step())
            plates.push_back(rows.text(0));
    }
    addPlacesAndTasks(server.store(), placeCount, taskCount, plates);
    std::printf("%d places, %d pending tasks added in %lld ms\n", placeCount, taskCount,
                setup.elapsed());
    if (!bench::StartAndLogIn(server, login))
        return 1;

    RecordingMapPage page;
    PageScriptBatcher batcher(page);
    PlacesLayer layer(batcher, {});
    QString selected;
    layer.setVehicleSource([&selected] { return selected; }, [] { return QStringList(); });

    bench::GapMonitor monitor;
    // A load runs away from the window: started, then the window's events
    // handled until it has ended. True when it loaded.
    const auto loaded = [&](const std::function<void()>& start) {
        bool ended = false;
        bool ok = false;
        const QMetaObject::Connection c =
            QObject::connect(&layer, &PlacesLayer::placesLoaded, [&](bool result) {
                ended = true;
                ok = result;
            });
        start();
        QElapsedTimer limit;
        limit.start();
        while (!ended && limit.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QObject::disconnect(c);
        return ok;
    };
    const auto measure = [&](const char* what, auto&& work) {
        page.clearScripts();
        monitor.start();
        QElapsedTimer clock;
        clock.start();
        const bool ok = work();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        const double gap = monitor.stopMs();
        const qsizetype drawn =
            page.scripts().join(QLatin1Char('\n')).count(QStringLiteral("addDestination("));
        std::printf("%s: %.1f ms, GUI thread blocked at most %.1f ms, %lld places drawn, %zu "
                    "pending tasks\n",
                    what, ms, gap, static_cast<long long>(drawn), layer.pendingTasks().size());
        return ok && drawn == qsizetype(layer.places().size());
    };
    std::vector<double> loads;
    for (int i = 0; i < iterations; ++i) {
        QElapsedTimer clock;
        clock.start();
        if (!measure("load (places and tasks fetched, pictures, drawing)",
                     [&] { return loaded([&] { layer.LoadPlaces(true); }); })) {
            std::fprintf(stderr, "the places were not drawn\n");
            return 1;
        }
        loads.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    selected = QString::fromStdString(plates.empty() ? std::string() : plates.front());
    measure("vehicle selected (tasks fetched again, drawing)",
            [&] { return loaded([&] { layer.vehicleSelected(); }); });
    measure("drawing alone (pictures chosen, page calls built)", [&] {
        layer.redraw();
        return true;
    });
    std::sort(loads.begin(), loads.end());
    std::printf("median load %.1f ms\n", loads[loads.size() / 2]);
    server.stop();
    return 0;
}
