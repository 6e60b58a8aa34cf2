// qevtrak-standin as a separate process: demo data, the control endpoint and a
// load test of the positions refresh against a fleet of 500 vehicles.

#include "tests/standin/StandinFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

using namespace standintest;

namespace {

// The program started with the given options; the address it listens on is
// read from its first lines.
class StandinProcess {
public:
    // Blocks until the program prints a line starting with "lookup: ", waiting up to 60 s for each
    // new chunk of output. The whole output so far is split again on each pass, so a line cut
    // between two reads is matched once it is complete, and the complete copy overwrites a partial
    // match. If the program exits or stays silent for 60 s, the loop ends with address_ possibly
    // empty, which every test checks first.
    explicit StandinProcess(const QStringList& arguments) {
        process_.setProgram(qevtest::executable("qevtrak-standin"));
        process_.setArguments(arguments);
        process_.start();
        QByteArray out;
        while (process_.waitForReadyRead(60000)) {
            out += process_.readAllStandardOutput();
            for (const auto& line : out.split('\n')) {
                const QString text = QString::fromUtf8(line);
                if (text.startsWith("address: "))
                    address_ = text.mid(9).trimmed();
                // The "lookup: " line ends the wait, so an address line printed after it would not
                // be read.
                if (text.startsWith("lookup: "))
                    return;
            }
        }
    }
    // Asks the program to stop and kills it if it has not exited within 5 s, so the server does
    // not outlive the object that started it.
    ~StandinProcess() {
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
    }

    QString address() const { return address_; }
    QString url() const { return "http://" + address_ + standin::kServicePath; }
    int port() const { return address_.section(':', 1).toInt(); }
    QProcess& process() { return process_; }

private:
    QProcess process_;
    QString address_;
};

// Logs in as the demo admin and returns the session ticket, using a transport of its own for the
// one call.
QString login(const QString& url) {
    HttpTransport t;
    auto p = ws::WebServiceGPSSoap(false, url, &t);
    ws::UserAuth req;
    req.U = ws::User{{}, "admin", "admin", "demo", {}, false, {}, {}};
    return p.call(req).Ticket;
}

// Unset, non-numeric, zero and negative values of QEV_STANDIN_LOAD_SECONDS all fall back to 20
// seconds.
int loadSeconds() {
    bool ok = false;
    const int s = qEnvironmentVariableIntValue("QEV_STANDIN_LOAD_SECONDS", &ok);
    return ok && s > 0 ? s : 20;
}

} // namespace

TEST(StandinProcessTest, ControlEndpointSetsFaultsAndReadsTheLog) {
    // The last field of the --fault value is the message that GetInstallerVersion is expected to
    // answer with below.
    StandinProcess standin({"--demo", "3", "--fault", "GetInstallerVersion=error:4:Sin versión"});
    ASSERT_FALSE(standin.address().isEmpty())
        << standin.process().readAllStandardError().toStdString();
    HttpTransport t;
    auto p = ws::WebServiceGPSSoap(false, standin.url(), &t);

    // The fault given on the command line.
    const auto v = p.call(ws::GetInstallerVersion{});
    EXPECT_EQ(v.GetInstallerVersionResult->ErrorCodeInfo_->MessageError, "Sin versión");

    // The control endpoint is reached on the same port as the SOAP service.
    httplib::Client control("127.0.0.1", standin.port());
    // With count=1 the fault covers one call only: the first UserAuth below gets the HTTP 500
    // fault, and the second returns a 32-character ticket.
    auto r = control.Post("/_standin/fault?op=UserAuth&mode=http500&count=1&message=Mantenimiento",
                          "", "text/plain");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    ws::UserAuth auth;
    auth.U = ws::User{{}, "admin", "admin", "demo", {}, false, {}, {}};
    try {
        p.call(auth);
        ADD_FAILURE() << "the fault was not applied";
    } catch (const ws::SoapException& e) {
        EXPECT_EQ(e.error().kind, ws::SoapError::Kind::Fault);
        EXPECT_EQ(e.error().message, "Mantenimiento");
    }
    EXPECT_EQ(p.call(auth).Ticket.size(), 32);

    // An unknown fault mode is refused with status 400.
    r = control.Post("/_standin/fault?op=UserAuth&mode=nonsense", "", "text/plain");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);

    r = control.Get("/_standin/requests");
    ASSERT_TRUE(r);
    const auto log = QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).array();
    // Only the three SOAP calls are logged, not the control requests: GetInstallerVersion with its
    // fault, the UserAuth answered with 500, and the successful UserAuth, in that order.
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log[1].toObject()["operation"].toString(), "UserAuth");
    EXPECT_EQ(log[1].toObject()["status"].toInt(), 500);
    EXPECT_EQ(log[1].toObject()["fault"].toString(), "http500");
    EXPECT_EQ(log[2].toObject()["headers"].toObject()["SOAPAction"].toString(),
              "\"http://tempuri.org/UserAuth\"");
    EXPECT_TRUE(log[2].toObject()["body"].toString().contains("<Name>admin</Name>"));

    // The replies to clear and to the lookup post are not checked; the Get after each shows
    // whether it took effect.
    r = control.Post("/_standin/requests/clear", "", "text/plain");
    r = control.Get("/_standin/requests");
    EXPECT_EQ(r->body, "[]");

    // A reply set for an id through the control endpoint is served exactly as given by the lookup
    // page.
    r = control.Post("/_standin/lookup?id=ABC", R"({"database":"x"})", "application/json");
    r = control.Get("/qevtrak.php?op=get&id=ABC");
    EXPECT_EQ(r->body, R"({"database":"x"})");
}

