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

struct Section {
    QString key;
    QList<std::pair<QString, SettingValue>> values;
};
using Document = QList<Section>;

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// "\SOFTWARE\qev\qevtrak\" and "SOFTWARE\qev\qevtrak" name the same key.
QString normalKey(const QString& key) {
    return key.split(u'\\', Qt::SkipEmptyParts).join(u'\\');
}

// A key is one line of the file: control characters would break it up.
bool storableKey(const QString& key) {
    return std::none_of(key.begin(), key.end(),
                        [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

Section* findSection(Document& doc, const QString& key) {
    for (Section& s : doc)
        if (sameName(s.key, key))
            return &s;
    return nullptr;
}

const Section* findSection(const Document& doc, const QString& key) {
    return findSection(const_cast<Document&>(doc), key);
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
    ++pos;
    while (pos < line.size()) {
        const QChar c = line[pos++];
        if (c == u'"')
            return out;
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
            const ushort code = line.mid(pos, 4).toUShort(&ok, 16);
            if (ok && pos + 4 <= line.size()) {
                out += QChar(code);
                pos += 4;
            } else {
                out += u'u';
            }
            break;
        }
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

QString encodeValue(const SettingValue& value) {
    if (const auto* text = std::get_if<QString>(&value))
        return quoted(*text);
    if (const auto* integer = std::get_if<qint32>(&value))
        return kIntegerTag + QString::number(*integer);
    return kFloatTag +
           QString::number(std::get<double>(value), 'g', QLocale::FloatingPointShortest);
}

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

Document parse(const QString& text) {
    Document doc;
    Section* current = nullptr;
    const QStringList lines = text.split(u'\n');
    for (const QString& rawLine : lines) {
        const QStringView line = QStringView(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            const QString key = normalKey(line.mid(1, line.size() - 2).toString());
            current = findSection(doc, key);
            if (!current) {
                doc.append(Section{key, {}});
                current = &doc.last();
            }
            continue;
        }
        if (!current)
            continue;
        QString name;
        qsizetype pos = 0;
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
        const SettingValue value = decodeValue(line.mid(pos + 1).trimmed());
        auto& values = current->values;
        auto it = std::find_if(values.begin(), values.end(),
                               [&](const auto& v) { return sameName(v.first, name); });
        if (it == values.end())
            values.append({name, value});
        else
            it->second = value;
    }
    return doc;
}

QByteArray serialise(const Document& doc) {
    QString out = QStringLiteral(
        "# Qevtrak settings of this user. Texts are quoted; int: marks an integer,\n"
        "# float: a floating-point number. A value written without quotes is a text.\n");
    for (const Section& s : doc) {
        out += QStringLiteral("\n[") + s.key + QStringLiteral("]\n");
        for (const auto& [name, value] : s.values)
            out += (needsQuotes(name) ? quoted(name) : name) + u'=' + encodeValue(value) + u'\n';
    }
    return out.toUtf8();
}

// The document on disk; an empty one when there is no file yet, nothing when
// the file exists but cannot be read.
std::optional<Document> load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (!QFileInfo::exists(path))
            return Document{};
        return std::nullopt;
    }
    return parse(QString::fromUtf8(file.readAll()));
}

// Holds an exclusive lock on the store's lock file for its lifetime. The lock
// belongs to the open file description, so threads of one process exclude
// each other as well as other processes.
class FileLock {
public:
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
bool modify(const QString& path, const std::function<bool(Document&)>& change) {
    const QFileInfo info(path);
    QDir dir = info.absoluteDir();
    if (!dir.exists()) {
        if (!dir.mkpath(QStringLiteral(".")))
            return false;
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner);
    }
    FileLock lock(path + QStringLiteral(".lock"));
    if (!lock.locked())
        return false;
    std::optional<Document> doc = load(path);
    if (!doc)
        return false;
    if (!change(*doc))
        return true;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The store holds the session ticket and a password: owner only, set
    // before anything is written.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return false;
    }
    const QByteArray bytes = serialise(*doc);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

QString SettingsStore::currentUserFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/qev/qevtrak.conf");
}

SettingsStore SettingsStore::currentUser() {
    return SettingsStore(currentUserFile());
}

SettingsStore::SettingsStore(QString filePath) : file_(std::move(filePath)) {}

std::optional<SettingValue> SettingsStore::value(const QString& key, const QString& name) const {
    const std::optional<Document> doc = load(file_);
    if (!doc)
        return std::nullopt;
    const Section* section = findSection(*doc, normalKey(key));
    if (!section)
        return std::nullopt;
    for (const auto& [n, v] : section->values)
        if (sameName(n, name))
            return v;
    return std::nullopt;
}

bool SettingsStore::setValue(const QString& key, const QString& name, const SettingValue& value) {
    const QString k = normalKey(key);
    if (!storableKey(k))
        return false;
    return modify(file_, [&](Document& doc) {
        Section* section = findSection(doc, k);
        if (!section) {
            doc.append(Section{k, {}});
            section = &doc.last();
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
    });
}

bool SettingsStore::remove(const QString& key, const QString& name) {
    const QString k = normalKey(key);
    return modify(file_, [&](Document& doc) {
        Section* section = findSection(doc, k);
        if (!section)
            return false;
        return section->values.removeIf([&](const auto& v) { return sameName(v.first, name); }) > 0;
    });
}

bool SettingsStore::hasKey(const QString& key) const {
    const std::optional<Document> doc = load(file_);
    return doc && findSection(*doc, normalKey(key));
}

bool SettingsStore::createKey(const QString& key) {
    const QString k = normalKey(key);
    if (!storableKey(k))
        return false;
    return modify(file_, [&](Document& doc) {
        if (findSection(doc, k))
            return false;
        doc.append(Section{k, {}});
        return true;
    });
}

} // namespace qev
