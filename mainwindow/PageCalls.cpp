/*
 * Builds the text of each call that the map page runs. Most builders turn their arguments into the
 * page's syntax through Arg and join them with call(). The bulk builders for GPS reads and fleet
 * positions write their numbers straight into a char buffer instead. The calls without arguments
 * come from one X-macro list, so their builders and their entries in functionNames stay the same
 * set. functionNames and popupFunctionNames list the page-side names used by these calls and by
 * the popups.
 */
#include "mainwindow/PageCalls.h"

#include "mainwindow/PageText.h"
#include "session/uColors.h"

#include <charconv>

namespace {

// One argument of a page call, already written in the page's syntax.
struct Arg {
    // The constructors are implicit, so each element of a braced list such as {lon, lat, zoom} is
    // converted by its type: a double through FormatPageNumber, an integer as decimal, a bool as
    // true or false, and a string quoted by JsString.
    QString text;
    Arg(double number) : text(FormatPageNumber(number)) {}
    Arg(int integer) : text(QString::number(integer)) {}
    Arg(qint64 integer) : text(QString::number(integer)) {}
    Arg(bool flag) : text(flag ? QStringLiteral("true") : QStringLiteral("false")) {}
    Arg(const QString& string) : text(JsString(string)) {}
};

QString picture(const QString& path) {
    // Backslashes become forward slashes, so icons\car.png is sent as icons/car.png; the change is
    // made on a copy and leaves the caller's string as it was.
    QString p = path;
    return p.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// The arguments every run of reads has before its reads: the pictures the
// reads name by their index, the row of its first read, and the opening of
// the reads' flat array.
void appendRunHead(QString& text, const QStringList& pictures, qsizetype firstRow) {
    // With the pictures a.png and b.png and firstRow 5, this writes the two quoted paths in
    // brackets and then ", 5, [". The reads' array is left open, and each caller closes it with
    // "])".
    text += QLatin1Char('[');
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        if (i > 0)
            text += QLatin1String(", ");
        AppendJsString(text, picture(pictures[i]));
    }
    text += QLatin1String("], ") + QString::number(firstRow) + QLatin1String(", [");
}

QString call(const char* function, std::initializer_list<Arg> args = {}) {
    // call("jumpTo", {lon, lat, 12}) gives jumpTo(lon, lat, 12), with the two numbers written by
    // FormatPageNumber and separated by ", ". With no arguments, call("showScaleLine") gives
    // showScaleLine().
    QString text = QLatin1String(function) + QLatin1Char('(');
    bool first = true;
    for (const Arg& a : args) {
        if (!first)
            text += QLatin1String(", ");
        text += a.text;
        first = false;
    }
    return text + QLatin1Char(')');
}

// The functions without arguments, listed once for the builders and the list
// of names.
// clang-format off
#define QEV_PAGE_PLAIN_CALLS(X) \
    X(showScaleLine) \
    X(clearActualPositions) \
    X(beginActualPositions) \
    X(endActualPositions) \
    X(clearDestinations) \
    X(hideCreateDestinationMarker) \
    X(clearGPSReads) \
    X(printRouteLine) \
    X(createNewArea) \
    X(createNewPath) \
    X(createNewCircle) \
    X(cancelNewArea) \
    X(cancelNewPath) \
    X(cancelNewCircle) \
    X(stopNewAreaCreation) \
    X(stopNewPathCreation) \
    X(stopNewCircleCreation) \
    X(removeAllAreas) \
    X(enableEditAreaMode) \
    X(disableEditAreaMode) \
    X(showVoiceNotes) \
    X(hideVoiceNotes) \
    X(memorizePosition) \
    X(clearRouteCalc)
// clang-format on

} // namespace

