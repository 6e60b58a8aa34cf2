#pragma once
// The settings window ("Configuración"): the groups the user's privileges
// allow (devices, customer-designed windows, custom actions) and those every
// user sees (visual option, times). Values are written only on "Aceptar".

#include "mainwindow/uConfig.h"
#include "platform/report/Report.h"

#include <QDialog>
#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QSpinBox;

// What the settings window reaches outside itself.
struct ConfigSeams {
    ServerSettings* settings = nullptr; // the service when null
    OpenDesigner openDesigner;          // the report designer when empty
    // Resets the GPS receiver of a vehicle; the service's ResetGarmin when empty.
    std::function<void(const QString& plate)> resetDevice;
    std::function<void()> taskListChanged; // WM_RECREATETASKLIST when empty
};

class TfConfig : public QDialog {
    Q_OBJECT
public:
    using Seams = ConfigSeams;

    explicit TfConfig(QWidget* parent = nullptr, Seams seams = Seams());

    // The fleet's plates, the first one chosen.
    void SetPlates(const QStringList& plates);
    void setTimes(int lastPosHours, int refreshSeconds);
    // The values as the controls hold them.
    ConfigValues values() const;

    QGroupBox* group(ConfigGroup group) const { return groups_[size_t(group)]; }
    QComboBox* plates() const { return cbPlates_; }
    QSpinBox* hoursEdit() const { return seHours_; }
    QSpinBox* secondsEdit() const { return seSeconds_; }
    QCheckBox* sideBarCheck() const { return ckShowSideBar_; }
    qev::report::Report& report() { return report_; }

    // "Reiniciar receptor GPS": resets the chosen vehicle's at once, without
    // a question (the wrapper reports a failure); nothing without a vehicle.
    void ResetDevice();
    void EditWindowDesign(const QString& setting);
    void editScripts();
    void accept() override;

private:
    QGroupBox* addGroup(ConfigGroup group, const QString& caption);

    Seams seams_;
    ConfigValues read_;
    qev::report::Report report_;
    std::array<QGroupBox*, kConfigGroupCount> groups_{};
    QComboBox* cbPlates_ = nullptr;
    QCheckBox* ckShowMsg_ = nullptr;
    QCheckBox* ckShowSideBar_ = nullptr;
    QSpinBox* seHours_ = nullptr;
    QSpinBox* seSeconds_ = nullptr;
    std::array<QCheckBox*, 6> trafficTypes_{};
    std::array<QCheckBox*, 4> trafficLevels_{};
};

// Opens the settings window for the fleet's plates with the two times shown;
// true when the user accepted (the values are then written).
bool ShowConfigWindow(QWidget* owner, const QStringList& plates, int lastPosHours,
                      int refreshSeconds);
