// Run-time support of the compiled nodes: conversions, operations on values
// of dynamic type, calls and the run budget.

#include "platform/script/ScriptNodes.h"

#include <cmath>
#include <limits>
#include <pthread.h>
#include <unordered_set>

namespace qev::script::detail {

// Returns the address below which the native stack counts as exhausted, since the stack grows
// downward from here. The bounds come from the glibc pthread_getattr_np extension.
const char* nativeStackLimit() {
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    pthread_attr_t attr;
    void* low = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        if (pthread_attr_getstack(&attr, &low, &size) != 0)
            low = nullptr;
        pthread_attr_destroy(&attr);
    }
    const char* bottom = static_cast<const char*>(low);
    // The bounds are treated as unknown, or the stack as already deep, when less than twice the
    // reserve lies between here and the stack's low end.
    if (!bottom || here <= bottom + 2 * kNativeStackReserve) {
        // Unknown bounds, or already deep: allow one more megabyte from here.
        return here - 1024 * 1024;
    }
    return bottom + kNativeStackReserve;
}

// Returns without reading the clock when the step limit is not passed and there is neither a
// deadline nor a watch callback. Passing the step limit or the deadline throws a fatal error.
void Ctx::checkBudget() {
    const bool overSteps = stepLimit && steps > stepLimit;
    if (!overSteps && !hasDeadline && !eng->watch)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (overSteps || (hasDeadline && now > deadline)) {
        ScriptError e(msg::budgetExceeded());
        e.fatal = true;
        throw e;
    }
    // The watch callback runs at most once per kWatchInterval. The watching flag keeps it from
    // being entered again while it runs, and Done clears the flag even when the callback throws.
    if (eng->watch && !eng->watching && now >= nextWatch) {
        nextWatch = now + Engine::kWatchInterval;
        eng->watching = true;
        struct Done {
            bool& flag;
            ~Done() { flag = false; }
        } done{eng->watching};
        if (!eng->watch()) {
            ScriptError e(msg::runCancelled());
            e.fatal = true;
            throw e;
        }
    }
}

void Impl::resetMemoryMeter() {
    charged = 0;
    // A budget of zero or less means no limit: the allowance is then the largest int64.
    chargeAllowance = memoryBudget > 0 ? memoryBudget : std::numeric_limits<int64_t>::max();
}

int64_t Impl::liveBytes() const {
    int64_t bytes = 0;
    // Texts and arrays are shared between values: each block counts once.
    std::unordered_set<const void*> seen;
    std::vector<const Value*> todo;
    const auto text = [&](const QString& s) {
        // Counts capacity, not length. Texts that share a buffer count once, keyed by the data
        // pointer.
        if (s.capacity() > 0 && seen.insert(s.constData()).second)
            bytes += int64_t(sizeof(QString)) + int64_t(s.capacity()) * int64_t(sizeof(QChar));
    };
    const auto value = [&](const Value& v) {
        text(v.s);
        // A box that is not an array counts as a SetData.
        if (!v.box || !seen.insert(v.box.get()).second)
            return;
        if (const auto* a = dynamic_cast<const ArrayData*>(v.box.get())) {
            bytes += int64_t(sizeof(ArrayData)) + int64_t(a->items.capacity() * sizeof(Value));
            for (const Value& item : a->items)
                todo.push_back(&item);
        } else {
            bytes += int64_t(sizeof(SetData));
        }
    };
    for (const Value& v : globals)
        value(v);
    // Frames are cleared when they end, so the unused slots hold nothing.
    for (const auto& chunk : stackChunks)
        for (const Value& v : chunk)
            value(v);
    while (!todo.empty()) {
        const Value* v = todo.back();
        todo.pop_back();
        value(*v);
    }
    // Each object this engine owns adds kObjectBytes, plus its lines when it is a TStrings list.
    ObjectTable::instance().forEachOwnedBy(this, [&](const ObjectTable::Entry& e) {
        bytes += kObjectBytes;
        if (const ScriptStrings* list = stringsOf(e)) {
            const QStringList lines = list->lines();
            bytes += int64_t(lines.capacity() * sizeof(QString));
            for (const QString& line : lines)
                text(line);
        }
    });
    return bytes;
}

