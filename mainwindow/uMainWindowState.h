#pragma once
// The main window's rules that need no window: where the map starts for the
// user's country, the refresh settings, the vehicle list's entries, the
// privileges of a user who arrived with a ticket, the running atom and the
// texts the window composes.

#include "platform/GlobalAtoms.h"
#include "webservice/WebServiceGPS.h"

#include <QLocale>
#include <QString>
#include <QStringList>

// A map centre and zoom for a country.
struct CountryCenter {
    float lon = 0;
    float lat = 0;
    int zoom = 0;
};

// The centre for a Windows geographical location identifier (the setting
// "Nation"); an identifier that is not known, or no number at all, gives
// Spain's.
CountryCenter CountryCenterForGeoId(const QString& geoId);
// The location identifier the map starts on: the setting "Nation" when it is
// there, else the one of the user's country (userTerritory) in the same table,
// else Spain's. Reading it writes nothing into the system's settings.
QString NationGeoId(QLocale::Territory userTerritory);

// Seconds between position refreshes: LASTPOSREFRESHTIME, 120 when missing or 0.
int GetRefreshSeconds();
// Hours searched back for current positions: LASTPOSHOURS, 200 when missing or 0.
int GetLastPositionHours();

// The program was started for picking a place (two or more parameters).
inline bool IsPlaceSelectionStart(const QStringList& args) {
    return args.size() >= 2;
}
// The address the place search starts with: the parameters from the second
// on, joined with nothing between them.
QString PlaceSearchText(const QStringList& args);

// A vehicle-list entry: plate + " :: " + description.
QString PlateListEntry(const QString& plate, const QString& description);
// The plate of an entry: the text before the first " :: "; empty when the
// entry holds none.
QString PlateFromListEntry(const QString& entry);
// The index of the first entry that contains text (plain substring test);
// -1 when none does or the text is empty.
int FindEntryContaining(const QStringList& entries, const QString& text);
// The entry to show for a plate: the entry whose plate is exactly that plate,
// else the first entry that contains it; -1 when none.
int FindPlateEntry(const QStringList& entries, const QString& plate);

// A vehicle's description as the list and popups show it: carriage returns
// and backspaces as blanks, line feeds as "<br />" (keepLineBreaks) or blanks.
QString PlateDescriptionText(QString description, bool keepLineBreaks);
// The description of the first vehicle with that plate (empty when none), as
// PlateDescriptionText gives it.
QString GetPlateDescription(const WebServiceGPS::ArrayOfPlateInfo& plates, const QString& plate,
                            bool keepLineBreaks);

// The privileges of the group of the first user named exactly loginName;
// empty when there is no such user, the user has no group or the group is not
// in groups.
WebServiceGPS::ArrayOfUserPrivilege PrivilegesForLogin(const WebServiceGPS::ArrayOfUser& users,
                                                       const WebServiceGPS::ArrayOfGroup& groups,
                                                       const QString& loginName);

// The place with that identifier; nullptr when it is not loaded.
const WebServiceGPS::Destination*
FindDestinationById(const WebServiceGPS::ArrayOfDestination& places, int id);
// The first read of the first entry of that plate that has one; nullptr when none.
const WebServiceGPS::msgGps* FindLastPosition(const WebServiceGPS::ArrayOfPlateTramaGPS& positions,
                                              const QString& plate);

// Deletes every running atom of the session (however often it was added),
// then adds one and returns it; 0 when it could not be added. A delete that
// fails ends the clean-up instead of looping.
qev::Atom ReplaceRunningAtom();
// Deletes the atom when it still is a running atom.
void DeleteRunningAtom(qev::Atom atom);

// The question asked before a place is picked: ¿Desea seleccionar "place"?
QString PlaceSelectionQuestion(const QString& description);

// The map service's route link from one point to another, and the box that
// offers to fetch a vehicle's position when none is loaded.
QString RouteLink(float fromLat, float fromLon, float toLat, float toLon);
QString NoPositionCaption(const QString& plate);
QString NoPositionText(const QString& plate);
QStringList NoPositionButtons(const QString& plate);
// The answer for a search of current positions that holds no vehicle.
extern const char rsNoVehicleAccess[];
extern const char rsAttention[];
