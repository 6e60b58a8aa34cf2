// Every operation of the stand-in answers what the client's model reads; the
// stand-in's own message rules agree with the model; sessions, vehicles,
// places, tasks, users, reports and ExecuteSQL behave as the client relies on.

#include "tests/standin/StandinFixture.h"
#include "tests/support/PollUntil.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "standin/StandinRules.h"
#include "standin/StandinService.h"

#include <pugixml.hpp>

#include <atomic>
#include <future>
#include <map>
#include <set>
#include <thread>

using namespace standintest;

namespace {

// The answer element of an envelope, or a null node.
pugi::xml_node answerElement(pugi::xml_document& doc, const std::string& body) {
    // Parses the body into doc, which must outlive the returned node; an unparsable body gives a
    // null node.
    if (!doc.load_string(body.c_str()))
        return {};
    // Matches the Body child by name suffix, so any namespace prefix is accepted, and returns its
    // first child, the operation's answer; an envelope with no Body also gives a null node.
    for (auto c = doc.document_element().first_child(); c; c = c.next_sibling())
        if (std::string_view(c.name()).ends_with("Body"))
            return c.first_child();
    return {};
}

// True only when the response's first field is an object whose optional value is set, that is, the
// operation's result record came back; a first field of any other kind counts as not held.
bool resultHeld(const ws::ClassInfo& info, void* response) {
    const auto& result = info.fields[0];
    return result.kind == ws::FieldKind::Object &&
           result.classInfo->optionalValue(result.in(response));
}

} // namespace

TEST_F(StandinTest, EveryOperationAnswersWhatTheModelReads) {
    const QString ticket = login();
    // The operation count is pinned, so an operation added to or removed from the model fails here
    // as well as in the rules check below.
    ASSERT_EQ(ws::model().operations.size(), 66u);
    for (const auto& op : ws::model().operations) {
        SCOPED_TRACE(op.name);
        // Each request starts from the model's defaults. Only a first field whose element name
        // begins with Ticket is filled, with a live ticket, so operations that need a session are
        // not refused for their ticket.
        void* request = op.request->create();
        if (!op.request->fields.empty() &&
            std::string_view(op.request->fields[0].element).starts_with("Ticket"))
            *static_cast<QString*>(op.request->fields[0].in(request)) = ticket;
        // Sent through post rather than the generated client so that the raw status and the
        // Content-Type header can be checked.
        const RawAnswer a = post(ws::makeEnvelope(*op.request, request), action(op.name));
        // The request was made by the model's class info and is freed by it before the answer is
        // read.
        op.request->destroy(request);
        ASSERT_EQ(a.status, 200) << a.body;
        EXPECT_NE(a.contentType.find("text/xml"), std::string::npos);

        void* response = op.response->create();
        ws::SoapError error;
        EXPECT_TRUE(ws::readEnvelope(a.body, *op.response, response, &error))
            << error.message.toStdString();
        // GetKMLRoute alone is exempt from the result-record check; every other operation must
        // answer one.
        if (std::string_view(op.name) != "GetKMLRoute") {
            EXPECT_TRUE(resultHeld(*op.response, response)) << a.body;
        }
        op.response->destroy(response);

        // The answer also passes the stand-in's own rules, so a writer fault
        // that the model's reader forgives is still seen.
        pugi::xml_document doc;
        const auto element = answerElement(doc, a.body);
        EXPECT_EQ(standin::checkResponse(element, op.name, ws::kTargetNamespace), "") << a.body;
    }
}

namespace {

// Every element name of the model's class appears in the stand-in's list, in
// the same order (the stand-in's list may hold more: the library's variant).
void expectSubsequence(const ws::ClassInfo& info, const std::vector<std::string>& own) {
    // at only moves forward, so each model element must appear after the one before it. For model
    // fields A, C and the list A, B, C, at stops at 0 and then at 2. A missing or reordered
    // element runs at to the end, and every later field then fails too.
    size_t at = 0;
    for (const auto& f : info.fields) {
        while (at < own.size() && own[at] != f.element)
            ++at;
        EXPECT_LT(at, own.size()) << info.name << ": model element " << f.element
                                  << " not in the stand-in's list";
    }
}

} // namespace

TEST(StandinRules, AgreeWithTheModel) {
    // Rules are paired with operations by position, so the two lists must share an order and not
    // merely a size.
    ASSERT_EQ(standin::operationRules().size(), ws::model().operations.size());
    for (size_t i = 0; i < ws::model().operations.size(); ++i) {
        const auto& op = ws::model().operations[i];
        EXPECT_EQ(standin::operationRules()[i].name, op.name);
        expectSubsequence(*op.request, standin::requestElementNames(op.name));
        expectSubsequence(*op.response, standin::responseElementNames(op.name));
    }
    ASSERT_EQ(ws::model().dataClasses.size(), 32u);
    for (const ws::ClassInfo* c : ws::model().dataClasses) {
        EXPECT_FALSE(standin::classElementNames(c->name).empty()) << c->name;
        expectSubsequence(*c, standin::classElementNames(c->name));
    }
    for (const ws::EnumInfo* e : ws::model().enums) {
        const auto& own = standin::enumValues(e->name);
        ASSERT_EQ(own.size(), e->values.size()) << e->name;
        for (size_t v = 0; v < own.size(); ++v)
            EXPECT_EQ(own[v], e->values[v]) << e->name;
    }
}

