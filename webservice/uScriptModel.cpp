/*
 * Exposes the web service data model to the script engine. Each model class and array gets one
 * cached description that reads and writes fields through the model's FieldInfo and ArrayInfo
 * accessors. Nested objects and arrays are handed to scripts as handles from the shared
 * ObjectTable, and those handles point into the parent's memory. For that reason every step that
 * frees, moves or overwrites a part (clearing, adding, replacing, resetting an optional field)
 * first releases the handles inside it through releaseInside and releaseTree.
 * RegisterWebServiceModel registers enumerations and then each class after the types of its
 * properties. LentObject makes a program-owned object reachable from scripts for its own lifetime.
 */
#include "webservice/uScriptModel.h"

#include "platform/script/ScriptMessages.h"

#include <QHash>
#include <QStringList>

#include <cmath>
#include <functional>
#include <mutex>

namespace qev {

namespace {

using namespace WebServiceGPS;
using script::DescriptionPtr;
using script::ObjectTable;
using script::PropertyDecl;
using script::ScriptError;
using script::Value;
using script::ValueList;
namespace msg = script::msg;

// The scripts' "no date".
constexpr double kNoDate = -700000.0;
// Day counts of 1 January 0001 and 31 December 9999: the dates the model holds.
constexpr double kFirstDay = -693593.0;
constexpr double kLastDay = 2958466.0;
// As many items as a script array may hold.
constexpr std::size_t kMaxItems = 1000000;

// What the descriptions of this file share: what lies inside an object, and
// how to copy one.
class ModelDescription : public script::ObjectDescription {
public:
    // Releases the handles of the parts of the object (not the object's own).
    virtual void releaseInside(void* object) const = 0;
    // The model class the object is (Route for RouteWithAdditionalInfo); null for arrays.
    virtual const ClassInfo* modelClass() const { return nullptr; }
    // Copies a whole object of this description.
    virtual void copy(void*, const void*) const {}
};

// Null for any description not defined in this file, for example the engine's own classes.
const ModelDescription* asModel(const DescriptionPtr& d) {
    return dynamic_cast<const ModelDescription*>(d.get());
}

// Handles into the parts are released before the object's own handle, so the table keeps no handle
// pointing into memory that is about to change or be freed.
void releaseTree(void* object, const DescriptionPtr& description) {
    if (const ModelDescription* m = asModel(description))
        m->releaseInside(object);
    ObjectTable::instance().releaseObject(object);
}

// An object that scripts create: the table owns it, and freeing it releases
// the handles into it first.
std::shared_ptr<void> ownedObject(void* object, void (*destroy)(void*),
                                  const ModelDescription* description) {
    // The deleter runs when the last reference goes. It releases the handles into the parts, then
    // destroys the object with the class's own function.
    return std::shared_ptr<void>(object, [destroy, description](void* o) {
        description->releaseInside(o);
        destroy(o);
    });
}

// Writes the object of `source` over the object at `target`: one of the same
// description, or the model class part of another (a RouteWithAdditionalInfo
// into a Route). The source is copied aside first, since it may be a part of
// the target, whose parts' handles are released before they change.
void copyObject(void* target, const DescriptionPtr& description, const Value& source) {
    const auto& entry = script::objectOf(source);
    // Assigning an object to itself changes nothing.
    if (entry.ptr == target)
        return;
    const ModelDescription* to = asModel(description);
    const ModelDescription* from = asModel(entry.desc);
    // Same description: the whole object, extra fields included, is copied through a fresh object
    // that the description makes.
    if (from && from == to) {
        std::shared_ptr<void> aside = to->create({});
        to->copy(aside.get(), entry.ptr);
        to->releaseInside(target);
        to->copy(target, aside.get());
        return;
    }
    // Different descriptions must share a model class. For example, a RouteWithAdditionalInfo
    // assigned to a Route field has Route on both sides, so only the Route part is copied and
    // additionalInfo is dropped. Arrays have no model class, so assigning one is refused with
    // invalidCast.
    const ClassInfo* cls = to->modelClass();
    if (!from || !cls || from->modelClass() != cls)
        throw ScriptError(msg::invalidCast(description->className()));
    std::unique_ptr<void, void (*)(void*)> aside(cls->create(), cls->destroy);
    cls->copy(aside.get(), entry.ptr);
    to->releaseInside(target);
    cls->copy(target, aside.get());
}

bool isNil(const Value& v) {
    // A reference is looked through. Nil means a null value, or an object or integer value of 0.
    const Value& x = v.deref();
    return x.isNull() || ((x.t == script::VType::Object || x.t == script::VType::Int) && x.i == 0);
}

// Gives the type names used in script declarations. Objects and arrays take the model name passed
// in objectType.
QString pascalType(FieldKind kind, const EnumInfo* e, const char* objectType) {
    switch (kind) {
    case FieldKind::Text:
        return QStringLiteral("string");
    case FieldKind::Int:
        return QStringLiteral("Integer");
    case FieldKind::Int64:
        return QStringLiteral("Int64");
    case FieldKind::Float:
        return QStringLiteral("Double");
    case FieldKind::Bool:
        return QStringLiteral("Boolean");
    case FieldKind::DateTime:
        return QStringLiteral("TDateTime");
    case FieldKind::Enum:
        return QString::fromLatin1(e->name);
    case FieldKind::Object:
    case FieldKind::Array:
        break;
    }
    return QString::fromLatin1(objectType);
}

// Fields and items that are not objects or arrays.
Value readScalar(FieldKind kind, const void* p) {
    // A float widens to double, an enumeration byte becomes its integer index, and an unset date
    // becomes kNoDate. Kinds not listed give an empty Value.
    return visitValue(
        kind, p,
        Overloaded{
            [](const QString& v) { return Value(v); }, [](const int& v) { return Value(v); },
            [](const qint64& v) { return Value(v); },
            [](const float& v) { return Value(double(v)); }, [](const bool& v) { return Value(v); },
            [](const std::optional<TXSDateTime>& v) {
                return Value::date(v ? v->toDayCount() : kNoDate);
            },
            [](const std::uint8_t& v) { return Value(int(v)); }, [](auto) { return Value(); }});
}

void writeScalar(FieldKind kind, void* p, const EnumInfo* e, const Value& v) {
    visitValue(
        kind, p,
        Overloaded{[&](QString& x) { x = v.toString(); },
                   [&](int& x) {
                       // Integer fields are 32-bit, so a value outside that range is refused
                       // rather than truncated. For example, 2147483648 raises cannotConvert.
                       const int64_t n = v.toInt();
                       if (n < INT32_MIN || n > INT32_MAX)
                           throw ScriptError(
                               msg::cannotConvert(QString::number(n), QStringLiteral("Integer")));
                       x = int(n);
                   },
                   [&](qint64& x) { x = v.toInt(); }, [&](float& x) { x = float(v.toFloat()); },
                   [&](bool& x) { x = v.toBool(); },
                   [&](std::optional<TXSDateTime>& x) {
                       // Null or kNoDate unsets the date. Any other day count must be finite and
                       // lie from 1 January 0001 to the end of 31 December 9999. So 2958466.5,
                       // noon of the last day, passes, and 2958467.0 fails.
                       const double days = v.isNull() ? kNoDate : v.toFloat();
                       if (days == kNoDate)
                           x.reset();
                       else if (!std::isfinite(days) || days < kFirstDay || days >= kLastDay + 1)
                           throw ScriptError(msg::invalidDate());
                       else
                           x = TXSDateTime::fromDayCount(days);
                   },
                   [&](std::uint8_t& x) {
                       // An enumeration is stored as its index. With three values, 0 to 2 are
                       // accepted and 3 raises indexOutOfRange.
                       const int64_t n = v.toInt();
                       if (n < 0 || n >= int64_t(e->values.size()))
                           throw ScriptError(msg::indexOutOfRange(n));
                       x = std::uint8_t(n);
                   },
                   [](auto) {}});
}

// One description per class or array, for the whole process.
DescriptionPtr cached(const void* key, const std::function<DescriptionPtr()>& make) {
    // The table is allocated once and never freed. make runs while the lock is held, and
    // std::mutex is not recursive, so make must not call cached itself. That is why an array's
    // item description is looked up lazily.
    static std::mutex lock;
    static auto* table = new QHash<const void*, DescriptionPtr>;
    std::lock_guard guard(lock);
    // operator[] inserts a null entry for a new key, and make then fills it.
    DescriptionPtr& d = (*table)[key];
    if (!d)
        d = make();
    return d;
}

// ------------------------------------------------------------------ arrays

// The items of a vector: from the model's ArrayInfo, or for the vector of
// RouteWithAdditionalInfo that the model does not know. Items are texts,
// enumerations or objects.
struct ArrayAccess {
    QString name;
    FieldKind itemKind;
    const EnumInfo* enumInfo = nullptr;
    // Called on each use rather than stored, so building an array's description never builds its
    // item's description inside cached.
    std::function<DescriptionPtr()> itemDescription; // Object items
    QString itemType;
    // size, at, append and clear all act on the vector that the object pointer points to. append
    // returns the new last item.
    std::size_t (*size)(const void*);
    void* (*at)(void*, std::size_t);
    void* (*append)(void*);
    void (*clear)(void*);
};

class ArrayDescription : public ModelDescription {
public:
    explicit ArrayDescription(ArrayAccess a) : a_(std::move(a)) {}
    QString className() const override { return a_.name; }
    QString ancestorName() const override { return QStringLiteral("TObject"); }
    // Count is read-only. Items is the default indexed property, so a script's a[i] means
    // a.Items[i].
    int propertyCount() const override { return 2; }
    PropertyDecl property(int i) const override {
        PropertyDecl d;
        if (i == 0) {
            d.name = QStringLiteral("Count");
            d.type = QStringLiteral("Integer");
            d.writable = false;
        } else {
            d.name = QStringLiteral("Items");
            d.type = a_.itemType;
            d.indexParams = QStringLiteral("Index: Integer");
            d.isDefault = true;
        }
        return d;
    }
    Value get(void* object, int property, const ValueList& index) const override {
        // Property 0 is Count; any other number reads an item.
        if (property == 0)
            return Value(int64_t(a_.size(object)));
        void* item = itemAt(object, index);
        if (a_.itemKind == FieldKind::Object)
            return Value::object(ObjectTable::instance().handleFor(item, a_.itemDescription()));
        return readScalar(a_.itemKind, item);
    }
    // An object item is overwritten in place, so existing handles to it keep pointing at it. An
    // item can never be empty, so nil is refused.
    void set(void* object, int, const ValueList& index, const Value& value) const override {
        void* item = itemAt(object, index);
        if (a_.itemKind != FieldKind::Object)
            writeScalar(a_.itemKind, item, a_.enumInfo, value);
        else if (isNil(value))
            throw ScriptError(msg::nilObject());
        else
            copyObject(item, a_.itemDescription(), value);
    }
    int methodCount() const override { return 2; }
    QString methodDeclaration(int i) const override {
        if (i == 1)
            return QStringLiteral("procedure Clear");
        if (a_.itemKind == FieldKind::Object)
            return QStringLiteral("function Add: ") + a_.itemType;
        return QStringLiteral("function Add(const Value: %1): Integer").arg(a_.itemType);
    }
    // Method 0 is Add and 1 is Clear. Add on object items appends a default item and returns its
    // handle. For other items it writes the value and returns the new item's index, which is the
    // old count n. The limit and the enumeration range are checked before releaseInside, so a
    // refused call leaves existing handles valid.
    Value invoke(void* object, int method, ValueList& args) const override {
        const Value v = args.empty() ? Value() : args[0];
        const std::size_t n = a_.size(object);
        if (method == 0 && n >= kMaxItems)
            throw ScriptError(msg::arrayTooLong());
        if (method == 0 && a_.itemKind == FieldKind::Enum &&
            (v.toInt() < 0 || v.toInt() >= int64_t(a_.enumInfo->values.size())))
            throw ScriptError(msg::indexOutOfRange(v.toInt()));
        // Adding may move the items and clearing frees them: their handles go first.
        releaseInside(object);
        if (method == 1) {
            a_.clear(object);
            return Value();
        }
        void* item = a_.append(object);
        if (a_.itemKind == FieldKind::Object)
            return Value::object(ObjectTable::instance().handleFor(item, a_.itemDescription()));
        writeScalar(a_.itemKind, item, a_.enumInfo, v);
        return Value(int64_t(n));
    }
    void releaseInside(void* object) const override {
        // Only object items have handles into them. Texts and enumerations are handed out as
        // values.
        if (a_.itemKind != FieldKind::Object)
            return;
        const DescriptionPtr item = a_.itemDescription();
        for (std::size_t i = 0, n = a_.size(object); i < n; ++i)
            releaseTree(a_.at(object, i), item);
    }

private:
    void* itemAt(void* object, const ValueList& index) const {
        // A missing index reads as 0. On a three-item array, index 3 or -1 raises indexOutOfRange.
        const int64_t i = index.empty() ? 0 : index[0].toInt();
        if (i < 0 || i >= int64_t(a_.size(object)))
            throw ScriptError(msg::indexOutOfRange(i));
        return a_.at(object, std::size_t(i));
    }
    ArrayAccess a_;
};

// ------------------------------------------------------------------ classes

class ClassDescription : public ModelDescription {
public:
    // info_ is held by reference, so the model's ClassInfo must outlive this description, which
    // cached keeps for the whole process.
    explicit ClassDescription(const ClassInfo& info) : info_(info) {}
    QString className() const override { return QString::fromLatin1(info_.name); }
    QString ancestorName() const override { return QStringLiteral("TRemotable"); }
    int propertyCount() const override { return int(info_.fields.size()); }
    PropertyDecl property(int i) const override {
        const FieldInfo& f = info_.fields[std::size_t(i)];
        PropertyDecl d;
        d.name = QString::fromLatin1(f.name);
        d.type = pascalType(f.kind, f.enumInfo,
                            f.kind == FieldKind::Object  ? f.classInfo->name
                            : f.kind == FieldKind::Array ? f.arrayInfo->name
                                                         : "");
        // Array fields cannot be assigned; scripts change them through Items, Add and Clear.
        d.writable = f.kind != FieldKind::Array;
        return d;
    }
    Value get(void* object, int property, const ValueList&) const override {
        const FieldInfo& f = info_.fields[std::size_t(property)];
        void* p = f.in(object);
        // Reading an unset object field first creates a default part, so a script can write
        // o.Part.X := 1 without creating the part. As a result, reading alone makes the field
        // present.
        if (f.kind == FieldKind::Object) {
            const void* inner = f.classInfo->optionalValue(p);
            void* part = inner ? const_cast<void*>(inner) : f.classInfo->optionalEmplace(p);
            return Value::object(
                ObjectTable::instance().handleFor(part, ScriptDescription(*f.classInfo)));
        }
        // The handle points at the vector inside the object itself, not at a copy.
        if (f.kind == FieldKind::Array)
            return Value::object(
                ObjectTable::instance().handleFor(p, ScriptDescription(*f.arrayInfo)));
        return readScalar(f.kind, p);
    }
    void set(void* object, int property, const ValueList&, const Value& value) const override {
        const FieldInfo& f = info_.fields[std::size_t(property)];
        void* p = f.in(object);
        if (f.kind != FieldKind::Object) {
            writeScalar(f.kind, p, f.enumInfo, value);
            return;
        }
        const DescriptionPtr part = ScriptDescription(*f.classInfo);
        const void* inner = f.classInfo->optionalValue(p);
        // Handles into the old part are released before the optional is reset and frees it.
        if (isNil(value)) {
            if (inner)
                releaseTree(const_cast<void*>(inner), part);
            f.classInfo->optionalReset(p);
        } else if (inner) {
            copyObject(const_cast<void*>(inner), part, value);
        } else {
            try {
                // An unset field is given a default part first, so copyObject has a target to
                // write into.
                copyObject(f.classInfo->optionalEmplace(p), part, value);
            } catch (...) {
                f.classInfo->optionalReset(p); // a refused object leaves the field unset
                throw;
            }
        }
    }
    QString constructorDeclaration() const override { return QStringLiteral("constructor Create"); }
    std::shared_ptr<void> create(const ValueList&) const override {
        // Arguments are ignored. The object belongs to the table through ownedObject.
        return ownedObject(info_.create(), info_.destroy, this);
    }
    void releaseInside(void* object) const override {
        // Only object and array fields can hold handles. An unset object field has nothing to
        // release. releaseTree descends into each part.
        for (const FieldInfo& f : info_.fields) {
            void* p = f.in(object);
            if (f.kind == FieldKind::Object) {
                if (const void* inner = f.classInfo->optionalValue(p))
                    releaseTree(const_cast<void*>(inner), ScriptDescription(*f.classInfo));
            } else if (f.kind == FieldKind::Array) {
                releaseTree(p, ScriptDescription(*f.arrayInfo));
            }
        }
    }
    const ClassInfo* modelClass() const override { return &info_; }
    void copy(void* target, const void* source) const override { info_.copy(target, source); }

private:
    const ClassInfo& info_;
};

// A Route with the client's additionalInfo lines. The Route is the object's
// first and only base, so the object's address is its Route's.
class RouteInfoDescription : public ModelDescription {
public:
    QString className() const override { return QStringLiteral("RouteWithAdditionalInfo"); }
    // Route's properties come through the ancestor. Because the Route part lies at the object's
    // address, the ancestor's accessors work on the same pointer.
    DescriptionPtr ancestor() const override { return ScriptDescription(classInfo<Route>()); }
    // additionalInfo is the only property of its own. It is read-only; the list changes through
    // its Add and Clear.
    int propertyCount() const override { return 1; }
    PropertyDecl property(int) const override {
        PropertyDecl d;
        d.name = QStringLiteral("additionalInfo");
        d.type = QStringLiteral("ArrayOfString");
        d.writable = false;
        return d;
    }
    Value get(void* object, int, const ValueList&) const override {
        return Value::object(
            ObjectTable::instance().handleFor(&route(object)->additionalInfo, lines()));
    }
    // Does nothing, since the property is declared read-only.
    void set(void*, int, const ValueList&, const Value&) const override {}
    QString constructorDeclaration() const override { return QStringLiteral("constructor Create"); }
    std::shared_ptr<void> create(const ValueList&) const override {
        // The deleter casts back to RouteWithAdditionalInfo so the whole object, its list
        // included, is destroyed.
        return ownedObject(
            new RouteWithAdditionalInfo, [](void* o) { delete route(o); }, this);
    }
    void releaseInside(void* object) const override {
        // Both the Route part's handles and the list's handles are released.
        asModel(ancestor())->releaseInside(object);
        releaseTree(&route(object)->additionalInfo, lines());
    }
    // Route, so copyObject copies the Route part between a Route and this class.
    const ClassInfo* modelClass() const override { return &classInfo<Route>(); }
    void copy(void* target, const void* source) const override {
        *route(target) = *static_cast<const RouteWithAdditionalInfo*>(source);
    }

private:
    static RouteWithAdditionalInfo* route(void* o) {
        return static_cast<RouteWithAdditionalInfo*>(o);
    }
    // The model's ArrayOfString is looked up and dereferenced without a check, so the model must
    // define it.
    static DescriptionPtr lines() { return ScriptDescription(*model().findArray("ArrayOfString")); }
};

} // namespace

DescriptionPtr ScriptDescription(const ClassInfo& info) {
    // Keyed by the ClassInfo's address: one description for each class.
    return cached(&info, [&info] { return std::make_shared<ClassDescription>(info); });
}

DescriptionPtr ScriptDescription(const ArrayInfo& info) {
    return cached(&info, [&info] {
        ArrayAccess a;
        a.name = QString::fromLatin1(info.name);
        a.itemKind = info.itemKind;
        a.enumInfo = info.enumInfo;
        // Only arrays of objects get an item description.
        if (const ClassInfo* item = info.classInfo)
            a.itemDescription = [item] { return ScriptDescription(*item); };
        a.itemType =
            pascalType(info.itemKind, info.enumInfo, info.classInfo ? info.classInfo->name : "");
        a.size = info.size;
        a.at = info.at;
        a.append = info.append;
        a.clear = info.clear;
        return std::make_shared<ArrayDescription>(std::move(a));
    });
}

DescriptionPtr RouteWithAdditionalInfoDescription() {
    // Built once, on first use, as a function-local static.
    static const DescriptionPtr d = std::make_shared<RouteInfoDescription>();
    return d;
}

DescriptionPtr ArrayOfRouteWithAdditionalInfoDescription() {
    static const DescriptionPtr d = [] {
        using Ops = VectorOps<RouteWithAdditionalInfo>;
        ArrayAccess a;
        a.name = QStringLiteral("ArrayOfRouteWithAdditionalInfo");
        a.itemKind = FieldKind::Object;
        // The plain function converts to the std::function; it is called only when an item is
        // used.
        a.itemDescription = RouteWithAdditionalInfoDescription;
        a.itemType = QStringLiteral("RouteWithAdditionalInfo");
        a.size = Ops::size;
        a.at = Ops::at;
        a.append = Ops::append;
        a.clear = Ops::clear;
        return std::make_shared<ArrayDescription>(std::move(a));
    }();
    return d;
}

void ReleaseScriptHandles(void* object, const DescriptionPtr& description) {
    // The public name for releaseTree, for objects whose parts scripts may hold handles to.
    releaseTree(object, description);
}

void RegisterWebServiceModel(script::Engine& engine) {
    // TRemotable is registered first, because every ClassDescription names it as its ancestor.
    static const DescriptionPtr remotable = std::make_shared<script::ScriptClass>(
        QStringLiteral("TRemotable"), QStringLiteral("TObject"));
    engine.addClass(remotable);
    const ModelInfo& m = model();
    for (const EnumInfo* e : m.enums) {
        QStringList names;
        for (const char* v : e->values)
            names << QString::fromLatin1(v);
        // An enumeration's values are registered as one comma-separated list, in index order.
        engine.addEnum(QString::fromLatin1(e->name), names.join(QStringLiteral(", ")));
    }
    // A property's type must be registered before its class: parts first.
    QSet<const void*> added;
    // addClass and addArray call each other, so addClass is declared first and assigned later.
    // added holds the addresses of both kinds. An entry is marked before its parts are visited, so
    // each type is registered once and a cycle of classes stops.
    std::function<void(const ClassInfo&)> addClass;
    std::function<void(const ArrayInfo&)> addArray = [&](const ArrayInfo& a) {
        if (added.contains(&a))
            return;
        added.insert(&a);
        if (a.classInfo)
            addClass(*a.classInfo);
        engine.addClass(ScriptDescription(a));
    };
    addClass = [&](const ClassInfo& c) {
        if (added.contains(&c))
            return;
        added.insert(&c);
        for (const FieldInfo& f : c.fields) {
            if (f.kind == FieldKind::Object)
                addClass(*f.classInfo);
            else if (f.kind == FieldKind::Array)
                addArray(*f.arrayInfo);
        }
        engine.addClass(ScriptDescription(c));
    };
    // Arrays first, then classes. Types already reached as parts are skipped.
    for (const ArrayInfo* a : m.arrays)
        addArray(*a);
    for (const ClassInfo* c : m.dataClasses)
        addClass(*c);
    // These two come last, after the Route and ArrayOfString descriptions they refer to.
    engine.addClass(RouteWithAdditionalInfoDescription());
    engine.addClass(ArrayOfRouteWithAdditionalInfoDescription());
}

// The object stays owned by the caller. The handle taken here lets scripts reach it until the
// destructor releases it and every handle inside it.
LentObject::LentObject(void* object, DescriptionPtr description)
    : object_(object), description_(std::move(description)),
      handle_(ObjectTable::instance().handleFor(object_, description_)) {}

LentObject::~LentObject() {
    releaseTree(object_, description_);
}

} // namespace qev
