/*
 * Finds the program's folders (temporary files, icons, vehicle icons), reads one string value out
 * of JSON text, makes a name fit for a file name, and gives the version text of the program's own
 * files. Folders are returned with a trailing slash so callers can append file names directly. The
 * version check compares canonical paths against the application file and the module holding this
 * code, which is found through dladdr.
 */
#include "session/uCommonFunctions.h"

#include "session/uMyRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <dlfcn.h>
#include <stdexcept>

namespace {

QString WithTrailingSlash(const QString& path) {
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

// Path of the program or shared library that holds this code.
QString OwnModulePath() {
    Dl_info info{};
    // dladdr on the address of a function in this module reports the file of the executable or
    // shared library it was loaded from; the result is empty when that fails.
    if (dladdr(reinterpret_cast<void*>(&OwnModulePath), &info) && info.dli_fname)
        return QFile::decodeName(info.dli_fname);
    return {};
}

bool SameFile(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty())
        return false;
    // canonicalFilePath resolves links and is empty for a missing file, so a missing file never
    // matches, not even itself.
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

int HexDigit(QChar c) {
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

bool IsBlankOrControl(QChar c) {
    // Space and every C0 control character, codes 0 to 32.
    return c.unicode() <= 0x20;
}

} // namespace

QString GetSpecialFolderPath(QStandardPaths::StandardLocation location) {
    return QStandardPaths::writableLocation(location);
}

QString GetTempFolder() {
    const QString cache = GetSpecialFolderPath(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        throw std::runtime_error("No es posible obtener la carpeta para archivos temporales.");
    const QString folder = WithTrailingSlash(cache) + QStringLiteral("qevtrak/");
    // mkpath also succeeds when the folder already exists, so each call reuses it.
    if (!QDir().mkpath(folder))
        throw std::runtime_error(
            QStringLiteral("No es posible crear la carpeta %1").arg(folder).toStdString());
    return folder;
}

QString GetIconsFolder() {
    QString base = GetAppPath();
    if (base.isEmpty())
        base = QCoreApplication::applicationDirPath();
    return WithTrailingSlash(base) + QStringLiteral("icons/");
}

QString GetVehicleIconsFolder() {
    return GetIconsFolder() + QStringLiteral("vi/");
}

QString GetJsonStringValue(const QString& json, const QString& name) {
    // Only the exact text "name":" matches: no blanks around the colon, and a string value. The
    // first place it appears anywhere in json is used, so {"id":"a\"b"} with name id gives a"b.
    const QString prefix = QLatin1Char('"') + name + QStringLiteral("\":\"");
    const qsizetype start = json.indexOf(prefix);
    if (start < 0)
        return {};
    QString value;
    for (qsizetype i = start + prefix.size(); i < json.size(); ++i) {
        const QChar c = json[i];
        if (c == QLatin1Char('"'))
            return value;
        if (c != QLatin1Char('\\')) {
            value += c;
            continue;
        }
        // A backslash as the last character leaves the value unterminated and gives an empty
        // result.
        if (++i >= json.size())
            return {};
        switch (json[i].unicode()) {
        case '"':
            value += QLatin1Char('"');
            break;
        case '\\':
            value += QLatin1Char('\\');
            break;
        case '/':
            value += QLatin1Char('/');
            break;
        case 'b':
            value += QChar(0x08);
            break;
        case 'f':
            value += QChar(0x0C);
            break;
        case 'n':
            value += QLatin1Char('\n');
            break;
        case 'r':
            value += QLatin1Char('\r');
            break;
        case 't':
            value += QLatin1Char('\t');
            break;
        case 'u': {
            if (i + 4 >= json.size())
                return {};
            int code = 0;
            for (int k = 1; k <= 4; ++k) {
                const int digit = HexDigit(json[i + k]);
                if (digit < 0)
                    return {};
                code = code * 16 + digit;
            }
            // A character beyond the first plane comes as two escapes (a
            // surrogate pair), which stay a pair in the UTF-16 text.
            value += QChar(static_cast<char16_t>(code));
            i += 4;
            break;
        }
        default:
            // An unknown escape letter, or a missing closing quote, gives the same null QString as
            // a name that is absent.
            return {};
        }
    }
    return {};
}

QString SanitizeName(const QString& text) {
    static const QString forbidden = QStringLiteral("*/:<>\\|");
    QString result = text;
    // Each forbidden character becomes '_', then blanks and controls are trimmed from both ends: "
    // a:b\t" becomes "a_b". Blanks inside the name are kept.
    for (QChar& c : result)
        if (forbidden.contains(c))
            c = QLatin1Char('_');
    qsizetype first = 0;
    qsizetype last = result.size();
    while (first < last && IsBlankOrControl(result[first]))
        ++first;
    while (last > first && IsBlankOrControl(result[last - 1]))
        --last;
    return result.mid(first, last - first);
}

QString GetFileVersionText(const QString& fileName) {
    const bool ownModule = SameFile(fileName, QCoreApplication::applicationFilePath()) ||
                           SameFile(fileName, OwnModulePath());
    // Any other file, or one that does not exist, gives a null QString.
    return ownModule ? QStringLiteral(QEV_VERSION_TEXT) : QString();
}
