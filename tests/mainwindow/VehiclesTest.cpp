// The vehicle layer without a window: list entries and descriptions, the
// marker popup under a Spanish locale, the icon pictures (transparency and
// reconversion only after a change), the page calls of a set of positions and
// the flight path of the selection's icon.

#include "tests/support/TestEnv.h"

#include "mainwindow/PageCalls.h"
#include "mainwindow/PageScriptBatcher.h"
#include "mainwindow/PageText.h"
#include "mainwindow/uMainWindowState.h"
#include "mainwindow/uVehicles.h"
#include "webservice/uTimeZoneRule.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLocale>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace ws = WebServiceGPS;

namespace {

// Builds a vehicle entry with plate, description and an optional icon file name; an empty icon
// means none.
ws::PlateInfo vehicle(const QString& plate, const QString& description, const QString& icon = {}) {
    ws::PlateInfo p;
    p.Plate = plate;
    p.Description = description;
    p.icon = icon;
    return p;
}

// Builds a read with longitude first, then latitude. Speed defaults to 0; date, address and
// metrics stay empty.
ws::msgGps read(float lon, float lat, float speed = 0) {
    ws::msgGps r;
    r.Longitude = lon;
    r.Latitude = lat;
    r.Speed = speed;
    return r;
}

// Builds one vehicle's positions; an empty `reads` gives an entry that yields no marker.
ws::PlateTramaGPS position(const QString& plate, std::vector<ws::msgGps> reads) {
    ws::PlateTramaGPS p;
    p.Plate = plate;
    p.trama = std::move(reads);
    return p;
}

// The locale's decimal separator for as long as it lives.
class ScopedLocale {
public:
    // `previous_` is default-constructed before this body runs, so it holds the old default
    // locale. The destructor puts that locale back.
    explicit ScopedLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~ScopedLocale() { QLocale::setDefault(previous_); }

private:
    QLocale previous_;
};

// A 3 x 2 bitmap whose top-left pixel (the transparent colour) is magenta.
QImage sampleBitmap(QRgb other) {
    // Format `RGB32` has no alpha. Pixels (0,0), (2,0), (0,1) and (1,1) stay magenta, (1,0) is
    // `other` and (2,1) is black.
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(qRgb(255, 0, 255));
    image.setPixel(1, 0, other);
    image.setPixel(2, 1, qRgb(0, 0, 0));
    return image;
}

// ---- Entries and descriptions ---------------------------------------------------

TEST(VehicleEntries, EntryTextAndDescriptionTable) {
    // `1234ABC` is listed twice. The case below expects "Furgoneta", so the first listed vehicle
    // gives the description.
    const ws::ArrayOfPlateInfo plates{vehicle("1234ABC", "Furgoneta"), vehicle("EMPTY", ""),
                                      vehicle("LINES", "Línea 1\r\nLínea\b2\nfin"),
                                      vehicle("1234ABC", "second of the same plate")};
    struct Case {
        const char* plate;
        bool keepLineBreaks;
        const char* description;
        const char* entry;
    };
    // Without line breaks, `\r\n` gives two blanks and `\b` and `\n` one blank each. With them,
    // `\r` is a blank and `\n` is `<br />`, so `"1\r\nLínea"` becomes `"1 <br />Línea"`. An
    // unlisted plate gives an empty description but still an entry.
    const Case cases[] = {
        {"1234ABC", false, "Furgoneta", "1234ABC :: Furgoneta"},
        {"EMPTY", false, "", "EMPTY :: "},
        {"LINES", false, "Línea 1  Línea 2 fin", "LINES :: Línea 1  Línea 2 fin"},
        {"LINES", true, "Línea 1 <br />Línea 2<br />fin", nullptr},
        {"NONE", false, "", "NONE :: "},
        {"1234", false, "", nullptr}, // a part of a plate is not that plate
    };
    for (const Case& c : cases) {
        const QString description = GetPlateDescription(plates, c.plate, c.keepLineBreaks);
        EXPECT_EQ(description, QString::fromUtf8(c.description)) << c.plate;
        // A null entry marks a case that checks the description only.
        if (!c.entry)
            continue;
        const QString entry = PlateListEntry(c.plate, description);
        EXPECT_EQ(entry, QString::fromUtf8(c.entry));
        // The plate read back from an entry must equal the plate it was made from, even with an
        // empty description.
        EXPECT_EQ(PlateFromListEntry(entry), c.plate);
    }
}

TEST(VehicleEntries, TheExactPlateWinsOverAPlateThatContainsIt) {
    // "123" is listed before "12": each plate finds its own entry, and so do
    // the description and icon lookups.
    const QStringList entries{"123 :: Camión", "12 :: Furgoneta", "A12B :: Moto"};
    // `"12"` is contained in `"123"`, which comes first, yet the exact entry at index 1 is
    // returned.
    EXPECT_EQ(FindPlateEntry(entries, "12"), 1);
    EXPECT_EQ(FindPlateEntry(entries, "123"), 0);
    EXPECT_EQ(FindPlateEntry(entries, "A12B"), 2);
    EXPECT_EQ(FindPlateEntry(entries, "2B"), 2); // no exact entry: one containing it
    EXPECT_EQ(FindPlateEntry(entries, "XYZ"), -1);
    EXPECT_EQ(FindPlateEntry(entries, ""), -1);

    const ws::ArrayOfPlateInfo plates{vehicle("123", "Camión", "camion.bmp"),
                                      vehicle("12", "Furgoneta", "furgo.bmp")};
    // Vehicle lookup takes exact plates only: `"1"` is contained in both plates and finds neither.
    ASSERT_NE(FindPlateInfo(plates, "12"), nullptr);
    EXPECT_EQ(FindPlateInfo(plates, "12")->Description, "Furgoneta");
    EXPECT_EQ(FindPlateInfo(plates, "1"), nullptr);
}

// ---- Marker popup -----------------------------------------------------------------

TEST(VehicleDrawingTest, SameDrawingComparesTheOptionsAndEachVehicleEvenOfASharedList) {
    // Each call makes a new shared list, so two lists can hold equal vehicles at different
    // addresses.
    const auto list = [](const QString& description) {
        return std::make_shared<const ws::ArrayOfPlateInfo>(
            ws::ArrayOfPlateInfo{vehicle("1", "Uno", "camion.bmp"), vehicle("2", description)});
    };
    VehicleDrawing a;
    a.plates = list("Dos");
    a.selectedPlate = QStringLiteral("2");
    // Copies `a` and applies one change, so each check below differs from `a` in a single field.
    const auto changed = [&a](const std::function<void(VehicleDrawing&)>& change) {
        VehicleDrawing b = a;
        change(b);
        return b;
    };
    EXPECT_TRUE(SameDrawing(a, a));
    // A different list with the same vehicles counts as the same drawing, so the contents are
    // compared, not the pointer.
    EXPECT_TRUE(SameDrawing(a, changed([&](VehicleDrawing& b) { b.plates = list("Dos"); })));
    EXPECT_FALSE(SameDrawing(a, changed([&](VehicleDrawing& b) { b.plates = list("Otro"); })));
    // Sharing the list, the options still count.
    EXPECT_FALSE(SameDrawing(a, changed([](VehicleDrawing& b) { b.keepLineBreaks = true; })));
    EXPECT_FALSE(SameDrawing(a, changed([](VehicleDrawing& b) { b.onlySelectedPlate = true; })));
    EXPECT_FALSE(SameDrawing(a, changed([](VehicleDrawing& b) { b.selectedPlate.clear(); })));
    EXPECT_FALSE(SameDrawing(a, changed([](VehicleDrawing& b) { b.tempFolder = "/t/"; })));
}

TEST(VehiclePopup, ExactHtmlUnderASpanishLocale) {
    const ScopedLocale spanish(QLocale(QLocale::Spanish, QLocale::Spain));
    // One hour ahead of UTC all year.
    qev::TimeZoneRule rule;
    rule.Bias = -60;
    const qev::ScopedTimeZoneRules zone(std::make_shared<qev::FixedTimeZoneRules>(rule));

    // The float speed 1234.56789 is stored as about 1234.56787, which is the value the expected
    // text shows with a decimal comma.
    ws::msgGps r = read(-3.70379f, 40.41678f, 1234.56789f);
    r.Address =
        QStringLiteral(R"({"place_id":1,"display_name":"Calle <Mayor> & \"Sol\", Madrid"})");
    // At 23:30:15 UTC, one hour ahead is 00:30:15 on the next day, shown below as 06/03/2024
    // 00:30:15.
    r.dateGPS =
        ws::TXSDateTime::fromQDateTime(QDateTime(QDate(2024, 3, 5), QTime(23, 30, 15), Qt::UTC));
    ws::OBD2Metric rpm;
    rpm.MetricType = ws::OBD2MetricTypes::ENGINE_RPM;
    rpm.MetricValue = QStringLiteral("<b>3000</b>");
    ws::OBD2Metric fuel;
    fuel.MetricType = ws::OBD2MetricTypes::FUEL_LEVEL;
    fuel.MetricValue = QStringLiteral("75 %");
    r.ODB2Detail = {rpm, fuel};

