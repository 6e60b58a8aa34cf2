/*
 * Backs the fence alert form with two editors. ScheduleEditor keeps a list of items: item 0 is
 * "Sin horario" with an empty value, and each schedule loaded from the service follows it.
 * Selecting an item fills the rows with that schedule's intervals, kept sorted by day and start.
 * Its mode decides what save sends: an addition for a new schedule, an update when the intervals
 * changed, or nothing while browsing. FenceEditor builds a TFenceAlert from the form values, the
 * polygon and the selected schedule id. Before it adds or updates the alert, it saves a modified
 * schedule, so the alert refers to a schedule the server already holds.
 */
#include "fleet/uFenceEditor.h"

#include "session/IDialogs.h"
#include "session/base64.h"
#include "session/uMessaging.h"
#include "webservice/uGPSWS.h"

#include <algorithm>
#include <cmath>

namespace ws = WebServiceGPS;

namespace {

// Item 0 and its label. Its empty value means no schedule, so selectedId returns an empty text
// while it is selected.
const char kNoSchedule[] = "Sin horario";
const char kNewScheduleCaption[] = "Nuevo horario";
const char kNewSchedulePrompt[] = "Introduzca un nombre para el horario:";
const char kScheduleExists[] = "Ya existe un horario con ese nombre.";
const char kScheduleCaption[] = "Horario";

// The grid's order: by day, then by start.
bool RowBefore(const ScheduleEditor::Row& a, const ScheduleEditor::Row& b) {
    // Rows compare by day first, so (day 1, 1700) comes before (day 2, 0000). On the same day the
    // earlier start comes first. The end time is ignored, so stable_sort keeps rows with the same
    // day and start in their existing order.
    return a.day != b.day ? a.day < b.day : a.from < b.from;
}

} // namespace

// hhmm holds hours and minutes in one number: 930 gives "09:30" and 1745 gives "17:45".
QString HhmmText(int hhmm) {
    return QStringLiteral("%1:%2")
        .arg(hhmm / 100, 2, 10, QLatin1Char('0'))
        .arg(hhmm % 100, 2, 10, QLatin1Char('0'));
}

// The stored integer holds red in its lowest byte, then green, then blue. For example, 0x204080
// gives red 0x80, green 0x40 and blue 0x20. Bits above the third byte are masked away.
QColor ColorFromStored(int stored) {
    return QColor(stored & 0xFF, (stored >> 8) & 0xFF, (stored >> 16) & 0xFF);
}

// The inverse of ColorFromStored. Alpha is not stored, so a round trip keeps only the three colour
// bytes.
int StoredFromColor(const QColor& color) {
    return color.red() | (color.green() << 8) | (color.blue() << 16);
}

// ---------------------------------------------------------------------------
// Schedules

bool ScheduleEditor::load() {
    // State is reset before the call, so after a failed search only the no-schedule item is left,
    // selected and with no rows.
    items_ = {Item{QString::fromUtf8(kNoSchedule), QString()}};
    selected_ = 0;
    rows_.clear();
    mode_ = Mode::Browsing;
    schedules_.clear();
    ws::ArrayOfTSchedule schedules;
    if (!TGPSWS().SearchFenceAlertSchedules(schedules))
        return false;
    // schedules_ keeps the full schedules, intervals included. items_ lists the same schedules, in
    // the same order, after item 0.
    schedules_ = std::move(schedules);
    for (const ws::TSchedule& s : schedules_)
        items_.append(Item{s.Name_, s.Id});
    return true;
}

bool ScheduleEditor::select(int index) {
    // canChangeSelection is checked first, so a refused change keeps both the selection and the
    // rows.
    if (!canChangeSelection() || index < 0 || index >= items_.size())
        return false;
    selected_ = index;
    showIntervals();
    return true;
}

