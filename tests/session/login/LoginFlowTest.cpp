// Server discovery, version check and authentication of the login, over test
// doubles of the network, the dialogs and the service.

#include "tests/session/login/LoginFakes.h"

#include "platform/WorkerPool.h"
#include "session/IDialogs.h"
#include "session/myMessageBoxes.h"
#include "session/uMyRegistry.h"
#include "tests/support/TestEnv.h"

#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

using namespace logintest;

namespace {

// Drives the login's server search, connection check, version check and authentication through
// ConnectToServer, LocateServer, CheckConnection, Activate and LogIn, each fed the doubles of a
// FakeWorld through world.seams(). Each test writes registry values and scripts the doubles: which
// addresses answer with which status, what the lookup gives per identifier, and which choices the
// error dialog and the message boxes make. It then checks the registry, the current service
// session and what the doubles recorded. A parameterized suite walks the connection-error dialog's
// choices. A subclass swaps in a lookup that blocks until cancelled, to test cancelling and
// destroying a LoginFlow object. VersionCheck starts from a stored address that answers.
const QString kStored = QStringLiteral("10.0.0.1:8080");
const QString kPrivate = QStringLiteral("192.168.1.10");
const QString kPublic = QStringLiteral("gps.example.net");
const QString kId = QStringLiteral("ACME");

class LoginFlowTest : public SessionTest {
protected:
    // Scripts the fake lookup so that asking for id succeeds with the given private and public
    // addresses and the database name "flota"; an identifier with no entry here fails its lookup,
    // as the tests with ID-NO and with an unscripted kId rely on.
    void lookupGives(const QString& id, const QString& privateUrl, const QString& publicUrl) {
        world.lookup.answers[id] = {true, privateUrl, publicUrl, QStringLiteral("flota")};
    }

    // Holds every double the seams point at; tests read back what the doubles recorded: tested
    // addresses, lookups asked, dialogs shown and status lines.
    FakeWorld world;
    // Answers message boxes and input queries from its scripted answers and records each one shown
    // in calls, so an empty calls list means no box appeared.
    ScopedScriptedDialogs dialogs;
};

// A stored address whose check gives 200 is used as it is: the session address is built from it by
// adding the http scheme and the service path, and it is also copied to LastServerIP.
TEST_F(LoginFlowTest, StoredAddressThatAnswersSkipsPromptAndLookup) {
    WriteReg(RegValues::ServerIP, kStored);
    world.tester.answer(kStored, 200);

    ASSERT_TRUE(ConnectToServer(world.seams()));
    EXPECT_EQ(qev::CurrentServiceSession().address(),
              QStringLiteral("http://10.0.0.1:8080/ZuvIrudodavoriDIV/WebServiceGPS.asmx"));
    EXPECT_EQ(ReadReg(RegValues::LastServerIP), kStored);
    // Nothing else ran, neither prompt nor lookup nor error dialog, because the first check
    // already succeeded.
    EXPECT_TRUE(dialogs.calls.empty());
    EXPECT_TRUE(world.lookup.asked.isEmpty());
    EXPECT_TRUE(world.errorDialog.shown.empty());
    // The status line is shown for the search and hidden afterwards.
    EXPECT_EQ(world.host.visibility, (std::vector<bool>{true, false}));
}

// kStored gets no scripted answer, so its check fails and the lookup by installation identifier
// follows; the private address is tried before the public one, and the first that answers ends the
// search.
TEST_F(LoginFlowTest, PrivateAddressWinsAndPublicIsNeverTried) {
    WriteReg(RegValues::ServerIP, kStored); // unreachable
    WriteReg(RegValues::InstallationID, kId);
    lookupGives(kId, kPrivate, kPublic);
    world.tester.answer(kPrivate, 200);
    world.tester.answer(kPublic, 200);

    ASSERT_TRUE(ConnectToServer(world.seams()));
    // Only two checks ran, the stored address and then the private one; the public address would
    // have answered but was never reached.
    EXPECT_EQ(world.tester.testedAddresses(), (QStringList{kStored, kPrivate}));
    // The found address replaces the stored ServerIP and the lookup's database name is stored too,
    // so the next start can take the stored-address path.
    EXPECT_EQ(ReadReg(RegValues::ServerIP), kPrivate);
    EXPECT_EQ(ReadReg(RegValues::LastServerIP), kPrivate);
    EXPECT_EQ(ReadReg(RegValues::Database), QStringLiteral("flota"));
    // The status lines record each stage the search went through; the line for the external
    // network must be absent.
    EXPECT_TRUE(
        world.host.states.contains(QStringLiteral("Conectando al servidor de direcciones.")));
    EXPECT_TRUE(world.host.states.contains(QStringLiteral("Intentando conexión por red interna.")));
    EXPECT_FALSE(
        world.host.states.contains(QStringLiteral("Intentando conexión por red externa.")));
}

// Nothing is stored here, so the search starts at the lookup; the 404 counts as no answer and the
// public address is tried next.
TEST_F(LoginFlowTest, PublicAddressWhenPrivateDoesNotAnswer) {
    WriteReg(RegValues::InstallationID, kId);
    lookupGives(kId, kPrivate, kPublic);
    world.tester.answer(kPrivate, 404);
    world.tester.answer(kPublic, 200);

    EXPECT_EQ(LocateServer(world.seams()), kPublic);
    EXPECT_EQ(world.tester.testedAddresses(), (QStringList{kPrivate, kPublic}));
}

// With no stored identifier the user is asked for one through an input query; the typed ACME is
// looked up, and once it finds a server it is saved to the registry.
TEST_F(LoginFlowTest, AsksForTheIdentifierWhenNoneIsStored) {
    lookupGives(kId, {}, kPublic);
    world.tester.answer(kPublic, 200);
    dialogs.answers.push_back(DialogAnswer::type(kId));

    EXPECT_EQ(LocateServer(world.seams()), kPublic);
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].kind, DialogCall::Kind::InputQuery);
    EXPECT_EQ(dialogs.calls[0].caption, QStringLiteral("Conexión a servidor"));
    EXPECT_EQ(dialogs.calls[0].text,
              QStringLiteral("Introduzca el identificador del servidor al que desea conectarse:"));
    EXPECT_EQ(ReadReg(RegValues::InstallationID), kId);
}

