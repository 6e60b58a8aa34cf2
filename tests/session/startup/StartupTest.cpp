// The program's start-up in this process: the module order and its reverse,
// the login or the ticket, the main window and the loop that lasts as long
// as it does. The login is the real window over the login's test doubles.

#include "tests/session/login/LoginFakes.h"

#include "session/IDialogs.h"
#include "session/dTranslate.h"
#include "session/uCommonMenuFunctions.h"
#include "session/uMessaging.h"
#include "session/uMyRegistry.h"
#include "session/uSkinWidgets.h"
#include "session/uStartup.h"

#include "platform/SharedBlock.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>

using namespace logintest;

namespace {

// Written as the ServerIP value in SetUp and answered with 200 by the fake tester. One test
// answers it with 500 instead, so server discovery fails.
const QString kServer = QStringLiteral("127.0.0.1:8081");

// The text Qt's standard "Cancel" button shows right now.
QString StandardCancelText() {
    // A throwaway box takes its text from whatever translator is installed at the moment of the
    // call. Tests compare that text with "Cancelar" or "Cancel" to tell whether the translation
    // module is loaded.
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    return box.button(QDialogButtonBox::Cancel)->text();
}

// Answers as ScriptedDialogs does and notes what the first box met: whether
// the login window was up and what a standard button read.
class FirstBoxDialogs : public ScriptedDialogs {
public:
    // seen stays false until the first box of any kind. loginUp and cancelText are captured at
    // that moment and never updated afterwards.
    bool seen = false;
    bool loginUp = false;
    QString cancelText;

