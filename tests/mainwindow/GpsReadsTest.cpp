// The GPS-read history: periods on the wire, numbering and popups of the
// drawn reads, searches against the stand-in (no reads, one read, re-entry, a
// failing service), and the read-creation mode's AddTrama calls.

#include "tests/mainwindow/FetchWait.h"
#include "tests/mainwindow/StandinSession.h"
#include "tests/support/TestEnv.h"

#include "mainwindow/GpsReadsLayer.h"
#include "mainwindow/PageCalls.h"
#include "mainwindow/PageMessages.h"
#include "mainwindow/PageScriptBatcher.h"
#include "mainwindow/testing/RecordingMapPage.h"
#include "session/IDialogs.h"
#include "webservice/uGPSWS.h"
#include "webservice/uTimeZoneRule.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSignalSpy>

#include <memory>

namespace ws = WebServiceGPS;

namespace {

// Two hours ahead of UTC all year: local 08:15 is 06:15 on the wire.
std::shared_ptr<const qev::TimeZoneRuleSource> TwoHoursAhead() {
    // Bias is in minutes with UTC = local + Bias, so -120 puts local time two hours ahead.
    qev::TimeZoneRule rule;
    rule.Bias = -120;
    return std::make_shared<qev::FixedTimeZoneRules>(rule);
}

double At(int y, int mo, int d, int h = 0, int mi = 0) {
    // Dereferenced without a check; every date the tests pass is valid. The value is a local
    // date-time.
    return *qev::EncodeDateTime(y, mo, d, h, mi);
}

qint64 UtcMs(int y, int mo, int d, int h, int mi) {
    // Epoch milliseconds of a UTC time, the unit the store's reads and the read timestamps use.
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC).toMSecsSinceEpoch();
}

// Every read shares position, speed, distance and GPS date (06:15 UTC, 08:15 local); only status
// and timestamp vary.
ws::msgGps Read(ws::GPSVehicleStatus status, qint64 timestamp) {
    ws::msgGps read;
    read.vehicleStatus = status;
    read.Timestamp = timestamp;
    read.Latitude = 40.5f;
    read.Longitude = -3.7f;
    // 47.6 appears rounded in the popup, as "48 km/h".
    read.Speed = 47.6f;
    // 12.25 appears with the locale's decimal point, so the popup check builds it from QLocale.
    read.Distance = 12.25f;
    read.dateGPS = ws::TXSDateTime::fromUtcMSecs(UtcMs(2026, 3, 10, 6, 15));
    return read;
}

// The page's commands are taken: the map is ready.
struct MapReady : IPageConditions {
    // Both answers let the dispatcher pass page messages on to the layer's commands.
    bool mapReady() const override { return true; }
    bool placeSelectionMode() const override { return false; }
};

} // namespace

TEST(GpsReadsRules, PeriodsGoOnTheWireInUtcToTheMinute) {
    const qev::ScopedTimeZoneRules zone(TwoHoursAhead());
    struct Case {
        ReadsPeriod period;
        const char* from;
        const char* to;
        const char* label;
    } cases[] = {
        // Today ends at 23:59 local; a chosen day at the next day's 00:00.
        {TodayReadsPeriod(QDate(2026, 3, 10)), "09.03.2026,22:00", "10.03.2026,21:59", "Hoy"},
        {DayReadsPeriod(QDate(2026, 3, 10)), "09.03.2026,22:00", "10.03.2026,22:00",
         "día 10/03/2026"},
    };
    for (const Case& c : cases) {
        // Local 00:00 on 10 March is 22:00 on 9 March in UTC, hence "09.03.2026,22:00"; today's
        // end at 23:59 local becomes 21:59 UTC.
        const ws::SearchGPSFilter filter = ReadsFilter(QStringLiteral("1234ABC"), c.period);
        EXPECT_EQ(filter.FromDate, QLatin1String(c.from));
        EXPECT_EQ(filter.ToDate, QLatin1String(c.to));
        EXPECT_EQ(filter.Plates, ws::ArrayOfString{QStringLiteral("1234ABC")});
        EXPECT_EQ(c.period.label, QString::fromUtf8(c.label));
    }
}