    // The plate is escaped too: `A<1>` appears as `A&lt;1&gt;`.
    const QString head = QStringLiteral(
        "<html><body><p class='popupFont' style='width:350px;'><font color='black'><strong>"
        "A&lt;1&gt;</strong><br /><br /></font>"
        "<font color='black'>Descripción: </font><font color='gray'>");
    // The address is the JSON's `display_name`, HTML-escaped. Metric values are escaped and
    // labelled by type, in the order given.
    const QString tail =
        QStringLiteral("<br /><br /></font>"
                       "<font color='black'>Posición actual: </font><font color='gray'>"
                       "Calle &lt;Mayor&gt; &amp; &quot;Sol&quot;, Madrid<br /><br /></font>"
                       "<font color='black'>Velocidad actual: </font><font color='gray'>1234,56787 "
                       "km/h<br /><br /></font>"
                       "<font color='black'>Última lectura recibida: </font><font "
                       "color='gray'>06/03/2024 00:30:15<br /><br /></font>"
                       "<font color='black'>RPM: </font><font "
                       "color='gray'>&lt;b&gt;3000&lt;/b&gt;<br /><br /></font>"
                       "<font color='black'>Nivel de combustible: </font><font color='gray'>75 "
                       "%<br /><br /></font>"
                       "</p></body></html>");
    // The description is escaped before its line break becomes two blanks, or `" <br />"` when
    // breaks are kept.
    const QString description = QStringLiteral("Reparto & <i>frío</i>\r\nturno 2");
    EXPECT_EQ(VehiclePopupHtml("A<1>", description, false, r),
              head + QStringLiteral("Reparto &amp; &lt;i&gt;frío&lt;/i&gt;  turno 2") + tail);
    EXPECT_EQ(VehiclePopupHtml("A<1>", description, true, r),
              head + QStringLiteral("Reparto &amp; &lt;i&gt;frío&lt;/i&gt; <br />turno 2") + tail);
}