    // Each override records first and then forwards, so the scripted answers stay the same and
    // only the state at the first box is kept.
    int messageBox(const QString& text, const QString& caption, int type) override {
        note();
        return ScriptedDialogs::messageBox(text, caption, type);
    }
    bool inputQuery(const QString& caption, const QString& prompt, QString& value,
                    int maxLength) override {
        note();
        return ScriptedDialogs::inputQuery(caption, prompt, value, maxLength);
    }
    bool inputQueryRadioGroup(const QString& caption, const QString& prompt,
                              const QStringList& items, int& index) override {
        note();
        return ScriptedDialogs::inputQueryRadioGroup(caption, prompt, items, index);
    }
    bool inputQueryButtons(const QString& caption, const QString& prompt, const QStringList& items,
                           int& index) override {
        note();
        return ScriptedDialogs::inputQueryButtons(caption, prompt, items, index);
    }

private:
    // Only the first call records anything. When fLogin is null, loginUp is false.
    void note() {
        if (seen)
            return;
        seen = true;
        loginUp = fLogin && fLogin->isVisible();
        cancelText = StandardCancelText();
    }
};

// A main window that closes itself as soon as it is shown and tells, when it
// goes, whether service calls had been cancelled by then.
class SelfClosingWindow : public QMainWindow {
public:
    // The pointed-to bool must outlive the window, because the destructor writes through it.
    explicit SelfClosingWindow(bool* callsCancelledAtEnd)
        : callsCancelledAtEnd_(callsCancelledAtEnd) {}
    // This reads the cancellation state when the window is destroyed, after the loop it kept alive
    // has ended. callsCancelledAtEnd therefore reflects the end of the run.
    ~SelfClosingWindow() override { *callsCancelledAtEnd_ = ServiceCallsCancelled(); }

protected:
    void showEvent(QShowEvent* event) override {
        QMainWindow::showEvent(event);
        // A zero-delay single shot fires only once control is back in the running event loop,
        // after the show event has returned.
        QTimer::singleShot(0, this, &QWidget::close);
    }

private:
    bool* callsCancelledAtEnd_;
};

class StartupTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        // Dialogs are swapped before anything can show a box. The previous ones are kept so
        // TearDown can put them back.
        previousDialogs_ = SetCurrentDialogs(&dialogs);
        WriteReg(RegValues::ServerIP, kServer);
        world.tester.answer(kServer, 200);
        world.service.version = QStringLiteral(QEV_VERSION_TEXT);
        // A broken start-up fails the test instead of hanging it.
        QObject::connect(&watchdog_, &QTimer::timeout, [this] {
            timedOut_ = true;
            for (QWidget* w : QApplication::topLevelWidgets())
                w->close();
        });
        watchdog_.setSingleShot(true);
        watchdog_.start(15000);
        // Whether a login window exists at any moment of the run.
        QObject::connect(&loginWatch_, &QTimer::timeout,
                         [this] { loginSeen |= fLogin != nullptr; });
        loginWatch_.start(1);
    }

    void TearDown() override {
        EXPECT_FALSE(timedOut_);
        // The login window must already be gone by the end of every run, whether it was cancelled
        // or succeeded.
        EXPECT_EQ(fLogin, nullptr);
        SetCurrentDialogs(previousDialogs_);
        // The translation is freed and service calls resumed so the next test starts with no
        // Spanish texts and with calls allowed.
        FreeDmTranslate();
        ResumeServiceCalls();
        SessionTest::TearDown();
    }

    // The real login window over the test doubles, at full pace.
    LoginWindowOptions loginOptions() {
        return {&world.tester,
                &world.lookup,
                &world.errorDialog,
                &world.service,
                &world.shell,
                std::chrono::milliseconds(1),
                std::chrono::milliseconds(1)};
    }

    // What the start-up had done when it asked for the main window.
    struct Made {
        QStringList params;
        QString ticket;
        bool loginGone = false;
        bool translated = false;
    };

    MainWindowFactory factory() {
        // Each call records a snapshot taken at that moment: the parameters, the session's ticket,
        // whether fLogin is already null, and whether the Spanish Cancel text is installed. The
        // exit code is set as a property only when windowExitCode holds a value. For example, 17
        // makes RunProgram return 17.
        return [this](const QStringList& params) -> std::unique_ptr<QWidget> {
            made.push_back({params, qev::CurrentServiceSession().ticket(), fLogin == nullptr,
                            StandardCancelText() == "Cancelar"});
            auto window = std::make_unique<SelfClosingWindow>(&callsCancelledAtEnd);
            if (windowExitCode)
                window->setProperty("exitCode", *windowExitCode);
            return window;
        };
    }

    int runProgram(const QStringList& params) {
        // A fresh ProgramWindows is built for each run, binding this fixture's factory and the
        // login options.
        ProgramWindows windows(factory(), loginOptions());
        return RunProgram(params, windows);
    }

    FakeWorld world;
    FirstBoxDialogs dialogs;
    std::vector<Made> made;
    bool callsCancelledAtEnd = false;
    bool loginSeen = false;
    // The code the main window ends with (its property "exitCode"), when it has one.
    std::optional<int> windowExitCode;

private:
    IDialogs* previousDialogs_ = nullptr;
    QTimer watchdog_;
    QTimer loginWatch_;
    bool timedOut_ = false;
};

// Steps run in the order added, and a later run() starts only the steps not yet run. Step c has no
// start and b has no finaliser, so finish() gives -d, -c, -a: the finalisers of steps that ran, in
// reverse.
TEST(StartupSequence, RunsInOrderAndFinishesInReverseOnce) {
    QStringList log;
    {
        StartupSequence sequence;
        sequence.add(
            "a", [&] { log << "+a"; }, [&] { log << "-a"; });
        sequence.add("b", [&] { log << "+b"; });
        sequence.add("c", {}, [&] { log << "-c"; });
        sequence.run();
        EXPECT_EQ(log, QStringList({"+a", "+b"}));
        sequence.add(
            "d", [&] { log << "+d"; }, [&] { log << "-d"; });
        sequence.run(); // only the step added since
        EXPECT_EQ(sequence.names(), QStringList({"a", "b", "c", "d"}));
        sequence.finish();
        EXPECT_EQ(log, QStringList({"+a", "+b", "+d", "-d", "-c", "-a"}));
        // A second finish() adds nothing, and leaving the scope adds nothing either, so the log
        // stays at six entries.
        sequence.finish();
    }
    EXPECT_EQ(log.size(), 6);

    log.clear();
    {
        StartupSequence sequence;
        sequence.add(
            "a", [&] { log << "+a"; }, [&] { log << "-a"; });
        sequence.add(
            "b", [&] { log << "+b"; }, [&] { log << "-b"; });
        // finish() is never called here, so the sequence's destructor finishes both steps in
        // reverse.
        sequence.run();
    }
    EXPECT_EQ(log, QStringList({"+a", "+b", "-b", "-a"}));
}

