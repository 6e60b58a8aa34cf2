/*
 * Reads and writes the settings file as text sections of name=value lines. SettingsDocument parses
 * a whole file into ordered sections, answers lookups, makes edits in memory and renders the
 * result back to text. SettingsStore holds only a path. Reads go straight through load. Each
 * change goes through modify, which takes the lock file, reloads, applies one edit and rewrites
 * the file with QSaveFile only when the edit reports a change. Values carry a kind marker (quotes,
 * "int:" or "float:"), so each decodes back to the same variant alternative.
 */
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <unistd.h>

namespace qev {

namespace {

const QString kIntegerTag = QStringLiteral("int:");
const QString kFloatTag = QStringLiteral("float:");

// Names and keys match regardless of case, so "Debug" and "debug" are one value; the spelling
// already stored is kept.
bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// "\SOFTWARE\qev\qevtrak\" and "SOFTWARE\qev\qevtrak" name the same key.
QString normalKey(const QString& key) {
    // Splitting on backslashes and dropping empty pieces removes leading, trailing and doubled
    // separators: "\A\\B\" becomes "A\B".
    return key.split(u'\\', Qt::SkipEmptyParts).join(u'\\');
}

// ---- text encoding -------------------------------------------------------

QString quoted(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += u"\\\"";
            break;
        case '\\':
            out += u"\\\\";
            break;
        case '\n':
            out += u"\\n";
            break;
        case '\r':
            out += u"\\r";
            break;
        case '\t':
            out += u"\\t";
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
            else
                out += c;
        }
    }
    out += u'"';
    return out;
}

// Reads a quoted text starting at line[pos] == '"'; pos ends after the
// closing quote (or at the end of an unterminated text).
QString unquoted(QStringView line, qsizetype& pos) {
    QString out;
    // Steps over the opening quote.
    ++pos;
    while (pos < line.size()) {
        const QChar c = line[pos++];
        if (c == u'"')
            return out;
        // A backslash that is the line's last character is kept as a plain character.
        if (c != u'\\' || pos >= line.size()) {
            out += c;
            continue;
        }
        const QChar e = line[pos++];
        switch (e.unicode()) {
        case 'n':
            out += u'\n';
            break;
        case 'r':
            out += u'\r';
            break;
        case 't':
            out += u'\t';
            break;
        case 'u': {
            bool ok = false;
            // Four hex digits are required: with fewer left, or non-hex digits, only the letter u
            // is kept and the following characters are read as ordinary text.
            const ushort code = line.mid(pos, 4).toUShort(&ok, 16);
            if (ok && pos + 4 <= line.size()) {
                out += QChar(code);
                pos += 4;
            } else {
                out += u'u';
            }
            break;
        }
        // Any other escaped character, including the quote and the backslash, stands for itself.
        default:
            out += e;
        }
    }
    return out;
}