// Recounts what is live after charges reach the allowance. It throws when live plus the pending
// bytes exceed the budget, and otherwise sets how much may be made before the next walk.
void Impl::measureMemory(int64_t pending, int line, int col) {
    const int64_t live = liveBytes();
    charged = 0;
    if (live + pending > memoryBudget) {
        // What this run made may outlive it (in globals, in objects it did
        // not free): the next charge walks the program again.
        chargeAllowance = 0;
        throw outOfMemory(line, col);
    }
    // A program that holds nearly its whole budget is still walked only
    // after a sixteenth of it was made anew, so that it does not crawl.
    chargeAllowance = std::max(memoryBudget - live, memoryBudget / 16);
}

// The value a fresh variable of type t holds. A static array is filled item by item from low to
// high, and a range of negative size yields an empty one. A dynamic array is an Array value with
// no data.
Value defaultValue(const Type* t) {
    switch (t->kind) {
    case Kind::Integer:
    case Kind::Enum:
        return Value(int64_t(0));
    case Kind::Float:
        return t->isDate ? Value::date(0) : Value(0.0);
    case Kind::Boolean:
        return Value(false);
    case Kind::Char:
        return Value::chr(0);
    case Kind::String:
        return Value(QString());
    case Kind::Class:
        return Value::object(0);
    case Kind::Set:
        return Value::set({});
    case Kind::Array: {
        if (t->dynamic) {
            Value v;
            v.t = VType::Array;
            return v;
        }
        std::vector<Value> items;
        const int64_t n = t->high - t->low + 1;
        items.reserve(size_t(std::max<int64_t>(0, n)));
        for (int64_t k = 0; k < n; ++k)
            items.push_back(defaultValue(t->elem));
        return Value::array(std::move(items), t->low);
    }
    case Kind::Variant:
        return Value::unassigned();
    default:
        return Value();
    }
}

// A deep copy of nested arrays that keeps each low bound; items that are not arrays are copied as
// values.
static Value cloneArray(const Value& v) {
    const ArrayData* a = v.arrayData();
    if (!a)
        return v;
    std::vector<Value> items;
    items.reserve(a->items.size());
    for (const Value& e : a->items)
        items.push_back(e.arrayData() ? cloneArray(e) : e);
    return Value::array(std::move(items), a->low);
}

Value startingValue(const Value& v) {
    return v.arrayData() ? cloneArray(v) : v;
}

// Static arrays are copied on assignment, while dynamic arrays are not copied by this function. A
// Float or Date value takes the declared kind; turning into Float drops the date's format text.
Value copyForAssign(const Value& v, const Type* t) {
    if (t->kind == Kind::Array && !t->dynamic && v.t == VType::Array)
        return cloneArray(v);
    if (t->kind == Kind::Float && (v.t == VType::Float || v.t == VType::Date)) {
        Value r = v;
        r.t = t->isDate ? VType::Date : VType::Float;
        if (r.t == VType::Float)
            r.s.clear(); // a date's format (see Value::s)
        return r;
    }
    return v.deref();
}

