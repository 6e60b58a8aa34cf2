#pragma once
// Test doubles for the login's seams: every one answers from a table the test
// fills and records what it was asked.

#include "session/uLoginFlow.h"

#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMap>
#include <QStringList>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>

namespace logintest {

// Answers each URL with its status after `pollsBeforeAnswer` looks; an
// unknown URL is refused (status 0). nullopt keeps a test running for ever.
class FakeTester : public IConnectionTester {
public:
    std::map<QString, std::optional<int>> statusByUrl;
    int pollsBeforeAnswer = 0;
    QStringList started;
    int cancelled = 0;

    // Answers for an address, as the login turns it into the service URL.
    void answer(const QString& address, std::optional<int> status) {
        statusByUrl[ServiceUrlForAddress(address)] = status;
    }

    std::unique_ptr<IConnectionTest> start(const QString& url) override {
        started << url;
        const auto it = statusByUrl.find(url);
        const std::optional<int> status =
            it == statusByUrl.end() ? std::optional<int>(0) : it->second;
        return std::make_unique<Test>(*this, status, pollsBeforeAnswer);
    }

    // The addresses tested, in order.
    QStringList testedAddresses() const {
        QStringList addresses;
        for (QString url : started)
            addresses << url.remove(QStringLiteral("http://")).remove(kServicePath);
        return addresses;
    }

private:
    class Test : public IConnectionTest {
    public:
        Test(FakeTester& owner, std::optional<int> status, int polls)
            : owner_(owner), status_(status), pollsLeft_(polls) {}
        int statusCode() const override {
            if (!status_ || pollsLeft_-- > 0)
                return kNoAnswerYet;
            return *status_;
        }
        void cancel() override { ++owner_.cancelled; }

    private:
        FakeTester& owner_;
        std::optional<int> status_;
        mutable int pollsLeft_;
    };
};

struct LookupAnswer {
    bool found = true;
    QString privateUrl, publicUrl, database;
};

class FakeLookup : public IServerLookup {
public:
    QMap<QString, LookupAnswer> answers; // by identifier; others are not found
    QStringList asked;

    bool lookup(const QString& id, QString& privateUrl, QString& publicUrl, QString& database,
                const std::atomic<bool>&) override {
        asked << id;
        const auto it = answers.find(id);
        if (it == answers.end() || !it->found)
            return false;
        privateUrl = it->privateUrl;
        publicUrl = it->publicUrl;
        database = it->database;
        return true;
    }
};

class FakeErrorDialog : public IConnectionErrorDialog {
public:
    struct Shown {
        QStringList addresses;
        QString installationId;
    };
    std::deque<ConnectionErrorChoice> choices; // none left: "Cancelar"
    std::vector<Shown> shown;

    static ConnectionErrorChoice address(const QString& a) {
        return {ConnectionErrorChoice::ConnectToAddress, a, {}};
    }
    static ConnectionErrorChoice identifier(const QString& id) {
        return {ConnectionErrorChoice::UseInstallationId, {}, id};
    }
    static ConnectionErrorChoice cancel() { return {}; }

    ConnectionErrorChoice ask(const QStringList& addresses,
                              const QString& installationId) override {
        shown.push_back({addresses, installationId});
        if (choices.empty())
            return cancel();
        ConnectionErrorChoice choice = choices.front();
        choices.pop_front();
        return choice;
    }
};

// Accepts `user` with `password`, handing out ticket, user id and privileges.
// A refusal still hands out privileges and a user id, as the service does.
class FakeService : public ILoginService {
public:
    QString user = QStringLiteral("ana");
    QString password = QStringLiteral("secreta");
    QString ticket = QStringLiteral("TICKET-1");
    QString userId = QStringLiteral("U-7");
    WebServiceGPS::ArrayOfUserPrivilege privileges{WebServiceGPS::UserPrivilege::UPAdminVehicles};
    bool versionAnswers = true;
    QString version;
    QString path = QStringLiteral("http://127.0.0.1:1/instalar/Qevtrak.msi");
    int versionCalls = 0;
    struct Auth {
        QString name, password, database;
    };
    std::vector<Auth> auths;

