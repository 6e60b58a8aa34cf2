#pragma once
// The base of the windows whose body a customer designs with the report
// designer: the window holds the design (a report) and shows the design's
// dialog pages as sheets of its page control. The free functions embed,
// detach, hide and test dialog pages of any report; the reports window uses
// them with a host window of its own (CreateFRFHostForm).

#include "platform/report/Report.h"

#include <QDialog>
#include <QPointer>
#include <QTabWidget>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class TGPSWS;

namespace qev {
class LentObject;
}

namespace qev::reports {

// The text shown when a design's pages cannot be embedded; the error's own
// message follows after two carriage returns.
inline const QString kFRFLoadError = QStringLiteral("Error al cargar el formulario personalizado.");

// An error of a design's script while its pages are embedded.
class DialogPageError : public std::runtime_error {
public:
    explicit DialogPageError(const QString& text)
        : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

// A new sheet of the page control with the caption, no border and no margins.
QWidget* NewFRFTabSheet(const QString& caption, QTabWidget* pageControl);

// Shows each visible dialog page of the report that holds a control as a
// sheet of the page control (after freeing the sheets that hold nothing, when
// asked), sizes the window that hosts the page control to the pages and runs
// each page's OnShow. The script is prepared first (its main block runs once
// per loaded design). A script that does not compile embeds nothing; a script
// error while preparing or in OnShow raises DialogPageError after what was
// embedded before it stays.
void EmbedDialogPages(report::Report& report, QTabWidget* pageControl, bool removeEmptySheets);
// Runs each embedded page's OnHide and takes its page out of its sheet (the
// sheet stays, empty). Errors of OnHide go to the report's error handler.
void DetachDialogPages(report::Report& report);
// After preparing the script, makes every dialog page invisible.
void HideDialogPages(report::Report& report);
// After preparing the script: whether a visible dialog page holds a control,
// the pages that embedding would show. False when the preparation fails; the
// report's error() then says why (a script that does not compile, with its
// line, as well as a main block that failed).
bool HasDialogPages(report::Report& report);
// A plain window with a page control filling it, centred, with a dialog border.
void CreateFRFHostForm(QDialog*& form, QTabWidget*& pageControl, QWidget* parent = nullptr);

// The built-in design: one dialog page without controls and an empty script.
QString BuiltInDesignText();

// Where window designs come from: the server setting of that key; nothing
// when it is missing, empty or the call failed.
class DesignSource {
public:
    virtual ~DesignSource() = default;
    virtual std::optional<QString> design(const QString& key) = 0;
    // The same read through service, a caller's (a fetch's on a worker, whose
    // retry box is its own): false when the call failed, else design set
    // (nothing when missing or empty). A source that is not the service's
    // reads as design(key) does.
    virtual bool readWith(TGPSWS& service, const QString& key, std::optional<QString>& design);
    // The service's GetConfig (the retry box on failures).
    static DesignSource& service();
    // The source the windows read from: the one set (TfRuntimeFRF::
    // setDesignSource), else the service's.
    static DesignSource& current();
};

// A window design read before its window is made (away from the window): the
// text, or nothing when none is stored, it is empty or the read failed (the
// window then keeps its built-in design).
struct ReadDesign {
    std::optional<QString> text;
};

class TfRuntimeFRF : public QDialog {
    Q_OBJECT
public:
    // With design, the window loads that design in place of reading its own.
    explicit TfRuntimeFRF(QWidget* owner = nullptr, std::optional<ReadDesign> design = {});
    // Runs the pages' OnHide and drops the design.
    ~TfRuntimeFRF() override;

    report::Report& frxReport1() { return report_; }
    QTabWidget* pcAdditional() const { return pcAdditional_; }

    // Where LoadDesign reads from (the service unless set; not owned).
    static void setDesignSource(DesignSource* source);

    // Carries out a result before the window closes with it (a save, a
    // delete): it starts the work and answers ended(true), and the window
    // closes with that result, or ended(false), and the window stays open as
    // the user left it. ended may come at once or in a later turn of the
    // event loop, and is ignored once the window is gone. While the work is
    // under way the pages are disabled and every other result (a second
    // press, Escape, the close box) is refused, so the work is never made
    // twice nor left without its window. window is this window, for work
    // that should end with it.
    using ResultCommit =
        std::function<void(int result, QObject& window, std::function<void(bool ok)> ended)>;
    // Results other than 2 (cancel) go through commit first; without one,
    // every result closes at once.
    void setResultCommit(ResultCommit commit) { commit_ = std::move(commit); }
    bool committing() const { return committing_; }
    void done(int result) override;

protected:
    // Declares userHasPrivilege and loads the design; each descendant's
    // constructor calls it once it is built.
    void FormCreate();
    virtual void LoadFRF() {}
    // Loads the stored design of key (or the design the window was made
    // with); true when one was loaded. A text that the engine cannot read
    // leaves the built-in design and tells the user why.
    bool LoadDesign(const QString& key);
    // The same with a design already read (DesignSource::current()); nothing
    // loads nothing.
    bool LoadDesignText(const std::optional<QString>& text);
    // EmbedDialogPages with empty sheets removed; an error is shown and the
    // window keeps what was embedded.
    void EmbedPages();
    // Lends the object to the design (as the value variable answers) and
    // embeds the pages; nothing for a null object.
    void lendAndEmbed(std::unique_ptr<LentObject> lent);
    // The lent object as scripts hold it; nothing when none is lent.
    std::optional<script::Value> lentValue() const;
    // Escape and the close box: result 2; nothing while docked in another window.
    void reject() override;
    // A window takes the keyboard at the first field of its page.
    void showEvent(QShowEvent* event) override;
    // Functions the design calls (name in upper case); nothing: no answer.
    virtual std::optional<script::Value> UserFunction(const QString& upperName,
                                                      const script::ValueList& args);
    // Report variables (name in upper case); nothing: no answer.
    virtual std::optional<script::Value> GetValue(const QString& upperName);

private:
    void commitEnded(int result, bool ok);

    report::Report report_;
    QTabWidget* pcAdditional_;
    std::unique_ptr<LentObject> lent_;
    std::optional<ReadDesign> given_;
    ResultCommit commit_;
    bool committing_ = false;
};

// Shows a dialog of a kind of which one is open at a time: while `open`
// holds one, brings it to the front and answers 0; else creates it owned by
// owner (and args), lets setup fill it, shows it modally and answers its
// result. The dialog is freed and `open` cleared however it ends; an owner
// that goes while it shows takes the dialog with it, and the answer is 0.
template <class Dialog, class Setup, class... Args>
int ShowOneModal(Dialog*& open, QWidget* owner, Setup&& setup, Args&&... args) {
    if (open) {
        open->raise();
        open->activateWindow();
        return 0;
    }
    struct Clear {
        Dialog*& slot;
        ~Clear() { slot = nullptr; }
    } clear{open};
    auto dialog = std::make_unique<Dialog>(owner, std::forward<Args>(args)...);
    open = dialog.get();
    setup(*dialog);
    const QPointer<Dialog> alive(dialog.get());
    const int result = dialog->exec();
    if (!alive) {
        (void)dialog.release(); // freed by its owner
        return 0;
    }
    return result;
}

} // namespace qev::reports
