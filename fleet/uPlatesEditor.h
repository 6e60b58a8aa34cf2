#pragma once
// The logic of the vehicle windows, with no widget: the vehicle list with its
// register, edit, unregister and icon change (PlatesEditor), and the vehicle
// dialog's fields with the checks its "Aceptar" makes (PlateForm).
//
// A listed vehicle keeps everything the server sent, its users as objects and
// its enabled flag too, so an edit sends back what it did not change; a new
// vehicle is registered enabled.

#include "webservice/WebServiceGPS.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// The vehicle icons: the "*.bmp" files of the folder, by file name.
QStringList VehicleIconFiles(const QString& folder);

class PlatesEditor {
public:
    // Sends the vehicle as the dialog holds it: true once the server took it
    // (a refusal has been told by the wrapper).
    using PlateSave = std::function<bool(const WebServiceGPS::PlateInfo& plate)>;
    // The vehicle dialog: shows plate (empty for a new one, the plate locked
    // otherwise); on "Aceptar" hands the edited vehicle to save and closes
    // only once save answered true, staying open with what the user typed
    // after a refusal. True then, with the saved vehicle in plate; false
    // (cancelled) leaves plate untouched.
    using PlateDialog =
        std::function<bool(WebServiceGPS::PlateInfo& plate, bool isNew, const PlateSave& save)>;
    // The custom action that may replace the new-vehicle dialog: true when a
    // script ran in its place (errors are the action's to report).
    using NewPlateAction = std::function<bool()>;

    explicit PlatesEditor(PlateDialog dialog = {}, NewPlateAction newPlate = {});
    void setDialog(PlateDialog dialog) { dialog_ = std::move(dialog); }
    void setNewPlateAction(NewPlateAction action) { newPlate_ = std::move(action); }
    // Told after every refresh, so a list on screen follows before any
    // message that comes after it.
    void setRefreshed(std::function<void()> refreshed) { refreshed_ = std::move(refreshed); }

    // The listed vehicles, by plate ascending. Empty after a failed list.
    const std::vector<WebServiceGPS::PlateInfo>& rows() const { return rows_; }

    bool refresh();
    // "Nueva matrícula": the custom action, or the dialog saving with
    // AddRegister. True when the list was refreshed.
    bool registerNew();
    // "Editar matrícula": the dialog on the row's vehicle, saving with
    // UpdateRegister when the IMEI is unchanged, AddRegister when it changed.
    // True when refreshed.
    bool edit(int row);
    // "Eliminar matrícula": the question, UnRegisterPlate, the refresh and
    // the confirmation. True when refreshed.
    bool unregister(int row);
    // The row's icon sent at once; the list is not refreshed. A refused
    // change shows its message, and the row keeps its icon.
    bool changeIcon(int row, const QString& icon);

private:
    bool validRow(int row) const { return row >= 0 && row < int(rows_.size()); }

    PlateDialog dialog_;
    NewPlateAction newPlate_;
    std::function<void()> refreshed_;
    std::vector<WebServiceGPS::PlateInfo> rows_;
};

// The longest plate and description the service takes.
inline constexpr int kPlateMaxLength = 20;
inline constexpr int kPlateDescriptionMaxLength = 255;

// One row of the dialog's users grid.
struct PlateUserRow {
    bool checked = false;
    QString id;
    QString name;
};

// The vehicle dialog's fields. The window copies its widgets into the public
// fields before accept()/GetPlateInfo() and out of them after SetPlateInfo().
class PlateForm {
public:
    QString plate;
    qint64 imei = 0;
    QString description;
    QString icon; // the selected icon item's value; empty: none selected
    std::vector<PlateUserRow> users;
    QStringList iconItems;

    // The fleet's users, unchecked, in the server's order; none after a failure.
    bool loadUsers();
    // Takes a copy of the vehicle: fields, the rows of its users checked (ids
    // not in the grid are ignored), its icon when it is one of the items.
    void SetPlateInfo(const WebServiceGPS::PlateInfo& vehicle);
    // The vehicle as edited: the copy taken (or a new enabled one) with the
    // fields, the icon (kept when none is selected) and the checked users in
    // row order.
    const WebServiceGPS::PlateInfo& GetPlateInfo();
    void checkAll();
    // The checks of "Aceptar", in order: a plate, an icon, then an IMEI or
    // the user's Yes to saving without one. True: the vehicle may be saved.
    bool accept() const;

private:
    WebServiceGPS::PlateInfo info_;
    bool hasInfo_ = false;
};
