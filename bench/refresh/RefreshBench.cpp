// Positions refresh with a large fleet.
//
// For each iteration: the refresh timer's tick, the worker's search, the end
// handling on the GUI thread and the drawing of the vehicles. Reports the
// time from the tick until the vehicles are drawn, and the largest gap
// between the ticks of a 5 ms timer on the GUI thread meanwhile: how long the
// GUI thread was blocked at most.
//
// Without --real-page the page only records its scripts, and the service is
// the in-process stand-in.
//
// With --real-page the window shows the built map page (ol.html next to the
// program) in Qt WebEngine, headless (software rendering), and the vehicles
// count as drawn once the page's marker canvas has been drawn with them. Two
// rounds: first the stand-in's answer to the search served from memory (a
// server that sends the recorded, compressed answer, so the stand-in's own
// work is left out), then the stand-in in the loop. Each round reports the
// split: transfer (the HTTP exchange), decode (the answer read into the
// model), script (the page script built on the worker), hand-over (from the
// worker's end until the GUI thread has handed the script to the page) and
// page (until the page has drawn the markers).
//
// Memory: for each refresh the peak resident memory of the program and of
// its page renderer over it, and, as it ended, the program's resident memory
// and what its allocator holds in use (memory a refresh keeps shows there);
// each round ends with their min/median/max. With --standin-process the
// stand-in runs as a process of its own (qevtrak-standin), so the program's
// figures are its own; its peak is shown apart. Without it the stand-in runs
// in the program and its store counts in the program's memory.
//
//   bench_refresh [--vehicles=N] [--iterations=K] [--real-page] [--standin-process]
//   (defaults 10000, 5)

#include "bench/BenchHttp.h"
#include "bench/BenchSession.h"
#include "bench/BenchTools.h"
#include "mainwindow/testing/RecordingMapPage.h"
#include "mainwindow/thActualPositions.h"
#include "mainwindow/vMainQEVTRAK.h"
#include "session/IDialogs.h"
#include "session/uMyRegistry.h"
#include "standin/StandinDemo.h"
#include "standin/StandinServer.h"
#include "webservice/SoapHttpTransport.h"
#include "webservice/uGPSWS.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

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
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return done();
}

double ms(qint64 ns) {
    return double(ns) / 1e6;
}

// The program's HTTP transport, timing the exchange of each search.
std::atomic<qint64> lastSearchTransferNs{0};
// Set while the search whose answer is served from memory is made (on the
// GUI thread, before any refresh): its answer is kept in recordedSearchAnswer.
std::atomic<bool> recordSearchAnswer{false};
std::string recordedSearchAnswer;

class TimedTransport : public WebServiceGPS::ISoapTransport {
public:
    WebServiceGPS::SoapHttpResult post(const QString& url, const std::string& soapAction,
                                       const std::string& body) override {
        const qint64 start = SteadyNowNs();
        auto result = http_.post(url, soapAction, body);
        if (soapAction.find("SearchLastPosition") != std::string::npos) {
            lastSearchTransferNs = SteadyNowNs() - start;
            if (recordSearchAnswer)
                recordedSearchAnswer = result.body.toStdString();
        }
        return result;
    }

private:
    qev::SoapHttpTransport http_;
};

// Answers one SOAP request (body, SOAPAction) as the stand-in does.
using SoapAnswerer =
    std::function<standin::Server::Answer(const std::string& body, const std::string& action)>;

// The stand-in in this process.
SoapAnswerer answererIn(standin::Server& standin) {
    return [&standin](const std::string& body, const std::string& action) {
        return standin.answerSoap(body, action);
    };
}

// The stand-in's process, asked over HTTP.
SoapAnswerer answererAt(const std::string& address) {
    return [address](const std::string& body, const std::string& action) {
        httplib::Client client("http://" + address);
        standin::Server::Answer answer;
        const auto res =
            client.Post(standin::kServicePath, httplib::Headers{{"SOAPAction", action}}, body,
                        "text/xml; charset=utf-8");
        if (!res) {
            answer.status = 502;
            return answer;
        }
        answer.status = res->status;
        answer.body = res->body;
        answer.contentType = res->get_header_value("Content-Type");
        return answer;
    };
}