// The stored address has no scripted answer and the lookup for kId fails, so the search returns
// empty and the connection-error dialog opens once, listing the stored address before the last one
// and prefilling the identifier.
TEST_F(LoginFlowTest, DialogOffersStoredAndLastAddressesAndTheIdentifier) {
    WriteReg(RegValues::ServerIP, kStored);
    WriteReg(RegValues::LastServerIP, QStringLiteral("10.0.0.2"));
    WriteReg(RegValues::InstallationID, kId); // the lookup fails for it

    EXPECT_EQ(LocateServer(world.seams()), QString());
    ASSERT_EQ(world.errorDialog.shown.size(), 1u);
    EXPECT_EQ(world.errorDialog.shown[0].addresses,
              (QStringList{kStored, QStringLiteral("10.0.0.2")}));
    EXPECT_EQ(world.errorDialog.shown[0].installationId, kId);
    EXPECT_EQ(world.lookup.asked, QStringList{kId});
}

// Each choice of the connection-error dialog, from a world where nothing is
// stored and no identifier is given.
struct ChoiceCase {
    // Becomes the test's name through the lambda at the end of INSTANTIATE_TEST_SUITE_P.
    const char* name;
    // Choices the fake error dialog gives, one for each time it is shown, in order.
    std::vector<ConnectionErrorChoice> choices;
    QString expected; // the address found, empty when cancelled
    // Times the error dialog was shown; a choice that finds nothing brings it back once more.
    int dialogsShown;
    // Identifiers passed to the lookup, in order.
    QStringList lookups;
    QStringList tested; // addresses whose connection was tested
};

// Runs EndAsChosen once for each ChoiceCase in the instantiation below.
class ConnectionErrorChoices : public LoginFlowTest,
                               public ::testing::WithParamInterface<ChoiceCase> {};

