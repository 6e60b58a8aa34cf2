#pragma once
// The program's folders and small text helpers. Folder paths end with "/".

#include <QStandardPaths>
#include <QString>

// The user's folder of that kind; empty when the system does not know one.
QString GetSpecialFolderPath(QStandardPaths::StandardLocation location);

// "qevtrak/" below the user's cache folder (XDG_CACHE_HOME), created when
// missing. Throws std::runtime_error with "No es posible obtener la carpeta
// para archivos temporales." when there is no cache folder, and with the
// folder's path when it cannot be created.
QString GetTempFolder();
// "icons/" below the program folder (GetAppPath), or below the executable's
// folder when that is empty.
QString GetIconsFolder();
// "vi/" below the icons folder: the vehicle icon pictures.
QString GetVehicleIconsFolder();

// The string value of member name in a JSON text: the text after the first
// "name":" (no blanks between the parts), up to the closing unescaped quote,
// with its escapes (\" \\ \/ \b \f \n \r \t \uXXXX) decoded. Empty when the
// member is not there, the value has no closing quote or an escape is broken.
QString GetJsonStringValue(const QString& json, const QString& name);

// text made usable as a file name: each of * / : < > \ | becomes "_", then
// blanks and control characters are trimmed at both ends.
QString SanitizeName(const QString& text);

// The version "major.minor.release.build" of the given program or library
// file when it is this very module (the program, or the library loaded in a
// host), which carries the version it was built with; empty for any other file.
QString GetFileVersionText(const QString& fileName);
