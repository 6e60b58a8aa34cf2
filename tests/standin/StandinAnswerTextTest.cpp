// The text of the stand-in's answers to the last positions' search and to
// the GPS reads' search, byte for byte, for a small fixed fleet: the program
// reads these bytes on every refresh and every track drawn, so a faster answer
// must still be the same text.

#include "tests/support/TestEnv.h"

#include "standin/StandinDemo.h"
#include "standin/StandinServer.h"

#include "webservice/WebServiceGPS.h"

#include <QFile>
#include <QTemporaryDir>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

namespace ws = WebServiceGPS;

// 2026-03-14 09:26:53.589 UTC, and later reads a few seconds apart.
constexpr std::int64_t kStart = 1773480413589;

// A small fixed fleet: reads with and without engine readings, a read older
// than the last one stored after it, texts to escape, a vehicle seen by one
// driver only, popup messages.
void fillFixedFleet(standin::Store& store) {
    const std::string admins =
        store.addGroup("Administradores", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, "G-ADMIN");
    const std::string operators = store.addGroup("Operadores", {2, 4, 5, 6}, "G-OPER");
    store.addUser("admin", "admin", "demo", admins, false, {}, "U-ADMIN");
    store.addUser("operador", "operador", "demo", operators, false, {}, "U-OPER");
    store.addUser("conductor", "conductor", "demo", operators, true, "351000000000001", "U-DRIVER");

    store.addVehicle("1234 BCD", 350000000000001, "car.png", "Turismo");
    store.addVehicle("5678 FGH", 350000000000002, "truck.png", "Camión <grande> & \"pesado\"");
    store.addVehicle("9012 JKL", 350000000000003, "van.png", "Furgoneta");
    store.addVehicle("3456 MNP", 350000000000004, "bus.png", "Autobús", false);
    // Seen by the driver only (and by whoever may see every vehicle).
    store.db()
        .prepare("INSERT INTO vehicle_users(plate, user_id, username) VALUES(?, ?, ?)")
        .with(std::string("9012 JKL"), std::string("U-DRIVER"), std::string("conductor"))
        .run();

    // In the order they are stored: plate, time, latitude, longitude, altitude,
    // speed, course, distance, status, vehicle status, address, metrics.
    const std::string street = "{\"display_name\":\"Calle de Alcalá, 12, Madrid, España\"}";
    const std::string lines = "Línea 1\r\nLínea 2\tfin & <más> \x01 \"citas\" 'sueltas'";
    // clang-format off
    const standin::GpsRead reads[] = {
        {"1234 BCD", kStart, 40.4168, -3.70379, 657.5, 48.25, 271, 12345.678, 3, 1, street,
         {{1, "2500"}, {3, "87.5"}, {2, "<&>"}}},
        // A newer read of the same vehicle: the last position.
        {"1234 BCD", kStart + 4000, 40.41702, -3.70379, 657.5, 0, 271, 12345.678, 3, 2, lines,
         {{4, "12.5"}, {1, "800"}}},
        // An older read stored later does not move the last position.
        {"1234 BCD", kStart - 60000, 41, -3.70379, 657.5, 0, 271, 12345.678, 3, 2, lines, {}},
        {"5678 FGH", kStart + 1234, -33.5, 151.25, 0, 100.125, 0.1f, 1e7, 0, 0, {}, {}},
        {"9012 JKL", kStart + 999, 40.5, -3.6, 0, 0, 0, 0, 0, 0, {}, {{7, "ñandú"}}},
    };
    // clang-format on
    for (const standin::GpsRead& read : reads)
        store.addRead(read);
    // 3456 MNP has no read at all.

    store.addMessage({"M-1", "1234 BCD", true, kStart + 100, 1, "Llego tarde & <no> sé", true});
    store.addMessage({"M-2", "9012 JKL", true, kStart + 200, 0, "Avería\r\nen ruta", true});
    store.addMessage({"M-3", "5678 FGH", false, kStart + 300, 2, "Vuelva a base", true});
    store.addMessage({"M-4", "1234 BCD", false, kStart + 50, 0, "Ya no es aviso", false});
    store.addMessage({"M-5", "1234 BCD", true, kStart + 400, 0, "", true});
    store.db()
        .prepare("UPDATE messages SET read_time = ?, response_time = ?, response = 2, "
                 "deleted = 1 WHERE id = 'M-3'")
        .with(kStart + 5000, kStart + 6000)
        .run();

    // Events of tasks on the way: one vehicle with reads, one without any.
    const struct {
        const char* plate;
        const char* route;
        int action;
        const char* text;
        std::int64_t time;
    } events[] = {
        {"1234 BCD", "R-1", 2, "Llegada a <destino> & carga", kStart + 2000},
        {"1234 BCD", "", 0, "", kStart - 30000},
        {"3456 MNP", "R-9", 1, "Salida", kStart + 100},
    };
    for (const auto& e : events)
        store.db()
            .prepare("INSERT INTO task_events(plate, route_id, action, text, time) "
                     "VALUES(?, ?, ?, ?, ?)")
            .with(std::string(e.plate), std::string(e.route), e.action, std::string(e.text), e.time)
            .run();
}