void ScheduleEditor::selectById(const QString& id) {
    // Ids compare without regard to case. Each matching item is selected in turn, so the last
    // match stays selected. With no match, nothing changes.
    for (int i = 0; i < items_.size(); ++i)
        if (items_[i].value.compare(id, Qt::CaseInsensitive) == 0)
            select(i);
}

QString ScheduleEditor::selectedId() const {
    // Item 0, or a selection out of range, gives an empty id, which build then sends as the
    // alert's schedule.
    return selected_ > 0 && selected_ < items_.size() ? items_[selected_].value : QString();
}

void ScheduleEditor::showIntervals() {
    rows_.clear();
    if (selected_ <= 0)
        return;
    const QString& id = items_[selected_].value;
    // An item that matches no held schedule, such as one added and not yet saved, shows no rows.
    for (const ws::TSchedule& s : schedules_) {
        if (s.Id != id)
            continue;
        for (const ws::TTimeInterval& interval : s.Intervals)
            rows_.push_back(Row{int(interval.Day), interval.StartHour, interval.FinishHour});
        break;
    }
    sortRows();
}

void ScheduleEditor::sortRows() {
    std::stable_sort(rows_.begin(), rows_.end(), RowBefore);
}

void ScheduleEditor::setMode(Mode mode) {
    mode_ = mode;
    // Any mode other than Browsing sets modified_. This method never clears it.
    if (mode != Mode::Browsing)
        modified_ = true;
}

bool ScheduleEditor::addSchedule() {
    if (!canAddSchedule())
        return false;
    QString name;
    // The loop ends only on a non-empty name unused by any item, "Sin horario" included, or when
    // the user cancels the prompt.
    for (;;) {
        if (!MyInputQuery(QString::fromUtf8(kNewScheduleCaption),
                          QString::fromUtf8(kNewSchedulePrompt), name))
            return false;
        const bool taken =
            name.isEmpty() || std::any_of(items_.begin(), items_.end(), [&name](const Item& item) {
                return item.name.compare(name, Qt::CaseInsensitive) == 0;
            });
        if (!taken)
            break;
        MyMessageBox(QString::fromUtf8(kScheduleExists), QString::fromUtf8(kScheduleCaption),
                     MB_OK);
    }
    // Until the schedule is saved, the new item's value is its name. save replaces it with the
    // generated id.
    items_.append(Item{name, name});
    selected_ = int(items_.size()) - 1;
    rows_.clear();
    setMode(Mode::NewSchedule);
    return true;
}

int ScheduleEditor::addInterval() {
    if (!canAddInterval())
        return -1;
    if (mode_ == Mode::Browsing)
        setMode(Mode::IntervalsChanged);
    // Monday 00:00 goes after the rows equal to it, before every other row.
    const auto at = std::upper_bound(rows_.begin(), rows_.end(), Row{}, RowBefore);
    // Returns the inserted row's index; a refused addition returns -1 instead.
    const auto inserted = rows_.insert(at, Row{});
    return int(inserted - rows_.begin());
}

void ScheduleEditor::deleteInterval(int row) {
    if (row < 0 || row >= int(rows_.size()))
        return;
    rows_.erase(rows_.begin() + row);
    // Only Browsing moves to IntervalsChanged. A schedule in NewSchedule mode stays new, so save
    // still adds it.
    if (mode_ == Mode::Browsing)
        setMode(Mode::IntervalsChanged);
}

int ScheduleEditor::setRow(int row, const Row& value) {
    // A refused edit returns row unchanged.
    if (!canEditRows() || row < 0 || row >= int(rows_.size()))
        return row;
    // The edited row is removed before the search, so the rest stays sorted for upper_bound.
    // Example: rows (1,0800), (1,1000), (2,0900) with row 0 set to (1,1200) become (1,1000),
    // (1,1200), (2,0900), and 1 is returned.
    rows_.erase(rows_.begin() + row);
    const auto at = std::upper_bound(rows_.begin(), rows_.end(), value, RowBefore);
    const auto inserted = rows_.insert(at, value);
    return int(inserted - rows_.begin());
}

