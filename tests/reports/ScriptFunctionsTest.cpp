// The program's script functions through one-line scripts, the screen's
// cursor, the date class, the data classes and the script message boxes.

#include "tests/reports/FakeBdeBackend.h"
#include "tests/support/TestEnv.h"

#include "platform/SettingsStore.h"
#include "platform/script/ScriptEngine.h"
#include "reports/uScriptFunctions.h"
#include "session/IDialogs.h"
#include "session/uMyRegistry.h"
#include "webservice/uScriptModel.h"
#include "webservice/uTimeZoneRule.h"

#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>

using namespace qev;
using namespace qev::reports;
using script::Engine;
using script::Value;

namespace {

// Records each request as "file|params" and answers with opens, letting a test make opening fail.
class RecordingOpener : public ShellOpener {
public:
    bool opens = true;
    QStringList opened;
    bool open(const QString& file, const QString& params) override {
        opened << file + QLatin1Char('|') + params;
        return opens;
    }
};

// Every engine created from now on carries the program's functions.
struct Installed {
    Installed() { InstallScriptFunctions(); }
};

class ScriptFunctionsTest : public qevtest::Test {
protected:
    // Puts the recording opener in place and keeps the one it replaced for TearDown.
    void SetUp() override {
        qevtest::Test::SetUp();
        previousOpener_ = SetShellOpener(&opener);
    }
    void TearDown() override {
        // Restores the previous opener and drops any BDE runtime a test installed, so neither
        // carries over into the next test.
        SetShellOpener(previousOpener_);
        SetBdeRuntime(nullptr);
        qevtest::Test::TearDown();
    }
    // Runs "begin <statement> end." and answers R.
    Value run(const QString& statement, const QString& vars = QStringLiteral("R: Variant;")) {
        // run("R := 1;") builds "var R: Variant;\nbegin\nR := 1;\nend."; vars can declare more
        // variables, as the TXSDateTime tests do with X.
        engine.setScript(QStringLiteral("var ") + vars + QStringLiteral("\nbegin\n") + statement +
                         QStringLiteral("\nend."));
        // A compile or run error fails the test with the engine's message and position and answers
        // an empty Value, so the later checks still run.
        if (!engine.compile() || !engine.run()) {
            ADD_FAILURE() << engine.error().message.toStdString() << " at "
                          << engine.error().position().toStdString();
            return Value();
        }
        return engine.variable(QStringLiteral("R"));
    }
    // Declared before engine: members are built in declaration order, so the functions are
    // installed before engine is constructed.
    Installed installed;
    RecordingOpener opener;
    ScopedScriptedDialogs dialogs;
    Engine engine;

private:
    ShellOpener* previousOpener_ = nullptr;
};

// Only the messaging and BDE categories are counted: six functions, each listed as
// name:description.
TEST_F(ScriptFunctionsTest, TheFunctionsAreListedWithTheirCategories) {
    QStringList listed;
    for (const auto& f : engine.functions())
        if (f.category == QStringLiteral("Funciones de mensajería") ||
            f.category == QStringLiteral("Funciones de BDE"))
            listed << f.name + QLatin1Char(':') + f.description;
    EXPECT_TRUE(listed.contains(QStringLiteral("SendTextToWindow:Enviar un texto a una ventana")));
    EXPECT_TRUE(listed.contains(QStringLiteral("QevTrans_BDEInit:Inicializa el BDE")));
    EXPECT_EQ(listed.size(), 6);
}

TEST_F(ScriptFunctionsTest, ShellExecuteOpensTheFileOrTellsTheUserNothingCan) {
    // The file and parameters reach the opener unchanged and no dialog is shown.
    run(QStringLiteral("ShellExecute('/tmp/informe.pdf', '-p');"));
    EXPECT_EQ(opener.opened, QStringList{QStringLiteral("/tmp/informe.pdf|-p")});
    EXPECT_TRUE(dialogs.calls.empty());

    // When the opener fails, one error box is shown whose text names the file.
    opener.opens = false;
    run(QStringLiteral("ShellExecute('/tmp/datos.xyz', '');"));
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].caption, QStringLiteral("Error"));
    EXPECT_TRUE(dialogs.calls[0].text.contains(QStringLiteral("/tmp/datos.xyz")));
}

TEST_F(ScriptFunctionsTest, DatesConvertAsTheWebServiceLayerDoes) {
    const double utc = 45123.5; // a summer day at noon
    // The script functions must match the C++ conversions: local from UTC equals
    // UTCToLocalDateTime, and converting back gives the original value.
    EXPECT_DOUBLE_EQ(run(QStringLiteral("R := UTCToLocalDateTime(45123.5);")).toFloat(),
                     UTCToLocalDateTime(utc));
    EXPECT_DOUBLE_EQ(
        run(QStringLiteral("R := LocalDateTimeToUTC(UTCToLocalDateTime(45123.5));")).toFloat(),
        utc);
}

