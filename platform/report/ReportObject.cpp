/*
 * Converts property values given as text, numbers or lists into the stored form of each property
 * kind, and keeps the tree of report objects. Each object holds one value per property of its
 * class, starting from the class defaults, owns its children, and may have a peer that is asked
 * first on reads and told of every write. Values written through setValue pass through
 * convertToKind, so they match their kind. clone and assign copy a whole subtree and sameAs
 * compares one. Strings properties can be handed to scripts as line lists, which the object keeps
 * and releases from the script object table when destroyed.
 */
#include "ReportObject.h"

#include "platform/script/ScriptObjects.h"

#include <cmath>

namespace qev::report {

namespace {

// Colour names that designs may use in place of numbers, by upper-case name.
const QHash<QString, qlonglong>& colorNames() {
    // Built once, on first use; names are upper-cased so that the lookup, which upper-cases its
    // input, ignores case.
    static const QHash<QString, qlonglong> n = [] {
        QHash<QString, qlonglong> byName;
        for (const auto& [name, value] : namedColors())
            byName.insert(name.toUpper(), value);
        return byName;
    }();
    return n;
}

// Strings are read as decimal, or after a leading '$' as hexadecimal: "$FF" fails as decimal, then
// "FF" in base 16 gives 255. Doubles are rounded to the nearest integer, and other types use
// QVariant's own conversion.
std::optional<qlonglong> toInteger(const QVariant& v) {
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        const QString s = v.toString().trimmed();
        qlonglong n = s.toLongLong(&ok);
        if (!ok && s.startsWith(QLatin1Char('$')))
            n = s.mid(1).toLongLong(&ok, 16);
        if (!ok)
            return std::nullopt;
        return n;
    }
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        const double d = v.toDouble();
        // Beyond about 9e15 a double no longer holds every integer exactly (2^53 is about
        // 9.007e15), so larger values are refused rather than rounded.
        if (!std::isfinite(d) || std::abs(d) > 9e15)
            return std::nullopt;
        return qlonglong(std::llround(d));
    }
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return n;
}

} // namespace

