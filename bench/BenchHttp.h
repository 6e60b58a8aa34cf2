#pragma once
// What the benchmarks that serve answers themselves share: a server on the
// loopback and a compressed answer sent without a copy.

#include <QString>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace bench {

// Answers every POST to path with handler, on a thread of its own, from when
// it is made until it goes.
class LoopbackServer {
public:
    LoopbackServer(const std::string& path, httplib::Server::Handler handler) {
        http_.Post(path, std::move(handler));
        port_ = http_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { http_.listen_after_bind(); });
        // Requests wait in the socket's backlog until the server runs.
        while (!http_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServer() {
        http_.stop();
        thread_.join();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    QString url(const std::string& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(QString::fromStdString(path));
    }

private:
    httplib::Server http_;
    int port_ = 0;
    std::thread thread_;
};

// Sends a gzip-compressed XML body, read from the one copy kept.
inline void SendGzip(httplib::Response& res, std::shared_ptr<const std::string> gzip) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content_provider(gzip->size(), "text/xml; charset=utf-8",
                             [gzip](size_t offset, size_t length, httplib::DataSink& sink) {
                                 sink.write(gzip->data() + offset,
                                            std::min(length, gzip->size() - offset));
                                 return true;
                             });
}

} // namespace bench
