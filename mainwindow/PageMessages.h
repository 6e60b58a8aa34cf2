#pragma once
// Messages from the map page: the page sends "QEVJS_" + a ten-character
// command + its payload. This unit finds the message in what the page sent,
// reads payload fields, and dispatches each command, under its condition (map
// ready, place-selection mode), to the row the window or one of its layers
// added for it, with typed arguments.

#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>
#include <vector>

class QColor;
class QTime;

// The marker that starts every page message (exact case).
inline constexpr char kPageMessageMarker[] = "QEVJS_";

// The message after the marker, or nothing when the text holds no marker.
std::optional<QString> ExtractPageMessage(const QString& text);

// Reads a payload from the front: a field is the text up to the next blank
// (the blank is consumed); when no blank follows, the field is empty and the
// rest stays, so a missing field reads as malformed. The last field of a
// message is the remainder, which may hold blanks (a plate, an item list).
// Numbers are read strictly and always with a point as decimal separator,
// whatever the user's locale; the payload itself is never rewritten.
class PayloadReader {
public:
    explicit PayloadReader(QString payload) : rest_(std::move(payload)) {}
    QString field();
    QString remainder();
    void skip(int characters);
    std::optional<int> integerField();
    std::optional<double> decimalField();
    std::optional<int> integerRemainder();
    std::optional<double> decimalRemainder();

private:
    QString rest_;
};

// Strict readers shared by the payload reader: an optional sign and digits
// only (no blanks, no hexadecimal); a decimal in C notation, finite.
std::optional<int> ParsePageInteger(const QString& text);
std::optional<qint64> ParsePageInteger64(const QString& text);
std::optional<double> ParsePageDecimal(const QString& text);

// The conditions some commands are under: the window's map-ready flag and
// its place-selection mode.
class IPageConditions {
public:
    virtual ~IPageConditions() = default;
    virtual bool mapReady() const = 0;
    virtual bool placeSelectionMode() const = 0;
};

enum class PageMessageResult {
    Handled,         // the row's receiver was called (or the command's own test said "nothing")
    UnknownCommand,  // ignored
    ConditionNotMet, // ignored: map not ready, or the wrong mode
    Malformed,       // a field was not what it must be: nothing (more) happened
};

// One row of the dispatcher's table: a command, the condition it is under,
// and how its payload is read and handed on.
struct PageCommand {
    enum class Condition { None, Ready, ReadyNotSelection, Selection };
    QString name; // ten characters, compared exactly
    Condition condition = Condition::None;
    std::function<PageMessageResult(PayloadReader& payload)> handle;
};

// The rows of the page's commands: each reads its payload as the page writes
// it and calls its receiver with typed values, under the command's condition.
// Positions x and y are pixels in the page view's client area; lat and lon
// are degrees. A layer answers a command by adding its row.
namespace PageCommands {
PageCommand playVoice(std::function<void(const QString& mediaId)> receiver);         // PLAY_VOICE
PageCommand zoom(std::function<void()> receiver);                                    // ZOOOOOOOOM
PageCommand onlyText(std::function<void(const QString& text)> receiver);             // ISONLYTEXT
PageCommand finishInit(std::function<void()> receiver);                              // FINISHINIT
PageCommand selectPlate(std::function<void(const QString& plate)> receiver);         // SELE_PLATE
PageCommand createDestination(std::function<void(double lat, double lon)> receiver); // CREATE_DES
PageCommand editDestination(std::function<void(int id)> receiver);                   // EDIT_DESTI
PageCommand
mapPopup(std::function<void(int x, int y, double lat, double lon)> receiver); // MAP__POPUP
// items: the "|"-separated item list as the page sent it.
PageCommand
popupMulti(std::function<void(int x, int y, const QString& items)> receiver); // POPUPMULTI
PageCommand
popupVoice(std::function<void(int x, int y, const QString& mediaId)> receiver);   // POPUP_VOIC
PageCommand popupDestination(std::function<void(int x, int y, int id)> receiver); // POPUP_DEST
// Only for a non-empty plate.
PageCommand
popupVehicle(std::function<void(int x, int y, const QString& plate)> receiver); // POPUP_VEHI
// CREATEGPSR arrives in two steps: the point is taken as soon as it is read,
// the read only when speed, distance and minutes (0-59) are valid.
PageCommand createGpsRead(
    std::function<void(double lat, double lon)> point,
    std::function<void(double lat, double lon, double speed, double distance, int minutes)>
        read); // CREATEGPSR
// A read's popup opened on the page: the read's row in the track drawn and
// its identifier.
PageCommand readPopup(std::function<void(int row, qint64 readId)> receiver); // READ_POPUP
// A vehicle's popup opened on the page, of a fleet drawn in runs: the read's
// row among the reads drawn and the vehicle's plate (the rest of the text).
PageCommand
positionPopup(std::function<void(int row, const QString& plate)> receiver); // POSI_POPUP
// Only for an identifier above 0.
PageCommand destinationClick(std::function<void(int id)> receiver);                // DEST_CLICK
PageCommand areaAdded(std::function<void(const QString& polygonText)> receiver);   // AREA_ADDED
PageCommand circleAdded(std::function<void(const QString& polygonText)> receiver); // CIRCLE_ADD
PageCommand pathAdded(std::function<void(const QString& polygonText)> receiver);   // PATH_ADDED
PageCommand areaAddCancelled(std::function<void()> receiver);                      // AREA_ADD_C
PageCommand areaColor(std::function<void(const QColor& color)> receiver);          // AREA_COLOR
// Only for a non-empty polygon text.
PageCommand areaEdited(
    std::function<void(const QString& alertId, const QString& polygonText)> receiver); // ARE_EDITED
} // namespace PageCommands

// The debug log's line for ISONLYTEXT: the time in the long format, ": ", the text.
QString OnlyTextLogLine(const QTime& time, const QString& text);

// Dispatches page messages to the rows the window and its layers added.
class PageMessageDispatcher {
public:
    using Result = PageMessageResult;

    explicit PageMessageDispatcher(const IPageConditions& conditions) : conditions_(conditions) {}

    // Adds rows to the table. Each command has one row: a second row for a
    // command is a wiring fault and throws std::logic_error.
    void add(std::vector<PageCommand> rows);

    // message: the text after the marker; command = first ten characters,
    // payload = the rest. Commands are compared exactly.
    Result dispatch(const QString& message) const;

private:
    const IPageConditions& conditions_;
    std::vector<PageCommand> rows_;
};