TEST_F(StandinTest, BadTicketAnswersAnErrorRecordForEitherKind) {
    HttpTransport t;
    auto p = port(t);
    // An empty ticket, a short one, and one in the 32 uppercase hex form that login issues but
    // that was never issued.
    for (const QString& ticket :
         {QString(), QString("NOPE"), QString("0123456789ABCDEF0123456789ABCDEF")}) {
        // ListPlates reports errors as a count plus one error record, and SearchFenceAlerts as a
        // list of coded errors. Both kinds must refuse each ticket.
        ws::ListPlates lp;
        lp.Ticket_ = ticket;
        const auto r = p.call(lp);
        ASSERT_TRUE(r.ListPlatesResult);
        EXPECT_EQ(r.ListPlatesResult->ErrorsCount, 1);
        ASSERT_TRUE(r.ListPlatesResult->ErrorCodeInfo_);
        EXPECT_EQ(r.ListPlatesResult->ErrorCodeInfo_->TypeError, ws::ErrorCode::ErrTicketInvalid);
        EXPECT_TRUE(r.ListPlates_.empty());

        ws::SearchFenceAlerts sf;
        sf.Ticket = ticket;
        const auto f = p.call(sf);
        ASSERT_TRUE(f.SearchFenceAlertsResult);
        ASSERT_EQ(f.SearchFenceAlertsResult->Errors.size(), 1u);
        EXPECT_EQ(f.SearchFenceAlertsResult->Errors[0].Code, standin::kTicketInvalid);
    }
}

TEST_F(StandinTest, LoginChecksNamePasswordAndDatabase) {
    HttpTransport t;
    auto p = port(t);
    struct Case {
        const char* name;
        const char* password;
        const char* database;
        bool ok;
    } cases[] = {
        {"admin", "admin", "demo", true},
        {"admin", "wrong", "demo", false},
        {"admin", "admin", "otra", false},
        {"nadie", "admin", "demo", false},
        {"ADMIN", "admin", "demo", false},
        // No database (a client that connected to the address directly): the demo's.
        {"admin", "admin", "", true},
        {"admin", "wrong", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + std::string("/") + c.password + "/" + c.database);
        ws::UserAuth req;
        req.U = ws::User{};
        req.U->Name_ = c.name;
        req.U->Password = c.password;
        req.U->Database = c.database;
        const auto r = p.call(req);
        ASSERT_TRUE(r.UserAuthResult);
        // In each case, all four parts of the answer must agree with ok: either no errors, a
        // 32-character ticket, 11 privileges and a user id, or none of these. The upper-case name
        // case shows that names are matched case by case.
        EXPECT_EQ(r.UserAuthResult->ErrorsCount == 0, c.ok);
        EXPECT_EQ(r.Ticket.size() == 32, c.ok);
        EXPECT_EQ(r.Privileges.size() == 11, c.ok);
        EXPECT_EQ(!r.UserId.isEmpty(), c.ok);
    }
}

// A session left unused past the idle limit needs a new login, and the next
// login removes its row; a session in use stays.
TEST_F(StandinTest, SessionsLeftIdleExpireAndArePurged) {
    // An idle limit of one hour. The idle session's last_used is then moved two hours back in the
    // database, past the limit, while the busy session keeps its fresh value.
    server().store().setSessionIdleLimit(std::chrono::hours(1));
    const QString idle = login();
    const QString busy = login();
    auto& db = server().store().db();
    // Counts the session rows for a ticket while holding the database's lock for the statement.
    const auto sessionsOf = [&](const QString& ticket) {
        auto guard = db.lock();
        auto st = db.prepare("SELECT count(*) FROM sessions WHERE ticket = ?");
        st.with(ticket.toStdString());
        st.step();
        return st.integer(0);
    };
    ASSERT_EQ(sessionsOf(idle), 1);
    {
        auto guard = db.lock();
        // nowMs is in milliseconds, so 2 * 3600 * 1000 is two hours.
        db.prepare("UPDATE sessions SET last_used = ? WHERE ticket = ?")
            .with(standin::Store::nowMs() - 2 * 3600 * 1000, idle.toStdString())
            .run();
    }
    HttpTransport t;
    ws::ListPlates lp;
    lp.Ticket_ = idle;
    // The idle ticket is refused with ErrTicketInvalid, while the busy one, on the same transport,
    // still lists plates.
    const auto refused = port(t).call(lp).ListPlatesResult->ErrorCodeInfo_;
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->TypeError, ws::ErrorCode::ErrTicketInvalid);
    lp.Ticket_ = busy;
    EXPECT_EQ(port(t).call(lp).ListPlatesResult->ErrorsCount, 0);

    // The idle row is counted only after this new login, when it must be gone. The new ticket must
    // be 32 uppercase hex characters.
    const QString next = login();
    EXPECT_EQ(next.size(), 32);
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{32}$").match(next).hasMatch()) << next.toStdString();
    EXPECT_EQ(sessionsOf(idle), 0);
    EXPECT_EQ(sessionsOf(busy), 1);
}

// A session's use is written often enough for its idle limit: a ticket used
// all along never expires, however short the limit.
TEST_F(StandinTest, ASessionsUseIsWrittenOftenEnoughForItsIdleLimit) {
    const QString ticket = login();
    auto& db = server().store().db();
    const auto lastUsed = [&] {
        auto guard = db.lock();
        auto st = db.prepare("SELECT last_used FROM sessions WHERE ticket = ?");
        st.with(ticket.toStdString());
        st.step();
        return st.integer(0);
    };
    // Each case sets last_used to usedAgoMs before now, under the idle limit: 8 seconds of a 20
    // second limit, and 2 minutes of an 8 hour limit. The call must then succeed and rewrite
    // last_used, so a ticket in steady use is refreshed and does not age out.
    const struct {
        std::chrono::milliseconds idle;
        std::int64_t usedAgoMs; // under the idle limit
    } cases[] = {{std::chrono::seconds(20), 8000}, {std::chrono::hours(8), 120000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.idle.count());
        server().store().setSessionIdleLimit(c.idle);
        {
            auto guard = db.lock();
            db.prepare("UPDATE sessions SET last_used = ? WHERE ticket = ?")
                .with(standin::Store::nowMs() - c.usedAgoMs, ticket.toStdString())
                .run();
        }
        // Taken before the call, so a last_used at or after it proves that this call wrote the
        // use.
        const std::int64_t before = standin::Store::nowMs();
        HttpTransport t;
        ws::ListPlates lp;
        lp.Ticket_ = ticket;
        ASSERT_EQ(port(t).call(lp).ListPlatesResult->ErrorsCount, 0);
        EXPECT_GE(lastUsed(), before);
    }
}