TEST_F(ScriptFunctionsTest, ReadStringFromRegistryAnswersTheDefaultAndCreatesNoKey) {
    // A key under a path the program does not use.
    const QString key = QStringLiteral("\\SOFTWARE\\otra\\app\\");
    EXPECT_EQ(run(QStringLiteral("R := ReadStringFromRegistry('") + key +
                  QStringLiteral("', 'Ruta', 'nada');"))
                  .toString(),
              QStringLiteral("nada"));
    // Reading with a default must not create the key.
    EXPECT_FALSE(SettingsStore::currentUser().hasKey(key));
    WriteRegString(key, QStringLiteral("Ruta"), QStringLiteral("C:\\datos"));
    // The value was written as "Ruta" and is found as "ruta", so value names match regardless of
    // case.
    EXPECT_EQ(run(QStringLiteral("R := ReadStringFromRegistry('") + key +
                  QStringLiteral("', 'ruta', 'nada');"))
                  .toString(),
              QStringLiteral("C:\\datos"));
}

// The window records every message it handles and decodes the copy-data of WM_COPYDATA inside the
// handler.
TEST_F(ScriptFunctionsTest, MessagesReachOtherWindows) {
    std::vector<std::tuple<MessageId, WParam, LParam>> received;
    std::optional<CopyData> copied;
    MessageWindow window(QStringLiteral("Destino"), QStringLiteral("TDestinoPrueba"),
                         [&](MessageId m, WParam w, LParam l) {
                             received.emplace_back(m, w, l);
                             if (m == WM_COPYDATA)
                                 copied = ReadCopyData(l);
                         });
    ASSERT_NE(window.handle(), 0);
    const QString h = QString::number(window.handle());

    // FindWindowByClassName answers the handle of the window with that class, or 0 when none
    // exists.
    EXPECT_EQ(run(QStringLiteral("R := FindWindowByClassName('TDestinoPrueba');")).toInt(),
              window.handle());
    EXPECT_EQ(run(QStringLiteral("R := FindWindowByClassName('TNoExiste');")).toInt(), 0);

    const qint64 registered =
        run(QStringLiteral("R := RegisterWindowMessage('QEV_PRUEBA');")).toInt();
    // Registered message ids fall in 0xC000 to 0xFFFF; the same name in another case gives the
    // same id, and another name gives another id.
    EXPECT_GE(registered, 0xC000);
    EXPECT_LE(registered, 0xFFFF);
    EXPECT_EQ(run(QStringLiteral("R := RegisterWindowMessage('qev_prueba');")).toInt(), registered);
    EXPECT_NE(run(QStringLiteral("R := RegisterWindowMessage('QEV_OTRO');")).toInt(), registered);

    // PostMessage(handle, 1035, 4, 77) returns before the message is handled, so events are
    // processed until it arrives or five seconds pass.
    run(QStringLiteral("PostMessage(") + h + QStringLiteral(", 1035, 4, 77);"));
    QElapsedTimer timer;
    timer.start();
    while (received.empty() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], std::make_tuple(MessageId(1035), WParam(4), LParam(77)));

    // The call returns once the window has handled the text.
    run(QStringLiteral("SendTextToWindow(") + h + QStringLiteral(", 9, 'Añadir');"));
    // No event loop is run here: the second message is already recorded when run returns.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(std::get<0>(received[1]), WM_COPYDATA);
    // WParam is 0; the id and the text travel in the copy-data record.
    EXPECT_EQ(std::get<1>(received[1]), WParam(0));
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->id, 9);
    EXPECT_EQ(copied->data, QByteArray("A\xF1"
                                       "adir\0",
                                       7)); // 8-bit, with its terminating zero
}

