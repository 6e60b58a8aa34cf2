// The wrapper over real HTTP (libcurl) against the stand-in fleet service: the
// request of every method as the service logs it, texts that must survive the
// trip, the service's failure modes, time-outs and cancellation.

#include "tests/standin/StartStandin.h"
#include "tests/support/PollUntil.h"
#include "tests/webservice/gpsws/GpswsFixture.h"

#include "standin/StandinDemo.h"
#include "standin/StandinServer.h"
#include "webservice/SoapHttpTransport.h"

#include <QTcpServer>

#include <atomic>
#include <chrono>
#include <thread>

using namespace gpswstest;

namespace {

const QString kQuestion = QStringLiteral("\r\r¿Reintentar?");
// Texts with characters outside ASCII and the XML specials.
const QString kPlate = QStringLiteral("1234 BCD");
const QString kOdd = QStringLiteral("¿Señal & <5€>? ñ");

// A port of 127.0.0.1 where nothing listens.
int unusedLocalPort() {
    // Listening on port 0 lets the system pick a free port; the probe closes when it is destroyed
    // on return, so the port is left with no listener.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class GpswsStandinTest : public GpswsTest {
protected:
    // The order matters: the server must run and the session must point at it before UserAuth.
    // UserAuth must replace the fixture's ticket before rows() copies the session ticket into the
    // expected requests.
    void SetUp() override {
        GpswsTest::SetUp();
        // Calls go over HTTP from here on.
        SetServiceTransportFactory(nullptr);
        // login_ is handed to StartStandin, and its user, password and database are then used for
        // the login below.
        server_ = qevtest::StartStandin(&login_, 4);
        ASSERT_TRUE(server_);
        // Every TGPSWS made later in the test reads this address from the session, so all calls
        // reach this server.
        qev::CurrentServiceSession().setAddress(QString::fromStdString(server_->serviceUrl()));

        TGPSWS ws;
        QString userId;
        WebServiceGPS::ArrayOfUserPrivilege privileges;
        ASSERT_TRUE(ws.UserAuth(QString::fromStdString(login_.user),
                                QString::fromStdString(login_.password),
                                QString::fromStdString(login_.database), userId, privileges));
        qev::CurrentServiceSession().setPrivileges(privileges);
        // Proves the login went over HTTP and stored the server's ticket, not the fixture's
        // kTestTicket.
        ASSERT_NE(qev::CurrentServiceSession().ticket(), kTestTicket);
        // Drops the login request so the counts of logged requests in each test start at zero.
        server_->clearRequests();
    }

    void TearDown() override {
        // The server is destroyed before the base fixture tears down.
        server_.reset();
        GpswsTest::TearDown();
    }

    standin::Server& server() { return *server_; }

    // Parses a fault spec such as "drop" or "stall:30" and installs it for one operation. A spec
    // that does not parse fails with the text shown; the ASSERT returns only from this helper, so
    // the calling test carries on.
    void fault(const std::string& operation, const std::string& text) {
        const auto f = standin::parseFault(text);
        ASSERT_TRUE(f) << text;
        server_->setFault(operation, *f);
    }

private:
    // Owned here; reset() in TearDown stops it.
    std::unique_ptr<standin::Server> server_;
    standin::DemoLogin login_;
};

// ---- The requests of all methods ----------------------------------------------------

struct Row {
    // The operation name as the server logs it, taken from the request type; for AddUser and
    // AddGroup it is the update operation.
    std::string operation;
    // Runs one wrapper method; its outputs are ignored, only the posted request matters.
    std::function<void(TGPSWS&)> call;
    // Decodes the logged body and compares it with the expected request.
    std::function<void(const std::string& body)> check;
};

// A row whose call must post exactly `expected` (with the session's ticket when
// the request has a ticket field); normalise may first blank values the test
// cannot know (new ids), after checking them.
template <class Request>
Row row(std::function<void(TGPSWS&)> call, Request expected,
        std::function<void(Request&)> normalise = {}) {
    // Every request type named "Ticket_" or "Ticket" gets the session ticket written into that
    // field of expected. f->in(&expected) gives the address of the field inside the object. rows()
    // is called after SetUp, so this is the logged-in ticket.
    const WS::ClassInfo& info = WS::classInfo<Request>();
    for (const char* ticket : {"Ticket_", "Ticket"})
        if (const WS::FieldInfo* f = info.field(ticket))
            *static_cast<QString*>(f->in(&expected)) = qev::CurrentServiceSession().ticket();
    // expected and normalise are captured by value so the check stays valid after row() returns.
    return {info.name, std::move(call), [expected, normalise](const std::string& body) {
                Request got;
                WS::SoapError error;
                // A body that is not a readable request envelope fails here with the parser's
                // message.
                ASSERT_TRUE(WS::readRequestEnvelope(body, got, &error))
                    << error.message.toStdString();
                // normalise runs after parsing and before the comparison, so it can assert on
                // values the test cannot predict and then blank them.
                if (normalise)
                    normalise(got);
                // The whole request is compared, so any field the wrapper adds, drops or changes
                // fails the row.
                EXPECT_EQ(got, expected);
            }};
}

// Built again on each use, so the filter a call sends and the one the row expects are equal.
WS::SearchGPSFilter filter() {
    WS::SearchGPSFilter f = SearchGPSFilterCreate();
    AddPlate(f, kPlate);
    f.FromDate = QStringLiteral("01.07.2016,08:30");
    f.ToDate = QStringLiteral("02.07.2016,08:30");
    return f;
}

// The icon and description carry non-ASCII and XML special characters, so the request check also
// covers encoding.
WS::PlateInfo plateInfo() {
    WS::PlateInfo p;
    p.Plate = QStringLiteral("9876 ZZZ");
    p.IMEI = 356938035643809;
    p.Enabled = true;
    p.icon = QStringLiteral("camión.png");
    p.Description = kOdd;
    return p;
}

// The floats are compared exactly, so they must survive being written and read as XML text.
WS::Destination place() {
    WS::Destination d;
    d.Description = QStringLiteral("Almacén ") + kOdd;
    d.Latitude = 40.4168f;
    d.Longitude = -3.7038f;
    d.Clasification = QStringLiteral("Clientes");
    return d;
}

WS::Route task() {
    WS::Route r;
    r.Plate = kPlate;
    r.Description = kOdd;
    return r;
}

// What the request carries for task(): the caller's task over RouteCreate's.
WS::Route sentTask() {
    // The request keeps the caller's plate and description but carries RouteCreate's destination
    // and dates.
    WS::Route r = task();
    const WS::Route made = RouteCreate();
    r.destination_ = made.destination_;
    r.DatePending = made.DatePending;
    r.DateFinish = made.DateFinish;
    return r;
}

// The password is kOdd, yet the logged request shows the masked value, hence sentPerson.
WS::User person(const char* name) {
    WS::User u;
    u.Id = QStringLiteral("u-404");
    u.Name_ = QString::fromUtf8(name);
    u.Password = kOdd;
    u.isDriver = true;
    return u;
}

// The stand-in's log masks every password it keeps.
const QString kLoggedPassword = QString::fromLatin1(standin::kMaskedPassword);

// The expected request has a default-constructed Group_ and the masked password, whatever person()
// set.
WS::User sentPerson(const char* name) {
    WS::User u = person(name);
    u.Group_ = WS::Group{};
    u.Password = kLoggedPassword;
    return u;
}

// Carries one privilege so the privilege list is part of the comparison.
WS::Group group(const char* name) {
    WS::Group g;
    g.Id = QStringLiteral("g-404");
    g.Name_ = QString::fromUtf8(name);
    g.Privileges = {WS::UserPrivilege::UPAddTask};
    return g;
}

// The SQL holds quotes and <>, which must be escaped in the envelope and come back unchanged.
WS::Report report() {
    WS::Report r;
    r.Id = QStringLiteral("rep-404");
    r.Name_ = QStringLiteral("Informe ñ");
    r.SQL = QStringLiteral("SELECT 1 WHERE 'a' <> 'b'");
    return r;
}

// A three-point area polygon with one plate, so nested structures and lists are compared too.
WS::TFenceAlert alert() {
    WS::TFenceAlert a;
    a.Id = QStringLiteral("fa-404");
    a.Name_ = QStringLiteral("Zona €");
    a.Active = true;
    a.Fence = WS::TPolygon{
        {{0, 40.0f, -3.0f}, {1, 40.1f, -3.1f}, {2, 40.0f, -3.2f}}, 255, WS::PolygonType::PTArea, 0};
    a.Radius = 100;
    a.Plates = {kPlate};
    a.OnEnterEvent = true;
    return a;
}

// One interval is added through AddInterval, so the schedule's nested list is compared as well.
WS::TSchedule schedule() {
    WS::TSchedule s;
    s.Id = QStringLiteral("s-404");
    s.Name_ = QStringLiteral("Laborables");
    AddInterval(s, {WS::WeekDay::WDMonday, 800, 1500});
    return s;
}

// Output parameters are held by shared_ptr, so copies of the lambdas share one live object for as
// long as the rows exist.
template <class T>
auto out() {
    return std::make_shared<T>();
}

// Built once per test run; the test asserts there are 49 rows.
std::vector<Row> rows() {
    using namespace WebServiceGPS;
    auto plates = out<ArrayOfPlateInfo>();
    auto reads = out<ArrayOfPlateTramaGPS>();
    auto messages = out<ArrayOfMsgGarmin>();
    auto text = out<QString>();
    auto users = out<ArrayOfUser>();
    auto groups = out<ArrayOfGroup>();
    // Copies captured by the update rows and passed by pointer as the old values. AddUser and
    // AddGroup post the same operations with std::nullopt in place of an old value.
    const WS::User oldUser = person("Íñigo");
    const WS::Group oldGroup = group("Tráfico");
    msgGarmin message;
    message.Plate = kPlate;
    message.bodytextplain = kOdd;
    SearchFilter messageFilter;
    messageFilter.Plate = kPlate;
    messageFilter.SearchFilterStatus_ = {
        TypeMessageGarminClientToServer::GarminClientToServerUnRead};
    ArrayOfMsgGarminMenu menu(1);
    menu[0].Plate = kPlate;
    menu[0].Body = QStringLiteral("Descarga ñ");
    menu[0].Action = MenuAction::MAUnload;
    // UpdateMenus assigns ids the test cannot know. Each must be non-empty, and it is then cleared
    // so the request compares equal to menu, whose ids were never set.
    const auto blankIds = [](UpdateMenus& r) {
        for (msgGarminMenu& m : r.Menu_) {
            EXPECT_FALSE(m.Id.isEmpty());
            m.Id.clear();
        }
    };

    // Argument order of a call need not match the request's field order: TogglePopup(s-1, r-1)
    // posts {r-1, s-1}. DeleteDestination's int 987654 is posted as text in a list.
    return {
        row<AddRegister>([](TGPSWS& ws) { ws.AddRegister(plateInfo()); }, {{}, plateInfo()}),
        row<UpdateRegister>([](TGPSWS& ws) { ws.UpdateRegister(plateInfo()); }, {{}, plateInfo()}),
        row<UnRegisterPlate>([](TGPSWS& ws) { ws.UnRegisterPlate(QStringLiteral("0000 XXX")); },
                             {{}, QStringLiteral("0000 XXX")}),
        row<ListPlates>([plates](TGPSWS& ws) { ws.ListPlates(*plates); }, {}),
        row<UpdateIcon>([](TGPSWS& ws) { ws.UpdateIcon(kPlate, QStringLiteral("camión.png")); },
                        {{}, kPlate, QStringLiteral("camión.png")}),
        row<ResetGarmin>(
            [](TGPSWS& ws) {
                ws.ResetGarmin(kPlate,
                               TypeComunciationRemoting::TypeComunciationRemotingResetModem);
            },
            {{}, kPlate, TypeComunciationRemoting::TypeComunciationRemotingResetModem}),
        row<SearchGPS>([reads](TGPSWS& ws) { ws.SearchGPS(filter(), *reads); }, {{}, filter()}),
        row<SearchLastPosition>(
            [reads, messages](TGPSWS& ws) {
                // A local output, since only the request is checked.
                ArrayOfMsgGarmin received;
                // The request puts the hours (24) before the plate list, unlike the call.
                ws.SearchLastPosition({kPlate}, 24, *reads, *messages, received);
            },
            {{}, 24, {kPlate}}),
        row<AddTrama>(
            [](TGPSWS& ws) {
                ws.AddTrama(kPlate, QStringLiteral("2016-07-01T08:30:00"), 40.5f, -3.5f, 50.0f,
                            1.25f, GPSVehicleStatus::GPSVSStarted);
            },
            {{},
             kPlate,
             QStringLiteral("2016-07-01T08:30:00"),
             40.5f,
             -3.5f,
             50.0f,
             1.25f,
             GPSVehicleStatus::GPSVSStarted}),
        row<SendMessageToGarmin>([message](TGPSWS& ws) { ws.SendMessageToGarmin(message); },
                                 {{}, message}),
        row<SearchMessagesGarmin>(
            [messageFilter, messages](TGPSWS& ws) {
                ws.SearchMessagesGarmin(messageFilter, *messages);
            },
            {{}, messageFilter}),
        row<SearchMessagesFromGarmin>(
            [messageFilter, messages](TGPSWS& ws) {
                ws.SearchMessagesFromGarmin(messageFilter, *messages);
            },
            {{}, messageFilter}),
        row<TogglePopup>(
            [](TGPSWS& ws) { ws.TogglePopup({QStringLiteral("s-1")}, {QStringLiteral("r-1")}); },
            {{}, {QStringLiteral("r-1")}, {QStringLiteral("s-1")}}),
        row<SearchMenus>(
            [](TGPSWS& ws) {
                ArrayOfMsgGarminMenu found;
                ws.SearchMenus(kPlate, found);
            },
            {{}, kPlate}),
        row<UpdateMenus>(
            [menu](TGPSWS& ws) {
                // The captured menu is const inside this lambda, so a mutable copy is handed over.
                ArrayOfMsgGarminMenu entries = menu;
                ws.UpdateMenus(kPlate, entries);
            },
            {{}, kPlate, menu}, blankIds),
        row<ListDestination>(
            [](TGPSWS& ws) {
                ArrayOfDestination found;
                // The name filter and the classification list end up as separate request fields.
                ws.ListDestination(QStringLiteral("Almacén"), {QStringLiteral("Clientes")}, found);
            },
            {{}, QStringLiteral("Almacén"), {QStringLiteral("Clientes")}}),
        row<InsertDestination>(
            [](TGPSWS& ws) {
                int id = 0;
                // The new id is an output the row does not look at.
                ws.InsertDestination(place(), id);
            },
            {{}, place()}),
        row<UpdateDestination>([](TGPSWS& ws) { ws.UpdateDestination({place()}); },
                               {{}, {place()}}),
        row<DeleteDestination>([](TGPSWS& ws) { ws.DeleteDestination(987654); },
                               {{}, {QStringLiteral("987654")}}),
        row<AddRoute>([](TGPSWS& ws) { ws.AddRoute(task()); }, {{}, {sentTask()}}),
        row<UpdateRoute>([](TGPSWS& ws) { ws.UpdateRoute(task()); }, {{}, {sentTask()}}),
        row<DeleteRoute>([](TGPSWS& ws) { ws.DeleteRoute(QStringLiteral("r-404")); },
                         {{}, {QStringLiteral("r-404")}}),
        row<SearchRoute>(
            [](TGPSWS& ws) {
                ArrayOfRoute tasks;
                // Uses the same filter as SearchGPS, so both operations carry an identical filter.
                ws.SearchRoute(filter(), tasks);
            },
            {{}, filter()}),
        row<UserAuth>(
            [text](TGPSWS& ws) {
                ArrayOfUserPrivilege privileges;
                // kOdd is sent as the password; the logged request shows it masked.
                ws.UserAuth(QStringLiteral("admin"), kOdd, QStringLiteral("demo"), *text,
                            privileges);
            },
            {[] {
                // UserAuth's request is a single User with no ticket field, so row() leaves it
                // untouched.
                User u = UserCreate();
                u.Name_ = QStringLiteral("admin");
                u.Password = kLoggedPassword;
                u.Database = QStringLiteral("demo");
                return u;
            }()}),
        row<SearchUsers>([users](TGPSWS& ws) { ws.SearchUsers(*users); },
                         {{}, TypeUserGPS::TUGPS_ALL}),
        row<UpdateUser>([](TGPSWS& ws) { ws.AddUser(person("Íñigo")); },
                        {{}, std::nullopt, sentPerson("Íñigo")}),
        row<UpdateUser>([oldUser](TGPSWS& ws) { ws.UpdateUser(&oldUser, person("Íñigo Ñúñez")); },
                        {{}, sentPerson("Íñigo"), sentPerson("Íñigo Ñúñez")}),
        row<RemoveUsers>([](TGPSWS& ws) { ws.RemoveUsers(QStringLiteral("u-404")); },
                         {{}, {QStringLiteral("u-404")}}),
        row<SearchGroups>([groups](TGPSWS& ws) { ws.SearchGroups(*groups); }, {}),
        row<UpdateGroup>([](TGPSWS& ws) { ws.AddGroup(group("Tráfico")); },
                         {{}, std::nullopt, group("Tráfico")}),
        row<UpdateGroup>([oldGroup](TGPSWS& ws) { ws.UpdateGroup(&oldGroup, group("Tráfico €")); },
                         {{}, group("Tráfico"), group("Tráfico €")}),
        row<RemoveGroups>([](TGPSWS& ws) { ws.RemoveGroups(QStringLiteral("g-404")); },
                          {{}, {QStringLiteral("g-404")}}),
        row<GetConfig>([text](TGPSWS& ws) { ws.GetConfig(QStringLiteral("clave ñ"), *text); },
                       {{}, QStringLiteral("clave ñ")}),
        row<SetConfig>([](TGPSWS& ws) { ws.SetConfig(QStringLiteral("clave ñ"), kOdd); },
                       {{}, kOdd, QStringLiteral("clave ñ")}),
        row<GetInstallerVersion>(
            [text](TGPSWS& ws) {
                QString path;
                // Both outputs are discarded; the request has no fields, hence the empty expected
                // value.
                ws.GetInstallerVersion(*text, path);
            },
            {}),
        row<ExecuteSQL>(
            [text](TGPSWS& ws) { ws.ExecuteSQL(QStringLiteral("SELECT 'ñ€' AS x"), *text); },
            {{}, QStringLiteral("SELECT 'ñ€' AS x")}),
        row<SearchReports>(
            [](TGPSWS& ws) {
                ArrayOfReport found;
                ws.SearchReports(found);
            },
            {}),
        row<GetReport>(
            [](TGPSWS& ws) {
                Report r;
                // An unknown report id: the refusal box is answered by the queued No.
                ws.GetReport(QStringLiteral("rep-404"), r);
            },
            {{}, QStringLiteral("rep-404")}),
        row<UpdateReport>([](TGPSWS& ws) { ws.UpdateReport(report()); }, {{}, report()}),
        row<DeleteReports>([](TGPSWS& ws) { ws.DeleteReports({QStringLiteral("rep-404")}); },
                           {{}, {QStringLiteral("rep-404")}}),
        row<AddFenceAlert>([](TGPSWS& ws) { ws.AddFenceAlert(alert()); }, {{}, alert()}),
        row<UpdateFenceAlert>([](TGPSWS& ws) { ws.UpdateFenceAlert(alert()); }, {{}, alert()}),
        row<RemoveFenceAlert>([](TGPSWS& ws) { ws.RemoveFenceAlert(QStringLiteral("fa-404")); },
                              {{}, QStringLiteral("fa-404")}),
        row<GetFenceAlert>(
            [](TGPSWS& ws) {
                TFenceAlert a;
                // As with the report, the fence alert id is fetched and the answer ignored.
                ws.GetFenceAlert(QStringLiteral("fa-404"), a);
            },
            {{}, QStringLiteral("fa-404")}),
        row<SearchFenceAlerts>(
            [](TGPSWS& ws) {
                ArrayOfTFenceAlert found;
                ws.SearchFenceAlerts(found);
            },
            {}),
        row<AddFenceAlertSchedule>([](TGPSWS& ws) { ws.AddFenceAlertSchedule(schedule()); },
                                   {{}, schedule()}),
        row<UpdateFenceAlertSchedule>([](TGPSWS& ws) { ws.UpdateFenceAlertSchedule(schedule()); },
                                      {{}, schedule()}),
        row<RemoveFenceAlertSchedule>(
            [](TGPSWS& ws) { ws.RemoveFenceAlertSchedule(QStringLiteral("s-404")); },
            {{}, QStringLiteral("s-404")}),
        row<SearchFenceAlertSchedules>(
            [](TGPSWS& ws) {
                ArrayOfTSchedule found;
                // Last of the 49 rows; no arguments, so the expected request is empty.
                ws.SearchFenceAlertSchedules(found);
            },
            {}),
    };
}

// Header names are matched without regard to case. The first match wins, and an absent header
// gives "", which then fails the comparisons below.
std::string header(const standin::LoggedRequest& request, const std::string& name) {
    for (const auto& [k, v] : request.headers)
        if (QByteArray::fromStdString(k).compare(QByteArray::fromStdString(name),
                                                 Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

// Each row runs against a cleared log and must produce exactly one request, logged under its
// operation with status 200, with the right body and headers.
TEST_F(GpswsStandinTest, EveryMethodPostsItsRequest) {
    const std::vector<Row> table = rows();
    // 49 methods; AddUser and AddGroup post the update operations.
    ASSERT_EQ(table.size(), 49u);
    for (const Row& r : table) {
        SCOPED_TRACE(r.operation);
        server().clearRequests();
        // Refusals (unknown ids) are answered No.
        dialogs.answers.assign(3, no());
        TGPSWS ws;
        r.call(ws);
        // Filters the log by operation name, so AddUser's request is found under UpdateUser.
        const auto logged = server().requests(r.operation);
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].status, 200);
        r.check(logged[0].body);
        // The SOAPAction value is expected in double quotes.
        EXPECT_EQ(header(logged[0], "SOAPAction"), "\"" + WS::soapAction(r.operation) + "\"");
        EXPECT_EQ(header(logged[0], "Content-Type"), "text/xml; charset=utf-8");
        // rfind with position 0 only tests whether the value starts with the prefix.
        EXPECT_EQ(header(logged[0], "User-Agent").rfind("Qevtrak/", 0), 0u);
    }
    // Leaves no queued answers for later tests.
    dialogs.answers.clear();
}

// Values written through one method must read back identical through another, both via the
// service's store.
TEST_F(GpswsStandinTest, TextsSurviveTheRoundTrip) {
    TGPSWS ws;
    ASSERT_TRUE(ws.SetConfig(QStringLiteral("nota"), kOdd));
    QString value;
    ASSERT_TRUE(ws.GetConfig(QStringLiteral("nota"), value));
    EXPECT_EQ(value, kOdd);

    int id = 0;
    ASSERT_TRUE(ws.InsertDestination(place(), id));
    // A positive id shows the insert was stored.
    EXPECT_GT(id, 0);
    WS::ArrayOfDestination places;
    // An empty name and no classifications list everything, so the new destination must be among
    // the results.
    ASSERT_TRUE(ws.ListDestination(QString(), {}, places));
    const auto found = std::find_if(places.begin(), places.end(),
                                    [&](const WS::Destination& d) { return d.Id == id; });
    ASSERT_NE(found, places.end());
    EXPECT_EQ(found->Description, place().Description);
}

// ---- The service's failures ------------------------------------------------------

struct FaultCase {
    // A fault spec as standin::parseFault reads it.
    const char* fault;
    QString box; // the whole text, or its start when prefixOnly
    bool prefixOnly = false;
};

// Each case installs one fault on ListPlates, answers the box with No, and checks the call fails.
// plates starts with one item so the test can see the wrapper empty it. A service error such as
// "error:30:Matrícula no válida" shows its own text with no client prefix.
TEST_F(GpswsStandinTest, ServiceFailuresReachTheRetryBox) {
    const FaultCase cases[] = {
        {"http500", QStringLiteral("Error de cliente: Fallo simulado del servidor") + kQuestion},
        {"error:30:Matrícula no válida", QStringLiteral("Matrícula no válida") + kQuestion},
        {"noresult", QStringLiteral("Error de cliente: La respuesta del servidor no contiene el "
                                    "resultado de la operación") +
                         kQuestion},
        {"drop", QStringLiteral("Error de cliente: "), true},
        {"truncate", QStringLiteral("Error de cliente: "), true},
        {"malformed", QStringLiteral("Error de cliente: "), true},
        {"html", QStringLiteral("Error de cliente: "), true},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.fault);
        // Without clearing, the previous case's fault would still apply.
        server().clearFaults();
        fault("ListPlates", c.fault);
        dialogs.calls.clear();
        dialogs.answers = {no()};
        WS::ArrayOfPlateInfo plates(1);
        TGPSWS ws;
        EXPECT_FALSE(ws.ListPlates(plates));
        EXPECT_TRUE(plates.empty());
        ASSERT_EQ(dialogs.calls.size(), 1u);
        const QString& text = dialogs.calls[0].text;
        // For transport-level failures the text between the prefix and the question comes from the
        // failure itself, so only its presence is checked: the text must be longer than both parts
        // together.
        if (c.prefixOnly) {
            EXPECT_TRUE(text.startsWith(c.box)) << text.toStdString();
            EXPECT_TRUE(text.endsWith(kQuestion)) << text.toStdString();
            EXPECT_GT(text.size(), c.box.size() + kQuestion.size())
                << "the failure's own text is missing";
        } else {
            EXPECT_EQ(text, c.box);
        }
    }
}

// An answer with more items than the limit is refused with a text of its own,
// and nothing of it is handed out.
TEST_F(GpswsStandinTest, AnAnswerWithMoreItemsThanTheLimitIsRefused) {
    // The destructor restores the default limit even when an ASSERT leaves the test early.
    struct Restore {
        ~Restore() { WS::setMaxAnswerItems(WS::kDefaultMaxAnswerItems); }
    } restore;
    WS::setMaxAnswerItems(3);
    dialogs.answers = {no()};
    WS::ArrayOfPlateInfo plates(1);
    EXPECT_FALSE(TGPSWS().ListPlates(plates));
    EXPECT_TRUE(plates.empty());
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].text,
              QStringLiteral("Error de cliente: La respuesta del servidor tiene demasiados "
                             "elementos (más de 3) y no se ha leído.") +
                  kQuestion);
    // Under a limit above the answer's items it is read.
    WS::setMaxAnswerItems(100);
    // The same array is reused: the refused call left it empty, and now it receives all 4.
    EXPECT_TRUE(TGPSWS().ListPlates(plates));
    EXPECT_EQ(plates.size(), 4u);
}

