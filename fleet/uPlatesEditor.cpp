/*
 * Implements the vehicle list and the vehicle dialog's form on top of the fleet service reached
 * through TGPSWS(). PlatesEditor keeps the vehicles sorted in rows_. registerNew, edit and
 * unregister each end in refresh(), which refills rows_ and then calls the refreshed_ callback;
 * changeIcon instead patches one row in place. PlateForm carries the dialog's fields: SetPlateInfo
 * copies a vehicle into them, the window edits them, accept() checks them and GetPlateInfo() folds
 * them back into the kept copy.
 */
#include "fleet/uPlatesEditor.h"

#include "session/IDialogs.h"
#include "webservice/uGPSWS.h"

#include <QDir>
#include <QScopeGuard>
#include <algorithm>

namespace ws = WebServiceGPS;

namespace {

// Carriage return, used in pairs to separate the paragraphs of the empty-IMEI question.
const QChar kCR(13);

QString Quoted(const QString& plate) {
    return QLatin1Char('"') + plate + QLatin1Char('"');
}

} // namespace

QStringList VehicleIconFiles(const QString& folder) {
    // An empty folder gives no icons, rather than letting QDir list the current directory.
    if (folder.isEmpty())
        return {};
    return QDir(folder).entryList({QStringLiteral("*.bmp")}, QDir::Files | QDir::Hidden,
                                  QDir::Name);
}

PlatesEditor::PlatesEditor(PlateDialog dialog, NewPlateAction newPlate)
    : dialog_(std::move(dialog)), newPlate_(std::move(newPlate)) {}

bool PlatesEditor::refresh() {
    // Cleared first, so a failed list leaves rows_ empty.
    rows_.clear();
    // The guard fires on every exit, the failing return included, so a list on screen empties
    // after a failure too.
    const auto told = qScopeGuard([this] {
        if (refreshed_)
            refreshed_();
    });
    ws::ArrayOfPlateInfo plates;
    if (!TGPSWS().ListPlates(plates))
        return false;
    // The stable sort keeps the server's order among equal plates. Plates compare as QString, by
    // UTF-16 code units.
    std::stable_sort(
        plates.begin(), plates.end(),
        [](const ws::PlateInfo& a, const ws::PlateInfo& b) { return a.Plate < b.Plate; });
    rows_ = std::move(plates);
    return true;
}

bool PlatesEditor::registerNew() {
    // When the custom action ran, the result is false because nothing was refreshed here.
    if (newPlate_ && newPlate_())
        return false;
    // Enabled is left unset on every vehicle sent: the service decides it.
    ws::PlateInfo plate;
    // Having no dialog, or a cancelled dialog, returns false with no refresh. The dialog calls the
    // lambda on each "Aceptar".
    if (!dialog_ ||
        !dialog_(plate, true, [](const ws::PlateInfo& p) { return TGPSWS().AddRegister(p); }))
        return false;
    refresh();
    return true;
}

bool PlatesEditor::edit(int row) {
    if (!validRow(row) || !dialog_)
        return false;
    // What the row shows, and nothing else the server sent (Enabled among it).
    const ws::PlateInfo& listed = rows_[std::size_t(row)];
    ws::PlateInfo plate;
    plate.Plate = listed.Plate;
    plate.Description = listed.Description;
    plate.IMEI = listed.IMEI;
    plate.icon = listed.icon;
    plate.Users = listed.Users;
    // Captured before the dialog edits plate, so save compares against the listed IMEI. For
    // example, a listed 123 kept as 123 gives UpdateRegister, while 123 retyped as 456 gives
    // AddRegister.
    const qint64 imei = plate.IMEI;
    // A new IMEI is a new device: the vehicle is registered again with it.
    const PlateSave save = [imei](const ws::PlateInfo& p) {
        return p.IMEI == imei ? TGPSWS().UpdateRegister(p) : TGPSWS().AddRegister(p);
    };
    if (!dialog_(plate, false, save))
        return false;
    refresh();
    return true;
}

