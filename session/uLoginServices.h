#pragma once
// The real implementations of the login's seams: the connection test on a
// thread of its own, the lookup page, the service wrapper and the desktop shell.

#include "session/uLoginFlow.h"
#include "session/uMyRegistry.h"

#include <QThread>
#include <atomic>
#include <chrono>

// Time-outs of one connection test: a host that accepts the connection and
// never answers must not keep the login waiting.
struct ConnectionTestTimeouts {
    std::chrono::milliseconds connect{15000};
    std::chrono::milliseconds total{30000};
};

// HTTP GET of url, body discarded. The response's status code, or 0 when no
// status came (refused, timed out, cancelled through cancel).
int GetHttpStatus(const QString& url, const ConnectionTestTimeouts& timeouts = {},
                  const std::atomic<bool>* cancel = nullptr);

// The connection test's thread: one GetHttpStatus of URL into StatusCode.
class TCheckConnection : public QThread {
    Q_OBJECT
public:
    TCheckConnection(const QString& url, const ConnectionTestTimeouts& timeouts,
                     QObject* parent = nullptr);
    // Cancels and waits for the request to end (about a second at most).
    ~TCheckConnection() override;

    const QString URL;
    // kNoAnswerYet until the request has ended.
    std::atomic<int> StatusCode{kNoAnswerYet};

    void Cancel() { cancel_ = true; }

protected:
    void run() override;

private:
    ConnectionTestTimeouts timeouts_;
    std::atomic<bool> cancel_{false};
};

class ThreadConnectionTester : public IConnectionTester {
public:
    explicit ThreadConnectionTester(ConnectionTestTimeouts timeouts = {}) : timeouts_(timeouts) {}
    std::unique_ptr<IConnectionTest> start(const QString& url) override;

private:
    ConnectionTestTimeouts timeouts_;
};

// The lookup page (LookupServer) at options.host.
class LookupPage : public IServerLookup {
public:
    explicit LookupPage(LookupServerOptions options = {}) : options_(std::move(options)) {}
    bool lookup(const QString& installationId, QString& privateUrl, QString& publicUrl,
                QString& database, const std::atomic<bool>& cancel) override;

private:
    LookupServerOptions options_;
};

// TGPSWS in the current session, as the login uses it.
class GpswsLoginService : public ILoginService {
public:
    bool UserAuth(const QString& name, const QString& password, const QString& database,
                  QString& userId, WebServiceGPS::ArrayOfUserPrivilege& privileges,
                  const std::atomic<bool>& cancel) override;
    bool GetInstallerVersion(QString& version, QString& path,
                             const std::atomic<bool>& cancel) override;
};

// The desktop's program for a file or link (a path, or a URL).
class DesktopShell : public IShell {
public:
    bool open(const QString& target) override;
};
