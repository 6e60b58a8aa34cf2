/*
 * Routes MyMessageBox and MyInputQuery to the implementation CurrentDialogs picks: the current
 * one, else the default, else a built-in one that shows nothing. Setting either pointer also
 * installs the service calls' adapter. DeferredNotice gathers lines under its mutex, posts at most
 * one show() to the application's thread, waits there for a running event loop and shows one box
 * with the composed text, rescheduling when more lines came while it was up. ScriptedDialogs
 * records each call and maps the next queued answer to the same result numbers through chosenIndex
 * and MessageBoxResult.
 */
#include "session/IDialogs.h"

#include "session/ServiceDialogs.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QThread>

namespace {

// What answers while no dialogs are set: nothing can be shown, every box
// counts as closed.
class NoDialogs : public IDialogs {
public:
    bool canShow() const override { return false; }
    int messageBox(const QString&, const QString&, int type) override {
        // No button was pressed, so MB_OK still answers IDOK, the yes/no types answer IDCANCEL and
        // unknown types answer -1.
        return MessageBoxResult(type, std::nullopt);
    }
    bool inputQuery(const QString&, const QString&, QString&, int) override { return false; }
    bool inputQueryRadioGroup(const QString&, const QString&, const QStringList&, int&) override {
        return false;
    }
    bool inputQueryButtons(const QString&, const QString&, const QStringList&, int&) override {
        return false;
    }
};

// Neither pointer is owned; a current implementation takes precedence over the default.
IDialogs* g_current = nullptr;
IDialogs* g_default = nullptr;

} // namespace

IDialogs& CurrentDialogs() {
    if (g_current)
        return *g_current;
    if (g_default)
        return *g_default;
    // Built on first use, only when neither pointer is set.
    static NoDialogs none;
    return none;
}

void SetDefaultDialogs(IDialogs* dialogs) {
    // Repeating this on every call does no harm, since it stores the same static adapter each
    // time.
    InstallServiceDialogs();
    g_default = dialogs;
}

IDialogs* SetCurrentDialogs(IDialogs* dialogs) {
    InstallServiceDialogs();
    IDialogs* previous = g_current;
    g_current = dialogs;
    return previous;
}

DeferredNotice::DeferredNotice(QString caption, Compose compose)
    : caption_(std::move(caption)), compose_(std::move(compose)) {}

void DeferredNotice::add(const QString& line) {
    QMutexLocker lock(&mutex_);
    lines_ << line;
    scheduleLocked();
}

// The caller holds mutex_. scheduled_ keeps at most one show() queued, and showing_ holds
// scheduling back while a box is up, because show() reschedules once it closes. Without an
// application object nothing is posted and the lines wait.
void DeferredNotice::scheduleLocked() {
    QCoreApplication* app = QCoreApplication::instance();
    if (scheduled_ || showing_ || !app)
        return;
    scheduled_ = true;
    // The queued functor runs on the application object's thread in a later turn of its event
    // loop, so add() may be called from any thread.
    QMetaObject::invokeMethod(
        app, [this] { show(); }, Qt::QueuedConnection);
}

void DeferredNotice::show() {
    // Not before an event loop runs: start-up code that handles pending
    // events itself (a window being built, say) must not stop in a box.
    if (QThread::currentThread()->loopLevel() == 0) {
        QMetaObject::invokeMethod(
            qApp, [this] { show(); }, Qt::QueuedConnection);
        return;
    }
    QMutexLocker lock(&mutex_);
    scheduled_ = false;
    if (showing_ || lines_.isEmpty())
        return;
    const QString text = compose_(lines_);
    lines_.clear();
    showing_ = true;
    // The lock is released during the modal box so that add() can still run, including from the
    // box's own event loop; showing_ keeps those lines queued rather than nesting a box.
    lock.unlock();
    MyMessageBox(text, caption_, MB_OK);
    lock.relock();
    showing_ = false;
    // Lines that arrived while the box was up get exactly one more box.
    if (!lines_.isEmpty())
        scheduleLocked();
}

DialogAnswer ScriptedDialogs::next() {
    // An exhausted queue answers as Esc would.
    if (answers.empty())
        return DialogAnswer::close();
    DialogAnswer answer = answers.front();
    answers.pop_front();
    return answer;
}