TEST_F(ScriptFunctionsTest, TheBdeFunctionsAnswerFromTheProgramsBdeSettings) {
    // A backend with two aliases, A with STANDARD and B with PARADOX; GetAliasNames answers only
    // "A".
    auto fake = std::make_unique<rdtest::FakeBdeBackend>();
    fake->aliases = {{QStringLiteral("A"), QStringLiteral("STANDARD"), {}},
                     {QStringLiteral("B"), QStringLiteral("PARADOX"), {}}};
    SetBdeRuntime(std::make_unique<BdeRuntime>(std::move(fake), folders().cacheDir(),
                                               QStringLiteral("1"), BdeLocale()));
    EXPECT_EQ(run(QStringLiteral("R := GetAliasNames;")).toString(), QStringLiteral("A"));
    // No database named on this machine.
    EXPECT_TRUE(run(QStringLiteral("R := QevTrans_BDEInit;"))
                    .toString()
                    .startsWith(QStringLiteral("Aviso\rError grave accediendo al registro.")));

    // With MissingBdeBackend the same call answers that backend's missingText instead of the
    // warning.
    SetBdeRuntime(std::make_unique<BdeRuntime>(std::make_unique<MissingBdeBackend>(),
                                               folders().cacheDir(), QStringLiteral("1"),
                                               BdeLocale()));
    EXPECT_EQ(run(QStringLiteral("R := QevTrans_BDEInit;")).toString(),
              MissingBdeBackend::missingText());
}

TEST_F(ScriptFunctionsTest, ScreenCursorShowsTheBusyCursorUntilPutBack) {
    // -11 sets the wait cursor as an application override and reads back as -11; 0 removes the
    // override, leaving none behind for other tests.
    EXPECT_EQ(run(QStringLiteral("Screen.Cursor := -11; R := Screen.Cursor;")).toInt(), -11);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    run(QStringLiteral("Screen.Cursor := 0;"));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(ScriptFunctionsTest, TheDateClassReadsAndWritesUtcAndLocalTimes) {
    // Writing a UTC value of 29 February 2024 plus half a day and reading it as XML text gives
    // noon with a Z suffix.
    EXPECT_EQ(
        run(QStringLiteral("X := TXSDateTime.Create; X.AsUTCDatetime := EncodeDate(2024, 2, 29) + "
                           "0.5; R := X.NativeToXS;"),
            QStringLiteral("R: Variant; X: TXSDateTime;"))
            .toString(),
        QStringLiteral("2024-02-29T12:00:00.000Z"));
    // A local value written through AsDatetime reads back through AsUTCDatetime as
    // LocalDateTimeToUTC gives it.
    EXPECT_DOUBLE_EQ(run(QStringLiteral("X := TXSDateTime.Create; X.AsDatetime := 45123.5; "
                                        "R := X.AsUTCDatetime;"),
                         QStringLiteral("R: Variant; X: TXSDateTime;"))
                         .toFloat(),
                     LocalDateTimeToUTC(45123.5));
    // The null date constant is the year-one date without a zone suffix.
    EXPECT_EQ(run(QStringLiteral("R := nullDateString_XSDatetime;")).toString(),
              QStringLiteral("0001-01-01T00:00:00"));
}

TEST_F(ScriptFunctionsTest, AScriptReachesATasksPlaceThroughItsHandle) {
    RouteWithAdditionalInfo task;
    task.destination_ = WebServiceGPS::Destination{};
    task.destination_->Description = QStringLiteral("Almacén norte");
    // lent exposes task to the engine as T; reads and writes go to task itself, so task must
    // outlive the script's use of T.
    LentObject lent(task);
    engine.addVariable(QStringLiteral("T"), QStringLiteral("RouteWithAdditionalInfo"),
                       lent.value());
    EXPECT_EQ(run(QStringLiteral("R := T.destination_.Description; "
                                 "T.destination_.Observation := 'muelle 3';"))
                  .toString(),
              QStringLiteral("Almacén norte"));
    // The script's assignment reached task itself.
    EXPECT_EQ(task.destination_->Observation, QStringLiteral("muelle 3"));
}

TEST_F(ScriptFunctionsTest, ScriptBoxesAreTheProgramsMessageBoxes) {
    // Answers are taken in order: enter for ShowMessage, IDNO for MessageDlg, whose result 7 is
    // the Windows value of IDNO.
    dialogs.answers = {DialogAnswer::enter(), DialogAnswer::messageResult(IDNO)};
    EXPECT_EQ(run(QStringLiteral("ShowMessage('Hecho'); "
                                 "R := MessageDlg('¿Seguir?', mtConfirmation, [mbYes, mbNo], 0);"))
                  .toInt(),
              7);
    ASSERT_EQ(dialogs.calls.size(), 2u);
    EXPECT_EQ(dialogs.calls[0].text, QStringLiteral("Hecho"));
    // ShowMessage is an MB_OK box; MessageDlg with mtConfirmation and Yes and No buttons is an
    // MB_YESNO box captioned Confirmación.
    EXPECT_EQ(dialogs.calls[0].type, MB_OK);
    EXPECT_EQ(dialogs.calls[1].caption, QStringLiteral("Confirmación"));
    EXPECT_EQ(dialogs.calls[1].type, MB_YESNO);
}

} // namespace
