/*
 * Turns what the map page sends into typed calls. ExtractPageMessage drops everything up to the
 * marker. PageMessageDispatcher::dispatch takes the first ten characters as the command and finds
 * the row with that name. It checks the row's condition against the IPageConditions it was built
 * with, then hands the rest to the row's handler in a PayloadReader. The PageCommands builders
 * make those handlers: each reads its fields front to back with the strict, locale-independent
 * number readers and calls its receiver only when the fields it needs are valid, otherwise
 * answering Malformed. Rows must be added before the messages they answer arrive.
 */
#include "mainwindow/PageMessages.h"

#include "session/uColors.h"

#include <QColor>
#include <QLocale>
#include <QTime>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

// Only the first marker counts, and any later ones stay inside the message: "log QEVJS_FINISHINIT"
// gives "FINISHINIT".
std::optional<QString> ExtractPageMessage(const QString& text) {
    const QLatin1String marker(kPageMessageMarker);
    const qsizetype at = text.indexOf(marker, 0, Qt::CaseSensitive);
    if (at < 0)
        return std::nullopt;
    return text.mid(at + marker.size());
}

// The scan admits only an optional sign followed by ASCII digits, so toLongLong can then fail only
// on a value outside the qint64 range. For example "+42" gives 42, while "-", "", "4 2" and "0x1F"
// give nothing.
std::optional<qint64> ParsePageInteger64(const QString& text) {
    qsizetype i = 0;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        ++i;
    // Reached for empty text or a sign standing alone.
    if (i == text.size())
        return std::nullopt;
    for (qsizetype k = i; k < text.size(); ++k)
        if (text[k] < QLatin1Char('0') || text[k] > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

// Narrowing goes through the 64-bit reader, so "3000000000" is rejected here instead of wrapping.
std::optional<int> ParsePageInteger(const QString& text) {
    const std::optional<qint64> value = ParsePageInteger64(text);
    if (!value || *value < std::numeric_limits<int>::min() ||
        *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*value);
}

// Reading with from_chars ignores the user's locale: "1.5" and "-2e3" read, but "1,5" fails. An
// empty text fails inside from_chars.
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
    // The ptr test rejects trailing text such as "1.5x". The isfinite test rejects "inf" and
    // "nan", which from_chars would otherwise accept.
    const auto result = std::from_chars(begin, end, value, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// For the payload "12 34 rest" this returns "12" and leaves "34 rest". Two blanks in a row yield
// an empty field, which every number reader rejects.
QString PayloadReader::field() {
    const qsizetype blank = rest_.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return {};
    QString value = rest_.left(blank);
    rest_.remove(0, blank + 1);
    return value;
}

// The swap leaves rest_ empty, so a second call, or any field after it, reads empty text.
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

// Uses the default QLocale, so the time's wording follows the user's locale even though page
// numbers never do.
QString OnlyTextLogLine(const QTime& time, const QString& text) {
    return QLocale().toString(time, QLocale::LongFormat) + QLatin1String(": ") + text;
}

namespace {

using Result = PageMessageResult;
using Condition = PageCommand::Condition;

// Reads the two leading position fields "x y ".
bool readPosition(PayloadReader& payload, int& x, int& y) {
    // Both fields are consumed even when the first fails. The caller gives up on Malformed anyway,
    // so the stray read does no harm.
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
    // Longitude is the remainder, so a point must be the last thing in a payload. For "45.1 -3.2"
    // this gives lat 45.1 and lon -3.2.
    const auto la = payload.decimalField();
    const auto lo = la ? payload.decimalRemainder() : std::nullopt;
    if (!la || !lo)
        return false;
    lat = *la;
    lon = *lo;
    return true;
}

// A command whose payload is ignored.
PageCommand plain(const char* name, Condition condition, std::function<void()> receiver) {
    // The payload is never read, so any text after the command is accepted and the result is
    // always Handled.
    return {QLatin1String(name), condition, [receiver = std::move(receiver)](PayloadReader&) {
                receiver();
                return Result::Handled;
            }};
}

// A command whose whole payload is one text.
PageCommand text(const char* name, Condition condition,
                 std::function<void(const QString&)> receiver) {
    return {QLatin1String(name), condition, [receiver = std::move(receiver)](PayloadReader& p) {
                receiver(p.remainder());
                return Result::Handled;
            }};
}

// A popup at "x y " followed by a text naming what was clicked; an empty
// text names nothing when needsText.
PageCommand popup(const char* name, bool needsText,
                  std::function<void(int, int, const QString&)> receiver) {
    // With needsText, an empty name skips the receiver but still answers Handled. Only a bad
    // position is Malformed.
    return {QLatin1String(name), Condition::Ready,
            [needsText, receiver = std::move(receiver)](PayloadReader& p) {
                int x = 0, y = 0;
                if (!readPosition(p, x, y))
                    return Result::Malformed;
                const QString what = p.remainder();
                if (!needsText || !what.isEmpty())
                    receiver(x, y, what);
                return Result::Handled;
            }};
}

// The return after the switch covers values outside the four enumerators.
bool conditionHolds(Condition condition, const IPageConditions& conditions) {
    switch (condition) {
    case Condition::None:
        return true;
    case Condition::Ready:
        return conditions.mapReady();
    case Condition::ReadyNotSelection:
        return conditions.mapReady() && !conditions.placeSelectionMode();
    case Condition::Selection:
        return conditions.placeSelectionMode();
    }
    return false;
}

} // namespace

namespace PageCommands {

PageCommand playVoice(std::function<void(const QString&)> receiver) {
    return text("PLAY_VOICE", Condition::None, std::move(receiver));
}

PageCommand zoom(std::function<void()> receiver) {
    return plain("ZOOOOOOOOM", Condition::None, std::move(receiver));
}

PageCommand onlyText(std::function<void(const QString&)> receiver) {
    return text("ISONLYTEXT", Condition::None, std::move(receiver));
}

PageCommand finishInit(std::function<void()> receiver) {
    return plain("FINISHINIT", Condition::None, std::move(receiver));
}

PageCommand selectPlate(std::function<void(const QString&)> receiver) {
    return text("SELE_PLATE", Condition::None, std::move(receiver));
}

// The payload is "lat lon", latitude first, the reverse of the order PageCalls writes points in.
PageCommand createDestination(std::function<void(double, double)> receiver) {
    return {QStringLiteral("CREATE_DES"), Condition::None,
            [receiver = std::move(receiver)](PayloadReader& p) {
                double lat = 0, lon = 0;
                if (!readPoint(p, lat, lon))
                    return Result::Malformed;
                receiver(lat, lon);
                return Result::Handled;
            }};
}

PageCommand editDestination(std::function<void(int)> receiver) {
    return {QStringLiteral("EDIT_DESTI"), Condition::None,
            [receiver = std::move(receiver)](PayloadReader& p) {
                const auto id = p.integerRemainder();
                if (!id)
                    return Result::Malformed;
                receiver(*id);
                return Result::Handled;
            }};
}

// For the payload "120 80 40.4 -3.7" the receiver gets x 120, y 80, lat 40.4 and lon -3.7.
PageCommand mapPopup(std::function<void(int, int, double, double)> receiver) {
    return {QStringLiteral("MAP__POPUP"), Condition::ReadyNotSelection,
            [receiver = std::move(receiver)](PayloadReader& p) {
                int x = 0, y = 0;
                double lat = 0, lon = 0;
                if (!readPosition(p, x, y) || !readPoint(p, lat, lon))
                    return Result::Malformed;
                receiver(x, y, lat, lon);
                return Result::Handled;
            }};
}

// For the payload "abc120 80|a|b" the handler skips "abc" and reads x 120, then y 80 from the text
// before the first bar, and passes "a|b" on. With no bar, y reads empty text and the command is
// Malformed, so mid(bar + 1) is never reached with bar at -1.
PageCommand popupMulti(std::function<void(int, int, const QString&)> receiver) {
    return {QStringLiteral("POPUPMULTI"), Condition::Ready,
            [receiver = std::move(receiver)](PayloadReader& p) {
                // Three leading characters of the page's own, then "x y|items".
                p.skip(3);
                const auto x = p.integerField();
                const QString rest = p.remainder();
                const qsizetype bar = rest.indexOf(QLatin1Char('|'));
                const auto y = ParsePageInteger(bar < 0 ? QString() : rest.left(bar));
                if (!x || !y)
                    return Result::Malformed;
                receiver(*x, *y, rest.mid(bar + 1));
                return Result::Handled;
            }};
}

PageCommand popupVoice(std::function<void(int, int, const QString&)> receiver) {
    return popup("POPUP_VOIC", false, std::move(receiver));
}

// The payload is "x y id". The identifier is the remainder and must fit in an int.
PageCommand popupDestination(std::function<void(int, int, int)> receiver) {
    return {QStringLiteral("POPUP_DEST"), Condition::Ready,
            [receiver = std::move(receiver)](PayloadReader& p) {
                int x = 0, y = 0;
                if (!readPosition(p, x, y))
                    return Result::Malformed;
                const auto id = p.integerRemainder();
                if (!id)
                    return Result::Malformed;
                receiver(x, y, *id);
                return Result::Handled;
            }};
}

PageCommand popupVehicle(std::function<void(int, int, const QString&)> receiver) {
    return popup("POPUP_VEHI", true, std::move(receiver));
}

// The point receiver may already have run when this returns Malformed for a bad speed, distance or
// minutes. Callers must not undo the point on that result.
PageCommand createGpsRead(std::function<void(double, double)> point,
                          std::function<void(double, double, double, double, int)> read) {
    return {QStringLiteral("CREATEGPSR"), Condition::Ready,
            [point = std::move(point), read = std::move(read)](PayloadReader& p) {
                int x = 0, y = 0;
                if (!readPosition(p, x, y))
                    return Result::Malformed;
                const auto lat = p.decimalField();
                const auto lon = lat ? p.decimalField() : std::nullopt;
                if (!lat || !lon)
                    return Result::Malformed;
                // The point is taken before the rest is read and stays taken.
                point(*lat, *lon);
                const auto speed = p.decimalField();
                const auto distance = speed ? p.decimalField() : std::nullopt;
                const auto minutes = distance ? p.integerRemainder() : std::nullopt;
                if (!speed || !distance || !minutes || *minutes < 0 || *minutes > 59)
                    return Result::Malformed;
                read(*lat, *lon, *speed, *distance, *minutes);
                return Result::Handled;
            }};
}

// The row must be a non-negative int. The identifier is read as 64 bits because it is the read's
// timestamp, matching the unquoted readId that addGPSRead writes.
PageCommand readPopup(std::function<void(int, qint64)> receiver) {
    return {QStringLiteral("READ_POPUP"), Condition::Ready,
            [receiver = std::move(receiver)](PayloadReader& p) {
                const auto row = p.integerField();
                const auto readId = row ? ParsePageInteger64(p.remainder()) : std::nullopt;
                if (!row || !readId || *row < 0)
                    return Result::Malformed;
                receiver(*row, *readId);
                return Result::Handled;
            }};
}

// The plate is the remainder, so it may hold blanks. An empty plate or a negative row is
// Malformed.
PageCommand positionPopup(std::function<void(int, const QString&)> receiver) {
    return {QStringLiteral("POSI_POPUP"), Condition::Ready,
            [receiver = std::move(receiver)](PayloadReader& p) {
                const auto row = p.integerField();
                const QString plate = p.remainder();
                if (!row || *row < 0 || plate.isEmpty())
                    return Result::Malformed;
                receiver(*row, plate);
                return Result::Handled;
            }};
}

// Allowed only in place-selection mode. Zero, negative or unreadable identifiers still answer
// Handled, but the receiver is not called.
PageCommand destinationClick(std::function<void(int)> receiver) {
    return {QStringLiteral("DEST_CLICK"), Condition::Selection,
            [receiver = std::move(receiver)](PayloadReader& p) {
                // Read leniently: an unreadable identifier counts as 0, which
                // names no place.
                const int id = ParsePageInteger(p.remainder()).value_or(0);
                if (id > 0)
                    receiver(id);
                return Result::Handled;
            }};
}

PageCommand areaAdded(std::function<void(const QString&)> receiver) {
    return text("AREA_ADDED", Condition::None, std::move(receiver));
}

PageCommand circleAdded(std::function<void(const QString&)> receiver) {
    return text("CIRCLE_ADD", Condition::None, std::move(receiver));
}

PageCommand pathAdded(std::function<void(const QString&)> receiver) {
    return text("PATH_ADDED", Condition::None, std::move(receiver));
}

PageCommand areaAddCancelled(std::function<void()> receiver) {
    return plain("AREA_ADD_C", Condition::None, std::move(receiver));
}

// Strips only one leading '#'. A std::invalid_argument from HexToColor becomes Malformed; any
// other exception propagates out of dispatch.
PageCommand areaColor(std::function<void(const QColor&)> receiver) {
    return {QStringLiteral("AREA_COLOR"), Condition::None,
            [receiver = std::move(receiver)](PayloadReader& p) {
                QString text = p.remainder();
                if (text.startsWith(QLatin1Char('#')))
                    text.remove(0, 1);
                QColor color;
                try {
                    color = HexToColor(text);
                } catch (const std::invalid_argument&) {
                    return Result::Malformed;
                }
                receiver(color);
                return Result::Handled;
            }};
}

// Splits at the first "/SEP/": "NUEVA/SEP/40.1|-3.2" gives alertId "NUEVA" and the polygon
// "40.1|-3.2". A missing separator is Malformed, while an empty polygon is Handled with no call.
PageCommand areaEdited(std::function<void(const QString&, const QString&)> receiver) {
    return {QStringLiteral("ARE_EDITED"), Condition::None,
            [receiver = std::move(receiver)](PayloadReader& p) {
                const QString rest = p.remainder();
                const QLatin1String separator("/SEP/");
                const qsizetype at = rest.indexOf(separator);
                if (at < 0)
                    return Result::Malformed;
                const QString polygon = rest.mid(at + separator.size());
                if (!polygon.isEmpty())
                    receiver(rest.left(at), polygon);
                return Result::Handled;
            }};
}

} // namespace PageCommands

// Each row is checked against rows_, which already holds the earlier rows of the same batch, so
// duplicates inside one call are caught too. Rows pushed before the throw stay in the table.
void PageMessageDispatcher::add(std::vector<PageCommand> rows) {
    for (PageCommand& row : rows) {
        for (const PageCommand& present : rows_)
            if (present.name == row.name)
                throw std::logic_error("page command answered twice: " + row.name.toStdString());
        rows_.push_back(std::move(row));
    }
}

// This is a linear scan. Names are unique, so stopping at the first match is enough. A message
// shorter than ten characters gives a shorter command that matches no ten-character name and ends
// as UnknownCommand. The condition is tested before any payload is read, so an ignored command
// consumes nothing.
PageMessageDispatcher::Result PageMessageDispatcher::dispatch(const QString& message) const {
    const QString command = message.left(10);
    for (const PageCommand& row : rows_) {
        if (command != row.name)
            continue;
        if (!conditionHolds(row.condition, conditions_))
            return Result::ConditionNotMet;
        PayloadReader payload(message.mid(10));
        return row.handle(payload);
    }
    return Result::UnknownCommand;
}
