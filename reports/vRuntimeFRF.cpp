/*
 * TfRuntimeFRF is a dialog that shows a report design's dialog pages as the sheets of its tab
 * widget. The constructor loads an empty built-in design and routes the script's user functions
 * and variables, upper-cased, to virtual overrides. FormCreate then reads the real design through
 * LoadFRF, taking it from a given text or from the current DesignSource. lendAndEmbed prepares the
 * script at most once per engine, gives each visible page that holds a control its own sheet, and
 * runs that page's OnShow. The destructor runs OnHide first. Results other than cancel can pass
 * through an asynchronous commit before the dialog closes.
 */
#include "reports/vRuntimeFRF.h"

#include "platform/report/ReportDialogs.h"
#include "platform/report/ReportObject.h"
#include "reports/uCxToFrxControls.h"
#include "reports/uScriptFunctions.h"
#include "session/IDialogs.h"
#include "webservice/uGPSWS.h"
#include "webservice/uScriptModel.h"

#include <QHash>
#include <QTabBar>
#include <QVBoxLayout>

namespace qev::reports {

namespace {

using report::DialogPageWidget;
using report::Report;
using report::ReportObject;
using report::Role;

// The engine whose main block ran for each report: a design's main block runs
// once, whichever of the functions below prepares it first.
QHash<const Report*, const script::Engine*>& preparedEngines() {
    // Keyed by the report's address. The destructor removes its entry, so a later report at the
    // same address does not inherit it.
    static QHash<const Report*, const script::Engine*> engines;
    return engines;
}

// The page widgets embedded for each dialog page.
QHash<const ReportObject*, QPointer<DialogPageWidget>>& embeddedPages() {
    // QPointer makes an entry whose widget was deleted elsewhere read as null.
    static QHash<const ReportObject*, QPointer<DialogPageWidget>> pages;
    return pages;
}

enum class Prepared { Ok, NotCompiled, Failed };

Prepared prepareOnce(Report& report) {
    // A report with no entry, or whose engine differs from the recorded one, is checked and
    // prepared again.
    if (report.engine() && preparedEngines().value(&report) == report.engine())
        return Prepared::Ok;
    script::ErrorInfo compileError;
    if (!report.checkScript(report.root().text(QStringLiteral("ScriptText")), &compileError)) {
        // Nothing of the design runs; the reason stays for a caller that
        // tells it (the reports window, before any query).
        report.fail(report::scriptCompileFailure(compileError));
        // Nothing is recorded, so every later call checks the script again and fails again.
        return Prepared::NotCompiled;
    }
    if (!report.prepareScript())
        return Prepared::Failed;
    preparedEngines().insert(&report, report.engine());
    return Prepared::Ok;
}

bool holdsControl(const ReportObject& page) {
    // Only direct children count.
    for (const auto& c : page.children())
        if (c->role() == Role::DialogControl)
            return true;
    return false;
}

// The dialog pages embedding shows: visible, holding a control.
QList<ReportObject*> shownPages(const Report& report) {
    // Keeps the order of the root's children, which becomes the tab order.
    QList<ReportObject*> out;
    for (const auto& c : report.root().children())
        if (c->role() == Role::DialogPage && c->flag(QStringLiteral("Visible")) && holdsControl(*c))
            out << c.get();
    return out;
}

// Runs the page's event procedure with no parameters; the error's message, or
// nothing.
std::optional<QString> runPageEvent(Report& report, const ReportObject& page,
                                    const QString& event) {
    const QString procedure = page.text(event).trimmed();
    script::Engine* engine = report.engine();
    // The event property holds a procedure name. An empty name, or no engine at all, is not an
    // error.
    if (procedure.isEmpty() || !engine)
        return std::nullopt;
    if (!engine->hasRoutine(procedure))
        return QStringLiteral("No existe el procedimiento ") + procedure;
    if (!engine->call(procedure))
        return QStringLiteral("Error del guion en la línea %1: %2")
            .arg(engine->error().line)
            .arg(engine->error().message);
    return std::nullopt;
}

} // namespace

QWidget* NewFRFTabSheet(const QString& caption, QTabWidget* pageControl) {
    // The zero-margin layout lets the page widget fill the sheet, which pageControl owns.
    auto* sheet = new QWidget(pageControl);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    pageControl->addTab(sheet, caption);
    return sheet;
}

void EmbedDialogPages(Report& report, QTabWidget* pageControl, bool removeEmptySheets) {
    QWidget* host = pageControl->window();
    // Sheets with no direct child widget are removed from the back, so indices stay valid: with 3
    // sheets, i runs 2, 1, 0.
    if (removeEmptySheets)
        for (int i = pageControl->count() - 1; i >= 0; --i) {
            QWidget* sheet = pageControl->widget(i);
            if (sheet->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty()) {
                pageControl->removeTab(i);
                delete sheet;
            }
        }
    std::optional<QString> error;
    switch (prepareOnce(report)) {
    // Embeds nothing and throws nothing; the compile reason stays in the report.
    case Prepared::NotCompiled:
        break;
    case Prepared::Failed:
        error = report.error();
        break;
    case Prepared::Ok:
        for (ReportObject* page : shownPages(report)) {
            const QSize client(int(page->integer(QStringLiteral("ClientWidth"))),
                               int(page->integer(QStringLiteral("ClientHeight"))));
            // Only a dialog made for the design takes its size: a page
            // control docked in another window leaves that window alone.
            if (host != pageControl && qobject_cast<QDialog*>(host)) {
                // With several pages the last one decides.
                host->setMinimumSize(client);
                host->resize(client);
            }
            QWidget* sheet = NewFRFTabSheet(page->text(QStringLiteral("Caption")), pageControl);
            auto* body = new DialogPageWidget(report, *page, sheet);
            body->setMinimumSize(0, 0);
            sheet->layout()->addWidget(body);
            embeddedPages().insert(page, body);
            // The control grows to the tallest page: pages of 200 and 300 pixels leave a minimum
            // of 300.
            if (pageControl->minimumHeight() < client.height())
                pageControl->setMinimumHeight(client.height());
            body->show();
            // A failing OnShow stops the loop. Pages embedded before it stay.
            if ((error = runPageEvent(report, *page, QStringLiteral("OnShow"))))
                break;
        }
        break;
    }
    // The tab bar is hidden only for exactly one sheet.
    const bool one = pageControl->count() == 1;
    pageControl->tabBar()->setVisible(!one);
    if (one)
        pageControl->setCurrentIndex(0);
    // Thrown after the tab bar is settled, so the control stays usable.
    if (error)
        throw DialogPageError(*error);
}

void DetachDialogPages(Report& report) {
    for (const auto& c : report.root().children()) {
        ReportObject* page = c.get();
        if (page->role() != Role::DialogPage || !page->flag(QStringLiteral("Visible")) ||
            !holdsControl(*page))
            continue;
        // The entry is taken before OnHide, so a second call skips this page.
        if (!embeddedPages().contains(page))
            continue; // never embedded, or detached already
        const QPointer<DialogPageWidget> body = embeddedPages().take(page);
        // The error is reported rather than thrown, since destructors call this.
        if (const auto error = runPageEvent(report, *page, QStringLiteral("OnHide")))
            report.reportError(*error);
        // Deleting a null QPointer target does nothing.
        delete body.data(); // its controls keep the values shown last
    }
}

void HideDialogPages(Report& report) {
    // Clearing Visible on every dialog page leaves shownPages empty, so HasDialogPages answers
    // false afterwards.
    if (prepareOnce(report) != Prepared::Ok)
        return;
    for (const auto& c : report.root().children())
        if (c->role() == Role::DialogPage)
            c->setValue(QStringLiteral("Visible"), false);
}

bool HasDialogPages(Report& report) {
    // Preparing may run the design's main block.
    return prepareOnce(report) == Prepared::Ok && !shownPages(report).isEmpty();
}

void CreateFRFHostForm(QDialog*& form, QTabWidget*& pageControl, QWidget* parent) {
    // Both parameters are outputs. The tab widget is owned by the new form.
    form = new QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    pageControl = new QTabWidget(form);
    pageControl->setDocumentMode(true);
    layout->addWidget(pageControl);
}

QString BuiltInDesignText() {
    // Built once: one dialog page with no control and an empty script, so shownPages finds nothing
    // in it.
    static const QString text = [] {
        Report r;
        r.root().insertChild(
            ReportObject::create(QStringLiteral("TfrxDialogPage"), QStringLiteral("DialogPage1")));
        r.root().setValue(QStringLiteral("ScriptText"), QStringLiteral("begin\n\nend."));
        return r.save();
    }();
    return text;
}

// ---------------------------------------------------------------------------

namespace {

class ServiceDesignSource : public DesignSource {
public:
    std::optional<QString> design(const QString& key) override {
        // A new service object is made for each call. A failed read and an empty setting both
        // answer nothing.
        TGPSWS service;
        std::optional<QString> text;
        readWith(service, key, text);
        return text;
    }
    bool readWith(TGPSWS& service, const QString& key, std::optional<QString>& text) override {
        QString value;
        if (!service.GetConfig(key, value))
            return false;
        // An empty setting means there is no design.
        text = value.isEmpty() ? std::nullopt : std::optional(value);
        return true;
    }
};

DesignSource*& designSource() {
    // Null means the service source.
    static DesignSource* source = nullptr;
    return source;
}

} // namespace

DesignSource& DesignSource::service() {
    static ServiceDesignSource source;
    return source;
}

DesignSource& DesignSource::current() {
    return designSource() ? *designSource() : service();
}

bool DesignSource::readWith(TGPSWS&, const QString& key, std::optional<QString>& text) {
    // The default ignores the service it is given and always reports success.
    text = design(key);
    return true;
}

void TfRuntimeFRF::setDesignSource(DesignSource* source) {
    // Not owned: the caller keeps the source alive. Null restores the service source.
    designSource() = source;
}

TfRuntimeFRF::TfRuntimeFRF(QWidget* owner, std::optional<ReadDesign> design)
    : QDialog(owner), pcAdditional_(new QTabWidget(this)), given_(std::move(design)) {
    InstallScriptFunctions();
    RegisterCxControls();
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pcAdditional_);
    // The sheets carry the design's own pages: no frame around them.
    pcAdditional_->setStyleSheet(QStringLiteral("QTabWidget::pane { border: 0; }"));
    // Starts with the built-in design, so the report is valid before LoadFRF runs.
    report_.load(BuiltInDesignText());
    report_.setUserFunctionHandler([this](const QString& name, const script::ValueList& args) {
        // An unknown function answers a default Value.
        return UserFunction(name.toUpper(), args).value_or(script::Value());
    });
    report_.setGetValueHandler([this](const QString& name) { return GetValue(name.toUpper()); });
}