TEST(VehiclePopup, ValuesOfAReadWithoutDateAddressOrDecimals) {
    const ScopedLocale spanish(QLocale(QLocale::Spanish, QLocale::Spain));
    // Whole values get no decimals, a tiny value rounds to `"0"`, and the Spanish decimal comma is
    // used without thousands grouping.
    EXPECT_EQ(FormatSpeed(80), "80");
    EXPECT_EQ(FormatSpeed(0.000004), "0");
    EXPECT_EQ(FormatSpeed(12.5), "12,5");
    EXPECT_EQ(FormatSpeed(123456.5), "123456,5"); // no thousands separator
    EXPECT_EQ(LocalDateText(std::nullopt), "");

    // With no address or date, those fields are empty right up to their `<br />`, and speed 0
    // gives `"0 km/h"`.
    const QString html = VehiclePopupHtml("X", "", false, read(1, 2, 0));
    EXPECT_TRUE(html.contains("Posición actual: </font><font color='gray'><br /><br />"))
        << html.toStdString();
    EXPECT_TRUE(html.contains("Última lectura recibida: </font><font color='gray'><br /><br />"));
    EXPECT_TRUE(html.contains("Velocidad actual: </font><font color='gray'>0 km/h"));
}

// ---- Icon pictures -----------------------------------------------------------------

class VehiclePicturesTest : public qevtest::Test {
protected:
    void SetUp() override {
        qevtest::Test::SetUp();
        // Icons and converted pictures live in separate folders under the test's root, so the PNGs
        // never land beside the bitmaps.
        icons_ = folders().root() + "/vi/";
        temp_ = folders().root() + "/tmp/";
        ASSERT_TRUE(QDir().mkpath(icons_));
        ASSERT_TRUE(QDir().mkpath(temp_));
    }
    // A failed save is reported with `EXPECT`, not `ASSERT`, so the helper can still return the
    // path.
    QString writeBitmap(const QString& name, const QImage& image) {
        const QString file = icons_ + name;
        EXPECT_TRUE(image.save(file, "BMP"));
        return file;
    }
    QString icons_, temp_;
};