// The answer's byte cap lets through the longest read search the item limit
// allows for: 1,000,000 reads, each with a street address.
TEST_F(GpswsStandinTest, AMillionReadsFitUnderTheAnswerCap) {
    // Stores 1,000 reads, searches them, asks the server again for the same answer's bytes, and
    // scales that size by 1,000,000 / 1,000 = 1,000. The result must stay under the transport's
    // byte cap.
    const std::string plate = "CAP0001";
    server().store().addVehicle(plate, 359999999999998LL, "", "Tope");
    constexpr int kReads = 1000;
    const std::int64_t start =
        QDateTime(QDate(2016, 7, 1), QTime(9, 0), Qt::UTC).toMSecsSinceEpoch();
    for (int i = 0; i < kReads; ++i) {
        standin::GpsRead read;
        read.plate = plate;
        // Reads are one second apart, from 09:00:00 to 09:16:39 UTC.
        read.time = start + std::int64_t(i) * 1000;
        // Coordinates and distance change per read, so no two reads have the same text.
        read.latitude = 40.4168123 + i * 1e-5;
        read.longitude = -3.7038456 - i * 1e-5;
        read.altitude = 655.5;
        read.speed = 48.25;
        read.course = 271.5;
        read.distance = 1234.567 + i;
        read.address = "Calle de Alcalá, 123, 28009 Madrid, España";
        server().store().addRead(read);
    }
    WS::SearchGPSFilter f = SearchGPSFilterCreate();
    AddPlate(f, QString::fromStdString(plate));
    f.FromDate = QStringLiteral("01.07.2016,08:00");
    f.ToDate = QStringLiteral("01.07.2016,11:00");
    WS::ArrayOfPlateTramaGPS reads;
    ASSERT_TRUE(TGPSWS().SearchGPS(f, reads));
    ASSERT_EQ(reads.size(), 1u);
    ASSERT_EQ(reads[0].trama.size(), std::size_t(kReads));
    const auto logged = server().requests("SearchGPS");
    ASSERT_FALSE(logged.empty());
    // The logged body is replayed against the server to get the answer bytes the call received.
    const std::string answer =
        server().answerSoap(logged.back().body, "\"" + WS::soapAction("SearchGPS") + "\"").body;
    // The size is widened to qint64 before scaling, for a signed comparison with the cap.
    EXPECT_LT(qint64(answer.size()) * (1'000'000 / kReads), qev::maxSoapAnswerBytes())
        << answer.size() << " bytes for " << kReads << " reads";
    // The scaled count must be one the item limit would let through.
    EXPECT_GE(WS::maxAnswerItems(), 1'000'000u);
}

