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

// The columns of QFileSystemModel: name, size, kind, last change.
enum FileColumn { kSizeColumn = 1, kKindColumn = 2, kDateColumn = 3 };

// Writes the file list's sizes, kinds and dates in the program's language:
// Qt's file list writes them in the system's (QLocale::system(), and kinds
// its translations do not cover), whatever the program made its default, so
// under LANG=C they came out in English ("14 Dec", "Folder", "1.50 KiB").
class ListInProgramLanguage : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files)
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        switch (index.column()) {
        case kSizeColumn:
            return files->isDir(source) ? QString()
                                        : QLocale().formattedDataSize(files->size(source));
        case kKindColumn: {
            const QFileInfo info = files->fileInfo(source);
            if (info.isRoot())
                return QStringLiteral("Unidad");
            if (info.isDir())
                return QStringLiteral("Carpeta");
            return info.suffix().isEmpty() ? QStringLiteral("Archivo")
                                           : QStringLiteral("Archivo ") + info.suffix();
        }
        case kDateColumn:
            return QLocale().toString(files->lastModified(source),
                                      QStringLiteral("d MMM yyyy H:mm"));
        default:
            return QIdentityProxyModel::data(index, role);
        }
    }
};

} // namespace

std::unique_ptr<QFileDialog> MakeSaveFileDialog(QWidget* parent, const QString& filter,
                                                const QString& defaultSuffix) {
    auto dialog = std::make_unique<QFileDialog>(parent);
    // Qt's own dialog, whose texts and dates the program controls.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setProxyModel(new ListInProgramLanguage(dialog.get()));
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