TEST_F(VehiclePicturesTest, TheTopLeftColourBecomesTransparentInAPngNamedAfterTheBitmap) {
    const QString bitmap = writeBitmap("truck.bmp", sampleBitmap(qRgb(10, 200, 30)));
    // The PNG goes to the temporary folder and takes the bitmap's base name: `truck.bmp` becomes
    // `<temp>/truck.png`.
    const QString png = BitmapFileToPng(bitmap, temp_);
    ASSERT_EQ(png, temp_ + "truck.png");
    QImage image;
    ASSERT_TRUE(image.load(png, "PNG"));
    ASSERT_EQ(image.size(), QSize(3, 2));
    // Converting to `ARGB32` gives every pixel an alpha to read, whatever format the PNG loaded
    // as.
    image = image.convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(2, 0)), 0); // the same colour elsewhere
    EXPECT_EQ(image.pixel(1, 0), qRgba(10, 200, 30, 255));
    EXPECT_EQ(image.pixel(2, 1), qRgba(0, 0, 0, 255));

    // Not a picture, or no file: no PNG.
    QFile broken(icons_ + "broken.bmp");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a bitmap");
    broken.close();
    // A file that does not decode and a file that does not exist both give an empty path.
    EXPECT_EQ(BitmapFileToPng(icons_ + "broken.bmp", temp_), "");
    EXPECT_EQ(BitmapFileToPng(icons_ + "missing.bmp", temp_), "");
}

TEST_F(VehiclePicturesTest, ThePngIsWrittenAgainOnlyWhenTheBitmapChanged) {
    const QString bitmap = writeBitmap("truck.bmp", sampleBitmap(qRgb(10, 200, 30)));
    const QString png = BitmapFileToPng(bitmap, temp_);
    ASSERT_FALSE(png.isEmpty());
    // Mark the PNG so that a rewrite shows.
    const QDateTime marked = QDateTime::currentDateTime().addDays(-3);
    {
        QFile file(png);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Setting the PNG's time three days back means any rewrite shows as a changed modification
        // time.
        ASSERT_TRUE(file.setFileTime(marked, QFileDevice::FileModificationTime));
    }
    const auto pngTime = [&] { return QFileInfo(png).lastModified().toSecsSinceEpoch(); };

    EXPECT_EQ(BitmapFileToPng(bitmap, temp_), png);
    // An unchanged time proves the second conversion did not write the file.
    EXPECT_EQ(pngTime(), marked.toSecsSinceEpoch());

    // A new picture of the same size: the modification time tells.
    writeBitmap("truck.bmp", sampleBitmap(qRgb(0, 0, 255)));
    {
        QFile file(bitmap);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // A stamp 60 seconds ahead makes the bitmap newer than the PNG, even when both were
        // written within the same second.
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(60),
                                     QFileDevice::FileModificationTime));
    }
    EXPECT_EQ(BitmapFileToPng(bitmap, temp_), png);
    EXPECT_NE(pngTime(), marked.toSecsSinceEpoch());
    QImage image(png);
    EXPECT_EQ(image.convertToFormat(QImage::Format_ARGB32).pixel(1, 0), qRgba(0, 0, 255, 255));

    // A PNG of that name that this conversion did not make is replaced.
    ASSERT_TRUE(QFile::remove(png));
    // The bitmap's time is not touched here, so the 4 x 4 PNG is not replaced because of a newer
    // bitmap.
    ASSERT_TRUE(QImage(4, 4, QImage::Format_RGB32).save(png, "PNG"));
    EXPECT_EQ(BitmapFileToPng(bitmap, temp_), png);
    EXPECT_EQ(QImage(png).size(), QSize(3, 2));
}

// The reader counts a read as torn when the file opened but did not decode, or decoded to a size
// other than 3 x 2.
TEST_F(VehiclePicturesTest, AReaderNeverSeesAHalfWrittenPng) {
    // The refresh and the start-up convert on their own threads while the
    // page reads the pictures: a rewrite must replace the file whole.
    const QString bitmap = writeBitmap("truck.bmp", sampleBitmap(qRgb(10, 200, 30)));
    const QString png = BitmapFileToPng(bitmap, temp_);
    ASSERT_FALSE(png.isEmpty());
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, reads{0};
    std::thread reader([&] {
        while (!done) {
            QFile file(png);
            // A failed open is retried without being counted, since the file can be briefly
            // missing while it is replaced.
            if (!file.open(QIODevice::ReadOnly))
                continue;
            QImage image;
            if (!image.loadFromData(file.readAll(), "PNG") || image.size() != QSize(3, 2))
                ++torn;
            ++reads;
        }
    });
    const QDateTime start = QDateTime::currentDateTime();
    // Stamps `start+1` through `start+150` are all distinct, so each of the 150 conversions sees a
    // changed bitmap.
    for (int round = 1; round <= 150; ++round) {
        // A new stamp each round, so every conversion writes the file again.
        QFile file(bitmap);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(start.addSecs(round), QFileDevice::FileModificationTime));
        file.close();
        ASSERT_EQ(BitmapFileToPng(bitmap, temp_), png);
    }
    // The reader is joined before its counters are read. `reads > 0` shows that it actually ran
    // alongside the rewrites.
    done = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(torn.load(), 0);
}

