// The connection test on its thread and the server discovery against real
// HTTP servers on the loopback.

#include "tests/session/login/LoginFakes.h"

#include "session/IDialogs.h"
#include "session/uLoginServices.h"
#include "session/uMyRegistry.h"
#include "tests/platform/LocalHttpServer.h"

#include "tests/support/TestEnv.h"

#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace logintest;

namespace {

// A fleet server whose service page answers with `status`, counting visits.
class ServicePage {
public:
    // The route is registered before start so that the first request already finds it.
    explicit ServicePage(int status) {
        server_.server().Get(kServicePath.toStdString(),
                             [this, status](const httplib::Request&, httplib::Response& res) {
                                 // Atomic because the handler runs on the server's thread while
                                 // the test reads the count.
                                 ++visits;
                                 res.status = status;
                                 res.set_content("<html/>", "text/html");
                             });
        server_.start();
    }
    QString address() const { return server_.hostAndPort(); }
    std::atomic<int> visits{0};

private:
    qevtest::LocalHttpServer server_;
};

// Waits for a running test to end, at most `limit`.
int waitForStatus(IConnectionTest& test, std::chrono::milliseconds limit) {
    QElapsedTimer clock;
    clock.start();
    while (test.statusCode() == kNoAnswerYet && clock.elapsed() < limit.count())
        std::this_thread::sleep_for(5ms);
    return test.statusCode();
}

TEST(GetHttpStatus, GivesTheStatusAndZeroWithoutAnAnswer) {
    ServicePage ok(200), missing(404), broken(500);
    // Nothing listens on an unused port, so the connection is refused and GetHttpStatus must give
    // 0.
    const QString refused = QStringLiteral("127.0.0.1:%1").arg(qevtest::unusedLocalPort());
    const std::vector<std::pair<QString, int>> cases{
        {ok.address(), 200}, {missing.address(), 404}, {broken.address(), 500}, {refused, 0}};
    // 404 and 500 come back as given, and are not folded into 0.
    for (const auto& [address, status] : cases)
        EXPECT_EQ(GetHttpStatus(ServiceUrlForAddress(address)), status) << address.toStdString();
}

class StalledServer : public ::testing::Test {
protected:
    void SetUp() override {
        server_.server().Get(kServicePath.toStdString(),
                             [this](const httplib::Request&, httplib::Response& res) {
                                 // Holds the request well past every timeout used below, so only a
                                 // timeout or a cancel can end the test early.
                                 server_.pause(10s);
                                 res.status = 200;
                             });
        server_.start();
    }
    QString url() const { return ServiceUrlForAddress(server_.hostAndPort()); }
    qevtest::LocalHttpServer server_;
};

// With these options the stalled request must end with 0 in under 3 s, long before the server's 10
// s pause is over.
TEST_F(StalledServer, TestEndsAtItsTimeOut) {
    ThreadConnectionTester tester({2000ms, 300ms});
    QElapsedTimer clock;
    clock.start();
    auto test = tester.start(url());
    EXPECT_EQ(waitForStatus(*test, 5s), 0);
    EXPECT_LT(clock.elapsed(), 3000);
}

TEST_F(StalledServer, CancelEndsTheTestAndItsThread) {
    ThreadConnectionTester tester; // the real 15 s / 30 s
    QElapsedTimer clock;
    clock.start();
    auto test = tester.start(url());
    // Gives the thread time to send the request, which is still unanswered.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(test->statusCode(), kNoAnswerYet);
    test->cancel();
    EXPECT_EQ(waitForStatus(*test, 5s), 0);
    test.reset(); // joins the thread
    // Under 3 s despite the join, so cancelling does not wait out the stalled request.
    EXPECT_LT(clock.elapsed(), 3000);
}

// Discovery with the real connection test and the real lookup page.
class DiscoveryOnTheLoopback : public qevtest::Test {
protected:
    void SetUp() override {
        qevtest::Test::SetUp();
        lookupPage_.server().Get(
            "/qevtrak.php", [this](const httplib::Request& req, httplib::Response& res) {
                // The lookup page answers by the id parameter. An unknown id gets an error object
                // instead of the addresses.
                const auto it = replies_.find(QString::fromStdString(req.get_param_value("id")));
                res.set_content(it == replies_.end() ? std::string("{\"error\":\"no existe\"}")
                                                     : it->second,
                                "application/json");
            });
        lookupPage_.start();
    }