Value convertValue(const Value& in, const Type* t, Impl* eng) {
    const Value& v = in.deref();
    // Null or Unassigned becomes the type's default value unless the target is a Variant.
    if (v.isNullOrUnassigned() && t->kind != Kind::Variant)
        return defaultValue(t);
    switch (t->kind) {
    case Kind::Integer:
    case Kind::Enum:
        return v.t == VType::Int ? v : Value(v.toInt());
    case Kind::Float:
        return t->isDate ? Value::date(v.toFloat()) : Value(v.toFloat());
    case Kind::Boolean:
        return v.t == VType::Bool ? v : Value(v.toBool());
    case Kind::Char:
        return Value::chr(v.toChar());
    case Kind::String:
        return v.t == VType::Str ? v : Value(v.toString());
    case Kind::Class: {
        if (v.t != VType::Object && v.t != VType::Int)
            throw ScriptError(msg::cannotConvert(v.typeName(), t->name));
        // Handle 0 is nil. Any other handle must be in the table, and its class must inherit the
        // target class when the target names one.
        if (v.i == 0)
            return Value::object(0);
        const ObjectTable::Entry* e = ObjectTable::instance().find(v.i);
        if (!e)
            throw ScriptError(msg::invalidObject());
        ClassInfo* ci = eng ? eng->classFor(e->desc) : nullptr;
        if (t->cls && (!ci || !ci->inherits(t->cls)))
            throw ScriptError(msg::invalidCast(t->name));
        return Value::object(v.i);
    }
    case Kind::Array: {
        if (v.t != VType::Array)
            throw ScriptError(msg::cannotConvert(v.typeName(), t->name));
        const ArrayData* a = v.arrayData();
        // Without a typed element, or with Variant elements, the array is taken as an assignment
        // copy, without per-item checks.
        if (!a || !t->elem || t->elem->kind == Kind::Variant)
            return copyForAssign(v, t);
        // Items of an untyped array are checked one by one, objects above all:
        // a typed array lets scripts reach members without further checks.
        std::vector<Value> items;
        items.reserve(a->items.size());
        for (const Value& item : a->items)
            items.push_back(convertValue(item, t->elem, eng));
        return Value::array(std::move(items), a->low);
    }
    case Kind::Set:
        if (v.t != VType::Set)
            throw ScriptError(msg::cannotConvert(v.typeName(), t->name));
        return v;
    default:
        return v;
    }
}

static bool isText(const Value& v) {
    return v.t == VType::Str || v.t == VType::Char;
}

static bool isText(const Value& v);

// What an Unassigned operand stands for beside `other`: '' beside a text, 0
// otherwise.
static const Value& assignedOperand(const Value& v, const Value& other) {
    static const Value zero(int64_t(0)), empty{QString()};
    if (v.t != VType::Empty)
        return v;
    return isText(other) ? empty : zero;
}

// Operators on variants. Null on either side gives Null. Add joins two texts under the length
// limit, or unites two sets; otherwise it falls through to the numeric case shared with Sub and
// Mul.
Value variantBinary(Op op, const Value& ai, const Value& bi) {
    const Value& a = assignedOperand(ai.deref(), bi.deref());
    const Value& b = assignedOperand(bi.deref(), ai.deref());
    if (a.t == VType::Null || b.t == VType::Null)
        return Value();
    switch (op) {
    case Op::Add:
        if (isText(a) && isText(b)) {
            QString s = a.toString();
            const QString t = b.toString();
            checkStringLength(int64_t(s.size()) + t.size());
            return Value(s + t);
        }
        if (a.t == VType::Set && b.t == VType::Set)
            return Value::set(a.setBits() | b.setBits());
        [[fallthrough]];
    case Op::Sub:
    case Op::Mul: {
        // For sets, Sub is difference and Mul is intersection.
        if (a.t == VType::Set && b.t == VType::Set)
            return Value::set(op == Op::Sub ? (a.setBits() & ~b.setBits())
                                            : (a.setBits() & b.setBits()));
        const bool ai = a.t == VType::Int || a.t == VType::Bool;
        const bool bi2 = b.t == VType::Int || b.t == VType::Bool;
        int64_t x, y;
        // Integer and Boolean operands use wrapping 64-bit arithmetic; any other pair is computed
        // as floats.
        if (ai && bi2) {
            x = a.toInt();
            y = b.toInt();
            return Value(op == Op::Add   ? wrapAdd(x, y)
                         : op == Op::Sub ? wrapSub(x, y)
                                         : wrapMul(x, y));
        }
        // Text operands convert to numbers, as variants do.
        const double fx = a.toFloat(), fy = b.toFloat();
        const double r = op == Op::Add ? fx + fy : op == Op::Sub ? fx - fy : fx * fy;
        const bool dateA = a.t == VType::Date, dateB = b.t == VType::Date;
        // Exactly one date operand gives a date, so a date plus 1 is the next day, and a date
        // minus a date gives a plain number of days.
        if ((dateA != dateB) && op != Op::Mul)
            return Value::date(r);
        return Value(r);
    }
    case Op::Div: {
        const double y = b.toFloat();
        if (y == 0)
            throw ScriptError(msg::divisionByZero());
        return Value(a.toFloat() / y);
    }
    case Op::IntDiv:
    case Op::Mod: {
        const int64_t x = a.toInt(), y = b.toInt();
        if (y == 0)
            throw ScriptError(msg::divisionByZero());
        // Division by -1 is done apart because the smallest int64 divided by -1 overflows in C++;
        // wrapSub(0, x) negates it with wrap-around, and any x mod -1 is 0.
        if (y == -1)
            return Value(op == Op::IntDiv ? wrapSub(0, x) : int64_t(0));
        return Value(op == Op::IntDiv ? x / y : x % y);
    }
    case Op::And:
    case Op::Or:
    case Op::Xor:
        if (a.t == VType::Bool && b.t == VType::Bool)
            return Value(op == Op::And ? (a.b && b.b) : op == Op::Or ? (a.b || b.b) : (a.b != b.b));
        {
            const int64_t x = a.toInt(), y = b.toInt();
            return Value(op == Op::And ? x & y : op == Op::Or ? x | y : x ^ y);
        }
    case Op::Shl:
        // The shift count is masked to 0..63 and the shift is done unsigned, so shr fills with
        // zeros: -1 shr 60 gives 15.
        return Value(int64_t(uint64_t(a.toInt()) << (b.toInt() & 63)));
    case Op::Shr:
        return Value(int64_t(uint64_t(a.toInt()) >> (b.toInt() & 63)));
    default:
        return Value(variantCompare(op, a, b));
    }
}

