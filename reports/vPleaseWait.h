#pragma once
// The small "please wait" window that a report's script shows while it works:
// borderless, above every window, centred on the screen.

#include <QWidget>

class QLabel;

namespace qev::reports {

inline const QString kPleaseWaitDefault =
    QStringLiteral("Esta operación puede tardar unos minutos");
inline const QString kPleaseWaitLine = QStringLiteral("Espere por favor");

class TfPleaseWait : public QWidget {
    Q_OBJECT
public:
    explicit TfPleaseWait(QWidget* owner = nullptr);
    // Shows the message (the default one when empty) and "Espere por favor"
    // under it, and lets the window paint before the caller goes on.
    void showMessage(const QString& message);
    QString text() const;

private:
    QLabel* laMessage_;
};

} // namespace qev::reports
