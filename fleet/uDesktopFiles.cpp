#include "fleet/uDesktopFiles.h"

#include "session/myMessageBoxes.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>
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

namespace {

// The column of QFileSystemModel that holds a file's last change.
constexpr int kDateColumn = 3;

// Writes the list's dates in the program's language: Qt's file list writes
// them in the system's (QLocale::system()), whatever the program made its
// default, so under LANG=C the months came out in English.
class DatesInProgramLanguage : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DisplayRole && index.column() == kDateColumn)
            if (const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel()))
                return QLocale().toString(files->lastModified(mapToSource(index)),
                                          QStringLiteral("d MMM yyyy H:mm"));
        return QIdentityProxyModel::data(index, role);
    }
};

} // namespace

std::unique_ptr<QFileDialog> MakeSaveFileDialog(QWidget* parent, const QString& filter,
                                                const QString& defaultSuffix) {
    auto dialog = std::make_unique<QFileDialog>(parent);
    // Qt's own dialog, whose texts and dates the program controls.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setProxyModel(new DatesInProgramLanguage(dialog.get()));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(filter);
    dialog->setDefaultSuffix(defaultSuffix);
    dialog->setWindowTitle(QStringLiteral("Guardar como"));
    dialog->setLabelText(QFileDialog::LookIn, QStringLiteral("Guardar en:"));
    dialog->setLabelText(QFileDialog::FileName, QStringLiteral("Nombre:"));
    dialog->setLabelText(QFileDialog::FileType, QStringLiteral("Tipo:"));
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Guardar"));
    dialog->setLabelText(QFileDialog::Reject, QStringLiteral("Cancelar"));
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