// Answers the value in the form the property's kind stores, or nullopt when it cannot be read as
// that kind; setValue stores nothing in that case.
std::optional<QVariant> convertToKind(const PropertyInfo& p, const QVariant& value) {
    switch (p.kind) {
    case PropKind::Text:
    case PropKind::Memo:
    case PropKind::Event:
    case PropKind::DataSet:
    case PropKind::Field:
    case PropKind::Expression:
    case PropKind::Strings:
        // A list becomes lines joined by "\n", the same form PropertyLines splits again.
        if (value.typeId() == QMetaType::QStringList)
            return QVariant(value.toStringList().join(QLatin1Char('\n')));
        return QVariant(value.toString());
    case PropKind::Integer: {
        const auto n = toInteger(value);
        return n ? std::optional<QVariant>(QVariant(*n)) : std::nullopt;
    }
    case PropKind::Color: {
        // A colour name is tried first; any other text then goes through toInteger, so "$0000FF"
        // or "255" also work.
        if (value.typeId() == QMetaType::QString) {
            const auto it = colorNames().constFind(value.toString().trimmed().toUpper());
            if (it != colorNames().constEnd())
                return QVariant(*it);
        }
        const auto n = toInteger(value);
        return n ? std::optional<QVariant>(QVariant(*n)) : std::nullopt;
    }
    case PropKind::Float: {
        bool ok = false;
        double d = 0;
        // A comma is read as the decimal point, so "1,5" gives 1.5.
        if (value.typeId() == QMetaType::QString)
            d = value.toString()
                    .trimmed()
                    .replace(QLatin1Char(','), QLatin1Char('.'))
                    .toDouble(&ok);
        else
            d = value.toDouble(&ok);
        if (!ok || !std::isfinite(d))
            return std::nullopt;
        return QVariant(d);
    }
    case PropKind::Boolean: {
        // Only true, false, 1 and 0 are accepted in text, in any case; other text fails instead of
        // becoming false.
        if (value.typeId() == QMetaType::QString) {
            const QString s = value.toString().trimmed().toLower();
            if (s == QLatin1String("true") || s == QLatin1String("1"))
                return QVariant(true);
            if (s == QLatin1String("false") || s == QLatin1String("0"))
                return QVariant(false);
            return std::nullopt;
        }
        return QVariant(value.toBool());
    }
    case PropKind::Enum: {
        // A name matching one of the enum names, in any case, gives its index; anything else must
        // be an integer from 0 to the count of names minus one.
        if (value.typeId() == QMetaType::QString) {
            const QString s = value.toString().trimmed();
            for (int i = 0; i < p.enumNames.size(); ++i)
                if (p.enumNames[i].compare(s, Qt::CaseInsensitive) == 0)
                    return QVariant(i);
        }
        const auto n = toInteger(value);
        if (!n || *n < 0 || *n >= p.enumNames.size())
            return std::nullopt;
        return QVariant(int(*n));
    }
    case PropKind::Set: {
        // Text that does not start with a digit is read as a list of names, each setting the bit
        // of its index: with names fsBold, fsItalic, fsUnderline, "[fsBold, fsItalic]" gives 1 | 2
        // = 3. One unknown name fails the whole value.
        if (value.typeId() == QMetaType::QString && !value.toString().trimmed().isEmpty() &&
            !value.toString().trimmed().at(0).isDigit()) {
            // "fsBold, fsItalic" or "[fsBold,fsItalic]"
            QString s = value.toString();
            s.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
            int bits = 0;
            for (const QString& part : s.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                int found = -1;
                for (int i = 0; i < p.enumNames.size(); ++i)
                    if (p.enumNames[i].compare(part.trimmed(), Qt::CaseInsensitive) == 0)
                        found = i;
                if (found < 0)
                    return std::nullopt;
                bits |= 1 << found;
            }
            return QVariant(bits);
        }
        const auto n = toInteger(value);
        // A number must fit in one bit per name: with three names, 0 to 7.
        if (!n || *n < 0 || *n >= (qlonglong(1) << p.enumNames.size()))
            return std::nullopt;
        return QVariant(int(*n));
    }
    case PropKind::Picture:
        // Text is read as Base64, the form valueText writes for pictures.
        if (value.typeId() == QMetaType::QString)
            return QVariant(QByteArray::fromBase64(value.toString().toLatin1()));
        return QVariant(value.toByteArray());
    }
    return std::nullopt;
}

// values_ is indexed like cls_->all, so a property's index is the same in the class and in the
// object.
ReportObject::ReportObject(std::shared_ptr<const ClassInfo> cls) : cls_(std::move(cls)) {
    values_.reserve(cls_->all.size());
    for (const PropertyInfo& p : cls_->all)
        values_.push_back(p.defaultValue);
}

// Answers nullptr when the registry knows no class of that name.
std::unique_ptr<ReportObject> ReportObject::create(const QString& className, const QString& name) {
    auto cls = ClassRegistry::instance().shared(className);
    if (!cls)
        return nullptr;
    auto o = std::make_unique<ReportObject>(std::move(cls));
    o->setName(name);
    return o;
}

// The peer is detached first; then this object and each of its line lists are released from the
// script object table.
ReportObject::~ReportObject() {
    if (peer_)
        peer_->detach();
    // Scripts that kept this object get an error, not freed memory.
    script::ObjectTable::instance().releaseObject(this);
    for (const auto& lines : lineLists_)
        script::ObjectTable::instance().releaseObject(lines.get());
}

