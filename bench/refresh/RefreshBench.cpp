// Positions refresh with a large fleet against the in-process stand-in service.
//
// For each iteration: the refresh timer's tick, the worker's search, the end
// handling on the GUI thread and the drawing of the vehicles (the page
// records its scripts). Reports the time from the tick until the vehicles
// are drawn, and the largest gap between the ticks of a 5 ms timer on the
// GUI thread meanwhile: how long the GUI thread was blocked at most.
//
// With --real-page the window shows the built map page (ol.html next to the
// program) in Qt WebEngine, headless, and the vehicles count as drawn once
// the page has run the refresh's script.
//
//   bench_refresh [--vehicles=N] [--iterations=K] [--real-page]   (defaults 10000, 5)

#include "mainwindow/RecordingMapPage.h"
#include "mainwindow/vMainQEVTRAK.h"
#include "session/IDialogs.h"
#include "session/uMyRegistry.h"
#include "standin/StandinDemo.h"
#include "standin/StandinServer.h"
#include "webservice/uGPSWS.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

int argValue(int argc, char** argv, const char* name, int fallback) {
    const std::size_t n = std::strlen(name);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=')
            return std::atoi(argv[i] + n + 1);
    return fallback;
}

// The largest gap between the ticks of a 5 ms timer on the GUI thread.
class GapMonitor {
public:
    GapMonitor() {
        timer_.setInterval(5);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            maxGapNs_ = std::max(maxGapNs_, now - last_);
            last_ = now;
        });
    }
    void start() {
        clock_.start();
        last_ = 0;
        maxGapNs_ = 0;
        timer_.start();
    }
    double stopMs() {
        timer_.stop();
        maxGapNs_ = std::max(maxGapNs_, clock_.nsecsElapsed() - last_);
        return double(maxGapNs_) / 1e6;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 maxGapNs_ = 0;
};

} // namespace

bool hasFlag(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return true;
    return false;
}

// Waits, handling events, until done() holds or the time is up.
template <class Done>
bool waitFor(Done&& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const bool realPage = hasFlag(argc, argv, "--real-page");
    if (realPage) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }
    const int vehicles = argValue(argc, argv, "--vehicles", 10000);
    const int iterations = std::max(1, argValue(argc, argv, "--iterations", 5));

    // Settings of this run only.
    QTemporaryDir home;
    for (const char* var :
         {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = home.path() + QLatin1Char('/') + QLatin1String(var);
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                       QFileDevice::ExeOwner);
        qputenv(var, dir.toLocal8Bit());
    }
    QApplication app(argc, argv);
    // The figures only: the drawing's warnings about vehicles without icons
    // would bury them.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    ScopedScriptedDialogs dialogs;

    standin::Server server;
    QElapsedTimer setup;
    setup.start();
    const standin::DemoLogin login = standin::createDemoData(server.store(), vehicles);
    std::printf("fleet: %d vehicles, demo data made in %lld ms\n", vehicles, setup.elapsed());
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "stand-in: %s\n", error.c_str());
        return 1;
    }
    WriteReg(RegValues::ServerIP, QString::fromStdString(server.address()));
    ServerURL = QString::fromStdString(server.serviceUrl());
    QString userId;
    if (!TGPSWS().UserAuth(QString::fromStdString(login.user),
                           QString::fromStdString(login.password),
                           QString::fromStdString(login.database), userId, UserPrivileges)) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }

    {
        // The search alone, on this thread, for comparison.
        QElapsedTimer clock;
        clock.start();
        WebServiceGPS::ArrayOfPlateTramaGPS reads;
        WebServiceGPS::ArrayOfMsgGarmin sent, received;
        TGPSWS service;
        service.SetSilent(true);
        const bool ok = service.SearchLastPosition({}, 200, reads, sent, received);
        std::printf("search alone: %s, %zu vehicles in %lld ms\n", ok ? "answered" : "failed",
                    reads.size(), clock.elapsed());
        const auto logged = server.requests("SearchLastPosition");
        if (!logged.empty()) {
            clock.restart();
            const auto answer = server.answerSoap(logged.back().body, [&] {
                for (const auto& h : logged.back().headers)
                    if (h.first == "SOAPAction")
                        return h.second;
                return std::string();
            }());
            std::printf("  of which the service's answer: %lld ms (%zu bytes)\n", clock.elapsed(),
                        answer.body.size());
        }
    }

    RecordingMapPage page;
    TfMainQEVTRAK window(QStringList{}, realPage ? nullptr : &page);
    QWebEnginePage* webPage = nullptr;
    if (realPage) {
        window.resize(1280, 800);
        window.show();
        waitFor([&] { return window.isMapReady(); }, 120000);
        webPage = window.findChild<QWebEngineView*>(QStringLiteral("Chromium1"))->page();
    } else {
        page.sendFromPage(QStringLiteral("QEVJS_FINISHINIT"));
    }
    if (!window.isMapReady()) {
        std::fprintf(stderr, "the window did not get ready\n");
        return 1;
    }

    std::vector<double> totals, gaps;
    GapMonitor monitor;
    for (int i = 0; i < iterations; ++i) {
        page.clearScripts();
        monitor.start();
        QElapsedTimer clock;
        clock.start();
        window.tActualPositionsTimer();
        waitFor([&] { return !window.vehicles().isRefreshRunning(); }, 60000);
        qsizetype drawn =
            page.scripts().join(QLatin1Char('\n')).count(QStringLiteral("addActualPosition("));
        if (webPage) {
            // Scripts run in order: this answers once the drawing has run.
            bool answered = false;
            webPage->runJavaScript(QStringLiteral("1"),
                                   [&answered](const QVariant&) { answered = true; });
            waitFor([&] { return answered; }, 60000);
            drawn = answered ? qsizetype(window.vehicles().lastPositions().size()) : 0;
        }
        const double total = double(clock.nsecsElapsed()) / 1e6;
        const double gap = monitor.stopMs();
        if (window.vehicles().isRefreshRunning() ||
            drawn != qsizetype(window.vehicles().lastPositions().size()) ||
            window.vehicles().lastPositions().empty()) {
            std::fprintf(stderr, "iteration %d: refresh did not draw the fleet (%lld markers)\n", i,
                         static_cast<long long>(drawn));
            return 1;
        }
        std::printf(
            "iteration %d: tick to drawn %.1f ms, GUI thread blocked at most %.1f ms, %lld markers",
            i, total, gap, static_cast<long long>(drawn));
        if (realPage)
            std::printf(" on the real page\n");
        else
            std::printf(" in %lld script run(s)\n", static_cast<long long>(page.scripts().size()));
        totals.push_back(total);
        gaps.push_back(gap);
    }
    {
        // The drawing step of the end handling alone, for the breakdown.
        WebServiceGPS::ArrayOfPlateTramaGPS copy = window.vehicles().lastPositions();
        QElapsedTimer clock;
        clock.start();
        window.vehicles().ShowLastPositions(std::move(copy));
        std::printf("drawing alone (ShowLastPositions, GUI thread): %.1f ms\n",
                    double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(totals.begin(), totals.end());
    std::printf("median tick to drawn %.1f ms; largest GUI block %.1f ms\n",
                totals[totals.size() / 2], *std::max_element(gaps.begin(), gaps.end()));
    server.stop();
    return 0;
}
