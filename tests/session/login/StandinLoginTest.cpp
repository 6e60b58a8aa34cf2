// The whole login against the stand-in fleet service: its lookup page, its
// service page for the connection test and its SOAP for the version query and
// the authentication, through the real wrapper.

#if defined(QEV_HAVE_STANDIN)

#include "tests/session/login/LoginFakes.h"
#include "tests/session/login/LoginWindowDriver.h"

#include "session/IDialogs.h"
#include "session/myMessageBoxes.h"
#include "session/uLoginServices.h"
#include "session/uMyRegistry.h"
#include "session/vLogin.h"
#include "standin/StandinServer.h"

#include "tests/support/TestEnv.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>
#include <gtest/gtest.h>

using namespace logintest;

namespace {

class StandinLogin : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        std::string error;
        ASSERT_TRUE(server_.start(&error)) << error;
        const std::string group = server_.store().addGroup(
            "Tráfico", {static_cast<int>(WebServiceGPS::UserPrivilege::UPAdminVehicles)});
        userId_ = QString::fromStdString(server_.store().addUser("ana", "secreta", "demo", group));
        // Found through the installation identifier at the stand-in's lookup page.
        WriteReg(RegValues::InstallationID, QStringLiteral("QEVDEMO"));
        WriteReg(RegValues::LoginName, QStringLiteral("ana"));
    }

    // The window with the real connection test, lookup and wrapper.
    int run(const std::function<bool(TfLogin&)>& step = {}) {
        // Kept in the fixture because the window holds only a raw pointer to it through
        // options.lookup.
        lookup_ = std::make_unique<LookupPage>(
            LookupServerOptions{QString::fromStdString(server_.address()),
                                std::chrono::milliseconds(3000), std::chrono::milliseconds(3000)});
        LoginWindowOptions options;
        options.lookup = lookup_.get();
        options.errorDialog = &errorDialog_;
        options.shell = &shell_;
        // Short poll and fade steps keep each run quick.
        options.pollInterval = std::chrono::milliseconds(5);
        options.fadeStep = std::chrono::milliseconds(1);
        TfLogin window(nullptr, options);
        // timedOut_ is set when the window did not end within the limit.
        return RunLoginWindow(window, step, timedOut_, 10000);
    }

    standin::Server server_;
    QString userId_;
    std::unique_ptr<LookupPage> lookup_;
    FakeErrorDialog errorDialog_;
    FakeShell shell_;
    ScopedScriptedDialogs dialogs_;
    bool timedOut_ = false;
};

// The whole path: the identifier is looked up, the address is tested, the version is checked and
// the stored credentials log in, with no box shown.
TEST_F(StandinLogin, FindsTheServerAndLogsInWithStoredCredentials) {
    WriteReg(RegValues::Password, QStringLiteral("secreta"));
    EXPECT_EQ(run(), QDialog::Accepted);
    EXPECT_FALSE(timedOut_);
    EXPECT_TRUE(dialogs_.calls.empty());
    EXPECT_TRUE(errorDialog_.shown.empty());
    EXPECT_EQ(qev::CurrentServiceSession().address(), QString::fromStdString(server_.serviceUrl()));
    EXPECT_EQ(ReadReg(RegValues::ServerIP), QString::fromStdString(server_.address()));
    EXPECT_EQ(ReadReg(RegValues::Database), QStringLiteral("demo"));
    EXPECT_FALSE(qev::CurrentServiceSession().ticket().isEmpty());
    EXPECT_TRUE(
        server_.store().session(qev::CurrentServiceSession().ticket().toStdString()).has_value());
    EXPECT_EQ(SessionUserName, QStringLiteral("ana"));
    EXPECT_EQ(SessionUserId, userId_);
    EXPECT_TRUE(HasPrivilege(WebServiceGPS::UserPrivilege::UPAdminVehicles));
    EXPECT_FALSE(HasPrivilege(WebServiceGPS::UserPrivilege::UPAddTask));
    EXPECT_EQ(server_.requests("GetInstallerVersion").size(), 1u);
}

