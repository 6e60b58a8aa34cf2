#pragma once
// What the login does, without its window: finding a server that answers
// (stored address, else the installation identifier through the lookup page,
// else the connection-error dialog), checking the client's version against the
// server's installer and logging the user in. Everything that leaves the
// process or blocks for a person sits behind the small interfaces below; the
// login window and the tests provide them.
//
// Compiled twice: for the program and, with the service model's library
// variant, for the companion library, which has no version check and no user
// identifier.

#include "platform/WorkerPool.h"
#include "webservice/ServiceCallAway.h"
#include "webservice/uGPSWS.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

// The session's user, set by a successful login and read by the windows that
// report who is working. SessionUserId stays empty in the library, whose
// service has no user identifiers.
extern QString SessionUserName;
extern QString SessionUserId;

// The status a connection test reports while no answer has come.
constexpr int kNoAnswerYet = -123;

// ---------------------------------------------------------------------------
// Seams

// One connection test running in the background.
class IConnectionTest {
public:
    virtual ~IConnectionTest() = default;
    // The HTTP status once the test has ended (0 or another non-200 code when
    // the request failed); kNoAnswerYet while it runs. Any thread may ask.
    virtual int statusCode() const = 0;
    // Makes a running test end soon without an answer.
    virtual void cancel() = 0;
};

class IConnectionTester {
public:
    virtual ~IConnectionTester() = default;
    // Starts an HTTP GET of url; nullptr when it could not be started.
    // Destroying the test cancels it if it still runs.
    virtual std::unique_ptr<IConnectionTest> start(const QString& url) = 0;
};

class IServerLookup {
public:
    virtual ~IServerLookup() = default;
    // LookupServer's contract: the addresses of the installation's servers
    // and its database; false when the page gives none. Raised from another
    // thread, cancel makes the lookup end soon, not found.
    virtual bool lookup(const QString& installationId, QString& privateUrl, QString& publicUrl,
                        QString& database, const std::atomic<bool>& cancel) = 0;
};

// What the user chose in the connection-error dialog.
struct ConnectionErrorChoice {
    enum Result { ConnectToAddress = 1, Cancel = 2, UseInstallationId = 6 };
    int result = Cancel;
    QString serverAddress;  // the address box's text
    QString installationId; // the identifier box's text
};

class IConnectionErrorDialog {
public:
    virtual ~IConnectionErrorDialog() = default;
    // Shows the dialog with addresses offered in the address list (in order;
    // empty ones and repeats are left out, the last one offered is selected)
    // and installationId, when not empty, in the identifier list.
    virtual ConnectionErrorChoice ask(const QStringList& addresses,
                                      const QString& installationId) = 0;
};

// The two service calls of the login. In the library userId is left alone.
// The login makes them (and the lookup) on a worker thread of its own, one at
// a time; each gets a flag of its own that, raised from the GUI thread, makes
// it end soon, failed and with nothing asked.
class ILoginService {
public:
    virtual ~ILoginService() = default;
    virtual bool UserAuth(const QString& name, const QString& password, const QString& database,
                          QString& userId, WebServiceGPS::ArrayOfUserPrivilege& privileges,
                          const std::atomic<bool>& cancel) = 0;
    virtual bool GetInstallerVersion(QString& version, QString& path,
                                     const std::atomic<bool>& cancel) = 0;
};

// Opens a file or a link with the desktop's program for it.
class IShell {
public:
    virtual ~IShell() = default;
    virtual bool open(const QString& target) = 0;
};

// The window side of the login.
class ILoginHost {
public:
    virtual ~ILoginHost() = default;
    // The status line. The flow goes back to the event loop whenever it waits,
    // so a change is painted while the answer is awaited.
    virtual void setStateText(const QString& text) = 0;
    virtual void setStateVisible(bool visible) = 0;
    // True once the user or the program asked the login to end. The host
    // calls LoginFlow::wake when it raises the request, so that a wait ends
    // at once; otherwise the flow notices at its next look at a connection
    // test, or when the work on its worker has ended.
    virtual bool cancelRequested() const = 0;
    // The credentials were refused: empty the password, put the user back in
    // the user name with its text selected.
    virtual void credentialsRefused() = 0;
};

// ---------------------------------------------------------------------------

