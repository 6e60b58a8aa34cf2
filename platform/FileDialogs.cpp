/*
 * A proxy model rewrites the display text of the file list's size, kind and date columns with the
 * default QLocale, so the list follows the program's language. MakeFileDialog builds a non-native
 * QFileDialog that uses this proxy, sets its accept and file modes from the kind, and gives it
 * Spanish labels. RunFileDialog runs a dialog modally and returns the first choice. The three
 * one-call functions combine these two steps.
 */
#include "FileDialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>

namespace qev {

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

    // Only the display role over a QFileSystemModel source is rewritten. Every other role, column
    // or source passes through unchanged.
    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files)
            return QIdentityProxyModel::data(index, role);
        // The proxy's indexes are not the source model's, so each one is mapped before the source
        // is queried.
        const QModelIndex source = mapToSource(index);
        switch (index.column()) {
        case kSizeColumn:
            // Folders show no size. A file of 1536 bytes shows as 1,50 KiB under a Spanish default
            // locale.
            return files->isDir(source) ? QString()
                                        : QLocale().formattedDataSize(files->size(source));
        case kKindColumn: {
            const QFileInfo info = files->fileInfo(source);
            // Roots are tested first because a drive root is also a directory.
            if (info.isRoot())
                return QStringLiteral("Unidad");
            if (info.isDir())
                return QStringLiteral("Carpeta");
            // The kind shows the file's last suffix: "informe.pdf" gives "Archivo pdf", "a.tar.gz"
            // gives "Archivo gz", and "LEEME" gives "Archivo".
            return info.suffix().isEmpty() ? QStringLiteral("Archivo")
                                           : QStringLiteral("Archivo ") + info.suffix();
        }
        case kDateColumn:
            // The month abbreviation comes from the default locale.
            return QLocale().toString(files->lastModified(source),
                                      QStringLiteral("d MMM yyyy H:mm"));
        default:
            return QIdentityProxyModel::data(index, role);
        }
    }
};

} // namespace

std::unique_ptr<QFileDialog> MakeFileDialog(QWidget* parent, FileDialogKind kind,
                                            const QString& title, const QString& filter,
                                            const QString& start) {
    auto dialog = std::make_unique<QFileDialog>(parent, title, start, filter);
    // Qt's own dialog, whose texts and dates the program controls.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // The proxy is parented to the dialog, so it is destroyed with it.
    dialog->setProxyModel(new ListInProgramLanguage(dialog.get()));
    switch (kind) {
    case FileDialogKind::Save:
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        break;
    case FileDialogKind::Open:
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
        break;
    case FileDialogKind::Folder:
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        break;
    }
    // Save dialogs get "Guardar en:"; open and folder dialogs get "Buscar en:".
    const bool save = kind == FileDialogKind::Save;
    const bool folder = kind == FileDialogKind::Folder;
    dialog->setLabelText(QFileDialog::LookIn,
                         save ? QStringLiteral("Guardar en:") : QStringLiteral("Buscar en:"));
    dialog->setLabelText(QFileDialog::FileName,
                         folder ? QStringLiteral("Carpeta:") : QStringLiteral("Nombre:"));
    dialog->setLabelText(QFileDialog::FileType, QStringLiteral("Tipo:"));
    dialog->setLabelText(QFileDialog::Accept, save     ? QStringLiteral("Guardar")
                                              : folder ? QStringLiteral("Seleccionar")
                                                       : QStringLiteral("Abrir"));
    dialog->setLabelText(QFileDialog::Reject, QStringLiteral("Cancelar"));
    return dialog;
}

QString RunFileDialog(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // value(0) gives an empty text if nothing was selected.
    return dialog.selectedFiles().value(0);
}

QString SaveFileName(QWidget* parent, const QString& title, const QString& start,
                     const QString& filter, bool askBeforeReplacing) {
    const auto dialog = MakeFileDialog(parent, FileDialogKind::Save, title, filter, start);
    // The option is the inverse of the flag: askBeforeReplacing true turns DontConfirmOverwrite
    // off, so Qt asks.
    dialog->setOption(QFileDialog::DontConfirmOverwrite, !askBeforeReplacing);
    return RunFileDialog(*dialog);
}

QString OpenFileName(QWidget* parent, const QString& title, const QString& filter,
                     const QString& start) {
    // The temporary unique_ptr lives until the end of the full expression, so the dialog survives
    // exec.
    return RunFileDialog(*MakeFileDialog(parent, FileDialogKind::Open, title, filter, start));
}

QString ExistingFolder(QWidget* parent, const QString& title, const QString& start) {
    return RunFileDialog(*MakeFileDialog(parent, FileDialogKind::Folder, title, {}, start));
}

} // namespace qev
