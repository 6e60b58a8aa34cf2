#pragma once
// Messages from the map page: the page sends "QEVJS_" + a ten-character
// command + its payload. This unit finds the message in what the page sent,
// reads payload fields, and dispatches each command to the window through
// IPageMessageHandler with typed arguments and under the command's
// condition (map ready, place-selection mode).

#include <QString>
#include <optional>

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
std::optional<double> ParsePageDecimal(const QString& text);

// What the page tells the window. Positions x and y are pixels in the page
// view's client area; lat and lon are degrees.
class IPageMessageHandler {
public:
    virtual ~IPageMessageHandler() = default;

    // The conditions some commands are under.
    virtual bool mapReady() const = 0;
    virtual bool placeSelectionMode() const = 0;

    virtual void onPlayVoice(const QString& mediaId) = 0;              // PLAY_VOICE
    virtual void onZoom() = 0;                                         // ZOOOOOOOOM
    virtual void onOnlyText(const QString& text) = 0;                  // ISONLYTEXT
    virtual void onFinishInit() = 0;                                   // FINISHINIT
    virtual void onSelePlate(const QString& plate) = 0;                // SELE_PLATE
    virtual void onCreateDestination(double lat, double lon) = 0;      // CREATE_DES
    virtual void onEditDestination(int id) = 0;                        // EDIT_DESTI
    virtual void onMapPopup(int x, int y, double lat, double lon) = 0; // MAP__POPUP
    // items: the "|"-separated item list as the page sent it.
    virtual void onPopupMulti(int x, int y, const QString& items) = 0;   // POPUPMULTI
    virtual void onPopupVoice(int x, int y, const QString& mediaId) = 0; // POPUP_VOIC
    virtual void onPopupDestination(int x, int y, int id) = 0;           // POPUP_DEST
    // Only for a non-empty plate.
    virtual void onPopupVehicle(int x, int y, const QString& plate) = 0; // POPUP_VEHI
    // CREATEGPSR arrives in two steps: the point is taken as soon as it is
    // read, the read only when speed, distance and minutes (0-59) are valid.
    virtual void onGpsReadPoint(double lat, double lon) = 0; // CREATEGPSR
    virtual void onCreateGpsRead(double lat, double lon, double speed, double distance,
                                 int minutes) = 0; // CREATEGPSR
    // Only for an identifier above 0.
    virtual void onDestinationClick(int id) = 0;                // DEST_CLICK
    virtual void onAreaAdded(const QString& polygonText) = 0;   // AREA_ADDED
    virtual void onCircleAdded(const QString& polygonText) = 0; // CIRCLE_ADD
    virtual void onPathAdded(const QString& polygonText) = 0;   // PATH_ADDED
    virtual void onAreaAddCancelled() = 0;                      // AREA_ADD_C
    virtual void onAreaColor(const QColor& color) = 0;          // AREA_COLOR
    // Only for a non-empty polygon text.
    virtual void onAreaEdited(const QString& alertId, const QString& polygonText) = 0; // ARE_EDITED
};

// The debug log's line for ISONLYTEXT: the time in the long format, ": ", the text.
QString OnlyTextLogLine(const QTime& time, const QString& text);

class PageMessageDispatcher {
public:
    enum class Result {
        Handled,         // the handler was called (or the command's own test said "nothing")
        UnknownCommand,  // ignored
        ConditionNotMet, // ignored: map not ready, or the wrong mode
        Malformed,       // a field was not what it must be: nothing (more) happened
    };

    explicit PageMessageDispatcher(IPageMessageHandler& handler) : handler_(handler) {}

    // message: the text after the marker; command = first ten characters,
    // payload = the rest. Commands are compared exactly.
    Result dispatch(const QString& message);

private:
    IPageMessageHandler& handler_;
};