TEST_F(StandinTest, ConcurrentClientsNeverSeeEachOthersSessions) {
    // conductor1 sees the vehicles open to everyone and its own; admin sees all.
    HttpTransport t;
    ws::ListPlates all;
    all.Ticket_ = login();
    const auto everything = port(t).call(all).ListPlates_;
    all.Ticket_ = login("conductor1", "conductor1");
    const auto driverView = port(t).call(all).ListPlates_;
    // The two views differ in size, so a client handed another user's session would see the wrong
    // count.
    ASSERT_GT(everything.size(), driverView.size());

    std::atomic<int> failures{0};
    std::set<QString> tickets;
    std::mutex ticketsMutex;
    // Each thread logs in and lists 25 times on its own transport. A wrong list size, or a ticket
    // already seen, counts as a failure. Three threads of 25 calls give the 75 distinct tickets
    // expected at the end.
    const auto client = [&](const std::string& user, size_t expected) {
        HttpTransport transport;
        auto p = port(transport);
        for (int i = 0; i < 25; ++i) {
            ws::UserAuth auth;
            auth.U = ws::User{};
            auth.U->Name_ = QString::fromStdString(user);
            auth.U->Password = QString::fromStdString(user);
            auth.U->Database = "demo";
            const auto a = p.call(auth);
            ws::ListPlates lp;
            lp.Ticket_ = a.Ticket;
            const auto r = p.call(lp);
            if (r.ListPlates_.size() != expected)
                ++failures;
            // The ticket set is shared by the three threads, so inserts go under the mutex;
            // failures is atomic and needs no lock.
            std::lock_guard lock(ticketsMutex);
            if (!tickets.insert(a.Ticket).second)
                ++failures;
        }
    };
    std::thread a(client, "admin", everything.size());
    std::thread b(client, "conductor1", driverView.size());
    std::thread c(client, "admin", everything.size());
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(tickets.size(), 75u);
}

TEST_F(StandinTest, ExecuteSqlAnswersDatasetsRowsAndColumns) {
    HttpTransport t;
    auto p = port(t);
    ws::ExecuteSQL req;
    req.Ticket_ = login();
    // Two statements and a trailing comment. The first gives two rows, one of them with NULL; the
    // second gives none. The expected text shows the format: header names joined by #COLUMN#, each
    // row after #ROW#, result sets joined by #DATASET#, NULL as an empty cell, and a set with no
    // rows as its header alone.
    req.SQL = "SELECT 'a' AS h1, 2 AS h2 UNION ALL SELECT NULL, 3.5; SELECT plate AS Matricula "
              "FROM vehicles "
              "WHERE 0; -- done";
    auto r = p.call(req);
    ASSERT_EQ(r.ExecuteSQLResult->ErrorsCount, 0);
    EXPECT_EQ(r.result.toStdString(),
              "h1#COLUMN#h2#ROW#a#COLUMN#2#ROW##COLUMN#3.5#DATASET#Matricula");

    // Functions and recursive queries read too.
    req.SQL = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3) "
              "SELECT sum(x) AS s, upper('a') AS u FROM c";
    r = p.call(req);
    ASSERT_EQ(r.ExecuteSQLResult->ErrorsCount, 0);
    // The recursive query yields 1, 2 and 3, so the sum is 6, and upper gives A.
    EXPECT_EQ(r.result.toStdString(), "s#COLUMN#u#ROW#6#COLUMN#A");

    // Anything but a query that reads is refused and changes nothing, whoever
    // sends it (conductor1 holds no privilege): neither data, nor the
    // connection's settings, nor another file.
    const QString admin = req.Ticket_;
    // The refusals below are sent with the driver's ticket, which holds no privilege.
    req.Ticket_ = login("conductor1", "conductor1");
    const QString attached = QDir(folders().dataDir()).filePath("otra.db");
    for (const std::string& sql :
         {std::string("DELETE FROM sessions"), std::string("SELECT 1; DROP TABLE vehicles"),
          std::string("SELEC nada"), std::string("PRAGMA query_only = 1"),
          std::string("SELECT 1; PRAGMA query_only = 1"), std::string("PRAGMA table_info(users)"),
          "ATTACH DATABASE '" + attached.toStdString() + "' AS otra", std::string("BEGIN"),
          std::string("CREATE TEMP TABLE t(x)"), std::string("SELECT load_extension('x')")}) {
        SCOPED_TRACE(sql);
        req.SQL = QString::fromStdString(sql);
        r = p.call(req);
        ASSERT_EQ(r.ExecuteSQLResult->ErrorsCount, 1);
        EXPECT_EQ(r.ExecuteSQLResult->ErrorCodeInfo_->TypeError, ws::ErrorCode::ErrExecuteSQL);
        EXPECT_FALSE(r.ExecuteSQLResult->ErrorCodeInfo_->MessageExtraError.isEmpty());
    }
    // The ATTACH must not have created its file in the data folder.
    EXPECT_FALSE(QFile::exists(attached));
    ws::ListPlates lp;
    lp.Ticket_ = admin;
    // All six demo vehicles are still there after the DELETE and DROP attempts.
    EXPECT_EQ(p.call(lp).ListPlates_.size(), 6u);
    // The service still writes: a place added and a new session.
    ws::AddDestination ad;
    ad.Ticket_ = login();
    // Writing through the service still works: a new login and a place added after the refused
    // statements.
    ad.AddDestination_ = {ws::Destination{0, "Almacén", 40.4f, -3.7f, {}, {}}};
    EXPECT_EQ(p.call(ad).AddDestinationResult->ErrorsCount, 0);
}

