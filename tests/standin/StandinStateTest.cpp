// Demo data, the demo's movement and driver messages as the refresh sees them,
// the address-lookup page and the address search.

#include "tests/standin/StandinFixture.h"

#include "standin/StandinGeo.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <set>

using namespace standintest;

namespace {

ws::SearchLastPositionResponse lastPositions(ws::WebServiceGPSSoap& p, const QString& ticket,
                                             int hours = 200) {
    ws::SearchLastPosition req;
    req.Ticket_ = ticket;
    req.LastHours = hours;
    return p.call(req);
}

// The "display_name" of a read's address, which the marker popup shows; the
// program reads it only when the JSON has no blank after the colon.
QString displayName(const QString& address) {
    EXPECT_TRUE(address.startsWith("{\"display_name\":\"")) << address.toStdString();
    return QJsonDocument::fromJson(address.toUtf8()).object().value("display_name").toString();
}

// True when the name begins with a road the demo drives and ends in Spain.
bool OnADemoRoad(const QString& name) {
    for (const auto& road : standin::madridRoads())
        if (name.startsWith(QString::fromStdString(road.name) + ", ") && name.endsWith(", España"))
            return true;
    return false;
}

} // namespace

TEST(StandinDemo, CreatesAPlausibleFleetAroundMadrid) {
    standin::Store store("");
    const auto login = standin::createDemoData(store, 40);
    EXPECT_EQ(login.user, "admin");
    auto& db = store.db();
    const QRegularExpression platePattern("^[0-9]{4} [BCDFGHJKLMNPRSTVWXYZ]{3}$");
    auto plates = db.prepare("SELECT plate, imei FROM vehicles");
    std::set<std::int64_t> imeis;
    int count = 0;
    while (plates.step()) {
        ++count;
        EXPECT_TRUE(platePattern.match(QString::fromStdString(plates.text(0))).hasMatch())
            << plates.text(0);
        EXPECT_EQ(std::to_string(plates.integer(1)).size(), 15u);
        imeis.insert(plates.integer(1));
    }
    EXPECT_EQ(count, 40);
    EXPECT_EQ(imeis.size(), 40u);

    // A day of reads for each vehicle, all of them around Madrid and in the past.
    auto reads = db.prepare(
        "SELECT count(*), min(time), max(time), min(latitude), max(latitude), min(longitude), "
        "max(longitude), count(DISTINCT plate) FROM gps_reads");
    ASSERT_TRUE(reads.step());
    EXPECT_GE(reads.integer(0), 40 * 100);
    EXPECT_GE(reads.integer(2) - reads.integer(1), 23 * 3600 * 1000LL);
    EXPECT_LE(reads.integer(2), standin::Store::nowMs());
    EXPECT_GT(reads.real(3), 40.1);
    EXPECT_LT(reads.real(4), 40.8);
    EXPECT_GT(reads.real(5), -4.1);
    EXPECT_LT(reads.real(6), -3.2);
    EXPECT_EQ(reads.integer(7), 40);

    for (const char* sql :
         {"SELECT count(*) FROM places", "SELECT count(*) FROM tasks WHERE date_finish IS NULL",
          "SELECT count(*) FROM groups", "SELECT count(*) FROM reports",
          "SELECT count(*) FROM last_positions"}) {
        auto st = db.prepare(sql);
        st.step();
        EXPECT_GT(st.integer(0), 0) << sql;
    }
}

TEST(StandinDemo, RoadsGiveContinuousTracks) {
    for (const auto& road : standin::madridRoads()) {
        SCOPED_TRACE(road.name);
        const double length = road.length();
        EXPECT_GT(length, 3000);
        // Points 100 m apart along the road are about 100 m apart on the ground.
        for (double m = 0; m + 100 < length; m += 997) {
            const auto a = road.at(m), b = road.at(m + 100);
            EXPECT_LE(standin::distanceMetres(a, b), 100.5);
            EXPECT_GT(standin::distanceMetres(a, b), 20);
        }
    }
    const auto& ring = standin::madridRoads().back();
    ASSERT_TRUE(ring.closed);
    EXPECT_LT(standin::distanceMetres(ring.at(0), ring.at(ring.length())), 1);
}

