#pragma once
// An HTTP server on a free port of 127.0.0.1, answering from a thread of its
// own while it lives. Add handlers through server() before start().

#include <QString>
#include <QTcpServer>
#include <chrono>
#include <condition_variable>
#include <httplib.h>
#include <mutex>
#include <thread>

namespace qevtest {

class LocalHttpServer {
public:
    LocalHttpServer() = default;
    ~LocalHttpServer() {
        raise(stopping_);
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
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, duration, [this] { return stopping_; });
    }

    // For handlers that hold a request for the test: waits until the test
    // calls release() or the server stops.
    void hold() const {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || released_; });
    }
    // Lets every held request, and every later one, go.
    void release() { raise(released_); }

private:
    // Sets one of the flags the waiting handlers look at and wakes them.
    void raise(bool& flag) {
        {
            const std::lock_guard lock(mutex_);
            flag = true;
        }
        wake_.notify_all();
    }

    httplib::Server server_;
    std::thread thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable wake_;
    bool stopping_ = false;
    bool released_ = false;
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
