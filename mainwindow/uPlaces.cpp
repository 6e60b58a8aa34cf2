/*
 * Counts the pending tasks sent to places and turns those counts into a picture name shared by map
 * icons (.png) and menu pictures (.bmp). Counts for one place come from a scan of all tasks; for
 * every place they come from one pass that fills a hash keyed by place id. The file also builds
 * the escaped marker popup and the hint, date and folder texts the menus and page use.
 */
#include "mainwindow/uPlaces.h"

#include "mainwindow/PageText.h"
#include "webservice/uTimeZoneRule.h"

#include <QDateTime>

namespace ws = WebServiceGPS;

namespace {

// Adds one task to the counts: a task with no plate raises only unassigned; one with a plate
// raises assigned, and also ofPlate when it is the selected plate, so ofPlate never exceeds
// assigned.
void countTask(TaskCounts& counts, const ws::Route& task, const QString& plate) {
    if (task.Plate.isEmpty()) {
        ++counts.unassigned;
        return;
    }
    ++counts.assigned;
    if (task.Plate == plate)
        ++counts.ofPlate;
}

// The picture's name without its extension.
QString placePictureName(const TaskCounts& c) {
    // Only assigned tasks can be highlighted, since ofPlate grows with assigned; e.g. {ofPlate 1,
    // assigned 2, unassigned 0} gives gps_lugar_verde_resaltado, and one more unassigned task
    // gives gps_lugar_amarillo_verde_resaltado.
    const bool highlighted = c.ofPlate >= 1;
    if (c.unassigned >= 1 && c.assigned >= 1)
        return highlighted ? QStringLiteral("gps_lugar_amarillo_verde_resaltado")
                           : QStringLiteral("gps_lugar_amarillo_verde");
    // Unassigned tasks alone are never highlighted: ofPlate is 0 whenever assigned is.
    if (c.unassigned >= 1)
        return QStringLiteral("gps_lugar_amarillo");
    if (c.assigned >= 1)
        return highlighted ? QStringLiteral("gps_lugar_verde_resaltado")
                           : QStringLiteral("gps_lugar_verde");
    // No pending task reaches the place.
    return QStringLiteral("gps_lugar");
}

} // namespace

TaskCounts CountTasksAtDestination(const ws::ArrayOfRoute& tasks, const QString& plate,
                                   int placeId) {
    TaskCounts counts;
    for (const ws::Route& task : tasks)
        if (task.destination_ && task.destination_->Id == placeId)
            countTask(counts, task, plate);
    return counts;
}

TaskCountIndex::TaskCountIndex(const ws::ArrayOfRoute& tasks, const QString& plate) {
    // One slot per task is an upper bound, since a place is reached by at least one task.
    counts_.reserve(qsizetype(tasks.size()));
    // operator[] creates zeroed counts for a place the first time one of its tasks is met; tasks
    // without a destination are left out, and at() returns zeroed counts for places no task
    // reached.
    for (const ws::Route& task : tasks)
        if (task.destination_)
            countTask(counts_[task.destination_->Id], task, plate);
}

QString PlaceIconFile(const TaskCounts& counts) {
    return placePictureName(counts) + QStringLiteral(".png");
}

QString PlaceMenuPicture(const TaskCounts& counts) {
    return placePictureName(counts) + QStringLiteral(".bmp");
}

QString PlacePopupHtml(const ws::Destination& place) {
    // Both texts are escaped, so markup typed into a description or observation shows as
    // characters instead of changing the popup.
    return QStringLiteral("<html><body><p class='popupFont'><strong> ") +
           HtmlEscape(place.Description) +
           QStringLiteral("</strong><br /><br /><font color='gray'>") +
           HtmlEscape(place.Observation) + QStringLiteral("</font></p></body></html>");
}

QString PageFolder(const QString& folder) {
    QString out = folder;
    out.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return out;
}

QString TaskMenuHint(const QString& description) {
    // A description of 102 characters stays whole; one of 150 becomes its first 100 plus "...",
    // 103 characters in all.
    if (description.size() > 102)
        return description.left(100) + QStringLiteral("...");
    return description;
}

QString TaskMenuDate(const ws::Route& task) {
    // Day 0 or before means no date (or none that could be read): no
    // "30/12/1899 00:00" in the menu.
    if (!task.DatePending || task.DatePending->toDayCount() < 1)
        return {};
    // The stored date is UTC; the zone rules move it to the local clock reading before it is
    // formatted.
    const double local = qev::UTCToLocalDateTime(task.DatePending->toDayCount());
    return ws::TXSDateTime::fromDayCount(local).toQDateTime().toString(
        QStringLiteral("dd/MM/yyyy hh:mm"));
}

double LocalNowDayCount() {
    const QDateTime now = QDateTime::currentDateTime();
    // The local date and time are labelled UTC so that the day count holds the local clock reading
    // as it stands, the form the zone rules convert from.
    return ws::TXSDateTime::fromQDateTime(QDateTime(now.date(), now.time(), Qt::UTC)).toDayCount();
}
