/*
 * Exercises the typed settings helpers over the current user's settings store, the lookup of an
 * installation's server addresses, and the HTTP request behind that lookup. RegistryTest stores
 * values either raw or through the typed writers, then checks what each typed reader returns. A
 * value of another kind gives the reader's default and is gathered into one notice box, which
 * appears only once an event loop runs, so several tests run a loop with RunLoopUntilBoxes and
 * count the scripted dialog calls. ApplyLookupReply is checked case by case in a parameterised
 * suite, and LookupServer runs against a local HTTP server whose answer depends on the identifier
 * sent.
 */
#include "session/uMyRegistry.h"

#include "platform/SettingsStore.h"
#include "tests/platform/LocalHttpServer.h"

#include "session/IDialogs.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QVariant>
#include <chrono>
#include <functional>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Runs an event loop (a notice's box waits for one) until dialogs was asked
// count questions, at most ten seconds.
void RunLoopUntilBoxes(const ScriptedDialogs& dialogs, size_t count) {
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (dialogs.calls.size() >= count)
            loop.quit();
    });
    // Polls every 5 ms, because the box count can only be seen by looking at the recorded calls;
    // the single shot below caps the wait at ten seconds, so a box that never comes fails the
    // expectation after the loop instead of hanging the test.
    look.start(5);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    // Checked after the loop, so a count above the wanted one also fails, as when two boxes arrive
    // between polls.
    EXPECT_EQ(dialogs.calls.size(), count);
}

class RegistryTest : public qevtest::Test {
protected:
    // Stores a value of any kind under the program's key, bypassing the typed writers, to set up
    // values those writers would never leave. An ASSERT inside a void helper returns only from the
    // helper, and the failure is still recorded for the test.
    static void writeRaw(const QString& name, const qev::SettingValue& value) {
        ASSERT_TRUE(qev::SettingsStore::currentUser().setValue(kQevRegKey, name, value));
    }
};

// Every reader against every stored kind: the value of its own kind; for
// another kind, nothing stops the caller.
TEST_F(RegistryTest, ReadersTakeOnlyTheirOwnKind) {
    // Holds the scripted answers for every box raised while the test runs.
    ScopedScriptedDialogs dialogs;
    writeRaw("text", QStringLiteral("12"));
    writeRaw("integer", qint32(12));
    writeRaw("float", 12.5);

    EXPECT_EQ(ReadRegString(kQevRegKey, "text", "d"), "12");
    // The string reader gives its default "d" for an integer and for a decimal alike, rather than
    // converting either to text.
    EXPECT_EQ(ReadRegString(kQevRegKey, "integer", "d"), "d");
    EXPECT_EQ(ReadRegString(kQevRegKey, "float", "d"), "d");

    // Without a default argument, the integer reader answers -1 for a value of another kind; the
    // Def form gives the caller's default, 3 here.
    EXPECT_EQ(ReadRegInteger(kQevRegKey, "text"), -1);
    EXPECT_EQ(ReadRegInteger(kQevRegKey, "integer"), 12);
    EXPECT_EQ(ReadRegInteger(kQevRegKey, "float"), -1);
    EXPECT_EQ(ReadRegIntegerDef(kQevRegKey, "text", 3), 3);

    EXPECT_EQ(ReadRegFloat(kQevRegKey, "text", 1.0), 1.0);
    EXPECT_EQ(ReadRegFloat(kQevRegKey, "integer", 1.0), 1.0);
    EXPECT_EQ(ReadRegFloat(kQevRegKey, "float", 1.0), 12.5);
    // Each value read with another kind is told once, with the first kind it
    // was read as, in one box.
    RunLoopUntilBoxes(dialogs, 1);
    ASSERT_EQ(dialogs.calls.size(), size_t(1));
    // The lines follow the order of each value's first misread: "integer" at the string read, then
    // "float", then "text" at its integer read. The later float read of "text" adds no line, so
    // the box names it as read for an integer only.
    EXPECT_TRUE(dialogs.calls[0].text.endsWith(
        "\n\ninteger: guarda un número entero donde se espera un texto.\n"
        "float: guarda un número decimal donde se espera un texto.\n"
        "text: guarda un texto donde se espera un número entero."))
        << dialogs.calls[0].text.toStdString();
}

