/*
 * Exposes native objects to scripts. ScriptClass collects hand-registered properties, methods and
 * one constructor as callbacks, addressed by registration position. MetaObjectDescription builds
 * the same kind of description from a QMetaObject and converts script Values to and from QVariants
 * on each access and call. ObjectTable gives objects integer handles that scripts hold: a
 * QObject's handle is removed when the object is destroyed, and adopted objects are owned until
 * they are released one by one or by owner. objectOf turns a script value back into its table
 * entry and throws a ScriptError for nil or stale handles.
 */
#include "platform/script/ScriptObjects.h"

#include "platform/script/ScriptMessages.h"

#include <QMetaMethod>
#include <QMetaProperty>

namespace qev::script {

// ---------------------------------------------------------------- ScriptClass

ScriptClass& ScriptClass::property(const QString& name, const QString& type, Getter get,
                                   Setter set) {
    // A plain property is an indexed property with no index parameters that is not the default
    // property.
    return indexedProperty(name, type, QString(), std::move(get), std::move(set), false);
}

ScriptClass& ScriptClass::indexedProperty(const QString& name, const QString& type,
                                          const QString& indexParams, Getter get, Setter set,
                                          bool isDefault) {
    Prop p;
    p.decl.name = name;
    p.decl.type = type;
    p.decl.indexParams = indexParams;
    // Readability and writability come only from whether a callback was given, so a property
    // registered without a setter is declared read-only.
    p.decl.readable = bool(get);
    p.decl.writable = bool(set);
    p.decl.isDefault = isDefault;
    p.get = std::move(get);
    p.set = std::move(set);
    // A property's index is its position in props_, so get and set address properties in
    // registration order.
    props_.push_back(std::move(p));
    return *this;
}

ScriptClass& ScriptClass::method(const QString& declaration, Method fn) {
    // Methods are numbered by registration order, and invoke uses that position.
    methods_.emplace_back(declaration, std::move(fn));
    return *this;
}

ScriptClass& ScriptClass::constructor(const QString& declaration, Factory fn) {
    // Only one constructor is kept, so a later call replaces both the earlier declaration and the
    // factory.
    ctorDecl_ = declaration;
    factory_ = std::move(fn);
    return *this;
}

Value ScriptClass::get(void* object, int property, const ValueList& index) const {
    // The index is not range-checked, so the caller must pass a value below the number of
    // registered properties.
    const Prop& p = props_[size_t(property)];
    // A write-only property reads as an empty Value.
    return p.get ? p.get(object, index) : Value();
}

void ScriptClass::set(void* object, int property, const ValueList& index,
                      const Value& value) const {
    const Prop& p = props_[size_t(property)];
    // Writing a property without a setter does nothing.
    if (p.set)
        p.set(object, index, value);
}

Value ScriptClass::invoke(void* object, int method, ValueList& args) const {
    // The arguments are passed by non-const reference, so the callback can write back into them.
    return methods_[size_t(method)].second(object, args);
}

// ------------------------------------------------------------------ Qt classes

QString scriptTypeName(QMetaType type) {
    // Names are used in generated declarations. For example, Short maps to "Integer", ULongLong
    // maps to "Int64", and QByteArray maps to "string".
    switch (type.id()) {
    case QMetaType::Bool:
        return QStringLiteral("Boolean");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QStringLiteral("Integer");
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return QStringLiteral("Int64");
    case QMetaType::Double:
    case QMetaType::Float:
        return QStringLiteral("Double");
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return QStringLiteral("string");
    case QMetaType::QChar:
        return QStringLiteral("Char");
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        return QStringLiteral("TDateTime");
    default:
        break;
    }
    // A QObject pointer is named after its class when the meta-object is known, and "TObject" is
    // used otherwise.
    if (type.flags() & QMetaType::PointerToQObject) {
        if (const QMetaObject* mo = type.metaObject())
            return QString::fromLatin1(mo->className());
        return QStringLiteral("TObject");
    }
    return QStringLiteral("Variant");
}

namespace {

// Produces a QVariant of exactly the type that the Qt property or parameter expects.
QVariant toQt(const Value& v, QMetaType type) {
    if (type.flags() & QMetaType::PointerToQObject) {
        QObject* o = nullptr;
        // A non-object value, handle 0 or a non-QObject entry gives a null QObject pointer instead
        // of an error. A stale nonzero handle still throws from objectOf.
        if (v.t == VType::Object && v.i != 0) {
            const ObjectTable::Entry& e = objectOf(v);
            if (e.isQObject)
                o = e.qobject.data();
        }
        return QVariant::fromValue(o);
    }
    QVariant q = v.toVariant();
    // A target of type QVariant takes the value unconverted.
    if (type.id() == QMetaType::QVariant)
        return q;
    // An invalid value becomes a default-constructed value of the target type, for example 0 for
    // Int.
    if (!q.isValid())
        return QVariant(type);
    // A failed conversion is reported with both the script type and the Qt type name.
    if (q.metaType() != type && !q.convert(type))
        throw ScriptError(msg::cannotConvert(v.typeName(), QString::fromLatin1(type.name())));
    return q;
}

Value fromQt(const QVariant& q) {
    if (q.metaType().flags() & QMetaType::PointerToQObject) {
        QObject* o = q.value<QObject*>();
        // A returned QObject is registered on first sight, and a null pointer becomes handle 0.
        return Value::object(o ? ObjectTable::instance().handleFor(o) : 0);
    }
    return Value::fromVariant(q);
}

class MetaObjectDescription : public ObjectDescription {
public:
    explicit MetaObjectDescription(const QMetaObject* meta) : meta_(meta) {
        // Only properties and methods declared by this class itself are taken, starting from the
        // offsets. Inherited ones are reached through ancestor().
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
            props_.push_back(meta->property(i));
        QSet<QByteArray> seen;
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            QMetaMethod m = meta->method(i);
            // Invokable methods and public slots are callable. Signals, constructors and
            // non-public slots are left out.
            const bool callable =
                m.methodType() == QMetaMethod::Method ||
                (m.methodType() == QMetaMethod::Slot && m.access() == QMetaMethod::Public);
            if (!callable || seen.contains(m.name()))
                continue; // overloads: the first declared is the one scripts see
            seen.insert(m.name());
            methods_.push_back(m);
        }
    }
    QString className() const override { return QString::fromLatin1(meta_->className()); }
    const QMetaObject* metaObject() const override { return meta_; }
    std::shared_ptr<const ObjectDescription> ancestor() const override {
        // The ancestor chain follows superClass(), and each level is shared through the
        // describeMetaObject cache.
        return meta_->superClass() ? describeMetaObject(meta_->superClass()) : nullptr;
    }
    int propertyCount() const override { return int(props_.size()); }
    PropertyDecl property(int index) const override {
        const QMetaProperty& p = props_[size_t(index)];
        PropertyDecl d;
        d.name = QString::fromLatin1(p.name());
        d.type = scriptTypeName(p.metaType());
        d.readable = p.isReadable();
        d.writable = p.isWritable();
        return d;
    }
    Value get(void* object, int property, const ValueList&) const override {
        return fromQt(props_[size_t(property)].read(static_cast<QObject*>(object)));
    }
    void set(void* object, int property, const ValueList&, const Value& value) const override {
        const QMetaProperty& p = props_[size_t(property)];
        p.write(static_cast<QObject*>(object), toQt(value, p.metaType()));
    }
    int methodCount() const override { return int(methods_.size()); }
    QString methodDeclaration(int i) const override {
        const QMetaMethod& m = methods_[size_t(i)];
        // For example, a slot int add(int a, int b) is declared as "function add(a: Integer; b:
        // Integer): Integer".
        QString decl = m.returnType() == QMetaType::Void ? QStringLiteral("procedure ")
                                                         : QStringLiteral("function ");
        decl += QString::fromLatin1(m.name());
        if (m.parameterCount() > 0) {
            QStringList params;
            const QList<QByteArray> names = m.parameterNames();
            for (int k = 0; k < m.parameterCount(); ++k) {
                // A parameter without a name gets a positional one, such as A1 or A2.
                QString n = k < names.size() && !names[k].isEmpty()
                                ? QString::fromLatin1(names[k])
                                : QStringLiteral("A%1").arg(k + 1);
                params << n + QStringLiteral(": ") + scriptTypeName(m.parameterMetaType(k));
            }
            decl += QLatin1Char('(') + params.join(QStringLiteral("; ")) + QLatin1Char(')');
        }
        if (m.returnType() != QMetaType::Void)
            decl += QStringLiteral(": ") + scriptTypeName(m.returnMetaType());
        return decl;
    }
    Value invoke(void* object, int method, ValueList& args) const override {
        const QMetaMethod& m = methods_[size_t(method)];
        // QMetaMethod::invoke accepts at most ten arguments, so a longer method is reported as not
        // callable.
        if (m.parameterCount() > 10)
            throw ScriptError(msg::notCallable(QString::fromLatin1(m.name())));
        // QGenericArgument stores only a pointer, so the converted values live in held until the
        // call returns. Reserving ten slots keeps push_back from moving earlier values.
        std::vector<QVariant> held;
        held.reserve(10);
        QGenericArgument a[10];
        for (int k = 0; k < m.parameterCount(); ++k) {
            // Missing script arguments are converted from an empty Value and become the parameter
            // type's default.
            held.push_back(
                toQt(k < int(args.size()) ? args[size_t(k)] : Value(), m.parameterMetaType(k)));
            a[k] = QGenericArgument(m.parameterMetaType(k).name(), held.back().constData());
        }
        QVariant ret;
        QGenericReturnArgument r;
        if (m.returnType() != QMetaType::Void) {
            // The return value is pre-constructed with the method's type so invoke can write into
            // its storage.
            ret = QVariant(m.returnMetaType());
            r = QGenericReturnArgument(m.returnMetaType().name(), ret.data());
        }
        // DirectConnection runs the method on the calling thread before returning, so ret is
        // filled in here. Unused slots stay empty arguments.
        m.invoke(static_cast<QObject*>(object), Qt::DirectConnection, r, a[0], a[1], a[2], a[3],
                 a[4], a[5], a[6], a[7], a[8], a[9]);
        return m.returnType() == QMetaType::Void ? Value() : fromQt(ret);
    }

private:
    const QMetaObject* meta_;
    std::vector<QMetaProperty> props_;
    std::vector<QMetaMethod> methods_;
};

} // namespace

