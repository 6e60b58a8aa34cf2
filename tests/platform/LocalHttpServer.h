#pragma once
// An HTTP server on a free port of 127.0.0.1, answering from a thread of its
// own while it lives. Add handlers through server() before start().

#include <QString>
#include <QTcpServer>
#include <atomic>
#include <chrono>
#include <httplib.h>
#include <thread>

namespace qevtest {

class LocalHttpServer {
public:
    LocalHttpServer() = default;
    ~LocalHttpServer() {
        stopping_ = true;
        server_.stop();
        if (thread_.joinable())
            thread_.join();
    }
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    httplib::Server& server() { return server_; }

    // Listens and accepts from now on.
    void start() {
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() only reaches a server that is already accepting.
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    int port() const { return port_; }
    QString hostAndPort() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    QString url(const QString& path) const {
        return QStringLiteral("http://") + hostAndPort() + path;
    }

    // For slow handlers: waits, but no longer than until the server stops.
    void pause(std::chrono::milliseconds duration) const {
        const auto end = std::chrono::steady_clock::now() + duration;
        while (!stopping_ && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // For handlers that hold a request for the test: waits until release
    // holds or the server stops.
    void holdUntil(const std::atomic<bool>& release) const {
        while (!stopping_ && !release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    httplib::Server server_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    int port_ = -1;
};

// A port of 127.0.0.1 where nothing listens.
inline int unusedLocalPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace qevtest