TEST_F(GpswsStandinTest, RetryAfterAFailureReachesTheService) {
    // count = 1 drops only the first request; the retry answered Yes then gets a normal answer, so
    // two requests are logged.
    standin::Fault once = *standin::parseFault("drop");
    once.count = 1;
    server().setFault("ListPlates", once);
    dialogs.answers = {yes()};
    WS::ArrayOfPlateInfo plates;
    TGPSWS ws;
    EXPECT_TRUE(ws.ListPlates(plates));
    EXPECT_EQ(plates.size(), 4u);
    EXPECT_EQ(server().requests("ListPlates").size(), 2u);
}

TEST_F(GpswsStandinTest, NobodyListeningIsAClientError) {
    // A refused connection must surface as a client error in the retry box.
    qev::CurrentServiceSession().setAddress(
        QStringLiteral("http://127.0.0.1:%1/ZuvIrudodavoriDIV/WebServiceGPS.asmx")
            .arg(unusedLocalPort()));
    dialogs.answers = {no()};
    TGPSWS ws;
    WS::ArrayOfPlateInfo plates;
    EXPECT_FALSE(ws.ListPlates(plates));
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_TRUE(dialogs.calls[0].text.startsWith(QStringLiteral("Error de cliente: ")));
}

// ---- Time-outs and cancellation ---------------------------------------------------