// When b's start throws, a is finished before the exception leaves run(). b's finaliser is skipped
// because its start did not complete, c never starts, and a later finish() has nothing left to do.
TEST(StartupSequence, AFailingStepFinishesWhatRanAndStops) {
    QStringList log;
    StartupSequence sequence;
    sequence.add(
        "a", [&] { log << "+a"; }, [&] { log << "-a"; });
    sequence.add(
        "b", [&] { throw std::runtime_error("b"); }, [&] { log << "-b"; });
    sequence.add(
        "c", [&] { log << "+c"; }, [&] { log << "-c"; });
    EXPECT_THROW(sequence.run(), std::runtime_error);
    EXPECT_EQ(log, QStringList({"+a", "-a"}));
    sequence.finish();
    EXPECT_EQ(log.size(), 2);
}

// Finalisers run c, then b, which throws. a is still finished before the exception reaches the
// caller, so the log holds -c then -a.
TEST(StartupSequence, AFailingFinaliserLetsTheEarlierOnesRun) {
    QStringList log;
    StartupSequence sequence;
    sequence.add("a", {}, [&] { log << "-a"; });
    sequence.add("b", {}, [&] { throw std::runtime_error("b"); });
    sequence.add("c", {}, [&] { log << "-c"; });
    sequence.run();
    EXPECT_THROW(sequence.finish(), std::runtime_error);
    EXPECT_EQ(log, QStringList({"-c", "-a"}));
}

// Stale values are seeded first so the checks below show that run() resets each of them.
TEST_F(StartupTest, ModulesStartEmptyInTheirOrderAndFinishInReverse) {
    qev::CurrentServiceSession().setAddress("http://viejo");
    qev::CurrentServiceSession().setTicket("viejo");
    qev::CurrentServiceSession().setPrivileges({WebServiceGPS::UserPrivilege::UPAdminVehicles});
    SessionUserName = "viejo";
    MenuSideStripWidth = 40;
    SetMainWindowHandle(77);

    StartupSequence modules;
    AddProgramModules(modules);
    EXPECT_EQ(modules.names(),
              QStringList({"WebServiceGPS", "uFindWindow", "uMessaging", "uGPSWS", "uColors",
                           "uCommonMenuFunctions", "vLogin", "dTranslate"}));
    modules.run();
    EXPECT_TRUE(qev::CurrentServiceSession().address().isEmpty());
    EXPECT_TRUE(qev::CurrentServiceSession().ticket().isEmpty());
    EXPECT_TRUE(qev::CurrentServiceSession().privileges().empty());
    EXPECT_TRUE(SessionUserName.isEmpty());
    // 26 is what the modules' start sets, replacing the 40 seeded above.
    EXPECT_EQ(MenuSideStripWidth, 26);
    EXPECT_EQ(MainWindowHandle(), 0);
    EXPECT_NE(dmTranslate, nullptr);
    EXPECT_EQ(StandardCancelText(), "Cancelar");
    // The program's skin, shipped beside the program, colours the windows.
    EXPECT_EQ(GetSkinFormColor(), QColor(0xEE, 0xF2, 0xF7));

    SessionUserName = "ana";
    SessionUserId = "U-7";
    // ShareText returns a nonzero block number. The block's name is kSharedBlockPrefix followed by
    // that number.
    const int block = ShareText("<x/>");
    ASSERT_NE(block, 0);
    const QString blockName = kSharedBlockPrefix + QString::number(block);
    ASSERT_TRUE(qev::SharedBlock::exists(blockName));

    // Finishing in reverse drops the translation, which brings back Qt's own "Cancel". It also
    // clears the user fields and removes the shared block made after run().
    modules.finish();
    EXPECT_FALSE(FindUserSkinElement("Form", "FormContent"));
    EXPECT_EQ(dmTranslate, nullptr);
    EXPECT_EQ(StandardCancelText(), "Cancel");
    EXPECT_TRUE(SessionUserName.isEmpty());
    EXPECT_TRUE(SessionUserId.isEmpty());
    EXPECT_FALSE(qev::SharedBlock::exists(blockName));
}