TEST_F(VehiclePicturesTest, ListIconIsTwentyPixelsSquareWithBlackTransparent) {
    // A 40 x 40 bitmap with a red top-left quarter on black becomes a 20 x 20 icon. Pixel (2,2)
    // comes from the red part and stays opaque; (18,18) comes from black and turns transparent.
    QImage bitmap(40, 40, QImage::Format_RGB32);
    bitmap.fill(qRgb(0, 0, 0));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            bitmap.setPixel(x, y, qRgb(200, 0, 0));
    const QImage icon = PlateListIcon(writeBitmap("car.bmp", bitmap));
    ASSERT_EQ(icon.size(), QSize(20, 20));
    EXPECT_EQ(icon.pixel(2, 2), qRgba(200, 0, 0, 255));
    EXPECT_EQ(qAlpha(icon.pixel(18, 18)), 0);
    // A missing file and an empty name both give a null image.
    EXPECT_TRUE(PlateListIcon(icons_ + "missing.bmp").isNull());
    EXPECT_TRUE(PlateListIcon(QString()).isNull());
}

TEST_F(VehiclePicturesTest, PlateListEntriesIconsAndOnePicturePerIconFile) {
    writeBitmap("camion.bmp", sampleBitmap(qRgb(1, 2, 3)));
    writeBitmap("moto.bmp", sampleBitmap(qRgb(4, 5, 6)));
    // A plate listed twice takes the first vehicle's description and icon.
    const PlateList list =
        MakePlateList({vehicle("1", "Uno\nA", "camion.bmp"), vehicle("2", "Dos", "moto.bmp"),
                       vehicle("3", "Tres", "camion.bmp"), vehicle("1", "Otro", "moto.bmp"),
                       vehicle("4", "Cuatro", "nothere.bmp"), vehicle("5", "Cinco", "")},
                      icons_);
    EXPECT_EQ(list.plates->size(), 6u);
    EXPECT_EQ(list.entries, (QStringList{"1 :: Uno A", "2 :: Dos", "3 :: Tres", "1 :: Uno A",
                                         "4 :: Cuatro", "5 :: Cinco"}));
    const QString truck = icons_ + "camion.bmp", bike = icons_ + "moto.bmp";
    EXPECT_EQ(list.iconFiles, (QStringList{truck, bike, truck, truck, "", ""}));
    EXPECT_EQ(list.byPlate.value("1", -1), 0);
    EXPECT_EQ(list.byPlate.value("4", -1), 4);
    ASSERT_EQ(list.listIcons.size(), 2);
    EXPECT_EQ(list.listIcons.value(truck), PlateListIcon(truck));
    EXPECT_EQ(list.listIcons.value(bike), PlateListIcon(bike));
}