TfRuntimeFRF::~TfRuntimeFRF() {
    // Pages are detached while the lent object still exists and the handlers still answer. Only
    // then is the object freed, the engine entry dropped and the report cleared.
    DetachDialogPages(report_);
    lent_.reset();
    preparedEngines().remove(&report_);
    report_.clear();
}

void TfRuntimeFRF::FormCreate() {
    // Declared before the design loads, so its script can call userHasPrivilege.
    report_.declareFunction(
        QStringLiteral("function userHasPrivilege(aPrivilege: UserPrivilege): boolean"));
    LoadFRF();
}

bool TfRuntimeFRF::LoadDesign(const QString& key) {
    // A given design wins, and key is ignored.
    if (given_)
        return LoadDesignText(given_->text);
    return LoadDesignText(DesignSource::current().design(key));
}

bool TfRuntimeFRF::LoadDesignText(const std::optional<QString>& text) {
    // No text answers false without a message. An unreadable one falls back to the built-in design
    // and shows the error.
    if (!text)
        return false;
    QString error;
    if (!report_.load(*text, &error)) {
        // A design that cannot be read leaves the window its empty built-in one.
        report_.load(BuiltInDesignText());
        MyMessageBox(kFRFLoadError + QStringLiteral("\r\r") + error, QStringLiteral("Error"),
                     MB_OK);
        return false;
    }
    return true;
}

