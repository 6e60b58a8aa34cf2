/*
 * Connection tests run one HTTP GET on a worker thread whose result the login polls, while the
 * lookup, service and shell wrappers pass the caller's cancel flag to the functions they forward
 * to. ThreadConnectionTester::start builds a ThreadConnectionTest that owns a TCheckConnection and
 * starts it at once. statusCode then reads the thread's atomic StatusCode, which keeps its initial
 * value until run stores the result. Destroying a test cancels and joins the thread, so a test can
 * be dropped while its request is still running.
 */
#include "session/uLoginServices.h"

#include "platform/HttpClient.h"

#include <QDesktopServices>
#include <QUrl>

int GetHttpStatus(const QString& url, const ConnectionTestTimeouts& timeouts,
                  const std::atomic<bool>* cancel) {
    qev::HttpClient client;
    client.setConnectTimeout(timeouts.connect);
    client.setTotalTimeout(timeouts.total);
    client.setCancelFlag(cancel);
    const qev::HttpResponse response = client.get(url);
    // An incomplete request (refused, timed out or cancelled) gives 0, while any answer gives its
    // status: a 404 reply returns 404.
    return response.completed ? static_cast<int>(response.status) : 0;
}

TCheckConnection::TCheckConnection(const QString& url, const ConnectionTestTimeouts& timeouts,
                                   QObject* parent)
    : QThread(parent), URL(url), timeouts_(timeouts) {}

TCheckConnection::~TCheckConnection() {
    // Setting the flag before wait lets the request end early, so wait does not last until the
    // total time-out.
    Cancel();
    wait();
}

void TCheckConnection::run() {
    // Runs on the worker thread, and the atomic store means a poller on another thread sees either
    // the initial value or the final status.
    StatusCode = GetHttpStatus(URL, timeouts_, &cancel_);
}

namespace {

class ThreadConnectionTest : public IConnectionTest {
public:
    ThreadConnectionTest(const QString& url, const ConnectionTestTimeouts& timeouts)
        : thread_(url, timeouts) {
        // Started in the constructor, so the request is under way as soon as start returns.
        thread_.start();
    }
    int statusCode() const override { return thread_.StatusCode; }
    void cancel() override { thread_.Cancel(); }

private:
    // Destroyed with the test, and its destructor cancels and joins.
    TCheckConnection thread_;
};

} // namespace

std::unique_ptr<IConnectionTest> ThreadConnectionTester::start(const QString& url) {
    return std::make_unique<ThreadConnectionTest>(url, timeouts_);
}

bool LookupPage::lookup(const QString& installationId, QString& privateUrl, QString& publicUrl,
                        QString& database, const std::atomic<bool>& cancel) {
    // A copy, so options_ never keeps a pointer to a flag that lives only for this call.
    LookupServerOptions options = options_;
    options.cancel = &cancel;
    return LookupServer(installationId, privateUrl, publicUrl, database, options);
}

bool GpswsLoginService::UserAuth(const QString& name, const QString& password,
                                 const QString& database, [[maybe_unused]] QString& userId,
                                 WebServiceGPS::ArrayOfUserPrivilege& privileges,
                                 const std::atomic<bool>& cancel) {
    TGPSWS ws;
    ws.SetCancelFlag(&cancel);
#if defined(WEBSERVICEGPS_VARIANT_LIBRARY)
    // This variant's UserAuth takes no userId, so userId is left as the caller passed it.
    return ws.UserAuth(name, password, database, privileges);
#else
    return ws.UserAuth(name, password, database, userId, privileges);
#endif
}

bool GpswsLoginService::GetInstallerVersion([[maybe_unused]] QString& version,
                                            [[maybe_unused]] QString& path,
                                            [[maybe_unused]] const std::atomic<bool>& cancel) {
#if defined(WEBSERVICEGPS_VARIANT_LIBRARY)
    // The library's service has no installer; its login never asks.
    return false;
#else
    TGPSWS ws;
    ws.SetCancelFlag(&cancel);
    return ws.GetInstallerVersion(version, path);
#endif
}

bool DesktopShell::open(const QString& target) {
    // fromUserInput lets target be a local path as well as a URL.
    return QDesktopServices::openUrl(QUrl::fromUserInput(target));
}