Value fromQtValue(const QVariant& v) {
    return fromQt(v);
}

DescriptionPtr describeMetaObject(const QMetaObject* meta) {
    // The cache is heap-allocated and never freed, and it holds one shared description per
    // meta-object.
    static auto* cache = new QHash<const QMetaObject*, DescriptionPtr>;
    auto it = cache->find(meta);
    if (it != cache->end())
        return *it;
    DescriptionPtr d = std::make_shared<MetaObjectDescription>(meta);
    cache->insert(meta, d);
    return d;
}

// ---------------------------------------------------------------- ObjectTable

ObjectTable& ObjectTable::instance() {
    // Never destroyed: engines held in static storage may release into it at exit.
    static ObjectTable* table = new ObjectTable;
    return *table;
}

namespace {

// Whether `derived` is `base` or names it among its ancestors; ancestors
// given only by name are followed one step, as far as their name.
bool descendsFrom(const ObjectDescription* derived, const ObjectDescription* base) {
    // Classes are matched by name, so a description built from Qt and a hand-written one with the
    // same class name count as the same class.
    const QString name = base->className();
    for (const ObjectDescription* d = derived; d;) {
        if (d->className() == name)
            return true;
        DescriptionPtr up = d->ancestor();
        // For example, when d has no ancestor description but its ancestorName is "TObject", a
        // base named TObject matches, and nothing further up is checked.
        if (!up)
            return d->ancestorName() == name;
        d = up.get();
    }
    return false;
}

bool related(const DescriptionPtr& a, const DescriptionPtr& b) {
    // Relation in either direction counts, so the same pointer described first as a base class and
    // later as a derived class keeps one handle.
    return a == b || (a && b && (descendsFrom(a.get(), b.get()) || descendsFrom(b.get(), a.get())));
}

} // namespace