TEST_F(StandinTest, MoverMovesVehiclesAndDriversWrite) {
    HttpTransport t;
    auto p = port(t);
    const QString ticket = login();
    const auto before = lastPositions(p, ticket);
    ASSERT_EQ(before.SearchResults.size(), 6u);
    EXPECT_TRUE(before.receivedMessages.empty());
    ASSERT_FALSE(before.SearchResults[0].trama[0].ODB2Detail.empty());
    for (const auto& entry : before.SearchResults)
        EXPECT_TRUE(OnADemoRoad(displayName(entry.trama.front().Address)));

    // A message every millisecond on average: each step after the first lets a
    // driver write (the first only sets the clock).
    standin::DemoMover mover(server().store(), std::chrono::seconds(1),
                             std::chrono::milliseconds(1));
    const std::int64_t now = standin::Store::nowMs();
    mover.step(now - 1000);
    mover.step(now);
    mover.step(now + 60000);
    const auto after = lastPositions(p, ticket);
    ASSERT_EQ(after.SearchResults.size(), 6u);
    int moved = 0;
    for (size_t i = 0; i < after.SearchResults.size(); ++i) {
        const auto& a = after.SearchResults[i].trama.front();
        const auto& b = before.SearchResults[i].trama.front();
        EXPECT_EQ(a.dateGPS->utcMSecs(), now + 60000);
        moved += a.Latitude != b.Latitude || a.Longitude != b.Longitude;
        EXPECT_TRUE(OnADemoRoad(displayName(a.Address)));
        // A read's distance is what the vehicle covered since its previous
        // read (km): about the ground between the two reads (the steps before
        // also moved it a second's worth), a minute at road speed, not an
        // odometer.
        const double ground =
            standin::distanceMetres({a.Latitude, a.Longitude}, {b.Latitude, b.Longitude}) / 1000;
        EXPECT_NEAR(a.Distance, ground, 0.03 * ground + 0.05);
        EXPECT_LT(a.Distance, 3.0);
        EXPECT_LT(b.Distance, 30.0); // the demo day's last read: ten minutes at most
    }
    EXPECT_GE(moved, 3);
    ASSERT_EQ(after.receivedMessages.size(), 2u);
    EXPECT_EQ(after.receivedMessages[0].typemsggarmin_,
              ws::TypeMessageGarmin::Garmin_TEXT_MESSAGE_OPEN_CLIENT_TO_SERVER);

    // Taken for alerts, the messages are not reported again.
    ws::TogglePopup toggle;
    toggle.Ticket_ = ticket;
    toggle.ReceivedMessages = {after.receivedMessages[1].Id};
    EXPECT_EQ(p.call(toggle).TogglePopupResult->ErrorsCount, 0);
    const auto again = lastPositions(p, ticket);
    ASSERT_EQ(again.receivedMessages.size(), 1u);
    EXPECT_EQ(again.receivedMessages[0].Id, after.receivedMessages[0].Id);

    // A yes/no question sent to a vehicle comes back answered as an event.
    ws::SendMessageToGarmin send;
    send.Ticket_ = ticket;
    send.Message_ = ws::msgGarmin{};
    send.Message_->Id = "ABCDEF0123456789ABCDEF0123456789";
    send.Message_->Plate = before.SearchResults[0].Plate;
    send.Message_->typemsggarmin_ =
        ws::TypeMessageGarmin::Garmin_TEXT_MESSAGE_D602_SERVER_TO_CLIENT_YES_NO;
    send.Message_->bodytextplain = "¿Puede pasar por el almacén?";
    send.Message_->creation_date = ws::TXSDateTime::fromUtcMSecs(now);
    EXPECT_EQ(p.call(send).SendMessageToGarminResult->ErrorsCount, 0);
    EXPECT_TRUE(lastPositions(p, ticket).sendMessages.empty());
    mover.step(now + 120000);
    const auto answered = lastPositions(p, ticket).sendMessages;
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(answered[0].Id, send.Message_->Id);
    ASSERT_TRUE(answered[0].ResponseGarmin_);
    EXPECT_TRUE(answered[0].ResponseGarmin_->status_response ==
                    ws::TypeMessageGarminClientToServer::GarminClientToServerYes ||
                answered[0].ResponseGarmin_->status_response ==
                    ws::TypeMessageGarminClientToServer::GarminClientToServerNo);

    // The messages window finds it among the sent messages by its answer.
    ws::SearchMessagesGarmin sm;
    sm.Ticket_ = ticket;
    sm.Filter_ = ws::SearchFilter{};
    sm.Filter_->Plate = send.Message_->Plate;
    sm.Filter_->SearchFilterStatus_ = {answered[0].ResponseGarmin_->status_response};
    const auto found = p.call(sm).SearchResults;
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].bodytextplain, send.Message_->bodytextplain);
}

