// The address search: the query text, the reading of the service's answer,
// and the marker put on the map, against the stand-in's search page.

#include "tests/mainwindow/StandinSession.h"
#include "tests/standin/StartStandin.h"
#include "tests/support/TestEnv.h"

#include "mainwindow/PageScriptBatcher.h"
#include "mainwindow/testing/RecordingMapPage.h"
#include "mainwindow/uAddressSearch.h"
#include "session/uCommonFunctions.h"

#include <memory>

namespace {

// Each case gives the input, whether spaces become "+" (true) or "%20" (false), and the expected
// text; lower-case accented letters lose the accent while capitals such as Á and Ñ stay
// percent-encoded, reserved characters are percent-encoded, and characters of three or four UTF-8
// bytes are dropped.
TEST(AddressSearchTextTest, QueryTextsAreEncodedAsTheServiceExpects) {
    struct Case {
        const char16_t* text;
        bool plus;
        const char* encoded;
    };
    const Case cases[] = {
        {u"Calle Mayor 5, Málaga", true, "calle+mayor+5,+malaga"},
        {u"Calle Mayor 5, Málaga", false, "calle%20mayor%205,%20malaga"},
        {u"A-2 km. 7_b", true, "a-2+km.+7_b"},
        {u"Ñandú", true, "%C3%91andu"}, // capital Ñ is not lower-cased
        {u"Peñíscola", true, "pe%C3%B1iscola"},
        {u"ÁÉ", true, "%C3%81%C3%89"},
        {u"a&b=c?d#e/f\"", true, "a%26b%3Dc%3Fd%23e%2Ff%22"},
        {u"€ 1", true, "+1"},        // three UTF-8 bytes: dropped
        {u"\U0001F600x", true, "x"}, // four: dropped
    };
    // The input is streamed after a failure so the failing case is named.
    for (const Case& c : cases)
        EXPECT_EQ(UrlEncodeSearchText(QString::fromUtf16(c.text), c.plus),
                  QString::fromLatin1(c.encoded))
            << QString::fromUtf16(c.text).toStdString();
    // The ends are trimmed and each of the two line-break characters becomes a space, hence the
    // two plus signs in "mayor++5".
    EXPECT_EQ(SearchRequestPath(QStringLiteral("  Calle Mayor\r\n5 ")),
              QStringLiteral("/search?q=calle+mayor++5&format=json&addressdetails=1"));
}

// Of the seven entries only the city and the highway become results: the amenity entry, the entry
// without a class and the entries that are not objects are left out.
TEST(AddressSearchTextTest, AnswersAreReadAsResultsOfKeptClasses) {
    const QByteArray answer = R"([
        {"class":"place","type":"city","lat":"36.72","lon":"-4.42",
         "address":{"city":"Málaga","town":"Málaga","county":"Málaga","state":"Andalucía",
                    "region":"Sur","country":"España","unknown":"x","road":7}},
        {"class":"amenity","type":"bar","lat":"1","lon":"1"},
        {"type":"road","lat":"1","lon":"1"},
        {"class":"highway","lat":"40,5","lon":"abc"},
        "text", 5, null
    ])";
    const std::vector<TOSMPlace> results = ParseSearchAnswer(answer);
    ASSERT_EQ(results.size(), 2u);
    const TOSMPlace& malaga = results[0];
    EXPECT_EQ(malaga.type_, QStringLiteral("city"));
    EXPECT_DOUBLE_EQ(malaga.lat, 36.72);
    EXPECT_DOUBLE_EQ(malaga.lon, -4.42);
    // The same name is kept once, under the first of its names.
    EXPECT_EQ(malaga.town, QStringLiteral("Málaga"));
    // City and county carry the same name as town, so they are left empty.
    EXPECT_TRUE(malaga.city.isEmpty());
    EXPECT_TRUE(malaga.county.isEmpty());
    EXPECT_EQ(malaga.region, QStringLiteral("Sur"));
    // The formatted text skips the empty fields and leaves out the region.
    EXPECT_EQ(FormatOSMPlace(&malaga), QStringLiteral("Málaga, Andalucía, España"));
    // The place's type "city" counts as a value; "Madrid" appears in no field.
    EXPECT_TRUE(PlaceHasValue(malaga, QStringLiteral("city")));
    EXPECT_FALSE(PlaceHasValue(malaga, QStringLiteral("Madrid")));
    // A comma as the decimal separator; an unreadable number reads 0.
    EXPECT_DOUBLE_EQ(results[1].lat, 40.5);
    EXPECT_EQ(results[1].lon, 0);

    // Anything that is not a JSON list, a lone object or malformed text included, gives no
    // results.
    for (const char* notAList : {"", "{}", "[", "null", "{\"class\":\"place\"}"})
        EXPECT_TRUE(ParseSearchAnswer(notAList).empty()) << notAList;
    EXPECT_EQ(FormatOSMPlace(nullptr), QString());
}