int64_t ObjectTable::handleFor(void* object, DescriptionPtr desc) {
    if (!object)
        return 0;
    // One address can carry several handles, for example a QObject entry and a plain entry, or
    // entries with unrelated descriptions.
    for (auto it = byPointer_.constFind(object); it != byPointer_.constEnd() && it.key() == object;
         ++it) {
        auto e = entries_.find(*it);
        // Only a plain entry with a related description is reused. An unrelated description gets a
        // new handle.
        if (e != entries_.end() && !e->isQObject && related(e->desc, desc)) {
            e->desc = std::move(desc); // the latest description wins (a derived class, say)
            return *it;
        }
    }
    // Handles come from a counter and are not reused by this code, while 0 stands for nil.
    const int64_t h = next_++;
    Entry e;
    e.ptr = object;
    e.desc = std::move(desc);
    entries_.insert(h, e);
    byPointer_.insert(object, h);
    return h;
}

int64_t ObjectTable::handleFor(QObject* object) {
    if (!object)
        return 0;
    for (auto it = byPointer_.constFind(object); it != byPointer_.constEnd() && it.key() == object;
         ++it) {
        auto e = entries_.find(*it);
        // An entry whose QObject is already gone is skipped, so a new object at a reused address
        // gets a fresh handle.
        if (e != entries_.end() && e->isQObject && e->qobject)
            return *it;
    }
    const int64_t h = next_++;
    Entry e;
    e.ptr = object;
    e.desc = describeMetaObject(object->metaObject());
    e.isQObject = true;
    e.qobject = object;
    entries_.insert(h, e);
    byPointer_.insert(object, h);
    // Entries live only as long as their QObject. The table is never destroyed, so the captured
    // this is still valid when the signal fires.
    QObject::connect(object, &QObject::destroyed, [this, h, object] {
        entries_.remove(h);
        byPointer_.remove(object, h);
    });
    return h;
}