// Answers the search with a recorded answer, compressed once, and every other
// operation through the stand-in.
class MemoryServer {
public:
    MemoryServer(SoapAnswerer standin, const std::string& searchAnswer)
        : searchGzip_(std::make_shared<std::string>(
              standin::gzipText(searchAnswer, standin::kAnswerGzipLevel))),
          server_(standin::kServicePath, [gzip = searchGzip_, standin](const httplib::Request& req,
                                                                       httplib::Response& res) {
              const std::string action = req.get_header_value("SOAPAction");
              if (action.find("SearchLastPosition") != std::string::npos) {
                  bench::SendGzip(res, gzip);
                  return;
              }
              const auto a = standin(req.body, action);
              res.status = a.status;
              res.set_content(a.body, a.contentType);
          }) {}
    QString serviceUrl() const { return server_.url(standin::kServicePath); }
    std::size_t compressedBytes() const { return searchGzip_->size(); }

private:
    std::shared_ptr<const std::string> searchGzip_;
    bench::LoopbackServer server_;
};

struct Round {
    std::vector<double> totals, gaps, transfer, decode, script, handOver, page;
    // Memory of each refresh (MB): the peaks over it, and what the program
    // holds as it ended.
    std::vector<double> programPeak, rendererPeak, standinPeak, programAfter, heapAfter;
};

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void report(const char* title, const Round& r) {
    std::printf("%s: median tick to drawn %.1f ms (min / median / max: %s); largest GUI block "
                "%.1f ms\n",
                title, median(r.totals), bench::minMedianMax(r.totals).c_str(),
                *std::max_element(r.gaps.begin(), r.gaps.end()));
    if (!r.page.empty())
        std::printf("  split (medians): transfer %.1f, decode %.1f, script build %.1f, hand-over "
                    "%.1f, page %.1f ms\n",
                    median(r.transfer), median(r.decode), median(r.script), median(r.handOver),
                    median(r.page));
}

// The stand-in's process; 0 when it runs in the program.
qint64 standinPid = 0;

// The program's resident memory and heap in use as a round begins.
double roundStartMb = 0;
double roundStartHeapMb = 0;

void startRoundMemory() {
    roundStartMb = bench::statusMb(getpid(), "VmRSS:");
    roundStartHeapMb = bench::heapInUseMb();
}

// The memory figures of the refresh that just ended (its peaks counted from
// resetPeakMemory as it began), printed and kept in the round.
void noteRefreshMemory(Round& round) {
    const bench::PeakMemory peak = bench::peakMemory();
    const double after = bench::statusMb(getpid(), "VmRSS:");
    const double heap = bench::heapInUseMb();
    std::printf("  memory: program peak %.0f MB, page renderer peak %.0f MB", peak.programMb,
                peak.rendererMb);
    if (standinPid)
        std::printf(", stand-in peak %.0f MB", bench::peakRssMb(standinPid));
    std::printf("; program after %.0f MB resident, %.1f MB heap in use\n", after, heap);
    round.programPeak.push_back(peak.programMb);
    round.rendererPeak.push_back(peak.rendererMb);
    if (standinPid)
        round.standinPeak.push_back(bench::peakRssMb(standinPid));
    round.programAfter.push_back(after);
    round.heapAfter.push_back(heap);
}

void reportRoundMemory(const Round& r) {
    std::printf("  memory over the refreshes (min / median / max): program peak %s MB, page "
                "renderer peak %s MB%s%s\n",
                bench::minMedianMax(r.programPeak, "%.0f").c_str(),
                bench::minMedianMax(r.rendererPeak, "%.0f").c_str(),
                standinPid ? ", stand-in peak " : " (the stand-in, in the program, included)",
                standinPid ? (bench::minMedianMax(r.standinPeak, "%.0f") + " MB").c_str() : "");
    std::printf("  program as the round began %.0f MB resident, %.1f MB heap in use; after each "
                "refresh %s MB resident, %s MB heap in use (growth from the first to the last "
                "%+.1f MB)\n",
                roundStartMb, roundStartHeapMb, bench::minMedianMax(r.programAfter, "%.0f").c_str(),
                bench::minMedianMax(r.heapAfter).c_str(),
                r.heapAfter.empty() ? 0.0 : r.heapAfter.back() - r.heapAfter.front());
}

// A number of the page's state (qevPageState); -1 without an answer.
int pageState(QWebEnginePage* page, const char* name) {
    int value = -1;
    bool answered = false;
    page->runJavaScript(QStringLiteral("qevPageState().") + QLatin1String(name),
                        [&](const QVariant& v) {
                            value = v.toInt();
                            answered = true;
                        });
    waitFor([&] { return answered; }, 60000);
    return value;
}

// The number of times the page's marker canvas was drawn; -1 without an answer.
int markerDraws(QWebEnginePage* page) {
    return pageState(page, "markerDraws");
}

