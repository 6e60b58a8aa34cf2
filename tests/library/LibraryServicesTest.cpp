// The service exports over the fake service: what each one sends, what it
// hands back, and the operation-log table.

#include "tests/library/LibraryFixture.h"

#include "library/uGpsMsgTable.h"
#include "library/uLibraryServices.h"

#include "session/uMessaging.h"
#include "webservice/uTimeZoneRule.h"

#include <QRegularExpression>
#include <sqlite3.h>

using namespace librarytest;

namespace {

// Drives the library's service exports against the recording service of the fixture. Each test
// queues replies in service->replies and dialog answers in dialogs.answers, calls one export, then
// decodes the recorded posts with requestOf to check what was sent and what came back. The
// OperationLog fixture adds an SQLite file whose path sits in a setting, so GetLog is followed
// from the fetched entries, through rows in GPS_MSG, to the UpdateLog that acknowledges only the
// stored ones. kTicket is a non-empty ticket passed straight to each export, unlike the empty one
// that makes an export call the login.
const QString kTicket = QStringLiteral("HOST-TICKET");

class LibraryServices : public LibraryTest {
protected:
    // Expects exactly one post of the operation. On a mismatch it records a failure but still
    // returns the first post decoded, or a default Request when there is none, so the caller's
    // checks can still run.
    template <class Request>
    Request only(const std::string& operation) {
        const auto posts = service->postsOf(operation);
        EXPECT_EQ(posts.size(), 1u) << operation;
        return posts.empty() ? Request{} : requestOf<Request>(posts.front());
    }
};

// Builds a default Response, lets fill set its fields, and wraps it with answer() as a reply ready
// to queue.
template <class Response, class Fill>
Reply answerWith(Fill&& fill) {
    Response response;
    fill(response);
    return answer(response);
}

TEST_F(LibraryServices, AddTaskSendsANewIdentifiedTaskAndReturnsItsId) {
    // A day count: day 46000 plus 0.75 of a day, which is 18:00.
    const double pending = 46000.75; // a local date and time, sent unchanged
    const QString id = qevlib::AddTask(kTicket, QStringLiteral("1234ABC"), 17, pending,
                                       QStringLiteral("Descargar"));
    // The new id is 32 upper-case hex digits, and the same id is sent as the task's Id.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(id).hasMatch())
        << id.toStdString();
    const auto request = only<WS::AddRoute>("AddRoute");
    EXPECT_EQ(request.Ticket_, kTicket);
    ASSERT_EQ(request.AddRoute_.size(), 1u);
    const WS::Route& task = request.AddRoute_[0];
    EXPECT_EQ(task.Id, id);
    EXPECT_EQ(task.Plate, QStringLiteral("1234ABC"));
    ASSERT_TRUE(task.destination_);
    EXPECT_EQ(task.destination_->Id, 17);
    ASSERT_TRUE(task.DatePending);
    EXPECT_DOUBLE_EQ(task.DatePending->toDayCount(), pending);
    EXPECT_EQ(task.Description, QStringLiteral("Descargar"));

    // The next call is refused, with a "no" queued for the dialog, and AddTask then returns an
    // empty id.
    service->replies = {refusal(WS::ErrorCode::ErrAddRoute, QStringLiteral("No"))};
    dialogs.answers = {no()};
    EXPECT_TRUE(qevlib::AddTask(kTicket, QStringLiteral("1234ABC"), 17, pending, {}).isEmpty());
}

TEST_F(LibraryServices, UpdateTaskSendsTheGivenDates) {
    EXPECT_TRUE(qevlib::UpdateTask(kTicket, QStringLiteral("T1"), QStringLiteral("P1"), 3, 46001.5,
                                   0, QStringLiteral("d")));
    const auto request = only<WS::UpdateRoute>("UpdateRoute");
    ASSERT_EQ(request.UpdateRoute_.size(), 1u);
    const WS::Route& task = request.UpdateRoute_[0];
    EXPECT_EQ(task.Id, QStringLiteral("T1"));
    EXPECT_EQ(task.destination_->Id, 3);
    EXPECT_DOUBLE_EQ(task.DatePending->toDayCount(), 46001.5);
    // 0 is a date: 30 December 1899.
    ASSERT_TRUE(task.DateFinish);
    EXPECT_DOUBLE_EQ(task.DateFinish->toDayCount(), 0);
}

TEST_F(LibraryServices, DeleteDestinationHandsTheServerCodeBack) {
    // Success returns 0; after the refusal the server's code comes back as 27.
    EXPECT_EQ(qevlib::DeleteDestination(kTicket, 5), 0);
    service->replies = {
        refusal(WS::ErrorCode::ErrRemoveDestinationInUse, QStringLiteral("En uso"))};
    dialogs.answers = {no()};
    EXPECT_EQ(qevlib::DeleteDestination(kTicket, 5), 27);
    // posts were not cleared, so posts[0] is the first call's request; id 5 goes out as the text
    // "5" in a list.
    EXPECT_EQ(requestOf<WS::DeleteDestination>(service->posts[0]).IdDestinations,
              WS::ArrayOfString{QStringLiteral("5")});
}

TEST_F(LibraryServices, WithoutATicketNothingIsSentAndEveryExportFails) {
    // No program hands a ticket over and the login is not completed.
    QString ids = QStringLiteral("x"), names = QStringLiteral("y");
    const QString none;
    // With no ticket, DeleteDestination returns the invalid-ticket code, AddDestination returns 0,
    // and every other export returns an empty or false result.
    EXPECT_EQ(qevlib::DeleteDestination(none, 5), int(WS::ErrorCode::ErrTicketInvalid));
    EXPECT_EQ(qevlib::AddDestination(none, QStringLiteral("d"), 1, 2, {}), 0);
    EXPECT_TRUE(qevlib::AddTask(none, QStringLiteral("P"), 1, 1, {}).isEmpty());
    EXPECT_FALSE(qevlib::UpdateTask(none, QStringLiteral("T"), QStringLiteral("P"), 1, -1, -1, {}));
    EXPECT_FALSE(qevlib::DeleteTask(none, QStringLiteral("T")));
    EXPECT_FALSE(qevlib::AddPlate(none, QStringLiteral("P"), 1, {}));
    EXPECT_FALSE(qevlib::DeletePlate(none, QStringLiteral("P")));
    EXPECT_FALSE(qevlib::IsPlateRegistered(none, QStringLiteral("P")));
    EXPECT_FALSE(qevlib::AddManualGPSRead(none, QStringLiteral("P"), 1, 1, 1, 1, 1, 0));
    EXPECT_FALSE(qevlib::MovePlateToDestination(none, QStringLiteral("P"), 1, 1));
    EXPECT_FALSE(qevlib::SendMessageToGarmin(none, 0, QStringLiteral("P"), QStringLiteral("t")));
    EXPECT_FALSE(qevlib::AddUser(none, QStringLiteral("u"), {}, {}));
    EXPECT_FALSE(qevlib::UpdateUser(none, QStringLiteral("u"), QStringLiteral("v"), {}, {}));
    EXPECT_FALSE(qevlib::SearchGroups(none, ids, names));
    EXPECT_TRUE(ids.isEmpty() && names.isEmpty());
    EXPECT_FALSE(qevlib::GetLog(none));
    EXPECT_FALSE(qevlib::UpdateLog(none, QStringLiteral("a")));
    // Nothing reached the service, yet the login was asked at least once; it fails by default
    // because succeeds is false.
    EXPECT_TRUE(service->posts.empty());
    EXPECT_GT(login.calls, 0);
}

TEST_F(LibraryServices, AnEmptyTicketTakesTheLoginsTicket) {
    login.succeeds = true;
    login.ticket = QStringLiteral("LOGGED-IN");
    // An empty ticket sends the export to the login, whose ticket then goes into the request.
    EXPECT_TRUE(qevlib::DeletePlate(QString(), QStringLiteral("1234ABC")));
    EXPECT_EQ(only<WS::UnRegisterPlate>("UnRegisterPlate").Ticket_, QStringLiteral("LOGGED-IN"));
}

TEST_F(LibraryServices, AddPlateSendsADisabledVehicle) {
    EXPECT_TRUE(qevlib::AddPlate(kTicket, QStringLiteral("1234ABC"), 356938035643809LL,
                                 QStringLiteral("truck.png")));
    const auto request = only<WS::AddRegister>("AddRegister");
    ASSERT_TRUE(request.Plate_);
    EXPECT_EQ(request.Plate_->Plate, QStringLiteral("1234ABC"));
    EXPECT_EQ(request.Plate_->IMEI, 356938035643809LL);
    EXPECT_EQ(request.Plate_->icon, QStringLiteral("truck.png"));
    EXPECT_FALSE(request.Plate_->Enabled);
}

TEST_F(LibraryServices, SendMessageToGarminKinds) {
    // Kinds 0, 1 and 2 map to three Garmin message types; any other kind, such as 7 or -1, sends
    // GarminNone, and the call still succeeds.
    const struct {
        int kind;
        WS::TypeMessageGarmin sent;
    } cases[] = {
        {0, WS::TypeMessageGarmin::Garmin_TEXT_MESSAGE_A604_SERVER_TO_CLIENT_DISPLAY_FALSE},
        {1, WS::TypeMessageGarmin::Garmin_TEXT_MESSAGE_ACKNOWLEDGEMENT},
        {2, WS::TypeMessageGarmin::Garmin_TEXT_MESSAGE_D602_SERVER_TO_CLIENT_YES_NO},
        {7, WS::TypeMessageGarmin::GarminNone},
        {-1, WS::TypeMessageGarmin::GarminNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // Cleared each round, so only() sees just this round's post.
        service->posts.clear();
        EXPECT_TRUE(qevlib::SendMessageToGarmin(kTicket, c.kind, QStringLiteral("P1"),
                                                QStringLiteral("Hola")));
        const auto request = only<WS::SendMessageToGarmin>("SendMessageToGarmin");
        ASSERT_TRUE(request.Message_);
        EXPECT_EQ(request.Message_->typemsggarmin_, c.sent);
        EXPECT_EQ(request.Message_->Plate, QStringLiteral("P1"));
        EXPECT_EQ(request.Message_->bodytextplain, QStringLiteral("Hola"));
        EXPECT_EQ(request.Message_->Id.size(), 32);
    }
}

TEST_F(LibraryServices, ManualReadsSendTheUtcDateTextAndAKnownStatus) {
    // Madrid: two hours ahead of UTC in summer, one in winter.
    const qev::ScopedTimeZoneRules madrid(
        std::make_shared<qev::NamedTimeZoneRules>(QByteArrayLiteral("Europe/Madrid")));
    const double when = 41029.646585648; // 30 April 2012 15:31:05 local time
    // 15:31:05 local in summer, less two hours, is 13:31:05 UTC, written as yyyyMMddTHHmmss.
    const QString expected = QStringLiteral("20120430T133105");
    EXPECT_EQ(qevlib::GpsDateText(when), expected);
    // Day 40920 is 12 January 2012, and 0.25 of a day is 06:00 local; less the one-hour winter
    // offset, that is 05:00 UTC.
    EXPECT_EQ(qevlib::GpsDateText(40920.25), QStringLiteral("20120112T050000"));

    // Only the low byte is the status: 0x102 is "stopped".
    EXPECT_TRUE(qevlib::AddManualGPSRead(kTicket, QStringLiteral("P1"), when, 40.25, -3.5, 55.5,
                                         12.25, 0x102));
    const auto request = only<WS::AddTrama>("AddTrama");
    EXPECT_EQ(request.plate, QStringLiteral("P1"));
    EXPECT_EQ(request.dategps, expected);
    // The coordinates, speed and distance go out as floats, hence the float comparisons.
    EXPECT_FLOAT_EQ(request.latitude, 40.25f);
    EXPECT_FLOAT_EQ(request.longitude, -3.5f);
    EXPECT_FLOAT_EQ(request.speed, 55.5f);
    EXPECT_FLOAT_EQ(request.distance, 12.25f);
    EXPECT_EQ(request.vehicleStatus, WS::GPSVehicleStatus::GPSVSStopped);

    // A status the service has no name for is refused before anything is sent.
    service->posts.clear();
    EXPECT_FALSE(qevlib::AddManualGPSRead(kTicket, QStringLiteral("P1"), when, 0, 0, 0, 0, 3));
    EXPECT_FALSE(qevlib::AddManualGPSRead(kTicket, QStringLiteral("P1"), when, 0, 0, 0, 0, 255));
    // Neither refused status reached the service.
    EXPECT_TRUE(service->posts.empty());
}

TEST_F(LibraryServices, MovePlateToDestinationReadsAtThePlace) {
    WS::Destination place;
    place.Id = 9;
    place.Latitude = 40.5f;
    place.Longitude = -3.75f;
    // An empty ResultError marks success; the reply carries the place's coordinates.
    service->replies = {answerWith<WS::GetDestinationResponse>([&](auto& r) {
        r.GetDestinationResult = WS::ResultError{};
        r.Dest = place;
    })};
    // The export first looks up the place, then posts a read at its coordinates with speed 0 and
    // no status.
    EXPECT_TRUE(qevlib::MovePlateToDestination(kTicket, QStringLiteral("P1"), 9, 41029.5));
    EXPECT_EQ(only<WS::GetDestination>("GetDestination").Id, 9);
    const auto read = only<WS::AddTrama>("AddTrama");
    EXPECT_FLOAT_EQ(read.latitude, 40.5f);
    EXPECT_FLOAT_EQ(read.longitude, -3.75f);
    EXPECT_EQ(read.speed, 0);
    EXPECT_EQ(read.vehicleStatus, WS::GPSVehicleStatus::GPSVSNone);

    // An unknown place: no read.
    service->posts.clear();
    // No reply is queued for place 10, so the call returns false and no read is posted.
    EXPECT_FALSE(qevlib::MovePlateToDestination(kTicket, QStringLiteral("P1"), 10, 41029.5));
    EXPECT_TRUE(service->postsOf("AddTrama").empty());
}

TEST_F(LibraryServices, IsPlateRegisteredComparesLettersWithoutCase) {
    const auto listing = [] {
        return answerWith<WS::ListPlatesResponse>([](auto& r) {
            r.ListPlatesResult = WS::ResultError{};
            WS::PlateInfo p;
            p.Plate = QStringLiteral("1234ABC");
            r.ListPlates_ = {p};
        });
    };
    // One listing is queued per call, because each IsPlateRegistered fetches the plate list again.
    service->replies = {listing(), listing(), listing()};
    EXPECT_TRUE(qevlib::IsPlateRegistered(kTicket, QStringLiteral("1234abc")));
    EXPECT_TRUE(qevlib::IsPlateRegistered(kTicket, QStringLiteral("1234ABC")));
    // "1234AB" does not match, so the whole text is compared, not a prefix.
    EXPECT_FALSE(qevlib::IsPlateRegistered(kTicket, QStringLiteral("1234AB")));
}

TEST_F(LibraryServices, AddUserChangesAnExistingUserAndAddsANewOne) {
    const auto users = [] {
        return answerWith<WS::SearchUsersResponse>([](auto& r) {
            r.SearchUsersResult = WS::ResultError{};
            WS::User ana = UserCreate();
            ana.Id = QStringLiteral("U-ANA");
            ana.Name_ = QStringLiteral("ana");
            r.Users = {ana};
        });
    };
    service->replies = {users()};
    EXPECT_TRUE(qevlib::AddUser(kTicket, QStringLiteral("ana"), QStringLiteral("nueva"),
                                QStringLiteral("G2")));
    // AddUser also posts a user search, so the update is picked out by operation name; at() throws
    // if no update was posted.
    auto update = requestOf<WS::UpdateUser>(service->postsOf("UpdateUser").at(0));
    ASSERT_TRUE(update.OldUser && update.UpdatedUser);
    // An existing user keeps its Id in both the old and the new record, with the new password and
    // group.
    EXPECT_EQ(update.OldUser->Id, QStringLiteral("U-ANA"));
    EXPECT_EQ(update.UpdatedUser->Id, QStringLiteral("U-ANA"));
    EXPECT_EQ(update.UpdatedUser->Password, QStringLiteral("nueva"));
    EXPECT_EQ(update.UpdatedUser->Group_->Id, QStringLiteral("G2"));

    // A name compared exactly: "Ana" is another user, added with a new id.
    service->posts.clear();
    service->replies = {users()};
    EXPECT_TRUE(
        qevlib::AddUser(kTicket, QStringLiteral("Ana"), QStringLiteral("x"), QStringLiteral("G1")));
    update = requestOf<WS::UpdateUser>(service->postsOf("UpdateUser").at(0));
    // A new user has no old record and gets a fresh 32-character id.
    EXPECT_FALSE(update.OldUser);
    ASSERT_TRUE(update.UpdatedUser);
    EXPECT_EQ(update.UpdatedUser->Id.size(), 32);
    EXPECT_EQ(update.UpdatedUser->Name_, QStringLiteral("Ana"));

    // UpdateUser of a name nobody has changes nothing.
    service->posts.clear();
    service->replies = {users()};
    // Only "ana" exists, so updating "Ana" returns false and posts no update.
    EXPECT_FALSE(qevlib::UpdateUser(kTicket, QStringLiteral("Ana"), QStringLiteral("B"), {}, {}));
    EXPECT_TRUE(service->postsOf("UpdateUser").empty());
    service->replies = {users()};
    EXPECT_TRUE(qevlib::UpdateUser(kTicket, QStringLiteral("ana"), QStringLiteral("anabel"),
                                   QStringLiteral("p"), QStringLiteral("G3")));
    update = requestOf<WS::UpdateUser>(service->postsOf("UpdateUser").at(0));
    EXPECT_EQ(update.UpdatedUser->Name_, QStringLiteral("anabel"));
    // A rename keeps the user's Id and changes only the name.
    EXPECT_EQ(update.UpdatedUser->Id, QStringLiteral("U-ANA"));
}

TEST_F(LibraryServices, SearchGroupsJoinsIdsAndNames) {
    const auto groups = [](std::vector<std::pair<QString, QString>> items) {
        return answerWith<WS::SearchGroupsResponse>([&](auto& r) {
            r.SearchGroupsResult = WS::ResultError{};
            for (const auto& [id, name] : items) {
                WS::Group g;
                g.Id = id;
                g.Name_ = name;
                r.Groups.push_back(g);
            }
        });
    };
    // One reply per call: the first lists two groups, the second none.
    service->replies = {groups({{"G1", "A"}, {"G2", "B"}}), groups({})};
    QString ids, names;
    EXPECT_TRUE(qevlib::SearchGroups(kTicket, ids, names));
    // Ids and names are joined with '|' in the reply's order.
    EXPECT_EQ(ids, QStringLiteral("G1|G2"));
    EXPECT_EQ(names, QStringLiteral("A|B"));
    EXPECT_TRUE(qevlib::SearchGroups(kTicket, ids, names));
    // The second call's empty reply clears the outputs that the first call filled.
    EXPECT_TRUE(ids.isEmpty());
    EXPECT_TRUE(names.isEmpty());
}

TEST_F(LibraryServices, UpdateLogIdentifiers) {
    const struct {
        const char* text;
        WS::ArrayOfString sent;
    } cases[] = {
        {"a;b", {"a,b"}},           {"a\r\nb", {"a", "b"}}, {"a\nb\n", {"a", "b"}},
        {"a\r\rb", {"a", "", "b"}}, {"a", {"a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(qevlib::LogIds(QString::fromUtf8(c.text)), c.sent);
    }
    EXPECT_TRUE(qevlib::UpdateLog(kTicket, QStringLiteral("a;b")));
    EXPECT_EQ(only<WS::UpdateLog>("UpdateLog").IdLogs_, WS::ArrayOfString{QStringLiteral("a,b")});
}

// ---- The operation log ------------------------------------------------------------

class OperationLog : public LibraryServices {
protected:
    void SetUp() override {
        LibraryServices::SetUp();
        // sqlite3_open creates an empty file with no tables, so GetLog must make GPS_MSG itself
        // unless a test creates it first; the path is then stored where GetLog reads it.
        databaseFile = folders().dataDir() + QStringLiteral("/host.db");
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(databaseFile.toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_close(db);
        WriteRegString(kQevRegKey, qevlib::kLogDatabaseSetting, databaseFile);
    }

    // Only the id, type and body vary; the route is "R-" plus the id, and the plate, destination
    // 8, unload action and day 41029.5 are the same in every entry.
    static WS::LogOperation entry(const char* id, WS::TypeOperation type, const char* body = "") {
        WS::LogOperation e;
        e.Id = QString::fromUtf8(id);
        e.typeOperation_ = type;
        e.IdRoute = QStringLiteral("R-") + e.Id;
        e.Plate = QStringLiteral("1234ABC");
        e.Destination = 8;
        e.menuAction_ = WS::MenuAction::MAUnload;
        e.bodyMessageGarminToBase = QString::fromUtf8(body);
        e.dateMessageGarminToBase = WS::TXSDateTime::fromDayCount(41029.5);
        return e;
    }

    Reply log(WS::ArrayOfLogOperation entries) {
        return answerWith<WS::GetLogResponse>([&](auto& r) {
            r.GetLogResult = WS::ResultError{};
            r.SearchResults = entries;
        });
    }

    // The table's rows as "ID|TIPO|ID_RUTA|MATRICULA|DESTINO|MENSAJE_TIPO|FECHA|HORA|TEXTO".
    QStringList rows() const {
        sqlite3* db = nullptr;
        sqlite3_open(databaseFile.toUtf8().constData(), &db);
        sqlite3_stmt* st = nullptr;
        QStringList found;
        if (sqlite3_prepare_v2(db, "SELECT * FROM GPS_MSG ORDER BY ID", -1, &st, nullptr) ==
            SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                QStringList fields;
                for (int i = 0; i < sqlite3_column_count(st); ++i)
                    fields << QString::fromUtf8(
                        reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
                found << fields.join(u'|');
            }
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return found;
    }

    QString databaseFile;
};

TEST_F(OperationLog, StoresAndAcknowledgesOnlyTaskUpdatesAndDriverMessages) {
    // Of the three entry types, only the route update and the driver's message are kept; L1 is
    // neither stored nor acknowledged.
    service->replies = {log({entry("L1", WS::TypeOperation::Op_AddRoute),
                             entry("L3", WS::TypeOperation::Op_UpdateRoute),
                             entry("L4", WS::TypeOperation::Op_NewSendGarminToBase, "Cargado")})};
    EXPECT_TRUE(qevlib::GetLog(kTicket));
    EXPECT_EQ(only<WS::UpdateLog>("UpdateLog").IdLogs_,
              (WS::ArrayOfString{QStringLiteral("L3"), QStringLiteral("L4")}));

    // The expected date and time come from the same UTC-to-local conversion of 41029.5, so the
    // check holds in any time zone, and the seconds are stored as 00.
    const QDateTime local =
        WS::TXSDateTime::fromDayCount(qev::UTCToLocalDateTime(41029.5)).toQDateTime();
    const QString date = local.date().toString(Qt::ISODate);
    const QString time = local.time().toString(QStringLiteral("HH:mm:00"));
    // In the expected rows, TIPO is 3 for L3 and 4 for L4, MENSAJE_TIPO is 2 for the unload
    // action, and an empty body leaves the last column empty.
    EXPECT_EQ(rows(), (QStringList{
                          QStringLiteral("L3|3|R-L3|1234ABC|8|2|%1|%2|").arg(date, time),
                          QStringLiteral("L4|4|R-L4|1234ABC|8|2|%1|%2|Cargado").arg(date, time),
                      }));

    // The same entry again updates its record instead of adding one.
    service->posts.clear();
    // L3 comes back with a new body: the row count stays 2 and, since rows are ordered by ID, the
    // first row now ends with the new text.
    service->replies = {log({entry("L3", WS::TypeOperation::Op_UpdateRoute, "otra vez")})};
    EXPECT_TRUE(qevlib::GetLog(kTicket));
    EXPECT_EQ(rows().size(), 2);
    EXPECT_TRUE(rows().first().endsWith(QStringLiteral("|otra vez")));
}

TEST_F(OperationLog, NothingToKeepAcknowledgesNothing) {
    // One call's entries hold nothing to keep and the other's are empty; both calls return true
    // and neither sends an acknowledgement.
    service->replies = {log({entry("L1", WS::TypeOperation::Op_AddRoute)}), log({})};
    EXPECT_TRUE(qevlib::GetLog(kTicket));
    EXPECT_TRUE(qevlib::GetLog(kTicket));
    EXPECT_TRUE(service->postsOf("UpdateLog").empty());
}

TEST_F(OperationLog, ATableThatCannotBeOpenedAcknowledgesNothing) {
    // An empty setting and a path with no file: for both, GetLog returns false and acknowledges
    // nothing.
    const QString unusable[] = {QString(), folders().dataDir() + QStringLiteral("/missing.db")};
    for (const QString& file : unusable) {
        SCOPED_TRACE(file.toStdString());
        WriteRegString(kQevRegKey, qevlib::kLogDatabaseSetting, file);
        service->replies = {log({entry("L3", WS::TypeOperation::Op_UpdateRoute)})};
        EXPECT_FALSE(qevlib::GetLog(kTicket));
        EXPECT_TRUE(service->postsOf("UpdateLog").empty());
    }
}

TEST_F(OperationLog, OnlyCommittedEntriesAreAcknowledged) {
    // The host's table refuses records whose text is empty.
    sqlite3* db = nullptr;
    sqlite3_open(databaseFile.toUtf8().constData(), &db);
    // The CHECK rejects an empty MENSAJE_TEXTO, so L3's insert fails, because its body is empty,
    // while L4's succeeds.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE GPS_MSG (ID TEXT PRIMARY KEY, TIPO_OPERACION INTEGER, "
                           "ID_RUTA TEXT, MATRICULA TEXT, DESTINO INTEGER, MENSAJE_TIPO INTEGER, "
                           "MENSAJE_FECHA TEXT, MENSAJE_HORA TEXT, "
                           "MENSAJE_TEXTO TEXT NOT NULL CHECK (MENSAJE_TEXTO <> ''))",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    service->replies = {log({entry("L3", WS::TypeOperation::Op_UpdateRoute),
                             entry("L4", WS::TypeOperation::Op_NewSendGarminToBase, "Cargado")})};
    // GetLog still returns true when some rows fail, but only L4, the one stored, is acknowledged.
    EXPECT_TRUE(qevlib::GetLog(kTicket));
    EXPECT_EQ(only<WS::UpdateLog>("UpdateLog").IdLogs_, WS::ArrayOfString{QStringLiteral("L4")});
    EXPECT_EQ(rows().size(), 1);
}

} // namespace