// Values of another kind than their reader's, as a hand or an older version
// leaves them in the settings file: each read gives the setting's default, as
// for a missing value, and the user is told in Spanish which settings were
// ignored and why, each once.
TEST_F(RegistryTest, ValuesOfAnotherKindGiveTheDefaultAndAreToldOnce) {
    ScopedScriptedDialogs dialogs;
    // The file is written by hand, so these values can keep kinds the typed writers would never
    // give their names.
    const QString file = qev::SettingsStore::currentUserFile();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    QFile settings(file);
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    // A quoted value is a text, and the int: and float: prefixes mark an integer and a decimal, as
    // the told lines show. float:nan still counts as a decimal, so GARMIN gets its default 1
    // rather than a converted number.
    settings.write("[SOFTWARE\\qev\\qevtrak]\n"
                   "NIVELROJO=\"zzz\"\n"
                   "searchToDate=\"ayer\"\n"
                   "GARMIN=float:nan\n"
                   "LASTPOSHOURS=\"abc\"\n"
                   "ServerIP=int:7\n"
                   "Handle=float:2.5\n");
    settings.close();

    // Each case names the read, performs it, gives the default it must return and the line the
    // notice must hold for it. The text read asks for "serverip" and finds the stored ServerIP, so
    // names match whatever their case, while the notice keeps the name as it was read.
    const struct {
        const char* name;
        std::function<QVariant()> read;
        QVariant expected;
        const char* told;
    } cases[] = {
        {"NIVELROJO", [] { return QVariant(ReadReg(RegValues::NivelRojo)); }, 1,
         "NIVELROJO: guarda un texto donde se espera un número entero."},
        {"searchToDate", [] { return QVariant(ReadReg(RegValues::SearchToDate)); },
         RegValues::NoDate, "searchToDate: guarda un texto donde se espera un número decimal."},
        {"GARMIN", [] { return QVariant(ReadReg(RegValues::Garmin)); }, 1,
         "GARMIN: guarda un número decimal donde se espera un número entero."},
        {"LASTPOSHOURS", [] { return QVariant(ReadReg(RegValues::LastPosHours)); }, 200,
         "LASTPOSHOURS: guarda un texto donde se espera un número entero."},
        {"a text read", [] { return QVariant(ReadRegString(kQevRegKey, "serverip", "d")); },
         QStringLiteral("d"), "serverip: guarda un número entero donde se espera un texto."},
        {"an integer read without default",
         [] { return QVariant(ReadRegInteger(kQevRegKey, "Handle")); }, -1,
         "Handle: guarda un número decimal donde se espera un número entero."},
    };
    // Built in read order, since the box lists the values in the order they were met.
    QStringList told;
    for (const auto& c : cases) {
        QVariant value;
        // A value of another kind must never raise an exception out of a reader.
        EXPECT_NO_THROW(value = c.read()) << c.name;
        EXPECT_EQ(value, c.expected) << c.name;
        told << QString::fromUtf8(c.told);
    }
    // Code that handles pending events itself outside an event loop (a
    // window being built) does not stop in the box: it comes once an event
    // loop runs, with every value met until then.
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialogs.calls.empty());
    RunLoopUntilBoxes(dialogs, 1);
    ASSERT_EQ(dialogs.calls.size(), size_t(1));
    // One box covers every value, with a single OK button.
    EXPECT_EQ(dialogs.calls[0].caption, "Ajustes ignorados");
    EXPECT_EQ(dialogs.calls[0].type, MB_OK);
    // With several values the heading is plural; the file's path goes into it, followed by a blank
    // line and one line per value.
    EXPECT_EQ(dialogs.calls[0].text,
              "Se han ignorado estos ajustes del archivo de configuración " + file +
                  ", que guardan un valor de otro tipo; el programa usa en su lugar el valor "
                  "por defecto de cada uno:\n\n" +
                  told.join('\n'));

    // Read again, each gives its default and is not told again; a value
    // spoiled later, read by a worker thread, is told alone, on the loop.
    for (const auto& c : cases)
        EXPECT_EQ(c.read(), c.expected) << c.name;
    // Stored after the first box, so it is new to the notice.
    writeRaw("NIVELVERDE", QStringLiteral("no"));
    int green = 0;
    // Read on a thread with no event loop; join ends the thread before green is checked, and the
    // box for this value still shows on the main loop below.
    std::thread worker([&green] { green = ReadReg(RegValues::NivelVerde); });
    worker.join();
    EXPECT_EQ(green, 1);
    RunLoopUntilBoxes(dialogs, 2);
    ASSERT_EQ(dialogs.calls.size(), size_t(2));
    // With one value the heading turns singular: "este ajuste ... guarda" rather than "estos
    // ajustes ... guardan".
    EXPECT_EQ(dialogs.calls[1].text,
              "Se ha ignorado este ajuste del archivo de configuración " + file +
                  ", que guarda un valor de otro tipo; el programa usa en su lugar el valor por "
                  "defecto:\n\nNIVELVERDE: guarda un texto donde se espera un número entero.");
}