// One refresh from the tick until drawn; false (with a message) when the
// fleet was not drawn.
bool refreshOnce(TfMainQEVTRAK& window, RecordingMapPage& recorder, QWebEnginePage* webPage,
                 bench::GapMonitor& monitor, int iteration, Round& round) {
    recorder.clearScripts();
    const int drawsBefore = webPage ? markerDraws(webPage) : 0;
    RefreshResult::Timing timing;
    qint64 handedOverNs = 0;
    const auto connection = QObject::connect(&window.vehicles(), &VehiclesLayer::refreshEnded,
                                             &window.vehicles(), [&](const RefreshResult& result) {
                                                 // Connected after the window: runs once it has
                                                 // handed the scripts over (a large
                                                 // fleet: the first of its runs).
                                                 timing = result.timing;
                                                 handedOverNs = SteadyNowNs();
                                             });
    bench::resetPeakMemory();
    monitor.start();
    const qint64 tickNs = SteadyNowNs();
    window.tActualPositionsTimer();
    waitFor(
        [&] { return !window.vehicles().isRefreshRunning() && window.vehicles().drawingSent(); },
        60000);
    // A fleet sent in runs counts as drawn whole once its last run went.
    const QString sent = recorder.scripts().join(QLatin1Char('\n'));
    qsizetype drawn = sent.contains(QStringLiteral("endActualPositions()"))
                          ? qsizetype(window.vehicles().lastPositions().size())
                          : sent.count(QStringLiteral("addActualPosition("));
    if (webPage) {
        // Drawn once the canvas has been drawn after the script ran.
        int draws = drawsBefore;
        waitFor(
            [&] {
                draws = markerDraws(webPage);
                return draws > drawsBefore;
            },
            60000);
        drawn = draws > drawsBefore ? qsizetype(window.vehicles().lastPositions().size()) : 0;
    }
    const qint64 endNs = SteadyNowNs();
    const double gap = monitor.stopMs();
    QObject::disconnect(connection);
    if (window.vehicles().isRefreshRunning() ||
        drawn != qsizetype(window.vehicles().lastPositions().size()) ||
        window.vehicles().lastPositions().empty()) {
        std::fprintf(stderr, "iteration %d: refresh did not draw the fleet (%lld markers)\n",
                     iteration, static_cast<long long>(drawn));
        return false;
    }
    const double total = ms(endNs - tickNs);
    std::printf("iteration %d: tick to drawn %.1f ms, GUI thread blocked at most %.1f ms, %lld "
                "markers",
                iteration, total, gap, static_cast<long long>(drawn));
    if (webPage) {
        const qint64 transfer = lastSearchTransferNs.load();
        std::printf(" (trim %.1f, transfer %.1f, decode %.1f, notify %.1f, script %.1f, hand-over "
                    "%.1f, page %.1f ms, of which its last drawing %d ms)\n",
                    ms(timing.trimNs), ms(transfer), ms(timing.searchNs - transfer),
                    ms(timing.notifyNs), ms(timing.scriptNs), ms(handedOverNs - timing.endedAtNs),
                    ms(endNs - handedOverNs), pageState(webPage, "lastDrawMs"));
        round.transfer.push_back(ms(transfer));
        round.decode.push_back(ms(timing.searchNs - transfer));
        round.script.push_back(ms(timing.scriptNs));
        round.handOver.push_back(ms(handedOverNs - timing.endedAtNs));
        round.page.push_back(ms(endNs - handedOverNs));
    } else {
        std::printf(" in %lld script run(s)\n", static_cast<long long>(recorder.scripts().size()));
    }
    round.totals.push_back(total);
    round.gaps.push_back(gap);
    noteRefreshMemory(round);
    return true;
}

} // namespace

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
    const int vehicles = bench::argValue(argc, argv, "--vehicles", 10000);
    const int iterations = std::max(1, bench::argValue(argc, argv, "--iterations", 5));

    // Settings of this run only.
    QTemporaryDir home;
    bench::UseUserFoldersIn(home);
    QApplication app(argc, argv);
    // The benchmark's own service session, which its calls use.
    const qev::OwnedServiceSession session;
    // The figures only: the drawing's warnings about vehicles without icons
    // would bury them.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    ScopedScriptedDialogs dialogs;
    SetServiceTransportFactory([] { return std::make_unique<TimedTransport>(); });

    const bool ownProcess = hasFlag(argc, argv, "--standin-process");
    std::unique_ptr<standin::Server> server;
    bench::StandinProcess process;
    std::string standinUrl;
    SoapAnswerer answerer;
    QElapsedTimer setup;
    setup.start();
    if (ownProcess) {
        if (!process.start(vehicles))
            return 1;
        std::printf("fleet: %d vehicles, the stand-in in a process of its own, started in %lld "
                    "ms\n",
                    vehicles, setup.elapsed());
        if (!bench::LogIn(process.address(), process.serviceUrl(), process.login()))
            return 1;
        standinPid = process.pid();
        standinUrl = process.serviceUrl();
        answerer = answererAt(process.address());
    } else {
        server = std::make_unique<standin::Server>();
        const standin::DemoLogin login = standin::createDemoData(server->store(), vehicles);
        std::printf("fleet: %d vehicles, demo data made in %lld ms\n", vehicles, setup.elapsed());
        if (!bench::StartAndLogIn(*server, login))
            return 1;
        standinUrl = server->serviceUrl();
        answerer = answererIn(*server);
    }

    {
        // The search alone, on this thread, for comparison; its answer is
        // the one served from memory.
        QElapsedTimer clock;
        clock.start();
        WebServiceGPS::ArrayOfPlateTramaGPS reads;
        WebServiceGPS::ArrayOfMsgGarmin sent, received;
        TGPSWS service;
        service.SetSilent(true);
        recordSearchAnswer = true;
        const bool ok = service.SearchLastPosition({}, 200, reads, sent, received);
        recordSearchAnswer = false;
        std::printf("search alone: %s, %zu vehicles in %lld ms (answer %zu bytes)\n",
                    ok ? "answered" : "failed", reads.size(), clock.elapsed(),
                    recordedSearchAnswer.size());
        const auto logged =
            server ? server->requests("SearchLastPosition") : std::vector<standin::LoggedRequest>{};
        if (!logged.empty()) {
            clock.restart();
            const auto answer = server->answerSoap(logged.back().body, [&] {
                for (const auto& h : logged.back().headers)
                    if (h.first == "SOAPAction")
                        return h.second;
                return std::string();
            }());
            const qint64 answerMs = clock.elapsed();
            clock.restart();
            const std::size_t gzipBytes =
                standin::gzipText(answer.body, standin::kAnswerGzipLevel).size();
            std::printf("  of which the service's answer: %lld ms (%zu bytes; gzip level %d: "
                        "%zu bytes in %lld ms)\n",
                        answerMs, answer.body.size(), standin::kAnswerGzipLevel, gzipBytes,
                        clock.elapsed());
        }
    }

    RecordingMapPage recorder;
    TfMainQEVTRAK window(QStringList{}, realPage ? nullptr : &recorder);
    QWebEnginePage* webPage = nullptr;
    if (realPage) {
        window.resize(1280, 800);
        window.show();
        waitFor([&] { return window.isMapReady(); }, 120000);
        webPage = window.findChild<QWebEngineView*>(QStringLiteral("Chromium1"))->page();
    } else {
        recorder.sendFromPage(QStringLiteral("QEVJS_FINISHINIT"));
        waitFor([&] { return window.isMapReady(); }, 120000);
    }
    if (!window.isMapReady()) {
        std::fprintf(stderr, "the window did not get ready\n");
        return 1;
    }

    bench::GapMonitor monitor;
    std::unique_ptr<MemoryServer> memory;
    if (realPage && !recordedSearchAnswer.empty()) {
        memory = std::make_unique<MemoryServer>(answerer, recordedSearchAnswer);
        // Only the compressed answer stays: the program's memory is what is measured.
        std::string().swap(recordedSearchAnswer);
        qev::CurrentServiceSession().setAddress(memory->serviceUrl());
        std::printf("-- the search answered from memory (%zu bytes compressed)\n",
                    memory->compressedBytes());
        Round fromMemory;
        startRoundMemory();
        for (int i = 0; i < iterations; ++i)
            if (!refreshOnce(window, recorder, webPage, monitor, i, fromMemory))
                return 1;
        report("answer from memory", fromMemory);
        reportRoundMemory(fromMemory);
        qev::CurrentServiceSession().setAddress(QString::fromStdString(standinUrl));
        std::printf("-- the stand-in in the loop\n");
    }
    std::string().swap(recordedSearchAnswer);
    Round inLoop;
    startRoundMemory();
    for (int i = 0; i < iterations; ++i)
        if (!refreshOnce(window, recorder, webPage, monitor, i, inLoop))
            return 1;
    {
        // The drawing step of the end handling alone, for the breakdown.
        WebServiceGPS::ArrayOfPlateTramaGPS copy = window.vehicles().lastPositions();
        QElapsedTimer clock;
        clock.start();
        window.vehicles().ShowLastPositions(std::move(copy));
        std::printf("drawing alone (ShowLastPositions, GUI thread): %.1f ms\n",
                    double(clock.nsecsElapsed()) / 1e6);
    }
    report("stand-in in the loop", inLoop);
    reportRoundMemory(inLoop);
    memory.reset();
    if (server)
        server->stop();
    return 0;
}