TEST(GpsReadsRules, RangeTextWithAndWithoutLabel) {
    // With a label, the dates are not used: the caption is the label padded by one space on each
    // side, and the hint is the bare label.
    const RangeText labelled = ReadsRangeText(QStringLiteral("Hoy"), 0, 0);
    EXPECT_EQ(labelled.caption, QStringLiteral(" Hoy "));
    EXPECT_EQ(labelled.hint, QStringLiteral("Hoy"));
    // Without a label, the caption shows only the dates, padded by two spaces, while the hint adds
    // the times.
    const RangeText dates = ReadsRangeText(QString(), At(2026, 3, 9, 8, 30), At(2026, 3, 10, 18));
    EXPECT_EQ(dates.caption, QStringLiteral("  desde 09/03/2026 hasta 10/03/2026  "));
    EXPECT_EQ(dates.hint, QStringLiteral("desde 09/03/2026 08:30:00 hasta 10/03/2026 18:00:00"));
}

TEST(GpsReadsRules, StartStopAndPlainReadsAreNumberedApart) {
    const qev::ScopedTimeZoneRules zone(TwoHoursAhead());
    using S = ws::GPSVehicleStatus;
    ws::PlateTramaGPS vehicle;
    // The plate holds markup so the popup's escaping can be checked.
    vehicle.Plate = QStringLiteral("12<b>34");
    struct Expected {
        S status;
        int number;
        const char* title;
    } table[] = {
        {S::GPSVSStarted, 1, "Inicio/Parada 1"}, {S::GPSVSNone, 1, "Lectura GPS 1"},
        {S::GPSVSNone, 2, "Lectura GPS 2"},      {S::GPSVSStopped, 2, "Inicio/Parada 2"},
        {S::GPSVSStarted, 3, "Inicio/Parada 3"}, {S::GPSVSNone, 3, "Lectura GPS 3"},
    };
    // Stamps run 1000 to 1005, one per read, so each read is distinct.
    qint64 stamp = 1000;
    for (const Expected& e : table)
        vehicle.trama.push_back(Read(e.status, stamp++));
    // Only read 1, a plain read, gets an OBD2 metric: the 1850 checked in its popup below.
    vehicle.trama[1].ODB2Detail.push_back(
        {{}, ws::OBD2MetricTypes::ENGINE_RPM, QStringLiteral("1850")});

    // Start and stop reads share one count and plain reads keep another, each from 1: Started 1,
    // plain 1, plain 2, Stopped 2, Started 3, plain 3.
    const std::vector<int> numbers = GpsReadNumbers(vehicle.trama);
    ASSERT_EQ(numbers.size(), std::size(table));
    QStringList popups;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(numbers[i], table[i].number);
        popups << GpsReadPopup(vehicle.Plate, vehicle.trama[i], numbers[i]);
        const QString& html = popups.last();
        EXPECT_TRUE(html.contains(QString::fromUtf8(table[i].title) + QStringLiteral("</strong>")))
            << html.toStdString();
        // The plate is escaped; the time is local.
        EXPECT_TRUE(html.contains(QStringLiteral("12&lt;b&gt;34")));
        EXPECT_TRUE(html.contains(QStringLiteral("10/03/2026 08:15:00")));
    }
    // Plain reads carry speed, distance and their metrics.
    EXPECT_TRUE(popups[1].contains(QStringLiteral("48 km/h")));
    // The separator is the locale's, so the test does not fix it to a dot.
    EXPECT_TRUE(popups[1].contains(QStringLiteral("12") + QLocale().decimalPoint() +
                                   QStringLiteral("25 km")));
    EXPECT_TRUE(popups[1].contains(QStringLiteral("1850")));
    EXPECT_FALSE(popups[0].contains(QStringLiteral("km/h")));
}