// Each case starts from nothing stored and the identifier prompt closed, so the search falls
// straight through to the error dialog; good:81 answers 200, bad:81 answers 500, and only ID-OK is
// known to the lookup, pointing at good:81 with no public address.
TEST_P(ConnectionErrorChoices, EndAsChosen) {
    const ChoiceCase& c = GetParam();
    world.tester.answer(QStringLiteral("good:81"), 200);
    world.tester.answer(QStringLiteral("bad:81"), 500);
    lookupGives(QStringLiteral("ID-OK"), QStringLiteral("good:81"), {});
    world.errorDialog.choices.assign(c.choices.begin(), c.choices.end());
    dialogs.answers.push_back(DialogAnswer::close()); // no identifier

    // ConnectToServer returns true exactly when an address was found; the session address is then
    // the service URL for it, and otherwise stays empty.
    EXPECT_EQ(ConnectToServer(world.seams()), !c.expected.isEmpty());
    EXPECT_EQ(ReadReg(RegValues::ServerIP), c.expected);
    EXPECT_EQ(qev::CurrentServiceSession().address(),
              c.expected.isEmpty() ? QString() : ServiceUrlForAddress(c.expected));
    EXPECT_EQ(static_cast<int>(world.errorDialog.shown.size()), c.dialogsShown);
    EXPECT_EQ(world.lookup.asked, c.lookups);
    EXPECT_EQ(world.tester.testedAddresses(), c.tested);
}