// A report query runs on a connection of its own: other users' calls are
// answered while it runs, one report query more than the server runs at once
// is refused at once, and the query is stopped at the server's time limit
// with a fault that says so.
TEST(StandinReports, ALongQueryStopsAtItsLimitAndHoldsUpNoOne) {
    // A 4 second limit and one report at a time, on a server built here rather than by the
    // fixture, so that these options apply.
    standin::ServerOptions options;
    options.reports.time = std::chrono::seconds(4);
    options.reports.concurrent = 1;
    standin::Server server(options);
    // The demo data returns the admin password used below.
    const auto demo = standin::createDemoData(server.store(), 6);
    ASSERT_TRUE(server.start());
    const QString url = QString::fromStdString(server.serviceUrl());
    const auto ticketOf = [&](const char* user, const std::string& password) {
        HttpTransport t;
        ws::UserAuth auth;
        auth.U = ws::User{{}, user, QString::fromStdString(password), "demo", {}, false, {}, {}};
        return ws::WebServiceGPSSoap(false, url, &t).call(auth).Ticket;
    };
    const QString admin = ticketOf("admin", demo.password);
    const QString driver = ticketOf("conductor1", "conductor1");

    // A billion rows: a minute or more on any machine.
    auto report = std::async(std::launch::async, [&] {
        // A 600 second read time-out, so the client outwaits the server's 4 second limit and
        // receives its fault.
        HttpTransport t(600);
        ws::ExecuteSQL req;
        req.Ticket_ = driver;
        req.SQL = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                  "WHERE x < 1000000000) SELECT count(*) FROM c";
        return ws::WebServiceGPSSoap(false, url, &t).call(req);
    });
    // Waits up to 60000 ms for the report to be running, so that the next ExecuteSQL finds the
    // only slot taken.
    ASSERT_TRUE(qevtest::pollUntil([&] { return server.reportsRunning() == 1; }, 60000));
    HttpTransport t;
    auto p = ws::WebServiceGPSSoap(false, url, &t);
    ws::ExecuteSQL second;
    second.Ticket_ = admin;
    second.SQL = "SELECT 1";
    // A second report query, even a trivial one, is refused at once with the busy message rather
    // than queued.
    const auto busy = p.call(second).ExecuteSQLResult;
    ASSERT_TRUE(busy && busy->ErrorCodeInfo_);
    EXPECT_EQ(busy->ErrorCodeInfo_->MessageError,
              "El servidor está ejecutando otras consultas de informes. Inténtelo de nuevo en "
              "unos segundos.");
    ws::SearchLastPosition positions;
    positions.Ticket_ = admin;
    positions.LastHours = 200;
    // A non-report call made while the report runs must answer the last positions of all six
    // vehicles.
    EXPECT_EQ(p.call(positions).SearchResults.size(), 6u);
    // The report is still running after the search was answered, which shows that the search did
    // not wait for it.
    EXPECT_EQ(report.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the search was answered only after the report query ended";
    // get blocks until the server stops the query at its limit and answers the time-out fault.
    const auto stopped = report.get();
    ASSERT_TRUE(stopped.ExecuteSQLResult && stopped.ExecuteSQLResult->ErrorCodeInfo_);
    EXPECT_EQ(stopped.ExecuteSQLResult->ErrorCodeInfo_->TypeError, ws::ErrorCode::ErrExecuteSQL);
    EXPECT_EQ(stopped.ExecuteSQLResult->ErrorCodeInfo_->MessageError,
              "La consulta ha superado el tiempo máximo de 4 segundos y se ha detenido. Acote el "
              "periodo o los vehículos.");
    // The slot is free again.
    EXPECT_EQ(p.call(second).ExecuteSQLResult->ErrorsCount, 0);
}

TEST_F(StandinTest, VehiclesPlacesAndTasksRoundTrip) {
    HttpTransport t;
    auto p = port(t);
    const QString ticket = login();

    ws::AddRegister add;
    add.Ticket_ = ticket;
    // The whole record, user entry included, must come back equal from ListPlates.
    add.Plate_ =
        ws::PlateInfo{"9999 XYZ", 351234567890123, true, "camion", "Prueba", {{"U1", "pepe"}}};
    EXPECT_EQ(p.call(add).AddRegisterResult->ErrorsCount, 0);
    // The same plate again is refused with the server's code.
    const auto again = p.call(add);
    EXPECT_EQ(again.AddRegisterResult->ErrorCodeInfo_->TypeError,
              ws::ErrorCode::ErrExistsEnabledImeiPlate);

    ws::ListPlates lp;
    lp.Ticket_ = ticket;
    const auto plates = p.call(lp).ListPlates_;
    const auto it = std::find_if(plates.begin(), plates.end(),
                                 [](const ws::PlateInfo& x) { return x.Plate == "9999 XYZ"; });
    ASSERT_NE(it, plates.end());
    EXPECT_EQ(*it, *add.Plate_);

    ws::InsertDestination ins;
    ins.Ticket_ = ticket;
    ins.AddDestination_ = ws::Destination{0, "Nuevo almacén", 40.5f, -3.6f, "obs", "Almacén"};
    // A new place gets a positive id; inserting the same one again is refused because of its name.
    const auto placeId = p.call(ins).IdDestination;
    EXPECT_GT(placeId, 0);
    EXPECT_EQ(p.call(ins).InsertDestinationResult->ErrorCodeInfo_->TypeError,
              ws::ErrorCode::ErrNameDestinationExists);

    ws::AddRoute route;
    route.Ticket_ = ticket;
    ws::Route task;
    task.Id = "0123456789ABCDEF0123456789ABCDEF";
    task.Plate = "9999 XYZ";
    // The task names its place by id alone; the search below must return it with the place's
    // stored description.
    task.destination_ = ws::Destination{placeId, {}, 0, 0, {}, {}};
    // Due an hour from now: 3600000 ms.
    task.DatePending = ws::TXSDateTime::fromUtcMSecs(standin::Store::nowMs() + 3600000);
    // The program's empty date as the end: the task has not ended.
    task.DateFinish = ws::TXSDateTime::fromDayCount(0);
    route.AddRoute_ = {task};
    EXPECT_EQ(p.call(route).AddRouteResult->ErrorsCount, 0);

    // A place in use by a pending task cannot go.
    ws::DeleteDestination del;
    del.Ticket_ = ticket;
    del.IdDestinations = {QString::number(placeId)};
    // The place cannot be deleted while the pending task uses it. After the task is deleted, the
    // same call succeeds, and a third call, for the place now gone, fails with
    // ErrRemoveDestination.
    EXPECT_EQ(p.call(del).DeleteDestinationResult->ErrorCodeInfo_->TypeError,
              ws::ErrorCode::ErrRemoveDestinationInUse);

    ws::SearchRoute search;
    search.Ticket_ = ticket;
    search.Filter = ws::SearchGPSFilter{};
    search.Filter->Plates = {"9999 XYZ"};
    search.Filter->TypeRoute_ = ws::TypeRoute::TypeRoutePending;
    const auto tasks = p.call(search).ListRoute_;
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].Id, task.Id);
    ASSERT_TRUE(tasks[0].destination_);
    EXPECT_EQ(tasks[0].destination_->Description, "Nuevo almacén");

    ws::DeleteRoute dr;
    dr.Ticket_ = ticket;
    dr.IdRoute = {task.Id};
    EXPECT_EQ(p.call(dr).DeleteRouteResult->ErrorsCount, 0);
    EXPECT_EQ(p.call(del).DeleteDestinationResult->ErrorsCount, 0);
    EXPECT_EQ(p.call(del).DeleteDestinationResult->ErrorCodeInfo_->TypeError,
              ws::ErrorCode::ErrRemoveDestination);

    // The operation log holds the task's addition and removal for the library.
    ws::GetLog gl;
    gl.Ticket_ = ticket;
    const auto log = p.call(gl).SearchResults;
    // The last two log entries must be the task's addition and then its removal. Passing every
    // entry's id to UpdateLog empties what GetLog returns.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2].typeOperation_, ws::TypeOperation::Op_AddRoute);
    EXPECT_EQ(log.back().typeOperation_, ws::TypeOperation::Op_DeleteRoute);
    ws::UpdateLog ul;
    ul.Ticket_ = ticket;
    for (const auto& e : log)
        ul.IdLogs_.push_back(e.Id);
    EXPECT_EQ(p.call(ul).UpdateLogResult->ErrorsCount, 0);
    EXPECT_TRUE(p.call(gl).SearchResults.empty());
}

