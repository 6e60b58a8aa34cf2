/*
 * Holds tool-bar action and skin-colour helpers, plus the close path of TfQueryCloseDialog. Esc
 * calls close(), and the close event asks closeQuery() after beforeCloseQuery(). A refusal ignores
 * the event and keeps the window open. Acceptance ends exec() with Rejected.
 */
#include "fleet/vQueryCloseDialog.h"

#include "session/uSkinWidgets.h"

#include <QAction>
#include <QCloseEvent>

QAction* NewHintedAction(QWidget* owner, const QString& name, const QString& hint,
                         QStyle::StandardPixmap icon) {
    auto* action = new QAction(owner->style()->standardIcon(icon), hint, owner);
    action->setObjectName(name);
    action->setToolTip(hint);
    return action;
}

void UseSkinFormColor(QWidget& window) {
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, GetSkinFormColor());
    window.setPalette(pal);
    window.setAutoFillBackground(true);
}

void TfQueryCloseDialog::reject() {
    close();
}

void TfQueryCloseDialog::closeEvent(QCloseEvent* event) {
    // A hidden window closes without asking.
    if (!isVisible()) {
        event->accept();
        return;
    }
    beforeCloseQuery();
    if (!closeQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    QDialog::done(QDialog::Rejected);
}