// A failing address or an unknown identifier brings the dialog back, so those cases show it twice
// and end with cancel; empty text for either also goes back, but with no test or lookup, which is
// why tested and lookups stay empty there.
INSTANTIATE_TEST_SUITE_P(
    LoginFlow, ConnectionErrorChoices,
    ::testing::Values(ChoiceCase{"CancelEnds", {FakeErrorDialog::cancel()}, {}, 1, {}, {}},
                      ChoiceCase{"AddressThatAnswers",
                                 {FakeErrorDialog::address("good:81")},
                                 "good:81",
                                 1,
                                 {},
                                 {"good:81"}},
                      ChoiceCase{"AddressThatFailsThenCancel",
                                 {FakeErrorDialog::address("bad:81"), FakeErrorDialog::cancel()},
                                 {},
                                 2,
                                 {},
                                 {"bad:81"}},
                      ChoiceCase{"EmptyAddressIsNotTested",
                                 {FakeErrorDialog::address(""), FakeErrorDialog::cancel()},
                                 {},
                                 2,
                                 {},
                                 {}},
                      ChoiceCase{"IdentifierThatFinds",
                                 {FakeErrorDialog::identifier("ID-OK")},
                                 "good:81",
                                 1,
                                 {"ID-OK"},
                                 {"good:81"}},
                      ChoiceCase{"UnknownIdentifierBackToDialog",
                                 {FakeErrorDialog::identifier("ID-NO"), FakeErrorDialog::cancel()},
                                 {},
                                 2,
                                 {"ID-NO"},
                                 {}},
                      ChoiceCase{"EmptyIdentifierStraightBack",
                                 {FakeErrorDialog::identifier(""), FakeErrorDialog::cancel()},
                                 {},
                                 2,
                                 {},
                                 {}}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

// A stored address with servers that never answer, or with no identifier at
// all, would have searched for ever: both end in the dialog.
TEST_F(LoginFlowTest, StoredAddressWithUnreachableServersEndsInTheDialog) {
    // The stored address and both looked-up addresses have no scripted answers, so every check
    // fails and the search has to give up by itself.
    WriteReg(RegValues::ServerIP, kStored);
    WriteReg(RegValues::InstallationID, kId);
    lookupGives(kId, kPrivate, kPublic);

    EXPECT_EQ(LocateServer(world.seams()), QString());
    // One lookup for the first pass, plus one for each repeat pass allowed while a stored address
    // exists, then the dialog.
    EXPECT_EQ(world.lookup.asked.size(), 1 + LoginFlow::kRepeatPassesWithStoredAddress);
    EXPECT_EQ(world.errorDialog.shown.size(), 1u);
}

// With no identifier stored and the prompt closed there is nothing to look up, so the failing
// stored address leads straight to the dialog.
TEST_F(LoginFlowTest, StoredAddressWithoutIdentifierEndsInTheDialog) {
    WriteReg(RegValues::ServerIP, kStored);
    dialogs.answers.push_back(DialogAnswer::close());

    EXPECT_EQ(LocateServer(world.seams()), QString());
    EXPECT_TRUE(world.lookup.asked.isEmpty());
    EXPECT_EQ(world.errorDialog.shown.size(), 1u);
}

// Any status other than 200 counts as unreachable, including other 2xx codes, redirects and 0; the
// tester is rescripted for kStored on each round.
TEST_F(LoginFlowTest, OnlyStatus200Counts) {
    const std::vector<std::pair<int, bool>> cases{{200, true},  {204, false}, {301, false},
                                                  {404, false}, {500, false}, {0, false}};
    // Streaming status into the expectation puts the failing code in the failure message.
    for (const auto& [status, reachable] : cases) {
        world.tester.answer(kStored, status);
        EXPECT_EQ(CheckConnection(world.seams(), kStored), reachable) << status;
    }
}

// The tester answers only after nine polls; each poll shows the status text with one more dot,
// wrapping from seven back to one, so nine polls give 1 to 7, then 1, 2.
TEST_F(LoginFlowTest, DotsRunFromOneToSevenWhileTheTestRuns) {
    world.tester.answer(kStored, 200);
    world.tester.pollsBeforeAnswer = 9;

    EXPECT_TRUE(CheckConnection(world.seams(), kStored));
    QStringList expected;
    for (int dots : {1, 2, 3, 4, 5, 6, 7, 1, 2})
        expected << QStringLiteral("Estableciendo conexión con el servidor ") +
                        QString(dots, QLatin1Char('.'));
    EXPECT_EQ(world.host.states, expected);
}

TEST_F(LoginFlowTest, TestThatNeverEndsIsCancelledAtTheLimit) {
    // nullopt scripts a check that never completes, so CheckConnection has to cancel it itself
    // once its time limit passes.
    world.tester.answer(kStored, std::nullopt);
    EXPECT_FALSE(CheckConnection(world.seams(), kStored));
    // cancelled counts calls to the tester's cancel: exactly one.
    EXPECT_EQ(world.tester.cancelled, 1);
    // The 100 ms limit at 1 ms a look, each pause moving the dots on.
    EXPECT_GE(world.host.states.size(), 100);
    EXPECT_LE(world.host.states.size(), 101);
}

// The host's cancel flag turns on after three status lines, while the check of kStored is still
// polling because it never answers.
TEST_F(LoginFlowTest, CancelRequestStopsTheTestAndTheSearch) {
    WriteReg(RegValues::ServerIP, kStored);
    WriteReg(RegValues::InstallationID, kId);
    lookupGives(kId, kPrivate, kPublic);
    world.tester.answer(kStored, std::nullopt);
    world.host.cancelAfterStates = 3;

    EXPECT_FALSE(ConnectToServer(world.seams()));
    EXPECT_EQ(world.tester.cancelled, 1);
    // Exactly three lines: no further status line is drawn after the cancel.
    EXPECT_EQ(world.host.states.size(), 3);
    // The search stopped before the lookup and the error dialog, and no session address was set.
    EXPECT_TRUE(world.lookup.asked.isEmpty());
    EXPECT_TRUE(world.errorDialog.shown.empty());
    EXPECT_TRUE(qev::CurrentServiceSession().address().isEmpty());
}

// A lookup page that never answers: only the login's cancel ends it.
class SilentLookup : public IServerLookup {
public:
    // Set on the thread that runs the lookup and read by the test thread, hence atomic.
    std::atomic<bool> asked{false};
    std::atomic<bool> ended{false};
    // Ignores its out-parameters and blocks in 1 ms sleeps until cancel is raised, then reports
    // failure; ended lets the test see that it returned.
    bool lookup(const QString&, QString&, QString&, QString&,
                const std::atomic<bool>& cancel) override {
        asked = true;
        while (!cancel)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ended = true;
        return false;
    }
};

// Variant where the lookup never answers and an identifier is stored, so the search reaches the
// lookup; it is started through a LoginFlow object, whose search keeps going while the test goes
// on.
class LoginFlowSilentLookup : public LoginFlowTest {
protected:
    void SetUp() override {
        LoginFlowTest::SetUp();
        WriteReg(RegValues::InstallationID, kId);
    }
    // Copies world.seams() with only the lookup replaced by the silent one; the braced list is
    // positional, so its order must match LoginFlowSeams.
    LoginFlowSeams seams() {
        const LoginFlowSeams s = world.seams();
        return {s.host,    s.tester, lookup,         s.errorDialog,
                s.service, s.shell,  s.pollInterval, s.testLimit};
    }
    // Starts the search in flow and waits until the lookup page was asked.
    void startSearch(LoginFlow& flow, std::optional<QString>& found) {
        // The callback receives the address found, empty when none; the test reads found only
        // after waiting.
        flow.LocateServer([&found](const QString& address) { found = address; });
        // qWaitFor processes events while it waits and fails the test if the lookup is not reached
        // within 5 s.
        ASSERT_TRUE(QTest::qWaitFor([&] { return lookup.asked.load(); }, 5000));
    }
    SilentLookup lookup;
};

TEST_F(LoginFlowSilentLookup, CancelRequestEndsTheSearchAtOnceAndTheLookupSoon) {
    LoginFlow flow(seams());
    std::optional<QString> found;
    startSearch(flow, found);

    // The cancel flag is raised and wake() is called so the flow can act on it; the test name
    // expects the search to end at once.
    world.host.cancel = true;
    flow.wake();
    EXPECT_FALSE(found.has_value()); // handed over from the event loop
    // The empty result arrives through the event loop that qWaitFor runs, and the blocked lookup
    // then sees the cancel and returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return found.has_value(); }, 15000));
    EXPECT_EQ(*found, QString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return lookup.ended.load(); }, 15000));
    // Only the lookup stage was ever shown and no error dialog opened, so a cancel is not treated
    // as a failed search.
    EXPECT_EQ(world.host.states,
              QStringList{QStringLiteral("Conectando al servidor de direcciones.")});
    EXPECT_TRUE(world.errorDialog.shown.empty());
}

