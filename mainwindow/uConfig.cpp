/*
 * Decides which settings groups a user sees, moves the settings window's registry values into and
 * out of a ConfigValues, and runs the designer on a customer-designed window's stored design. The
 * two pointer tables fix the order in which the traffic settings map onto the arrays of
 * ConfigValues, so reading and writing use the same index for each setting. EditWindowDesign reads
 * the setting through ServerSettings, loads it into the report, and gives the designer a save
 * callback that writes back to that same setting.
 */
#include "mainwindow/uConfig.h"

#include "platform/report/Report.h"
#include "reports/vInspector.h"
#include "session/IDialogs.h"
#include "session/uMyRegistry.h"

namespace {

// Index i of ConfigValues::trafficTypes is the setting at index i here. These are text settings
// holding "true" or "false".
const std::array<const RegText*, 6> kTrafficTypes{
    &RegValues::TipoDgtRetencion, &RegValues::TipoDgtPuertos,       &RegValues::TipoDgtObras,
    &RegValues::TipoDgtOtros,     &RegValues::TipoDgtMeteorologica, &RegValues::TipoDgtCono};
// Integer settings where 1 means on. Index i matches trafficLevels[i].
const std::array<const RegInteger*, 4> kTrafficLevels{
    &RegValues::NivelVerde, &RegValues::NivelAmarillo, &RegValues::NivelRojo,
    &RegValues::NivelNegro};

QString BoolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

bool ConfigGroupShown(ConfigGroup group, bool adminDevices, bool editCustomForms) {
    switch (group) {
    case ConfigGroup::Devices:
        return adminDevices;
    case ConfigGroup::Windows:
    case ConfigGroup::Scripts:
        return editCustomForms;
    case ConfigGroup::Messaging:
    case ConfigGroup::Traffic:
        return false;
    case ConfigGroup::Visual:
    case ConfigGroup::Time:
    case ConfigGroup::Buttons:
        return true;
    }
    // Reached only for a value outside the listed enumerators, which is then hidden.
    return false;
}

ConfigValues ReadConfigValues(int lastPosHours, int refreshSeconds) {
    ConfigValues values;
    values.showMessaging = ReadReg(RegValues::Garmin) == 1;
    values.lastPosHours = lastPosHours;
    values.refreshSeconds = refreshSeconds;
    values.autoOpenSideBar = ReadReg(RegValues::AutoOpenSideBar) == 1;
    // A traffic type is on only when its text is exactly "true". Any other text, empty included,
    // reads as off, and WriteConfigValues then writes it back as "false".
    for (size_t i = 0; i < kTrafficTypes.size(); ++i)
        values.trafficTypes[i] = ReadReg(*kTrafficTypes[i]) == QLatin1String("true");
    for (size_t i = 0; i < kTrafficLevels.size(); ++i)
        values.trafficLevels[i] = ReadReg(*kTrafficLevels[i]) == 1;
    return values;
}

void WriteConfigValues(const ConfigValues& values) {
    WriteReg(RegValues::Garmin, values.showMessaging ? 1 : 0);
    WriteReg(RegValues::LastPosHours, values.lastPosHours);
    WriteReg(RegValues::LastPosRefreshTime, values.refreshSeconds);
    WriteReg(RegValues::AutoOpenSideBar, values.autoOpenSideBar ? 1 : 0);
    for (size_t i = 0; i < kTrafficTypes.size(); ++i)
        WriteReg(*kTrafficTypes[i], BoolText(values.trafficTypes[i]));
    for (size_t i = 0; i < kTrafficLevels.size(); ++i)
        WriteReg(*kTrafficLevels[i], values.trafficLevels[i] ? 1 : 0);
}

bool EditWindowDesign(const QString& setting, qev::report::Report& report, ServerSettings& settings,
                      const OpenDesigner& openDesigner,
                      const std::function<void()>& taskListChanged) {
    QString text;
    // A failed read returns before the report is touched, so the designer is not opened.
    if (!settings.GetConfig(setting, text))
        return false;
    // Clearing first means an empty stored text opens the designer on an empty design, not on
    // whatever the report held before.
    report.clear();
    if (!text.isEmpty()) {
        QString error;
        // A text the engine cannot read leaves the empty design to start over.
        if (!report.load(text, &error)) {
            report.clear();
            MyMessageBox(QStringLiteral("Error al cargar el formulario personalizado.\r\r") + error,
                         QStringLiteral("Error"), MB_OK);
        }
    }
    // The callback keeps a reference to settings and a copy of setting, so each designer save
    // writes the same key and answers the server's result. Settings must outlive the designer
    // call.
    openDesigner(report, [&settings, setting](const QString& designText) {
        return settings.SetConfig(setting, designText);
    });
    // Runs after the designer returns, whether or not any save succeeded.
    if (setting == kTaskListDesignSetting && taskListChanged)
        taskListChanged();
    return true;
}

void DeclareWindowDesignFunctions(qev::report::Report& report) {
    report.declareFunction(
        QStringLiteral("function userHasPrivilege(aPrivilege: UserPrivilege): boolean"));
    qev::reports::DeclareTaskListFunctions(report, QStringLiteral("Lista de tareas"));
}
