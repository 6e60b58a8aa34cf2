/*
 * Edits one report definition held in report_. LoadReport fills the fields from the server, Accept
 * sends them back with UpdateReport, and DeleteReport removes the definition. EditReport opens the
 * report designer over in-memory datasets shaped like the query's result sets, and the designer's
 * save lands in report_'s FRF through DesignerSaved. changed_ drives the save action and the
 * prompt in queryClose. A successful save or delete goes through closeDone, which gives the result
 * 1 that the reports window waits for before it refreshes its list.
 */
#include "reports/vReportCard.h"

#include "fleet/vQueryCloseDialog.h"
#include "platform/report/vDesigner.h"
#include "reports/uCommonReportFunctions.h"
#include "reports/uReportFunctions.h"
#include "reports/uReportsSeams.h"
#include "reports/uScriptFunctions.h"
#include "session/IDialogs.h"
#include "session/uMessaging.h"

#include <QAction>
#include <QCloseEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>

namespace qev::reports {

namespace {
const QString kAttention = QStringLiteral("Atención");
} // namespace

// With no seams given, seams_ refers to the shared standard ones.
TfReportCard::TfReportCard(QWidget* owner, ReportsSeams* seams)
    : QDialog(owner), edName(new QLineEdit), seVersion(new QSpinBox),
      mDescription(new QPlainTextEdit), mSQL(new QPlainTextEdit),
      seams_(seams ? *seams : ReportsSeams::standard()) {
    InstallScriptFunctions();
    setObjectName(QStringLiteral("fReportCard"));
    setWindowTitle(QStringLiteral("Informe"));
    resize(640, 520);

    acAccept = NewHintedAction(this, "acAccept", QStringLiteral("Guardar cambios"),
                               QStyle::SP_DialogSaveButton);
    acDeleteReport = NewHintedAction(this, "acDeleteReport", QStringLiteral("Eliminar informe"),
                                     QStyle::SP_TrashIcon);
    acEditReport = NewHintedAction(this, "acEditReport", QStringLiteral("Editar informe"),
                                   QStyle::SP_FileDialogDetailedView);
    acClose =
        NewHintedAction(this, "acClose", QStringLiteral("Cerrar"), QStyle::SP_DialogCloseButton);
    auto* bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    bar->addActions({acAccept, acDeleteReport, acEditReport});
    auto* spacer = new QWidget(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    bar->addAction(acClose);

    edName->setObjectName(QStringLiteral("edName"));
    seVersion->setObjectName(QStringLiteral("seVersion"));
    seVersion->setRange(0, 999999);
    seVersion->setMaximumWidth(100);
    mDescription->setObjectName(QStringLiteral("mDescription"));
    mDescription->setMaximumHeight(70);
    mSQL->setObjectName(QStringLiteral("mSQL"));
    mSQL->setLineWrapMode(QPlainTextEdit::NoWrap);
    mSQL->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mSQL->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont fixed(QStringLiteral("Monospace"));
    fixed.setStyleHint(QFont::TypeWriter);
    mSQL->setFont(fixed);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Informe:"), edName);
    form->addRow(QStringLiteral("Versión:"), seVersion);
    form->addRow(QStringLiteral("Descripción:"), mDescription);
    form->addRow(new QLabel(QStringLiteral("SQL:")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 6);
    layout->addWidget(bar);
    layout->addLayout(form);
    layout->addWidget(mSQL, 1);

    connect(acAccept, &QAction::triggered, this, [this] { Accept(); });
    connect(acDeleteReport, &QAction::triggered, this, [this] { DeleteReport(); });
    connect(acEditReport, &QAction::triggered, this, [this] { EditReport(); });
    connect(acClose, &QAction::triggered, this, &QDialog::close);
    // The designer derives its columns from the query, so editing is only offered while the SQL
    // box holds text; EditReport checks this again.
    connect(mSQL, &QPlainTextEdit::textChanged, this,
            [this] { acEditReport->setEnabled(!mSQL->toPlainText().isEmpty()); });

    // A design's script compiles here as it runs in the reports window.
    DeclareReportFunctions(frxReportCard1_);
    // The card has no reports window, so report functions are answered with a null owner, and a
    // function that gets no answer yields an empty value.
    frxReportCard1_.setUserFunctionHandler([](const QString& name, const script::ValueList& args) {
        return AnswerReportFunction(nullptr, name.toUpper(), args).value_or(script::Value());
    });
    // Clear sets the version to 1, and the change connections are not made yet, so nothing here
    // marks the card changed; SetChanged(false) then disables the save action.
    Clear();
    SetChanged(false);
}

TfReportCard::~TfReportCard() = default;

void TfReportCard::showEvent(QShowEvent* event) {
    // Only what the user changes once the card shows counts as a change.
    if (!watching_) {
        watching_ = true;
        const auto changed = [this] { SetChanged(true); };
        connect(edName, &QLineEdit::textChanged, this, changed);
        connect(mDescription, &QPlainTextEdit::textChanged, this, changed);
        connect(mSQL, &QPlainTextEdit::textChanged, this, changed);
        connect(seVersion, &QSpinBox::valueChanged, this, changed);
    }
    QDialog::showEvent(event);
}

void TfReportCard::Clear() {
    edName->clear();
    mDescription->clear();
    mSQL->clear();
    seVersion->setValue(1);
    frxReportCard1_.clear();
    report_.reset();
    acEditReport->setEnabled(false);
}

WebServiceGPS::Report& TfReportCard::held() {
    // The definition is created on first need, so a new card holds none until it is saved or
    // designed; callers after this may rely on report_ being set.
    if (!report_)
        report_ = std::make_unique<WebServiceGPS::Report>();
    return *report_;
}

bool TfReportCard::LoadReport(const QString& id) {
    WebServiceGPS::Report received;
    // On failure the card's fields and held definition are left as they were.
    if (!TGPSWS().GetReport(id, received))
        return false;
    Clear();
    // The whole received definition is kept, so its FRF and any fields the card does not show go
    // back unchanged on save.
    report_ = std::make_unique<WebServiceGPS::Report>(received);
    edName->setText(received.Name_);
    mDescription->setPlainText(received.Description);
    mSQL->setPlainText(received.SQL);
    seVersion->setValue(received.Version);
    // AddReport hides the delete action for new cards; a loaded definition shows it again.
    acDeleteReport->setVisible(true);
    SetChanged(false);
    return true;
}

void TfReportCard::SetChanged(bool value) {
    changed_ = value;
    acAccept->setEnabled(value);
}

bool TfReportCard::Accept() {
    // A missing title stops the save with a message, and nothing is sent.
    if (edName->text().isEmpty()) {
        MyMessageBox(kNoTitle, kAttention, MB_OK);
        return false;
    }
    WebServiceGPS::Report& report = held();
    // A new definition gets a fresh identifier at its first save, and later saves reuse it.
    if (report.Id.isEmpty())
        report.Id = NewGuidText();
    report.Name_ = edName->text();
    report.Description = mDescription->toPlainText();
    report.SQL = mSQL->toPlainText();
    report.Version = seVersion->value();
    // A failed update returns false and leaves the card open with changed_ still set.
    if (!TGPSWS().UpdateReport(report))
        return false;
    closeDone();
    return true;
}

bool TfReportCard::DeleteReport() {
    // A new card that was never saved has no identifier, so there is nothing on the server to
    // delete.
    if (!report_ || report_->Id.isEmpty())
        return false;
    if (MyMessageBox(kConfirmDelete, kAttention, MB_YESNO) != IDYES)
        return false;
    if (!TGPSWS().DeleteReports({report_->Id}))
        return false;
    closeDone();
    return true;
}

void TfReportCard::closeDone() {
    SetChanged(false);
    // The result is set before done, so a close that passes through closeEvent also ends with 1.
    // done is only called while the card is shown, since the card can be used without being run.
    closeResult_ = 1;
    if (isVisible())
        done(1);
}

void TfReportCard::EditReport() {
    if (mSQL->toPlainText().isEmpty())
        return;
    // Makes sure report_ exists, so report_->FRF below and DesignerSaved can use it.
    held();
    // The designer shows the datasets a run gives this report with their
    // columns: the master with the query's, each detail the query or the
    // design names with the 50 TIXCOL ones, linked to the master as a run
    // links them. They go with the designer.
    const QString sql = mSQL->toPlainText();
    // The datasets are owned here and only lent to frxReportCard1_. They are removed from it after
    // the designer closes, before this vector destroys them.
    std::vector<std::pair<QString, std::unique_ptr<report::MemoryDataSet>>> design;
    design.emplace_back(ReportDataSetName(kMasterDataSet),
                        CreateDesignDataSet(GetSelectColumns(sql)));
    // Detail names are looked for in both the query and the stored design, joined by a newline so
    // the two texts do not run together.
    for (const QString& detail : DetailDataSetsNamed(sql + QLatin1Char('\n') + report_->FRF)) {
        // The columns come by place.
        auto set = CreateDesignDataSet(QueryColumnsOf(sql, detail), true);
        LinkDetailByPosition(*set, *design.front().second);
        design.emplace_back(ReportDataSetName(detail), std::move(set));
    }
    frxReportCard1_.clear();
    QString error;
    // An empty FRF starts a blank design. A design that fails to load shows its error, and the
    // designer is not opened.
    if (!report_->FRF.isEmpty() && !frxReportCard1_.load(report_->FRF, &error)) {
        MyMessageBox(kDesignerError + QStringLiteral("\r\r") + error, QStringLiteral("Error"),
                     MB_OK);
        return;
    }
    for (const auto& [name, set] : design)
        frxReportCard1_.addDataSet(name, set.get());
    report::DesignerOptions options;
    // The designer works on this report only: opening or creating others is off. Its save marks
    // the card changed through DesignerSaved, but nothing reaches the server until Accept.
    options.allowNewAndOpen = false;
    options.save = [this](const QString& text) {
        DesignerSaved(text);
        return true;
    };
    {
        // The block makes the designer window go away before its datasets are removed below.
        report::DesignerWindow designer(frxReportCard1_, options, this);
        seams_.execModal(designer);
    }
    for (const auto& [name, set] : design)
        frxReportCard1_.removeDataSet(name);
}

void TfReportCard::DesignerSaved(const QString& designText) {
    held().FRF = designText;
    SetChanged(true);
}

bool TfReportCard::queryClose() {
    if (!changed_)
        return true;
    // Yes saves and closes only if the save succeeded; No drops the changes; any other answer
    // keeps the card open.
    switch (MyMessageBox(kPendingChanges, kAttention, MB_YESNOCANCEL)) {
    case IDYES:
        // A save that failed keeps the card and its changes.
        return Accept();
    case IDNO:
        return true;
    default:
        return false;
    }
}

void TfReportCard::closeEvent(QCloseEvent* event) {
    // A card that is not visible (already ended by done, or never shown) closes without asking.
    if (!isVisible()) {
        event->accept();
        return;
    }
    if (!queryClose()) {
        event->ignore();
        return;
    }
    event->accept();
    // A save in queryClose may already have ended the dialog through closeDone, so done runs only
    // while it is still visible; closeResult_ is 1 after a save or delete and 0 otherwise.
    if (isVisible())
        QDialog::done(closeResult_);
}

void TfReportCard::reject() {
    // Escape goes through close, so pending changes are asked about instead of being dropped by
    // QDialog's plain reject.
    close();
}

} // namespace qev::reports