// The answer's text to a search by the user (password as the name), for the
// hours and plates given.
std::string lastPositions(standin::Server& server, const std::string& user, int hours,
                          const std::string& plates = {}) {
    std::string userId;
    const std::string ticket = server.store().login(user, user, "demo", &userId, nullptr);
    EXPECT_FALSE(ticket.empty());
    const std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                             "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                             "<SearchLastPosition xmlns=\"http://tempuri.org/\"><Ticket_>" +
                             ticket + "</Ticket_><LastHours>" + std::to_string(hours) +
                             "</LastHours>" + plates +
                             "</SearchLastPosition></soap:Body></soap:Envelope>";
    const auto a =
        server.answerSoap(body, std::string("\"http://tempuri.org/SearchLastPosition\""));
    EXPECT_EQ(a.status, 200) << a.body;
    return a.body;
}

// The answer's text to a search of GPS reads by the user (password as the
// name), from and to the dates given (none: any), for the plates given (none:
// every plate the user sees).
std::string gpsReads(standin::Server& server, const std::string& user, const char* from,
                     const char* to, const std::vector<QString>& plates) {
    std::string userId;
    ws::SearchGPS request;
    request.Ticket_ =
        QString::fromStdString(server.store().login(user, user, "demo", &userId, nullptr));
    EXPECT_FALSE(request.Ticket_.isEmpty());
    ws::SearchGPSFilter filter;
    filter.FromDate = QString::fromUtf8(from);
    filter.ToDate = QString::fromUtf8(to);
    for (const QString& p : plates)
        filter.Plates.push_back(p);
    request.Filter = filter;
    const auto a = server.answerSoap(ws::makeRequestEnvelope(request),
                                     std::string("\"http://tempuri.org/SearchGPS\""));
    EXPECT_EQ(a.status, 200) << a.body;
    return a.body;
}

class StandinAnswerText : public qevtest::Test {
protected:
    void SetUp() override {
        qevtest::Test::SetUp();
        fillFixedFleet(server_.store());
    }

    std::string answer(const std::string& user, int hours, const std::string& plates = {}) {
        return lastPositions(server_, user, hours, plates);
    }

    standin::Server server_;
};

