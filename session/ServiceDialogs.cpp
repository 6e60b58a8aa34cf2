/*
 * Adapts the service calls' boxes, wait cursor and debug flag to the program: questions only on
 * the GUI thread while the dialogs in use can show, answered through MyMessageBox.
 */
#include "session/ServiceDialogs.h"

#include "platform/GuiThread.h"
#include "session/IDialogs.h"
#include "session/uMyRegistry.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

namespace {

class ServiceDialogs : public qev::IServiceUi {
public:
    // A worker thread, or dialogs that cannot show, means no question is put.
    bool canAsk() const override { return qev::OnGuiThread() && CurrentDialogs().canShow(); }
    bool askRetry(const QString& text) override {
        const int answer = MyMessageBox(text, QStringLiteral("Error"), MB_YESNO);
        return answer == IDYES || answer == IDCANCEL;
    }
    void tell(const QString& text, const QString& caption) override {
        MyMessageBox(text, caption, MB_OK);
    }
    void beginWait() override {
        if (cursorAllowed())
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    void endWait() override {
        if (cursorAllowed())
            QGuiApplication::restoreOverrideCursor();
    }
    bool debugMode() const override { return IsDebugMode(); }

private:
    // The override cursor needs a GUI application object and the GUI thread.
    static bool cursorAllowed() {
        return qev::OnGuiThread() && qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    }
};

} // namespace

void InstallServiceDialogs() {
    // One static adapter; repeated installs store the same pointer.
    static ServiceDialogs dialogs;
    qev::InstalledServiceUi().store(&dialogs);
}