ws::TSchedule ScheduleEditor::buildSchedule(const QString& id) const {
    ws::TSchedule schedule;
    schedule.Id = id;
    // The name comes from the selected item, so the selection must still be the edited schedule
    // when save runs.
    schedule.Name_ = items_[selected_].name;
    for (const Row& row : rows_) {
        ws::TTimeInterval interval;
        interval.Day = ws::WeekDay(row.day);
        interval.StartHour = row.from;
        interval.FinishHour = row.to;
        AddInterval(schedule, interval);
    }
    return schedule;
}

bool ScheduleEditor::save() {
    // A new schedule is added under a fresh GUID. On success, the item's value changes from the
    // name to that id, and the schedule joins the held ones.
    if (mode_ == Mode::NewSchedule) {
        ws::TSchedule schedule = buildSchedule(NewGuidText());
        if (!TGPSWS().AddFenceAlertSchedule(schedule))
            return false;
        mode_ = Mode::Browsing;
        items_[selected_].value = schedule.Id;
        schedules_.push_back(std::move(schedule));
        return true;
    }
    // Item 0 is never sent. In Browsing mode nothing is sent and the call reports success.
    if (mode_ == Mode::IntervalsChanged && selected_ > 0) {
        ws::TSchedule schedule = buildSchedule(items_[selected_].value);
        if (!TGPSWS().UpdateFenceAlertSchedule(schedule))
            return false;
        mode_ = Mode::Browsing;
        // The held copy is made equal to what was sent, so selecting the item again shows the
        // saved rows.
        for (ws::TSchedule& s : schedules_)
            if (s.Id == schedule.Id)
                s = schedule;
        return true;
    }
    return true;
}

bool ScheduleEditor::deleteSchedule() {
    if (!canDeleteSchedule())
        return false;
    const QString id = items_[selected_].value;
    // When the removal is refused, the list, the selection and the rows stay as they were.
    if (!TGPSWS().RemoveFenceAlertSchedule(id))
        return false;
    std::erase_if(schedules_, [&id](const ws::TSchedule& s) { return s.Id == id; });
    items_.removeAt(selected_);
    selected_ = 0;
    rows_.clear();
    return true;
}

// ---------------------------------------------------------------------------
// Alerts

FenceEditor::FenceEditor(ws::TPolygon polygon, const QColor& colour)
    : polygon_(std::move(polygon)), colour_(colour) {}

// An alert without a fence gets a default polygon, and colour_ is read from that polygon's stored
// colour.
FenceEditor::FenceEditor(ws::TFenceAlert alert)
    : polygon_(alert.Fence.value_or(ws::TPolygon{})), alert_(std::move(alert)),
      colour_(ColorFromStored(polygon_.Color)) {}

bool FenceEditor::showsRadius() const {
    // Only point and route fences show a radius.
    return polygon_.Type_ == ws::PolygonType::PTPoint || polygon_.Type_ == ws::PolygonType::PTRoute;
}

int FenceEditor::initialRadius() const {
    // An existing alert keeps its saved radius. A new fence gets one only when it is a point with
    // both a centre and a rim point; otherwise the radius is 0.
    if (alert_)
        return alert_->Radius;
    if (polygon_.Type_ != ws::PolygonType::PTPoint || polygon_.Points.size() < 2)
        return 0;
    // The page draws a circle as its centre and one point on its rim, and
    // measures on the map's sphere (haversine, 6,371 km).
    constexpr double kEarthRadius = 6371000.0;
    constexpr double kRad = M_PI / 180.0;
    const ws::TPoint& centre = polygon_.Points[0];
    const ws::TPoint& rim = polygon_.Points[1];
    const double lat1 = double(centre.Latitude) * kRad;
    const double lat2 = double(rim.Latitude) * kRad;
    const double sinLat = std::sin((lat2 - lat1) / 2);
    const double sinLon = std::sin((double(rim.Longitude) - double(centre.Longitude)) * kRad / 2);
    const double a = sinLat * sinLat + std::cos(lat1) * std::cos(lat2) * sinLon * sinLon;
    const double metres = 2 * kEarthRadius * std::atan2(std::sqrt(a), std::sqrt(1 - a));
    // Example: a centre and rim 0.01 degrees of latitude apart give about 1,112 m. The distance is
    // capped at 1e9 m before rounding, so the result fits in an int.
    return int(std::lround(std::min(metres, 1e9)));
}

