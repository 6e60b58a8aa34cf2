/*
 * Helpers for the main window that need no widgets. They cover the map center and identifier of
 * the user's country, the refresh settings, the text of vehicle list entries and their lookup,
 * privilege and position lookups in the server's arrays, the running-instance atom, and the texts
 * of several messages. Lookups over server arrays return a pointer into the array or nullptr, so
 * the array must outlive the pointer. The list entry helpers share one separator, so
 * PlateFromListEntry reads back what PlateListEntry wrote.
 */
#include "mainwindow/uMainWindowState.h"

#include "mainwindow/PageText.h"
#include "session/uMessaging.h"
#include "session/uMyRegistry.h"
#include "session/uResourceStrings.h"

#include <QLocale>

#include <array>

namespace ws = WebServiceGPS;

const char rsNoVehicleAccess[] = "No tiene acceso a datos de ningún vehículo.";
const char rsAttention[] = "Atención";

namespace {

// The map service whose links the route and point entries open.
const QString kMapServiceAddress = QStringLiteral("https://maps.google.com");
// Joins plate and description in a vehicle list entry. A plate is read back by cutting at the
// separator's first occurrence.
const QString kEntrySeparator = QStringLiteral(" :: ");

// One country: its identifier as held in the Nation setting, the locale territory it matches, and
// its map center.
struct CountryRow {
    int geoId;
    QLocale::Territory territory;
    CountryCenter center;
};

// The first row is also the answer for an identifier that is not listed.
constexpr std::array<CountryRow, 19> kCountries{{
    {217, QLocale::Spain, {-3.75f, 40.12f, 6}},
    {166, QLocale::Mexico, {-102.51f, 23.65f, 5}},
    {51, QLocale::Colombia, {-74.0f, 4.14f, 6}},
    {249, QLocale::Venezuela, {-65.78f, 6.29f, 6}},
    {32, QLocale::Brazil, {-51.5f, -11.65f, 4}},
    {66, QLocale::Ecuador, {-78.75f, -1.6f, 7}},
    {187, QLocale::Peru, {-74.6f, -9.38f, 6}},
    {26, QLocale::Bolivia, {-64.77f, -16.83f, 6}},
    {246, QLocale::Uruguay, {-56.03f, -32.68f, 6}},
    {185, QLocale::Paraguay, {-57.2f, -24.12f, 6}},
    {11, QLocale::Argentina, {-64.41f, -38.75f, 4}},
    {46, QLocale::Chile, {-70.69f, -33.69f, 5}},
    {193, QLocale::Portugal, {-7.502f, 39.399f, 7}},
    {84, QLocale::France, {3.48f, 46.4f, 6}},
    {118, QLocale::Italy, {13.67f, 42.32f, 6}},
    {223, QLocale::Switzerland, {9.745f, 46.055f, 8}},
    {94, QLocale::Germany, {11.67f, 50.609f, 6}},
    {242, QLocale::UnitedKingdom, {-2.83f, 54.166f, 6}},
    {68, QLocale::Ireland, {-8.29f, 53.092f, 7}},
}};

// A setting whose 0 counts as missing too.
int PositiveOrDefault(const RegInteger& value) {
    const int stored = ReadReg(value);
    // Example: a stored 0 for the refresh time gives that setting's defaultValue instead.
    return stored == 0 ? value.defaultValue : stored;
}

} // namespace

CountryCenter CountryCenterForGeoId(const QString& geoId) {
    bool ok = false;
    // Blanks around the number are ignored. A text that is not an integer skips the search and
    // gets the first row.
    const int id = geoId.trimmed().toInt(&ok);
    if (ok)
        for (const CountryRow& row : kCountries)
            if (row.geoId == id)
                return row.center;
    return kCountries.front().center;
}

QString NationGeoId(QLocale::Territory userTerritory) {
    const QString stored = ReadReg(RegValues::Nation);
    // A stored value is returned as it is, without being checked against the table. Only a blank
    // value counts as empty.
    if (!stored.trimmed().isEmpty())
        return stored;
    // Otherwise the first row whose territory is the user's gives the identifier.
    for (const CountryRow& row : kCountries)
        if (row.territory == userTerritory)
            return QString::number(row.geoId);
    return QString::number(kCountries.front().geoId);
}

int GetRefreshSeconds() {
    return PositiveOrDefault(RegValues::LastPosRefreshTime);
}
int GetLastPositionHours() {
    return PositiveOrDefault(RegValues::LastPosHours);
}

QString PlaceSearchText(const QStringList& args) {
    // The first argument is dropped and the rest are joined with nothing between them. Example:
    // "x", "b c", "d" gives "b cd".
    return args.mid(1).join(QString());
}

QString PlateListEntry(const QString& plate, const QString& description) {
    return plate + kEntrySeparator + description;
}

QString PlateFromListEntry(const QString& entry) {
    const qsizetype at = entry.indexOf(kEntrySeparator);
    // Without the separator, the entry has no plate and the answer is empty.
    return at < 0 ? QString() : entry.left(at);
}

int FindEntryContaining(const QStringList& entries, const QString& text) {
    // An empty text would match every entry, so here it matches none.
    if (text.isEmpty())
        return -1;
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (entries[i].contains(text))
            return int(i);
    return -1;
}