TEST_F(VehiclePicturesTest, MarkerCallsInOrderWithEachVehiclesOwnPictureAndPopup) {
    writeBitmap("camion.bmp", sampleBitmap(qRgb(1, 2, 3)));
    // The plates are out of step with the positions: `"7"` is not listed, `"12"` has no icon and
    // `"9"`'s icon file is missing.
    const ws::ArrayOfPlateInfo plates{vehicle("123", "Camión\nrojo", "camion.bmp"),
                                      vehicle("12", "Furgoneta", ""),
                                      vehicle("9", "Missing icon", "nothere.bmp")};
    const ws::ArrayOfPlateTramaGPS positions{
        position("12", {read(-3.5f, 40.25f)}),
        position("123", {read(1, 2), read(1.5f, 2.5f)}), // two reads: two markers
        position("7", {}),                               // no read: nothing
        position("9", {read(0, 0)})};
    // Built once for the list, converting each existing icon into the temporary folder. Its
    // pictures are then looked up per vehicle.
    VehiclePictures pictures(plates, icons_, temp_);
    EXPECT_EQ(GetPlateIconFile(plates, "123", icons_), icons_ + "camion.bmp");
    // An empty icon name and a missing icon file both give an empty path.
    EXPECT_EQ(GetPlateIconFile(plates, "12", icons_), "");
    EXPECT_EQ(GetPlateIconFile(plates, "9", icons_), "");

    const QString png = temp_ + "camion.png";
    // Each marker call carries the popup built with line breaks kept, matching the `true` passed
    // to `VehicleMarkerCalls`.
    const auto add = [&](const ws::PlateTramaGPS& entry, std::size_t i, const QString& description,
                         const QString& picture) {
        return PageCalls::addActualPosition(
            entry.Plate, entry.trama[i].Longitude, entry.trama[i].Latitude,
            VehiclePopupHtml(entry.Plate, description, true, entry.trama[i]), picture);
    };
    // Markers follow the positions' order, not the plates' order. Vehicles without a converted
    // picture get `"qev.jpg"`.
    const QStringList expected{
        add(positions[0], 0, "Furgoneta", "qev.jpg"), add(positions[1], 0, "Camión\nrojo", png),
        add(positions[1], 1, "Camión\nrojo", png), add(positions[3], 0, "Missing icon", "qev.jpg")};
    EXPECT_EQ(VehicleMarkerCalls(positions, true, pictures, false, "12"), expected);
    // The popup keeps its line break (as a script string, "<" is escaped).
    EXPECT_TRUE(expected[1].contains(QStringLiteral(R"(Camión\u003Cbr />rojo)")));
    EXPECT_TRUE(expected[0].startsWith(R"(addActualPosition("12", -3.5, 40.25, )"));

    // Only the selected vehicle shown: the page is told after the markers.
    EXPECT_EQ(VehicleMarkerCalls(positions, true, pictures, true, "12"),
              expected + QStringList{PageCalls::onlyVisibleThisVehicle("12")});
    EXPECT_EQ(VehicleMarkerCalls(positions, true, pictures, true, ""),
              expected + QStringList{PageCalls::onlyVisibleThisVehicle("")});
}

// ---- The page text of a whole redraw, pinned ------------------------------------------

// A fixed fleet with every kind of text the escaping meets (quotes, markup,
// line breaks, control and non-Latin characters, a plate that closes a script
// element), reads with and without address, date and metrics on both sides of
// a daylight-saving change, a vehicle listed twice, one not listed and one
// without reads. The page text it gives is kept in a file: any change to the
// calls, their order or a single character of their text shows here.
class VehicleScriptGoldenTest : public VehiclePicturesTest {
protected:
    // Builds a read with a UTC date, so the popup shows that date converted to the zone rules then
    // in force.
    static ws::msgGps dated(float lon, float lat, float speed, const QDateTime& utc) {
        ws::msgGps r = read(lon, lat, speed);
        r.dateGPS = ws::TXSDateTime::fromQDateTime(utc);
        return r;
    }