// Only the number of parameters decides the launch mode: none means Login, one means Ticket even
// when it is empty, and two or more mean PlaceSelection.
TEST(StartupCommandLine, CountOfParametersChoosesTheLaunch) {
    const struct {
        QStringList params;
        LaunchMode mode;
    } cases[] = {
        {{}, LaunchMode::Login},
        {{"T-1"}, LaunchMode::Ticket},
        {{""}, LaunchMode::Ticket}, // an empty quoted parameter is still one
        {{"T-1", "Calle"}, LaunchMode::PlaceSelection},
        {{"T-1", "Calle", "Mayor"}, LaunchMode::PlaceSelection},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LaunchModeFor(c.params), c.mode) << c.params.join('|').toStdString();

    // argv[0] is dropped and the rest is kept as given, including "-style" and the empty string.
    // With argc 1 the result is empty.
    const char* argv[] = {"/opt/Qevtrak", "-style", "Calle Mayor, 1", ""};
    EXPECT_EQ(ProgramParameters(4, argv), QStringList({"-style", "Calle Mayor, 1", ""}));
    EXPECT_TRUE(ProgramParameters(1, argv).isEmpty());
}

TEST_F(StartupTest, NoParameterAndTheLoginCancelledEndsAtOnce) {
    world.tester.answer(kServer, 500); // no server: the login asks, is cancelled
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(runProgram({}), 0);
    // Cancelling the login must end the program well within 5000 ms, far below the watchdog's
    // limit.
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(loginSeen);
    EXPECT_TRUE(made.empty());
    EXPECT_FALSE(world.errorDialog.shown.empty());
    // The login's first box already had the Spanish standard texts.
    ASSERT_TRUE(dialogs.seen);
    EXPECT_TRUE(dialogs.loginUp);
    EXPECT_EQ(dialogs.cancelText, "Cancelar");
    EXPECT_EQ(dmTranslate, nullptr);
}

TEST_F(StartupTest, NoParameterAndALoginOpensTheMainWindowUntilItCloses) {
    // A stored name and password let the login complete without answering any box.
    WriteReg(RegValues::LoginName, QStringLiteral("ana"));
    WriteReg(RegValues::Password, QStringLiteral("secreta"));
    EXPECT_EQ(runProgram({}), 0);
    EXPECT_TRUE(loginSeen);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(made[0].params.isEmpty());
    // The ticket in the session when the window was made is the one the fake service issued on
    // authentication.
    EXPECT_EQ(made[0].ticket, world.service.ticket);
    EXPECT_TRUE(made[0].loginGone);
    EXPECT_TRUE(made[0].translated);
    // Calls still running could not hold the main window's end.
    EXPECT_TRUE(callsCancelledAtEnd);
    // The modules were finished after the main window.
    EXPECT_TRUE(SessionUserName.isEmpty());
    EXPECT_EQ(dmTranslate, nullptr);
}