bool PlatesEditor::unregister(int row) {
    if (!validRow(row))
        return false;
    const QString plate = rows_[std::size_t(row)].Plate;
    // Any answer but Yes stops before a call is made.
    if (MyMessageBox(QStringLiteral("¿Está seguro de que desea eliminar la matrícula ") +
                         Quoted(plate) + QLatin1Char('?'),
                     QStringLiteral("Atención"), MB_YESNO) != IDYES)
        return false;
    // On a failed removal the list is left untouched and not refreshed.
    if (!TGPSWS().UnRegisterPlate(plate))
        return false;
    // The refresh comes before the confirmation, so the list on screen has already lost the plate
    // when the box appears.
    refresh();
    MyMessageBox(QStringLiteral("Matrícula ") + Quoted(plate) +
                     QStringLiteral(" eliminada correctamente."),
                 QStringLiteral("Eliminar matrícula"), MB_OK);
    return true;
}

bool PlatesEditor::changeIcon(int row, const QString& icon) {
    if (!validRow(row))
        return false;
    ws::PlateInfo& vehicle = rows_[std::size_t(row)];
    // The local row changes only after the server accepted the icon.
    if (!TGPSWS().UpdateIcon(vehicle.Plate, icon)) {
        MyMessageBox(QStringLiteral("Error al modificar el icono."), QStringLiteral("Error"),
                     MB_OK);
        return false;
    }
    vehicle.icon = icon;
    return true;
}

// ---------------------------------------------------------------------------

bool PlateForm::loadUsers() {
    // Cleared first, so a failed search leaves no rows.
    users.clear();
    ws::ArrayOfUser found;
    if (!TGPSWS().SearchUsers(found))
        return false;
    for (const ws::User& user : found)
        users.push_back({false, user.Id, user.Name_});
    return true;
}

void PlateForm::SetPlateInfo(const ws::PlateInfo& vehicle) {
    info_ = vehicle;
    hasInfo_ = true;
    plate = vehicle.Plate;
    imei = vehicle.IMEI;
    description = vehicle.Description;
    // A grid row is checked when the vehicle lists a user with that id; vehicle users with no grid
    // row are dropped here.
    for (PlateUserRow& row : users)
        row.checked = std::any_of(vehicle.Users.begin(), vehicle.Users.end(),
                                  [&](const ws::UserPlateInfo& u) { return u.UserId == row.id; });
    // An icon that is not among iconItems leaves the field empty, so accept() demands a choice.
    icon = iconItems.contains(vehicle.icon) ? vehicle.icon : QString();
}

const ws::PlateInfo& PlateForm::GetPlateInfo() {
    // Without a prior SetPlateInfo, the form starts from a default-constructed PlateInfo.
    if (!hasInfo_) {
        info_ = ws::PlateInfo{};
        hasInfo_ = true;
    }
    info_.Plate = plate;
    info_.IMEI = imei;
    info_.Description = description;
    // When no icon is selected, the copy's own icon is kept.
    if (!icon.isEmpty())
        info_.icon = icon;
    // The user list is rebuilt from the checked rows in grid order, with only id and name filled.
    info_.Users.clear();
    for (const PlateUserRow& row : users)
        if (row.checked)
            info_.Users.push_back({row.id, row.name});
    return info_;
}

void PlateForm::checkAll() {
    for (PlateUserRow& row : users)
        row.checked = true;
}

bool PlateForm::accept() const {
    if (plate.isEmpty()) {
        MyMessageBox(QStringLiteral("Debe cubrir el campo matrícula."),
                     QStringLiteral("Matrícula no cubierta"), MB_OK);
        return false;
    }
    if (icon.isEmpty()) {
        MyMessageBox(QStringLiteral("Debe asignar un icono."), QStringLiteral("Icono no asignado"),
                     MB_OK);
        return false;
    }
    // A nonzero IMEI passes without a question.
    if (imei != 0)
        return true;
    const QString text =
        QStringLiteral("El código IMEI no tiene valor.") + kCR + kCR +
        QStringLiteral("Si el vehículo dispone de dispositivo de localización debe asignar el "
                       "código IMEI. Si no lo hace las lecturas recibidas no se asociarán al "
                       "vehículo.") +
        kCR + kCR +
        QStringLiteral("¿Desea guardar los cambios? Pulse 'No' para volver a la ficha y cubrir el "
                       "campo IMEI.");
    // Yes saves without an IMEI; No returns to the form.
    return MyMessageBox(text, QStringLiteral("IMEI vacío"), MB_YESNO) == IDYES;
}
