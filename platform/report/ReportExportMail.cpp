// The e-mail export: the report as a PDF in a folder of its own under the
// temporary folder (the mail program reads it after we return, so it stays),
// handed to the desktop's mail program as the attachment of a new message.

#include "ReportExportSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace qev::report::exporting {

namespace {

QString noMailProgram() {
    return QStringLiteral("No hay ningún programa de correo electrónico configurado en este "
                          "equipo, por lo que no se puede enviar el informe por correo.");
}

// xdg-email opens the message and returns, or stays while the mail program it
// started runs; either way the message is open once it has run a little while.
class XdgEmail : public MailClient {
public:
    explicit XdgEmail(QString program) : program_(std::move(program)) {}

    bool compose(const QString& subject, const QString& attachment, QString* error) override {
        auto* process = new QProcess;
        process->setProgram(program_);
        process->setArguments({QStringLiteral("--utf8"), QStringLiteral("--subject"), subject,
                               QStringLiteral("--attach"), attachment});
        // What xdg-email says on its way (the browsers it tried) is of no use here.
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        process->start();
        if (!process->waitForStarted(5000)) {
            delete process;
            return failed(error, noMailProgram());
        }
        if (!process->waitForFinished(3000)) {
            // The mail program runs on; the process object goes when it ends.
            QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
            return true;
        }
        const bool ok = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
        const int code = process->exitCode();
        delete process;
        if (ok)
            return true;
        // 3: no tool for the job, 4: the mail program refused (xdg-utils' codes).
        return failed(error, code == 3 || code == 4
                                 ? noMailProgram()
                                 : QStringLiteral("El programa de correo electrónico no pudo "
                                                  "abrir el mensaje (código %1).")
                                       .arg(code));
    }

private:
    QString program_;
};

} // namespace

bool writeMail(const Pages& pages, const QString& path, QString* error, const ExportOptions& o) {
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/qevtrak-correo-XXXXXX"));
    if (!folder.isValid())
        return failed(error, cannotWrite(folder.path(), folder.errorString()));
    const QString attachment = folder.filePath(QFileInfo(path).fileName());
    if (!writePdf(pages, attachment, error, o))
        return false;
    folder.setAutoRemove(false);
    std::unique_ptr<MailClient> desktop;
    MailClient* client = o.mailClient;
    if (!client) {
        desktop = desktopMailClient();
        client = desktop.get();
    }
    const QString subject = o.title.isEmpty() ? QStringLiteral("Informe") : o.title;
    if (!client->compose(subject, attachment, error)) {
        if (error) // nothing is lost: the file stays where it was written
            *error += QStringLiteral("\n\nEl informe se ha guardado en «%1».")
                          .arg(QDir::toNativeSeparators(attachment));
        return false;
    }
    return true;
}

} // namespace qev::report::exporting

namespace qev::report {

std::unique_ptr<MailClient> desktopMailClient(const QString& program) {
    return std::make_unique<exporting::XdgEmail>(program);
}

} // namespace qev::report