    // The page texts of the fleet, the temporary folder written "<TEMP>/".
    QString pageTexts() {
        // `camion.bmp` exists, so `1234-ABC` gets a converted picture, while `X</script>` names a
        // missing file.
        writeBitmap("camion.bmp", sampleBitmap(qRgb(1, 2, 3)));
        VehicleDrawing drawing;
        drawing.plates = std::make_shared<const ws::ArrayOfPlateInfo>(ws::ArrayOfPlateInfo{
            vehicle("1234-ABC", "Camión \"frigo\"\r\nturno 'A' & <b>B</b>\bfin", "camion.bmp"),
            vehicle("12",
                    QStringLiteral("Línea1\nLínea2") + QChar(0x2028) +
                        QStringLiteral("sep\ttab\\barra") + QChar(1) + QStringLiteral("x"),
                    ""),
            vehicle("X</script>", QStringLiteral("emoji \U0001F69A ok <!-- -->"), "nothere.bmp"),
            vehicle("DUP", "first"), vehicle("DUP", "second")});
        drawing.iconsFolder = icons_;
        drawing.tempFolder = temp_;

        // The July read is in summer time and the January read is in winter time, so two offsets
        // show in one run.
        ws::msgGps summer = dated(-3.703789f, 40.416775f, 87.123456f,
                                  QDateTime(QDate(2024, 7, 1), QTime(10, 0, 0), Qt::UTC));
        summer.Address = QStringLiteral(
            R"({"place_id":7,"display_name":"Calle \"Mayor\" 1 <bajo> & 'C', Madrid\\Centro"})");
        ws::OBD2Metric rpm;
        rpm.MetricType = ws::OBD2MetricTypes::ENGINE_RPM;
        rpm.MetricValue = QStringLiteral("<3000>");
        ws::OBD2Metric fuel;
        fuel.MetricType = ws::OBD2MetricTypes::FUEL_LEVEL;
        fuel.MetricValue = QStringLiteral("75 % \"lleno\"");
        summer.ODB2Detail = {rpm, fuel};
        const ws::msgGps winter = dated(-0.000001f, 0.5f, 120.5f,
                                        QDateTime(QDate(2024, 1, 15), QTime(23, 59, 59), Qt::UTC));
        const ws::ArrayOfPlateTramaGPS positions{
            position("1234-ABC", {summer, winter}),
            position("12", {read(2.1734f, 41.3851f, 0)}),
            position("UNLISTED", {read(-8.5448f, 42.8782f, 3.25f)}),
            position("DUP", {read(1, 2, 55)}),
            position("EMPTY", {}),
            position("X</script>",
                     {dated(179.999999f, -89.5f, 0.000001f,
                            QDateTime(QDate(2024, 10, 27), QTime(0, 59, 59), Qt::UTC))})};

        QString text;
        // Each section gets a `==`-framed title line, its body and a newline, so a changed line in
        // the file points to its section.
        const auto section = [&](const QString& title, const QString& body) {
            text += QStringLiteral("== ") + title + QStringLiteral(" ==\n") + body +
                    QStringLiteral("\n");
        };
        drawing.keepLineBreaks = true;
        drawing.onlySelectedPlate = true;
        drawing.selectedPlate = "12";
        section("calls: line breaks kept, only the selected vehicle",
                LastPositionsCalls(positions, drawing).join(QLatin1Char('\n')));
        section("refresh script: the same", VehicleCallsScript(positions, drawing, true));
        drawing.keepLineBreaks = false;
        drawing.onlySelectedPlate = false;
        section("calls: line breaks as blanks, every vehicle",
                LastPositionsCalls(positions, drawing).join(QLatin1Char('\n')));
        // Even with no positions, the refresh script is recorded as it stands.
        section("refresh script: no positions", VehicleCallsScript({}, drawing, true));
        drawing.onlySelectedPlate = true;
        // Runs of at most two reads each, with only the selected vehicle shown.
        section("runs of two reads, only the selected vehicle",
                VehicleSliceScripts(positions, drawing, 2).join(QLatin1Char('\n')));
        drawing.onlySelectedPlate = false;
        section("runs: no positions", VehicleSliceScripts({}, drawing, 2).join(QLatin1Char('\n')));

        // Without the clearing call the script is the batch of the marker
        // calls alone, also when they are one or none.
        VehiclePictures pictures(*drawing.plates, drawing.iconsFolder, drawing.tempFolder);
        const ws::ArrayOfPlateTramaGPS one{positions[1]};
        // Three sets: all positions, a single entry, and none, given by a null pointer that
        // becomes an empty array.
        for (const auto* set :
             {&positions, &one, static_cast<const ws::ArrayOfPlateTramaGPS*>(nullptr)})
            for (const bool only : {false, true}) {
                drawing.onlySelectedPlate = only;
                const ws::ArrayOfPlateTramaGPS reads = set ? *set : ws::ArrayOfPlateTramaGPS{};
                // With the clearing call off, the script is just the batched marker calls, for
                // each set and both settings of `onlySelected`.
                EXPECT_EQ(VehicleCallsScript(reads, drawing, false),
                          PageScriptBatcher::join(VehicleMarkerCalls(reads, false, pictures, only,
                                                                     drawing.selectedPlate)))
                    << reads.size() << " entries, only selected " << only;
            }
        // Replacing the temporary folder keeps the recorded text the same wherever the test runs.
        return text.replace(temp_, QStringLiteral("<TEMP>/"));
    }
};

