/*
 * Lists the report definitions on the server and runs them. RefreshList fills a four-column model
 * sorted by identifier, with the identifier hidden and the version shown only in debug mode.
 * Adding and editing open a TfReportCard and refresh the list when it closes with 1. LaunchReport
 * fetches the focused definition, loads its design into frxReport1_ and prepares it under a
 * progress window. A design with dialog pages shows them in a host dialog; their script calls
 * SetSQLToLaunch, which posts an event so that WMRunSQLToLaunch runs the query and previews it on
 * frxReport2_. Otherwise the query runs at once and frxReport1_ is previewed. Query answers go
 * into ReportDataSets, which are created over the report folder on first need.
 */
#include "reports/vReports.h"

#include "fleet/vQueryCloseDialog.h"
#include "platform/FileDialogs.h"
#include "platform/report/vPreview.h"
#include "reports/uCxToFrxControls.h"
#include "reports/uReportsSeams.h"
#include "reports/uScriptFunctions.h"
#include "reports/vPleaseWait.h"
#include "reports/vReportCard.h"
#include "reports/vRuntimeFRF.h"
#include "session/IDialogs.h"
#include "session/uCommonFunctions.h"
#include "session/uGridSetup.h"
#include "session/uMyRegistry.h"
#include "webservice/uGPSWS.h"
#include "webservice/uRemotable.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QHeaderView>
#include <QMenu>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace qev::reports {

namespace {

namespace ws = WebServiceGPS;

// A user event type offset by the message id, which lets event() tell a posted run request apart
// from Qt's own events.
const QEvent::Type kRunSQLToLaunchEvent = QEvent::Type(QEvent::User + WM_RUNSQLTOLAUNCH);
const QString kSaveToDiskTitle = QStringLiteral("Guardar informes a disco");
const QString kPreparingTitle = QStringLiteral("Preparando el informe");

enum Column { colID, colName, colDescription, colVersion };

// The seams used when none are given: real modal runs, the standard preview and the platform
// folder chooser.
class StandardSeams : public ReportsSeams {
public:
    int execModal(QDialog& dialog) override { return dialog.exec(); }
    bool preview(report::Report& report, const QString& title, QWidget* parent) override {
        return report::previewReport(report, title, parent);
    }
    QString chooseFolder(QWidget* parent, const QString& title) override {
        return ExistingFolder(parent, title);
    }
};

void ShowError(const QString& text) {
    MyMessageBox(text, QStringLiteral("Error"), MB_OK);
}

} // namespace

std::unique_ptr<report::PreviewSeams::Progress> ReportsSeams::progress(QWidget* parent,
                                                                       const QString& title) {
    return report::standardPreviewSeams().progress(parent, title);
}

ReportsSeams& ReportsSeams::standard() {
    static StandardSeams seams;
    return seams;
}

