#pragma once
// The Windows code page of the program's older files and of the texts handed
// to other processes (Windows-1252): Latin-1 with printable characters in
// place of most controls 0x80..0x9F.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace qev {

// The character of a Windows-1252 byte; the five bytes that the code page
// leaves unassigned give the C1 control of the same value.
char16_t Windows1252ToUnicode(unsigned char byte);

// The Windows-1252 byte of a character; nullopt for a character the code page
// lacks, the C1 controls of the five unassigned bytes included.
std::optional<unsigned char> UnicodeToWindows1252(char32_t c);

// A whole text each way; characters the code page lacks become '?'.
QString FromWindows1252(QByteArrayView bytes);
QByteArray ToWindows1252(const QString& text);

} // namespace qev
