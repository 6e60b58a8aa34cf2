// A long GPS-read history: one vehicle's reads searched on the in-process
// stand-in service, decoded, turned into page calls and drawn by the real map
// page (ol.html in Qt WebEngine, offscreen), through the main window's search.
//
// Reports the time from the search's start until the page has drawn the
// track (min / median / max), its split (service, transfer, decode, script
// build, page), the largest gap between the ticks of a 5 ms timer on the GUI
// thread meanwhile (how long the window was blocked at most), and the peak
// memory of the program and of its page renderer while the searches ran
// (storing the reads and opening the window left out). A search that finds
// no track ends the run with what the user was told.
//
//   bench_gpsreads [--reads=N] [--iterations=K]   (defaults 100000, 5)

#include "bench/BenchSession.h"
#include "bench/BenchTools.h"
#include "mainwindow/GpsReadsLayer.h"
#include "mainwindow/VehiclesLayer.h"
#include "mainwindow/vMainQEVTRAK.h"
#include "platform/DayCount.h"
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
#include <cmath>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <optional>
#include <vector>

namespace ws = WebServiceGPS;

namespace {

template <class Done>
bool waitFor(Done&& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return done();
}

// A transport that answers every call with one stored answer: the client's
// decoding alone.
class CannedTransport : public ws::ISoapTransport {
public:
    explicit CannedTransport(const std::string& body) : body_(body) {}
    ws::SoapHttpResult post(const QString&, const std::string&, const std::string&) override {
        ws::SoapHttpResult r;
        r.reached = true;
        r.status = 200;
        r.body = QByteArray::fromStdString(body_);
        return r;
    }

private:
    const std::string& body_;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    // Each line as it is written, in order with the errors.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    const int readCount = std::max(2, bench::argValue(argc, argv, "--reads", 100000));
    const int iterations = std::max(1, bench::argValue(argc, argv, "--iterations", 5));

    // Settings of this run only.
    QTemporaryDir home;
    bench::UseUserFoldersIn(home);
    QApplication app(argc, argv);
    // The benchmark's own service session, which its calls use.
    const qev::OwnedServiceSession session;
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    ScopedScriptedDialogs dialogs;

    // One vehicle with a long track: a read every second (reads are named by
    // their second) up to an hour ago, from 00:00 UTC yesterday or, for more
    // reads than that holds, from as many days before as they need; moving
    // along a line, a stop now and then.
    standin::Server server;
    const standin::DemoLogin login = standin::createDemoData(server.store(), 1);
    const std::string plate = "BENCH01";
    server.store().addVehicle(plate, 359999999999999LL, "", "Banco de pruebas");
    const QDateTime latest = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const QDateTime first =
        std::min(QDateTime(QDate::currentDate().addDays(-1), QTime(0, 0), Qt::UTC),
                 latest.addSecs(-readCount));
    const qint64 dayStart = first.toMSecsSinceEpoch();
    constexpr qint64 stepMs = 1000;
    {
        QElapsedTimer clock;
        clock.start();
        standin::Database& db = server.store().db();
        db.transaction([&] {
            auto insert = db.prepare(
                "INSERT INTO gps_reads(plate, time, latitude, longitude, altitude, speed, course, "
                "distance, status, vehicle_status, address) VALUES(?, ?, ?, ?, 650, ?, 90, ?, 0, "
                "?, '')");
            for (int i = 0; i < readCount; ++i) {
                const int status = i % 500 == 0 ? 1 : (i % 500 == 499 ? 2 : 0);
                insert.reset();
                insert
                    .with(plate, dayStart + qint64(i) * stepMs,
                          40.0 + 0.8 * i / readCount + 0.01 * std::sin(i / 300.0),
                          -4.2 + 1.0 * i / readCount, status == 0 ? 60.0 : 0.0, 0.02 * i, status)
                    .run();
            }
        });
        std::printf("%d reads of %s, %lld ms apart, stored in %lld ms\n", readCount, plate.c_str(),
                    static_cast<long long>(stepMs), clock.elapsed());
    }
    if (!bench::StartAndLogIn(server, login))
        return 1;

    TfMainQEVTRAK window(QStringList{});
    window.resize(1280, 800);
    window.show();
    if (!waitFor([&] { return window.isMapReady(); }, 120000)) {
        std::fprintf(stderr, "the window did not get ready\n");
        return 1;
    }
    window.refreshTimer().stop();
    QWebEnginePage* webPage =
        window.findChild<QWebEngineView*>(QStringLiteral("Chromium1"))->page();
    window.vehicles().SelectPlate(QString::fromStdString(plate), false);
    GpsReadsLayer& layer = window.gpsReads();

    ReadsPeriod period;
    {
        // From the day before the first read until two days from now.
        const double day0 = qev::DayCountOfDate(first.date().addDays(-1));
        period = {day0, qev::DayCountOfDate(QDate::currentDate().addDays(2)),
                  QStringLiteral("banco")};
    }
    const ws::SearchGPSFilter filter = ReadsFilter(QString::fromStdString(plate), period);

