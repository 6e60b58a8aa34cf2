#pragma once
// The program's file dialogs: Qt's own rather than the desktop's, so that
// everything they show is Spanish, the labels and the file list's sizes,
// kinds and dates too (Qt writes those in the system's language, whatever the
// program made its default). Each runs modally, as Qt's one-call functions do.

#include <QString>

#include <memory>

class QFileDialog;
class QWidget;

namespace qev {

enum class FileDialogKind { Save, Open, Folder };

// A dialog of kind, not yet shown, titled title and listing the files filter
// names (no filter lists them all; a folder dialog lists folders only). start
// is the folder it opens in, or a file name whose folder it opens in with that
// file selected; empty for the folder last visited.
std::unique_ptr<QFileDialog> MakeFileDialog(QWidget* parent, FileDialogKind kind,
                                            const QString& title, const QString& filter = {},
                                            const QString& start = {});

// Shows dialog modally: the file or folder chosen, or an empty text when the
// user cancelled.
QString RunFileDialog(QFileDialog& dialog);

// A file name to write; the dialog asks before an existing file is replaced
// unless askBeforeReplacing is false.
QString SaveFileName(QWidget* parent, const QString& title, const QString& start,
                     const QString& filter, bool askBeforeReplacing = true);
// An existing file to read.
QString OpenFileName(QWidget* parent, const QString& title, const QString& filter,
                     const QString& start = {});
// An existing folder.
QString ExistingFolder(QWidget* parent, const QString& title, const QString& start = {});

} // namespace qev
