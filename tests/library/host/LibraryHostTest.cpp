// libQevtrak.so as a host application sees it: its exported names, and a
// plain C program (qevtest-libhost) that loads it with dlopen and calls it
// against the stand-in fleet service, with and without the program running.
//
// The host runs on the offscreen platform, where the library shows no
// windows: a failure the wrapper would ask about in a box ends as if answered
// No, and no test can hang on a box nobody sees. The program the library
// starts inherits the platform.

#include "tests/library/host/HostRun.h"
#include "tests/support/TestEnv.h"

#include "platform/GlobalAtoms.h"
#include "platform/WinMessages.h"
#include "session/uMessaging.h"
#include "session/uMyRegistry.h"
#include "standin/StandinDemo.h"
#include "standin/StandinServer.h"
#include "webservice/SoapXml.h"
#include "webservice/WebServiceGPS.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

namespace WS = WebServiceGPS;
using namespace libhost;

namespace {

// Parses a logged SOAP body into the request type. A parse failure is reported with the reader's
// message but does not stop the test; the request is then returned as it stood when parsing gave
// up.
template <class Request>
Request RequestOf(const standin::LoggedRequest& logged) {
    Request request;
    WS::SoapError error;
    EXPECT_TRUE(WS::readRequestEnvelope(logged.body, request, &error))
        << error.message.toStdString();
    return request;
}

// Expects exactly one logged request for the operation. With none it returns a default request, so
// later checks fail instead of crashing; with several it takes the last.
template <class Request>
Request Only(standin::Server& server, const char* operation) {
    const auto found = server.requests(operation);
    EXPECT_EQ(found.size(), 1u) << operation;
    return found.empty() ? Request{} : RequestOf<Request>(found.back());
}

TEST(LibraryExports, ExactlyTheTwentyFiveFunctions) {
    QProcess nm;
    // Lists the library's defined dynamic symbols. Each symbol line has three fields (value, type,
    // name); blank lines and anything else are dropped.
    nm.start(QStringLiteral("nm"),
             {QStringLiteral("-D"), QStringLiteral("--defined-only"), LibraryFile()});
    ASSERT_TRUE(nm.waitForFinished(30000));
    ASSERT_EQ(nm.exitCode(), 0) << nm.readAllStandardError().toStdString();
    QStringList names;
    for (const QString& line : QString::fromUtf8(nm.readAllStandardOutput()).split(u'\n'))
        if (const QStringList parts = line.simplified().split(u' '); parts.size() == 3)
            names << parts[2];
    names.sort();
    // Plain C names only. An extra export, or a mangled C++ name, would break the match.
    QStringList expected{"dxFinalizeGDIPlus",
                         "dxInitializeGDIPlus",
                         "StartQEVTRAK",
                         "GetTicket",
                         "SearchGroups",
                         "UpdateUser",
                         "AddUser",
                         "MovePlateToDestination",
                         "AddManualGPSRead",
                         "UpdateLog",
                         "GetLog",
                         "IsPlateRegistered",
                         "GoToPlate",
                         "ChangePlate",
                         "DeletePlate",
                         "AddPlate",
                         "SendMessageToGarmin",
                         "CloseBrowseWindow",
                         "BrowseForNewDestination",
                         "DeleteTask",
                         "UpdateTask",
                         "AddTask",
                         "GotoDestination",
                         "DeleteDestination",
                         "AddDestination"};
    // Both lists are sorted, so only the set of names counts, not nm's order.
    expected.sort();
    EXPECT_EQ(names, expected);
}

class LibraryHost : public qevtest::Test {
protected:
    void SetUp() override {
        qevtest::Test::SetUp();
        std::string error;
        ASSERT_TRUE(server.start(&error)) << error;
        login = standin::createDemoData(server.store(), 3);
        WriteReg(RegValues::ServerIP, QString::fromStdString(server.address()));
        WriteReg(RegValues::Database, QString::fromStdString(login.database));
        WriteReg(RegValues::AppPath, qevtest::binaryDir() + QStringLiteral("/bin/"));
    }