TEST(GpsReadsRules, ATrackGoesToThePageAsCompactStretches) {
    using S = ws::GPSVehicleStatus;
    ws::PlateTramaGPS vehicle;
    vehicle.Plate = QStringLiteral("12<b>34");
    // Start, plain and stop, so the call below names all three pictures.
    const S statuses[] = {S::GPSVSStarted, S::GPSVSNone, S::GPSVSStopped};
    for (int i = 0; i < 3; ++i) {
        vehicle.trama.push_back(Read(statuses[i], 1700000000000LL + i));
        // Latitudes are 40.5, 40.75 and 41; 41 is written without decimals.
        vehicle.trama.back().Latitude = 40.5f + 0.25f * float(i);
    }
    const QString pictures =
        QStringLiteral("[\"/icons/marker_rounded_light_blue.png\", \"/icons/nav_right_green.png\", "
                       "\"/icons/stop.png\"]");
    // Two reads a call: longitude, latitude, identifier, picture; each call
    // names the row its first read has in the track.
    EXPECT_EQ(GpsReadTrackCalls(vehicle, QStringLiteral("/icons/"), 2),
              (QStringList{QStringLiteral("addGPSReads(\"12\\u003Cb>34\", ") + pictures +
                               QStringLiteral(", 0, [-3.7,40.5,1700000000000,1,"
                                              "-3.7,40.75,1700000000001,0])"),
                           QStringLiteral("addGPSReads(\"12\\u003Cb>34\", ") + pictures +
                               QStringLiteral(", 2, [-3.7,41,1700000000002,2])")}));
}

TEST(GpsReadsRules, TramaDateIsUtcWithTheLetterT) {
    const qev::ScopedTimeZoneRules zone(TwoHoursAhead());
    // 10:15 local is 08:15 UTC, written as yyyyMMdd, T, HHmmss. Adding 15/1440 of a day (15
    // minutes) to 10:00 must give the same text, not one second short.
    EXPECT_EQ(TramaDateText(At(2016, 9, 13, 10, 15)), QStringLiteral("20160913T081500"));
    // A clock advanced by whole minutes never shows a second below the minute.
    EXPECT_EQ(TramaDateText(At(2016, 9, 13, 10, 0) + 15.0 / 1440),
              QStringLiteral("20160913T081500"));
}

// ---- Against the stand-in ------------------------------------------------------

namespace {

class GpsReadsLayerTest : public qevtest::Test {
protected:
    // The next count searches fail with an HTTP fault.
    void failSearches(int count) {
        // The next count SearchGPS calls get an HTTP fault carrying this message.
        standin::Fault fault;
        fault.mode = standin::FaultMode::HttpFault;
        fault.message = "caído";
        fault.count = count;
        server_->setFault("SearchGPS", fault);
    }
    void SetUp() override {
        qevtest::Test::SetUp();
        server_ = std::make_unique<standin::Server>();
        StartStandinSession(*server_, standin::createDemoData(server_->store(), 2));
        // Without a session, the layer is never built and the test body is not run.
        if (HasFatalFailure())
            return;
        GpsReadsLayer::Host host;
        // The layer asks the host for the plate on each search, so a test switches vehicles by
        // changing plate_.
        host.selectedPlate = [this] { return plate_; };
        // Every text shown is recorded, and duringWait_ lets a test act while the panel shows.
        host.showPleaseWait = [this](const QString& text) {
            waitTexts_ << text;
            if (duringWait_)
                duringWait_();
        };
        host.hidePleaseWait = [this] { ++hidden_; };
        // A fixed clock, 12:00 local on 10 March 2026, which the creation mode offers as its
        // default time.
        host.now = [] { return At(2026, 3, 10, 12); };
        // Built here, after batcher_ and page_ exist, since the layer draws through them.
        layer_ = std::make_unique<GpsReadsLayer>(batcher_, host);
        plate_ = QStringLiteral("TEST01");
        server_->store().addVehicle("TEST01", 350000000000001LL, "", "Prueba");
        server_->store().addVehicle("TEST02", 350000000000002LL, "", "Otra");
        // Dropped so the test's request counts see only its own searches.
        server_->clearRequests();
    }
    void TearDown() override {
        // The layer goes first, then the server, then the session.
        layer_.reset();
        server_.reset();
        EndStandinSession();
        qevtest::Test::TearDown();
    }
    // Reads of TEST01 on 10 March 2026 (UTC hours), the given statuses.
    void addReads(std::initializer_list<int> statuses, const std::string& plate = "TEST01") {
        // Hours start at 06:00 UTC, one per read.
        int hour = 6;
        for (int status : statuses) {
            standin::GpsRead read;
            read.plate = plate;
            read.time = UtcMs(2026, 3, 10, hour++, 0);
            // hour has already advanced, so the read at 06:00 gets latitude 40.4 + 7/100 = 40.47.
            read.latitude = 40.4 + hour / 100.0;
            read.longitude = -3.7;
            read.vehicleStatus = status;
            server_->store().addRead(read);
        }
    }
    QString pageText() const { return page_.scripts().join(QLatin1Char('\n')); }

