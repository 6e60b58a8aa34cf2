// Start-up with a large fleet: from the program's process start until the
// vehicles are drawn on the real map page, and the longest stretch the GUI
// thread is blocked meanwhile.
//
// The stand-in runs in this process with the demo fleet; the program runs as
// a child process of this one (this executable again), started with a ticket
// as a host application starts it, so no login window shows. The login's own
// pauses (its fade-in and its waits for the connection test) come on top when
// the user logs in; they are reported apart. The child shows the main window
// headless (offscreen, software rendering) and reports when the page's marker
// canvas has drawn every vehicle, with every GUI-thread block over 50 ms,
// and the peak resident memory of the program and of its page renderer until
// then (the stand-in's memory is this process's, not the program's).
//
//   bench_startup [--vehicles=N,...] [--iterations=K]   (defaults 1000,10000 and 5)
//
// Each fleet size ends with the min/median/max over the runs of the time to
// drawn, of the longest GUI-thread block and of the peak memory.

#include "bench/BenchSession.h"
#include "bench/BenchTools.h"
#include "mainwindow/MainWindowWidgets.h"
#include "mainwindow/vMainQEVTRAK.h"
#include "session/uMyRegistry.h"
#include "session/uStartup.h"
#include "standin/StandinDemo.h"
#include "standin/StandinServer.h"
#include "webservice/uGPSWS.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr char kChildVariable[] = "QEV_BENCH_STARTUP_CHILD";
constexpr qint64 kReportedBlockNs = 50'000'000;
// The login window's own pauses (see the login): a fade-in of ten 50 ms steps
// and at least one 500 ms wait for the connection test.
constexpr int kLoginFadeInMs = 10 * 50;
constexpr int kLoginConnectionWaitMs = 500;

qint64 steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString argText(int argc, char** argv, const char* name, const QString& fallback) {
    const std::size_t n = std::strlen(name);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=')
            return QString::fromLocal8Bit(argv[i] + n + 1);
    return fallback;
}

// ---- The program's side --------------------------------------------------------------

// Watches the GUI thread (a 5 ms timer: every gap over 50 ms is a block) and
// the page, and reports on standard output once every vehicle is drawn.
class StartupWatch : public QObject {
public:
    StartupWatch(TfMainQEVTRAK& window, qint64 startNs) : QObject(&window), window_(window) {
        startNs_ = startNs;
        madeNs_ = last_ = steadyNs();
        ticks_.setInterval(5);
        ticks_.setTimerType(Qt::PreciseTimer);
        connect(&ticks_, &QTimer::timeout, this, [this] { tick(); });
        ticks_.start();
        poll_.setInterval(20);
        connect(&poll_, &QTimer::timeout, this, [this] { poll(); });
        poll_.start();
    }

private:
    // A block is named by the loading steps the please-wait panel showed
    // at the tick before it and shows at its end ("-": none).
    void tick() {
        const qint64 now = steadyNs();
        const MainWindowWidgets& ui = window_.widgets();
        // The step's own line, without the panel's "please wait" line.
        const QString step = ui.isPleaseWaitShown()
                                 ? ui.pleaseWaitText().section(QLatin1Char('\n'), 0, 0)
                                 : QStringLiteral("-");
        longest_ = std::max(longest_, now - last_);
        if (now - last_ > kReportedBlockNs)
            blocks_.push_back(
                {last_ - startNs_, now - last_,
                 step == lastStep_ ? step : lastStep_ + QStringLiteral(" > ") + step});
        last_ = now;
        lastStep_ = step;
    }

    void poll() {
        if (asked_ || !window_.isMapReady())
            return;
        auto* view = window_.findChild<QWebEngineView*>(QStringLiteral("Chromium1"));
        qsizetype reads = 0;
        for (const auto& entry : window_.vehicles().lastPositions())
            reads += qsizetype(entry.trama.size());
        if (!view || reads == 0)
            return;
        asked_ = true;
        view->page()->runJavaScript(QStringLiteral("qevPageState().drawnVehicles"),
                                    [this, reads](const QVariant& drawn) {
                                        asked_ = false;
                                        if (drawn.toLongLong() == reads)
                                            report(reads);
                                    });
    }

    void report(qsizetype reads) {
        tick();
        poll_.stop();
        ticks_.stop();
        std::printf("DRAWN %lld %lld\n", static_cast<long long>(steadyNs()),
                    static_cast<long long>(reads));
        std::printf("WINDOW %.1f\nLONGEST %.1f\n", double(madeNs_ - startNs_) / 1e6,
                    double(longest_) / 1e6);
        const bench::PeakMemory peak = bench::peakMemory();
        std::printf("MEMORY %.1f %.1f\n", peak.programMb, peak.rendererMb);
        for (const Block& b : blocks_)
            std::printf("BLOCK %.1f %.1f %s\n", double(b.at) / 1e6, double(b.length) / 1e6,
                        qPrintable(b.step));
        std::fflush(stdout);
        window_.close();
    }

    TfMainQEVTRAK& window_;
    qint64 startNs_ = 0;
    qint64 last_ = 0;
    qint64 madeNs_ = 0;  // when the main window had been made
    qint64 longest_ = 0; // the longest gap between ticks
    QString lastStep_ = QStringLiteral("-");
    QTimer ticks_, poll_;
    bool asked_ = false;
    struct Block {
        qint64 at = 0; // since start
        qint64 length = 0;
        QString step;
    };
    std::vector<Block> blocks_;
};

