/*
 * Builds and runs the modal settings dialog. The constructor reads the stored values into read_,
 * creates one fixed-width group box per ConfigGroup, fills each group's controls from read_, and
 * finally shows or hides each group according to the user's privileges. Buttons inside the groups
 * call ResetDevice, EditWindowDesign and editScripts. Each of these uses a seam from Seams when it
 * is set, and the web service, report designer or main-window message otherwise. Nothing is stored
 * until accept, which gathers values() from every control, hidden or not, and writes them.
 * ShowConfigWindow runs the usual order: construct, SetPlates, setTimes, exec.
 */
#include "mainwindow/vConfig.h"

#include "mainwindow/MainWindowMessages.h"
#include "mainwindow/vScripts.h"
#include "platform/report/vDesigner.h"
#include "session/IDialogs.h"
#include "session/uMessaging.h"
#include "session/uMyRegistry.h"
#include "webservice/uGPSWS.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Every group box gets this fixed width. With the layout's SetFixedSize, the dialog's width
// follows it.
constexpr int kGroupWidth = 500;

// Runs the designer modally on the given report. Turning off new/open limits it to editing this
// one report, and the save callback decides where the result goes.
void OpenReportDesigner(qev::report::Report& report, std::function<bool(const QString&)> save,
                        QWidget* parent) {
    qev::report::DesignerOptions options;
    options.allowNewAndOpen = false;
    options.save = std::move(save);
    qev::report::DesignerWindow designer(report, options, parent);
    designer.exec();
}

// The object name lets the button be found by name with findChild.
QPushButton* NewButton(const QString& caption, const char* name, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

} // namespace