class AddressSearchTest : public qevtest::Test {
protected:
    void SetUp() override {
        qevtest::Test::SetUp();
        server_ = qevtest::StartStandin();
        ASSERT_TRUE(server_);
        WriteReg(RegValues::AddressSearchURL,
                 QString::fromStdString("http://" + server_->address()));
    }
    void reply(const char* query, const char* json) { server_->setSearchReply(query, json); }

    // dialogs_ records each message box and answers it from its answers list; members are built in
    // declaration order, and batcher_ takes page_ while search_ takes batcher_, so each must stay
    // declared after what it refers to.
    ScopedScriptedDialogs dialogs_;
    std::unique_ptr<standin::Server> server_;
    RecordingMapPage page_;
    PageScriptBatcher batcher_{page_};
    AddressSearch search_{batcher_};
};

TEST_F(AddressSearchTest, TheChosenResultGetsTheMarkerWithItsPopup) {
    reply("calle mayor 5, malaga",
          R"([{"class":"highway","type":"residential","lat":"36.7213","lon":"-4.4214",
               "address":{"road":"Calle Mayor","city":"Málaga","country":"España"}},
              {"class":"shop","type":"bakery","lat":"36.7","lon":"-4.4"}])");
    ASSERT_TRUE(search_.SearchAddress(QStringLiteral("Calle Mayor 5, Málaga"), true, true));
    // One result of a kept class: chosen without asking.
    EXPECT_TRUE(dialogs_.calls.empty());
    const QString icons = GetIconsFolder();
    EXPECT_EQ(
        page_.scripts(),
        (QStringList{
            QStringLiteral("memorizePosition()"),
            QStringLiteral(
                "moveCreateDestinationMarker(-4.4214, 36.7213, "
                "\"\\u003Chtml>\\u003Cbody>\\u003Cfont "
                "color='black'>\\u003Cstrong>Texto de búsqueda: \\u003C/strong>\\u003C/font>"
                "\\u003Cfont color='gray'>Calle Mayor 5, Málaga\\u003Cbr "
                "/>\\u003C/font>\\u003Cfont "
                "color='black'>\\u003Cstrong>Resultado de la búsqueda: \\u003C/strong>\\u003C/font>"
                "\\u003Cfont color='gray'>Calle Mayor, Málaga, España\\u003C/font>\\u003Cbr />"
                "\\u003Cbr />\\u003Cinput type=\\\"button\\\" value=\\\"Crear aquí un nuevo "
                "lugar\\\"  "
                "id=\\\"btnCreateDest\\\" onClick='clearMemorizedPosition(); "
                "sendMsgToQEVTRAK(\\\"CREATE_DES\\\" + getLatOfCreateDestinationMarker() + \\\" "
                "\\\" + "
                "getLonOfCreateDestinationMarker() );' />\\u003Cinput type=\\\"button\\\" "
                "value=\\\"Cerrar\\\"  id=\\\"btnCancelSearch\\\" "
                "onClick='hideCreateDestinationMarker();' />\\u003C/body>\\u003C/html>\", \"") +
                icons + QStringLiteral("pin_orange.png\")")}));
}