    // Registers a reply that gives both addresses and the database "flota".
    void lookupGives(const QString& id, const QString& privateUrl, const QString& publicUrl) {
        replies_[id] =
            QStringLiteral(R"({"private_url":"%1","public_url":"%2","database":"flota"})")
                .arg(privateUrl, publicUrl)
                .toStdString();
    }

    QString locate() {
        // Each call builds a fresh tester and lookup against the loopback lookup page, and shares
        // the fake world's host, dialog, service and shell.
        ThreadConnectionTester tester({2000ms, 2000ms});
        LookupPage lookup({lookupPage_.hostAndPort(), 2000ms, 2000ms});
        return LocateServer({world_.host, tester, lookup, world_.errorDialog, world_.service,
                             world_.shell, 5ms, 5s});
    }

    FakeWorld world_;
    ScopedScriptedDialogs dialogs_;
    qevtest::LocalHttpServer lookupPage_;
    std::map<QString, std::string> replies_;
};

TEST_F(DiscoveryOnTheLoopback, StoredAddressAnswers) {
    ServicePage stored(200);
    WriteReg(RegValues::ServerIP, stored.address());
    EXPECT_EQ(locate(), stored.address());
    // One visit: the stored address is tried once and kept.
    EXPECT_EQ(stored.visits, 1);
}

TEST_F(DiscoveryOnTheLoopback, PrivateAddressWinsOverThePublicOne) {
    ServicePage privateServer(200), publicServer(200);
    WriteReg(RegValues::InstallationID, QStringLiteral("ACME"));
    lookupGives(QStringLiteral("ACME"), privateServer.address(), publicServer.address());

    EXPECT_EQ(locate(), privateServer.address());
    // The private address answered first, so the public one was never tested; the database from
    // the lookup reply is stored.
    EXPECT_EQ(publicServer.visits, 0);
    EXPECT_EQ(ReadReg(RegValues::Database), QStringLiteral("flota"));
}

TEST_F(DiscoveryOnTheLoopback, NotFoundServerErrorAndRefusedPortAreUnreachable) {
    ServicePage missing(404), broken(500), publicServer(200);
    const QString refused = QStringLiteral("127.0.0.1:%1").arg(qevtest::unusedLocalPort());
    // Each unreachable address is written both as the stored address and as the lookup's private
    // address, and only the public address remains.
    for (const QString& unreachable : {missing.address(), broken.address(), refused}) {
        // Neither as the stored address nor as the private one.
        WriteReg(RegValues::ServerIP, unreachable);
        WriteReg(RegValues::InstallationID, QStringLiteral("ACME"));
        lookupGives(QStringLiteral("ACME"), unreachable, publicServer.address());
        EXPECT_EQ(locate(), publicServer.address()) << unreachable.toStdString();
    }
    // Two visits each, one as the stored address and one as the private address. The refused port
    // has no counter.
    EXPECT_EQ(missing.visits, 2);
    EXPECT_EQ(broken.visits, 2);
}

// The unknown identifier makes the lookup answer with its error, so discovery falls back to the
// error dialog.
TEST_F(DiscoveryOnTheLoopback, UnknownIdentifierLeadsToTheDialog) {
    ServicePage typed(200);
    WriteReg(RegValues::InstallationID, QStringLiteral("NADIE"));
    world_.errorDialog.choices.push_back(FakeErrorDialog::address(typed.address()));

    EXPECT_EQ(locate(), typed.address());
    ASSERT_EQ(world_.errorDialog.shown.size(), 1u);
    // The dialog is shown with the stored identifier filled in, and the address chosen there is
    // stored.
    EXPECT_EQ(world_.errorDialog.shown[0].installationId, QStringLiteral("NADIE"));
    EXPECT_EQ(ReadReg(RegValues::ServerIP), typed.address());
}

} // namespace