namespace {

// A Strings property seen as lines; its text is the value as the object holds
// it, lines separated by "\n".
class PropertyLines : public script::ScriptStrings {
public:
    PropertyLines(ReportObject& object, int property) : object_(object), property_(property) {}
    int property() const { return property_; }
    QStringList lines() const override {
        const QString t = object_.value(property_).toString();
        // Empty text gives no lines, not one empty line.
        return t.isEmpty() ? QStringList() : t.split(QLatin1Char('\n'));
    }
    void setLines(const QStringList& lines) override {
        QString error;
        // Writes go through setValue, so a value the property refuses surfaces in the script as a
        // ScriptError.
        if (!object_.setValue(property_, lines.join(QLatin1Char('\n')), &error))
            throw script::ScriptError(error);
    }
    QString text() const override { return object_.value(property_).toString(); }
    void setText(const QString& text) override {
        QString t = text;
        // "\r\n" must be replaced before a lone '\r', or each Windows line break would become two.
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        setLines(t.isEmpty() ? QStringList() : t.split(QLatin1Char('\n')));
    }

private:
    ReportObject& object_;
    int property_;
};

} // namespace

// Line lists are added only here, one per property, so the cast below holds and repeated calls
// answer the same object.
script::ScriptStrings* ReportObject::linesOf(int property) {
    if (property < 0 || property >= propertyCount() ||
        propertyInfo(property).kind != PropKind::Strings)
        return nullptr;
    for (const auto& lines : lineLists_)
        if (static_cast<PropertyLines*>(lines.get())->property() == property)
            return lines.get();
    lineLists_.push_back(std::make_unique<PropertyLines>(*this, property));
    return lineLists_.back().get();
}

int ReportObject::indexInParent() const {
    if (!parent_)
        return -1;
    for (int i = 0; i < parent_->childCount(); ++i)
        if (parent_->child(i) == this)
            return i;
    return -1;
}

ReportObject* ReportObject::insertChild(std::unique_ptr<ReportObject> child, int at) {
    ReportObject* raw = child.get();
    raw->parent_ = this;
    // Any position outside 0 to childCount(), such as -1, appends the child.
    if (at < 0 || at > childCount())
        children_.push_back(std::move(child));
    else
        children_.insert(children_.begin() + at, std::move(child));
    return raw;
}

// Hands the child back with no parent; nullptr when it is not a direct child of this object.
std::unique_ptr<ReportObject> ReportObject::takeChild(ReportObject* child) {
    for (auto it = children_.begin(); it != children_.end(); ++it)
        if (it->get() == child) {
            std::unique_ptr<ReportObject> out = std::move(*it);
            children_.erase(it);
            out->parent_ = nullptr;
            return out;
        }
    return nullptr;
}

// Searches depth first, this object before its children, and names match in any case; an empty
// name never matches.
ReportObject* ReportObject::find(const QString& name) const {
    if (name.isEmpty())
        return nullptr;
    if (name_.compare(name, Qt::CaseInsensitive) == 0)
        return const_cast<ReportObject*>(this);
    for (const auto& c : children_)
        if (ReportObject* f = c->find(name))
            return f;
    return nullptr;
}

// Lists the subtree in pre-order: each object before its children, and children in their order.
QList<ReportObject*> ReportObject::descendants(bool includeSelf) const {
    QList<ReportObject*> out;
    if (includeSelf)
        out << const_cast<ReportObject*>(this);
    for (const auto& c : children_)
        out += c->descendants(true);
    return out;
}

ReportObject* ReportObject::ancestorOfRole(Role role) const {
    // The search starts at this object itself, so an object of the role answers itself.
    for (const ReportObject* o = this; o; o = o->parent_)
        if (o->role() == role)
            return const_cast<ReportObject*>(o);
    return nullptr;
}

// When the peer has a value, it wins over the stored one; an index out of range gives an empty
// QVariant.
QVariant ReportObject::value(int i) const {
    if (i < 0 || i >= int(values_.size()))
        return QVariant();
    if (peer_)
        if (auto v = peer_->read(i))
            return *v;
    return values_[size_t(i)];
}

