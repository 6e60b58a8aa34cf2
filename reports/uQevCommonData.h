#pragma once
// Saved data: small objects the suite's applications keep by name in the
// shared data directory, each as one block holding the object in component-
// stream form, its class name in the block's class field, owner 0. Reading
// creates the object by the class name stored in the stream (the classes are
// registered by RegisterSavedDataClasses) and checks the block's class.

#include "Componentes/InterAppComm/uQevAppInstances.h"
#include "reports/uComponentStream.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <stdexcept>

namespace qev::reports {

struct SavedDataError : std::runtime_error {
    explicit SavedDataError(const QString& message)
        : std::runtime_error(message.toStdString()), text(message) {}
    QString text;
};

class TQevSavedData {
public:
    virtual ~TQevSavedData() = default;
    static QString staticClassName() { return QStringLiteral("TQevSavedData"); }
    virtual QString className() const { return staticClassName(); }

    QString name; // the component's name

    // The object as a component stream (SaveComponentToBuffer).
    QByteArray saveToBuffer() const;
    // The object a component stream holds, made by its class name; null when
    // the class is not registered or the bytes do not read.
    static std::unique_ptr<TQevSavedData> loadFromBuffer(const QByteArray& bytes);

    // The object kept under key, or null when there is none or it does not
    // read. A block of another class raises SavedDataError.
    template <class T>
    static std::unique_ptr<T> Read(TQevAppInstances& shared, const QString& key);
    template <class T>
    static bool Exists(TQevAppInstances& shared, const QString& key);
    // Stores the object under key; false when the directory refused it.
    bool Write(TQevAppInstances& shared, const QString& key) const;
    // Removes the block when it holds this object's class.
    bool Delete(TQevAppInstances& shared, const QString& key) const;

    // The published properties, and the stored values the class defines itself.
    virtual void writeProperties(StreamedComponent&) const {}
    virtual void readProperty(const QString&, const StreamValue&) {}

private:
    static std::unique_ptr<TQevSavedData> readBlock(TQevAppInstances& shared, const QString& key,
                                                    const QString& className);
    static bool blockExists(TQevAppInstances& shared, const QString& key, const QString& className);
};

template <class T>
std::unique_ptr<T> TQevSavedData::Read(TQevAppInstances& shared, const QString& key) {
    auto object = readBlock(shared, key, T::staticClassName());
    if (auto* typed = dynamic_cast<T*>(object.get())) {
        object.release();
        return std::unique_ptr<T>(typed);
    }
    return nullptr;
}

template <class T>
bool TQevSavedData::Exists(TQevAppInstances& shared, const QString& key) {
    return blockExists(shared, key, T::staticClassName());
}

// Makes registered classes by name (any case); null when unknown.
std::unique_ptr<TQevSavedData> CreateSavedDataObject(const QString& className);
void RegisterSavedDataClass(const QString& className,
                            std::function<std::unique_ptr<TQevSavedData>()> make);
// Registers every class of the library (again: no change).
void RegisterSavedDataClasses();

// A sorted list of texts that ignores duplicates (both without regard to case).
class SortedStrings {
public:
    void add(const QString& s);
    void setLines(const QStringList& lines);
    const QStringList& lines() const { return lines_; }

private:
    QStringList lines_;
};

// One module of the suite as the common data lists it.
struct TPrivilegeDef {
    QString name, caption;
    bool defaultValue = true;
};
using TPrivilegeDefArray = QList<TPrivilegeDef>;

struct TQevDataEmbeddedRecord {
    QString displayName, menuText, menuPath;
    int menuOrder = 0;
    QString commandLine, description, idString, customizationId, className, fileName;
    bool noCheckPrivileges = false;
    QString standardPrivilegesStr;
    TPrivilegeDefArray privileges;
};
using TQevDataEmbeddedArray = QList<TQevDataEmbeddedRecord>;

class TQevCommonData : public TQevSavedData {
public:
    static QString staticClassName() { return QStringLiteral("TQevCommonData"); }
    QString className() const override { return staticClassName(); }

    bool UserBackDoor = false;
    int UserID = 0;
    QString UserName;
    int PersonalCode = 0;
    QString PersonalName;
    int GroupID = 0;
    QString GroupName, MainMenu, SecondaryMenu, MenuElement, SkinName, SkinFileName;
    bool SQLMonitor = false;
    QString CustomizationID;
    SortedStrings Privileges, Groups, Roles;
    quint32 HotKeySearchMenuModifiers = 0;
    quint16 HotKeySearchMenuKey = 0;
    TQevDataEmbeddedArray Modules;

    bool designMode() const { return designMode_; }
    void setDesignMode(bool on);
    // True once DesignMode was first changed.
    bool designModeChanged() const { return designModeChanged_; }

    void writeProperties(StreamedComponent& c) const override;
    void readProperty(const QString& name, const StreamValue& v) override;

private:
    bool designMode_ = false;
    bool designModeChanged_ = false;
};

class TSavedAppStorage : public TQevSavedData {
public:
    static QString staticClassName() { return QStringLiteral("TSavedAppStorage"); }
    QString className() const override { return staticClassName(); }

    bool Changed = false;
    QString Key;
    QByteArray AppStorageData; // null: unassigned

    void writeProperties(StreamedComponent& c) const override;
    void readProperty(const QString& name, const StreamValue& v) override;
};

enum class TSavedDataDeltaLogKind { sddlkClientDataSet, sddlkSQLDirect };

class TSavedDataDeltaLog : public TQevSavedData {
public:
    static QString staticClassName() { return QStringLiteral("TSavedDataDeltaLog"); }
    QString className() const override { return staticClassName(); }

    TSavedDataDeltaLogKind SavedDataDeltaLogKind = TSavedDataDeltaLogKind::sddlkClientDataSet;
    QString EntityName, PrimaryKey;
    bool Deleted = false;
    QByteArray Data, Delta; // null: unassigned

    void writeProperties(StreamedComponent& c) const override;
    void readProperty(const QString& name, const StreamValue& v) override;
};

// Helpers for the classes' property code.
void addText(StreamedComponent& c, const QString& name, const QString& value);
void addStrings(StreamedComponent& c, const QString& name, const QStringList& lines);
// A byte-array value: binary data holding a 32-bit length and the bytes;
// length 0 when unassigned.
void addBytes(StreamedComponent& c, const QString& name, const QByteArray& value);
QByteArray bytesValue(const StreamValue& v); // length 0: null (unassigned)
QStringList stringsValue(const StreamValue& v);

} // namespace qev::reports
