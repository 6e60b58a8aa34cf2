#pragma once
// The desktop's part in an export: the save-file dialog and opening a file
// with the desktop's default program, behind one small interface so that tests
// choose the file and see what would have been opened.

#include <QString>
#include <QStringList>
#include <memory>

class QFileDialog;
class QWidget;

class IDesktopFiles {
public:
    virtual ~IDesktopFiles() = default;
    // The chosen file name (with defaultSuffix added when it has none), or an
    // empty text when the user cancelled.
    virtual QString saveFileName(QWidget* parent, const QString& filter,
                                 const QString& defaultSuffix) = 0;
    // False when no program opened the file.
    virtual bool openFile(const QString& path) = 0;
};

// The implementation in use; the real desktop until another is set.
IDesktopFiles& CurrentDesktopFiles();
// Makes files current (not owned; nullptr puts the real desktop back) and
// returns the previous one.
IDesktopFiles* SetCurrentDesktopFiles(IDesktopFiles* files);

// The save dialog QtDesktopFiles shows, not yet shown: Spanish throughout
// (its dates too), in the user's documents folder.
std::unique_ptr<QFileDialog> MakeSaveFileDialog(QWidget* parent, const QString& filter,
                                                const QString& defaultSuffix);

// Qt's save dialog and QDesktopServices.
class QtDesktopFiles : public IDesktopFiles {
public:
    QString saveFileName(QWidget* parent, const QString& filter,
                         const QString& defaultSuffix) override;
    bool openFile(const QString& path) override;
};

// Asks "¿Desea abrir el fichero generado?" and, on Yes, opens the file; when
// nothing opens it, says so. True when the file was opened.
bool AskOpenFile(const QString& path);

inline constexpr char kOpenFileQuestion[] = "¿Desea abrir el fichero generado?";
inline constexpr char kOpenFileCaption[] = "Abrir";
inline constexpr char kNoProgramToOpen[] = "No hay ningún programa asociado para abrir el fichero:";