    // Declared first, so it is destroyed last and the two-hour rule holds for everything else in
    // the fixture.
    const qev::ScopedTimeZoneRules zone_{TwoHoursAhead()};
    // Records the dialogs; its retry boxes are answered No, as the failing-service test shows.
    RetryRefusingDialogs dialogs_;
    std::unique_ptr<standin::Server> server_;
    RecordingMapPage page_;
    // Writes into page_, which must therefore be declared before it.
    PageScriptBatcher batcher_{page_};
    std::unique_ptr<GpsReadsLayer> layer_;
    QString plate_;
    QStringList waitTexts_;
    int hidden_ = 0;
    std::function<void()> duringWait_;
    MapReady ready_;
};

} // namespace

TEST_F(GpsReadsLayerTest, ADayOfReadsIsDrawnNumberedAndFitted) {
    // TEST01 gets a start, two plain reads and a stop.
    addReads({1, 0, 0, 2});
    // Reads of another vehicle, which must not be drawn.
    addReads({0, 0}, "TEST02");
    QSignalSpy range(layer_.get(), &GpsReadsLayer::rangeChanged);
    QSignalSpy found(layer_.get(), &GpsReadsLayer::readsFound);
    EXPECT_TRUE(qevtest::WaitForSignal(*layer_, &GpsReadsLayer::searchEnded,
                                       [&] { layer_->SearchDay(QDate(2026, 3, 10)); }));

    const auto requests = server_->requests("SearchGPS");
    ASSERT_EQ(requests.size(), 1u);
    // The day's bounds in UTC, as in the rules test above.
    EXPECT_NE(requests[0].body.find("09.03.2026,22:00"), std::string::npos);
    EXPECT_NE(requests[0].body.find("10.03.2026,22:00"), std::string::npos);
    EXPECT_TRUE(layer_->readsShown());
    EXPECT_TRUE(layer_->isSearchIdle());
    EXPECT_EQ(found.count(), 1);
    EXPECT_EQ(layer_->rangeText().caption, QStringLiteral(" día 10/03/2026 "));
    EXPECT_EQ(range.last().at(0).toString(), QStringLiteral(" día 10/03/2026 "));
    // The panel text first, then an empty text, with the panel hidden once.
    EXPECT_EQ(waitTexts_,
              (QStringList{QStringLiteral("Realizando búsqueda de lecturas GPS"), QString()}));
    EXPECT_EQ(hidden_, 1);

    // Only the selected vehicle's four reads, in one stretch, then the route
    // and the fit.
    const QString text = pageText();
    // The stretch names TEST01 and is the only one sent.
    EXPECT_EQ(text.count(QStringLiteral("addGPSReads(\"TEST01\"")), 1);
    EXPECT_EQ(text.count(QStringLiteral("addGPSReads(")), 1);
    const QRegularExpression stretch(QStringLiteral(R"(addGPSReads\(.*, 0, \[([^\]]*)\]\))"));
    // Four values per read for four reads: 16 numbers in the one stretch that starts at row 0.
    EXPECT_EQ(stretch.match(text).captured(1).split(QLatin1Char(',')).size(), 4 * 4);
    // The reads go out before the route line is drawn.
    EXPECT_LT(text.lastIndexOf(QStringLiteral("addGPSReads(")),
              text.indexOf(QStringLiteral("printRouteLine()")));
    EXPECT_TRUE(text.contains(QStringLiteral("map.zoomToExtent(layer_GPS.getDataExtent());")));

    // A read clicked on the page: its popup goes back with its number; a row
    // that does not name that read (a track drawn before) is not answered.
    PageMessageDispatcher dispatcher(ready_);
    dispatcher.add(layer_->pageCommands());
    // The third read is the second plain read, so its popup is numbered 2.
    const ws::msgGps& third = layer_->searchedReads().front().trama.at(2);
    const QString stamp = QString::number(third.Timestamp);
    page_.clearScripts();
    // Row 2 names the third read and is answered; rows 1 and 9 do not name it, so they are handled
    // with no script; a row that is not a number is malformed. Only one script results.
    EXPECT_EQ(dispatcher.dispatch(QStringLiteral("READ_POPUP2 ") + stamp),
              PageMessageResult::Handled);
    EXPECT_EQ(dispatcher.dispatch(QStringLiteral("READ_POPUP1 ") + stamp),
              PageMessageResult::Handled);
    EXPECT_EQ(dispatcher.dispatch(QStringLiteral("READ_POPUP9 ") + stamp),
              PageMessageResult::Handled);
    EXPECT_EQ(dispatcher.dispatch(QStringLiteral("READ_POPUPx ") + stamp),
              PageMessageResult::Malformed);
    ASSERT_EQ(page_.scripts().size(), 1);
    EXPECT_EQ(page_.scripts()[0],
              PageCalls::setGPSReadPopup(third.Timestamp,
                                         GpsReadPopup(QStringLiteral("TEST01"), third, 2)));
    EXPECT_TRUE(page_.scripts()[0].contains(QStringLiteral("Lectura GPS 2")));

    // The page's zoom message draws again without fitting the map.
    page_.clearScripts();
    // The page sends this message when it zooms.
    dispatcher.dispatch(QStringLiteral("ZOOOOOOOOM"));
    EXPECT_EQ(pageText().count(QStringLiteral("addGPSReads(")), 1);
    EXPECT_FALSE(pageText().contains(QStringLiteral("zoomToExtent")));

    layer_->ClearGpsReads();
    EXPECT_FALSE(layer_->readsShown());
    EXPECT_TRUE(layer_->searchedReads().empty());
    // The caption a cleared range shows.
    EXPECT_EQ(layer_->rangeText().caption, QStringLiteral("          -          "));
    EXPECT_TRUE(page_.scripts().last().startsWith(QStringLiteral("clearGPSReads(")));
}

