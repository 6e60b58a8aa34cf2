#pragma once
// The fence-alert editor "Área": name, events, colour, radius, schedule,
// users to tell and vehicles of one geofence alert (FenceEditor does the
// work). Closes with 1 when saved, 2 when cancelled, 3 when deleted.

#include "fleet/uFenceEditor.h"
#include "webservice/WebServiceGPS.h"

#include <QDialog>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;
class TfSchedule;

class TfFence : public QDialog {
    Q_OBJECT
public:
    // Results besides Accepted (1) and Rejected (0): deleted.
    static constexpr int kDeleted = 3;

    TfFence(std::unique_ptr<FenceEditor> editor, QWidget* parent = nullptr);
    ~TfFence() override;

    FenceEditor& editor() { return *editor_; }
    TfSchedule* schedule() { return fSchedule1; }
    // What the controls hold now.
    FenceFormValues values() const;
    // Fills the controls from the edited alert.
    void showAlert(const WebServiceGPS::TFenceAlert& alert);

    QCheckBox* ckEnter;
    QCheckBox* ckExit;
    QLabel* iActiveON;
    QLabel* iActiveOFF;
    QLineEdit* edName;
    QPushButton* cbColor;
    QLabel* lbRadius;
    QSpinBox* seRadius;
    QLabel* lbRadiusUnit;
    QPushButton* btnPlay;
    QPushButton* btnAccept;
    QPushButton* btnCancel;
    QPushButton* sbDelete;
    QTabWidget* tabs;
    TfSchedule* fSchedule1;
    QTreeWidget* usersGrid;
    QTreeWidget* platesGrid;

    void acAcceptExecute();
    void acDeleteExecute();
    void ckEnterClick();
    void cbColorColorButtonClick();
    void Button1Click();
    void setColour(const QColor& colour);
    // How the colour button asks for a colour (a colour dialog unless a test
    // puts its own in); an invalid colour keeps the current one.
    void setColourChooser(std::function<QColor(const QColor& current)> chooser) {
        chooseColour_ = std::move(chooser);
    }

private:
    std::unique_ptr<FenceEditor> editor_;
    QColor colour_;
    std::function<QColor(const QColor& current)> chooseColour_;
};

// A geometry just drawn; true when saved, with the new alert's id in alertId.
bool ShowNewFenceDialog(const WebServiceGPS::TPolygon& polygon, const QColor& colour,
                        QString& alertId, QWidget* parent = nullptr);
// An existing alert: whether it was deleted and whether its colour was changed
// (also when the dialog was cancelled afterwards).
void ShowEditFenceDialog(const WebServiceGPS::TFenceAlert& alert, bool& deleted,
                         bool& colourChanged, QWidget* parent = nullptr);