// Every adoption creates a new handle, even for a known pointer. The entry holds a shared_ptr, so
// the object stays alive until release.
int64_t ObjectTable::adopt(std::shared_ptr<void> object, DescriptionPtr desc, const void* owner) {
    const int64_t h = next_++;
    Entry e;
    e.ptr = object.get();
    e.desc = std::move(desc);
    e.owned = std::move(object);
    e.owner = owner;
    byPointer_.insert(e.ptr, h);
    entries_.insert(h, std::move(e));
    return h;
}

const ObjectTable::Entry* ObjectTable::find(int64_t handle) const {
    auto it = entries_.find(handle);
    if (it == entries_.end())
        return nullptr;
    // A QObject that is deleted but whose entry has not yet been removed counts as absent.
    if (it->isQObject && !it->qobject)
        return nullptr;
    return &*it;
}

void ObjectTable::release(int64_t handle) {
    auto it = entries_.find(handle);
    if (it == entries_.end())
        return;
    byPointer_.remove(it->ptr, handle);
    // Take the owned object out first: its destructor may reach the table.
    std::shared_ptr<void> owned = std::move(it->owned);
    // The local owned is destroyed only at return, so a destructor that reaches the table finds
    // this entry already gone.
    entries_.erase(it);
}

void ObjectTable::releaseObject(const void* object) {
    // The handles are copied first because release removes them from byPointer_ during the loop.
    const QList<int64_t> handles = byPointer_.values(object);
    for (int64_t h : handles)
        release(h);
}

void ObjectTable::releaseOwnedBy(const void* owner) {
    // Keys are gathered before releasing because erasing inside the loop would invalidate the
    // iterator.
    std::vector<int64_t> gone;
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->owner == owner)
            gone.push_back(it.key());
    for (int64_t h : gone)
        release(h);
}

void ObjectTable::forEachOwnedBy(const void* owner,
                                 const std::function<void(const Entry&)>& f) const {
    for (const Entry& e : entries_)
        if (e.owner == owner)
            f(e);
}

const ObjectTable::Entry& objectOf(const Value& v) {
    const Value& x = v.deref();
    // Both Object and Int values are accepted as handles, and a null, unassigned or zero value
    // reports a nil object.
    if (x.isNullOrUnassigned() || ((x.t == VType::Object || x.t == VType::Int) && x.i == 0))
        throw ScriptError(msg::nilObject());
    if (x.t != VType::Object && x.t != VType::Int)
        throw ScriptError(msg::invalidObject());
    // An unknown handle or a deleted QObject is reported as an invalid object.
    const ObjectTable::Entry* e = ObjectTable::instance().find(x.i);
    if (!e)
        throw ScriptError(msg::invalidObject());
    return *e;
}

} // namespace qev::script
