#include "session/uApplication.h"

#include "session/IDialogs.h"
#include "session/uMyRegistry.h"
#include "session/uResourceStrings.h"

#include <cstdio>

void ReportEscapedFailure(const QString& detail) {
    std::fprintf(stderr, "Qevtrak: an event's handler failed: %s\n", qPrintable(detail));
    static DeferredNotice notice(kApplicationTitle, [](const QStringList& details) {
        QString text = QString::fromUtf8(rsUnexpectedError);
        // The failure's own text, as the program or a library wrote it, is
        // for whoever looks into it.
        if (IsDebugMode())
            text +=
                QStringLiteral("\n\n") + QString::fromUtf8(rsInternalError) + details.join(u'\n');
        return text;
    });
    notice.add(detail);
}