    void TearDown() override {
        // The program the library started, ended by its process id; its main
        // window in this test's own session names it also when the test
        // stopped before it was noted.
        if (programPid <= 0)
            programPid = ProgramProcessId();
        // SIGTERM first, so the program can end cleanly.
        if (programPid > 0) {
            ::kill(pid_t(programPid), SIGTERM);
            // Signal 0 checks only that the process exists; after 10 s of it still existing,
            // SIGKILL.
            if (!QTest::qWaitFor([this] { return ::kill(pid_t(programPid), 0) != 0; }, 10000))
                ::kill(pid_t(programPid), SIGKILL);
        }
        server.stop();
        qevtest::Test::TearDown();
    }

    QString user() const { return QString::fromStdString(login.user); }
    QString password() const { return QString::fromStdString(login.password); }

    // The plate that sorts first, or an empty string when the store holds no vehicles.
    std::string firstPlate() {
        auto st = server.store().db().prepare("SELECT plate FROM vehicles ORDER BY plate LIMIT 1");
        return st.step() ? st.text(0) : std::string();
    }

    // Process id of the first window with the main window's class, or 0 when there is none.
    static qint64 ProgramProcessId() {
        for (const qev::WindowInfo& window : qev::EnumWindows())
            if (window.className == kMainWindowClassName)
                return window.processId;
        return 0;
    }

    // Text between the first <Ticket_> and </Ticket_>, where 9 is the opening tag's length. For
    // example, "<Ticket_>AB</Ticket_>" gives "AB". Missing either tag gives an empty string.
    static std::string TicketIn(const standin::LoggedRequest& request) {
        const auto from = request.body.find("<Ticket_>");
        const auto to = request.body.find("</Ticket_>");
        if (from == std::string::npos || to == std::string::npos)
            return {};
        return request.body.substr(from + 9, to - from - 9);
    }

