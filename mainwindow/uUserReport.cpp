/*
 * Sends a problem report or a suggestion to the support service named in the settings. A wait
 * cursor stays up while it works, and after each failure the user is asked whether to retry. The
 * report carries the host of the current fleet service's address, taken by GetURLHost. The file
 * also builds the share links of the sharing dialog.
 */
#include "mainwindow/uUserReport.h"

#include "mainwindow/WSUserReportLog.h"
#include "mainwindow/WebLinks.h"
#include "mainwindow/uMapSettings.h"
#include "session/IDialogs.h"
#include "session/uLoginFlow.h"
#include "webservice/uGPSWS.h"

#include <QApplication>
#include <QScopeGuard>

namespace {

const char kSendCaption[] = "Enviar informe";
const char kThanks[] = "Gracias por su colaboración. Sus indicaciones nos serán muy valiosas para "
                       "mejorar Qevtrak";
const char kThanksCaption[] = "Mensaje";
const char kShareTitle[] = "Qevtrak, Seguimiento GPS y localización";

} // namespace

QString GetURLHost(const QString& url) {
    QString out;
    int separators = 0;
    bool lastWasSeparator = false;
    for (const QChar c : url) {
        const bool separator = c == QLatin1Char('/') || c == QLatin1Char('\\');
        if (separator) {
            if (!lastWasSeparator && ++separators == 2)
                break;
        } else if (separators == 1) {
            out += c;
        }
        lastWasSeparator = separator;
    }
    return out;
}

bool SendUserReport(int kind, const QString& base64FileContent, const QString& comment) {
    // Cursors exist only under a QApplication; under a bare QCoreApplication every cursor step is
    // skipped.
    const bool gui = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    if (gui)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    // The guard pops the wait cursor on each way out, including the false return after a cancel.
    const auto restore = qScopeGuard([gui] {
        if (gui)
            QApplication::restoreOverrideCursor();
    });
    WSUserReportLog::SendLogFileRequest request;
    request.RemoteServer = GetURLHost(qev::CurrentServiceSession().address());
    // The support service knows users by name only: both fields carry it.
    request.UserId = SessionUserName;
    request.UserName = SessionUserName;
    request.ReportType = kind == kReportKindSuggestion
                             ? WSUserReportLog::UserReportType::URTSuggestion
                             : WSUserReportLog::UserReportType::URTError;
    request.Base64FileContent = base64FileContent;
    request.UserComment = comment;
    request.Software = QStringLiteral("Qevtrak");
    const QString address = ReadReg(RegValues::SupportServiceURL);
    for (;;) {
        QString error;
        if (WSUserReportLog::SendLogFile(address, request, error))
            break;
        int pressed = -1;
        // The wait cursor is popped while the question is open and pushed again afterwards, which
        // keeps Qt's override stack balanced for the guard's final restore.
        if (gui)
            QApplication::restoreOverrideCursor();
        // Retrying needs the query to succeed with the first button, "Reintentar", pressed;
        // anything else ends the send with false.
        const bool retry =
            CurrentDialogs().inputQueryButtons(
                QString::fromUtf8(kSendCaption), error,
                {QStringLiteral("Reintentar"), QStringLiteral("Cancelar")}, pressed) &&
            pressed == 0;
        if (gui)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        if (!retry)
            return false;
    }
    MyMessageBox(QString::fromUtf8(kThanks), QString::fromUtf8(kThanksCaption), MB_OK);
    return true;
}

QString ShareLink(ShareTarget target) {
    const QString site = QLatin1String(kProductWebSite);
    switch (target) {
    case ShareTarget::Email:
        return QStringLiteral("mailto:?subject=") + QString::fromUtf8(kShareTitle) +
               QStringLiteral("&body=") + site;
    case ShareTarget::Facebook:
        return QStringLiteral("https://www.facebook.com/sharer.php?u=") + site;
    case ShareTarget::Twitter:
        return QStringLiteral("https://twitter.com/share?url=http://") + site +
               QStringLiteral("&text='") + QString::fromUtf8(kShareTitle) + QLatin1Char('\'');
    }
    return {};
}

QStringList ShareLinksToOpen(const bool checked[3]) {
    QStringList links;
    // checked is indexed by the enum's value (Email 0, Facebook 1, Twitter 2), but the links
    // follow this loop's order.
    for (const ShareTarget t : {ShareTarget::Facebook, ShareTarget::Twitter, ShareTarget::Email})
        if (checked[int(t)])
            links << ShareLink(t);
    return links;
}