TEST_F(StandinTest, LastPositionsHonourHoursPlatesAndVisibility) {
    HttpTransport t;
    auto p = port(t);
    const QString admin = login();
    const auto all = lastPositions(p, admin).SearchResults;
    ASSERT_EQ(all.size(), 6u);

    ws::SearchLastPosition req;
    req.Ticket_ = admin;
    req.LastHours = 200;
    req.Plates = {all[2].Plate, "0000 NOPE"};
    const auto one = p.call(req).SearchResults;
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].Plate, all[2].Plate);

    // A position older than the hours asked for is left out.
    standin::GpsRead old;
    old.plate = "0001 OLD";
    old.time = standin::Store::nowMs() - 5 * 3600 * 1000LL;
    server().store().addVehicle(old.plate, 1, "coche", "Antiguo");
    server().store().addRead(old);
    EXPECT_EQ(lastPositions(p, admin, 200).SearchResults.size(), 7u);
    EXPECT_EQ(lastPositions(p, admin, 4).SearchResults.size(), 6u);

    // The vehicle kept for conductor4 (the fourth demo vehicle) is not shown to conductor1.
    const auto driver = lastPositions(p, login("conductor1", "conductor1")).SearchResults;
    EXPECT_EQ(driver.size(), 6u);
    const auto own = lastPositions(p, login("conductor4", "conductor4")).SearchResults;
    EXPECT_EQ(own.size(), 7u);

    // A driver's message comes with the positions as a desktop alert only to
    // users who may read the messages (conductor1 holds no privilege).
    standin::VehicleMessage note;
    note.plate = all[0].Plate.toStdString();
    note.body = "Pinchazo en la M-30";
    note.popup = true;
    const QString noteId = QString::fromStdString(server().store().addMessage(note));
    const auto alerted = [&](const QString& ticket) {
        const auto messages = lastPositions(p, ticket).receivedMessages;
        return std::any_of(messages.begin(), messages.end(),
                           [&](const ws::msgGarmin& m) { return m.Id == noteId; });
    };
    EXPECT_TRUE(alerted(admin));
    EXPECT_TRUE(alerted(login("operador", "operador")));
    EXPECT_FALSE(alerted(login("conductor1", "conductor1")));

    // A manual read, dated in the filters' text form, is found by its period
    // and becomes the last position as the newest read of its vehicle.
    const QDateTime manual = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const auto text = [](const QDateTime& d) { return d.toString("dd.MM.yyyy,hh:mm"); };
    ws::AddTrama trama;
    trama.Ticket_ = admin;
    trama.plate = "0001 OLD";
    trama.dategps = text(manual);
    trama.latitude = 40.5f;
    trama.longitude = -3.6f;
    EXPECT_EQ(p.call(trama).AddTramaResult->ErrorsCount, 0);
    trama.dategps = "no es una fecha";
    EXPECT_EQ(p.call(trama).AddTramaResult->ErrorCodeInfo_->TypeError,
              ws::ErrorCode::ErrSearchTramas);
    EXPECT_EQ(lastPositions(p, admin, 4).SearchResults.size(), 7u);

    ws::SearchGPS gps;
    gps.Ticket_ = admin;
    gps.Filter = ws::SearchGPSFilter{};
    gps.Filter->Plates = {"0001 OLD"};
    gps.Filter->FromDate = text(manual.addSecs(-600));
    gps.Filter->ToDate = text(manual.addSecs(600));
    const auto reads = p.call(gps).SearchResults;
    ASSERT_EQ(reads.size(), 1u);
    ASSERT_EQ(reads[0].trama.size(), 1u);
    EXPECT_EQ(
        reads[0].trama[0].dateGPS->toQDateTime(),
        QDateTime(manual.date(), QTime(manual.time().hour(), manual.time().minute()), Qt::UTC));
    EXPECT_FLOAT_EQ(reads[0].trama[0].Latitude, 40.5f);
}

