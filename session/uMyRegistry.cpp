#include "session/uMyRegistry.h"

#include "platform/HttpClient.h"
#include "platform/SettingsStore.h"
#include "session/IDialogs.h"
#include "session/uResourceStrings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMutex>
#include <QMutexLocker>
#include <QUrl>

#include <optional>
#include <set>

using qev::SettingsStore;
using qev::SettingValue;

namespace {

// The kind of a stored value in the words of the notice (index as in
// SettingValue: text, integer, floating point).
QString KindText(size_t kind) {
    static const char* const kinds[] = {rsSettingKindText, rsSettingKindInteger,
                                        rsSettingKindFloat};
    return QString::fromUtf8(kinds[kind]);
}

// Tells the user about a value ignored for its kind, once per value and
// settings file in a run.
void TellIgnored(const QString& key, const QString& name, size_t storedKind, size_t wantedKind) {
    const QString file = SettingsStore::currentUserFile();
    static QMutex mutex;
    static std::set<QString> told;
    {
        // Names and keys are compared without regard to case, as the store does.
        const QMutexLocker lock(&mutex);
        if (!told.insert(file + u'\n' + key.toLower() + u'\n' + name.toLower()).second)
            return;
    }
    qWarning("Settings file %s: %s%s holds a value of another kind than its reader's; its "
             "default is used",
             qPrintable(file), qPrintable(key), qPrintable(name));
    static DeferredNotice notice(
        QString::fromUtf8(rsSettingsIgnoredCaption), [](const QStringList& lines) {
            const char* header = lines.size() == 1 ? rsSettingIgnored : rsSettingsIgnored;
            return QString::fromUtf8(header).arg(SettingsStore::currentUserFile()) +
                   QStringLiteral("\n\n") + lines.join(u'\n');
        });
    notice.add(QString::fromUtf8(rsSettingIgnoredLine)
                   .arg(name, KindText(storedKind), KindText(wantedKind)));
}

// The program's own keys; others (the system's location, say) are only read.
bool OwnKey(const QString& key) {
    return key.startsWith(QStringLiteral("\\SOFTWARE\\qev\\"), Qt::CaseInsensitive);
}

// Reads one value of the current user's store. Like opening the key for
// reading, a missing key of the program's own is created on the way.
std::optional<SettingValue> readValue(const QString& key, const QString& name) {
    SettingsStore store = SettingsStore::currentUser();
    std::optional<SettingValue> value = store.value(key, name);
    if (!value && OwnKey(key) && !store.hasKey(key))
        store.createKey(key);
    return value;
}

// Writers report nothing: a store that cannot be written leaves the value as
// it was, as an unopenable key would.
void writeValue(const QString& key, const QString& name, const SettingValue& value) {
    SettingsStore::currentUser().setValue(key, name, value);
}

// The stored value when it has the kind T; nothing when it is missing or of
// another kind (which is told to the user).
template <typename T>
std::optional<T> readKind(const QString& key, const QString& name) {
    const std::optional<SettingValue> value = readValue(key, name);
    if (!value)
        return std::nullopt;
    if (const T* v = std::get_if<T>(&*value))
        return *v;
    TellIgnored(key, name, value->index(), SettingValue(T{}).index());
    return std::nullopt;
}

QString keyOf(const RegText& value) {
    return value.key ? QString::fromUtf8(value.key) : kQevRegKey;
}

// Folder of the running executable with a trailing separator. Inside a host
// that has no Qt application object the host's executable is asked for.
QString executableFolder() {
    QString folder =
        QCoreApplication::instance()
            ? QCoreApplication::applicationDirPath()
            : QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).path();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

// ---- members of a JSON object in document order ---------------------------
// QJsonObject sorts its members by name, and the lookup answer's meaning
// depends on their order, so the members are located in the text itself. The
// text is first validated by QJsonDocument, so the scan below may trust its
// shape; each member is decoded by QJsonDocument as well.

qsizetype skipSpace(const QByteArray& s, qsizetype pos) {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\n' || s[pos] == '\r'))
        ++pos;
    return pos;
}

// pos at an opening quote; returns the position after the closing one.
qsizetype endOfString(const QByteArray& s, qsizetype pos) {
    for (++pos; pos < s.size(); ++pos) {
        if (s[pos] == '\\')
            ++pos;
        else if (s[pos] == '"')
            return pos + 1;
    }
    return pos;
}

// pos at the first character of a value; returns the position after it.
qsizetype endOfValue(const QByteArray& s, qsizetype pos) {
    if (pos >= s.size())
        return pos;
    if (s[pos] == '"')
        return endOfString(s, pos);
    if (s[pos] == '{' || s[pos] == '[') {
        int depth = 0;
        while (pos < s.size()) {
            const char c = s[pos];
            if (c == '"') {
                pos = endOfString(s, pos);
                continue;
            }
            if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth == 0)
                return pos + 1;
            ++pos;
        }
        return pos;
    }
    while (pos < s.size() && s[pos] != ',' && s[pos] != '}' && s[pos] != ']' && s[pos] != ' ' &&
           s[pos] != '\t' && s[pos] != '\n' && s[pos] != '\r')
        ++pos;
    return pos;
}

using Members = QList<std::pair<QString, QJsonValue>>;

