// XML text of data objects, text files and deep copies.

#include "tests/support/TestEnv.h"
#include "tests/webservice/ModelSamples.h"
#include "webservice/uRemotable.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace qev;
using namespace WebServiceGPS;

namespace {

// An unopenable file yields a marker text, so a comparison fails with a visible value rather than
// matching an expected empty file.
QByteArray fileBytes(const QString& fileName) {
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// WriteOnly truncates, so each case starts from exactly these bytes. A failed ASSERT returns only
// from this helper, but the test is still marked failed.
void writeBytes(const QString& fileName, const QByteArray& bytes) {
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The shape RemotableToXML writes: a NodeName root in the maker's namespace holding the fields, so
// expected texts need list only the fields.
QString element(const char* fields) {
    return QStringLiteral("<NodeName xmlns=\"%1\">%2</NodeName>")
        .arg(QString::fromLatin1(kMakerNamespace), QString::fromUtf8(fields));
}

// A name and body with characters that need escaping or a carriage return, a fence with three
// points, two plates and two intervals. The copy and file tests rely on it differing from a
// default TFenceAlert.
TFenceAlert sampleAlert() {
    TFenceAlert alert;
    alert.Id = "A-1";
    alert.Name_ = QStringLiteral("Almacén <norte> & sur");
    alert.Active = true;
    alert.Fence.emplace();
    alert.Fence->Type_ = PolygonType::PTArea;
    alert.Fence->Color = 255;
    alert.Fence->Points = {TPoint{0, 40.5f, -3.25f}, TPoint{1, 40.75f, -3.5f},
                           TPoint{2, 40.625f, -3.125f}};
    alert.Plates = {"1234ABC", "5678DEF"};
    alert.ActivationTimeInterval.emplace();
    alert.ActivationTimeInterval->Name_ = "Laborables";
    alert.ActivationTimeInterval->Intervals = {TTimeInterval{WeekDay::WDMonday, 800, 1800},
                                               TTimeInterval{WeekDay::WDFriday, 800, 1500}};
    alert.Body = "Entrada\r\nen zona";
    return alert;
}

} // namespace

// ---- XML text -------------------------------------------------------------------

TEST(RemotableXml, IsTheNodeNameElementAloneInTheMakersNamespace) {
    PlateInfo plate;
    plate.Plate = "1234ABC";
    // Fields left at their defaults are still written: IMEI 0 and Enabled false appear although
    // only Plate was set.
    EXPECT_EQ(RemotableToXML(plate),
              element("<Plate>1234ABC</Plate><IMEI>0</IMEI><Enabled>false</Enabled>"));

    Group group;
    group.Name_ = "Jefes";
    group.Privileges = {UserPrivilege::UPAdminVehicles, UserPrivilege::UPAddTask};
    // An array of enumeration values is written as one element per item, named after the
    // enumeration and holding the value's name.
    EXPECT_EQ(RemotableToXML(group),
              element("<Name>Jefes</Name><Privileges><UserPrivilege>UPAdminVehicles</UserPrivilege>"
                      "<UserPrivilege>UPAddTask</UserPrivilege></Privileges>"));
}

TEST(RemotableXml, EveryDataClassReadsBackEqual) {
    // Every data class of the model, filled with seed 3: the reread object must equal the original
    // and must write back the very same text.
    for (const ClassInfo* info : model().dataClasses) {
        SCOPED_TRACE(info->name);
        wstest::AnyObject original = wstest::makeObject(*info);
        wstest::fillSample(*info, original.get(), 3);
        const QString xml = RemotableToXML(*info, original.get());
        EXPECT_TRUE(xml.startsWith(u"<NodeName xmlns=\"")) << xml.left(80).toStdString();

        wstest::AnyObject back = wstest::makeObject(*info);
        QString error;
        ASSERT_TRUE(XMLToRemotable(xml, *info, back.get(), &error)) << error.toStdString();
        EXPECT_TRUE(info->equal(original.get(), back.get())) << xml.toStdString();
        EXPECT_EQ(RemotableToXML(*info, back.get()), xml);
    }
}

TEST(RemotableXml, ReadingFillsOnlyTheFieldsOfTheTextAndKeepsBlanks) {
    Destination place;
    place.Id = 7;
    place.Description = "Antes";
    place.Observation = "Se queda";
    // Fields missing from the text keep their values (Id 7 and Observation), and a blank-only text
    // is kept as it is, not trimmed.
    ASSERT_TRUE(
        XMLToRemotable(element("<Description>  </Description><Latitude>40.5</Latitude>"), place));
    EXPECT_EQ(place.Id, 7);
    EXPECT_EQ(place.Description, "  ");
    EXPECT_EQ(place.Latitude, 40.5f);
    EXPECT_EQ(place.Observation, "Se queda");

    // An encoding named by a declaration does not apply to a text.
    User user;
    // The declaration names another encoding, but the QString already holds characters, so the
    // name reads back unchanged.
    ASSERT_TRUE(XMLToRemotable(u"<?xml version=\"1.0\" encoding=\"windows-1252\"?>"
                               u"<NodeName><Name>Íñigo</Name></NodeName>",
                               user));
    EXPECT_EQ(user.Name_, QStringLiteral("Íñigo"));
}

TEST(RemotableXml, AFailedReadLeavesTheObjectAsItWas) {
    PlateInfo plate;
    plate.Plate = "1234ABC";
    plate.IMEI = 42;
    const PlateInfo before = plate;
    // A bad number, text that is not well-formed, an empty text and a file name. Each must fail
    // with a message and leave plate equal to before.
    const char16_t* texts[] = {
        u"<NodeName><Plate>X</Plate><IMEI>abc</IMEI></NodeName>", // a value that is no number
        u"<NodeName><Plate>X</Plate>",                            // not well-formed
        u"",
        u"plates.xml", // a file name is not XML
    };
    for (const char16_t* text : texts) {
        QString error;
        EXPECT_FALSE(XMLToRemotable(QStringView(text), plate, &error))
            << QStringView(text).toString().toStdString();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(plate, before);
    }
}

// ---- Tasks with extra texts ---------------------------------------------------------

TEST(RemotableXml, TaskWithExtraTextsKeepsThemInItsOwnElement) {
    RouteWithAdditionalInfo task;
    task.Id = "R-1";
    task.destination_.emplace();
    task.destination_->Id = 12;
    task.DatePending = TXSDateTime::fromUtcMSecs(1473775500000LL);
    // The empty string in the middle must survive as an empty element of its own.
    task.additionalInfo = {"Cliente: Pérez", "", "Muelle 3"};

    const QString xml = RemotableToXML(task);
    EXPECT_TRUE(xml.endsWith(u"<additionalInfo><string>Cliente: Pérez</string><string></string>"
                             u"<string>Muelle 3</string></additionalInfo></NodeName>"))
        << xml.toStdString();
    RouteWithAdditionalInfo back;
    // A stale value, so the check shows that reading replaces the list rather than appending to
    // it.
    back.additionalInfo = {"viejo"};
    ASSERT_TRUE(XMLToRemotable(xml, back));
    EXPECT_EQ(back, task);

    // A plain task reads the same text without the extra texts, and its own
    // text leaves a task's extra texts alone.
    Route route;
    // Route has no field for the additionalInfo element and reads the rest of the text.
    ASSERT_TRUE(XMLToRemotable(xml, route));
    EXPECT_EQ(route, static_cast<const Route&>(task));
    RouteWithAdditionalInfo other;
    other.additionalInfo = {"propio"};
    // The Route's text has no additionalInfo element, so other keeps its own list.
    ASSERT_TRUE(XMLToRemotable(RemotableToXML(route), other));
    EXPECT_EQ(static_cast<const Route&>(other), route);
    EXPECT_EQ(other.additionalInfo, ArrayOfString{"propio"});

    RouteWithAdditionalInfo bare;
    // An empty list writes no element at all.
    EXPECT_FALSE(RemotableToXML(bare).contains(u"additionalInfo"));
}

// ---- Files ------------------------------------------------------------------------

class RemotableFiles : public qevtest::Test {
protected:
    // Files go under this test's own data folder, so each test starts with none.
    QString path(const QString& name) const { return QDir(folders().dataDir()).filePath(name); }
};

TEST_F(RemotableFiles, SavedTextIsUtf8WithoutMarkOrLineEnd) {
    const QString name = path("nota.txt");
    // 200 bytes first, more than the saved text takes, so the check shows that saving truncates
    // rather than writing over the start.
    writeBytes(name, QByteArray(200, 'x'));
    const QString text = QStringLiteral("Camión § € Łódź 漢字\r\nfin");
    ASSERT_TRUE(SaveTextToFile(name, text));
    // Exactly the text's UTF-8 bytes: no mark in front, nothing added at the end, and the \r\n
    // kept as written.
    EXPECT_EQ(fileBytes(name), text.toUtf8());
    EXPECT_EQ(LoadTextFromFile(name), text);

    ASSERT_TRUE(SaveTextToFile(name, u""));
    EXPECT_EQ(fileBytes(name), QByteArray());

    QString error;
    // A missing folder is not created: the save fails and reports why.
    EXPECT_FALSE(SaveTextToFile(path("no/such/folder/nota.txt"), text, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(LoadTextFromFile(path("missing.txt"), &error));
    EXPECT_TRUE(error.contains(u"missing.txt"));
}

// Each case overwrites the same file and loads it back; on failure the bytes are printed in hex to
// tell the cases apart.
TEST_F(RemotableFiles, ReadsUtf8MarkedTextsAndOlderWindows1252Files) {
    const struct {
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"Cami\xc3\xb3n \xe2\x82\xac", QStringLiteral("Camión €")},
        {"\xef\xbb\xbf"
         "Cami\xc3\xb3n",
         QStringLiteral("Camión")},
        {QByteArray("\xff\xfe"
                    "C\0a\0\xf1\0",
                    8),
         QStringLiteral("Cañ")},
        {"Cami\xf3n \x80 \x93x\x94 \x81", QStringLiteral("Camión € “x” \u0081")},
        {"plain", "plain"},
    };
    for (const auto& c : cases) {
        writeBytes(path("t.txt"), c.bytes);
        EXPECT_EQ(LoadTextFromFile(path("t.txt")), c.text) << c.bytes.toHex().toStdString();
    }
}

TEST_F(RemotableFiles, ObjectsGoThroughFilesAndFileNamesAreNotGuessed) {
    const TFenceAlert alert = sampleAlert();
    const QString name = path("alerta.rep");
    ASSERT_TRUE(RemotableToXMLFile(alert, name));
    // The file holds exactly the UTF-8 of the object's XML text.
    EXPECT_EQ(fileBytes(name), RemotableToXML(alert).toUtf8());

    TFenceAlert back;
    ASSERT_TRUE(XMLFileToRemotable(name, back));
    EXPECT_EQ(back, alert);

    // The text entry point reads its argument as XML even when a file has that name.
    TFenceAlert untouched;
    // A file of that name exists, but XMLToRemotable does not open it: it fails and leaves the
    // object default.
    EXPECT_FALSE(XMLToRemotable(name, untouched));
    EXPECT_EQ(untouched, TFenceAlert());

    QString error;
    EXPECT_FALSE(XMLFileToRemotable(path("missing.rep"), back, &error));
    EXPECT_TRUE(error.contains(u"missing.rep"));
    // The failed file read left back as the earlier successful read filled it.
    EXPECT_EQ(back, alert);

    // A report file of an older version, in Windows-1252.
    writeBytes(name,
               "<NodeName xmlns=\"x\"><Name>Cami\xf3n \x80</Name><Version>3</Version></NodeName>");
    // The root's namespace here is not the maker's, and the reader still fills Report's fields.
    Report report;
    ASSERT_TRUE(XMLFileToRemotable(name, report));
    EXPECT_EQ(report.Name_, QStringLiteral("Camión €"));
    EXPECT_EQ(report.Version, 3);
}

// ---- Deep copies ------------------------------------------------------------------

TEST(CopyRemotable, CopiesNestedObjectsAndArraysAndSharesNothing) {
    const TFenceAlert source = sampleAlert();
    TFenceAlert target;
    wstest::fillSample(classInfo<TFenceAlert>(), &target, 9);
    // CopyRemotable returns the target it filled. The target was filled with seed-9 samples first,
    // so any value left over would break the equality.
    EXPECT_EQ(&CopyRemotable(source, target), &target);
    EXPECT_EQ(target, source);

    target.Fence->Points[1].Latitude = 0;
    target.Plates.push_back("9999ZZZ");
    target.ActivationTimeInterval->Intervals.clear();
    // Changing the copy's nested point, plate list and intervals leaves the source equal to a
    // fresh sample, so the copy shares none of them.
    EXPECT_EQ(source, sampleAlert());

    PlateTramaGPS track;
    wstest::fillSample(classInfo<PlateTramaGPS>(), &track, 1);
    // These asserts make sure fillSample gave the track items with nested details, so the change
    // below reaches an item of a nested array.
    ASSERT_FALSE(track.trama.empty());
    ASSERT_FALSE(track.trama[0].ODB2Detail.empty());
    PlateTramaGPS trackCopy;
    CopyRemotable(track, trackCopy);
    EXPECT_EQ(RemotableToXML(trackCopy), RemotableToXML(track));
    trackCopy.trama[0].ODB2Detail[0].MetricValue = "cambiado";
    EXPECT_NE(trackCopy, track);
}

// A copy over an object that already holds values leaves nothing of them:
// a text cleared in the source is cleared in the target too.
TEST(CopyRemotable, FieldsEmptyInTheSourceAreEmptyInTheTarget) {
    User edited;
    edited.Id = "U-1";
    edited.Name_ = "Ana";
    edited.Password = "";
    edited.Group_.reset();
    User stored;
    stored.Id = "U-1";
    stored.Name_ = "Ana";
    stored.Password = "secreta";
    stored.Group_.emplace();
    stored.Group_->Privileges = {UserPrivilege::UPAddTask};
    stored.isDriver = true;
    // The empty Password and reset Group_ of edited must reach stored, and isDriver must take
    // edited's default value.
    CopyRemotable(edited, stored);
    EXPECT_EQ(stored, edited);
    EXPECT_TRUE(stored.Password.isEmpty());
    EXPECT_FALSE(stored.Group_);
}

TEST(CopyRemotable, ATaskIntoATaskWithExtraTexts) {
    Route route;
    route.Id = "R-7";
    route.Plate = "1234ABC";
    route.destination_.emplace();
    route.destination_->Description = "Puerto";
    route.DateFinish = TXSDateTime::fromUtcMSecs(1473775500000LL);

    RouteWithAdditionalInfo task;
    task.Description = "antigua";
    task.additionalInfo = {"nota"};
    // Only the Route part is copied: Description is replaced and the task's additionalInfo is
    // kept.
    CopyRemotable(route, task);
    EXPECT_EQ(static_cast<const Route&>(task), route);
    EXPECT_EQ(task.additionalInfo, ArrayOfString{"nota"});

    RouteWithAdditionalInfo other;
    // Copying a task into a task carries the extra texts too.
    CopyRemotable(task, other);
    EXPECT_EQ(other, task);
    // A task built from a Route starts with no extra texts.
    EXPECT_EQ(RouteWithAdditionalInfo(route).additionalInfo, ArrayOfString{});
}