TEST_F(StandinTest, UsersGroupsSettingsAndReports) {
    HttpTransport t;
    auto p = port(t);
    const QString ticket = login();

    ws::UpdateGroup ag;
    ag.Ticket_ = ticket;
    // A group with two privileges. The user saved next carries this group, and that user's login
    // must report exactly these privileges.
    ag.UpdatedGroup = ws::Group{
        "G1", "Tráfico", {ws::UserPrivilege::UPAdminVehicles, ws::UserPrivilege::UPAddTask}};
    EXPECT_EQ(p.call(ag).UpdateGroupResult->ErrorsCount, 0);
    ws::UpdateUser au;
    au.Ticket_ = ticket;
    au.UpdatedUser = ws::User{"U1", "maria", "clave", "demo", ag.UpdatedGroup, false, {}, {}};
    EXPECT_EQ(p.call(au).UpdateUserResult->ErrorsCount, 0);

    // The new user logs in with the privileges of her group.
    HttpTransport t2;
    ws::UserAuth auth;
    auth.U = ws::User{{}, "maria", "clave", "demo", {}, false, {}, {}};
    const auto a = port(t2).call(auth);
    EXPECT_EQ(a.UserId, "U1");
    EXPECT_EQ(a.Privileges, ag.UpdatedGroup->Privileges);

    // An update without a password keeps the old one.
    au.OldUser = au.UpdatedUser;
    au.UpdatedUser->Password.clear();
    au.UpdatedUser->isDriver = true;
    EXPECT_EQ(p.call(au).UpdateUserResult->ErrorsCount, 0);
    EXPECT_EQ(port(t2).call(auth).UserAuthResult->ErrorsCount, 0);
    ws::SearchUsers su;
    su.Ticket_ = ticket;
    su.typeUserSearch_ = ws::TypeUserGPS::TUGPS_DRIVERS;
    const auto drivers = p.call(su).Users;
    EXPECT_TRUE(std::any_of(drivers.begin(), drivers.end(),
                            [](const ws::User& u) { return u.Name_ == "maria"; }));
    // No user in the search answer carries a password.
    EXPECT_TRUE(std::all_of(drivers.begin(), drivers.end(),
                            [](const ws::User& u) { return u.Password.isEmpty(); }));

    ws::RemoveUsers ru;
    ru.Ticket_ = ticket;
    // One real id and one unknown id: only the real one is reported as removed, and the removed
    // user's login then fails.
    ru.UserIds = {"U1", "NOEXISTE"};
    EXPECT_EQ(p.call(ru).removedUserIds, ws::ArrayOfString{"U1"});
    EXPECT_EQ(port(t2).call(auth).UserAuthResult->ErrorsCount, 1);

    ws::SetConfig sc;
    sc.Ticket_ = ticket;
    sc.skey = "FRF_TASK";
    // A value with markup, non-ASCII characters and CRLF must come back unchanged. An unknown key
    // gives an empty value and no error.
    sc.svalue = "<diseño>\r\n</diseño>";
    EXPECT_EQ(p.call(sc).SetConfigResult->ErrorsCount, 0);
    ws::GetConfig gc;
    gc.Ticket_ = ticket;
    gc.skey = "FRF_TASK";
    EXPECT_EQ(p.call(gc).svalue, sc.svalue);
    gc.skey = "NO_EXISTE";
    const auto missing = p.call(gc);
    EXPECT_EQ(missing.GetConfigResult->ErrorsCount, 0);
    EXPECT_TRUE(missing.svalue.isEmpty());

    ws::SearchReports sr;
    sr.Ticket_ = ticket;
    const auto reports = p.call(sr).reports;
    // The demo data holds four reports, and GetReport on the first returns a record equal to the
    // listed one.
    ASSERT_EQ(reports.size(), 4u);
    ws::GetReport gr;
    gr.Ticket_ = ticket;
    gr.reportId = reports[0].Id;
    EXPECT_EQ(p.call(gr).reportData, reports[0]);
    // The demo reports run and give the master dataset first.
    ws::ExecuteSQL ex;
    ex.Ticket_ = ticket;
    for (const auto& rep : reports) {
        ex.SQL = rep.SQL;
        const auto text = p.call(ex).result.toStdString();
        // In each demo report's output, the first #ROW# must be the one followed by
        // 00DSN_MasterData.
        EXPECT_EQ(text.find("#ROW#00DSN_MasterData"), text.find("#ROW#"))
            << rep.Name_.toStdString();
    }

    ws::GetInstallerVersion gv;
    const auto v = p.call(gv);
    // GetInstallerVersion is sent without a ticket; its version must equal the build's
    // QEV_VERSION_TEXT and its path must not be empty.
    EXPECT_EQ(v.Version, QEV_VERSION_TEXT);
    EXPECT_FALSE(v.Path.isEmpty());
}

