#pragma once
// What the benchmarks share besides their session (BenchSession.h): reading
// "--name=value" options, the measure of how long the GUI thread was blocked
// at most, min/median/max of a series and the peak memory of the program and
// of its page renderer.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace bench {

// The value of "--name=value" among the arguments, or the fallback.
inline int argValue(int argc, char** argv, const char* name, int fallback) {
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

// "min / median / max" of a series, with the given number format.
inline std::string minMedianMax(std::vector<double> values, const char* format = "%.1f") {
    if (values.empty())
        return "-";
    std::sort(values.begin(), values.end());
    const auto one = [format](double v) {
        char text[32];
        std::snprintf(text, sizeof text, format, v);
        return std::string(text);
    };
    return one(values.front()) + " / " + one(values[values.size() / 2]) + " / " +
           one(values.back());
}

// A process's memory figure of /proc/<pid>/status (field "VmHWM:", the peak
// resident memory, or "VmRSS:", the resident memory now) in MB; 0 when it
// cannot be read.
inline double statusMb(qint64 pid, const char* field = "VmHWM:") {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field)))
                       .trimmed()
                       .split(' ')
                       .value(0)
                       .toDouble() /
                   1024.0;
    return 0;
}

inline double peakRssMb(qint64 pid) {
    return statusMb(pid);
}

// The peak resident memory in MB of this program, and the largest among its
// page renderers: Qt WebEngine starts zygote processes, and each renderer is
// forked by one of them (keeping the zygote's command line), so a renderer is
// a process two or more levels below this one.
struct PeakMemory {
    double programMb = 0;
    double rendererMb = 0;
};

// This program's processes below it, each with how many levels below it is.
inline std::vector<std::pair<qint64, int>> descendants() {
    // Parent of every process, from /proc/<pid>/stat ("pid (name) state ppid ...").
    std::vector<std::pair<qint64, qint64>> parents;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& name : pids) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        if (close >= 0)
            parents.emplace_back(pid, text.mid(close + 2).split(' ').value(1).toLongLong());
    }
    std::vector<std::pair<qint64, int>> below;
    for (const auto& entry : parents) {
        qint64 pid = entry.first;
        for (int level = 1; level <= 8 && pid > 1; ++level) {
            const auto found = std::find_if(parents.begin(), parents.end(),
                                            [pid](const auto& p) { return p.first == pid; });
            if (found == parents.end())
                break;
            pid = found->second;
            if (pid == getpid()) {
                below.emplace_back(entry.first, level);
                break;
            }
        }
    }
    return below;
}

// What the program's allocator holds in use now, in MB: the memory a
// refresh leaves behind, which the resident size, kept up by freed pages the
// allocator has not given back, does not show.
inline double heapInUseMb() {
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

inline PeakMemory peakMemory() {
    PeakMemory peak;
    peak.programMb = peakRssMb(getpid());
    for (const auto& [pid, level] : descendants())
        if (level >= 2)
            peak.rendererMb = std::max(peak.rendererMb, peakRssMb(pid));
    return peak;
}

// Starts the peaks of peakMemory afresh from the memory in use now (what
// setting up the benchmark took is left out).
inline void resetPeakMemory() {
    const auto reset = [](qint64 pid) {
        QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(pid));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
    };
    reset(getpid());
    for (const auto& entry : descendants())
        reset(entry.first);
}

} // namespace bench
