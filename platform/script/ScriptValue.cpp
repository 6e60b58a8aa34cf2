/*
 * Implements the script's dynamic value: it builds boxed arrays and sets, converts a value to
 * integer, float, boolean, text or char under the script's rules, and moves values between scripts
 * and the host through QVariant. In each conversion, Null and Unassigned read as zero, empty text
 * or False. A kind that cannot convert throws a ScriptError that names the source type and the
 * target type. The conversions and typeName pass a Ref value on to the variable it stands for.
 * Dates travel as day counts through the DayCount helpers.
 */
#include "platform/script/ScriptValue.h"

#include "platform/DayCount.h"

#include "platform/script/ScriptFormat.h"
#include "platform/script/ScriptMessages.h"

#include <QDateTime>
#include <QTimeZone>
#include <cmath>

namespace qev::script {

// The items sit in a shared ArrayData box, and low is the index of the first item. Copies of the
// returned Value share the box through the shared_ptr, so they also share the items.
Value Value::array(std::vector<Value> items, int64_t low) {
    auto a = std::make_shared<ArrayData>();
    a->low = low;
    a->items = std::move(items);
    Value r;
    r.t = VType::Array;
    r.box = std::move(a);
    return r;
}

// Any of 256 possible members can be in the set. The bits are boxed in SetData the same way arrays
// are.
Value Value::set(const std::bitset<256>& bits) {
    auto sd = std::make_shared<SetData>();
    sd->bits = bits;
    Value r;
    r.t = VType::Set;
    r.box = std::move(sd);
    return r;
}

// A value that is not a Set, or a Set without a box, gives an empty bitset instead of throwing.
std::bitset<256> Value::setBits() const {
    if (t == VType::Set && box)
        return static_cast<SetData*>(box.get())->bits;
    return {};
}

// For a Ref, typeName reports the referenced variable's type, so the message names the type the
// script actually holds.
static ScriptError cannotConvert(const Value& v, const char* to) {
    return ScriptError(msg::cannotConvert(v.typeName(), QString::fromLatin1(to)));
}

int64_t Value::toInt() const {
    switch (t) {
    case VType::Null:
    case VType::Empty:
        return 0;
    case VType::Bool:
        return b ? -1 : 0; // Delphi: True as a variant integer is -1
    case VType::Int:
    case VType::Char:
    case VType::Object:
        return i;
    case VType::Float:
    case VType::Date: {
        // 9.2e18 keeps the cast inside int64_t's range, which tops out near 9.22e18. NaN, the
        // infinities and larger magnitudes throw instead of being cast.
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
            throw cannotConvert(*this, "Integer");
        return int64_t(std::nearbyint(d)); // banker's rounding, as variants convert
    }
    case VType::Str: {
        int64_t r;
        // Integer syntax is tried first, so "12" converts exactly. Otherwise float text such as
        // "2.5" is rounded the same way a Float is, giving 2. Any other text throws.
        if (strToInt(s, r))
            return r;
        double f;
        if (strToFloat(s, f) && std::isfinite(f) && std::fabs(f) < 9.2e18)
            return int64_t(std::nearbyint(f));
        throw cannotConvert(*this, "Integer");
    }
    case VType::Ref:
        return ref->toInt();
    default:
        throw cannotConvert(*this, "Integer");
    }
}

// True gives -1.0, the same as toInt. Unlike toInt, an Object handle is not accepted here and
// throws.
double Value::toFloat() const {
    switch (t) {
    case VType::Null:
    case VType::Empty:
        return 0;
    case VType::Bool:
        return b ? -1 : 0;
    case VType::Int:
    case VType::Char:
        return double(i);
    case VType::Float:
    case VType::Date:
        return d;
    case VType::Str: {
        double r;
        if (strToFloat(s, r))
            return r;
        throw cannotConvert(*this, "Double");
    }
    case VType::Ref:
        return ref->toFloat();
    default:
        throw cannotConvert(*this, "Double");
    }
}

bool Value::toBool() const {
    switch (t) {
    case VType::Null:
    case VType::Empty:
        return false;
    case VType::Bool:
        return b;
    case VType::Int:
        return i != 0;
    case VType::Float:
    case VType::Date:
        return d != 0;
    case VType::Str: {
        // "TRUE" and "false" match in any case. Other text must parse as an integer: "0" is False
        // and "7" is True. Text like "0.5" throws, because only strToInt is tried.
        if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        int64_t r;
        if (strToInt(s, r))
            return r != 0;
        throw cannotConvert(*this, "Boolean");
    }
    case VType::Ref:
        return ref->toBool();
    default:
        throw cannotConvert(*this, "Boolean");
    }
}

QString Value::toString() const {
    switch (t) {
    case VType::Null:
    case VType::Empty:
        return QString();
    case VType::Bool:
        return b ? QStringLiteral("True") : QStringLiteral("False");
    case VType::Int:
        return QString::number(i);
    case VType::Float:
        return floatToStr(d);
    case VType::Date: {
        if (!s.isEmpty())
            return formatDateTime(s, d);
        // As Delphi shows a date-time: the date alone at midnight, the time alone on day 0.
        double whole = std::trunc(d);
        // With d = 45000.0 only the date is shown. With d = 0.5 (noon on day 0) only the time is
        // shown. With 45000.5 both are shown. A negative fraction such as -1.5 truncates to -1, so
        // it also shows both.
        if (d == whole)
            return formatDateTime(QStringLiteral("ddddd"), d);
        if (whole == 0)
            return formatDateTime(QStringLiteral("tt"), d);
        return formatDateTime(QStringLiteral("ddddd tt"), d);
    }
    case VType::Char:
        return QString(QChar(char16_t(i)));
    case VType::Str:
        return s;
    case VType::Object:
        return QString::number(i);
    case VType::Ref:
        return ref->toString();
    default:
        throw cannotConvert(*this, "String");
    }
}

// Text converts only when it is exactly one unit long. Int is cut to 16 bits by the cast, so 65601
// becomes 65. Bool, Float and the boxed kinds throw.
char16_t Value::toChar() const {
    switch (t) {
    case VType::Char:
        return char16_t(i);
    case VType::Str:
        if (s.size() == 1)
            return s.at(0).unicode();
        break;
    case VType::Null:
    case VType::Empty:
        return 0;
    case VType::Int:
        return char16_t(i);
    case VType::Ref:
        return ref->toChar();
    default:
        break;
    }
    throw cannotConvert(*this, "Char");
}

QString Value::typeName() const {
    switch (t) {
    case VType::Null:
        return QStringLiteral("Null");
    case VType::Empty:
        return QStringLiteral("Unassigned");
    case VType::Bool:
        return QStringLiteral("Boolean");
    case VType::Int:
        return QStringLiteral("Integer");
    case VType::Float:
        return QStringLiteral("Double");
    case VType::Date:
        return QStringLiteral("TDateTime");
    case VType::Char:
        return QStringLiteral("Char");
    case VType::Str:
        return QStringLiteral("String");
    case VType::Object:
        return QStringLiteral("Object");
    case VType::Array:
        return QStringLiteral("Array");
    case VType::Set:
        return QStringLiteral("Set");
    case VType::Ref:
        return ref->typeName();
    }
    return QString();
}

// A Date becomes a QDateTime through fromDateTimeValue. An Array converts each item recursively
// into a QVariantList, and its low bound is not carried across. A Set has no host form and gives
// an invalid QVariant.
QVariant Value::toVariant() const {
    switch (t) {
    case VType::Null:
    case VType::Empty:
        return QVariant();
    case VType::Bool:
        return b;
    case VType::Int:
    case VType::Object:
        return qlonglong(i);
    case VType::Float:
        return d;
    case VType::Date:
        return fromDateTimeValue(d);
    case VType::Char:
        return QString(QChar(char16_t(i)));
    case VType::Str:
        return s;
    case VType::Array: {
        QVariantList l;
        for (const Value& v : arrayData()->items)
            l.append(v.toVariant());
        return l;
    }
    case VType::Set:
        return QVariant();
    case VType::Ref:
        return ref->toVariant();
    }
    return QVariant();
}

Value Value::fromVariant(const QVariant& v) {
    // An invalid or null QVariant becomes Null, never Unassigned.
    if (!v.isValid() || v.isNull())
        return Value();
    switch (v.typeId()) {
    case QMetaType::Bool:
        return Value(v.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        // Every integer width is widened to int64_t through toLongLong.
        return Value(int64_t(v.toLongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return Value(v.toDouble());
    case QMetaType::QDateTime:
        return Value::date(toDateTimeValue(v.toDateTime()));
    case QMetaType::QDate:
        return Value::date(toDateTimeValue(v.toDate().startOfDay()));
    case QMetaType::QTime: // a time of day: day 0 and the fraction
        // 12:00 gives 43200000 / 86400000 = 0.5, the noon fraction on day 0.
        return Value::date(v.toTime().msecsSinceStartOfDay() / 86400000.0);
    case QMetaType::QChar:
        return Value::chr(v.toChar().unicode());
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        std::vector<Value> items;
        // Each element converts recursively, so a QStringList yields an array of Str values with a
        // low bound of 0.
        for (const QVariant& e : v.toList())
            items.push_back(fromVariant(e));
        return Value::array(std::move(items));
    }
    default:
        break;
    }
    // Any other type that QVariant can render as text becomes a Str. Everything else becomes Null.
    if (v.canConvert<QString>())
        return Value(v.toString());
    return Value();
}

double toDateTimeValue(const QDateTime& dt) {
    return qev::ToDayCount(dt);
}

QDateTime fromDateTimeValue(double v) {
    return qev::FromDayCount(v);
}

} // namespace qev::script