    std::vector<double> totals, gaps, searches, builds, sends, pages, services, decodes;
    bench::GapMonitor monitor;
    bench::PeakMemory peak;
    std::vector<double> decodeRises;
    double answerMb = 0;
    const double startMb = bench::statusMb(getpid(), "VmRSS:");
    for (int it = 0; it < iterations; ++it) {
        layer.ClearGpsReads();
        waitFor([] { return false; }, 200);
        server.clearRequests();
        bench::resetPeakMemory();
        monitor.start();
        QElapsedTimer clock;
        clock.start();
        bool searched = false;
        bool finished = false;
        std::optional<bool> found;
        // A failed call's retry box is answered "No" (closing it would retry).
        const std::size_t told = dialogs.calls.size();
        dialogs.answers.assign(2, DialogAnswer::messageResult(7));
        QMetaObject::Connection drawingEnd =
            QObject::connect(&layer, &GpsReadsLayer::drawingFinished, [&] { finished = true; });
        QMetaObject::Connection ended =
            QObject::connect(&layer, &GpsReadsLayer::searchEnded, [&](bool f) { found = f; });
        QTimer::singleShot(0, [&] { searched = layer.SearchGpsReads(filter, period.label); });
        waitFor([&] { return searched && (finished || (found && !*found)); }, 600000);
        QObject::disconnect(drawingEnd);
        QObject::disconnect(ended);
        if (!found || !*found) {
            std::fprintf(stderr, "iteration %d: the search %s\n", it,
                         !searched ? "did not start"
                         : found   ? "failed or found no track"
                                   : "did not end within 10 minutes");
            // The boxes the user would have seen: why nothing was drawn.
            for (std::size_t i = told; i < dialogs.calls.size(); ++i)
                std::fprintf(stderr, "  box \"%s\": %s\n", qPrintable(dialogs.calls[i].caption),
                             qPrintable(dialogs.calls[i].text.simplified()));
            return 1;
        }
        // Scripts run in order: this answers once every slice has run; the
        // move end draws the canvas at once.
        int drawn = -1;
        webPage->runJavaScript(QStringLiteral("map.fire('moveend'); qevPageState().reads"),
                               [&](const QVariant& v) { drawn = v.toInt(); });
        waitFor([&] { return drawn >= 0; }, 120000);
        const double totalMs = double(clock.nsecsElapsed()) / 1e6;
        const double gapMs = monitor.stopMs();
        if (drawn != readCount) {
            std::fprintf(stderr, "iteration %d: the page holds %d reads of %d\n", it, drawn,
                         readCount);
            return 1;
        }
        // The peaks of the search and its drawing, before the split below
        // decodes the answer once more.
        const bench::PeakMemory searchPeak = bench::peakMemory();
        peak.programMb = std::max(peak.programMb, searchPeak.programMb);
        peak.rendererMb = std::max(peak.rendererMb, searchPeak.rendererMb);
        const GpsReadsLayer::Timings t = layer.lastTimings();

        // The split of the search: the service's answer alone, and decoding it alone.
        const auto logged = server.requests("SearchGPS");
        double serviceMs = 0, decodeMs = 0;
        if (!logged.empty()) {
            std::string action;
            for (const auto& h : logged.back().headers)
                if (h.first == "SOAPAction")
                    action = h.second;
            QElapsedTimer s;
            s.start();
            const standin::Server::Answer answer = server.answerSoap(logged.back().body, action);
            serviceMs = double(s.nsecsElapsed()) / 1e6;
            const auto previous = SetServiceTransportFactory(
                [&answer] { return std::make_unique<CannedTransport>(answer.body); });
            // What decoding takes above the memory in use: the transport's
            // copy of the answer, then the reads made of it (the memory freed
            // before given back first, so that it is not used again unseen).
            malloc_trim(0);
            const double beforeMb = bench::statusMb(getpid(), "VmRSS:");
            bench::resetPeakMemory();
            s.restart();
            {
                ws::ArrayOfPlateTramaGPS reads;
                TGPSWS().SearchGPS(filter, reads);
                decodeMs = double(s.nsecsElapsed()) / 1e6;
            }
            decodeRises.push_back(bench::statusMb(getpid()) - beforeMb);
            SetServiceTransportFactory(previous);
            answerMb = double(answer.body.size()) / 1e6;
            if (it == 0)
                std::printf("answer: %.1f MB\n", answerMb);
        }
        totals.push_back(totalMs);
        gaps.push_back(gapMs);
        searches.push_back(t.searchMs);
        builds.push_back(t.buildMs);
        sends.push_back(t.sendMs);
        // From the calls being ready until the page has drawn them.
        pages.push_back(totalMs - t.searchMs - t.buildMs);
        services.push_back(serviceMs);
        decodes.push_back(decodeMs);
        std::printf("iteration %d: %.0f ms to drawn, GUI blocked at most %.1f ms\n", it, totalMs,
                    gapMs);
    }
    const double search = median(searches);
    const double service = median(services);
    const double decode = median(decodes);
    std::printf("reads: %d, iterations: %d (medians)\n", readCount, iterations);
    std::printf("  total to drawn:        %8.1f ms (min / median / max: %s)\n", median(totals),
                bench::minMedianMax(totals, "%.0f").c_str());
    std::printf("  service answer:        %8.1f ms\n", service);
    std::printf("  transfer:              %8.1f ms\n", std::max(0.0, search - service - decode));
    std::printf("  decode:                %8.1f ms, memory +%.0f MB (%.1f times the answer)\n",
                decode, median(decodeRises), answerMb > 0 ? median(decodeRises) / answerMb : 0.0);
    std::printf("  script build:          %8.1f ms\n", median(builds));
    std::printf("  page:                  %8.1f ms (of which on the GUI thread %.1f ms)\n",
                median(pages), median(sends));
    std::printf("  largest GUI block:     %8.1f ms\n", *std::max_element(gaps.begin(), gaps.end()));
    std::printf("  peak memory:           program %.0f MB (%.0f MB before the searches), page "
                "renderer %.0f MB\n",
                peak.programMb, startMb, peak.rendererMb);
    return 0;
}