int runProgram(char* program) {
    const qint64 startNs = steadyNs();
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    // Started with the ticket as its one argument, as a host application does.
    QByteArray ticket = qgetenv(kChildVariable);
    char* args[] = {program, ticket.data(), nullptr};
    return RunQevtrak(2, args,
                      [startNs](const QStringList& params) -> std::unique_ptr<QWidget> {
                          auto window = std::make_unique<TfMainQEVTRAK>(params);
                          fMainQEVTRAK = window.get();
                          new StartupWatch(*window, startNs);
                          // A run that never draws ends rather than hanging the benchmark.
                          QTimer::singleShot(180000, [] { std::_Exit(3); });
                          return window;
                      },
                      {});
}

// ---- The benchmark's side ------------------------------------------------------------

struct Run {
    double drawnMs = 0;
    double longestBlockMs = 0;
    double windowMs = 0;                  // from the program's start until its main window was made
    double programMb = 0, rendererMb = 0; // peak resident memory until drawn
    QStringList blocks;
};

bool runOnce(const char* self, const QString& ticket, Run& run) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVariable), ticket);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setStandardErrorFile(QProcess::nullDevice());
    const qint64 spawnNs = steadyNs();
    child.start(QString::fromLocal8Bit(self), {});
    if (!child.waitForStarted(30000) || !child.waitForFinished(200000)) {
        child.kill();
        child.waitForFinished(5000);
        std::fprintf(stderr, "the program did not finish\n");
        return false;
    }
    bool drawn = false;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.value(0) == "DRAWN" && f.size() >= 3) {
            drawn = true;
            run.drawnMs = double(f[1].toLongLong() - spawnNs) / 1e6;
        } else if (f.value(0) == "LONGEST" && f.size() >= 2) {
            run.longestBlockMs = f[1].toDouble();
        } else if (f.value(0) == "MEMORY" && f.size() >= 3) {
            run.programMb = f[1].toDouble();
            run.rendererMb = f[2].toDouble();
        } else if (f.value(0) == "WINDOW" && f.size() >= 2) {
            run.windowMs = f[1].toDouble();
        } else if (f.value(0) == "BLOCK" && f.size() >= 3) {
            const QString step =
                QString::fromUtf8(line.mid(f[0].size() + f[1].size() + f[2].size() + 3));
            run.blocks << QStringLiteral("%1 ms at %2 ms%3")
                              .arg(QString::fromLatin1(f[2]), QString::fromLatin1(f[1]),
                                   step.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(step));
        }
    }
    if (!drawn)
        std::fprintf(stderr, "the program ended (code %d) without drawing the vehicles\n",
                     child.exitCode());
    return drawn;
}

int runBenchmark(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    const int iterations = std::max(1, argText(argc, argv, "--iterations", "5").toInt());
    std::vector<int> sizes;
    for (const QString& n : argText(argc, argv, "--vehicles", "1000,10000").split(','))
        sizes.push_back(n.toInt());

    std::printf("login pauses, not in the figures below: fade-in %d ms, then %d ms per wait for "
                "the connection test (at least one)\n",
                kLoginFadeInMs, kLoginConnectionWaitMs);
    // The benchmark's own service session, which its login uses.
    const qev::OwnedServiceSession session;
    for (const int vehicles : sizes) {
        // Settings of this fleet's runs only, shared with the program.
        QTemporaryDir home;
        bench::UseUserFoldersIn(home);
        standin::Server server;
        const standin::DemoLogin login = standin::createDemoData(server.store(), vehicles);
        if (!bench::StartAndLogIn(server, login))
            return 1;
        std::vector<double> drawn, longest, programMb, rendererMb;
        for (int i = 0; i < iterations; ++i) {
            Run run;
            if (!runOnce(argv[0], qev::CurrentServiceSession().ticket(), run))
                return 1;
            std::printf(
                "%d vehicles, run %d: process start to vehicles drawn %.1f ms (main "
                "window made %.1f ms after main), longest GUI block from then %.1f ms; peak "
                "memory: program %.0f MB, page renderer %.0f MB%s%s\n",
                vehicles, i, run.drawnMs, run.windowMs, run.longestBlockMs, run.programMb,
                run.rendererMb, run.blocks.isEmpty() ? "" : "; blocks over 50 ms: ",
                qPrintable(run.blocks.join(QStringLiteral(", "))));
            drawn.push_back(run.drawnMs);
            longest.push_back(run.longestBlockMs);
            programMb.push_back(run.programMb);
            rendererMb.push_back(run.rendererMb);
        }
        std::printf("%d vehicles, %zu runs (min / median / max): process start to vehicles drawn "
                    "%s ms; longest GUI block %s ms; peak memory: program %s MB, page renderer "
                    "%s MB\n",
                    vehicles, drawn.size(), bench::minMedianMax(drawn).c_str(),
                    bench::minMedianMax(longest).c_str(),
                    bench::minMedianMax(programMb, "%.0f").c_str(),
                    bench::minMedianMax(rendererMb, "%.0f").c_str());
        std::fflush(stdout);
        server.stop();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet(kChildVariable))
        return runProgram(argv[0]);
    return runBenchmark(argc, argv);
}