// A track longer than one stretch reaches the page a stretch per turn, the
// route and the fit with the last; clearing meanwhile drops what was left.
TEST_F(GpsReadsLayerTest, ALongTrackGoesAStretchPerTurnAndClearingDropsTheRest) {
    const std::int64_t start = UtcMs(2026, 3, 10, 6, 0);
    // One more read than a stretch holds: a full stretch, then one read at row kSliceReads.
    for (qsizetype i = 0; i <= GpsReadsLayer::kSliceReads; ++i) {
        standin::GpsRead read;
        read.plate = "TEST01";
        // Reads one second apart.
        read.time = start + i * 1000;
        read.latitude = 40.4 + double(i) / 1e6;
        read.longitude = -3.7;
        server_->store().addRead(read);
    }
    const auto filter = ReadsFilter(plate_, DayReadsPeriod(QDate(2026, 3, 10)));
    for (const bool clearMeanwhile : {false, true}) {
        SCOPED_TRACE(clearMeanwhile);
        page_.clearScripts();
        QSignalSpy finished(layer_.get(), &GpsReadsLayer::drawingFinished);
        // The first stretch goes as the search ends, before any other event.
        qsizetype stretchesAtEnd = -1;
        // Runs inside searchEnded, before the event loop takes another turn.
        const auto ended = QObject::connect(layer_.get(), &GpsReadsLayer::searchEnded, [&] {
            stretchesAtEnd = pageText().count(QStringLiteral("addGPSReads("));
            if (clearMeanwhile)
                layer_->ClearGpsReads();
        });
        ASSERT_TRUE(qevtest::SearchGpsReads(*layer_, filter, QString()));
        QObject::disconnect(ended);
        // Only the first stretch had gone when the search ended, and the route not yet.
        EXPECT_EQ(stretchesAtEnd, 1);
        EXPECT_FALSE(pageText().contains(QStringLiteral("printRouteLine()")));
        // A few turns let the later stretch, the route and the fit go out.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        const QString text = pageText();
        if (clearMeanwhile) {
            EXPECT_EQ(text.count(QStringLiteral("addGPSReads(")), 1);
            EXPECT_FALSE(text.contains(QStringLiteral("printRouteLine()")));
            EXPECT_TRUE(page_.scripts().last().startsWith(QStringLiteral("clearGPSReads(")));
            // When cleared meanwhile, drawingFinished never comes, yet the drawing counts as done.
            EXPECT_EQ(finished.count(), 0);
            EXPECT_TRUE(layer_->drawingDone());
            continue;
        }
        EXPECT_EQ(text.count(QStringLiteral("addGPSReads(")), 2);
        EXPECT_TRUE(page_.scripts().last().startsWith(QStringLiteral("addGPSReads(\"TEST01\", ")));
        EXPECT_TRUE(page_.scripts().last().contains(
            QStringLiteral(", %1, [").arg(GpsReadsLayer::kSliceReads)));
        EXPECT_TRUE(page_.scripts().last().endsWith(
            QStringLiteral("]);printRouteLine();map.zoomToExtent(layer_GPS.getDataExtent());")));
        EXPECT_EQ(finished.count(), 1);
        EXPECT_TRUE(layer_->drawingDone());
        // The timings count every read of the track, not only those of a stretch.
        EXPECT_EQ(layer_->lastTimings().reads, GpsReadsLayer::kSliceReads + 1);
    }
}

