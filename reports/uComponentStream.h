#pragma once
// The binary component-stream format that saved-data blocks hold (the format
// of form resources): "TPF0", the class name and the component name as short
// texts, then properties (name, tagged value) up to a zero byte, then the
// children up to a zero byte. Texts are 8-bit (Windows-1252).
//
// Value tags used here: 0 end of a list, 1 list, 2/3/4/19 8/16/32/64-bit
// integer, 6 short text, 7 identifier, 8 False, 9 True, 10 binary (32-bit
// length and bytes), 12 long text (32-bit length).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <stdexcept>

namespace qev::reports {

struct StreamError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An identifier value (an enumeration's name), apart from texts.
struct StreamIdent {
    QString name;
};

// A value read from or written to a stream: qlonglong, QString, bool,
// QByteArray (binary), StreamIdent, or a QVariantList (a list of values).
using StreamValue = QVariant;

struct StreamedComponent {
    QString className;
    QString name;
    QList<QPair<QString, StreamValue>> properties; // in stream order

    StreamValue property(const QString& name) const; // any case; invalid when absent
    void add(const QString& name, const StreamValue& value) { properties.append({name, value}); }
};

QByteArray writeComponent(const StreamedComponent& component);
// Raises StreamError when the bytes are no component stream or end early.
StreamedComponent readComponent(const QByteArray& bytes);

} // namespace qev::reports

Q_DECLARE_METATYPE(qev::reports::StreamIdent)