TEST_F(RegistryTest, WrittenValuesReadBackWithTheirKind) {
    WriteRegString(kQevRegKey, "ServerIP", "gps.example.com:8080");
    // A value near the top of the 32-bit range, to show that integers come back whole.
    WriteRegInteger(kQevRegKey, "Handle", 0x7fff1234);
    // A fractional value, to show that decimals keep their fraction.
    WriteRegFloat(kQevRegKey, "searchFromDate", 45291.75);
    EXPECT_EQ(ReadRegString(kQevRegKey, "ServerIP", ""), "gps.example.com:8080");
    EXPECT_EQ(ReadRegInteger(kQevRegKey, "Handle"), 0x7fff1234);
    EXPECT_EQ(ReadRegFloat(kQevRegKey, "searchFromDate", 0), 45291.75);
    // Overwriting with another kind changes the kind.
    WriteRegString(kQevRegKey, "Handle", "x");
    EXPECT_EQ(ReadRegString(kQevRegKey, "Handle", ""), "x");
}

// Missing values give the defaults; for integers a stored -1 does too.
TEST_F(RegistryTest, DefaultsForMissingValuesAndMinusOne) {
    // Missing values give the default passed in.
    EXPECT_EQ(ReadRegString(kQevRegKey, "loginname", "nobody"), "nobody");
    // A missing integer read without a default gives -1, the same answer as a value of another
    // kind.
    EXPECT_EQ(ReadRegInteger(kQevRegKey, "Handle"), -1);
    EXPECT_EQ(ReadRegIntegerDef(kQevRegKey, "Handle", 5), 5);
    EXPECT_EQ(ReadRegFloat(kQevRegKey, "searchToDate", -700000.0), -700000.0);

    struct Case {
        int stored;
        int expected;
    };
    // Only a stored -1 counts as missing: -1 reads as the default 200, while 0, 1, -2 and 48 read
    // back as stored.
    for (const Case c : {Case{-1, 200}, Case{0, 0}, Case{1, 1}, Case{-2, -2}, Case{48, 48}}) {
        WriteRegInteger(kQevRegKey, "LASTPOSHOURS", c.stored);
        EXPECT_EQ(ReadRegIntegerDef(kQevRegKey, "LASTPOSHOURS", 200), c.expected) << c.stored;
        // The table's reader for LASTPOSHOURS behaves like ReadRegIntegerDef with 200, its
        // default.
        EXPECT_EQ(ReadReg(RegValues::LastPosHours), c.expected) << c.stored;
    }
}

