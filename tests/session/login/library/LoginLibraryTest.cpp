// The library's login: no version check and no user identifier.

#include "tests/session/login/LoginFakes.h"

#include "session/IDialogs.h"
#include "session/uMyRegistry.h"

#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

using namespace logintest;

namespace {

class LibraryLogin : public SessionTest {
protected:
    FakeWorld world;
    ScopedScriptedDialogs dialogs;
};

// The stored address answers and the version would not match, yet Activate succeeds without asking
// for the version.
TEST_F(LibraryLogin, NeverAsksForTheInstallerVersion) {
    WriteReg(RegValues::ServerIP, QStringLiteral("10.0.0.1"));
    world.tester.answer(QStringLiteral("10.0.0.1"), 200);
    world.service.version = QStringLiteral("0.0.0.1"); // would not match

    EXPECT_TRUE(Activate(world.seams()));
    EXPECT_EQ(world.service.versionCalls, 0);
    EXPECT_TRUE(dialogs.calls.empty());
}

TEST_F(LibraryLogin, LogInLeavesTheUserIdAlone) {
    ASSERT_TRUE(LogIn(world.seams(), QStringLiteral("ana"), QStringLiteral("secreta")));
    EXPECT_EQ(SessionUserName, QStringLiteral("ana"));
    // The ticket comes from the fake service in the fixture's world.
    EXPECT_EQ(qev::CurrentServiceSession().ticket(), QStringLiteral("TICKET-1"));
    EXPECT_TRUE(SessionUserId.isEmpty());
    EXPECT_TRUE(HasPrivilege(WebServiceGPS::UserPrivilege::UPAdminVehicles));
}

TEST_F(LibraryLogin, CancelledSearchEndsWithoutSession) {
    // Closing the identifier prompt gives no identifier, and the error dialog is then cancelled,
    // so no address is found.
    dialogs.answers.push_back(DialogAnswer::close()); // no identifier
    world.errorDialog.choices.push_back(FakeErrorDialog::cancel());
    EXPECT_FALSE(Activate(world.seams()));
    EXPECT_TRUE(qev::CurrentServiceSession().address().isEmpty());
    EXPECT_TRUE(qev::CurrentServiceSession().ticket().isEmpty());
}

} // namespace