// The flow goes out of scope while its lookup is blocked; ended is already true right after the
// block, so destroying the flow waited for the lookup to return.
TEST_F(LoginFlowSilentLookup, AFlowDestroyedMeanwhileEndsItsLookupFirst) {
    std::optional<QString> found;
    {
        LoginFlow flow(seams());
        startSearch(flow, found);
    }
    EXPECT_TRUE(lookup.ended);
    // Work handed back after the flow went reaches its owner after anything
    // the flow's own work handed back: once it came, nothing more is coming.
    qev::WorkerPool pool(1);
    QObject kept;
    bool keptDone = false;
    // RunAway runs the first lambda on the one-thread pool and hands its result to the second
    // lambda through kept.
    qev::RunAway<int>(
        pool, &kept, [] { return 0; }, [&](int) { keptDone = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return keptDone; }, 15000));
    // The destroyed flow's callback never ran, so no address reached an owner that no longer
    // exists.
    EXPECT_FALSE(found.has_value());
}

// Fixture with a stored address that answers 200, so Activate gets past the search and reaches the
// version query.
class VersionCheck : public LoginFlowTest {
protected:
    void SetUp() override {
        LoginFlowTest::SetUp();
        WriteReg(RegValues::ServerIP, kStored);
        world.tester.answer(kStored, 200);
    }
};

TEST_F(VersionCheck, SameVersionGoesOn) {
    // A server version equal to QEV_VERSION_TEXT lets Activate succeed, with one version query and
    // no box.
    world.service.version = QStringLiteral(QEV_VERSION_TEXT);
    EXPECT_TRUE(Activate(world.seams()));
    EXPECT_EQ(world.service.versionCalls, 1);
    EXPECT_TRUE(dialogs.calls.empty());
}