// The value table's readers give each value's default in an empty store.
TEST_F(RegistryTest, ValueTableDefaults) {
    EXPECT_EQ(ReadReg(RegValues::LastPosHours), 200);
    EXPECT_EQ(ReadReg(RegValues::LastPosRefreshTime), 120);
    EXPECT_EQ(ReadReg(RegValues::Garmin), 1);
    EXPECT_EQ(ReadReg(RegValues::AreaPanelTop), 60);
    EXPECT_EQ(ReadReg(RegValues::SearchFromDate), -700000.0);
    // This entry is a text, so its default is the text "true", not a boolean.
    EXPECT_EQ(ReadReg(RegValues::TipoDgtObras), "true");
    // The system's location has no default, and reading it creates no key there.
    EXPECT_EQ(ReadReg(RegValues::Nation), "");
    EXPECT_FALSE(
        qev::SettingsStore::currentUser().hasKey(QString::fromUtf8(RegValues::Nation.key)));
    EXPECT_EQ(AreaPanelLeftDefault(1920, 300), 1600);

    // The location value sits under its own key, not the program's.
    WriteReg(RegValues::Nation, "244");
    EXPECT_EQ(ReadReg(RegValues::Nation), "244");
    // Nothing is stored under the program's key, so a plain read there finds no Nation and gives
    // "none".
    EXPECT_EQ(ReadRegString(kQevRegKey, "Nation", "none"), "none");
    // The key path given here is where the table entry keeps the value.
    EXPECT_EQ(ReadRegString("\\Control panel\\International\\Geo\\", "Nation", ""), "244");
}

TEST_F(RegistryTest, ReadingCreatesAMissingKey) {
    const QString key = QStringLiteral("\\SOFTWARE\\qev\\other\\");
    EXPECT_FALSE(qev::SettingsStore::currentUser().hasKey(key));
    // Reading from a key that does not exist leaves that key in the store, even though the read
    // itself gives -1.
    EXPECT_EQ(ReadRegInteger(key, "x"), -1);
    EXPECT_TRUE(qev::SettingsStore::currentUser().hasKey(key));
}

TEST_F(RegistryTest, DebugModeOnlyForOne) {
    ScopedScriptedDialogs dialogs;
    struct Case {
        std::optional<qev::SettingValue> stored;
        bool expected;
    };
    const Case cases[] = {
        {std::nullopt, false},
        {qint32(0), false},
        {qint32(1), true},
        {qint32(2), false},
        {qint32(-1), false},
        // Set by hand with the wrong kind: off.
        {QStringLiteral("1"), false},
        {1.0, false},
    };
    for (const Case& c : cases) {
        // Removed before each case, so the missing case starts without the value left by the case
        // before it.
        qev::SettingsStore::currentUser().remove(kQevRegKey, "debug");
        if (c.stored)
            writeRaw("debug", *c.stored);
        // Starts as the opposite of the wanted answer, so a call that throws cannot pass the check
        // by chance.
        bool debug = !c.expected;
        // Only an integer 1 turns debug on; 0, 2, -1, a text "1" and a decimal 1.0 all leave it
        // off.
        EXPECT_NO_THROW(debug = IsDebugMode());
        // The variant's index labels a failing case by the kind stored; a missing value is
        // labelled with the text kind's index.
        EXPECT_EQ(debug, c.expected) << c.stored.value_or(QStringLiteral("missing")).index();
    }
    // "debug" set by hand with the wrong kind is told once, whichever kind.
    RunLoopUntilBoxes(dialogs, 1);
}

TEST_F(RegistryTest, AppPathFilledWithTheProgramFolder) {
    // With nothing stored, GetAppPath gives the program's folder with a trailing slash and stores
    // it under appPath.
    const QString expected = QCoreApplication::applicationDirPath() + "/";
    EXPECT_EQ(GetAppPath(), expected);
    EXPECT_EQ(ReadRegString(kQevRegKey, "appPath", ""), expected);
}

TEST_F(RegistryTest, AppPathGainsATrailingSeparator) {
    WriteRegString(kQevRegKey, "appPath", "/opt/qevtrak");
    // A stored path without a trailing slash gains one, and the store is updated to match.
    EXPECT_EQ(GetAppPath(), "/opt/qevtrak/");
    EXPECT_EQ(ReadRegString(kQevRegKey, "appPath", ""), "/opt/qevtrak/");
    // A second call adds nothing more, since the stored path already ends in a slash.
    EXPECT_EQ(GetAppPath(), "/opt/qevtrak/");
}