std::optional<int> ScriptedDialogs::chosenIndex(const DialogAnswer& answer,
                                                const QStringList& items,
                                                std::optional<int> onEnter) {
    switch (answer.kind) {
    case DialogAnswer::Kind::Press:
        // An out-of-range press counts as closing: Press(2) on MB_YESNO, with two buttons, gives
        // nullopt and then IDCANCEL.
        if (answer.index >= 0 && answer.index < items.size())
            return answer.index;
        return std::nullopt;
    case DialogAnswer::Kind::Enter:
    case DialogAnswer::Kind::Type:
        return onEnter;
    case DialogAnswer::Kind::Close:
    case DialogAnswer::Kind::Result:
        break;
    }
    return std::nullopt;
}

int ScriptedDialogs::messageBox(const QString& text, const QString& caption, int type) {
    const QStringList buttons = MessageBoxButtons(type);
    // A type without buttons is neither recorded nor allowed to consume an answer.
    if (buttons.isEmpty())
        return MessageBoxResult(type, std::nullopt);
    calls.push_back({DialogCall::Kind::MessageBox, caption, text, type, buttons, -1, {}});
    const DialogAnswer answer = next();
    // Result skips the button mapping and returns its number as given.
    if (answer.kind == DialogAnswer::Kind::Result)
        return answer.result;
    // Enter presses the first button.
    return MessageBoxResult(type, chosenIndex(answer, buttons, 0));
}

bool ScriptedDialogs::inputQuery(const QString& caption, const QString& prompt, QString& value,
                                 int maxLength) {
    // Records value as passed in, before any answer changes it.
    calls.push_back({DialogCall::Kind::InputQuery, caption, prompt, 0, {}, -1, value, maxLength});
    const DialogAnswer answer = next();
    switch (answer.kind) {
    case DialogAnswer::Kind::Type:
        // The typed text is cut to the limit: with maxLength 3, "abcdef" becomes "abc".
        value = answer.text.left(maxLength);
        return true;
    case DialogAnswer::Kind::Enter:
    case DialogAnswer::Kind::Press:
        // The box opens with value in it, at most as long as it accepts.
        value = value.left(maxLength);
        return true;
    case DialogAnswer::Kind::Close:
    case DialogAnswer::Kind::Result:
        break;
    }
    // Close and Result both leave value untouched and report no confirmation.
    return false;
}

bool ScriptedDialogs::inputQueryRadioGroup(const QString& caption, const QString& prompt,
                                           const QStringList& items, int& index) {
    calls.push_back({DialogCall::Kind::RadioGroup, caption, prompt, 0, items, index, {}});
    // Enter confirms what the window preselects: the option at index when it
    // is below the number of options (none for a negative one), else the first.
    int preselected = index;
    if (items.isEmpty() || index < 0)
        preselected = -1;
    else if (index >= items.size())
        preselected = 0;
    const std::optional<int> chosen = chosenIndex(next(), items, preselected);
    if (!chosen)
        return false;
    index = *chosen;
    return true;
}

bool ScriptedDialogs::inputQueryButtons(const QString& caption, const QString& prompt,
                                        const QStringList& items, int& index) {
    calls.push_back({DialogCall::Kind::Buttons, caption, prompt, 0, items, index, {}});
    // Enter presses the default button, the first; without buttons it does nothing.
    const std::optional<int> onEnter = items.isEmpty() ? std::nullopt : std::optional<int>(0);
    const std::optional<int> chosen = chosenIndex(next(), items, onEnter);
    if (!chosen)
        return false;
    index = *chosen;
    return true;
}

QStringList MessageBoxButtons(int type) {
    switch (type) {
    case MB_OK:
        return {QStringLiteral("Aceptar")};
    case MB_YESNO:
        return {QStringLiteral("Sí"), QStringLiteral("No")};
    case MB_YESNOCANCEL:
        return {QStringLiteral("Sí"), QStringLiteral("No"), QStringLiteral("Cancelar")};
    default:
        return {};
    }
}

// Cancel and closing are indistinguishable: MB_YESNOCANCEL with button 2 or with no button both
// give IDCANCEL.
int MessageBoxResult(int type, std::optional<int> pressedButton) {
    switch (type) {
    case MB_OK:
        return IDOK;
    case MB_YESNO:
        if (!pressedButton)
            return IDCANCEL;
        return *pressedButton == 0 ? IDYES : IDNO;
    case MB_YESNOCANCEL:
        if (!pressedButton)
            return IDCANCEL;
        if (*pressedButton == 0)
            return IDYES;
        return *pressedButton == 1 ? IDNO : IDCANCEL;
    default:
        return -1;
    }
}

int MyMessageBox(const QString& text, const QString& caption, int type) {
    return CurrentDialogs().messageBox(text, caption, type);
}

bool MyInputQuery(const QString& caption, const QString& prompt, QString& value, int maxLength) {
    return CurrentDialogs().inputQuery(caption, prompt, value, maxLength);
}
