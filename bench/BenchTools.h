#pragma once
// What the benchmarks share besides their session (BenchSession.h): reading
// "--name=value" options and the measure of how long the GUI thread was
// blocked at most.

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <cstring>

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

} // namespace bench
