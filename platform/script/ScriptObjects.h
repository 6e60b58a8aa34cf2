#pragma once
// Host objects seen by scripts. Scripts hold objects by handle: an integer
// that the object table turns back into the object, so an object converted to
// Integer and back (as report variables hand them over) is checked, never
// trusted as an address.

#include "platform/script/ScriptValue.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>

namespace qev::script {

struct PropertyDecl {
    QString name;
    QString type;        // script type name: "string", "Integer", "TDateTime", a class name...
    QString indexParams; // for indexed properties: "Index: Integer"; empty otherwise
    bool readable = true;
    bool writable = true;
    bool isDefault = false; // the indexed property that obj[i] means
};

// The small reflection interface through which a host class is described to
// scripts: its name, its properties with get and set, its methods with their
// Pascal declarations, and optionally how a script creates one. The
// web-service data classes are exposed through an adapter of this interface.
class ObjectDescription {
public:
    virtual ~ObjectDescription() = default;
    virtual QString className() const = 0;
    // The ancestor's members are inherited: either as a description, or by the
    // name of a class registered with the engine.
    virtual std::shared_ptr<const ObjectDescription> ancestor() const { return nullptr; }
    virtual QString ancestorName() const { return QString(); }

    virtual int propertyCount() const = 0;
    virtual PropertyDecl property(int index) const = 0;
    virtual Value get(void* object, int property, const ValueList& index) const = 0;
    virtual void set(void* object, int property, const ValueList& index,
                     const Value& value) const = 0;

    virtual int methodCount() const { return 0; }
    virtual QString methodDeclaration(int) const {
        return QString();
    } // "function Add(const S: string): Integer"
    // Arguments arrive converted to the declared types; var arguments written
    // here are copied back to the script's variables.
    virtual Value invoke(void*, int, ValueList&) const { return Value(); }

    // Scripts may write ClassName.Create(...) when this gives a declaration
    // such as "constructor Create(const Msg: string)".
    virtual QString constructorDeclaration() const { return QString(); }
    virtual std::shared_ptr<void> create(const ValueList&) const { return nullptr; }

    // Qt classes: their signals become events.
    virtual const QMetaObject* metaObject() const { return nullptr; }

    // The string property that stands for the object where a script gives or
    // expects a text: `Memo.Lines := 'a'` writes it, `S := Memo.Lines` reads
    // it. Empty for classes that are no text (most).
    virtual QString textProperty() const { return QString(); }
};

using DescriptionPtr = std::shared_ptr<const ObjectDescription>;

// A description assembled from functions; the registration API for host
// classes (ScriptClass("TScreen", "TComponent").property(...)...).
class ScriptClass : public ObjectDescription {
public:
    using Getter = std::function<Value(void* object, const ValueList& index)>;
    using Setter = std::function<void(void* object, const ValueList& index, const Value& value)>;
    using Method = std::function<Value(void* object, ValueList& args)>;
    using Factory = std::function<std::shared_ptr<void>(const ValueList& args)>;

    ScriptClass(const QString& name, const QString& ancestorName = QString())
        : name_(name), ancestorName_(ancestorName) {}

    ScriptClass& property(const QString& name, const QString& type, Getter get, Setter set = {});
    ScriptClass& indexedProperty(const QString& name, const QString& type,
                                 const QString& indexParams, Getter get, Setter set = {},
                                 bool isDefault = false);
    ScriptClass& method(const QString& declaration, Method fn);
    ScriptClass& constructor(const QString& declaration, Factory fn);
    ScriptClass& textProperty(const QString& name) {
        textProp_ = name;
        return *this;
    }