bool variantCompare(Op op, const Value& ai, const Value& bi) {
    const Value& a = assignedOperand(ai.deref(), bi.deref());
    const Value& b = assignedOperand(bi.deref(), ai.deref());
    // Null equals only Null, and any ordering comparison with Null is false.
    if (a.t == VType::Null || b.t == VType::Null) {
        const bool both = a.t == b.t;
        if (op == Op::Eq)
            return both;
        if (op == Op::Ne)
            return !both;
        return false;
    }
    if (op == Op::In)
        return a.toInt() >= 0 && a.toInt() < 256 && b.setBits().test(size_t(a.toInt()));
    int c = 0;
    if (isText(a) && isText(b)) {
        // QString::compare orders by UTF-16 code units and is case-sensitive.
        c = a.toString().compare(b.toString());
    } else if (a.t == VType::Set || b.t == VType::Set) {
        return setCompare(op, a.setBits(), b.setBits());
    } else if (a.t == VType::Object || b.t == VType::Object) {
        const int64_t x = a.toInt(), y = b.toInt();
        c = x < y ? -1 : x > y ? 1 : 0;
    } else if ((a.t == VType::Int || a.t == VType::Bool) &&
               (b.t == VType::Int || b.t == VType::Bool)) {
        const int64_t x = a.toInt(), y = b.toInt();
        c = x < y ? -1 : x > y ? 1 : 0;
    } else {
        // Compares as numbers. If either operand fails to convert, the two texts' comparison
        // result stands in as x, measured against 0.
        double x, y;
        try {
            x = a.toFloat();
            y = b.toFloat();
        } catch (const ScriptError&) {
            // A text that is not a number compares as text.
            const int t = a.toString().compare(b.toString());
            x = t;
            y = 0;
        }
        c = x < y ? -1 : x > y ? 1 : 0;
    }
    return op == Op::Eq   ? c == 0
           : op == Op::Ne ? c != 0
           : op == Op::Lt ? c < 0
           : op == Op::Gt ? c > 0
           : op == Op::Le ? c <= 0
                          : c >= 0;
}