// An answer as it was recorded, from tests/standin/data.
std::string recorded(const char* name) {
    QFile file(QStringLiteral(QEV_STANDIN_TEST_DATA "/") + QString::fromUtf8(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    return file.readAll().toStdString();
}

TEST_F(StandinAnswerText, IsTheRecordedTextForAFixedFleet) {
    // Every vehicle the administrator sees, at any age.
    EXPECT_EQ(answer("admin", 0), recorded("last-positions-admin.xml"));
    // Two plates asked for, one of them hidden from the operator.
    EXPECT_EQ(answer("operador", 0,
                     "<Plates><string>1234 BCD</string><string>9012 JKL</string></Plates>"),
              recorded("last-positions-two-plates.xml"));
    // Reads older than the hours asked for are left out: none is this recent.
    EXPECT_EQ(answer("admin", 1), recorded("last-positions-last-hour.xml"));
}

TEST_F(StandinAnswerText, GpsReadsAreTheRecordedTextForAFixedFleet) {
    const struct {
        const char* user;
        const char* from;
        const char* to;
        std::vector<QString> plates;
        const char* file;
    } cases[] = {
        // Every vehicle the administrator sees, at any time: reads with and
        // without engine readings, task events with and without reads.
        {"admin", "", "", {}, "gps-reads-admin.xml"},
        // A window of time, two plates asked for, one of them hidden from the
        // operator.
        {"operador",
         "2026-03-14T09:26:00Z",
         "2026-03-14T09:26:57Z",
         {QStringLiteral("1234 BCD"), QStringLiteral("9012 JKL")},
         "gps-reads-window.xml"},
        // Nothing in the window: no results at all.
        {"admin", "2020-01-01T00:00:00Z", "2020-01-02T00:00:00Z", {}, "gps-reads-none.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(gpsReads(server_, c.user, c.from, c.to, c.plates), recorded(c.file));
    }
}

// A database written before the copies of the last reads were kept: opened
// again, the copies are made and the answer is the same text.
TEST_F(StandinAnswerText, IsTheSameTextFromADatabaseWithoutCopiesOfTheLastReads) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    standin::ServerOptions options;
    options.databasePath = dir.filePath(QStringLiteral("older.db")).toStdString();
    {
        standin::Server older(options);
        fillFixedFleet(older.store());
        older.store().db().exec(
            "DROP TRIGGER last_reads_insert; DROP TRIGGER last_reads_update; DROP TRIGGER "
            "last_reads_delete; DROP TRIGGER last_metrics_insert; DROP TABLE last_reads; DROP "
            "TABLE last_metrics");
    }
    standin::Server reopened(options);
    EXPECT_EQ(lastPositions(reopened, "admin", 0), recorded("last-positions-admin.xml"));
}

// A demo fleet's answer is the text the model's writer gives for what it
// holds, for every vehicle, a few plates or the vehicles an operator sees.
TEST(StandinDemoAnswerText, IsTheModelWritersTextOfWhatItHolds) {
    qevtest::ScopedUserFolders folders;
    standin::Server server;
    standin::createDemoData(server.store(), 300);
    auto plates =
        server.store().db().prepare("SELECT plate FROM vehicles ORDER BY plate LIMIT 3 OFFSET 100");
    std::string asked = "<Plates><string>0000 ZZZ</string>";
    while (plates.step())
        asked += "<string>" + plates.text(0) + "</string>";
    asked += "</Plates>";
    const struct {
        const char* user;
        std::string plates;
        std::size_t vehicles;
    } cases[] = {
        {"admin", {}, 300},
        {"admin", asked, 3},
        // Every seventh vehicle (43) is seen only by the operator and one of five
        // drivers in turn, the first of them for 9.
        {"operador", {}, 300},
        {"conductor1", {}, 300 - 43 + 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user + c.plates);
        const std::string text = lastPositions(server, c.user, 0, c.plates);
        ws::SearchLastPositionResponse read;
        ws::SoapError error;
        ASSERT_TRUE(ws::readResponseEnvelope(text, read, &error)) << error.message.toStdString();
        EXPECT_EQ(read.SearchResults.size(), c.vehicles);
        for (const auto& p : read.SearchResults) {
            ASSERT_EQ(p.trama.size(), 1u);
            EXPECT_EQ(p.trama[0].ODB2Detail.size(), 3u);
            EXPECT_FALSE(p.trama[0].Address.isEmpty());
        }
        EXPECT_EQ(ws::makeResponseEnvelope(read), text);
    }
}

// The text a gzip member inflates to; fails unless the data is exactly one
// member.
std::string inflateMember(const std::string& data) {
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
    std::string out;
    char buffer[1 << 16];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    EXPECT_EQ(result, Z_STREAM_END);
    EXPECT_EQ(stream.avail_in, 0u);
    inflateEnd(&stream);
    return out;
}

// Large answers are compressed in pieces on several threads: still one gzip
// member with the whole text, and about as small as in one piece.
TEST(StandinGzip, LargeAndSmallTextsInflateToThemselves) {
    std::string large;
    std::uint32_t seed = 7;
    while (large.size() < (std::size_t(9) << 20) + 12345) {
        seed = seed * 1664525u + 1013904223u;
        large += "<msgGps><Latitude>" + std::to_string(seed % 100000) +
                 "</Latitude><Address>Calle " + std::to_string(seed >> 20) + "</Address></msgGps>";
    }
    for (const std::string& text : {std::string(), std::string("<a>ñ</a>"), large}) {
        const std::string zipped = standin::gzipText(text, standin::kAnswerGzipLevel);
        EXPECT_EQ(inflateMember(zipped), text);
        if (text.size() == large.size()) {
            // The same text compressed in one piece.
            z_stream one{};
            ASSERT_EQ(deflateInit2(&one, standin::kAnswerGzipLevel, Z_DEFLATED, 15 + 16, 8,
                                   Z_DEFAULT_STRATEGY),
                      Z_OK);
            std::string whole(deflateBound(&one, uLong(text.size())), '\0');
            one.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
            one.avail_in = uInt(text.size());
            one.next_out = reinterpret_cast<Bytef*>(whole.data());
            one.avail_out = uInt(whole.size());
            ASSERT_EQ(deflate(&one, Z_FINISH), Z_STREAM_END);
            const auto wholeSize = one.total_out;
            deflateEnd(&one);
            EXPECT_LT(double(zipped.size()), 1.01 * double(wholeSize));
        }
    }
}

} // namespace