TEST_F(StandinTest, FenceAlertsReadBothVariantsAndAnswerTheProgramsForm) {
    const QString ticket = login();
    // The library writes the events as an array and no booleans.
    const std::string libraryAlert =
        "<AddFenceAlert xmlns=\"http://tempuri.org/\"><Ticket>" + ticket.toStdString() +
        "</Ticket><FenceAlert><Id>A1</Id><Name>Zona</Name><Active>true</"
        "Active><Fence><Points><TPoint><Latitude>40.4"
        "</Latitude><Longitude>-3.7</Longitude></TPoint></Points><Color>255</Color><Type>PTArea</"
        "Type>"
        "<DestinationId>0</DestinationId></Fence><Radius>100</Radius><Events><FenceEvent>FEOnExit</"
        "FenceEvent></Events>"
        "</FenceAlert></AddFenceAlert>";
    // Sent raw because the generated client cannot write the library's form; success is read
    // straight from the body text.
    const RawAnswer added = post(envelope(libraryAlert), action("AddFenceAlert"));
    ASSERT_EQ(added.status, 200) << added.body;
    EXPECT_NE(added.body.find("<ErrorsCount>0</ErrorsCount>"), std::string::npos) << added.body;

    HttpTransport t;
    ws::GetFenceAlert get;
    get.Ticket = ticket;
    get.Id = "A1";
    const auto alert = port(t).call(get).FenceAlert;
    ASSERT_TRUE(alert);
    // FEOnExit alone sets OnExitEvent and leaves OnEnterEvent false.
    EXPECT_FALSE(alert->OnEnterEvent);
    EXPECT_TRUE(alert->OnExitEvent);
    EXPECT_EQ(alert->Fence->Type_, ws::PolygonType::PTArea);

    // Answers are in the program's form alone, as a strict reader of the
    // program's model reads them: every child of a fence alert is one of its
    // fields, in wire order.
    ws::AddFenceMedia media;
    media.Ticket = ticket;
    // A media record on the alert, so that SearchGeoFencewithMedia has the alert to return.
    media.FenceMedia_.emplace().idGeoFence = "A1";
    ASSERT_TRUE(port(t).call(media).AddFenceMediaResult->Errors.empty());
    const std::string tk = ticket.toStdString();
    // Three reads that return fence alerts, written by hand; the media search uses a radius of
    // 100000 around the alert's point.
    const std::pair<const char*, std::string> reads[] = {
        {"GetFenceAlert", "<Ticket>" + tk + "</Ticket><Id>A1</Id>"},
        {"SearchFenceAlerts", "<Ticket>" + tk + "</Ticket>"},
        {"SearchGeoFencewithMedia", "<Ticket>" + tk +
                                        "</Ticket><latitude>40.4</latitude><longitude>-3.7</"
                                        "longitude><radius>100000</radius>"},
    };
    const ws::ClassInfo& alertInfo = ws::classInfo<ws::TFenceAlert>();
    for (const auto& [operation, inside] : reads) {
        SCOPED_TRACE(operation);
        const std::string op = operation;
        const RawAnswer raw =
            post(envelope("<" + op + " xmlns=\"http://tempuri.org/\">" + inside + "</" + op + ">"),
                 action(op));
        ASSERT_EQ(raw.status, 200) << raw.body;
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(raw.body.c_str()));
        int alerts = 0;
        for (const pugi::xpath_node& found :
             doc.select_nodes("//*[local-name()='TFenceAlert' or local-name()='FenceAlert']")) {
            ++alerts;
            // The same forward-only walk as expectSubsequence: each child must match a TFenceAlert
            // field at or after the one before, so an unknown or reordered child fails.
            std::size_t next = 0;
            for (const pugi::xml_node child : found.node().children()) {
                while (next < alertInfo.fields.size() &&
                       std::string_view(alertInfo.fields[next].element) != child.name())
                    ++next;
                EXPECT_LT(next, alertInfo.fields.size()) << child.name() << " out of place";
            }
        }
        EXPECT_GT(alerts, 0);
        // No answer may carry the library's Events list.
        EXPECT_EQ(raw.body.find("<Events>"), std::string::npos) << raw.body;
    }

    // The library's SearchUsers has no typeUserSearch_ and is served.
    const RawAnswer users = post(envelope("<SearchUsers xmlns=\"http://tempuri.org/\"><Ticket_>" +
                                          ticket.toStdString() + "</Ticket_></SearchUsers>"),
                                 action("SearchUsers"));
    EXPECT_EQ(users.status, 200);
    EXPECT_NE(users.body.find("<Name>conductor1</Name>"), std::string::npos);
}