int FindPlateEntry(const QStringList& entries, const QString& plate) {
    if (plate.isEmpty())
        return -1;
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (PlateFromListEntry(entries[i]) == plate)
            return int(i);
    // When no entry's plate equals the plate exactly, this falls back to the first entry
    // containing the plate anywhere, description included.
    return FindEntryContaining(entries, plate);
}

QString PlateDescriptionText(QString text, bool keepLineBreaks) {
    // Carriage returns and character 8 become blanks, and only '\n' can become a line break.
    // Example: "a\r\nb" gives "a <br />b" when line breaks are kept.
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QChar(8), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'),
                 keepLineBreaks ? QStringLiteral("<br />") : QStringLiteral(" "));
    return text;
}

QString GetPlateDescription(const ws::ArrayOfPlateInfo& plates, const QString& plate,
                            bool keepLineBreaks) {
    // Only the first matching plate is used. An unknown plate gives an empty text.
    for (const ws::PlateInfo& p : plates)
        if (p.Plate == plate)
            return PlateDescriptionText(p.Description, keepLineBreaks);
    return {};
}

ws::ArrayOfUserPrivilege PrivilegesForLogin(const ws::ArrayOfUser& users,
                                            const ws::ArrayOfGroup& groups,
                                            const QString& loginName) {
    // Only the first user with exactly that name counts. No group, or a group id not found in
    // groups, gives no privileges.
    for (const ws::User& user : users) {
        if (user.Name_ != loginName)
            continue;
        if (!user.Group_)
            return {};
        for (const ws::Group& group : groups)
            if (group.Id == user.Group_->Id)
                return group.Privileges;
        return {};
    }
    return {};
}

const ws::Destination* FindDestinationById(const ws::ArrayOfDestination& places, int id) {
    for (const ws::Destination& place : places)
        if (place.Id == id)
            return &place;
    return nullptr;
}

const ws::msgGps* FindLastPosition(const ws::ArrayOfPlateTramaGPS& positions,
                                   const QString& plate) {
    // The first entry for the plate that has reads answers with its first read. Entries with no
    // reads are passed over.
    for (const ws::PlateTramaGPS& entry : positions)
        if (entry.Plate == plate && !entry.trama.empty())
            return &entry.trama.front();
    return nullptr;
}

qev::Atom ReplaceRunningAtom() {
    // Each delete counts one reference less; an atom added several times
    // takes several rounds.
    while (const qev::Atom atom = qev::GlobalFindAtom(kRunningAtomName)) {
        // A nonzero answer from the delete ends the loop. A zero answer searches for the atom
        // again.
        if (qev::GlobalDeleteAtom(atom) != 0)
            break;
    }
    return qev::GlobalAddAtom(kRunningAtomName);
}

void DeleteRunningAtom(qev::Atom atom) {
    // Deletes only an atom that still carries the running name, compared without regard to letter
    // case. An atom of 0 means none was added.
    if (atom != 0 &&
        qev::GlobalGetAtomName(atom).compare(kRunningAtomName, Qt::CaseInsensitive) == 0)
        qev::GlobalDeleteAtom(atom);
}

QString PlaceSelectionQuestion(const QString& description) {
    // The description goes in double quotes after the resource text and is followed by a question
    // mark.
    return QString(rsAskSelectPlace) + QStringLiteral(" \"") + description + QStringLiteral("\"?");
}

QString RouteLink(float fromLat, float fromLon, float toLat, float toLon) {
    // Each end's coordinates go in as FormatPageNumber writes them, latitude first and then
    // longitude.
    return kMapServiceAddress + QStringLiteral("/?q=de ") + FormatPageNumber(fromLat) +
           QStringLiteral(", ") + FormatPageNumber(fromLon) + QStringLiteral(" a ") +
           FormatPageNumber(toLat) + QStringLiteral(", ") + FormatPageNumber(toLon);
}

QString NoPositionCaption(const QString& plate) {
    return QStringLiteral("No se encuentra posición del vehículo '") + plate + QLatin1Char('\'');
}

QString NoPositionText(const QString& plate) {
    return QStringLiteral("No ha sido posible localizar la última lectura GPS para el vehículo "
                          "con matrícula '") +
           plate +
           QStringLiteral(
               "'.\r\rEn la ventana de configuración de Qevtrak encontrará una casilla donde "
               "indicar el margen de tiempo a la hora de buscar las últimas lecturas. Si un "
               "vehículo no envía ninguna lectura en ese margen de horas no aparecerá en el "
               "mapa. \r\rTambién puede pulsar el botón \"Obtener última posición de ...\" para "
               "ignorar este filtro y ver directamente en el mapa la última posición de la "
               "matrícula deseada. Si elige esta opción tenga en cuenta que es algo temporal, la "
               "búsqueda de últimas posiciones se realiza de forma periódica según el intervalo "
               "indicado en la configuración de Qevtrak,con lo que en la siguiente búsqueda "
               "automática el vehículo volverá a desaparecer del mapa.");
}

QStringList NoPositionButtons(const QString& plate) {
    // The order of the buttons fixes which position stands for which choice.
    return {QStringLiteral("Abrir ventana de configuración"),
            QStringLiteral("Obtener última posición de \"") + plate + QLatin1Char('"'),
            QStringLiteral("Cancelar")};
}