// The reply key "<b>" matches the lower-cased query "<B>".
TEST_F(AddressSearchTest, SearchedTextsAreEscapedInThePopup) {
    reply("<b>", R"([{"class":"place","lat":"1","lon":"2","address":{"road":"<i>\"x\"</i>"}}])");
    ASSERT_TRUE(search_.SearchAddress(QStringLiteral("<B>"), true, false));
    const TOSMPlace place = ParseSearchAnswer(
        R"([{"class":"place","lat":"1","lon":"2","address":{"road":"<i>\"x\"</i>"}}])")[0];
    // Angle brackets become entities and double quotes become &#39;; with false the
    // create-destination button is left out.
    const QString html = SearchMarkerHtml(QStringLiteral("<B>\"q\""), place, false);
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;B&gt;&#39;q&#39;")));
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;i&gt;&#39;x&#39;&lt;/i&gt;")));
    EXPECT_FALSE(html.contains(QStringLiteral("btnCreateDest")));
}

TEST_F(AddressSearchTest, NothingUsableIsReportedAndPlacesNoMarker) {
    reply("nada", "[]");
    reply("ecuador", R"([{"class":"place","lat":"0","lon":"-78.5"}])");
    reply("dos", R"([{"class":"place","lat":"0","lon":"1","address":{"road":"Uno"}},
                     {"class":"place","lat":"2","lon":"3","address":{"road":"Dos"}}])");
    const QString notFound = QStringLiteral("No se encuentran coincidencias.");
    struct Case {
        const char* text;
        bool report;
        int boxes;
    };
    // "nada" gets a box even with report false, "ecuador" gets one only when report is true, and
    // all three searches return false.
    for (const Case c :
         {Case{"nada", false, 1}, Case{"ecuador", true, 1}, Case{"ecuador", false, 0}}) {
        dialogs_.calls.clear();
        EXPECT_FALSE(search_.SearchAddress(QString::fromLatin1(c.text), c.report, true));
        ASSERT_EQ(int(dialogs_.calls.size()), c.boxes) << c.text;
        if (c.boxes) {
            EXPECT_EQ(dialogs_.calls[0].text, notFound);
        }
    }
    // None of these searches put a script on the page.
    EXPECT_TRUE(page_.scripts().isEmpty());

    // Several results: the user chooses; cancelling ends the search.
    dialogs_.calls.clear();
    // Answers are used in order: closing cancels the first search, and press(1) picks the second
    // item "Dos", whose longitude 3 and latitude 2 appear in the marker call.
    dialogs_.answers = {DialogAnswer::close(), DialogAnswer::press(1)};
    EXPECT_FALSE(search_.SearchAddress(QStringLiteral("dos"), true, true));
    ASSERT_EQ(dialogs_.calls.size(), 1u);
    EXPECT_EQ(dialogs_.calls[0].caption, QStringLiteral("Múltiples direcciones"));
    EXPECT_EQ(dialogs_.calls[0].items, (QStringList{QStringLiteral("Uno"), QStringLiteral("Dos")}));
    EXPECT_TRUE(search_.SearchAddress(QStringLiteral("dos"), true, true));
    EXPECT_TRUE(
        page_.scripts().last().contains(QStringLiteral("moveCreateDestinationMarker(3, 2,")));
    // An empty text returns false.
    EXPECT_FALSE(search_.SearchAddress(QString(), true, true));
}

TEST_F(AddressSearchTest, AnUnreachableServiceIsExplained) {
    // An address on which the connection fails, so the search reports the failure in one box.
    WriteReg(RegValues::AddressSearchURL, QStringLiteral("http://127.0.0.1:1"));
    EXPECT_FALSE(search_.SearchAddress(QStringLiteral("calle"), true, true));
    ASSERT_EQ(dialogs_.calls.size(), 1u);
    EXPECT_EQ(dialogs_.calls[0].caption, QStringLiteral("Atención"));
    EXPECT_TRUE(dialogs_.calls[0].text.startsWith(
        QStringLiteral("No ha sido posible establecer conexión con el servidor de búsquedas.")));
}

} // namespace