// The README's run: the data kept in a file are there on the next start, and
// the demo fleet is made only when the file is new.
TEST(StandinProcessTest, ADemoKeptInAFileIsUsedAgain) {
    // Both processes are given the same database path inside this directory, which is removed when
    // the test ends.
    QTemporaryDir dir;
    const QStringList args{"--demo",          "3", "--db", dir.filePath("standin.db"),
                           "--message-every", "0"};
    // Counts destinations whose Description equals name exactly, so a second insert, or a demo
    // place with the same name, would show as 2.
    const auto placesNamed = [](ws::WebServiceGPSSoap& p, const QString& ticket,
                                const QString& name) {
        ws::ListDestination list;
        list.Ticket_ = ticket;
        int found = 0;
        for (const ws::Destination& d : p.call(list).ListDestination_)
            found += d.Description == name;
        return found;
    };
    {
        // The first process lives in its own scope, so its destructor stops it before the second
        // one starts on the same file.
        StandinProcess first(args);
        ASSERT_FALSE(first.address().isEmpty())
            << first.process().readAllStandardError().toStdString();
        HttpTransport t;
        auto p = ws::WebServiceGPSSoap(false, first.url(), &t);
        ws::InsertDestination add;
        add.Ticket_ = login(first.url());
        add.AddDestination_ = ws::Destination{};
        add.AddDestination_->Description = "Almacén propio";
        add.AddDestination_->Latitude = 40.4f;
        add.AddDestination_->Longitude = -3.7f;
        ASSERT_EQ(p.call(add).InsertDestinationResult->ErrorsCount, 0);
        ASSERT_EQ(placesNamed(p, add.Ticket_, "Almacén propio"), 1);
    }
    // Same arguments, --demo 3 included; the plate count of 3 below shows that no second fleet was
    // added.
    StandinProcess second(args);
    ASSERT_FALSE(second.address().isEmpty())
        << second.process().readAllStandardError().toStdString();
    HttpTransport t;
    auto p = ws::WebServiceGPSSoap(false, second.url(), &t);
    const QString ticket = login(second.url());
    ASSERT_FALSE(ticket.isEmpty());
    EXPECT_EQ(placesNamed(p, ticket, "Almacén propio"), 1);
    ws::ListPlates plates;
    plates.Ticket_ = ticket;
    EXPECT_EQ(p.call(plates).ListPlates_.size(), 3u) << "no second demo fleet";
}

// Each list is wrong in its own way: an unknown fault mode, --port without a value, a non-numeric
// --demo count and an unknown option. Each must end the program with exit code 2 within 10 s.
TEST(StandinProcessTest, RefusesBadOptions) {
    for (const QStringList& args :
         {QStringList{"--fault", "ListPlates=explode"}, QStringList{"--port"},
          QStringList{"--demo", "abc"}, QStringList{"--what"}}) {
        QProcess p;
        p.start(qevtest::executable("qevtrak-standin"), args);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 2) << args.join(' ').toStdString();
    }
}

TEST(StandinProcessTest, LoadOfPositionRefreshesAgainstTheDemoFleet) {
    StandinProcess standin({"--demo", "500", "--tick", "2", "--message-every", "3"});
    ASSERT_FALSE(standin.address().isEmpty())
        << standin.process().readAllStandardError().toStdString();
    const QString ticket = login(standin.url());
    ASSERT_EQ(ticket.size(), 32);

    const auto duration = std::chrono::seconds(loadSeconds());
    // Shared by the eight client threads; vehicles keeps the result size of whichever call stored
    // last.
    std::atomic<long> requests{0}, errors{0}, vehicles{0};
    const auto end = std::chrono::steady_clock::now() + duration;
    std::vector<std::thread> clients;
    // Each thread builds its own transport and proxy and shares only the ticket, the server and
    // the atomics, all captured by reference.
    for (int i = 0; i < 8; ++i)
        clients.emplace_back([&] {
            HttpTransport t(30);
            auto p = ws::WebServiceGPSSoap(false, standin.url(), &t);
            ws::SearchLastPosition req;
            req.Ticket_ = ticket;
            req.LastHours = 200;
            while (std::chrono::steady_clock::now() < end) {
                try {
                    const auto r = p.call(req);
                    // A missing result, a nonzero error count or a thrown SoapException each count
                    // as one error, and every pass counts one request either way.
                    if (!r.SearchLastPositionResult || r.SearchLastPositionResult->ErrorsCount != 0)
                        ++errors;
                    vehicles = static_cast<long>(r.SearchResults.size());
                } catch (const ws::SoapException&) {
                    ++errors;
                }
                ++requests;
            }
        });
    for (auto& c : clients)
        c.join();
    // The rate divides by the planned duration, not the measured one, so calls still running after
    // end add to the count without adding time.
    const double seconds = std::chrono::duration<double>(duration).count();
    const double perSecond = static_cast<double>(requests.load()) / seconds;
    std::cout << "SearchLastPosition load: 8 clients, " << seconds << " s, " << requests.load()
              << " requests, " << errors.load() << " errors, " << perSecond << " requests/s\n";
    // RecordProperty puts the rate into gtest's XML report as well as the console line above.
    RecordProperty("requests_per_second", std::to_string(perSecond));
    EXPECT_EQ(errors.load(), 0);
    EXPECT_EQ(vehicles.load(), 500);
    // More than 8 requests means the clients made more than one call each on average.
    EXPECT_GT(requests.load(), 8);
}