TEST_F(StandinTest, ExecuteSqlTextSplitsLikeTheReports) {
    // A Store on an empty path, queried directly with a default SessionInfo and no server.
    standin::Store store("");
    const standin::SessionInfo anyone;
    // Rows of a result set follow their header; sets follow one another.
    EXPECT_EQ(
        standin::executeSqlText(store.db(), "SELECT 1 AS a; SELECT 'x' AS b, 'y' AS c", anyone),
        "a#ROW#1#DATASET#b#COLUMN#c#ROW#x#COLUMN#y");
    // Whitespace alone gives an empty text, and an INSERT throws ReportError instead of returning
    // text.
    EXPECT_EQ(standin::executeSqlText(store.db(), "  ", anyone), "");
    EXPECT_THROW(standin::executeSqlText(store.db(), "INSERT INTO config VALUES('a', 'b')", anyone),
                 standin::ReportError);
}

TEST_F(StandinTest, RichObjectsComeBackAsTheyWereStored) {
    HttpTransport t;
    auto p = port(t);
    const QString ticket = login();

    ws::TSchedule schedule{
        "S1",
        "Laborables",
        {{ws::WeekDay::WDMonday, 800, 1500}, {ws::WeekDay::WDFriday, 900, 1330}}};
    ws::AddFenceAlertSchedule as;
    as.Ticket = ticket;
    as.Schedule = schedule;
    EXPECT_TRUE(p.call(as).AddFenceAlertScheduleResult->Errors.empty());
    // Adding it again is refused; changing it is not.
    EXPECT_EQ(p.call(as).AddFenceAlertScheduleResult->Errors.size(), 1u);
    ws::UpdateFenceAlertSchedule us;
    us.Ticket = ticket;
    schedule.Name_ = "Lunes a viernes";
    us.Schedule = schedule;
    EXPECT_TRUE(p.call(us).UpdateFenceAlertScheduleResult->Errors.empty());
    ws::SearchFenceAlertSchedules ss;
    ss.Ticket = ticket;
    EXPECT_EQ(p.call(ss).Schedules, ws::ArrayOfTSchedule{schedule});

    ws::TFenceAlert alert;
    alert.Id = "F1";
    alert.Name_ = "Almacén";
    alert.Active = true;
    // Every field of this alert, the schedule included, must come back equal from
    // SearchFenceAlerts.
    alert.Fence = ws::TPolygon{{{0, 40.43f, -3.55f}, {1, 40.44f, -3.54f}, {2, 40.42f, -3.53f}},
                               0xFF00,
                               ws::PolygonType::PTArea,
                               3};
    alert.Radius = 50;
    alert.Plates = {"1234 BCD", "5678 FGH"};
    alert.OnEnterEvent = true;
    alert.ActivationTimeInterval = schedule;
    alert.UserIds = {"U1"};
    alert.Body = "Entrada en el almacén";
    ws::AddFenceAlert af;
    af.Ticket = ticket;
    af.FenceAlert = alert;
    EXPECT_TRUE(p.call(af).AddFenceAlertResult->Errors.empty());
    ws::SearchFenceAlerts sf;
    sf.Ticket = ticket;
    EXPECT_EQ(p.call(sf).FenceAlerts, ws::ArrayOfTFenceAlert{alert});

    // Media of the fence are found around its points.
    ws::AddFenceMedia am;
    am.Ticket = ticket;
    am.FenceMedia_ = ws::TFenceMedia{
        "M1", "Aviso", ws::TypeFenceData::TFD_VOICE, "aviso.amr", 4, "AAAA", {}, "U1", "F1"};
    EXPECT_TRUE(p.call(am).AddFenceMediaResult->Errors.empty());
    ws::SearchGeoFencewithMedia near;
    near.Ticket = ticket;
    // A point very close to the fence's first point, 40.43 and -3.55, must find the fence with its
    // media; moving the latitude to 41 must find nothing.
    near.latitude = 40.4301f;
    near.longitude = -3.5501f;
    near.radius = 100;
    const auto found = p.call(near).GeoFences_;
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].FenceMedia_, ws::ArrayOfTFenceMedia{*am.FenceMedia_});
    near.latitude = 41.0f;
    EXPECT_TRUE(p.call(near).GeoFences_.empty());

    ws::RemoveFenceAlert rf;
    rf.Ticket = ticket;
    rf.Id = "F1";
    EXPECT_TRUE(p.call(rf).RemoveFenceAlertResult->Errors.empty());
    // Removing the alert twice: the second call finds nothing and answers one error.
    EXPECT_EQ(p.call(rf).RemoveFenceAlertResult->Errors.size(), 1u);

    // A menu replaced on a vehicle whose unit is off is kept, with the warning code.
    ws::ListPlates lp;
    lp.Ticket_ = ticket;
    auto vehicle = p.call(lp).ListPlates_.front();
    // Rewrites the first vehicle in the store with its own details and false as the last argument,
    // so that UpdateMenus finds its unit off.
    server_->store().addVehicle(vehicle.Plate.toStdString(), vehicle.IMEI,
                                vehicle.icon.toStdString(), vehicle.Description.toStdString(),
                                false);
    ws::UpdateMenus um;
    um.Ticket_ = ticket;
    um.PLATE = vehicle.Plate;
    um.Menu_ = {{"M1", vehicle.Plate, 1, "Cargado", ws::MenuAction::MALoad, {}},
                {"M2", vehicle.Plate, 2, "Descargado", ws::MenuAction::MAUnload, {}}};
    // The update answers ErrModemDisabled, yet the menus are stored, as SearchMenus shows.
    EXPECT_EQ(p.call(um).UpdateMenusResult->ErrorCodeInfo_->TypeError,
              ws::ErrorCode::ErrModemDisabled);
    ws::SearchMenus sm;
    sm.Ticket_ = ticket;
    sm.PLATE = vehicle.Plate;
    EXPECT_EQ(p.call(sm).Menu_, um.Menu_);
}