QVariant ReportObject::value(const QString& name) const {
    return value(cls_->indexOf(name));
}

bool ReportObject::setValue(int i, const QVariant& value, QString* error) {
    if (i < 0 || i >= int(values_.size())) {
        if (error)
            *error = QStringLiteral("Propiedad desconocida");
        return false;
    }
    const PropertyInfo& p = propertyInfo(i);
    auto v = convertToKind(p, value);
    if (!v) {
        if (error)
            *error = QStringLiteral("Valor no válido para ") + p.name + QStringLiteral(": ") +
                     value.toString();
        return false;
    }
    // The converted value is stored first and then passed to the peer, so both receive the same
    // form.
    values_[size_t(i)] = *v;
    if (peer_)
        peer_->write(i, *v);
    return true;
}

bool ReportObject::setValue(const QString& name, const QVariant& value, QString* error) {
    const int i = cls_->indexOf(name);
    if (i < 0) {
        if (error)
            *error = QStringLiteral("Propiedad desconocida: ") + name;
        return false;
    }
    return setValue(i, value, error);
}

bool ReportObject::isDefault(int i) const {
    // Compares the stored value, not what the peer would answer.
    return values_[size_t(i)] == propertyInfo(i).defaultValue;
}

// The text is the stored value in a form setValueText reads back: booleans as True or False,
// floats with 15 significant digits (0.1 gives "0.1"), enums by name, pictures as Base64.
QString ReportObject::valueText(int i) const {
    const PropertyInfo& p = propertyInfo(i);
    const QVariant& v = values_[size_t(i)];
    switch (p.kind) {
    case PropKind::Boolean:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case PropKind::Float:
        return QString::number(v.toDouble(), 'g', 15);
    case PropKind::Enum:
        return p.enumNames.value(v.toInt());
    case PropKind::Picture:
        return QString::fromLatin1(v.toByteArray().toBase64());
    default:
        return v.toString();
    }
}

// No error text is asked for, so the reason for a refusal is lost.
bool ReportObject::setValueText(int i, const QString& text) {
    return setValue(i, QVariant(text));
}

// The copy is made from the same class and filled by assign, children included; it has no parent.
std::unique_ptr<ReportObject> ReportObject::clone() const {
    auto o = std::make_unique<ReportObject>(cls_);
    o->assign(*this);
    return o;
}

void ReportObject::assign(const ReportObject& other) {
    name_ = other.name_;
    // With the same class the values are copied as they are; with another class they go by
    // property name through setValue, and a value the new kind refuses leaves the default in
    // place.
    if (other.cls_ == cls_) {
        values_ = other.values_;
    } else {
        for (int i = 0; i < other.propertyCount(); ++i) {
            const int j = cls_->indexOf(other.propertyInfo(i).name);
            if (j >= 0)
                setValue(j, other.values_[size_t(i)]);
        }
    }
    if (peer_)
        for (int i = 0; i < propertyCount(); ++i)
            peer_->write(i, values_[size_t(i)]);
    extraAttributes = other.extraAttributes;
    extraElements = other.extraElements;
    // The old children are destroyed before the other object's children are cloned in their place.
    children_.clear();
    for (const auto& c : other.children_)
        insertChild(c->clone());
}

// Compares the whole subtree: class name, name, extra attributes and elements, stored values and
// children in order. The parent and the peer play no part.
bool ReportObject::sameAs(const ReportObject& other) const {
    if (cls_->name != other.cls_->name || name_ != other.name_ ||
        extraAttributes != other.extraAttributes || extraElements != other.extraElements ||
        children_.size() != other.children_.size() || values_.size() != other.values_.size())
        return false;
    for (size_t i = 0; i < values_.size(); ++i)
        if (values_[i] != other.values_[i])
            return false;
    for (size_t i = 0; i < children_.size(); ++i)
        if (!children_[i]->sameAs(*other.children_[i]))
            return false;
    return true;
}

} // namespace qev::report