void TfRuntimeFRF::EmbedPages() {
    // An OnShow error or a failed preparation is shown as a message. Sheets embedded before it
    // stay.
    try {
        EmbedDialogPages(report_, pcAdditional_, true);
    } catch (const DialogPageError& e) {
        MyMessageBox(kFRFLoadError + QStringLiteral("\r\r") + e.text(), QStringLiteral("Error"),
                     MB_OK);
    }
    // A window that is just its pages keeps their size: the window manager
    // then adds no resize border under the design's buttons.
    if (isWindow() && pcAdditional_->parentWidget() == this && pcAdditional_->count() > 0)
        setFixedSize(size());
}

void TfRuntimeFRF::lendAndEmbed(std::unique_ptr<LentObject> lent) {
    lent_ = std::move(lent);
    if (lent_)
        EmbedPages();
}

std::optional<script::Value> TfRuntimeFRF::lentValue() const {
    if (!lent_)
        return std::nullopt;
    return lent_->value();
}

void TfRuntimeFRF::reject() {
    // Docked inside another window it is a page of that window: Escape leaves
    // it where it is.
    if (!isWindow())
        return;
    // 2 is the cancel result.
    done(2);
}

void TfRuntimeFRF::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Left to Qt, the keyboard would go to the sheets around the design (the
    // first in the tab order), where what the user types is lost.
    QWidget* page = pcAdditional_->currentWidget();
    // Nothing to do when the focus is already inside the page.
    if (!isWindow() || !page || (focusWidget() && page->isAncestorOf(focusWidget())))
        return;
    // Walks the focus chain from the page and stops on wrapping round or on leaving the page's
    // descendants.
    for (QWidget* w = page->nextInFocusChain(); w != page && page->isAncestorOf(w);
         w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(this)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
}

void TfRuntimeFRF::done(int result) {
    // While a commit is pending, further results, such as a second button press, are ignored.
    // Cancel, or having no commit, closes at once.
    if (committing_)
        return;
    if (!commit_ || result == 2) {
        QDialog::done(result);
        return;
    }
    committing_ = true;
    pcAdditional_->setEnabled(false);
    const QPointer<TfRuntimeFRF> self(this);
    // The callback may come later. Through the QPointer it does nothing once the dialog is gone.
    commit_(result, *this, [self, result](bool ok) {
        if (self)
            self->commitEnded(result, ok);
    });
}

void TfRuntimeFRF::commitEnded(int result, bool ok) {
    // A callback that arrives when no commit is pending is ignored. A failed commit re-enables the
    // pages and leaves the dialog open.
    if (!committing_)
        return;
    committing_ = false;
    pcAdditional_->setEnabled(true);
    if (ok)
        QDialog::done(result);
}

std::optional<script::Value> TfRuntimeFRF::UserFunction(const QString& upperName,
                                                        const script::ValueList& args) {
    if (upperName == QLatin1String("USERHASPRIVILEGE"))
        return script::Value(HasPrivilege(
            WebServiceGPS::UserPrivilege(args.empty() ? 0 : int(args[0].deref().toInt()))));
    return std::nullopt;
}

std::optional<script::Value> TfRuntimeFRF::GetValue(const QString&) {
    // The base class answers no variables.
    return std::nullopt;
}

} // namespace qev::reports