    bool UserAuth(const QString& name, const QString& pass, const QString& database, QString& id,
                  WebServiceGPS::ArrayOfUserPrivilege& privs, const std::atomic<bool>&) override {
        auths.push_back({name, pass, database});
        privs = privileges;
        id = userId;
        if (name != user || pass != password)
            return false;
        qev::CurrentServiceSession().setTicket(ticket);
        return true;
    }
    bool GetInstallerVersion(QString& v, QString& p, const std::atomic<bool>&) override {
        ++versionCalls;
        if (!versionAnswers)
            return false;
        v = version;
        p = path;
        return true;
    }
};

class FakeShell : public IShell {
public:
    QStringList opened;
    bool open(const QString& target) override {
        opened << target;
        return true;
    }
};

class FakeHost : public ILoginHost {
public:
    QStringList states;           // every status text, in order
    std::vector<bool> visibility; // every change of the status line's visibility
    int cancelAfterStates = -1;   // raises the cancel request after that many texts
    bool cancel = false;
    int refused = 0;

    void setStateText(const QString& text) override {
        states << text;
        if (states.size() == cancelAfterStates)
            cancel = true;
    }
    void setStateVisible(bool visible) override { visibility.push_back(visible); }
    bool cancelRequested() const override { return cancel; }
    void credentialsRefused() override { ++refused; }
};

// Turns the event loop until a step of the flow has handed over its end
// (10 s at most, then the test fails) and gives that end.
template <typename T>
T Finish(const std::function<void(LoginFlow::Then<T>)>& step) {
    std::optional<T> end;
    step([&end](T value) { end = std::move(value); });
    QElapsedTimer clock;
    clock.start();
    while (!end && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    EXPECT_TRUE(end.has_value()) << "the login's step never ended";
    return end.value_or(T{});
}

// One step of a flow made for it, to its end.
inline bool Activate(const LoginFlowSeams& seams) {
    LoginFlow flow(seams);
    return Finish<bool>([&](auto done) { flow.Activate(done); });
}
inline bool ConnectToServer(const LoginFlowSeams& seams) {
    LoginFlow flow(seams);
    return Finish<bool>([&](auto done) { flow.ConnectToServer(done); });
}
inline QString LocateServer(const LoginFlowSeams& seams) {
    LoginFlow flow(seams);
    return Finish<QString>([&](auto done) { flow.LocateServer(done); });
}
inline bool CheckConnection(const LoginFlowSeams& seams, const QString& address) {
    LoginFlow flow(seams);
    return Finish<bool>([&](auto done) { flow.CheckConnection(address, done); });
}
inline bool LogIn(const LoginFlowSeams& seams, const QString& user, const QString& password) {
    LoginFlow flow(seams);
    return Finish<bool>([&](auto done) { flow.LogIn(user, password, done); });
}

// Every test starts without a session (the globals outlive a test when the
// executable runs several).
class SessionTest : public qevtest::Test {
protected:
    void SetUp() override {
        qevtest::Test::SetUp();
        qev::CurrentServiceSession().setAddress({});
        qev::CurrentServiceSession().setTicket({});
        qev::CurrentServiceSession().setPrivileges({});
        SessionUserName.clear();
        SessionUserId.clear();
    }
};

// All the fakes, and a flow over them.
struct FakeWorld {
    FakeHost host;
    FakeTester tester;
    FakeLookup lookup;
    FakeErrorDialog errorDialog;
    FakeService service;
    FakeShell shell;

    LoginFlowSeams seams() {
        return {host,
                tester,
                lookup,
                errorDialog,
                service,
                shell,
                std::chrono::milliseconds(1),
                std::chrono::milliseconds(100)};
    }
};

} // namespace logintest