TEST(StandinStore, KeepsItsStateInAFile) {
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/standin.db").toStdString();
    {
        standin::Store store(path);
        // addGroup's result becomes the new user's group; privilege 2 must come back from login on
        // the reopened store.
        store.addUser("ana", "clave", "demo", store.addGroup("G", {2}));
        store.setConfig("K", "V");
    }
    // Opens the same path once the first Store has been destroyed; the user and the config value
    // must still be there.
    standin::Store again(path);
    std::vector<int> privileges;
    // login returns a 32-character ticket on success and an empty one on a wrong password.
    EXPECT_EQ(again.login("ana", "clave", "demo", nullptr, &privileges).size(), 32u);
    EXPECT_EQ(privileges, std::vector<int>{2});
    EXPECT_EQ(again.config("K"), "V");
    EXPECT_TRUE(again.login("ana", "otra", "demo", nullptr, nullptr).empty());
}

// Passwords are kept as salted Argon2id hashes, and report queries can read
// neither them nor the sessions' tickets.
TEST_F(StandinTest, PasswordsAreStoredHashedAndHiddenFromQueries) {
    const QString ticket = login();
    HttpTransport t;
    auto p = port(t);
    ws::UpdateUser au;
    au.Ticket_ = ticket;
    au.UpdatedUser = ws::User{"U1", "maria", "admin", "demo", {}, false, {}, {}};
    ASSERT_EQ(p.call(au).UpdateUserResult->ErrorsCount, 0);

    std::map<std::string, std::string> stored;
    {
        // Reads the stored values straight from the users table while holding the store's lock.
        auto guard = server().store().db().lock();
        auto st = server().store().db().prepare(
            "SELECT name, password FROM users WHERE name IN ('admin', 'maria')");
        while (st.step())
            stored[st.text(0)] = st.text(1);
    }
    ASSERT_EQ(stored.size(), 2u);
    for (const auto& [name, hash] : stored) {
        SCOPED_TRACE(name);
        // rfind at position 0 tests only the prefix; the clear password must not appear anywhere
        // in the stored value.
        EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
        EXPECT_EQ(hash.find("admin"), std::string::npos);
    }
    // The same password, salted apart.
    EXPECT_NE(stored["admin"], stored["maria"]);
    EXPECT_EQ(login("maria", "admin").size(), 32);

    ws::ExecuteSQL sql;
    sql.Ticket_ = ticket;
    // Selecting the column by name, through *, and through a function on main.users must all
    // succeed yet show neither hashes nor the ticket. The user's name still shows, so the row
    // itself comes back.
    for (const char* query :
         {"SELECT name, password FROM users WHERE name = 'maria'",
          "SELECT * FROM users WHERE name = 'maria'",
          "SELECT name, upper(password) FROM main.users WHERE name = 'maria'"}) {
        SCOPED_TRACE(query);
        sql.SQL = query;
        const auto r = p.call(sql);
        ASSERT_EQ(r.ExecuteSQLResult->ErrorsCount, 0);
        EXPECT_TRUE(r.result.contains(QStringLiteral("maria")));
        EXPECT_FALSE(r.result.contains(QStringLiteral("argon2"), Qt::CaseInsensitive));
        EXPECT_FALSE(r.result.contains(ticket));
    }
}

// A state file written with passwords in clear is hashed when it is opened.
TEST(StandinStore, HashesClearPasswordsOfAnOlderFile) {
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/standin.db").toStdString();
    {
        standin::Store store(path);
        // Writes a clear password straight into the table, so that no hashing happens on the way
        // in.
        store.db().exec("INSERT INTO users(id, name, password) VALUES('1', 'ana', 'clave')");
    }
    standin::Store again(path);
    auto st = again.db().prepare("SELECT password FROM users WHERE name = 'ana'");
    ASSERT_TRUE(st.step());
    EXPECT_TRUE(standin::Store::passwordMatches(st.text(0), "clave"));
    // The row has no database, and a login with an empty database name succeeds; another password
    // is refused.
    EXPECT_EQ(again.login("ana", "clave", "", nullptr, nullptr).size(), 32u);
    EXPECT_TRUE(again.login("ana", "sha256$", "", nullptr, nullptr).empty());
}
