#pragma once
// A dataset provider fed by another application of the suite: it asks, by a
// copy-data request of kind 2 to every registered application's window of
// class "JvAppInstances_WindowClass", for the client dataset DataSetName of
// the form AppFormName, and takes the answer (kind 3) on a hidden window of
// its own.

#include "Componentes/InterAppComm/uQevAppInstances.h"

#include <QVariant>

namespace qev {

inline const QString kInterAppWindowClass = QStringLiteral("JvAppInstances_WindowClass");

class TInterAppProvider {
public:
    // In design mode there is no window and nothing is asked.
    explicit TInterAppProvider(TQevAppInstances& instances, bool designMode = false);
    ~TInterAppProvider();
    TInterAppProvider(const TInterAppProvider&) = delete;
    TInterAppProvider& operator=(const TInterAppProvider&) = delete;

    QString name;
    QString AppFormName, DataSetName;

    // Asks for the data and lets the application handle its pending events
    // at most five times while no answer came. The answer (the data packet as
    // a QByteArray, or another value), or an invalid QVariant when none came.
    QVariant GetRecords();

    WindowHandle window() const;

private:
    void handle(MessageId message, WParam wParam, LParam lParam);

    TQevAppInstances& instances_;
    bool designMode_;
    std::unique_ptr<MessageWindow> window_;
    QVariant received_;
};

} // namespace qev