TfReports::TfReports(QWidget* owner, ReportsSeams* seams)
    : QDialog(owner), seams_(seams ? *seams : ReportsSeams::standard()),
      grid_(new TQevGrid(GridOptions{false, false, false, false, QStringLiteral(" ")}, this)),
      model_(new QStandardItemModel(0, 4, this)) {
    InstallScriptFunctions();
    RegisterCxControls();
    setObjectName(QStringLiteral("fReports"));
    setWindowTitle(QStringLiteral("Informes"));
    resize(720, 460);

    acRefresh = NewHintedAction(this, "acRefresh", QStringLiteral("Actualizar lista"),
                                QStyle::SP_BrowserReload);
    acAddReport = NewHintedAction(this, "acAddReport", QStringLiteral("Añadir informe"),
                                  QStyle::SP_FileDialogNewFolder);
    acEditReport = NewHintedAction(this, "acEditReport", QStringLiteral("Editar informe"),
                                   QStyle::SP_FileDialogDetailedView);
    acLaunchReport = NewHintedAction(this, "acLaunchReport", QStringLiteral("Lanzar informe"),
                                     QStyle::SP_MediaPlay);
    acClose =
        NewHintedAction(this, "acClose", QStringLiteral("Cerrar"), QStyle::SP_DialogCloseButton);
    auto* bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    bar->setIconSize(QSize(24, 24));
    bar->addActions({acRefresh, acAddReport, acEditReport, acLaunchReport});
    auto* spacer = new QWidget(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    bar->addAction(acClose);

    model_->setHorizontalHeaderLabels({QStringLiteral("ID"), QStringLiteral("Informe"),
                                       QStringLiteral("Descripción"), QStringLiteral("Versión")});
    grid_->setSourceModel(model_);
    QTreeView* view = grid_->view();
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->header()->setSectionsMovable(false);
    view->setColumnHidden(colID, true);
    view->setColumnWidth(colName, 260);
    view->setColumnWidth(colDescription, 340);
    view->setColumnWidth(colVersion, 54);
    // The version column and the context menu that loads and saves reports on disk are only set up
    // in debug mode; the two disk actions are only created then.
    const bool debug = IsDebugMode();
    view->setColumnHidden(colVersion, !debug);
    if (debug) {
        acLoadReportsFromDisk = NewHintedAction(this, "acLoadReportsFromDisk",
                                                QStringLiteral("Cargar informes desde disco"),
                                                QStyle::SP_DialogOpenButton);
        acSaveReportsToDisk = NewHintedAction(this, "acSaveReportsToDisk", kSaveToDiskTitle,
                                              QStyle::SP_DialogSaveButton);
        auto* menu = new QMenu(this);
        menu->addActions({acLoadReportsFromDisk, acSaveReportsToDisk});
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this,
                [menu, view](const QPoint& at) { menu->popup(view->viewport()->mapToGlobal(at)); });
        connect(acLoadReportsFromDisk, &QAction::triggered, this,
                [this] { LoadReportsFromDisk(); });
        connect(acSaveReportsToDisk, &QAction::triggered, this, [this] { SaveReportsToDisk(); });
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(bar);
    layout->addWidget(grid_, 1);

    connect(acRefresh, &QAction::triggered, this, [this] { RefreshList(); });
    connect(acAddReport, &QAction::triggered, this, [this] { AddReport(); });
    connect(acEditReport, &QAction::triggered, this, [this] { EditReport(); });
    connect(acLaunchReport, &QAction::triggered, this, [this] { LaunchReport(); });
    connect(acClose, &QAction::triggered, this, &QDialog::close);
    connect(grid_, &TQevGrid::focusedRowChanged, this, [this] { updateActions(); });
    // A double click launches only while a row is focused, the same condition that enables the
    // action.
    connect(view, &QAbstractItemView::doubleClicked, this, [this] {
        if (acLaunchReport->isEnabled())
            LaunchReport();
    });

    // Both reports get the same function declarations and handlers, since a launch uses
    // frxReport1_ and a run from dialog pages uses frxReport2_.
    prepareReport(frxReport1_);
    prepareReport(frxReport2_);
    updateActions();
}

TfReports::~TfReports() {
    DetachDialogPages(frxReport1_);
    ClearReportDataSets();
}

void TfReports::prepareReport(report::Report& report) {
    DeclareReportFunctions(report);
    report.setUserFunctionHandler([this](const QString& name, const script::ValueList& args) {
        return AnswerReportFunction(this, name.toUpper(), args).value_or(script::Value());
    });
    // A broken event runs again for every record: each error is told once a run.
    report.setErrorHandler([this](const QString& message) {
        // shownErrors_ is cleared at each launch and each run from a dialog page, so the same
        // message can be told again on the next run.
        if (!shownErrors_.contains(message)) {
            shownErrors_.insert(message);
            ShowError(message);
        }
    });
}

void TfReports::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The list is fetched at the first show only, so constructing the window makes no server call.
    if (!refreshed_) {
        refreshed_ = true;
        RefreshList();
    }
}

void TfReports::SetPlates(const QString& plates) {
    plates_ = plates;
}

QString TfReports::ReverseGeocode(double latitude, double longitude) {
    // With no handler set, every point answers an empty address.
    return OnReverseGeocode ? OnReverseGeocode(latitude, longitude) : QString();
}

void TfReports::ShowPleaseWaitWindow(const QString& message) {
    // The waiting window is created once and reused; HidePleaseWaitWindow only hides it.
    if (!pleaseWait_)
        pleaseWait_ = new TfPleaseWait(this);
    pleaseWait_->showMessage(message);
}

void TfReports::HidePleaseWaitWindow() {
    if (pleaseWait_)
        pleaseWait_->hide();
}

void TfReports::SetSQLToLaunch(const QString& sql) {
    // The query is stored now and run later from the event loop. The dialog page's script that
    // calls this returns first, and only then is the report run and previewed.
    sqlToRun_ = sql;
    QCoreApplication::postEvent(this, new QEvent(kRunSQLToLaunchEvent));
}

bool TfReports::event(QEvent* event) {
    if (event->type() == kRunSQLToLaunchEvent) {
        WMRunSQLToLaunch();
        return true;
    }
    return QDialog::event(event);
}

QString TfReports::focusedId() const {
    const int row = grid_->focusedSourceRow();
    // A negative row means nothing is focused; the identifier is read from the hidden column of
    // the source model's row.
    return row < 0 ? QString() : model_->item(row, colID)->text();
}

bool TfReports::focusReport(const QString& id) {
    // The identifier must match exactly in the hidden column; when it appears more than once, the
    // first row wins.
    const QList<QStandardItem*> found = model_->findItems(id, Qt::MatchExactly, colID);
    if (found.isEmpty())
        return false;
    grid_->focusSourceRow(found.first()->row());
    updateActions();
    return true;
}

