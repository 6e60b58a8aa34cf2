/*
 * Writes a StreamedComponent as a component stream and reads one back. writeComponent emits the
 * signature, then the two names through putShort, then each property's name and value through
 * putValue, which picks a tag for each value type and recurses into lists. readComponent walks the
 * same layout with a Reader that keeps a position in the bytes and throws StreamError on any
 * overrun. Both sides share the Tag numbers and kMaxDepth, so list nesting that one side accepts
 * is accepted by the other. Only childless components are handled: writing ends with an empty
 * child list, and reading refuses any other.
 */
#include "uComponentStream.h"

#include "platform/Windows1252.h"

#include <QtEndian>

namespace qev::reports {

namespace {

// Tag bytes that come before each value; 0 also marks the end of lists, of properties and of
// children.
enum Tag : quint8 {
    vaNull = 0,
    vaList = 1,
    vaInt8 = 2,
    vaInt16 = 3,
    vaInt32 = 4,
    vaString = 6,
    vaIdent = 7,
    vaFalse = 8,
    vaTrue = 9,
    vaBinary = 10,
    vaLString = 12,
    vaInt64 = 19,
};

// Nested lists deeper than this are refused: no real component needs them.
constexpr int kMaxDepth = 32;

// Appends v in little-endian order whatever the host's byte order; put<qint16>(out, 200) appends
// C8 00.
template <class T>
void put(QByteArray& out, T v) {
    char buf[sizeof(T)];
    qToLittleEndian<T>(v, buf);
    out.append(buf, sizeof(T));
}

// The length byte counts Windows-1252 bytes after conversion, so at most 255 bytes fit; a longer
// name throws instead of letting the length byte wrap.
void putShort(QByteArray& out, const QString& text) {
    const QByteArray b = ToWindows1252(text);
    if (b.size() > 255)
        throw StreamError("name longer than 255 characters");
    out.append(char(b.size()));
    out.append(b);
}

// depth counts the enclosing lists; a top-level property value starts at 0.
void putValue(QByteArray& out, const StreamValue& v, int depth) {
    if (depth > kMaxDepth)
        throw StreamError("lists nested too deep");
    // Tested before the switch because an identifier is a user type that would otherwise reach the
    // default branch and be written as a plain text.
    if (v.canConvert<StreamIdent>() && v.userType() == qMetaTypeId<StreamIdent>()) {
        out.append(char(vaIdent));
        putShort(out, v.value<StreamIdent>().name);
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Bool:
        out.append(char(v.toBool() ? vaTrue : vaFalse));
        return;
    case QMetaType::Int:
    case QMetaType::LongLong:
    // Picks the smallest integer tag that holds the value: 100 becomes 02 64, 200 becomes 03 C8
    // 00, 70000 takes vaInt32, and anything past the 32-bit range takes vaInt64.
    case QMetaType::UInt: {
        const qlonglong n = v.toLongLong();
        if (n >= -128 && n <= 127) {
            out.append(char(vaInt8));
            out.append(char(qint8(n)));
        } else if (n >= -32768 && n <= 32767) {
            out.append(char(vaInt16));
            put<qint16>(out, qint16(n));
        } else if (n >= INT32_MIN && n <= INT32_MAX) {
            out.append(char(vaInt32));
            put<qint32>(out, qint32(n));
        } else {
            out.append(char(vaInt64));
            put<qint64>(out, n);
        }
        return;
    }
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        out.append(char(vaBinary));
        put<qint32>(out, qint32(b.size()));
        out.append(b);
        return;
    }
    // Items follow, each with its own tag, and a vaNull byte closes the list, so an empty list is
    // the two bytes 01 00.
    case QMetaType::QVariantList: {
        out.append(char(vaList));
        for (const QVariant& item : v.toList())
            putValue(out, item, depth + 1);
        out.append(char(vaNull));
        return;
    }
    // Any other type, a double for example, is written as its text: up to 255 bytes in the short
    // form, longer texts with a 32-bit length.
    default: {
        const QByteArray b = ToWindows1252(v.toString());
        if (b.size() <= 255) {
            out.append(char(vaString));
            out.append(char(b.size()));
        } else {
            out.append(char(vaLString));
            put<qint32>(out, qint32(b.size()));
        }
        out.append(b);
    }
    }
}

// Sequential cursor over the bytes. It holds a reference, so the array must outlive the reader,
// and at_ only moves forward.
class Reader {
public:
    explicit Reader(const QByteArray& b) : b_(b) {}
    // Returns a pointer to the next n bytes and moves past them; the n < 0 test keeps a negative
    // length, read from a vaBinary or vaLString header, from passing the bounds check.
    const char* take(qsizetype n) {
        if (n < 0 || b_.size() - at_ < n)
            throw StreamError("component stream ends early");
        const char* p = b_.constData() + at_;
        at_ += n;
        return p;
    }
    template <class T>
    T num() {
        return qFromLittleEndian<T>(take(sizeof(T)));
    }
    quint8 byte() { return quint8(*take(1)); }
    // A length byte, then that many bytes decoded as Windows-1252.
    QString shortText() {
        const int n = byte();
        return FromWindows1252(QByteArray(take(n), n));
    }
    // Every integer tag yields a qlonglong, so a number reads back with the same type whatever
    // width it had in the stream.
    StreamValue value(int depth) {
        if (depth > kMaxDepth)
            throw StreamError("lists nested too deep");
        switch (byte()) {
        // Reads items until the closing vaNull, which peek leaves in place and the following
        // byte() consumes.
        case vaList: {
            QVariantList items;
            while (peek() != vaNull)
                items.append(value(depth + 1));
            byte();
            return items;
        }
        case vaInt8:
            return qlonglong(qint8(byte()));
        case vaInt16:
            return qlonglong(num<qint16>());
        case vaInt32:
            return qlonglong(num<qint32>());
        case vaInt64:
            return qlonglong(num<qint64>());
        case vaString:
            return shortText();
        case vaIdent:
            return QVariant::fromValue(StreamIdent{shortText()});
        case vaFalse:
            return false;
        case vaTrue:
            return true;
        case vaBinary: {
            const qint32 n = num<qint32>();
            return QByteArray(take(n), n);
        }
        case vaLString: {
            const qint32 n = num<qint32>();
            return FromWindows1252(QByteArray(take(n), n));
        }
        default:
            throw StreamError("unknown value in component stream");
        }
    }
    // Looks at the next byte without consuming it; it throws at the end of the data, so loops that
    // wait for vaNull cannot run past it.
    quint8 peek() {
        if (at_ >= b_.size())
            throw StreamError("component stream ends early");
        return quint8(b_.at(at_));
    }

private:
    const QByteArray& b_;
    qsizetype at_ = 0;
};

} // namespace

