/*
 * Stores saved-data objects as typed blocks in the suite's shared data and rebuilds them from
 * there. Saving streams the object's class name, name and properties. Loading reads the stream,
 * creates an object through a registry keyed by the upper-case class name, and replays each
 * property into readProperty. RegisterSavedDataClasses must run before anything is loaded, or
 * loading yields null. Helper functions put texts, string lists and length-prefixed bytes into a
 * stream. TQevCommonData, TSavedAppStorage and TSavedDataDeltaLog map their fields onto named
 * properties.
 */
#include "uQevCommonData.h"

#include "platform/Windows1252.h"
#include "reports/uGetDataset.h"
#include "reports/uQevConnectionData.h"
#include "reports/uQevDataEmbedded.h"

#include <QHash>
#include <QMutex>
#include <QtEndian>

namespace qev::reports {

namespace {

using Factory = std::function<std::unique_ptr<TQevSavedData>()>;

// A function-local static, so it exists on first use whatever the order of static initialisation.
// Every access takes factoriesMutex.
QHash<QString, Factory>& factories() {
    static QHash<QString, Factory> f;
    return f;
}

QMutex& factoriesMutex() {
    static QMutex m;
    return m;
}

// The block's bytes and class, when the key names one.
bool readShared(TQevAppInstances& shared, const QString& key, QByteArray& data,
                QByteArray& className) {
    // The size and owner that ReadSharedData returns are not needed by callers and are dropped.
    qint64 size = 0;
    WindowHandle owner = 0;
    return shared.ReadSharedData(ToWindows1252(key), data, className, size, owner);
}

} // namespace

// Lookup is case-insensitive through the upper-case key; an unregistered class gives null.
std::unique_ptr<TQevSavedData> CreateSavedDataObject(const QString& className) {
    QMutexLocker lock(&factoriesMutex());
    const Factory make = factories().value(className.toUpper());
    return make ? make() : nullptr;
}

// Registering the same name again, in any case, replaces the earlier factory.
void RegisterSavedDataClass(const QString& className, Factory make) {
    QMutexLocker lock(&factoriesMutex());
    factories().insert(className.toUpper(), std::move(make));
}

// T must provide a static staticClassName and a default constructor.
template <class T>
static void registerOne() {
    RegisterSavedDataClass(T::staticClassName(), [] { return std::make_unique<T>(); });
}

// Seven classes are registered; a stream naming any other class loads as null.
void RegisterSavedDataClasses() {
    registerOne<TQevSavedData>();
    registerOne<TQevCommonData>();
    registerOne<TSavedAppStorage>();
    registerOne<TSavedDataDeltaLog>();
    registerOne<TQevConnectionData>();
    registerOne<TRegisteredDataSet>();
    registerOne<TQevDataEmbedded>();
}

// className() is virtual, so the stream carries the concrete subclass's name, which loadFromBuffer
// later looks up.
QByteArray TQevSavedData::saveToBuffer() const {
    StreamedComponent c;
    c.className = className();
    c.name = name;
    writeProperties(c);
    return writeComponent(c);
}

// Properties are applied in stream order. Only StreamError is turned into null; other exceptions
// propagate.
std::unique_ptr<TQevSavedData> TQevSavedData::loadFromBuffer(const QByteArray& bytes) {
    try {
        const StreamedComponent c = readComponent(bytes);
        auto object = CreateSavedDataObject(c.className);
        if (!object)
            return nullptr;
        object->name = c.name;
        for (const auto& [name, value] : c.properties)
            object->readProperty(name, value);
        return object;
    } catch (const StreamError&) {
        return nullptr;
    }
}

// Three outcomes: no block gives null, a block of another class throws SavedDataError, and a
// stream whose own class differs from the block's gives null. These comparisons are
// case-sensitive, unlike the registry lookup.
std::unique_ptr<TQevSavedData>
TQevSavedData::readBlock(TQevAppInstances& shared, const QString& key, const QString& className) {
    QByteArray data, storedClass;
    if (!readShared(shared, key, data, storedClass))
        return nullptr;
    if (FromWindows1252(storedClass) != className)
        throw SavedDataError(QStringLiteral("Leyendo la clase \"TQevSavedData\" se ha leido "
                                            "\"%1\" al acceder a la memoria compartida")
                                 .arg(FromWindows1252(storedClass)));
    auto object = loadFromBuffer(data);
    // The stream must hold the class the block says it holds.
    if (object && object->className() != className)
        return nullptr;
    return object;
}

// The same class check as readBlock, but it answers false instead of throwing.
bool TQevSavedData::blockExists(TQevAppInstances& shared, const QString& key,
                                const QString& className) {
    QByteArray data, storedClass;
    return readShared(shared, key, data, storedClass) && FromWindows1252(storedClass) == className;
}

// Blocks written this way have owner 0. Success means WriteSharedData returned zero or more.
bool TQevSavedData::Write(TQevAppInstances& shared, const QString& key) const {
    return shared.WriteSharedData(0, ToWindows1252(key), ToWindows1252(className()),
                                  saveToBuffer()) >= 0;
}

// Only a block holding this object's class is deleted; a block of another class under the same key
// is left alone.
bool TQevSavedData::Delete(TQevAppInstances& shared, const QString& key) const {
    QByteArray data, storedClass;
    if (!readShared(shared, key, data, storedClass) || FromWindows1252(storedClass) != className())
        return false;
    return shared.DeleteSharedData(ToWindows1252(key), true);
}

// ---- helpers

void addText(StreamedComponent& c, const QString& name, const QString& value) {
    // An empty text is not written, so on reading the field keeps the value it was constructed
    // with.
    if (!value.isEmpty())
        c.add(name, value);
}

// The lines go as a list of strings; an empty list writes no property at all.
void addStrings(StreamedComponent& c, const QString& name, const QStringList& lines) {
    if (lines.isEmpty())
        return;
    QVariantList items;
    for (const QString& l : lines)
        items << l;
    c.add(name, items);
}

// Prefixes the bytes with their length as a 4-byte little-endian integer. Three bytes get the
// prefix 03 00 00 00. An empty value is still written, as the prefix alone.
void addBytes(StreamedComponent& c, const QString& name, const QByteArray& value) {
    QByteArray payload(4, '\0');
    qToLittleEndian<qint32>(qint32(value.size()), payload.data());
    c.add(name, payload + value);
}

// A value that is not bytes, or shorter than the prefix, gives empty, as does a length of zero or
// less. mid stops at the end of the payload, so a length larger than what follows returns only the
// bytes present.
QByteArray bytesValue(const StreamValue& v) {
    const QByteArray payload = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
    if (payload.size() < 4)
        return QByteArray();
    const qint32 n = qFromLittleEndian<qint32>(payload.constData());
    if (n <= 0)
        return QByteArray();
    return payload.mid(4, n);
}

// Any value that is not a list reads as no lines.
QStringList stringsValue(const StreamValue& v) {
    QStringList lines;
    if (v.typeId() != QMetaType::QVariantList)
        return lines;
    for (const QVariant& item : v.toList())
        lines << item.toString();
    return lines;
}

// Keeps lines_ sorted ignoring case and drops any line that matches one already present, keeping
// the first. Adding "b", "A", "a" leaves "A", "b".
void SortedStrings::add(const QString& s) {
    auto at =
        std::lower_bound(lines_.begin(), lines_.end(), s, [](const QString& a, const QString& b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        });
    if (at != lines_.end() && at->compare(s, Qt::CaseInsensitive) == 0)
        return;
    lines_.insert(at, s);
}

// Passes each line through add, so the loaded list ends up sorted and without duplicates that
// differ only in case.
void SortedStrings::setLines(const QStringList& lines) {
    lines_.clear();
    for (const QString& l : lines)
        add(l);
}

// ---- TQevCommonData

void TQevCommonData::setDesignMode(bool on) {
    // designModeChanged_ is set whenever the value changes and is never cleared here.
    if (on != designMode_)
        designModeChanged_ = true;
    designMode_ = on;
}

namespace {

// One module record of "QevDataEmbedded": 3 texts, an integer, 6 texts, a
// Boolean, a text, then the list of its privileges.
constexpr int kRecordValues = 13;

// The order here must match the indices in recordFrom: 13 values per module, with privileges as
// comma texts.
QVariantList recordValues(const TQevDataEmbeddedRecord& r) {
    QVariantList privileges;
    for (const TPrivilegeDef& p : r.privileges)
        privileges << PrivilegeCommaText(p);
    return {r.displayName,       r.menuText,    r.menuPath,          qlonglong(r.menuOrder),
            r.commandLine,       r.description, r.idString,          r.customizationId,
            r.className,         r.fileName,    r.noCheckPrivileges, r.standardPrivilegesStr,
            QVariant(privileges)};
}

// The caller guarantees that v[at] to v[at + 12] exist. Privileges that PrivilegeFromFields
// rejects are skipped.
TQevDataEmbeddedRecord recordFrom(const QVariantList& v, qsizetype at) {
    TQevDataEmbeddedRecord r;
    r.displayName = v[at].toString();
    r.menuText = v[at + 1].toString();
    r.menuPath = v[at + 2].toString();
    r.menuOrder = v[at + 3].toInt();
    r.commandLine = v[at + 4].toString();
    r.description = v[at + 5].toString();
    r.idString = v[at + 6].toString();
    r.customizationId = v[at + 7].toString();
    r.className = v[at + 8].toString();
    r.fileName = v[at + 9].toString();
    r.noCheckPrivileges = v[at + 10].toBool();
    r.standardPrivilegesStr = v[at + 11].toString();
    for (const QVariant& item : v[at + 12].toList())
        if (auto p = PrivilegeFromFields(SplitDelimited(item.toString(), QLatin1Char(','))))
            r.privileges << *p;
    return r;
}

} // namespace

// Booleans and integers are always written; texts and lists only when non-empty. Modules are
// flattened into one list of 13 values each, so two modules give 26.
void TQevCommonData::writeProperties(StreamedComponent& c) const {
    c.add(QStringLiteral("UserBackDoor"), UserBackDoor);
    c.add(QStringLiteral("UserID"), qlonglong(UserID));
    addText(c, QStringLiteral("UserName"), UserName);
    c.add(QStringLiteral("PersonalCode"), qlonglong(PersonalCode));
    addText(c, QStringLiteral("PersonalName"), PersonalName);
    c.add(QStringLiteral("GroupID"), qlonglong(GroupID));
    addText(c, QStringLiteral("GroupName"), GroupName);
    addText(c, QStringLiteral("MainMenu"), MainMenu);
    addText(c, QStringLiteral("SecondaryMenu"), SecondaryMenu);
    addText(c, QStringLiteral("MenuElement"), MenuElement);
    addText(c, QStringLiteral("SkinName"), SkinName);
    addText(c, QStringLiteral("SkinFileName"), SkinFileName);
    c.add(QStringLiteral("SQLMonitor"), SQLMonitor);
    addText(c, QStringLiteral("CustomizationID"), CustomizationID);
    addStrings(c, QStringLiteral("Privileges.Strings"), Privileges.lines());
    addStrings(c, QStringLiteral("Groups.Strings"), Groups.lines());
    addStrings(c, QStringLiteral("Roles.Strings"), Roles.lines());
    c.add(QStringLiteral("HotKeySearchMenuModifiers"), qlonglong(HotKeySearchMenuModifiers));
    c.add(QStringLiteral("HotKeySearchMenuKey"), qlonglong(HotKeySearchMenuKey));
    c.add(QStringLiteral("DesignMode"), designMode_);
    QVariantList modules;
    for (const TQevDataEmbeddedRecord& r : Modules)
        modules << recordValues(r);
    c.add(QStringLiteral("QevDataEmbedded"), modules);
}

// Property names are matched exactly and case-sensitively; names not listed are ignored.
void TQevCommonData::readProperty(const QString& name, const StreamValue& v) {
    const auto is = [&](const char* n) { return name.compare(QLatin1String(n)) == 0; };
    if (is("UserBackDoor"))
        UserBackDoor = v.toBool();
    else if (is("UserID"))
        UserID = v.toInt();
    else if (is("UserName"))
        UserName = v.toString();
    else if (is("PersonalCode"))
        PersonalCode = v.toInt();
    else if (is("PersonalName"))
        PersonalName = v.toString();
    else if (is("GroupID"))
        GroupID = v.toInt();
    else if (is("GroupName"))
        GroupName = v.toString();
    else if (is("MainMenu"))
        MainMenu = v.toString();
    else if (is("SecondaryMenu"))
        SecondaryMenu = v.toString();
    else if (is("MenuElement"))
        MenuElement = v.toString();
    else if (is("SkinName"))
        SkinName = v.toString();
    else if (is("SkinFileName"))
        SkinFileName = v.toString();
    else if (is("SQLMonitor"))
        SQLMonitor = v.toBool();
    else if (is("CustomizationID"))
        CustomizationID = v.toString();
    else if (is("Privileges.Strings"))
        Privileges.setLines(stringsValue(v));
    else if (is("Groups.Strings"))
        Groups.setLines(stringsValue(v));
    else if (is("Roles.Strings"))
        Roles.setLines(stringsValue(v));
    else if (is("HotKeySearchMenuModifiers"))
        HotKeySearchMenuModifiers = quint32(v.toLongLong());
    else if (is("HotKeySearchMenuKey"))
        HotKeySearchMenuKey = quint16(v.toLongLong());
    else if (is("DesignMode"))
        setDesignMode(v.toBool());
    else if (is("QevDataEmbedded")) {
        // The value is a flat list; records are taken 13 at a time.
        const QVariantList values = v.toList();
        Modules.clear();
        // A trailing incomplete record is dropped: 30 values give 2 modules and 4 unused values.
        for (qsizetype at = 0; at + kRecordValues <= values.size(); at += kRecordValues)
            Modules << recordFrom(values, at);
    }
}

// ---- TSavedAppStorage, TSavedDataDeltaLog

void TSavedAppStorage::writeProperties(StreamedComponent& c) const {
    // AppStorageData is written even when empty, through addBytes.
    c.add(QStringLiteral("Changed"), Changed);
    addText(c, QStringLiteral("Key"), Key);
    addBytes(c, QStringLiteral("AppStorageData"), AppStorageData);
}

void TSavedAppStorage::readProperty(const QString& name, const StreamValue& v) {
    if (name == QLatin1String("Changed"))
        Changed = v.toBool();
    else if (name == QLatin1String("Key"))
        Key = v.toString();
    else if (name == QLatin1String("AppStorageData"))
        AppStorageData = bytesValue(v);
}

void TSavedDataDeltaLog::writeProperties(StreamedComponent& c) const {
    // Kind is written only when it is not sddlkClientDataSet. When the property is absent,
    // readProperty leaves the field as constructed.
    if (SavedDataDeltaLogKind != TSavedDataDeltaLogKind::sddlkClientDataSet)
        c.add(QStringLiteral("SavedDataDeltaLogKind"),
              QVariant::fromValue(StreamIdent{QStringLiteral("sddlkSQLDirect")}));
    addText(c, QStringLiteral("EntityName"), EntityName);
    addText(c, QStringLiteral("PrimaryKey"), PrimaryKey);
    c.add(QStringLiteral("Deleted"), Deleted);
    addBytes(c, QStringLiteral("Data"), Data);
    addBytes(c, QStringLiteral("Delta"), Delta);
}

void TSavedDataDeltaLog::readProperty(const QString& name, const StreamValue& v) {
    // Any identifier other than sddlkSQLDirect reads as sddlkClientDataSet.
    if (name == QLatin1String("SavedDataDeltaLogKind"))
        SavedDataDeltaLogKind = v.value<StreamIdent>().name == QLatin1String("sddlkSQLDirect")
                                    ? TSavedDataDeltaLogKind::sddlkSQLDirect
                                    : TSavedDataDeltaLogKind::sddlkClientDataSet;
    else if (name == QLatin1String("EntityName"))
        EntityName = v.toString();
    else if (name == QLatin1String("PrimaryKey"))
        PrimaryKey = v.toString();
    else if (name == QLatin1String("Deleted"))
        Deleted = v.toBool();
    else if (name == QLatin1String("Data"))
        Data = bytesValue(v);
    else if (name == QLatin1String("Delta"))
        Delta = bytesValue(v);
}

} // namespace qev::reports