TEST_F(GpsReadsLayerTest, NoReadOrOneReadIsNoTrack) {
    for (int reads : {0, 1}) {
        SCOPED_TRACE(reads);
        // The second round adds one read; zero reads and one read give the same outcome.
        if (reads == 1)
            addReads({0});
        dialogs_.calls.clear();
        EXPECT_FALSE(qevtest::SearchGpsReads(
            *layer_, ReadsFilter(plate_, DayReadsPeriod(QDate(2026, 3, 10))), QStringLiteral("x")));
        ASSERT_EQ(dialogs_.calls.size(), 1u);
        EXPECT_EQ(dialogs_.calls[0].text, QStringLiteral("No se han encontrado lecturas."));
        EXPECT_EQ(dialogs_.calls[0].caption, QStringLiteral("No hay lecturas"));
        EXPECT_FALSE(layer_->readsShown());
        EXPECT_FALSE(pageText().contains(QStringLiteral("addGPSRead")));
        EXPECT_EQ(layer_->rangeText().caption, QStringLiteral("          -          "));
        EXPECT_TRUE(layer_->isSearchIdle());
    }
}

TEST_F(GpsReadsLayerTest, ASearchAskedForWhileOneRunsIsIgnored) {
    addReads({0, 0, 0});
    bool inner = true;
    // Runs inside showPleaseWait; a search asked for while the first is still running must return
    // false and send nothing.
    duringWait_ = [&] {
        // Events handled while the panel shows may ask for another search.
        if (!layer_->isSearchIdle())
            inner = layer_->SearchGpsReads(ReadsFilter(plate_, DayReadsPeriod(QDate(2026, 3, 10))),
                                           QString());
    };
    EXPECT_TRUE(qevtest::SearchGpsReads(
        *layer_, ReadsFilter(plate_, DayReadsPeriod(QDate(2026, 3, 10))), QString()));
    // The search from inside the panel was refused, and only one request reached the server.
    EXPECT_FALSE(inner);
    EXPECT_EQ(server_->requests("SearchGPS").size(), 1u);
    EXPECT_TRUE(layer_->isSearchIdle());
    // Without a label the range shows the local dates.
    EXPECT_EQ(layer_->rangeText().caption, QStringLiteral("  desde 10/03/2026 hasta 11/03/2026  "));
}