// Linear, case-insensitive search. When a name repeats, the first match wins; an invalid QVariant
// means the property is absent.
StreamValue StreamedComponent::property(const QString& name) const {
    for (const auto& [n, v] : properties)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return StreamValue();
}

QByteArray writeComponent(const StreamedComponent& c) {
    // The four-byte signature that readComponent checks for.
    QByteArray out("TPF0");
    putShort(out, c.className);
    putShort(out, c.name);
    for (const auto& [name, value] : c.properties) {
        putShort(out, name);
        putValue(out, value, 0);
    }
    out.append(char(vaNull)); // end of properties
    out.append(char(vaNull)); // no children
    return out;
}

// Every failure throws, so a caller never receives a partly read component.
StreamedComponent readComponent(const QByteArray& bytes) {
    if (!bytes.startsWith("TPF0"))
        throw StreamError("not a component stream");
    Reader r(bytes);
    r.take(4);
    StreamedComponent c;
    c.className = r.shortText();
    c.name = r.shortText();
    while (r.peek() != vaNull) {
        const QString name = r.shortText();
        c.properties.append({name, r.value(0)});
    }
    r.byte(); // end of the properties
    if (r.byte() != vaNull)
        throw StreamError("saved components hold no children");
    return c;
}

} // namespace qev::reports