std::vector<FenceChoice> FenceEditor::LoadUsers() {
    std::vector<FenceChoice> out;
    ws::ArrayOfUser users;
    if (TGPSWS().SearchUsers(users))
        for (const ws::User& u : users)
            out.push_back(FenceChoice{u.Id, u.Name_, {}, {}});
    return out;
}

std::vector<FenceChoice> FenceEditor::LoadVehicles() {
    std::vector<FenceChoice> out;
    ws::ArrayOfPlateInfo plates;
    if (TGPSWS().ListPlates(plates))
        for (const ws::PlateInfo& p : plates)
            out.push_back(FenceChoice{p.Plate, p.Plate, p.Description, p.icon});
    return out;
}

ws::TFenceAlert FenceEditor::build(const FenceFormValues& values, const QString& scheduleId) const {
    ws::TFenceAlert alert;
    // An edited alert keeps its id. A new alert gets a fresh GUID, which accept stores in
    // createdId_ once the server adds it.
    alert.Id = alert_ ? alert_->Id : NewGuidText();
    alert.Name_ = values.name;
    // The alert is active only when it fires on entering or on leaving.
    alert.Active = values.onEnter || values.onExit;
    ws::TPolygon fence = polygon_;
    fence.Color = StoredFromColor(values.colour);
    alert.Fence = std::move(fence);
    alert.Radius = values.radius;
    // Only the schedule's id is sent; an empty id means the alert has no schedule.
    ws::TSchedule schedule;
    schedule.Id = scheduleId;
    alert.ActivationTimeInterval = std::move(schedule);
    alert.OnEnterEvent = values.onEnter;
    alert.OnExitEvent = values.onExit;
    alert.UserIds = {values.userIds.begin(), values.userIds.end()};
    alert.Plates = {values.plates.begin(), values.plates.end()};
    return alert;
}

bool FenceEditor::accept(const FenceFormValues& values, ScheduleEditor& schedule) {
    // A modified schedule is saved first, so a new schedule already has its server id when
    // selectedId is read. If that save fails, no alert is sent.
    if (schedule.modified() && !schedule.save())
        return false;
    const ws::TFenceAlert alert = build(values, schedule.selectedId());
    if (alert_)
        return TGPSWS().UpdateFenceAlert(alert);
    if (!TGPSWS().AddFenceAlert(alert))
        return false;
    // createdId_ is set only after a successful addition, never on an update.
    createdId_ = alert.Id;
    return true;
}

bool FenceEditor::remove() {
    // Without a loaded alert there is nothing to remove, and the call returns false.
    return alert_ && TGPSWS().RemoveFenceAlert(alert_->Id);
}

QByteArray FenceEditor::fetchVoiceNote() const {
    if (!hasMedia())
        return {};
    // The note is read from a fresh GetFenceAlert, not from the held alert. Only the first media
    // item is decoded, and a failed call or empty data gives an empty array.
    ws::TFenceAlert fresh;
    if (!TGPSWS().GetFenceAlert(alert_->Id, fresh) || fresh.FenceMedia_.empty() ||
        fresh.FenceMedia_.front().base64Data.isEmpty())
        return {};
    return Base64DecodeString(fresh.FenceMedia_.front().base64Data);
}
