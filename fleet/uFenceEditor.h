#pragma once
// The logic of the fence-alert editor and of its schedule frame, with no
// widget: the windows (vFence, vSchedule) show it and call it.
//
// Schedules: named weekly schedules kept on the server. The frame browses
// them (mode 0), holds a new schedule that exists only here until saved
// (mode 1), or holds changed intervals of a stored schedule (mode 2). A
// schedule saved or deleted here is saved or deleted on the server at once,
// whatever becomes of the alert.
//
// Interval times travel as hour × 100 + minute. The rows keep that number, so
// a stored 2400 (the end of the day) is shown and saved back as it is.

#include "webservice/WebServiceGPS.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// A stored colour number holds red in its lowest byte, then green, then blue.
QColor ColorFromStored(int stored);
int StoredFromColor(const QColor& color);

// The text of an interval time: "hh:mm"; 2400 reads "24:00".
QString HhmmText(int hhmm);

class ScheduleEditor {
public:
    enum class Mode { Browsing = 0, NewSchedule = 1, IntervalsChanged = 2 };
    struct Item {
        QString name;
        QString value; // the schedule's id; the name for a new one not yet saved
    };
    struct Row {
        int day = 0;  // 0 Monday .. 6 Sunday
        int from = 0; // hour × 100 + minute
        int to = 0;
        bool operator==(const Row&) const = default;
    };

    // Fetches the schedules; the items are "Sin horario" and one per schedule
    // in answer order, "Sin horario" selected. False when the fetch failed
    // (the list is then empty but for "Sin horario").
    bool load();

    const QList<Item>& items() const { return items_; }
    int selectedIndex() const { return selected_; }
    // The rows shown, sorted by day and then by start.
    const std::vector<Row>& rows() const { return rows_; }
    Mode mode() const { return mode_; }
    // Set the first time the mode becomes 1 or 2; never cleared.
    bool modified() const { return modified_; }
    const WebServiceGPS::ArrayOfTSchedule& schedules() const { return schedules_; }

    // Selects an item and shows its intervals ("Sin horario": none). Only
    // while browsing; false otherwise.
    bool select(int index);
    // Selects the item whose value equals id, ignoring case.
    void selectById(const QString& id);
    // Empty for "Sin horario" or no item, else the selected item's value.
    QString selectedId() const;

    // Asks for the new schedule's name until it is not taken (ignoring case;
    // an empty name is taken by "Sin horario") or the question is cancelled.
    // True when a new item was added and selected (mode 1).
    bool addSchedule();
    // Appends a row at 00:00-00:00 on Monday; its index in rows().
    int addInterval();
    void deleteInterval(int row);
    // Changes a row (while editing is allowed); the rows are sorted again.
    // The row's index after sorting.
    int setRow(int row, const Row& value);
    // Stores a new schedule (mode 1) or the changed intervals (mode 2).
    // Nothing pending is success. On failure nothing changes.
    bool save();
    // Removes the selected schedule on the server and from the list.
    bool deleteSchedule();

    bool canAddSchedule() const { return mode_ == Mode::Browsing; }
    bool canDeleteSchedule() const { return mode_ == Mode::Browsing && selected_ > 0; }
    bool canSave() const { return mode_ != Mode::Browsing; }
    bool canAddInterval() const { return selected_ > 0; }
    bool canEditRows() const { return mode_ != Mode::Browsing; }
    bool canChangeSelection() const { return mode_ == Mode::Browsing; }

private:
    void setMode(Mode mode);
    void showIntervals();
    void sortRows();
    WebServiceGPS::TSchedule buildSchedule(const QString& id) const;

    WebServiceGPS::ArrayOfTSchedule schedules_;
    QList<Item> items_{Item{}};
    int selected_ = 0;
    std::vector<Row> rows_;
    Mode mode_ = Mode::Browsing;
    bool modified_ = false;
};

// What the editor's controls hold when "Aceptar" is pressed.
struct FenceFormValues {
    QString name;
    bool onEnter = false;
    bool onExit = false;
    QColor colour;
    int radius = 0;
    QStringList userIds; // checked users, in grid order
    QStringList plates;  // checked vehicles, in grid order
};

// One user or vehicle row of the editor's lists.
struct FenceChoice {
    QString key;         // user id, or plate
    QString text;        // user name, or plate
    QString description; // vehicles: the description
    QString icon;        // vehicles: the icon's file name
};

class FenceEditor {
public:
    // A geometry just drawn; the colour the drawing had.
    FenceEditor(WebServiceGPS::TPolygon polygon, const QColor& colour);
    // An existing alert (its fence, colour and data).
    explicit FenceEditor(WebServiceGPS::TFenceAlert alert);

    bool isNew() const { return !alert_.has_value(); }
    const WebServiceGPS::TPolygon& polygon() const { return polygon_; }
    const std::optional<WebServiceGPS::TFenceAlert>& alert() const { return alert_; }
    const QColor& initialColour() const { return colour_; }
    // The radius is asked for points and routes only.
    bool showsRadius() const;
    // The radius the editor opens with: the alert's; for a circle just drawn,
    // its centre's distance to the point on its rim, in whole metres.
    int initialRadius() const;
    // The alert carries media (a voice note may be played).
    bool hasMedia() const { return alert_ && !alert_->FenceMedia_.empty(); }

    // The users and vehicles to choose from; empty when a call failed.
    static std::vector<FenceChoice> LoadUsers();
    static std::vector<FenceChoice> LoadVehicles();

    // The alert to store: the edited alert's id (or a new one), active when
    // either event is checked, the polygon with the chosen colour, the
    // schedule by id only (empty for "Sin horario"). Body and media are not
    // sent.
    WebServiceGPS::TFenceAlert build(const FenceFormValues& values,
                                     const QString& scheduleId) const;
    // Stores the schedule frame's pending schedule first (a failure stops
    // here: the alert would name a schedule that does not exist), then adds
    // or updates the alert. True when both succeeded; createdId() then holds
    // a new alert's id.
    bool accept(const FenceFormValues& values, ScheduleEditor& schedule);
    // Deletes an existing alert; false for a new one or when the call failed.
    bool remove();
    const QString& createdId() const { return createdId_; }

    // The recorded audio of the alert's first media, fetched again from the
    // server; empty when there is none or the call failed.
    QByteArray fetchVoiceNote() const;

    // The colour button was used (reported even when the dialog is cancelled).
    void colourUsed() { colourChanged_ = true; }
    bool colourChanged() const { return colourChanged_; }

private:
    WebServiceGPS::TPolygon polygon_;
    std::optional<WebServiceGPS::TFenceAlert> alert_;
    QColor colour_;
    QString createdId_;
    bool colourChanged_ = false;
};