TfConfig::TfConfig(QWidget* parent, Seams seams) : QDialog(parent), seams_(std::move(seams)) {
    setObjectName(QStringLiteral("fConfig"));
    setWindowTitle(QStringLiteral("Configuración"));
    DeclareWindowDesignFunctions(report_);
    // Takes the stored hours and refresh time, and the other settings, as the defaults every
    // control starts from.
    read_ =
        ReadConfigValues(ReadReg(RegValues::LastPosHours), ReadReg(RegValues::LastPosRefreshTime));

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(4);
    // The dialog cannot be resized by hand; its size follows the visible groups, so hidden groups
    // take no room.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Devices.
    {
        auto* box =
            addGroup(ConfigGroup::Devices, QStringLiteral("Opciones avanzadas de dispositivos"));
        auto* row = new QHBoxLayout(box);
        row->addWidget(new QLabel(QStringLiteral("Matrícula:"), box));
        cbPlates_ = new QComboBox(box);
        cbPlates_->setObjectName(QStringLiteral("cbPlates"));
        cbPlates_->setMinimumWidth(160);
        row->addWidget(cbPlates_, 1);
        auto* reboot = NewButton(QStringLiteral("Reiniciar receptor GPS"), "btnRebootGPS", box);
        row->addWidget(reboot);
        connect(reboot, &QPushButton::clicked, this, &TfConfig::ResetDevice);
    }
    // Customer-designed windows.
    {
        auto* box = addGroup(ConfigGroup::Windows, QStringLiteral("Ventanas personalizables"));
        auto* row = new QHBoxLayout(box);
        row->addWidget(new QLabel(QStringLiteral("Editar ventana:"), box));
        row->addStretch(1);
        const struct {
            const char* caption;
            const char* name;
            QString setting;
        } buttons[] = {{"Tarea", "btnTask", kTaskDesignSetting},
                       {"Destino", "btnDestination", kPlaceDesignSetting},
                       {"Lista de tareas", "btnTaskList", kTaskListDesignSetting}};
        // The setting is copied into the lambda because buttons[] is local to this block, while
        // the connection outlives the constructor.
        for (const auto& b : buttons) {
            auto* button = NewButton(QString::fromUtf8(b.caption), b.name, box);
            row->addWidget(button);
            const QString setting = b.setting;
            connect(button, &QPushButton::clicked, this,
                    [this, setting] { EditWindowDesign(setting); });
        }
    }
    // Messaging (never shown; its value is written back as read).
    {
        auto* box = addGroup(ConfigGroup::Messaging, QStringLiteral("Mensajería"));
        auto* row = new QHBoxLayout(box);
        ckShowMsg_ = new QCheckBox(QStringLiteral("Mostrar opciones de mensajería"), box);
        ckShowMsg_->setChecked(read_.showMessaging);
        row->addWidget(ckShowMsg_);
    }
    // Visual.
    {
        auto* box = addGroup(ConfigGroup::Visual, QStringLiteral("Opciones visuales"));
        auto* row = new QHBoxLayout(box);
        ckShowSideBar_ = new QCheckBox(
            QStringLiteral("Mostrar automáticamente panel lateral al buscar lecturas GPS"), box);
        ckShowSideBar_->setObjectName(QStringLiteral("ckShowSideBar"));
        ckShowSideBar_->setChecked(read_.autoOpenSideBar);
        row->addWidget(ckShowSideBar_);
    }
    // Custom actions.
    {
        auto* box = addGroup(ConfigGroup::Scripts, QStringLiteral("Acciones personalizadas"));
        auto* row = new QHBoxLayout(box);
        auto* edit =
            NewButton(QStringLiteral("Abrir ventana de edición de acciones personalizadas"),
                      "btnEditScripts", box);
        row->addWidget(edit);
        connect(edit, &QPushButton::clicked, this, &TfConfig::editScripts);
    }
    // Times.
    {
        auto* box = addGroup(ConfigGroup::Time, QStringLiteral("Tiempos"));
        auto* grid = new QGridLayout(box);
        auto* hoursLabel = new QLabel(
            QStringLiteral("Margen de horas para la búsqueda de posiciones actuales:"), box);
        hoursLabel->setWordWrap(true);
        seHours_ = new QSpinBox(box);
        seHours_->setObjectName(QStringLiteral("seHours"));
        seHours_->setRange(1, 9999);
        auto* secondsLabel = new QLabel(
            QStringLiteral("Intervalo de actualización de las posiciones de los vehículos en "
                           "el mapa (sg.):"),
            box);
        secondsLabel->setWordWrap(true);
        seSeconds_ = new QSpinBox(box);
        seSeconds_->setObjectName(QStringLiteral("seSeconds"));
        // setRange must come before setTimes, because QSpinBox::setValue clamps to the range. For
        // example, setTimes(0, 10) shows 1 and 20.
        seSeconds_->setRange(20, 99999);
        // A number typed under a box's least becomes the least, not the value
        // the box showed before.
        for (QSpinBox* time : {seHours_, seSeconds_})
            time->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
        grid->addWidget(hoursLabel, 0, 0);
        grid->addWidget(seHours_, 0, 1);
        grid->addWidget(secondsLabel, 1, 0);
        grid->addWidget(seSeconds_, 1, 1);
        grid->setColumnStretch(0, 1);
        // ShowConfigWindow calls setTimes again afterwards, so the stored values shown here give
        // way to the caller's.
        setTimes(read_.lastPosHours, read_.refreshSeconds);
    }
    // Traffic (never shown; its values are written back as read).
    {
        auto* box = addGroup(
            ConfigGroup::Traffic,
            QStringLiteral("Incidencias de tráfico - Información facilitada por la Dirección "
                           "General de Tráfico"));
        auto* grid = new QGridLayout(box);
        grid->addWidget(new QLabel(QStringLiteral("Tipos de incidencia:"), box), 0, 0);
        const char* types[] = {"Retenciones", "Puertos",        "Obras",
                               "Otras",       "Meteorológicas", "Conos"};
        // types[] has six names, matching trafficTypes_. The box at index i goes to row 1 + i/3,
        // column i%3, so i = 4 lands at row 2, column 1.
        for (size_t i = 0; i < trafficTypes_.size(); ++i) {
            trafficTypes_[i] = new QCheckBox(QString::fromUtf8(types[i]), box);
            trafficTypes_[i]->setChecked(read_.trafficTypes[i]);
            grid->addWidget(trafficTypes_[i], 1 + int(i) / 3, int(i) % 3);
        }
        grid->addWidget(new QLabel(QStringLiteral("Nivel:"), box), 3, 0);
        const char* levels[] = {"Verde - Circulación condicionada",
                                "Amarillo - Circulación irregular", "Rojo - Circulación difícil",
                                "Negro - Circulación interrumpida"};
        // Levels sit two per row from row 4. For example, i = 3 goes to row 5, column 1.
        for (size_t i = 0; i < trafficLevels_.size(); ++i) {
            trafficLevels_[i] = new QCheckBox(QString::fromUtf8(levels[i]), box);
            trafficLevels_[i]->setChecked(read_.trafficLevels[i]);
            grid->addWidget(trafficLevels_[i], 4 + int(i) / 2, int(i) % 2);
        }
    }
    // Buttons.
    {
        auto* box = addGroup(ConfigGroup::Buttons, QString());
        // The buttons' group has no caption and draws no frame.
        box->setFlat(true);
        box->setStyleSheet(QStringLiteral("QGroupBox { border: 0; margin: 0; }"));
        auto* row = new QHBoxLayout(box);
        row->addStretch(1);
        auto* ok = NewButton(QStringLiteral("Aceptar"), "cxButton1", box);
        // Makes Enter trigger Aceptar.
        ok->setDefault(true);
        auto* cancel = NewButton(QStringLiteral("Cancelar"), "btnCancel", box);
        row->addWidget(ok);
        row->addWidget(cancel);
        connect(ok, &QPushButton::clicked, this, &TfConfig::accept);
        connect(cancel, &QPushButton::clicked, this, &TfConfig::reject);
    }

    const bool adminDevices = HasPrivilege(WebServiceGPS::UserPrivilege::UPAdminDevices);
    const bool editForms = HasPrivilege(WebServiceGPS::UserPrivilege::UPEditCustomForms);
    // Dereferences every groups_ entry, so each ConfigGroup must have been registered through
    // addGroup above.
    for (int g = 0; g < kConfigGroupCount; ++g)
        groups_[size_t(g)]->setVisible(ConfigGroupShown(ConfigGroup(g), adminDevices, editForms));
}