// The members of a top-level JSON object in the order written (repeated names
// included); nothing when the text is not a JSON object.
std::optional<Members> objectMembersInOrder(const QByteArray& text) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    Members members;
    qsizetype pos = text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    pos = skipSpace(text, pos);
    if (pos >= text.size() || text[pos] != '{')
        return std::nullopt;
    pos = skipSpace(text, pos + 1);
    while (pos < text.size() && text[pos] == '"') {
        const qsizetype nameEnd = endOfString(text, pos);
        const QByteArray name = text.mid(pos, nameEnd - pos);
        pos = skipSpace(text, nameEnd);
        if (pos >= text.size() || text[pos] != ':')
            return std::nullopt;
        const qsizetype valueStart = skipSpace(text, pos + 1);
        const qsizetype valueEnd = endOfValue(text, valueStart);
        const QJsonArray pair =
            QJsonDocument::fromJson("[" + name + "," + text.mid(valueStart, valueEnd - valueStart) +
                                    "]")
                .array();
        if (pair.size() != 2)
            return std::nullopt;
        members.append({pair[0].toString(), pair[1]});
        pos = skipSpace(text, valueEnd);
        if (pos < text.size() && text[pos] == ',')
            pos = skipSpace(text, pos + 1);
    }
    return members;
}

} // namespace

void WriteRegString(const QString& key, const QString& name, const QString& value) {
    writeValue(key, name, value);
}

QString ReadRegString(const QString& key, const QString& name, const QString& defaultValue) {
    return readKind<QString>(key, name).value_or(defaultValue);
}

void WriteRegInteger(const QString& key, const QString& name, int value) {
    writeValue(key, name, qint32(value));
}

int ReadRegInteger(const QString& key, const QString& name) {
    return readKind<qint32>(key, name).value_or(-1);
}

int ReadRegIntegerDef(const QString& key, const QString& name, int defaultValue) {
    const int value = ReadRegInteger(key, name);
    return value == -1 ? defaultValue : value;
}

void WriteRegFloat(const QString& key, const QString& name, double value) {
    writeValue(key, name, value);
}

double ReadRegFloat(const QString& key, const QString& name, double defaultValue) {
    return readKind<double>(key, name).value_or(defaultValue);
}

bool IsDebugMode() {
    return ReadReg(RegValues::Debug) == 1;
}

QString GetAppPath() {
    const QString name = QString::fromUtf8(RegValues::AppPath.name);
    QString path = ReadRegString(kQevRegKey, name, QString());
    QString wanted;
    if (path.isEmpty())
        wanted = executableFolder();
    else if (!path.endsWith(u'/'))
        wanted = path + u'/';
    if (!wanted.isEmpty()) {
        WriteRegString(kQevRegKey, name, wanted);
        path = ReadRegString(kQevRegKey, name, QString());
        // A store that cannot be written still gets the caller a usable folder.
        if (path.isEmpty() || !path.endsWith(u'/'))
            path = wanted;
    }
    return path;
}

QString ReadReg(const RegText& value) {
    return ReadRegString(keyOf(value), QString::fromUtf8(value.name),
                         QString::fromUtf8(value.defaultValue));
}

int ReadReg(const RegInteger& value) {
    return ReadRegIntegerDef(kQevRegKey, QString::fromUtf8(value.name), value.defaultValue);
}

double ReadReg(const RegFloat& value) {
    return ReadRegFloat(kQevRegKey, QString::fromUtf8(value.name), value.defaultValue);
}

void WriteReg(const RegText& value, const QString& text) {
    WriteRegString(keyOf(value), QString::fromUtf8(value.name), text);
}

void WriteReg(const RegInteger& value, int number) {
    WriteRegInteger(kQevRegKey, QString::fromUtf8(value.name), number);
}

void WriteReg(const RegFloat& value, double number) {
    WriteRegFloat(kQevRegKey, QString::fromUtf8(value.name), number);
}

QString LookupServerUrl(const QString& host, const QString& installationId) {
    return QStringLiteral("http://") + host + QStringLiteral("/qevtrak.php?op=get&id=") +
           QString::fromLatin1(QUrl::toPercentEncoding(installationId));
}

bool ApplyLookupReply(const QByteArray& reply, QString& privateUrl, QString& publicUrl,
                      QString& database) {
    if (reply.isEmpty())
        return false;
    const std::optional<Members> members = objectMembersInOrder(reply);
    if (!members)
        return false;
    for (const auto& [name, value] : *members) {
        if (!value.isString())
            continue;
        if (name == u"error") {
            privateUrl.clear();
            publicUrl.clear();
            return false;
        }
        if (name == u"private_url")
            privateUrl = value.toString();
        else if (name == u"public_url")
            publicUrl = value.toString();
        else if (name == u"database")
            database = value.toString();
    }
    return true;
}

bool LookupServer(const QString& installationId, QString& privateUrl, QString& publicUrl,
                  QString& database, const LookupServerOptions& options) {
    qev::HttpClient client;
    client.setConnectTimeout(options.connectTimeout);
    client.setTotalTimeout(options.totalTimeout);
    client.setCancelFlag(options.cancel);
    const qev::HttpResponse response = client.get(LookupServerUrl(options.host, installationId));
    // Any failure of the request counts as no answer.
    if (!response.succeeded())
        return false;
    return ApplyLookupReply(response.body, privateUrl, publicUrl, database);
}

bool LookupServer(const QString& installationId, QString& privateUrl, QString& publicUrl,
                  QString& database) {
    return LookupServer(installationId, privateUrl, publicUrl, database, LookupServerOptions{});
}