struct LoginFlowSeams {
    ILoginHost& host;
    IConnectionTester& tester;
    IServerLookup& lookup;
    IConnectionErrorDialog& errorDialog;
    ILoginService& service;
    IShell& shell;
    // How often a running connection test is looked at (and the dots move on).
    std::chrono::milliseconds pollInterval{500};
    // Longest wait for one connection test, whatever the tester does.
    std::chrono::milliseconds testLimit{35000};
};

// The steps of the login never wait in place: each one starts its work (a
// connection test looked at every pollInterval, a lookup or a service call on
// the worker) and goes back to the event loop; its end is handed to `done`,
// from the event loop or, when nothing had to be awaited, before the step
// returns. A step's `done` is called exactly once unless the flow is
// destroyed first (then never). One step runs at a time.
class LoginFlow {
public:
    template <typename T>
    using Then = std::function<void(T)>;

    explicit LoginFlow(LoginFlowSeams seams);
    // A test, lookup or call still running is cancelled and waited for (about
    // a second at most).
    ~LoginFlow();
    LoginFlow(const LoginFlow&) = delete;
    LoginFlow& operator=(const LoginFlow&) = delete;

    // Passes through a stored address and an installation identifier without
    // the dialog at most this many times more before the dialog is shown.
    static constexpr int kRepeatPassesWithStoredAddress = 1;

    // Everything between the window's fade-in and the credentials: the
    // server, then (program, outside debug mode) the version check. False
    // when the login is to end with cancel.
    void Activate(Then<bool> done);

    // Locates the server; on success sets the session's address and stores the address as
    // ServerIP and LastServerIP. False when none was found (cancelled).
    void ConnectToServer(Then<bool> done);
    // The address of a server that answers; empty when the user cancelled or
    // the login is ending. The status line is shown meanwhile.
    void LocateServer(Then<QString> done);
    // True exactly when the service page of address answers with status 200.
    void CheckConnection(const QString& address, Then<bool> done);
    // True when the client's version is the server's installer version. On a
    // difference offers the download (opened through the shell) and gives false.
    void CheckClientVersion(Then<bool> done);

    // Authenticates; on success the session (ticket, privileges,
    // SessionUserName, SessionUserId) is taken over and loginname stored. On
    // refusal the session is left as it was, the host is told and the
    // "incorrect credentials" box is shown. Cancelled while the call runs:
    // false at once, nothing shown.
    void LogIn(const QString& user, const QString& password, Then<bool> done);

    // The host has raised its cancel request: the step that is waiting looks
    // at it now (from the event loop) instead of at its next look.
    void wake();

private:
    struct Search;
    // Work on the worker, given the flag that tells it to end soon.
    using Work = std::function<bool(const std::atomic<bool>& cancel)>;

    bool cancelled() const { return seams_.host.cancelRequested(); }
    void searchFromStored(std::shared_ptr<Search> search);
    void searchPass(std::shared_ptr<Search> search);
    void searchAfterLookup(std::shared_ptr<Search> search, bool triedLookup);
    void lookAtTest(std::shared_ptr<IConnectionTest> test, long long polls, int dots,
                    Then<bool> done);
    // Runs work on the worker and hands whether it succeeded to then, from
    // the event loop. A service call's failure whose retry box could not be
    // asked on the worker is asked here, unless the login is ending, and each
    // "Sí" makes the call once more. Once the cancel request is raised (and
    // the flow woken), then gets false at once and the work's flag is
    // raised; what the work ends with later is dropped.
    void away(Work work, Then<bool> then);
    void giveUpAway();
    std::chrono::milliseconds interval() const;

    LoginFlowSeams seams_;
    // Timers and the worker's answers live while the flow does.
    std::unique_ptr<QObject> context_;
    QTimer* pause_; // the pause before the next look at a connection test
    std::function<void()> afterPause_;
    // The work away in progress: dropping `call` drops its end, and the flag
    // makes the work itself end soon.
    struct Away {
        qev::ServiceCallAway* call = nullptr;
        std::shared_ptr<std::atomic<bool>> cancel;
        Then<bool> then;
    };
    Away away_;
    // The login's own worker: the lookup and the calls, one at a time.
    qev::WorkerPool worker_{1};
};