    QString className() const override { return name_; }
    QString ancestorName() const override { return ancestorName_; }
    int propertyCount() const override { return int(props_.size()); }
    PropertyDecl property(int index) const override { return props_[size_t(index)].decl; }
    Value get(void* object, int property, const ValueList& index) const override;
    void set(void* object, int property, const ValueList& index, const Value& value) const override;
    int methodCount() const override { return int(methods_.size()); }
    QString methodDeclaration(int i) const override { return methods_[size_t(i)].first; }
    Value invoke(void* object, int method, ValueList& args) const override;
    QString constructorDeclaration() const override { return ctorDecl_; }
    std::shared_ptr<void> create(const ValueList& args) const override {
        return factory_ ? factory_(args) : nullptr;
    }
    QString textProperty() const override { return textProp_; }

private:
    struct Prop {
        PropertyDecl decl;
        Getter get;
        Setter set;
    };
    QString name_, ancestorName_;
    std::vector<Prop> props_;
    std::vector<std::pair<QString, Method>> methods_;
    QString ctorDecl_;
    Factory factory_;
    QString textProp_;
};

// A list of lines as scripts see it (TStrings): a script's own TStringList,
// or lines a host lends, such as a memo's lines or a combo box's items.
// Scripts change a host's lines through setLines, so the host sees each
// change at once (a live widget shows it). Objects of the TStrings class and
// its descendants are registered with the object table as ScriptStrings*.
class ScriptStrings {
public:
    virtual ~ScriptStrings() = default;
    virtual QStringList lines() const = 0;
    virtual void setLines(const QStringList& lines) = 0;
    // Adds a line where the list puts it (at the end unless sorted); its index.
    virtual int64_t add(const QString& line);
    // The whole list as one text. A script's own list ends each line with
    // CR LF, as Delphi's does; lines a host lends read as the host holds them.
    virtual QString text() const;
    virtual void setText(const QString& text);
};

// The TStrings class (Add, Insert, Delete, Clear, IndexOf, Count, Strings[i],
// Text, CommaText), for host properties of type "TStrings".
DescriptionPtr stringsClass();
// A handle for lines a host lends; the host keeps them alive while scripts may
// reach them and releases them from the object table before freeing them.
Value stringsValue(ScriptStrings* strings);
// The lines behind a value that holds a TStrings object; null for any other.
ScriptStrings* stringsOf(const Value& value);

// The description of a Qt class from its meta-object: its properties, its
// invokable methods and public slots. Signals become events of the engine
// (Engine::bindEvent). Members of the base classes come through ancestor().
DescriptionPtr describeMetaObject(const QMetaObject* meta);
// The script type name of a Qt meta-type ("Integer", "string", "Variant"...).
QString scriptTypeName(QMetaType type);
Value fromQtValue(const QVariant& v); // QObject pointers become handles

// Process-wide table of the objects scripts can reach. Handles are never
// reused, so a handle kept after its object went away is refused. One address
// may hold several objects of unrelated classes (a record and its first
// member): each has a handle of its own, and releaseObject releases them all.
class ObjectTable {
public:
    struct Entry {
        void* ptr = nullptr;
        DescriptionPtr desc;
        bool isQObject = false;
        QPointer<QObject> qobject;   // a destroyed QObject is no longer found
        std::shared_ptr<void> owned; // objects a script created: freed with Free
        const void* owner = nullptr; // the engine that created it, for clean-up
    };
    static ObjectTable& instance();

    // The handle of a host object, the same one each time it is asked for
    // with the same class or one related to it by inheritance.
    // The host keeps the object alive while scripts may reach it, and calls
    // release() before freeing it.
    int64_t handleFor(void* object, DescriptionPtr desc);
    int64_t handleFor(QObject* object); // released by itself when the object is destroyed
    int64_t adopt(std::shared_ptr<void> object, DescriptionPtr desc, const void* owner);

    const Entry* find(int64_t handle) const;
    void release(int64_t handle);
    void releaseObject(const void* object);
    void releaseOwnedBy(const void* owner);
    void forEachOwnedBy(const void* owner, const std::function<void(const Entry&)>& f) const;

private:
    QHash<int64_t, Entry> entries_;
    QMultiHash<const void*, int64_t> byPointer_;
    int64_t next_ = 0x10000;
};

// The object of a value that holds a handle; throws ScriptError on nil or a
// handle the table does not know.
const ObjectTable::Entry& objectOf(const Value& v);
// The lines of a table entry of the TStrings family; null for any other.
ScriptStrings* stringsOf(const ObjectTable::Entry& entry);

} // namespace qev::script
