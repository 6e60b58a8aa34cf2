#pragma once
// The work of the settings window without its widgets: which groups a user
// sees, the registry values it edits (written only when the user accepts),
// resetting a vehicle's GPS receiver and editing the customer-designed
// windows' designs, each save of the designer written to the server.

#include "mainwindow/uCustomActions.h"

#include <QString>
#include <array>
#include <functional>

namespace qev::report {
class Report;
}

// The settings window's groups, top to bottom.
enum class ConfigGroup { Devices, Windows, Messaging, Visual, Scripts, Time, Traffic, Buttons };
inline constexpr int kConfigGroupCount = 8;

// Whether a group is shown to a user holding (or not) the two privileges.
bool ConfigGroupShown(ConfigGroup group, bool adminDevices, bool editCustomForms);

// The values the settings window edits. The traffic and messaging values
// have no shown control: they are written back as read.
struct ConfigValues {
    bool showMessaging = true;   // GARMIN
    int lastPosHours = 200;      // LASTPOSHOURS (1..9999)
    int refreshSeconds = 120;    // LASTPOSREFRESHTIME (20..99999)
    bool autoOpenSideBar = true; // autoopensidebar
    // TIPODGT_RETENCION, _PUERTOS, _OBRAS, _OTROS, _METEOROLOGICA, _CONO
    std::array<bool, 6> trafficTypes{true, true, true, true, true, true};
    // NIVELVERDE, NIVELAMARILLO, NIVELROJO, NIVELNEGRO
    std::array<bool, 4> trafficLevels{true, true, true, true};
};
// Reads every value but the two times (the opener fills them).
ConfigValues ReadConfigValues(int lastPosHours, int refreshSeconds);
// Writes every value, in the window's order.
void WriteConfigValues(const ConfigValues& values);

// The three customer-designed windows the settings window edits.
inline const QString kTaskDesignSetting = QStringLiteral("FRF_TASK");
inline const QString kPlaceDesignSetting = QStringLiteral("FRF_DESTINATION");
inline const QString kTaskListDesignSetting = QStringLiteral("FRF_INS_LIST");

// Opens the designer on a report, modally; each save hands the design text
// to save, whose answer says whether it was saved.
using OpenDesigner =
    std::function<void(qev::report::Report& report, std::function<bool(const QString&)> save)>;

// Edits a design setting: reads it (a failed read opens nothing), loads it
// into report (an empty text gives an empty design), opens the designer and
// writes the setting with each save. After the task list's design the
// taskListChanged callback runs, whether anything was saved or not. False
// when the setting could not be read.
bool EditWindowDesign(const QString& setting, qev::report::Report& report, ServerSettings& settings,
                      const OpenDesigner& openDesigner,
                      const std::function<void()>& taskListChanged);

// Declares on report what window designs call, so that they compile in the
// designer and show in its function list: userHasPrivilege, and the
// task-list window's own functions (in their own category, "Lista de tareas").
void DeclareWindowDesignFunctions(qev::report::Report& report);