QGroupBox* TfConfig::addGroup(ConfigGroup group, const QString& caption) {
    auto* box = new QGroupBox(caption, this);
    box->setFixedWidth(kGroupWidth);
    layout()->addWidget(box);
    // Records the box under its enum so group() and the visibility loop can reach it. A second
    // call with the same group would replace the earlier box.
    groups_[size_t(group)] = box;
    return box;
}

void TfConfig::SetPlates(const QStringList& plates) {
    // With no plates the combo stays empty, so ResetDevice does nothing.
    if (plates.isEmpty())
        return;
    QStringList sorted = plates;
    // Sorts the plates; duplicates are kept.
    sorted.sort();
    cbPlates_->addItems(sorted);
    cbPlates_->setCurrentIndex(0);
}

void TfConfig::setTimes(int lastPosHours, int refreshSeconds) {
    seHours_->setValue(lastPosHours);
    seSeconds_->setValue(refreshSeconds);
}

// Reads every control, including those in hidden groups. The hidden ones still hold what was read,
// so their settings are written back unchanged.
ConfigValues TfConfig::values() const {
    ConfigValues values;
    values.showMessaging = ckShowMsg_->isChecked();
    values.lastPosHours = seHours_->value();
    values.refreshSeconds = seSeconds_->value();
    values.autoOpenSideBar = ckShowSideBar_->isChecked();
    for (size_t i = 0; i < trafficTypes_.size(); ++i)
        values.trafficTypes[i] = trafficTypes_[i]->isChecked();
    for (size_t i = 0; i < trafficLevels_.size(); ++i)
        values.trafficLevels[i] = trafficLevels_[i]->isChecked();
    return values;
}

void TfConfig::accept() {
    // Commits any text still being typed in a spin box, so values() sees it rather than the last
    // committed value.
    seHours_->interpretText();
    seSeconds_->interpretText();
    WriteConfigValues(values());
    QDialog::accept();
}

void TfConfig::ResetDevice() {
    const QString plate = cbPlates_->currentText();
    // Does nothing when no plate is chosen, for example when SetPlates got an empty list.
    if (plate.isEmpty())
        return;
    // A seam, when set, replaces the web-service call entirely.
    if (seams_.resetDevice) {
        seams_.resetDevice(plate);
        return;
    }
    TGPSWS().ResetGarmin(
        plate, WebServiceGPS::TypeComunciationRemoting::TypeComunciationRemotingResetModem);
}

void TfConfig::EditWindowDesign(const QString& setting) {
    // Each dependency falls back to the real one when its seam is empty: the settings service, the
    // modal designer parented to this dialog, and a WM_RECREATETASKLIST message to the main
    // window.
    ServerSettings& settings = seams_.settings ? *seams_.settings : ServerSettings::service();
    OpenDesigner open = seams_.openDesigner;
    if (!open)
        open = [this](qev::report::Report& report, std::function<bool(const QString&)> save) {
            OpenReportDesigner(report, std::move(save), this);
        };
    std::function<void()> changed = seams_.taskListChanged;
    if (!changed)
        changed = [] { SendToMainWindow(WM_RECREATETASKLIST, 0, 0, false); };
    // The wait cursor covers the loading of the design.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool cursorShown = true;
    // The override cursor must be restored exactly once. The flag makes the second call a no-op,
    // whether it comes from opening the designer or from the end of this method.
    const auto restoreCursor = [&cursorShown] {
        if (cursorShown)
            QApplication::restoreOverrideCursor();
        cursorShown = false;
    };
    ::EditWindowDesign(
        setting, report_, settings,
        [&](qev::report::Report& report, std::function<bool(const QString&)> save) {
            // Drops the wait cursor before the modal designer opens, so the user edits with the
            // normal cursor.
            restoreCursor();
            open(report, std::move(save));
        },
        changed);
    // Covers the case where the designer was never opened.
    restoreCursor();
}

void TfConfig::editScripts() {
    // Opens the modal editor on the shared custom actions, with the seam's settings or the
    // service.
    TfScripts editor(this, CustomActions(),
                     seams_.settings ? *seams_.settings : ServerSettings::service());
    editor.exec();
}

bool ShowConfigWindow(QWidget* owner, const QStringList& plates, int lastPosHours,
                      int refreshSeconds) {
    TfConfig window(owner);
    window.SetPlates(plates);
    window.setTimes(lastPosHours, refreshSeconds);
    // Only an accepted dialog has written its values, so the caller re-reads the settings only
    // when this returns true.
    return window.exec() == QDialog::Accepted;
}