TEST_F(StartupTest, ParametersOpenTheMainWindowWithoutLogin) {
    const QStringList cases[] = {
        {"T-1"},
        {" \"T 2\" "}, // the ticket is taken exactly as given
        {"T-3", "Calle Mayor", "1"},
        {"T-4", ""},
    };
    for (const QStringList& params : cases) {
        SCOPED_TRACE(params.join('|').toStdString());
        // Each case resets what the previous run left behind. Calls stay cancelled after a run,
        // hence the ResumeServiceCalls at the end of the loop body.
        made.clear();
        callsCancelledAtEnd = false;
        EXPECT_EQ(runProgram(params), 0);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].params, params);
        // The first parameter becomes the ticket unchanged, so for the second case that includes
        // the spaces and quotes.
        EXPECT_EQ(made[0].ticket, params.first());
        EXPECT_TRUE(made[0].translated);
        EXPECT_TRUE(callsCancelledAtEnd);
        ResumeServiceCalls();
    }
    EXPECT_FALSE(loginSeen);
    EXPECT_TRUE(world.tester.started.isEmpty()); // no server discovery either
    EXPECT_TRUE(world.service.auths.empty());
}

TEST_F(StartupTest, TheProgramEndsWithTheMainWindowsExitCode) {
    // A place-selection window ends with the place picked.
    windowExitCode = 17;
    // RunProgram returns the main window's "exitCode" property: 17 here, and 0 in the next call.
    EXPECT_EQ(runProgram({"T-1", "Calle Mayor"}), 17);
    windowExitCode = 0;
    EXPECT_EQ(runProgram({"T-1", "Calle Mayor"}), 0);
}

TEST_F(StartupTest, AMainWindowThatCannotBeMadeIsReported) {
    WriteReg(RegValues::LoginName, QStringLiteral("ana"));
    WriteReg(RegValues::Password, QStringLiteral("secreta"));
    // A factory that throws makes RunProgram show the exception's text in one box captioned with
    // the program's name and return 1.
    ProgramWindows failing(
        [](const QStringList&) -> std::unique_ptr<QWidget> {
            throw std::runtime_error("No se pudo crear la ventana principal");
        },
        loginOptions());
    EXPECT_EQ(RunProgram({}, failing), 1);
    EXPECT_TRUE(loginSeen);
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].text, "No se pudo crear la ventana principal");
    EXPECT_EQ(dialogs.calls[0].caption, "Qevtrak");

    // A factory that returns no window ends the run with 0 and shows no further box, so the count
    // stays at one.
    ProgramWindows none([](const QStringList&) { return std::unique_ptr<QWidget>(); },
                        loginOptions());
    EXPECT_EQ(RunProgram({"T-1"}, none), 0);
    EXPECT_EQ(dialogs.calls.size(), 1u);
}

// A window that refuses the first close it is asked for.
class RefusingWindow : public QWidget {
public:
    // The post-decrement refuses while the count is positive. With 1, the first close is ignored
    // and the next one is accepted.
    int refusals = 1;

protected:
    void closeEvent(QCloseEvent* event) override {
        if (refusals-- > 0)
            event->ignore();
        else
            event->accept();
    }
};

// Neither the refused close at 0 ms nor the hide at 20 ms ends RunUntilClosed. Only the accepted
// close at 40 ms does, so seen holds exactly one entry.
TEST_F(StartupTest, TheLoopLastsUntilTheWindowHasReallyClosed) {
    RefusingWindow window;
    window.show();
    QStringList seen;
    QTimer::singleShot(0, &window, [&] { window.close(); }); // refused
    QTimer::singleShot(20, &window, [&] { window.hide(); }); // hidden, not closed
    QTimer::singleShot(40, &window, [&] {
        seen << "after refusal and hide";
        window.show();
        window.close();
    });
    RunUntilClosed(window);
    EXPECT_EQ(seen, QStringList{"after refusal and hide"});
    EXPECT_FALSE(window.isVisible());

    // QPointer becomes null when the widget is deleted. Deletion alone, with no close, also ends
    // the wait.
    QPointer<QWidget> deleted = new QWidget;
    deleted->show();
    QTimer::singleShot(0, deleted, &QObject::deleteLater);
    RunUntilClosed(*deleted);
    EXPECT_TRUE(deleted.isNull());
}

} // namespace
