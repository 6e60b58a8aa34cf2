#pragma once
// "Matrícula": the vehicle dialog (plate, IMEI, icon, description and the
// users who may see the vehicle), and "IMEI", the small window showing where
// a device's IMEI is printed. Both modal; the logic is PlateForm's.

#include "fleet/uPlatesEditor.h"

#include <QDialog>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStandardItemModel;
class QTreeView;

// The vehicle icons as combo items: the file name as value and text, the
// bitmap at 32 x 32 with black transparent as picture.
void LoadVehicleIcons(QComboBox& combo, const QStringList& files, const QString& folder);

class TfPlate : public QDialog {
    Q_OBJECT
public:
    explicit TfPlate(QWidget* parent = nullptr);

    void SetPlateInfo(const WebServiceGPS::PlateInfo& plate);
    const WebServiceGPS::PlateInfo& GetPlateInfo();
    // The plate of an existing vehicle cannot be changed.
    void LockPlate();
    // What "Aceptar" does once the checks passed: the dialog closes only when
    // save answered true, and stays open as the user left it otherwise. While
    // save runs the dialog is disabled. Without one "Aceptar" closes at once.
    void setSave(PlatesEditor::PlateSave save) { save_ = std::move(save); }

    QLineEdit* edPlate;
    QLineEdit* edIMEI;
    QPlainTextEdit* mDescription;
    QComboBox* cxImageComboBox1;
    QTreeView* cxgrUsers;
    QLabel* cxLabel5; // the IMEI help link (kept hidden)
    QAction* acAccept;
    QAction* acCancel;
    QAction* Marcartodos1;

    PlateForm& form() { return form_; }

    // Escape and the close box do nothing while a save runs.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Widgets into the form, and back.
    void readWidgets();
    void showForm();
    void acAcceptExecute();

    PlateForm form_;
    QStandardItemModel* usersModel_;
    PlatesEditor::PlateSave save_;
    bool saving_ = false;
};

// A new vehicle: true with the saved vehicle in plate once "Aceptar" saved it.
bool NewPlateDialog(WebServiceGPS::PlateInfo& plate, const PlatesEditor::PlateSave& save,
                    QWidget* parent = nullptr);
// The vehicle edited in place once "Aceptar" saved it (true); untouched
// otherwise.
bool EditPlateDialog(WebServiceGPS::PlateInfo& plate, const PlatesEditor::PlateSave& save,
                     QWidget* parent = nullptr);

class TfInfoIMEI : public QDialog {
    Q_OBJECT
public:
    explicit TfInfoIMEI(QWidget* parent = nullptr);
};