// A store that cannot be written still gives a usable folder.
TEST_F(RegistryTest, AppPathWithoutAWritableStore) {
    // A plain file where the store's folder should be makes it unwritable.
    QFile blocker(folders().configDir() + "/qev");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // GetAppPath still answers with the program's folder even though it cannot store it.
    EXPECT_EQ(GetAppPath(), QCoreApplication::applicationDirPath() + "/");
    WriteRegInteger(kQevRegKey, "Handle", 3);
    // The write is lost without any error, so the read gives its default 0.
    EXPECT_EQ(ReadRegIntegerDef(kQevRegKey, "Handle", 0), 0);
}

// ---- address lookup --------------------------------------------------------

// The three outputs of a lookup (private address, public address, database),
// compared and printed as one.
std::tuple<std::string, std::string, std::string> outputs(const QString& priv, const QString& pub,
                                                          const QString& db) {
    // A tuple, so that gtest compares the three outputs together and prints all of them on a
    // mismatch.
    return {priv.toStdString(), pub.toStdString(), db.toStdString()};
}

// One reply, plus what ApplyLookupReply must return and leave in the three outputs.
struct ReplyCase {
    const char* what;
    QByteArray reply;
    bool result;
    const char* privateUrl;
    const char* publicUrl;
    const char* database;
};

class LookupReplyTest : public ::testing::TestWithParam<ReplyCase> {};

// Outputs start as "old" so that untouched ones show.
TEST_P(LookupReplyTest, Applies) {
    const ReplyCase& c = GetParam();
    QString priv = "old", pub = "old", db = "old";
    EXPECT_EQ(ApplyLookupReply(c.reply, priv, pub, db), c.result);
    EXPECT_EQ(outputs(priv, pub, db), outputs(c.privateUrl, c.publicUrl, c.database));
}