// Each item is a value or a range lo..hi, and a range with hi < lo adds nothing. A bound outside
// 0..255 fails and reports that bound: [3..5] sets bits 3, 4 and 5, while [3..300] reports 300.
Value SetLiteral::eval(Ctx& c) {
    std::bitset<256> bits;
    for (auto& it : items) {
        const int64_t lo = it.first->evalInt(c);
        const int64_t hi = it.second ? it.second->evalInt(c) : lo;
        if (lo < 0 || lo > 255 || hi < 0 || hi > 255)
            fail(msg::indexOutOfRange(lo < 0 || lo > 255 ? lo : hi));
        for (int64_t k = lo; k <= hi; ++k)
            bits.set(size_t(k));
    }
    return Value::set(bits);
}

Flow RaiseStmt::exec(Ctx& c) {
    // A bare raise throws again the message and object of the exception being handled, with the
    // text "Exception" when there is no message.
    if (!what) {
        ScriptError again(c.exceptionMessage.isEmpty() ? QStringLiteral("Exception")
                                                       : c.exceptionMessage,
                          line, col);
        again.object = c.exceptionObject;
        throw again;
    }
    Value v = what->eval(c);
    QString text;
    int64_t object = 0;
    // The message of a raised object is its MESSAGE property when its class has one, and otherwise
    // its class name.
    if (v.t == VType::Object && v.i != 0) {
        const ObjectTable::Entry& e = objectOf(v);
        ClassInfo* ci = c.eng->classFor(e.desc);
        if (ci) {
            auto p = ci->props.constFind(QStringLiteral("MESSAGE"));
            text =
                p != ci->props.constEnd() ? p->desc->get(e.ptr, p->idx, {}).toString() : ci->name;
        }
        object = v.i; // handlers may catch it by class; freed when handled
    } else {
        text = v.toString();
    }
    ScriptError raised(text, line, col);
    raised.object = object;
    throw raised;
}

// The object a handler sees. The raised object is reused while the table still holds it. Otherwise
// a new Exception is created with the message and adopted by this engine; without that class, or
// if creation fails, the error is thrown again as plain text.
int64_t exceptionObjectFor(Ctx& c, const ScriptError& e) {
    if (e.object && ObjectTable::instance().find(e.object))
        return e.object;
    ClassInfo* ci = c.eng->classNamed(QStringLiteral("Exception"));
    std::shared_ptr<void> p = ci ? ci->desc->create({Value(e.message)}) : nullptr;
    if (!p)
        throw ScriptError(e.message, e.line, e.column);
    return ObjectTable::instance().adopt(std::move(p), ci->desc, c.eng);
}

void releaseExceptionObject(int64_t handle) {
    const ObjectTable::Entry* e = handle ? ObjectTable::instance().find(handle) : nullptr;
    // Only objects a script created are released; objects a host lends stay in the table.
    if (e && e->owned)
        ObjectTable::instance().release(handle);
}

// The bytes that a copy of `v` made by startingValue holds.
static int64_t startingBytes(const Value& v) {
    // Counts only array blocks and their nested arrays, since startingValue clones arrays and
    // copies other values as they are.
    const ArrayData* a = v.arrayData();
    if (!a)
        return 0;
    int64_t bytes = int64_t(sizeof(ArrayData) + a->items.size() * sizeof(Value));
    for (const Value& item : a->items)
        bytes += startingBytes(item);
    return bytes;
}

// Works out once how a new frame is set up. The argument slots are skipped, and slots whose
// initial value is Null are skipped too. A slot holding only a type tag (no integer, text or box)
// is recorded as tagged; the rest are copied. copiedBytes is the size of the array copies that
// startingValue makes.
void Routine::planFrame() {
    tagged.clear();
    copied.clear();
    copiedBytes = 0;
    // Slot 0 is not skipped; slots 1 to the number of parameters are.
    const int first = 1 + int(sig.params.size());
    for (int k = 0; k < frameSize; ++k) {
        if (k > 0 && k < first)
            continue; // the arguments fill these
        const Value& v = init[size_t(k)];
        if (v.t == VType::Null)
            continue;
        if (v.i == 0 && v.s.isNull() && !v.box)
            tagged.push_back({k, v.t});
        else
            copied.push_back(k);
        copiedBytes += startingBytes(v);
    }
}

} // namespace qev::script::detail