TEST_F(StandinLogin, WrongPasswordIsRefused) {
    WriteReg(RegValues::Password, QStringLiteral("mala"));
    QString passwordAfterBox = QStringLiteral("unchanged");
    // The step returns false until the refusal box has been shown. It then reads the password box
    // and rejects the window.
    const int result = run([&](TfLogin& w) {
        if (dialogs_.calls.empty())
            return false;
        passwordAfterBox = w.findChild<QLineEdit*>(QStringLiteral("edPass"))->text();
        w.reject();
        return true;
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_FALSE(timedOut_);
    ASSERT_EQ(dialogs_.calls.size(), 1u);
    EXPECT_EQ(dialogs_.calls[0].text, QStringLiteral("Usuario/contraseña incorrectos."));
    // The password box has been emptied after the refusal.
    EXPECT_EQ(passwordAfterBox, QString());
    EXPECT_TRUE(qev::CurrentServiceSession().ticket().isEmpty());
    EXPECT_TRUE(qev::CurrentServiceSession().privileges().empty());
}

TEST_F(StandinLogin, OtherInstallerVersionOffersTheDownload) {
    server_.store().setInstaller("9.9.9.9", "http://127.0.0.1/qevtrak/instalar-qevtrak.exe");
    WriteReg(RegValues::Password, QStringLiteral("secreta"));
    // "Yes" in the version box opens the download address through the shell, and the login ends
    // rejected.
    dialogs_.answers.push_back(DialogAnswer::messageResult(IDYES));
    EXPECT_EQ(run(), QDialog::Rejected);
    ASSERT_EQ(dialogs_.calls.size(), 1u);
    EXPECT_TRUE(dialogs_.calls[0].text.startsWith(
        QStringLiteral("La versión de los componentes cliente de Qevtrak no coincide")));
    EXPECT_EQ(shell_.opened, QStringList{"http://127.0.0.1/qevtrak/instalar-qevtrak.exe"});
    // Authentication is never reached after a version mismatch.
    EXPECT_TRUE(server_.requests("UserAuth").empty());
}

// The version query fails where the login's worker cannot ask: its retry box
// is asked on the window's thread, each "Sí" queries once more, "No" ends the
// login.
TEST_F(StandinLogin, AFailedVersionQueryIsAskedAboutOncePerFailure) {
    struct Case {
        int failures;
        int yes;
        int result;
        size_t queries;
    };
    WriteReg(RegValues::Password, QStringLiteral("secreta"));
    // The yes answers come first. For example, {2, 1}: query, failure, Sí, query, failure, No:
    // rejected after 2 queries. {2, 2}: two Sí answers lead to a third query that succeeds:
    // accepted.
    for (const Case c : {Case{1, 0, QDialog::Rejected, 1}, Case{1, 1, QDialog::Accepted, 2},
                         Case{2, 1, QDialog::Rejected, 2}, Case{2, 2, QDialog::Accepted, 3}}) {
        SCOPED_TRACE(testing::Message() << c.failures << " failures, " << c.yes << " Sí");
        // The server and the dialog script are shared by the whole loop, so each case starts from
        // cleared requests and calls.
        server_.clearRequests();
        dialogs_.calls.clear();
        for (int i = 0; i < c.failures; ++i)
            dialogs_.answers.push_back(DialogAnswer::messageResult(i < c.yes ? IDYES : IDNO));
        standin::Fault fault;
        fault.mode = standin::FaultMode::HttpFault;
        fault.message = "caído";
        fault.count = c.failures;
        server_.setFault("GetInstallerVersion", fault);

        EXPECT_EQ(run(), c.result);
        EXPECT_FALSE(timedOut_);
        EXPECT_EQ(server_.requests("GetInstallerVersion").size(), c.queries);
        ASSERT_EQ(dialogs_.calls.size(), size_t(c.failures));
        for (const DialogCall& box : dialogs_.calls) {
            EXPECT_TRUE(box.text.startsWith(QStringLiteral("Error de cliente: ")));
            EXPECT_TRUE(box.text.endsWith(QStringLiteral("\r\r\r\r\r\r¿Reintentar?")));
            EXPECT_EQ(box.caption, QStringLiteral("Error"));
            EXPECT_EQ(box.type, MB_YESNO);
        }
    }
}

} // namespace

#endif