void TfReports::updateActions() {
    const bool focused = grid_->focusedSourceRow() >= 0;
    acEditReport->setEnabled(focused);
    acLaunchReport->setEnabled(focused);
}

void TfReports::RefreshList() {
    ws::ArrayOfReport reports;
    // The focused identifier is read before the rows go, so the same report is focused again after
    // the reload. When it is gone, or nothing was focused, the first row is focused.
    const QString focused = focusedId();
    model_->removeRows(0, model_->rowCount());
    // A failed search leaves the list empty.
    if (TGPSWS().SearchReports(reports)) {
        // Sorted by identifier, then by title when identifiers are equal; stable_sort keeps the
        // server's order for full ties.
        std::stable_sort(reports.begin(), reports.end(),
                         [](const ws::Report& a, const ws::Report& b) {
                             return a.Id != b.Id ? a.Id < b.Id : a.Name_ < b.Name_;
                         });
        for (const ws::Report& report : reports) {
            auto* version = new QStandardItem(QString::number(report.Version));
            version->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            model_->appendRow({new QStandardItem(report.Id), new QStandardItem(report.Name_),
                               new QStandardItem(report.Description), version});
        }
    }
    if (!focusReport(focused) && model_->rowCount() > 0)
        grid_->focusSourceRow(0);
    updateActions();
}

void TfReports::AddReport() {
    TfReportCard card(this, &seams_);
    card.acDeleteReport->setVisible(false);
    // A card returns 1 only after a save or delete, so the list is fetched again only then.
    if (seams_.execModal(card) == 1)
        RefreshList();
}

void TfReports::EditReport() {
    const QString id = focusedId();
    if (id.isEmpty())
        return;
    TfReportCard card(this, &seams_);
    // A card whose definition cannot be read is never shown.
    if (card.LoadReport(id) && seams_.execModal(card) == 1)
        RefreshList();
}

void TfReports::ClearReportDataSets() {
    if (!dataSets_)
        return;
    // The datasets are detached from both reports before they are emptied, so neither report keeps
    // reading cleared data.
    dataSets_->detachFrom(frxReport1_);
    dataSets_->detachFrom(frxReport2_);
    dataSets_->clear();
}

bool TfReports::ensureDataSets() {
    if (dataSets_)
        return true;
    // Building the datasets over the report folder may throw. The error is shown and the caller
    // gives up; dataSets_ stays empty, so the next call tries again.
    try {
        dataSets_ = std::make_unique<ReportDataSets>(GetReportFolder());
        return true;
    } catch (const std::exception& e) {
        ShowError(QString::fromStdString(e.what()));
        return false;
    }
}

bool TfReports::LaunchReport() {
    const QString id = focusedId();
    if (id.isEmpty() || !ensureDataSets())
        return false;
    // Messages told in the previous run may be told again in this one.
    shownErrors_.clear();
    const QString& folder = dataSets_->folder();
    // The schema file is removed first and then written from this definition's select aliases when
    // absent, so a schema left by another report is not used.
    DeleteSchemaIni(folder);
    ClearReportDataSets();

    ws::Report definition;
    if (!TGPSWS().GetReport(id, definition))
        return false;
    if (!QFile::exists(QDir(folder).filePath(QStringLiteral("Schema.ini"))))
        WriteSchemaIni(folder, kMasterDataSet,
                       GetSelectAliases(definition.SQL).join(kColumnSeparator));
    // sqlToRun_ starts as the definition's query, and a dialog page's script may replace it
    // through SetSQLToLaunch; reportSQL_ keeps the definition's own.
    reportSQL_ = sqlToRun_ = definition.SQL;
    design_ = definition.FRF;
    title_ = definition.Name_;
    frxReport1_.clear();
    QString error;
    // An empty design leaves frxReport1_ cleared. A design that fails to load is reported with its
    // error, and the launch ends.
    if (!design_.isEmpty() && !frxReport1_.load(design_, &error)) {
        ShowError(kReportDesignError + QStringLiteral("\r\r") + error);
        return false;
    }

    // The design's main block runs here once, under the waiting window; when
    // it fails or the user stops it the launch ends, as preparing would only
    // run it again.
    bool hasDialogPages = false;
    {
        // The waiting window lives only for this block, and each turn of the run reports to it;
        // the handler returns what step answers, and a stop by the user shows up as cancelled()
        // below.
        const auto waiting = seams_.progress(this, kPreparingTitle);
        const report::ProgressHandlerScope turns(frxReport1_, [&](int) {
            return waiting->step(kPreparingTitle + QStringLiteral("…"), 0, 0);
        });
        // Asked while the progress handler is in place, so the work it triggers reports to the
        // waiting window.
        hasDialogPages = HasDialogPages(frxReport1_);
    }
    if (frxReport1_.cancelled())
        return false;
    // An error ends the launch only when there are no dialog pages; with pages the launch goes on
    // to show them.
    if (!hasDialogPages && !frxReport1_.error().isEmpty()) {
        ShowError(report::preparationFailure(frxReport1_.error()));
        return false;
    }
    if (hasDialogPages) {
        // The report's own dialog pages ask for its parameters; their
        // script runs the query through SetSQLToLaunch.
        QDialog* host = nullptr;
        QTabWidget* pages = nullptr;
        CreateFRFHostForm(host, pages, this);
        // The host dialog is owned here and deleted when the launch returns, after its pages are
        // detached from frxReport1_.
        const std::unique_ptr<QDialog> owned(host);
        host->setWindowTitle(title_);
        try {
            EmbedDialogPages(frxReport1_, pages, true);
        } catch (const DialogPageError& e) {
            ShowError(kFRFLoadError + QStringLiteral("\r\r") + e.text());
        }
        seams_.execModal(*host);
        DetachDialogPages(frxReport1_);
        // Returns true once the pages close, whether or not their script asked for a run.
        return true;
    }
    if (!RunReportQuery())
        return false;
    // The datasets are attached only after the query loaded, so the preview reads the new answer.
    dataSets_->attachTo(frxReport1_);
    return showReport(frxReport1_);
}