TEST_F(VehicleScriptGoldenTest, TheFleetsPageTextStaysAsRecorded) {
    const ScopedLocale spanish(QLocale(QLocale::Spanish, QLocale::Spain));
    // The named zone makes summer and winter reads fall on different offsets.
    const qev::ScopedTimeZoneRules zone(
        std::make_shared<qev::NamedTimeZoneRules>(QByteArrayLiteral("Europe/Madrid")));
    const QString actual = pageTexts();
    const QString golden = QStringLiteral(QEV_MAINWINDOW_TEST_DATA "/vehicle-page-text.txt");
    // QEV_RECORD_GOLDEN=1 writes the file anew (then review its diff).
    if (qEnvironmentVariableIntValue("QEV_RECORD_GOLDEN") == 1) {
        QFile out(golden);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(actual.toUtf8());
    }
    QFile in(golden);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << golden.toStdString();
    const QString expected = QString::fromUtf8(in.readAll());
    const QStringList expectedLines = expected.split(QLatin1Char('\n'));
    const QStringList actualLines = actual.split(QLatin1Char('\n'));
    // Lines are compared up to the shorter text; the first differing line stops the test and gives
    // its number. The size check then catches lines added or lost at the end.
    for (qsizetype i = 0; i < std::min(expectedLines.size(), actualLines.size()); ++i)
        ASSERT_EQ(actualLines[i].toStdString(), expectedLines[i].toStdString()) << "line " << i + 1;
    EXPECT_EQ(actualLines.size(), expectedLines.size());
}

TEST_F(VehicleScriptGoldenTest, ALargeFleetWrittenBySeveralThreadsGivesTheSameScript) {
    const ScopedLocale spanish(QLocale(QLocale::Spanish, QLocale::Spain));
    const qev::ScopedTimeZoneRules zone(
        std::make_shared<qev::NamedTimeZoneRules>(QByteArrayLiteral("Europe/Madrid")));
    writeBitmap("camion.bmp", sampleBitmap(qRgb(1, 2, 3)));
    VehicleDrawing drawing;
    drawing.iconsFolder = icons_;
    drawing.tempFolder = temp_;
    drawing.keepLineBreaks = true;
    ws::ArrayOfPlateInfo plates;
    ws::ArrayOfPlateTramaGPS positions;
    // Enough reads for several threads; entries with none, one and two
    // reads, dates over several years.
    for (int i = 0; i < 9000; ++i) {
        const QString plate = QStringLiteral("V%1").arg(i);
        plates.push_back(vehicle(plate, QStringLiteral("Veh\u00edculo <%1>\nl\u00ednea").arg(i),
                                 i % 3 ? QString() : QStringLiteral("camion.bmp")));
        std::vector<ws::msgGps> reads;
        for (int r = 0; r < i % 3; ++r)
            reads.push_back(dated(float(i % 360) - 180.f, float(i % 170) - 85.f, float(i) / 7.f,
                                  QDateTime(QDate(2019 + i % 7, 1 + i % 12, 1 + i % 28),
                                            QTime(i % 24, i % 60, r), Qt::UTC)));
        positions.push_back(position(plate, std::move(reads)));
    }
    drawing.plates = std::make_shared<const ws::ArrayOfPlateInfo>(std::move(plates));
    // With the clearing call on, the script must equal the batched calls of one single-threaded
    // `LastPositionsCalls`.
    const QString script = VehicleCallsScript(positions, drawing, true);
    EXPECT_EQ(script, PageScriptBatcher::join(LastPositionsCalls(positions, drawing)));
    // Each read gives exactly one marker call, so the count is 0·3000 + 1·3000 + 2·3000 = 9000.
    EXPECT_EQ(script.count(QStringLiteral("addActualPosition(")), 9000);
}

// ---- Selection icon --------------------------------------------------------------

TEST(VehicleIconFlight, StepsOfTwentyPixelsTowardsTheVehicleList) {
    // Label 40 wide: the list starts at x = 100. Pointer 60 further right and
    // 80 down: 100 pixels away, five steps, the last one at the list.
    const QList<QPoint> path = IconFlightPath(QPoint(160, 80), 40);
    // The offset (-60, -80) is 100 pixels long, so each step of 20 moves (-12, -16): 160−12 = 148
    // and 80−16 = 64, down to (100, 0) on the fifth step.
    EXPECT_EQ(path, (QList<QPoint>{{148, 64}, {136, 48}, {124, 32}, {112, 16}, {100, 0}}));
    EXPECT_TRUE(IconFlightPath(QPoint(100, 0), 40).isEmpty()); // already there
    // At 10 pixels away, less than one step of 20 remains, so no steps are made.
    EXPECT_TRUE(IconFlightPath(QPoint(110, 0), 40).isEmpty()); // closer than a step
}

} // namespace