TEST_F(StandinTest, LookupPageAnswersPerInstallation) {
    httplib::Client client("127.0.0.1", server().port());
    const auto json = [&](const std::string& id) {
        const auto r = client.Get("/qevtrak.php?op=get&id=" + id);
        EXPECT_TRUE(r);
        return r ? r->body : std::string();
    };
    const auto demo = QJsonDocument::fromJson(QByteArray::fromStdString(json("QEVDEMO"))).object();
    EXPECT_EQ(demo["private_url"].toString().toStdString(), server().address());
    EXPECT_EQ(demo["public_url"].toString().toStdString(), server().address());
    EXPECT_EQ(demo["database"].toString(), "demo");
    EXPECT_TRUE(QJsonDocument::fromJson(QByteArray::fromStdString(json("OTRA")))
                    .object()
                    .contains("error"));

    // Replies set per identifier come back exactly, member order included.
    const std::string custom = R"({"error":"baja","private_url":"10.0.0.1"})";
    server().setLookupReply("X1", custom);
    EXPECT_EQ(json("X1"), custom);
    server().setLookupReply("X2", "esto no es JSON");
    EXPECT_EQ(json("X2"), "esto no es JSON");
}

TEST_F(StandinTest, AddressSearchAnswersLikeNominatim) {
    httplib::Client client("127.0.0.1", server().port());
    const auto search = [&](const std::string& q) {
        const auto r =
            client.Get("/search?q=" + QUrl::toPercentEncoding(QString::fromUtf8(q)).toStdString() +
                       "&format=json&limit=5");
        EXPECT_TRUE(r);
        return QJsonDocument::fromJson(QByteArray::fromStdString(r ? r->body : "")).array();
    };
    // Letter case and accents aside; every word must match.
    for (const char* q : {"estacion de atocha", "ATOCHA", "Estación Atocha"}) {
        const auto hits = search(q);
        ASSERT_EQ(hits.size(), 1) << q;
        const auto hit = hits[0].toObject();
        EXPECT_TRUE(hit["display_name"].toString().startsWith("Estación de Atocha"));
        EXPECT_NEAR(hit["lat"].toString().toDouble(), 40.4066, 1e-4);
        EXPECT_NEAR(hit["lon"].toString().toDouble(), -3.6892, 1e-4);
        EXPECT_EQ(hit["boundingbox"].toArray().size(), 4);
        EXPECT_TRUE(hit["place_id"].isDouble());
    }
    // The places of the service are found too.
    EXPECT_GE(search("almacen coslada").size(), 1);
    EXPECT_EQ(search("calle que no existe").size(), 0);
    EXPECT_EQ(search("").size(), 0);
    EXPECT_LE(search("madrid").size(), 5);
}