TEST_F(GpsReadsLayerTest, AFailingServiceIsReportedWithItsRetryAndLeavesTheLayerClear) {
    addReads({0, 0, 0});
    // Two faults are queued, but the first retry box is answered No.
    failSearches(2);
    EXPECT_FALSE(qevtest::SearchGpsReads(
        *layer_, ReadsFilter(plate_, DayReadsPeriod(QDate(2026, 3, 10))), QString()));
    // The first failure is asked about at once; No sends nothing more.
    EXPECT_EQ(dialogs_.retryBoxes.size(), 1);
    // Only the first, failed request was sent.
    EXPECT_EQ(server_->requests("SearchGPS").size(), 1u);
    EXPECT_FALSE(layer_->readsShown());
    EXPECT_TRUE(layer_->isSearchIdle());
    EXPECT_EQ(hidden_, 1);
}

// An answer with more items than the limit is told in a box, not asked
// about again (the same answer would come), and the track drawn before stays.
TEST_F(GpsReadsLayerTest, AnAnswerRefusedForItsSizeKeepsTheTrackDrawnBefore) {
    struct Restore {
        // Puts the default limit back even when an assertion ends the test early.
        ~Restore() { ws::setMaxAnswerItems(ws::kDefaultMaxAnswerItems); }
    } restore;
    addReads({0, 0, 0});
    addReads({0, 0}, "TEST02");
    const auto search = [this] {
        return qevtest::SearchGpsReads(
            *layer_, ReadsFilter(plate_, DayReadsPeriod(QDate(2026, 3, 10))), QString());
    };
    ASSERT_TRUE(search());
    const RangeText range = layer_->rangeText();
    QSignalSpy found(layer_.get(), &GpsReadsLayer::readsFound);
    // The limit drops to 2 for the second search, made for TEST02.
    ws::setMaxAnswerItems(2);
    page_.clearScripts();
    plate_ = QStringLiteral("TEST02");
    EXPECT_FALSE(search());
    // A too-large answer brings no retry box, only the error box below.
    EXPECT_TRUE(dialogs_.retryBoxes.isEmpty());
    ASSERT_EQ(dialogs_.calls.size(), 1u);
    EXPECT_EQ(dialogs_.calls[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(dialogs_.calls[0].text, QStringLiteral("La respuesta del servidor tiene demasiados "
                                                     "elementos (más de 2) y no se ha leído."));
    EXPECT_TRUE(layer_->readsShown());
    ASSERT_EQ(layer_->searchedReads().size(), 1u);
    EXPECT_EQ(layer_->searchedReads().front().trama.size(), 3u);
    EXPECT_EQ(layer_->rangeText().caption, range.caption);
    EXPECT_EQ(found.count(), 1);
    EXPECT_EQ(pageText().count(QStringLiteral("addGPSReads(")), 1);
    EXPECT_TRUE(layer_->isSearchIdle());
}

TEST_F(GpsReadsLayerTest, EachYesToTheRetryBoxSendsTheSearchOnce) {
    addReads({0, 0, 0});
    failSearches(2);
    // Answers Sí, noting how many searches had gone out when each box came.
    struct Retrying : ScopedScriptedDialogs {
        std::function<std::size_t()> sent;
        std::vector<std::size_t> sentAtBox;
        int messageBox(const QString& text, const QString& caption, int type) override {
            if (!text.endsWith(QStringLiteral("¿Reintentar?")))
                return ScriptedDialogs::messageBox(text, caption, type);
            // Records how many searches had been sent when each box came, then answers Yes.
            sentAtBox.push_back(sent());
            return IDYES;
        }
    } retrying;
    // Counts the server's SearchGPS requests at the moment it is called.
    retrying.sent = [this] { return server_->requests("SearchGPS").size(); };
    EXPECT_TRUE(qevtest::SearchGpsReads(
        *layer_, ReadsFilter(plate_, DayReadsPeriod(QDate(2026, 3, 10))), QString()));
    // Each Yes added exactly one search: one request before the first box, two before the second.
    EXPECT_EQ(retrying.sentAtBox, (std::vector<std::size_t>{1, 2}));
    // Two failed searches and the third, which succeeded.
    EXPECT_EQ(server_->requests("SearchGPS").size(), 3u);
    EXPECT_TRUE(layer_->readsShown());
}

TEST_F(GpsReadsLayerTest, CreationModeSendsStartReadsAndAStopToTheTripsVehicle) {
    PageMessageDispatcher dispatcher(ready_);
    dispatcher.add(layer_->pageCommands());
    QSignalSpy point(layer_.get(), &GpsReadsLayer::popupPointChanged);

    // The text typed at the start-time prompt.
    dialogs_.answers.push_back(DialogAnswer::type(QStringLiteral("13/09/2016 10:00:00")));
    layer_->ToggleCreationMode();
    ASSERT_TRUE(layer_->isCreationModeOn());
    ASSERT_EQ(dialogs_.calls.size(), 1u);
    EXPECT_EQ(dialogs_.calls[0].caption, QStringLiteral("Fecha/hora"));
    // The prompt offers host.now, formatted as local date and time.
    EXPECT_EQ(dialogs_.calls[0].value, QStringLiteral("10/03/2026 12:00:00"));
    EXPECT_TRUE(pageText().contains(QStringLiteral("setCreateRouteMode(true)")));

    // Going by the expected dates, the trip starts at 10:00 local and each message's last field
    // advances it in minutes: +15 gives 10:15 local, 08:15 UTC; +10 then gives 08:25 UTC.
    dispatcher.dispatch(QStringLiteral("CREATEGPSR10 20 40.41 -3.70 0 0 15"));
    dispatcher.dispatch(QStringLiteral("CREATEGPSR10 20 40.42 -3.69 50 1.5 10"));
    // A minute count of 60 is refused: the point is taken, no read made.
    EXPECT_EQ(dispatcher.dispatch(QStringLiteral("CREATEGPSR10 20 40.43 -3.68 50 2 60")),
              PageMessageResult::Malformed);
    // All three messages moved the popup point, the refused one too.
    EXPECT_EQ(point.count(), 3);
    // Another vehicle is selected before the mode is switched off.
    plate_ = QStringLiteral("TEST02");
    layer_->ToggleCreationMode();
    EXPECT_FALSE(layer_->isCreationModeOn());
    EXPECT_TRUE(page_.scripts().contains(QStringLiteral("setCreateRouteMode(false)")));

    // The two reads made, plus the stop sent on switching off.
    const auto sent = server_->requests("AddTrama");
    ASSERT_EQ(sent.size(), 3u);
    struct Expected {
        const char* date;
        const char* status;
        const char* latitude;
    } expected[] = {
        {"20160913T081500", "GPSVSStarted", "40.41"},
        {"20160913T082500", "GPSVSNone", "40.42"},
        {"20160913T082700", "GPSVSStopped", "40.42"},
    };
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string& body = sent[i].body;
        EXPECT_NE(body.find("<plate>TEST01</plate>"), std::string::npos) << body;
        EXPECT_NE(body.find(std::string("<dategps>") + expected[i].date), std::string::npos)
            << body;
        EXPECT_NE(body.find(std::string(">") + expected[i].status + "<"), std::string::npos);
        EXPECT_NE(body.find(std::string("<latitude>") + expected[i].latitude), std::string::npos)
            << body;
    }
    // The stop has speed 0 and keeps the last read's distance, 1.5.
    EXPECT_NE(sent[2].body.find("<speed>0</speed>"), std::string::npos) << sent[2].body;
    EXPECT_NE(sent[2].body.find("<distance>1.5</distance>"), std::string::npos) << sent[2].body;
}

TEST_F(GpsReadsLayerTest, AnUnreadableStartTimeUsesNowAndKeepsTheTrip) {
    // A time that cannot be read; a second dialog then says the current time is used.
    dialogs_.answers.push_back(DialogAnswer::type(QStringLiteral("mañana")));
    layer_->ToggleCreationMode();
    ASSERT_EQ(dialogs_.calls.size(), 2u);
    // Call 0 is the start-time prompt itself.
    EXPECT_EQ(dialogs_.calls[1].text,
              QStringLiteral("Fecha incorrecta, se utilizará la fecha/hora actual."));
    EXPECT_EQ(dialogs_.calls[1].caption, QStringLiteral("Error"));
    // Without a read made, switching off sends nothing.
    layer_->ToggleCreationMode();
    // No read was made, so switching off sends no stop either.
    EXPECT_TRUE(server_->requests("AddTrama").empty());
}