// A name is written bare when a hand editor would read it back unchanged.
bool needsQuotes(const QString& name) {
    if (name.isEmpty() || name.front().isSpace() || name.back().isSpace())
        return true;
    if (name.front() == u'[' || name.front() == u'#' || name.front() == u';')
        return true;
    for (QChar c : name)
        if (c == u'=' || c == u'"' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

// Examples: text abc gives "abc", integer 7 gives int:7, double 0.5 gives float:0.5. The shortest
// form is used that still reads back as the same double.
QString encodeValue(const SettingValue& value) {
    if (const auto* text = std::get_if<QString>(&value))
        return quoted(*text);
    if (const auto* integer = std::get_if<qint32>(&value))
        return kIntegerTag + QString::number(*integer);
    return kFloatTag +
           QString::number(std::get<double>(value), 'g', QLocale::FloatingPointShortest);
}

// Anything after a quoted value's closing quote is ignored. "int:abc", or an integer outside the
// qint32 range, fails to parse and falls through to a text value.
SettingValue decodeValue(QStringView raw) {
    if (raw.startsWith(u'"')) {
        qsizetype pos = 0;
        return unquoted(raw, pos);
    }
    bool ok = false;
    if (raw.startsWith(kIntegerTag)) {
        const qint32 v = raw.mid(kIntegerTag.size()).trimmed().toInt(&ok, 10);
        if (ok)
            return v;
    } else if (raw.startsWith(kFloatTag)) {
        const double v = raw.mid(kFloatTag.size()).trimmed().toDouble(&ok);
        if (ok)
            return v;
    }
    // Written by hand, or a kind tag with no number after it: a text.
    return raw.toString();
}

// The document on disk; an empty one when there is no file yet, nothing when
// the file exists but cannot be read.
std::optional<SettingsDocument> load(const QString& path) {
    // A missing file and an unreadable one are told apart. The first gives an empty document, so
    // the first write creates the file. The second gives nothing, so modify refuses instead of
    // overwriting content it never read.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (!QFileInfo::exists(path))
            return SettingsDocument();
        return std::nullopt;
    }
    return SettingsDocument(file.readAll());
}

// Holds an exclusive lock on the store's lock file for its lifetime. The lock
// belongs to the open file description, so threads of one process exclude
// each other as well as other processes.
class FileLock {
public:
    // Blocks until the exclusive lock is granted, retrying when a signal interrupts the wait. On
    // any failure fd_ stays -1 and locked() reports false.
    explicit FileLock(const QString& path) {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0)
            return;
        int rc;
        do {
            rc = ::flock(fd_, LOCK_EX);
        } while (rc < 0 && errno == EINTR);
        if (rc < 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    // Closing the descriptor releases the flock.
    ~FileLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool locked() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Applies one change to the document on disk under the lock. The change
// returns whether it altered the document; the file is rewritten only then.
bool modify(const QString& path, const std::function<bool(SettingsDocument&)>& change) {
    // A missing folder is created and limited to its owner before the lock file is placed inside
    // it.
    const QFileInfo info(path);
    QDir dir = info.absoluteDir();
    if (!dir.exists()) {
        if (!dir.mkpath(QStringLiteral(".")))
            return false;
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner);
    }
    // The lock is taken before loading, so two writers cannot both read the old file and each drop
    // the other's change.
    FileLock lock(path + QStringLiteral(".lock"));
    if (!lock.locked())
        return false;
    std::optional<SettingsDocument> doc = load(path);
    if (!doc)
        return false;
    // An edit that changes nothing, such as storing a value equal to the stored one, succeeds
    // without touching the file.
    if (!change(*doc))
        return true;
    // QSaveFile writes to a temporary file and commit() renames it over the path. cancelWriting()
    // discards the temporary file and leaves the old one in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The store holds the session ticket and a password: owner only, set
    // before anything is written.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return false;
    }
    const QByteArray bytes = doc->text();
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

// Lines are read after trimming. Blank lines and lines starting with # or ; are skipped. Lines
// before the first header are ignored. A repeated header merges into the first section with that
// key. A repeated name within a section keeps the last value read.
SettingsDocument::SettingsDocument(const QByteArray& utf8) {
    Section* current = nullptr;
    const QStringList lines = QString::fromUtf8(utf8).split(u'\n');
    for (const QString& rawLine : lines) {
        const QStringView line = QStringView(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            const QString key = normalKey(line.mid(1, line.size() - 2).toString());
            current = findSection(key);
            if (!current) {
                sections_.append(Section{key, {}});
                // current is only used until the next header, which looks the section up again.
                current = &sections_.last();
            }
            continue;
        }
        if (!current)
            continue;
        QString name;
        qsizetype pos = 0;
        // A quoted name must be followed by optional blanks and then '='. A bare name ends at the
        // first '='. Lines that fit neither form are skipped.
        if (line.startsWith(u'"')) {
            name = unquoted(line, pos);
            while (pos < line.size() && line[pos].isSpace())
                ++pos;
            if (pos >= line.size() || line[pos] != u'=')
                continue;
        } else {
            pos = line.indexOf(u'=');
            if (pos < 0)
                continue;
            name = line.left(pos).trimmed().toString();
        }
        // For example, `debug = int:1` gives the name "debug" with the qint32 value 1.
        const SettingValue value = decodeValue(line.mid(pos + 1).trimmed());
        auto& values = current->values;
        auto it = std::find_if(values.begin(), values.end(),
                               [&](const auto& v) { return sameName(v.first, name); });
        if (it == values.end())
            values.append({name, value});
        else
            it->second = value;
    }
}

// Sections and values are written in the order held, so entries keep their place across rewrites.
QByteArray SettingsDocument::text() const {
    QString out = QStringLiteral(
        "# Qevtrak settings of this user. Texts are quoted; int: marks an integer,\n"
        "# float: a floating-point number. A value written without quotes is a text.\n");
    for (const Section& s : sections_) {
        out += QStringLiteral("\n[") + s.key + QStringLiteral("]\n");
        for (const auto& [name, value] : s.values)
            out += (needsQuotes(name) ? quoted(name) : name) + u'=' + encodeValue(value) + u'\n';
    }
    return out.toUtf8();
}

// A linear, case-insensitive search.
SettingsDocument::Section* SettingsDocument::findSection(const QString& key) {
    for (Section& section : sections_)
        if (sameName(section.key, key))
            return &section;
    return nullptr;
}

const SettingsDocument::Section* SettingsDocument::findSection(const QString& key) const {
    // The const overload reuses the non-const search and only hands out a const pointer.
    return const_cast<SettingsDocument*>(this)->findSection(key);
}

// A key is one line of the file: control characters would break it up.
bool SettingsDocument::storableKey(const QString& key) {
    const QString k = normalKey(key);
    return std::none_of(k.begin(), k.end(),
                        [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

std::optional<SettingValue> SettingsDocument::value(const QString& key, const QString& name) const {
    const Section* section = findSection(normalKey(key));
    if (!section)
        return std::nullopt;
    for (const auto& [n, v] : section->values)
        if (sameName(n, name))
            return v;
    return std::nullopt;
}

bool SettingsDocument::hasKey(const QString& key) const {
    return findSection(normalKey(key)) != nullptr;
}

// False means either a refused key or an unchanged value. The comparison uses the variant, so
// integer 1 and double 1.0 differ and one replaces the other. A missing section is created first.
bool SettingsDocument::setValue(const QString& key, const QString& name,
                                const SettingValue& value) {
    if (!storableKey(key))
        return false;
    const QString k = normalKey(key);
    Section* section = findSection(k);
    if (!section) {
        sections_.append(Section{k, {}});
        section = &sections_.last();
    }
    for (auto& [n, v] : section->values) {
        if (sameName(n, name)) {
            if (v == value)
                return false;
            v = value;
            return true;
        }
    }
    section->values.append({name, value});
    return true;
}

bool SettingsDocument::remove(const QString& key, const QString& name) {
    Section* section = findSection(normalKey(key));
    if (!section)
        return false;
    // True only when at least one value matching the name, ignoring case, was removed.
    return section->values.removeIf([&](const auto& v) { return sameName(v.first, name); }) > 0;
}

bool SettingsDocument::createKey(const QString& key) {
    // False for an existing key too, so the store's createKey then succeeds without rewriting the
    // file.
    if (!storableKey(key) || hasKey(key))
        return false;
    sections_.append(Section{normalKey(key), {}});
    return true;
}

// Resolved on each call, so a changed environment is picked up by the next currentUser().
QString SettingsStore::currentUserFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/qev/qevtrak.conf");
}

SettingsStore SettingsStore::currentUser() {
    return SettingsStore(currentUserFile());
}

SettingsStore::SettingsStore(QString filePath) : file_(std::move(filePath)) {}

// No lock is taken. Because writers replace the file by rename, a read sees either the old content
// or the new content whole.
std::optional<SettingValue> SettingsStore::value(const QString& key, const QString& name) const {
    const std::optional<SettingsDocument> doc = load(file_);
    return doc ? doc->value(key, name) : std::nullopt;
}

bool SettingsStore::setValue(const QString& key, const QString& name, const SettingValue& value) {
    // Checked before modify, so an unstorable key neither creates the folder nor takes the lock.
    if (!SettingsDocument::storableKey(key))
        return false;
    return modify(file_, [&](SettingsDocument& doc) { return doc.setValue(key, name, value); });
}

bool SettingsStore::remove(const QString& key, const QString& name) {
    // A missing file loads as empty, the edit reports no change and modify returns true, which
    // matches "no longer holds it".
    return modify(file_, [&](SettingsDocument& doc) { return doc.remove(key, name); });
}

bool SettingsStore::hasKey(const QString& key) const {
    const std::optional<SettingsDocument> doc = load(file_);
    // An unreadable file counts as having no key.
    return doc && doc->hasKey(key);
}

bool SettingsStore::createKey(const QString& key) {
    if (!SettingsDocument::storableKey(key))
        return false;
    return modify(file_, [&](SettingsDocument& doc) { return doc.createKey(key); });
}

} // namespace qev
