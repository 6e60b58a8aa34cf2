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

#include "webservice/uGPSWS.h"

#include <QString>
#include <QStringList>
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
    // and its database; false when the page gives none.
    virtual bool lookup(const QString& installationId, QString& privateUrl, QString& publicUrl,
                        QString& database) = 0;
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
// The login makes them on a worker thread of its own, one at a time.
class ILoginService {
public:
    virtual ~ILoginService() = default;
    // Makes the call in progress end soon, failed; any thread. The next call
    // runs as usual.
    virtual void cancel() {}
    virtual bool UserAuth(const QString& name, const QString& password, const QString& database,
                          QString& userId, WebServiceGPS::ArrayOfUserPrivilege& privileges) = 0;
    virtual bool GetInstallerVersion(QString& version, QString& path) = 0;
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
    // The status line; each change is painted before the call returns.
    virtual void setStateText(const QString& text) = 0;
    virtual void setStateVisible(bool visible) = 0;
    // Keeps the window alive (paint, keys, close box) for interval.
    virtual void wait(std::chrono::milliseconds interval) = 0;
    // True once the user or the program asked the login to end.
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

class LoginFlow {
public:
    explicit LoginFlow(LoginFlowSeams seams);

    // Passes through a stored address and an installation identifier without
    // the dialog at most this many times more before the dialog is shown.
    static constexpr int kRepeatPassesWithStoredAddress = 1;

    // Everything between the window's fade-in and the credentials: the
    // server, then (program, outside debug mode) the version check. False
    // when the login is to end with cancel.
    bool Activate();

    // Locates the server; on success sets the session's address and stores the address as
    // ServerIP and LastServerIP. False when none was found (cancelled).
    bool ConnectToServer();
    // The address of a server that answers; empty when the user cancelled or
    // the login is ending. The status line is shown meanwhile.
    QString LocateServer();
    // True exactly when the service page of address answers with status 200.
    bool CheckConnection(const QString& address);
    // True when the client's version is the server's installer version. On a
    // difference offers the download (opened through the shell) and gives false.
    bool CheckClientVersion();

    // Authenticates; on success the session (ticket, privileges,
    // SessionUserName, SessionUserId) is taken over and loginname stored. On
    // refusal the session is left as it was, the host is told and the
    // "incorrect credentials" box is shown. Cancelled while the call runs:
    // false at once, nothing shown.
    bool LogIn(const QString& user, const QString& password);

private:
    QString locate();
    bool cancelled() const { return seams_.host.cancelRequested(); }
    // Runs call (one of the service's) on a worker while the host keeps the
    // window alive; a cancel request ends the call at once, failed. A failure
    // whose retry box could not be asked on the worker is asked here, and
    // each "Sí" makes the call once more.
    bool callAway(const std::function<bool()>& call);

    LoginFlowSeams seams_;
};