namespace PageCalls {

// Each name in the list expands to a function that returns that name followed by (); for example,
// clearGPSReads() returns the text clearGPSReads().
#define QEV_PLAIN_BUILDER(name)                                                                    \
    QString name() {                                                                               \
        return call(#name);                                                                        \
    }
QEV_PAGE_PLAIN_CALLS(QEV_PLAIN_BUILDER)
#undef QEV_PLAIN_BUILDER

QString jumpTo(double lon, double lat, int zoom) {
    return call("jumpTo", {lon, lat, zoom});
}

QString addActualPosition(const QString& plate, double lon, double lat, const QString& popupHtml,
                          const QString& pic) {
    return call("addActualPosition", {plate, lon, lat, popupHtml, picture(pic), plate});
}

QString onlyVisibleThisVehicle(const QString& plate) {
    return call("onlyVisibleThisVehicle", {plate});
}

QString highlightPlate(const QString& plate) {
    return call("highlightPlate", {plate});
}

QString addDestination(int id, double lon, double lat, const QString& popupHtml, const QString& pic,
                       const QString& description) {
    // The id is turned into a QString before it reaches Arg, so it is sent as a quoted string, not
    // as a bare number.
    return call("addDestination",
                {QString::number(id), lon, lat, popupHtml, picture(pic), description});
}

QString addGPSRead(const QString& plate, double lon, double lat, const QString& popupHtml,
                   const QString& pic, qint64 readId) {
    // The closing bracket is chopped off and the read id is appended after a comma with no space,
    // so read 42 ends the call as "...,42)".
    QString text = call("addGPSRead", {plate, lon, lat, popupHtml, picture(pic)});
    text.chop(1);
    return text + QLatin1Char(',') + QString::number(readId) + QLatin1Char(')');
}

QString addGPSReads(const QString& plate, const QStringList& pictures, qsizetype firstRow,
                    std::span<const TrackRead> reads) {
    QString text;
    // About 36 characters are reserved for each read in advance, so a long track does not keep
    // regrowing the string as reads are appended.
    text.reserve(64 + qsizetype(reads.size()) * 36);
    text += QLatin1String("addGPSReads(");
    AppendJsString(text, plate);
    text += QLatin1String(", ");
    appendRunHead(text, pictures, firstRow);
    bool first = true;
    // Each read's numbers written as one piece: appending them one by one
    // cost more than the rest of a long track's drawing on the program's side.
    char buffer[2 * kPageNumberRoom + 64];
    for (const TrackRead& read : reads) {
        char* end = buffer;
        // Only the reads after the first begin with a comma. The flat array therefore runs
        // lon,lat,id,picture,lon,lat,..., with four values for each read.
        if (!first)
            *end++ = ',';
        first = false;
        end = WritePageNumber(end, read.lon);
        *end++ = ',';
        end = WritePageNumber(end, read.lat);
        *end++ = ',';
        end = std::to_chars(end, end + 20, read.readId).ptr;
        *end++ = ',';
        end = std::to_chars(end, end + 11, read.picture).ptr;
        text += QLatin1String(buffer, end - buffer);
    }
    return text + QLatin1String("])");
}

QString addActualPositions(const QStringList& pictures, qsizetype firstRow,
                           std::span<const FleetPosition> positions) {
    QString text;
    text.reserve(64 + qsizetype(positions.size()) * 40);
    text += QLatin1String("addActualPositions(");
    appendRunHead(text, pictures, firstRow);
    bool first = true;
    for (const FleetPosition& position : positions) {
        if (!first)
            text += QLatin1Char(',');
        first = false;
        AppendJsString(text, position.plate);
        // Each position adds four values with no spaces between them: the quoted plate, then lon,
        // lat and the picture index.
        char buffer[2 * kPageNumberRoom + 32];
        char* end = buffer;
        *end++ = ',';
        end = WritePageNumber(end, position.lon);
        *end++ = ',';
        end = WritePageNumber(end, position.lat);
        *end++ = ',';
        end = std::to_chars(end, end + 11, position.picture).ptr;
        text += QLatin1String(buffer, end - buffer);
    }
    return text + QLatin1String("])");
}

QString setActualPositionPopup(qsizetype row, const QString& plate, const QString& popupHtml) {
    // The row is widened to qint64 so that it matches exactly one of Arg's integer constructors.
    return call("setActualPositionPopup", {qint64(row), plate, popupHtml});
}

QString setGPSReadPopup(qint64 readId, const QString& popupHtml) {
    return call("setGPSReadPopup", {readId, popupHtml});
}

QString gotoGPSRead(qint64 readId) {
    return call("gotoGPSRead", {readId});
}

QString setCreateRouteMode(bool on) {
    return call("setCreateRouteMode", {on});
}

QString zoomToGpsExtent() {
    // This is a statement on the page's map and layer_GPS objects, not a call to one function;
    // functionNames lists both of those names.
    return QStringLiteral("map.zoomToExtent(layer_GPS.getDataExtent());");
}

QString defaultColorsAreas(const QColor& color) {
    // The first colour is sent as # followed by its hex, and the second as the text from
    // ColorToHexShifted, unchanged.
    return call("defaultColorsAreas",
                {QString(QLatin1Char('#') + ColorToHex(color)), ColorToHexShifted(color)});
}

// The third argument is always false, and kind is sent as a one-character string.
QString loadArea(const QString& alertId, const QString& polygonText, QChar kind) {
    // The identifier and the polygon text are separated by a comma alone.
    return QLatin1String("loadArea(") + JsString(alertId) + QLatin1Char(',') +
           JsString(polygonText) + QLatin1String(", false, ") + JsString(QString(kind)) +
           QLatin1Char(')');
}

QString removeArea(const QString& alertId) {
    return call("removeArea", {alertId});
}

QString addVoiceNote(const QString& mediaId, double lon, double lat, const QString& popupHtml,
                     const QString& pic, const QString& title) {
    return call("addVoiceNote", {mediaId, lon, lat, popupHtml, picture(pic), title});
}

QString moveCreateDestinationMarker(double lon, double lat, const QString& popupHtml,
                                    const QString& pic) {
    return call("moveCreateDestinationMarker", {lon, lat, popupHtml, picture(pic)});
}

QString moveRouteFromMarker(double lon, double lat) {
    return call("moveRouteFromMarker", {lon, lat});
}

QString moveRouteToMarker(double lon, double lat) {
    return call("moveRouteToMarker", {lon, lat});
}

QStringList functionNames() {
#define QEV_PLAIN_NAME(name) QStringLiteral(#name),
    // The plain names come from the X-macro, so they always match the plain builders. The names of
    // builders that take arguments are listed by hand and are not tied to the builders in that
    // way.
    return {QEV_PAGE_PLAIN_CALLS(QEV_PLAIN_NAME) QStringLiteral("jumpTo"),
            QStringLiteral("addActualPosition"),
            QStringLiteral("addActualPositions"),
            QStringLiteral("setActualPositionPopup"),
            QStringLiteral("onlyVisibleThisVehicle"),
            QStringLiteral("highlightPlate"),
            QStringLiteral("addDestination"),
            QStringLiteral("addGPSRead"),
            QStringLiteral("addGPSReads"),
            QStringLiteral("setGPSReadPopup"),
            QStringLiteral("gotoGPSRead"),
            QStringLiteral("setCreateRouteMode"),
            QStringLiteral("map.zoomToExtent"),
            QStringLiteral("layer_GPS.getDataExtent"),
            QStringLiteral("defaultColorsAreas"),
            QStringLiteral("loadArea"),
            QStringLiteral("removeArea"),
            QStringLiteral("addVoiceNote"),
            QStringLiteral("moveCreateDestinationMarker"),
            QStringLiteral("moveRouteFromMarker"),
            QStringLiteral("moveRouteToMarker")};
#undef QEV_PLAIN_NAME
}

QStringList popupFunctionNames() {
    // These are names used by the page's popups, not by the builders here;
    // hideCreateDestinationMarker appears in both lists.
    return {QStringLiteral("clearMemorizedPosition"), QStringLiteral("sendMsgToQEVTRAK"),
            QStringLiteral("getLatOfCreateDestinationMarker"),
            QStringLiteral("getLonOfCreateDestinationMarker"),
            QStringLiteral("hideCreateDestinationMarker")};
}

} // namespace PageCalls
