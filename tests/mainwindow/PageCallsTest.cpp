// Page call texts, number formatting under any locale, and the two escapers.

#include "mainwindow/PageCalls.h"
#include "mainwindow/PageText.h"

#include <QColor>
#include <QLocale>
#include <QSet>
#include <clocale>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace {

// A Spanish locale (comma as decimal separator) for as long as it lives, both
// Qt's default and the C library's numeric locale when the system has one.
class SpanishLocale {
public:
    // Qt's default locale is saved before it is replaced, so the destructor can put it back. The C
    // numeric locale is saved by name, with "C" used when setlocale reports none.
    SpanishLocale() : savedQt_(QLocale()) {
        QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
        const char* current = std::setlocale(LC_NUMERIC, nullptr);
        // The text setlocale returns may be overwritten by the next setlocale call, so it is
        // copied into a std::string before any new locale is set.
        savedC_ = current ? current : "C";
        // The names are tried in order, and the first one the system accepts ends the loop. If
        // none is installed, the C numeric locale keeps its previous setting and only Qt's default
        // changes.
        for (const char* name : {"es_ES.UTF-8", "es_ES.utf8", "es_ES"})
            if (std::setlocale(LC_NUMERIC, name))
                break;
    }
    // Both locales are restored on destruction, so a test holding an instance leaves the process
    // as it found it, even when an ASSERT returns early.
    ~SpanishLocale() {
        QLocale::setDefault(savedQt_);
        std::setlocale(LC_NUMERIC, savedC_.c_str());
    }

private:
    QLocale savedQt_;
    std::string savedC_;
};

// Under a locale whose decimal separator is a comma, FormatPageNumber must still write a point. It
// rounds to five decimals (0.123456 gives 0.12346, 2.999999 gives 3) and drops trailing zeros.
// -0.000001 rounds to a plain 0 with no minus sign. Widened floats such as 40.12f print as their
// short text, not their longer binary expansion.
TEST(PageNumber, FormatsWithAPointAndAtMostFiveDecimals) {
    SpanishLocale spanish;
    // Proves the Qt side took effect, so the points below show that the formatting ignores the
    // locale rather than that the default already used a point.
    ASSERT_EQ(QLocale().decimalPoint(), QStringLiteral(","));
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {-3.7, "-3.7"},
        {40.12, "40.12"},
        {0, "0"},
        {14, "14"},
        {-0.000001, "0"},
        {0.123456, "0.12346"},
        {1234567.5, "1234567.5"},
        {-102.51, "-102.51"},
        {2.999999, "3"},
        {39.399, "39.399"},
        {double(40.12f), "40.12"},
        {double(-7.502f), "-7.502"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatPageNumber(c.value), QString::fromLatin1(c.text)) << c.value;
    // NaN is written as the literal text NaN rather than a number.
    EXPECT_EQ(FormatPageNumber(std::numeric_limits<double>::quiet_NaN()), QStringLiteral("NaN"));
}

// Each builder's whole output is compared character for character, spacing as it stands included.
// Two examples: addGPSRead has no blank before its last argument, and loadArea has none after its
// first comma.
TEST(PageCalls, BuildEachCallExactly) {
    SpanishLocale spanish;
    const QString html = QStringLiteral("<p class='popupFont'>x</p>");
    // addActualPosition turns the icon path's backslashes into forward slashes and repeats the
    // plate as its last argument. addDestination quotes its integer id. defaultColorsAreas writes
    // the color as #RRGGBB, followed by a second color without '#'. loadArea's char becomes a
    // one-letter string, with false between the points and it.
    const struct {
        QString call;
        const char* expected;
    } cases[] = {
        {PageCalls::jumpTo(-3.7, 40.12, 14), "jumpTo(-3.7, 40.12, 14)"},
        {PageCalls::jumpTo(-3.75, 40.12, -1), "jumpTo(-3.75, 40.12, -1)"},
        {PageCalls::showScaleLine(), "showScaleLine()"},
        {PageCalls::clearActualPositions(), "clearActualPositions()"},
        {PageCalls::addActualPosition("1234ABC", -3.7037, 40.4167, html, "C:\\icons\\car.png"),
         "addActualPosition(\"1234ABC\", -3.7037, 40.4167, \"\\u003Cp "
         "class='popupFont'>x\\u003C/p>\", "
         "\"C:/icons/car.png\", \"1234ABC\")"},
        {PageCalls::onlyVisibleThisVehicle(""), "onlyVisibleThisVehicle(\"\")"},
        {PageCalls::highlightPlate("AB.12"), "highlightPlate(\"AB.12\")"},
        {PageCalls::addDestination(17, 2.5, 41, "", "/i/gps_lugar.png", "Almacén"),
         "addDestination(\"17\", 2.5, 41, \"\", \"/i/gps_lugar.png\", \"Almacén\")"},
        {PageCalls::addGPSRead("P1", 1.5, 2.25, "", "stop.png", 1234567890123LL),
         "addGPSRead(\"P1\", 1.5, 2.25, \"\", \"stop.png\",1234567890123)"},
        {PageCalls::gotoGPSRead(1234567890123LL), "gotoGPSRead(1234567890123)"},
        {PageCalls::setCreateRouteMode(true), "setCreateRouteMode(true)"},
        {PageCalls::setCreateRouteMode(false), "setCreateRouteMode(false)"},
        {PageCalls::zoomToGpsExtent(), "map.zoomToExtent(layer_GPS.getDataExtent());"},
        {PageCalls::defaultColorsAreas(QColor(0x10, 0xA0, 0xFF)),
         "defaultColorsAreas(\"#10A0FF\", \"048CEB\")"},
        {PageCalls::loadArea("42", "40.4|-3.7;40.5|-3.6", 'P'),
         "loadArea(\"42\",\"40.4|-3.7;40.5|-3.6\", false, \"P\")"},
        {PageCalls::removeArea("NUEVA"), "removeArea(\"NUEVA\")"},
        {PageCalls::addVoiceNote("m8F2A", -3.7, 40.1, "", "/i/microphone2.bmp",
                                 "Nota de voz: 1/2/2024"),
         "addVoiceNote(\"m8F2A\", -3.7, 40.1, \"\", \"/i/microphone2.bmp\", \"Nota de voz: "
         "1/2/2024\")"},
        {PageCalls::moveCreateDestinationMarker(-3.7, 40.1, "", "/i/pin_orange.png"),
         "moveCreateDestinationMarker(-3.7, 40.1, \"\", \"/i/pin_orange.png\")"},
        {PageCalls::moveRouteFromMarker(-3.7, 40.1), "moveRouteFromMarker(-3.7, 40.1)"},
        {PageCalls::moveRouteToMarker(1, -2), "moveRouteToMarker(1, -2)"},
        {PageCalls::stopNewCircleCreation(), "stopNewCircleCreation()"},
    };
    // fromUtf8 is needed because some expectations hold non-ASCII text such as Almacén.
    for (const auto& c : cases)
        EXPECT_EQ(c.call, QString::fromUtf8(c.expected));
}