    standin::Server server;
    standin::DemoLogin login;
    qint64 programPid = 0;
};

TEST_F(LibraryHost, WithoutTheProgramGetTicketLogsInWithTheHostsCredentials) {
    // Two steps in one host run: the real credentials, then a wrong password.
    const HostRun run = RunHost({QStringLiteral("getticket"), user(), password(),
                                 QStringLiteral("getticket"), user(), QStringLiteral("mala")});
    ASSERT_TRUE(run.finished) << run.errors.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    ASSERT_EQ(run.lines.size(), 2);
    // Drops the 7 characters of "ticket=".
    const QString ticket = run.lines[0].mid(7);
    EXPECT_FALSE(ticket.isEmpty());
    EXPECT_TRUE(server.store().session(ticket.toStdString()).has_value());
    // Refused credentials, and no login window where nobody sees it: no ticket.
    EXPECT_EQ(run.lines[1], QStringLiteral("ticket="));
    const auto auths = server.requests("UserAuth");
    ASSERT_EQ(auths.size(), 2u);
    const auto first = RequestOf<WS::UserAuth>(auths[0]);
    ASSERT_TRUE(first.U);
    EXPECT_EQ(first.U->Name_, user());
    EXPECT_EQ(first.U->Database, QString::fromStdString(login.database));
}

TEST_F(LibraryHost, UpdateTaskKeepsTheStoredDatesItIsNotGiven) {
    const HostRun login = RunHost({QStringLiteral("getticket"), user(), password()});
    ASSERT_EQ(login.exitCode, 0) << login.errors.toStdString();
    const QString ticket = login.value(QStringLiteral("ticket"));
    ASSERT_FALSE(ticket.isEmpty());
    const std::string plate = firstPlate();
    // The stored dates in milliseconds. The host passes dates as day counts, with "-1" meaning
    // none given.
    const std::int64_t pending = 1780000000000, finish = 1780003600000;
    const struct {
        const char* pending;
        const char* finish;
        bool pendingKept;
    } cases[] = {{"-1", "-1", true}, {"46143.4375", "-1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pending) + " " + c.finish);
        // Replaced before each case, so both cases start from the same row.
        server.store()
            .db()
            .prepare("INSERT OR REPLACE INTO tasks(id, plate, date_pending, date_finish, "
                     "description) VALUES('T1', ?, ?, ?, 'Descarga')")
            .with(plate, pending, finish)
            .run();
        const HostRun run =
            RunHost({QStringLiteral("updatetask"), ticket, QStringLiteral("T1"),
                     QString::fromStdString(plate), QStringLiteral("0"),
                     QString::fromLatin1(c.pending), QString::fromLatin1(c.finish)});
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        EXPECT_EQ(run.value(QStringLiteral("UpdateTask")), QStringLiteral("1"));
        auto st = server.store().db().prepare(
            "SELECT date_pending, date_finish, description FROM tasks WHERE id = 'T1'");
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.integer(0) == pending, c.pendingKept) << st.integer(0);
        EXPECT_EQ(st.integer(1), finish);
        // The description is not among the arguments, yet the row ends with this text in both
        // cases.
        EXPECT_EQ(st.text(2), "Revisada");
    }
}

TEST_F(LibraryHost, BrowseForNewDestinationReturnsWhatTheSecondInstanceWrites) {
    // A program folder whose Qevtrak records its arguments and chooses place
    // 42, as the place-selection instance does when the user picks one.
    const QString folder = folders().dataDir() + QStringLiteral("/program/");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile script(folder + QStringLiteral("Qevtrak"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Stands in for the place-selection instance: it writes each argument on its own line to
    // "args", then sets selectedDestination to 42.
    script.write(QStringLiteral("#!/bin/sh\n"
                                "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"%1args\"\n"
                                "exec \"%2\" set selectedDestination int 42\n")
                     .arg(folder, qevtest::executable(QStringLiteral("qevtest-settings")))
                     .toUtf8());
    script.close();
    // Without the owner's execute bit, the library could not start the script.
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    WriteReg(RegValues::AppPath, folder);

    // Quotes, a semicolon, $HOME and backticks arrive verbatim only if no shell interprets the
    // arguments.
    const QString address = QStringLiteral("Calle \"Mayor\", 1; $HOME `x`");
    // "TK 1" holds a space and must stay one argument.
    const HostRun run = RunHost({QStringLiteral("browse"), QStringLiteral("TK 1"), address});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(run.lines, QStringList{QStringLiteral("destination=42")});
    QFile args(folder + QStringLiteral("args"));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(args.readAll()),
              QStringLiteral("TK 1\n") + address + QStringLiteral("\n"));
    // The library reads the 42 and then empties the setting.
    EXPECT_EQ(ReadReg(RegValues::SelectedDestination), 0);
}

TEST_F(LibraryHost, WithTheProgramRunning) {
    const std::string plate = firstPlate();
    ASSERT_FALSE(plate.empty());
    const QString logDatabase = folders().dataDir() + QStringLiteral("/host.db");
    {
        // Creates an empty database file before any export uses it.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(logDatabase.toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_close(db);
    }
    // The setting the library finds the log database by; the GetLog checks below read it.
    WriteRegString(kQevRegKey, QStringLiteral("RedozEZ"), logDatabase);

    // StartQEVTRAK logs in with the host's credentials and starts the program
    // with that ticket; the program loads on its own time.
    HostRun run = RunHost({QStringLiteral("start"), user(), password()});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QString ticket = run.value(QStringLiteral("started"));
    ASSERT_FALSE(ticket.isEmpty());
    // The atom appears only once the program has loaded, which can take long, hence 90 s.
    ASSERT_TRUE(QTest::qWaitFor([] { return qev::GlobalFindAtom(kRunningAtomName) != 0; }, 90000));
    programPid = ProgramProcessId();
    ASSERT_GT(programPid, 0);
    // The program's first fleet load uses the ticket StartQEVTRAK handed it.
    EXPECT_EQ(TicketIn(server.requests("ListPlates").at(0)), ticket.toStdString());

    // The program is running: StartQEVTRAK starts nothing more.
    run = RunHost({QStringLiteral("start"), QStringLiteral("-"), QStringLiteral("-")});
    EXPECT_EQ(run.lines, QStringList{QStringLiteral("started=")});

    // The hand-over: the program's ticket, and the setting empty again.
    server.clearRequests();
    run = RunHost({QStringLiteral("getticket"), QStringLiteral("-"), QStringLiteral("-")});
    EXPECT_EQ(run.value(QStringLiteral("ticket")), ticket);
    EXPECT_TRUE(ReadReg(RegValues::Ticket).isEmpty());
    EXPECT_TRUE(server.requests("UserAuth").empty());

    // GoToPlate: the program selects the vehicle (which makes it load the
    // pending tasks again); a plate it does not list changes nothing. The
    // ticket asked for next is handed over only once the program has handled
    // the messages before it: the unknown plate's among them.
    server.clearRequests();
    // GetTicket's answer comes only after the program has handled the earlier GoToPlate. An empty
    // SearchRoute log then proves that the unknown plate triggered no load.
    run = RunHost({QStringLiteral("gotoplate"), QStringLiteral("0000NONE"),
                   QStringLiteral("getticket"), QStringLiteral("-"), QStringLiteral("-")});
    EXPECT_EQ(run.value(QStringLiteral("ticket")), ticket);
    EXPECT_TRUE(server.requests("SearchRoute").empty());
    server.clearRequests();
    run = RunHost({QStringLiteral("gotoplate"), QString::fromStdString(plate)});
    EXPECT_EQ(ReadReg(RegValues::GoToPlate), QString::fromStdString(plate));
    // A known plate makes the program reload pending tasks, which it does in its own time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !server.requests("SearchRoute").empty(); }, 15000));

    // The service exports with no ticket of their own take the program's.
    server.clearRequests();
    // "-" as the ticket: each service export must take the running program's ticket.
    run = RunHost({QStringLiteral("services"), QStringLiteral("-"), QString::fromStdString(plate)});
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    for (const char* name :
         {"SearchGroups", "UpdateTask", "DeleteTask", "AddManualGPSRead", "MovePlateToDestination",
          "AddPlate", "IsPlateRegistered", "DeletePlate", "SendMessageToGarmin", "AddUser",
          "UpdateUser", "GetLog", "ChangePlate"})
        EXPECT_EQ(run.value(QString::fromLatin1(name)), QStringLiteral("1")) << name;
    // DeleteDestination returns 0 here, unlike the exports listed above.
    EXPECT_EQ(run.value(QStringLiteral("DeleteDestination")), QStringLiteral("0"));
    // An entry the server does not know: refused, and with no one to ask, not retried.
    EXPECT_EQ(run.value(QStringLiteral("UpdateLog")), QStringLiteral("0"));
    const int place = run.value(QStringLiteral("AddDestination")).toInt();
    EXPECT_GT(place, 0);
    const QString taskId = run.value(QStringLiteral("AddTask"));
    // The new task's id is 32 upper-case hex digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(taskId).hasMatch());

    // Every operation except UserAuth carries the program's ticket. Logged requests with no
    // operation name are skipped.
    for (const auto& logged : server.requests()) {
        if (!logged.operation.empty() && logged.operation != "UserAuth") {
            EXPECT_EQ(TicketIn(logged), ticket.toStdString()) << logged.operation;
        }
    }
    const auto added = Only<WS::InsertDestination>(server, "InsertDestination");
    ASSERT_TRUE(added.AddDestination_);
    EXPECT_EQ(added.AddDestination_->Description, QStringLiteral("Almacén Norte"));
    // 40.5 and -3.75 are exact in float, so they survive the trip unchanged.
    EXPECT_FLOAT_EQ(added.AddDestination_->Latitude, 40.5f);
    EXPECT_FLOAT_EQ(added.AddDestination_->Longitude, -3.75f);
    EXPECT_EQ(added.AddDestination_->Observation, QStringLiteral("Muelle 2"));
    const auto task = Only<WS::AddRoute>(server, "AddRoute");
    ASSERT_EQ(task.AddRoute_.size(), 1u);
    EXPECT_EQ(task.AddRoute_[0].Id, taskId);
    EXPECT_EQ(task.AddRoute_[0].destination_->Id, place);
    EXPECT_DOUBLE_EQ(task.AddRoute_[0].DatePending->toDayCount(), 46143.4375);
    const auto updated = Only<WS::UpdateRoute>(server, "UpdateRoute");
    EXPECT_EQ(updated.UpdateRoute_.at(0).Description, QStringLiteral("Descarga urgente"));
    EXPECT_EQ(Only<WS::DeleteRoute>(server, "DeleteRoute").IdRoute, WS::ArrayOfString{taskId});
    // Two readings: the first from AddManualGPSRead, the second from MovePlateToDestination at the
    // new place's coordinates.
    const auto reads = server.requests("AddTrama");
    ASSERT_EQ(reads.size(), 2u);
    const auto manual = RequestOf<WS::AddTrama>(reads[0]);
    EXPECT_EQ(manual.plate, QString::fromStdString(plate));
    EXPECT_EQ(manual.vehicleStatus, WS::GPSVehicleStatus::GPSVSStarted);
    EXPECT_FLOAT_EQ(manual.speed, 55.5f);
    EXPECT_EQ(manual.dategps.size(), 15);
    const auto moved = RequestOf<WS::AddTrama>(reads[1]);
    EXPECT_FLOAT_EQ(moved.latitude, 40.5f);
    EXPECT_FLOAT_EQ(moved.longitude, -3.75f);
    EXPECT_EQ(Only<WS::GetDestination>(server, "GetDestination").Id, place);
    const auto vehicle = Only<WS::AddRegister>(server, "AddRegister");
    EXPECT_EQ(vehicle.Plate_->Plate, QStringLiteral("9999LIB"));
    EXPECT_EQ(vehicle.Plate_->IMEI, 356938035643809LL);
    EXPECT_EQ(vehicle.Plate_->icon, QStringLiteral("truck"));
    EXPECT_EQ(Only<WS::UnRegisterPlate>(server, "UnRegisterPlate").PLATE,
              QStringLiteral("9999LIB"));
    const auto message = Only<WS::SendMessageToGarmin>(server, "SendMessageToGarmin");
    EXPECT_EQ(message.Message_->typemsggarmin_,
              WS::TypeMessageGarmin::Garmin_TEXT_MESSAGE_D602_SERVER_TO_CLIENT_YES_NO);
    EXPECT_EQ(message.Message_->bodytextplain, QStringLiteral("Hola"));
    const auto users = server.requests("UpdateUser");
    // The first carries no old user. The second renames libuser to libuser2 and keeps its id.
    ASSERT_EQ(users.size(), 2u);
    EXPECT_FALSE(RequestOf<WS::UpdateUser>(users[0]).OldUser);
    const auto renamed = RequestOf<WS::UpdateUser>(users[1]);
    ASSERT_TRUE(renamed.OldUser && renamed.UpdatedUser);
    EXPECT_EQ(renamed.OldUser->Name_, QStringLiteral("libuser"));
    EXPECT_EQ(renamed.UpdatedUser->Name_, QStringLiteral("libuser2"));
    EXPECT_EQ(renamed.UpdatedUser->Id, renamed.OldUser->Id);
    // GetLog acknowledged what it stored: the task update among them.
    const auto acknowledged = server.requests("UpdateLog");
    // The first acknowledges the entries GetLog fetched, the second the unknown entry that
    // UpdateLog sent and the server refused.
    ASSERT_EQ(acknowledged.size(), 2u);
    const auto ids = RequestOf<WS::UpdateLog>(acknowledged[0]).IdLogs_;
    EXPECT_FALSE(ids.empty());
    EXPECT_EQ(RequestOf<WS::UpdateLog>(acknowledged[1]).IdLogs_,
              WS::ArrayOfString{QStringLiteral("no-such-entry")});
    {
        sqlite3* db = nullptr;
        sqlite3_open(logDatabase.toUtf8().constData(), &db);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM GPS_MSG WHERE ID_RUTA = ?", -1, &st,
                                     nullptr),
                  SQLITE_OK);
        sqlite3_bind_text(st, 1, taskId.toUtf8().constData(), -1, SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        // The task's change was stored exactly once.
        EXPECT_EQ(sqlite3_column_int(st, 0), 1);
        sqlite3_finalize(st);
        sqlite3_prepare_v2(db, "SELECT count(*) FROM GPS_MSG", -1, &st, nullptr);
        sqlite3_step(st);
        // The rows stored match the ids acknowledged in number.
        EXPECT_EQ(sqlite3_column_int(st, 0), int(ids.size()));
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    // The program reloads what the changes touched.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !server.requests("ListDestination").empty(); }, 15000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !server.requests("ListPlates").empty(); }, 15000));

    // Every function with NULL, empty and over-long texts.
    run = RunHost({QStringLiteral("robust")});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    // value() gives an empty string past the end, so a short output fails here without going out
    // of range.
    EXPECT_EQ(run.lines.value(3), QStringLiteral("robust done"));
    // Over-long texts are refused before anything is done.
    const QString overLong = run.lines.value(2);
    EXPECT_TRUE(overLong.startsWith(QStringLiteral("robust 2 GetTicket=[] ")))
        << overLong.toStdString();
    EXPECT_FALSE(overLong.contains(QStringLiteral("=1"))) << overLong.toStdString();
    // Signal 0 succeeds only while the program is still alive after all the robustness calls.
    EXPECT_EQ(::kill(pid_t(programPid), 0), 0) << "the program ended";
}

} // namespace