TEST_F(GpswsStandinTest, ReceiveTimeOutEndsASilentServer) {
    // The server holds the request for 30 seconds; the transport is used directly with a
    // one-second receive time-out, so no dialog is involved.
    fault("ListPlates", "stall:30");
    qev::SoapHttpOptions options;
    options.receiveTimeout = std::chrono::milliseconds(1000);
    qev::SoapHttpTransport transport(options);
    WS::ListPlates request;
    // The ticket is set by hand because no wrapper builds this request.
    request.Ticket_ = qev::CurrentServiceSession().ticket();
    const auto start = std::chrono::steady_clock::now();
    const WS::SoapHttpResult result = transport.post(qev::CurrentServiceSession().address(),
                                                     "\"" + WS::soapAction("ListPlates") + "\"",
                                                     WS::makeRequestEnvelope(request));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(result.reached);
    EXPECT_EQ(result.error, QStringLiteral("El servidor no ha respondido a tiempo."));
    // The silence is looked at about once a second.
    EXPECT_GE(elapsed, std::chrono::milliseconds(900));
    // The upper bound is well below the 30-second stall, so passing shows the time-out ended the
    // call, not the server.
    EXPECT_LT(elapsed, std::chrono::seconds(15));
}

TEST_F(GpswsStandinTest, CancellingEndsARunningCallWithoutABox) {
    // The service holds the request for a minute; the calls are cancelled
    // only once it has it, so the call is surely under way by then.
    fault("ListPlates", "stall:60");
    // The helper thread waits until the server holds exactly one stalled request, then cancels
    // every service call while the main thread is blocked in ListPlates.
    std::atomic<bool> heldWhenCancelled{false};
    std::thread shutdown([&] {
        heldWhenCancelled =
            qevtest::pollUntil([&] { return server().stalledRequests() == 1; }, 60000);
        CancelAllServiceCalls();
    });
    TGPSWS ws;
    WS::ArrayOfPlateInfo plates;
    const bool ok = ws.ListPlates(plates);
    // Still held: the call ended by the cancel, not by an answer.
    const int heldWhenEnded = server().stalledRequests();
    shutdown.join();
    EXPECT_TRUE(heldWhenCancelled);
    EXPECT_EQ(heldWhenEnded, 1);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(plates.empty());
    // A cancelled call fails quietly: no retry box is raised.
    EXPECT_TRUE(dialogs.calls.empty());
}

} // namespace