// The name list must hold no repeats: its size equals the size of the set built from it. It must
// also include names whose builders are not called above, plus both parts of the dotted zoom
// expression. The popup list is checked apart for the name the popups call back.
TEST(PageCalls, FunctionNamesCoverEveryBuilderAndNoDuplicates) {
    const QStringList names = PageCalls::functionNames();
    EXPECT_EQ(names.size(), QSet<QString>(names.begin(), names.end()).size());
    for (const char* name : {"jumpTo", "addActualPosition", "clearRouteCalc", "createNewCircle",
                             "cancelNewPath", "stopNewAreaCreation", "memorizePosition",
                             "enableEditAreaMode", "map.zoomToExtent", "layer_GPS.getDataExtent"})
        EXPECT_TRUE(names.contains(QLatin1String(name))) << name;
    EXPECT_TRUE(PageCalls::popupFunctionNames().contains(QStringLiteral("sendMsgToQEVTRAK")));
}

TEST(JsString, EscapesEverythingThatCouldEndTheLiteralOrTheScript) {
    const struct {
        QString text;
        const char* literal;
    } cases[] = {
        {QStringLiteral("plain"), "\"plain\""},
        {QStringLiteral("say \"hi\""), "\"say \\\"hi\\\"\""},
        {QStringLiteral("back\\slash"), "\"back\\\\slash\""},
        {QStringLiteral("a\r\nb"), "\"a\\r\\nb\""},
        {QStringLiteral("x") + QChar(0x2028) + QChar(0x2029), "\"x\\u2028\\u2029\""},
        {QStringLiteral("</script><script>alert(1)</script>"),
         "\"\\u003C/script>\\u003Cscript>alert(1)\\u003C/script>\""},
        {QStringLiteral("\");alert(1);//"), "\"\\\");alert(1);//\""},
        {QStringLiteral("it's"), "\"it's\""},
        {QString(QChar(0)) + QChar(0x1B), "\"\\u0000\\u001B\""},
        {QStringLiteral("Camión ñ"), "\"Camión ñ\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsString(c.text), QString::fromUtf8(c.literal)) << c.text.toStdString();
}

// HtmlEscape turns < > & " and ' into entities and leaves other text alone. An entity already in
// the input is escaped again, so &amp; becomes &amp;amp;.
TEST(HtmlEscape, TurnsMarkupIntoText) {
    EXPECT_EQ(HtmlEscape(QStringLiteral("<img src=x onerror='alert(1)'> & \"q\"")),
              QStringLiteral("&lt;img src=x onerror=&#39;alert(1)&#39;&gt; &amp; &quot;q&quot;"));
    EXPECT_EQ(HtmlEscape(QStringLiteral("1234 ABC")), QStringLiteral("1234 ABC"));
    EXPECT_EQ(HtmlEscape(QStringLiteral("&amp;")), QStringLiteral("&amp;amp;"));
}

TEST(PageCalls, TextArgumentsCannotBreakOutOfTheCall) {
    // The plate holds a quote, a semicolon and parentheses. Its quotes are escaped, so it stays
    // one string argument of highlightPlate.
    const QString call = PageCalls::highlightPlate(QStringLiteral("X\"); evil(); (\""));
    EXPECT_EQ(call, QStringLiteral("highlightPlate(\"X\\\"); evil(); (\\\"\")"));
}

} // namespace
