#include "fleet/uDesktopFiles.h"

#include "platform/FileDialogs.h"
#include "session/myMessageBoxes.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {
IDesktopFiles* g_current = nullptr;
} // namespace

IDesktopFiles& CurrentDesktopFiles() {
    static QtDesktopFiles desktop;
    return g_current ? *g_current : desktop;
}

IDesktopFiles* SetCurrentDesktopFiles(IDesktopFiles* files) {
    IDesktopFiles* previous = g_current;
    g_current = files;
    return previous;
}

std::unique_ptr<QFileDialog> MakeSaveFileDialog(QWidget* parent, const QString& filter,
                                                const QString& defaultSuffix) {
    auto dialog = qev::MakeFileDialog(parent, qev::FileDialogKind::Save,
                                      QStringLiteral("Guardar como"), filter);
    dialog->setDefaultSuffix(defaultSuffix);
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    return dialog;
}

QString QtDesktopFiles::saveFileName(QWidget* parent, const QString& filter,
                                     const QString& defaultSuffix) {
    const auto dialog = MakeSaveFileDialog(parent, filter, defaultSuffix);
    // The chosen folder must exist; the dialog asks before replacing a file.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return {};
    const QString path = dialog->selectedFiles().first();
    return QFileInfo(path).absoluteDir().exists() ? path : QString();
}

bool QtDesktopFiles::openFile(const QString& path) {
    // xdg-open tells by its exit code whether a program took the file, which
    // QDesktopServices does not pass on; it usually ends at once, but may wait
    // for the program: after a few seconds the file counts as opened and the
    // process is left to finish on its own.
    auto* opener = new QProcess(qApp);
    QObject::connect(opener, &QProcess::finished, opener, &QObject::deleteLater);
    opener->start(QStringLiteral("xdg-open"), {path});
    if (!opener->waitForStarted(3000)) {
        opener->deleteLater();
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }
    if (!opener->waitForFinished(4000))
        return true;
    return opener->exitStatus() == QProcess::NormalExit && opener->exitCode() == 0;
}

bool AskOpenFile(const QString& path) {
    if (MyMessageBox(QString::fromUtf8(kOpenFileQuestion), QString::fromUtf8(kOpenFileCaption),
                     MB_YESNO) != IDYES)
        return false;
    if (CurrentDesktopFiles().openFile(path))
        return true;
    MyMessageBox(QString::fromUtf8(kNoProgramToOpen) + QStringLiteral("\n") + path,
                 QString::fromUtf8(kOpenFileCaption), MB_OK);
    return false;
}
