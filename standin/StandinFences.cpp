/*
 * Writes a fence alert or schedule into its table as the XML built by StoredObjectXml, keyed by
 * the object's Id, so a second write with the same Id replaces the first.
 */
#include "standin/StandinFences.h"

namespace ws = WebServiceGPS;

namespace standin {

void addFenceAlert(Store& store, const ws::TFenceAlert& alert) {
    auto guard = store.db().lock();
    store.db()
        .prepare("INSERT OR REPLACE INTO fence_alerts(id, xml) VALUES(?, ?)")
        .with(alert.Id.toStdString(), StoredObjectXml(alert))
        .run();
}

void addFenceAlertSchedule(Store& store, const ws::TSchedule& schedule) {
    auto guard = store.db().lock();
    store.db()
        .prepare("INSERT OR REPLACE INTO schedules(id, xml) VALUES(?, ?)")
        .with(schedule.Id.toStdString(), StoredObjectXml(schedule))
        .run();
}

} // namespace standin