// Together the cases set the rules. A text "error" member makes the result false, empties both
// addresses and stops reading, so a database read before it stays and one after it is not read. A
// reply that is empty, not an object, or cut short changes nothing, not even members before the
// cut. Member names match exactly, and the last repeated member wins.
INSTANTIATE_TEST_SUITE_P(
    Replies, LookupReplyTest,
    ::testing::Values(
        ReplyCase{
            "all three",
            R"({"private_url":"10.0.0.5:81","public_url":"gps.example.com","database":"FLOTA"})",
            true, "10.0.0.5:81", "gps.example.com", "FLOTA"},
        ReplyCase{"error first", R"({"error":"unknown id","private_url":"10.0.0.5"})", false, "",
                  "", "old"},
        ReplyCase{"error after an address", R"({"private_url":"10.0.0.5","error":"unknown id"})",
                  false, "", "", "old"},
        ReplyCase{"error keeps a database read before it",
                  R"({"database":"D","error":"x","public_url":"p"})", false, "", "", "D"},
        ReplyCase{"nothing after an error is read",
                  R"({"public_url":"p","error":"x","database":"D"})", false, "", "", "old"},
        ReplyCase{"error that is not a text is ignored", R"({"error":true,"public_url":"p"})", true,
                  "old", "p", "old"},
        ReplyCase{"number where a text belongs", R"({"private_url":42})", true, "old", "old",
                  "old"},
        ReplyCase{"no known member", R"({"other":"x"})", true, "old", "old", "old"},
        ReplyCase{"names are case-sensitive", R"({"Private_URL":"x","ERROR":"y"})", true, "old",
                  "old", "old"},
        ReplyCase{"repeated member: the last wins", R"({"database":"A","database":"B"})", true,
                  "old", "old", "B"},
        ReplyCase{
            "nested values are skipped whole",
            R"( { "x" : {"error":"inner","a":[1,"}",{"b":"]"}]} , "y":[ "error" ], "public_url" : "p\"q" } )",
            true, "old", "p\"q", "old"},
        ReplyCase{"escapes decoded", R"({"database":"Espa\u00f1a \\ \/"})", true, "old", "old",
                  "España \\ /"},
        ReplyCase{"empty answer", "", false, "old", "old", "old"},
        ReplyCase{"not JSON", "<html>Not found</html>", false, "old", "old", "old"},
        ReplyCase{"an array", R"(["error"])", false, "old", "old", "old"},
        ReplyCase{"a bare text", R"("error")", false, "old", "old", "old"},
        ReplyCase{"cut short", R"({"private_url":"10.0.0.5")", false, "old", "old", "old"}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) {
        // gtest test names may hold only letters, digits and underscores, so every other character
        // becomes '_': "all three" gives all_three.
        std::string name;
        for (const char* p = info.param.what; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(LookupServerUrl, EncodesTheIdentifier) {
    // Letters, digits and the characters - _ . ~ pass through unchanged.
    EXPECT_EQ(LookupServerUrl("h:1", "ACME-01_x.y~"),
              "http://h:1/qevtrak.php?op=get&id=ACME-01_x.y~");
    // Everything else is percent-encoded byte by byte in UTF-8, so ñ becomes %C3%B1, and the
    // identifier's &, = and # cannot start a new query parameter or fragment.
    EXPECT_EQ(LookupServerUrl("h", "a b&op=del#1/ñ"),
              "http://h/qevtrak.php?op=get&id=a%20b%26op%3Ddel%231%2F%C3%B1");
}

class LookupServerTest : public ::testing::Test {
protected:
    // The handler records the query and answers by identifier: "slow" waits five seconds, "broken"
    // gives status 500 with a body that parses, "bad" gives an error after a public address, and
    // any other identifier comes back as the database.
    void SetUp() override {
        http_.server().Get("/qevtrak.php", [this](const httplib::Request& req,
                                                  httplib::Response& res) {
            lastOp_ = req.get_param_value("op");
            lastId_ = req.get_param_value("id");
            if (lastId_ == "slow")
                http_.pause(5s);
            if (lastId_ == "broken") {
                res.status = 500;
                res.set_content(R"({"private_url":"x"})", "application/json");
                return;
            }
            if (lastId_ == "bad")
                res.set_content(R"({"public_url":"p","error":"no such installation"})",
                                "application/json");
            else
                res.set_content(
                    R"({"private_url":"10.1.1.1","public_url":"gps.example.com:8080","database":")" +
                        lastId_ + "\"}",
                    "application/json");
        });
        http_.start();
        // Set after start, so the port the server took is known.
        options_.host = http_.hostAndPort();
    }

    LookupServerOptions options_;
    qevtest::LocalHttpServer http_;
    std::string lastOp_, lastId_;
};

TEST_F(LookupServerTest, AnswerFillsTheOutputs) {
    QString priv, pub, db;
    // An identifier with a space and an & reaches the server whole, as the recorded id shows.
    ASSERT_TRUE(LookupServer("ACME 01&x", priv, pub, db, options_));
    EXPECT_EQ(lastOp_, "get");
    EXPECT_EQ(lastId_, "ACME 01&x");
    EXPECT_EQ(outputs(priv, pub, db), outputs("10.1.1.1", "gps.example.com:8080", "ACME 01&x"));
}

TEST_F(LookupServerTest, ErrorAnswerEmptiesTheAddresses) {
    QString priv = "a", pub = "b", db = "c";
    EXPECT_FALSE(LookupServer("bad", priv, pub, db, options_));
    // The database is not in this reply, so it keeps its earlier value while both addresses are
    // emptied.
    EXPECT_EQ(outputs(priv, pub, db), outputs("", "", "c"));
}

TEST_F(LookupServerTest, FailedRequestsLeaveTheOutputs) {
    QString priv = "a", pub = "b", db = "c";
    // A status of 500 counts as a failure even though its body is a valid answer.
    EXPECT_FALSE(LookupServer("broken", priv, pub, db, options_));

    LookupServerOptions unreachable = options_;
    // A port nothing listens on, so the connection is refused.
    unreachable.host = QStringLiteral("127.0.0.1:%1").arg(qevtest::unusedLocalPort());
    EXPECT_FALSE(LookupServer("id", priv, pub, db, unreachable));

    LookupServerOptions impatient = options_;
    // The server pauses five seconds; the one-second total timeout must end the call well within
    // three.
    impatient.totalTimeout = 1s;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(LookupServer("slow", priv, pub, db, impatient));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);

    // None of the three failed requests touched any output.
    EXPECT_EQ(outputs(priv, pub, db), outputs("a", "b", "c"));
}

} // namespace
