#include "mainwindow/PageMessages.h"

#include "session/uColors.h"

#include <QColor>
#include <QLocale>
#include <QTime>
#include <charconv>
#include <cmath>
#include <stdexcept>

std::optional<QString> ExtractPageMessage(const QString& text) {
    const QLatin1String marker(kPageMessageMarker);
    const qsizetype at = text.indexOf(marker, 0, Qt::CaseSensitive);
    if (at < 0)
        return std::nullopt;
    return text.mid(at + marker.size());
}

std::optional<int> ParsePageInteger(const QString& text) {
    qsizetype i = 0;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        ++i;
    if (i == text.size())
        return std::nullopt;
    for (qsizetype k = i; k < text.size(); ++k)
        if (text[k] < QLatin1Char('0') || text[k] > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<double> ParsePageDecimal(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    if (begin != end && *begin == '+') {
        ++begin; // from_chars takes no plus sign, and a sign may not follow it
        if (begin != end && (*begin == '-' || *begin == '+'))
            return std::nullopt;
    }
    // toLatin1 turns characters it cannot hold into '?', which fails below.
    double value = 0;
    const auto result = std::from_chars(begin, end, value, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString PayloadReader::field() {
    const qsizetype blank = rest_.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return {};
    QString value = rest_.left(blank);
    rest_.remove(0, blank + 1);
    return value;
}

QString PayloadReader::remainder() {
    QString value;
    value.swap(rest_);
    return value;
}

void PayloadReader::skip(int characters) {
    rest_.remove(0, characters);
}

std::optional<int> PayloadReader::integerField() {
    return ParsePageInteger(field());
}
std::optional<double> PayloadReader::decimalField() {
    return ParsePageDecimal(field());
}
std::optional<int> PayloadReader::integerRemainder() {
    return ParsePageInteger(remainder());
}
std::optional<double> PayloadReader::decimalRemainder() {
    return ParsePageDecimal(remainder());
}

QString OnlyTextLogLine(const QTime& time, const QString& text) {
    return QLocale().toString(time, QLocale::LongFormat) + QLatin1String(": ") + text;
}

namespace {

using Result = PageMessageDispatcher::Result;

enum class Condition { None, Ready, ReadyNotSelection, Selection };

struct Command {
    const char* name;
    Condition condition;
    Result (*handle)(PayloadReader& payload, IPageMessageHandler& handler);
};

// Reads the two leading position fields "x y ".
bool readPosition(PayloadReader& payload, int& x, int& y) {
    const auto px = payload.integerField();
    const auto py = payload.integerField();
    if (!px || !py)
        return false;
    x = *px;
    y = *py;
    return true;
}

// Reads "latitude longitude" to the end of the payload.
bool readPoint(PayloadReader& payload, double& lat, double& lon) {
    const auto la = payload.decimalField();
    const auto lo = la ? payload.decimalRemainder() : std::nullopt;
    if (!la || !lo)
        return false;
    lat = *la;
    lon = *lo;
    return true;
}

// A command whose payload is ignored.
template <void (IPageMessageHandler::*Method)()>
Result plainCommand(PayloadReader&, IPageMessageHandler& h) {
    (h.*Method)();
    return Result::Handled;
}

// A command whose whole payload is one text.
template <void (IPageMessageHandler::*Method)(const QString&)>
Result textCommand(PayloadReader& p, IPageMessageHandler& h) {
    (h.*Method)(p.remainder());
    return Result::Handled;
}

// A popup at "x y " followed by a text naming what was clicked; an empty
// text names nothing when the command says so.
template <void (IPageMessageHandler::*Method)(int, int, const QString&), bool NeedsText>
Result popupCommand(PayloadReader& p, IPageMessageHandler& h) {
    int x = 0, y = 0;
    if (!readPosition(p, x, y))
        return Result::Malformed;
    const QString what = p.remainder();
    if (!NeedsText || !what.isEmpty())
        (h.*Method)(x, y, what);
    return Result::Handled;
}

Result createDestination(PayloadReader& p, IPageMessageHandler& h) {
    double lat = 0, lon = 0;
    if (!readPoint(p, lat, lon))
        return Result::Malformed;
    h.onCreateDestination(lat, lon);
    return Result::Handled;
}

Result editDestination(PayloadReader& p, IPageMessageHandler& h) {
    const auto id = p.integerRemainder();
    if (!id)
        return Result::Malformed;
    h.onEditDestination(*id);
    return Result::Handled;
}

Result mapPopup(PayloadReader& p, IPageMessageHandler& h) {
    int x = 0, y = 0;
    double lat = 0, lon = 0;
    if (!readPosition(p, x, y) || !readPoint(p, lat, lon))
        return Result::Malformed;
    h.onMapPopup(x, y, lat, lon);
    return Result::Handled;
}

Result popupMulti(PayloadReader& p, IPageMessageHandler& h) {
    // Three leading characters of the page's own, then "x y|items".
    p.skip(3);
    const auto x = p.integerField();
    const QString rest = p.remainder();
    const qsizetype bar = rest.indexOf(QLatin1Char('|'));
    const auto y = ParsePageInteger(bar < 0 ? QString() : rest.left(bar));
    if (!x || !y)
        return Result::Malformed;
    h.onPopupMulti(*x, *y, rest.mid(bar + 1));
    return Result::Handled;
}

Result popupDestination(PayloadReader& p, IPageMessageHandler& h) {
    int x = 0, y = 0;
    if (!readPosition(p, x, y))
        return Result::Malformed;
    const auto id = p.integerRemainder();
    if (!id)
        return Result::Malformed;
    h.onPopupDestination(x, y, *id);
    return Result::Handled;
}

Result createGpsRead(PayloadReader& p, IPageMessageHandler& h) {
    int x = 0, y = 0;
    if (!readPosition(p, x, y))
        return Result::Malformed;
    const auto lat = p.decimalField();
    const auto lon = lat ? p.decimalField() : std::nullopt;
    if (!lat || !lon)
        return Result::Malformed;
    // The point is taken before the rest is read and stays taken.
    h.onGpsReadPoint(*lat, *lon);
    const auto speed = p.decimalField();
    const auto distance = speed ? p.decimalField() : std::nullopt;
    const auto minutes = distance ? p.integerRemainder() : std::nullopt;
    if (!speed || !distance || !minutes || *minutes < 0 || *minutes > 59)
        return Result::Malformed;
    h.onCreateGpsRead(*lat, *lon, *speed, *distance, *minutes);
    return Result::Handled;
}

Result destinationClick(PayloadReader& p, IPageMessageHandler& h) {
    // Read leniently: an unreadable identifier counts as 0, which names no place.
    const int id = ParsePageInteger(p.remainder()).value_or(0);
    if (id > 0)
        h.onDestinationClick(id);
    return Result::Handled;
}

Result areaColor(PayloadReader& p, IPageMessageHandler& h) {
    QString text = p.remainder();
    if (text.startsWith(QLatin1Char('#')))
        text.remove(0, 1);
    QColor color;
    try {
        color = HexToColor(text);
    } catch (const std::invalid_argument&) {
        return Result::Malformed;
    }
    h.onAreaColor(color);
    return Result::Handled;
}

Result areaEdited(PayloadReader& p, IPageMessageHandler& h) {
    const QString rest = p.remainder();
    const QLatin1String separator("/SEP/");
    const qsizetype at = rest.indexOf(separator);
    if (at < 0)
        return Result::Malformed;
    const QString polygon = rest.mid(at + separator.size());
    if (!polygon.isEmpty())
        h.onAreaEdited(rest.left(at), polygon);
    return Result::Handled;
}

using H = IPageMessageHandler;

const Command kCommands[] = {
    {"PLAY_VOICE", Condition::None, textCommand<&H::onPlayVoice>},
    {"ZOOOOOOOOM", Condition::None, plainCommand<&H::onZoom>},
    {"ISONLYTEXT", Condition::None, textCommand<&H::onOnlyText>},
    {"FINISHINIT", Condition::None, plainCommand<&H::onFinishInit>},
    {"SELE_PLATE", Condition::None, textCommand<&H::onSelePlate>},
    {"CREATE_DES", Condition::None, createDestination},
    {"EDIT_DESTI", Condition::None, editDestination},
    {"MAP__POPUP", Condition::ReadyNotSelection, mapPopup},
    {"POPUPMULTI", Condition::Ready, popupMulti},
    {"POPUP_VOIC", Condition::Ready, popupCommand<&H::onPopupVoice, false>},
    {"POPUP_DEST", Condition::Ready, popupDestination},
    {"POPUP_VEHI", Condition::Ready, popupCommand<&H::onPopupVehicle, true>},
    {"CREATEGPSR", Condition::Ready, createGpsRead},
    {"DEST_CLICK", Condition::Selection, destinationClick},
    {"AREA_ADDED", Condition::None, textCommand<&H::onAreaAdded>},
    {"CIRCLE_ADD", Condition::None, textCommand<&H::onCircleAdded>},
    {"PATH_ADDED", Condition::None, textCommand<&H::onPathAdded>},
    {"AREA_ADD_C", Condition::None, plainCommand<&H::onAreaAddCancelled>},
    {"AREA_COLOR", Condition::None, areaColor},
    {"ARE_EDITED", Condition::None, areaEdited},
};

bool conditionHolds(Condition condition, const IPageMessageHandler& handler) {
    switch (condition) {
    case Condition::None:
        return true;
    case Condition::Ready:
        return handler.mapReady();
    case Condition::ReadyNotSelection:
        return handler.mapReady() && !handler.placeSelectionMode();
    case Condition::Selection:
        return handler.placeSelectionMode();
    }
    return false;
}

} // namespace

PageMessageDispatcher::Result PageMessageDispatcher::dispatch(const QString& message) {
    const QString command = message.left(10);
    for (const Command& c : kCommands) {
        if (command != QLatin1String(c.name))
            continue;
        if (!conditionHolds(c.condition, handler_))
            return Result::ConditionNotMet;
        PayloadReader payload(message.mid(10));
        return c.handle(payload, handler_);
    }
    return Result::UnknownCommand;
}
