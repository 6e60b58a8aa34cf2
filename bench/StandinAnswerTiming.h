// Times the stand-in's answer to one request without HTTP: the answer's text,
// then its gzip at the answering level, as the stand-in's answer benchmarks
// report them.
#pragma once

#include "standin/StandinServer.h"

#include <QElapsedTimer>

#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct AnswerTimes {
    std::vector<double> answers; // wall time of each answer, ms
    std::vector<double> cpus;    // the answering thread's CPU time of each, ms
    std::vector<double> zips;    // its gzip's wall time, ms
    std::size_t bytes = 0, zipped = 0;
};

// Answers body `iterations` times; false (told on stderr) when an answer is
// not a success or `accept` refuses its text.
// The calling thread's own CPU time, ms: the figure that other load on the
// machine disturbs least.
inline double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

inline bool timeStandinAnswers(standin::Server& server, const std::string& body,
                               const std::string& action, int iterations, AnswerTimes& out,
                               const std::function<bool(const std::string&)>& accept = {}) {
    for (int i = 0; i < iterations; ++i) {
        QElapsedTimer clock;
        clock.start();
        const double cpuStart = threadCpuMs();
        const auto a = server.answerSoap(body, action);
        out.answers.push_back(double(clock.nsecsElapsed()) / 1e6);
        out.cpus.push_back(threadCpuMs() - cpuStart);
        if (a.status != 200 || (accept && !accept(a.body))) {
            std::fprintf(stderr, "status %d: %.300s\n", a.status, a.body.c_str());
            return false;
        }
        clock.restart();
        out.zipped = standin::gzipText(a.body, standin::kAnswerGzipLevel).size();
        out.zips.push_back(double(clock.nsecsElapsed()) / 1e6);
        out.bytes = a.body.size();
    }
    return true;
}

} // namespace bench