// Both answers make Activate fail; only IDYES opens the service's download path in the shell. The
// recorded calls, the answers and the opened list are reset on each round.
TEST_F(VersionCheck, MismatchOffersTheDownload) {
    for (const int answer : {IDYES, IDNO}) {
        world.service.version = QStringLiteral("0.0.0.1");
        dialogs.calls.clear();
        dialogs.answers.push_back(DialogAnswer::messageResult(answer));
        world.shell.opened.clear();

        EXPECT_FALSE(Activate(world.seams()));
        ASSERT_EQ(dialogs.calls.size(), 1u);
        EXPECT_EQ(dialogs.calls[0].text,
                  QStringLiteral(
                      "La versión de los componentes cliente de Qevtrak no coincide con la versión "
                      "existente en el servidor.\r\r¿Desea descargar la última versión de los "
                      "componentes cliente de Qevtrak?"));
        EXPECT_EQ(dialogs.calls[0].caption, QStringLiteral("Error"));
        EXPECT_EQ(dialogs.calls[0].type, MB_YESNO);
        EXPECT_EQ(world.shell.opened,
                  answer == IDYES ? QStringList{world.service.path} : QStringList{});
    }
}

// A trailing space is enough for a mismatch, so the versions are compared without trimming; IDNO
// keeps the shell closed.
TEST_F(VersionCheck, ComparisonIsExact) {
    world.service.version = QStringLiteral(QEV_VERSION_TEXT) + QLatin1Char(' ');
    dialogs.answers.push_back(DialogAnswer::messageResult(IDNO));
    EXPECT_FALSE(Activate(world.seams()));
}

// With versionAnswers false the query fails, and Activate returns false without showing the
// mismatch box.
TEST_F(VersionCheck, FailedQueryEndsWithoutABoxOfItsOwn) {
    world.service.versionAnswers = false;
    EXPECT_FALSE(Activate(world.seams()));
    EXPECT_TRUE(dialogs.calls.empty());
}

// With Debug set to 1 the query is never made, so even a wrong version passes.
TEST_F(VersionCheck, DebugModeSkipsTheQuery) {
    WriteReg(RegValues::Debug, 1);
    world.service.version = QStringLiteral("0.0.0.1");
    EXPECT_TRUE(Activate(world.seams()));
    EXPECT_EQ(world.service.versionCalls, 0);
}

// A successful login moves the service's ticket, user id and privileges into the session and saves
// the login name, without showing any box.
TEST_F(LoginFlowTest, LogInTakesOverTheSession) {
    WriteReg(RegValues::Database, QStringLiteral("flota"));
    ASSERT_TRUE(LogIn(world.seams(), QStringLiteral("ana"), QStringLiteral("secreta")));
    ASSERT_EQ(world.service.auths.size(), 1u);
    // The database comes from the registry value written above.
    EXPECT_EQ(world.service.auths[0].database, QStringLiteral("flota"));
    EXPECT_EQ(qev::CurrentServiceSession().ticket(), QStringLiteral("TICKET-1"));
    EXPECT_EQ(SessionUserName, QStringLiteral("ana"));
    EXPECT_EQ(SessionUserId, QStringLiteral("U-7"));
    // HasPrivilege reads the privileges the fake service returned for this user.
    EXPECT_TRUE(HasPrivilege(WebServiceGPS::UserPrivilege::UPAdminVehicles));
    EXPECT_EQ(ReadReg(RegValues::LoginName), QStringLiteral("ana"));
    EXPECT_TRUE(dialogs.calls.empty());
}

// Privileges left from an earlier attempt must be cleared when the login is refused; the fake
// service refuses the password mala.
TEST_F(LoginFlowTest, RefusedLogInLeavesNoSession) {
    qev::CurrentServiceSession().setPrivileges(
        {WebServiceGPS::UserPrivilege::UPAddTask}); // from an earlier attempt
    EXPECT_FALSE(LogIn(world.seams(), QStringLiteral("ana"), QStringLiteral("mala")));
    // refused counts refusals reported to the host: exactly one.
    EXPECT_EQ(world.host.refused, 1);
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].text, QStringLiteral("Usuario/contraseña incorrectos."));
    EXPECT_EQ(dialogs.calls[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(dialogs.calls[0].type, MB_OK);
    // The service handed privileges and a user id with its refusal.
    EXPECT_TRUE(qev::CurrentServiceSession().privileges().empty());
    EXPECT_TRUE(SessionUserId.isEmpty());
    EXPECT_TRUE(SessionUserName.isEmpty());
    EXPECT_TRUE(qev::CurrentServiceSession().ticket().isEmpty());
    EXPECT_TRUE(ReadReg(RegValues::LoginName).isEmpty());
}

} // namespace