bool TfReports::showReport(report::Report& report) {
    return seams_.preview(report, title_, this);
}

void TfReports::WMRunSQLToLaunch() {
    shownErrors_.clear();
    if (!RunReportQuery())
        return;
    frxReport2_.clear();
    // frxReport2_ gets its own copy of the same design, so this run does not disturb frxReport1_,
    // whose dialog pages are still embedded. A failed load is not reported here, and hiding its
    // dialog pages keeps the preview from showing them again.
    if (!design_.isEmpty())
        frxReport2_.load(design_);
    // dataSets_ is set here, because RunReportQuery succeeds only after ensureDataSets did.
    dataSets_->attachTo(frxReport2_);
    HideDialogPages(frxReport2_);
    showReport(frxReport2_);
}

bool TfReports::RunReportQuery() {
    if (!ensureDataSets())
        return false;
    QString answer;
    // A failed query leaves the previous datasets attached and filled.
    if (!TGPSWS().ExecuteSQL(sqlToRun_, answer))
        return false;
    // The old data is detached and cleared only once the new answer is in hand.
    ClearReportDataSets();
    return dataSets_->load(answer);
}

void TfReports::SaveReportsToDisk() {
    const QString folder = seams_.chooseFolder(this, kSaveToDiskTitle);
    if (folder.isEmpty())
        return;
    // Each listed definition is fetched again in full. One that cannot be read is skipped, while
    // the first file that cannot be written stops the export with a message.
    for (int row = 0; row < model_->rowCount(); ++row) {
        ws::Report definition;
        if (!TGPSWS().GetReport(model_->item(row, colID)->text(), definition))
            continue;
        const QString file =
            QDir(folder).filePath(SanitizeName(definition.Name_) + QStringLiteral(".rep"));
        QString error;
        if (!SaveTextToFile(file, RemotableToXML(definition), &error)) {
            ShowError(QStringLiteral("No se puede escribir el archivo %1: %2").arg(file, error));
            return;
        }
    }
}

void TfReports::LoadReportsFromDisk() {
    const QString folder = seams_.chooseFolder(this, kSaveToDiskTitle);
    if (folder.isEmpty())
        return;
    // Hidden and system files are included, and the files are imported in name order.
    const QStringList files = QDir(folder).entryList(
        {QStringLiteral("*.rep")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : files) {
        const std::optional<QString> text = LoadTextFromFile(QDir(folder).filePath(name));
        ws::Report definition;
        // Files that cannot be read or parsed are skipped without a message; only a failed server
        // update is told.
        if (!text || !XMLToRemotable(*text, definition))
            continue;
        if (!TGPSWS().UpdateReport(definition))
            MyMessageBox(QStringLiteral("No ha sido posible cargar el archivo: ") + name,
                         QStringLiteral("Atención"), MB_OK);
    }
    // The list is fetched again even when nothing was imported.
    RefreshList();
}

void ShowReportsWindow(QWidget* owner, const QStringList& plates) {
    TfReports window(owner);
    // The program has no geocoding service of its own: every point answers
    // an empty address.
    window.OnReverseGeocode = [](double, double) { return QString(); };
    window.SetPlates(PlatesText(plates));
    // The window is modal and lives only for this call.
    window.exec();
}

} // namespace qev::reports
