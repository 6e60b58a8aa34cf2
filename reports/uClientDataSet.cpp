/*
 * Holds a table in memory: field definitions, raw records and a view. The view is the list of raw
 * row indexes that pass the filter, the master link and the range, sorted by the index fields, and
 * the cursor is a position in it. Changing the filter, index, range, master or records rebuilds
 * the view while the dataset is open and puts the cursor back on the first record. Edit and Insert
 * work on a buffer that post writes into the records. packet and setPacket turn the whole table
 * into a little-endian byte packet and back.
 */
#include "uClientDataSet.h"

#include <QDataStream>
#include <QDateTime>
#include <QRegularExpression>
#include <QtEndian>
#include <algorithm>

namespace qev::reports {

namespace {

using report::FieldType;

// A packet starts with these bytes followed by one version byte; isPacket accepts only kVersion.
const QByteArray kMagic("QCDS");
constexpr quint8 kVersion = 1;

// Orders two values and returns -1, 0 or 1. Null or invalid values come first and equal each
// other. Numbers and booleans compare as doubles, so 2 equals 2.0. Dates compare with dates, times
// with times and date-times with date-times. Anything else compares as text, where "10" comes
// before "9".
int compareValues(const QVariant& a, const QVariant& b) {
    const bool an = a.isNull() || !a.isValid(), bn = b.isNull() || !b.isValid();
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    const auto numeric = [](const QVariant& v) {
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Bool:
            return true;
        default:
            return false;
        }
    };
    if (numeric(a) && numeric(b)) {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.typeId() == b.typeId() &&
        (a.typeId() == QMetaType::QDate || a.typeId() == QMetaType::QTime)) {
        const auto c = QVariant::compare(a, b);
        return c == QPartialOrdering::Less ? -1 : (c == QPartialOrdering::Greater ? 1 : 0);
    }
    if (a.typeId() == QMetaType::QDateTime && b.typeId() == QMetaType::QDateTime) {
        const auto x = a.toDateTime(), y = b.toDateTime();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const int c = a.toString().compare(b.toString());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// A value as its field holds it.
QVariant coerce(const FieldDef& def, const QVariant& v) {
    // Null and invalid both become the one null value, whatever the field's type.
    if (!v.isValid() || v.isNull())
        return QVariant();
    switch (def.type) {
    case FieldType::String: {
        const QString s = v.toString();
        // A string is cut to the field size unless the field is memo or has no size: size 3 turns
        // "abcdef" into "abc".
        return def.size > 0 && !def.memo ? s.left(def.size) : s;
    }
    case FieldType::Integer:
        return v.toLongLong();
    case FieldType::Float:
    case FieldType::Currency:
        return v.toDouble();
    case FieldType::Boolean:
        return v.toBool();
    case FieldType::DateTime:
        return v.toDateTime();
    // Packets hold dates as day numbers and times as milliseconds of the day.
    case FieldType::Date:
        return v.typeId() == QMetaType::LongLong ? QDate::fromJulianDay(v.toLongLong())
                                                 : v.toDate();
    case FieldType::Time:
        return v.typeId() == QMetaType::LongLong
                   ? QTime::fromMSecsSinceStartOfDay(int(v.toLongLong()))
                   : v.toTime();
    }
    return v;
}

// Reads a packet front to back. Each read checks that enough bytes remain and raises DataSetError
// instead of reading past the end. It keeps a reference, so the array must live as long as the
// reader.
class Reader {
public:
    explicit Reader(const QByteArray& b) : b_(b) {}
    // Negative lengths count as not available.
    bool has(qsizetype n) const { return n >= 0 && b_.size() - at_ >= n; }
    template <class T>
    T num() {
        if (!has(sizeof(T)))
            throw DataSetError(QStringLiteral("Paquete de datos incorrecto"));
        T v = qFromLittleEndian<T>(b_.constData() + at_);
        at_ += sizeof(T);
        return v;
    }
    QByteArray bytes(qsizetype n) {
        if (!has(n))
            throw DataSetError(QStringLiteral("Paquete de datos incorrecto"));
        QByteArray r = b_.mid(at_, n);
        at_ += n;
        return r;
    }
    bool atEnd() const { return at_ == b_.size(); }

private:
    const QByteArray& b_;
    qsizetype at_ = 0;
};

// Appends v's bytes in little-endian order, whatever the host's order.
template <class T>
void put(QByteArray& out, T v) {
    char buf[sizeof(T)];
    qToLittleEndian<T>(v, buf);
    out.append(buf, sizeof(T));
}

} // namespace

// Doubles each single quote and encloses the text: O'Neil gives 'O''Neil', the literal form that
// setFilter reads back.
QString quotedText(const QString& text) {
    QString r = text;
    r.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + r + QLatin1Char('\'');
}

// Existing rows are dropped, since they were laid out for the old fields.
void ClientDataSet::setFieldDefs(std::vector<FieldDef> defs) {
    close();
    defs_ = std::move(defs);
    rows_.clear();
}

// Every existing row gets a null for the new field at its end; the dataset is left closed.
void ClientDataSet::addFieldDef(const FieldDef& def) {
    close();
    defs_.push_back(def);
    for (QVariantList& r : rows_)
        r.append(QVariant());
}

// With no fields it raises and stays closed; otherwise it is open and empty.
void ClientDataSet::createDataSet() {
    state_ = State::Inactive;
    rows_.clear();
    if (defs_.empty())
        throw DataSetError(QStringLiteral("No hay definiciones de campos"));
    state_ = State::Browse;
    rebuildView();
}

// Only the view and the cursor go; fields, records, filter, index and range stay for the next
// open.
void ClientDataSet::close() {
    state_ = State::Inactive;
    view_.clear();
    pos_ = 0;
}

// Opening needs field definitions, even when there are no records.
void ClientDataSet::open() {
    if (defs_.empty())
        throw DataSetError(
            QStringLiteral("Faltan el proveedor de datos o el paquete de datos del conjunto"));
    state_ = State::Browse;
    rebuildView();
}

void ClientDataSet::emptyDataSet() {
    rows_.clear();
    if (active())
        rebuildView();
}

// The packet holds the magic bytes, the version and a 32-bit field count. Each field then has a
// 16-bit byte length and its UTF-8 name, a type byte, a 32-bit size (negative written as 0) and a
// memo byte. Next come a 32-bit record count and each value as a tag byte and its data: 0 null, 1
// a 32-bit length and UTF-8 text, 2 a 64-bit integer, 3 a double's bits, 4 a byte, 5 milliseconds
// since the epoch.
QByteArray ClientDataSet::packet() const {
    QByteArray out = kMagic;
    out.append(char(kVersion));
    put<quint32>(out, quint32(defs_.size()));
    for (const FieldDef& d : defs_) {
        const QByteArray name = d.name.toUtf8().left(0xFFFF);
        put<quint16>(out, quint16(name.size()));
        out.append(name);
        out.append(char(d.type));
        put<quint32>(out, quint32(qMax(0, d.size)));
        out.append(char(d.memo ? 1 : 0));
    }
    put<quint32>(out, quint32(rows_.size()));
    for (const QVariantList& row : rows_)
        for (size_t f = 0; f < defs_.size(); ++f) {
            const QVariant& v = row.at(qsizetype(f));
            if (!v.isValid() || v.isNull()) {
                out.append(char(0));
                continue;
            }
            switch (defs_[f].type) {
            case FieldType::String: {
                const QByteArray s = v.toString().toUtf8();
                out.append(char(1));
                put<quint32>(out, quint32(s.size()));
                out.append(s);
                break;
            }
            case FieldType::Integer:
                out.append(char(2));
                put<qint64>(out, v.toLongLong());
                break;
            case FieldType::Float:
            case FieldType::Currency: {
                out.append(char(3));
                const double d = v.toDouble();
                quint64 bits;
                memcpy(&bits, &d, sizeof bits);
                put<quint64>(out, bits);
                break;
            }
            case FieldType::Boolean:
                out.append(char(4));
                out.append(char(v.toBool() ? 1 : 0));
                break;
            case FieldType::DateTime:
                out.append(char(5));
                put<qint64>(out, v.toDateTime().toMSecsSinceEpoch());
                break;
            // Dates and times travel as tag-2 integers, a day number and milliseconds of the day;
            // setPacket turns them back through coerce by the field's type.
            case FieldType::Date:
                out.append(char(2));
                put<qint64>(out, v.toDate().toJulianDay());
                break;
            case FieldType::Time:
                out.append(char(2));
                put<qint64>(out, v.toTime().msecsSinceStartOfDay());
                break;
            }
        }
    return out;
}

// A packet must be longer than the magic bytes, start with them and carry this version.
bool ClientDataSet::isPacket(const QByteArray& bytes) {
    return bytes.size() > kMagic.size() && bytes.startsWith(kMagic) &&
           quint8(bytes.at(kMagic.size())) == kVersion;
}

// The whole packet is read into locals first. Fields and records are replaced only when it parsed
// to its last byte, so a bad packet leaves the dataset as it was.
void ClientDataSet::setPacket(const QByteArray& packet) {
    if (!isPacket(packet))
        throw DataSetError(QStringLiteral("Paquete de datos incorrecto"));
    Reader r(packet);
    r.bytes(kMagic.size() + 1);
    const quint32 fields = r.num<quint32>();
    // Each field definition takes at least 8 bytes, so a field count the rest of the packet cannot
    // hold is refused before the loop.
    if (!r.has(qsizetype(fields) * 8))
        throw DataSetError(QStringLiteral("Paquete de datos incorrecto"));
    std::vector<FieldDef> defs;
    for (quint32 i = 0; i < fields; ++i) {
        FieldDef d;
        d.name = QString::fromUtf8(r.bytes(r.num<quint16>()));
        const quint8 type = r.num<quint8>();
        if (type > quint8(FieldType::Time))
            throw DataSetError(QStringLiteral("Paquete de datos incorrecto"));
        d.type = FieldType(type);
        // Sizes are capped at 2^30 so that the int cannot overflow.
        d.size = int(qMin<quint32>(r.num<quint32>(), 1u << 30));
        d.memo = r.num<quint8>() != 0;
        defs.push_back(d);
    }
    const quint32 count = r.num<quint32>();
    // Each value takes at least its tag byte, so count times fields bytes must remain; this also
    // bounds the reserve below.
    if (fields > 0 && !r.has(qsizetype(count) * fields))
        throw DataSetError(QStringLiteral("Paquete de datos incorrecto"));
    std::vector<QVariantList> rows;
    rows.reserve(fields > 0 ? count : 0);
    // With no fields no records are read, so the count is skipped, and the end check below then
    // requires the packet to end right after it.
    for (quint32 n = 0; n < count && fields > 0; ++n) {
        QVariantList row;
        row.reserve(fields);
        for (quint32 f = 0; f < fields; ++f) {
            switch (r.num<quint8>()) {
            case 0:
                row.append(QVariant());
                break;
            case 1:
                row.append(QString::fromUtf8(r.bytes(r.num<quint32>())));
                break;
            case 2:
                row.append(qlonglong(r.num<qint64>()));
                break;
            case 3: {
                const quint64 bits = r.num<quint64>();
                double d;
                memcpy(&d, &bits, sizeof d);
                row.append(d);
                break;
            }
            case 4:
                row.append(r.num<quint8>() != 0);
                break;
            case 5:
                row.append(QDateTime::fromMSecsSinceEpoch(r.num<qint64>()));
                break;
            default:
                throw DataSetError(QStringLiteral("Paquete de datos incorrecto"));
            }
            // Each value is coerced to its field: a tag-2 integer in a Date field becomes a QDate
            // from its day number.
            row.last() = coerce(defs[f], row.last());
        }
        rows.push_back(std::move(row));
    }
    if (!r.atEnd())
        throw DataSetError(QStringLiteral("Paquete de datos incorrecto"));
    defs_ = std::move(defs);
    rows_ = std::move(rows);
    // A packet with no fields leaves the dataset closed.
    state_ = defs_.empty() ? State::Inactive : State::Browse;
    if (active())
        rebuildView();
}

// Short lists are padded with nulls and long ones cut to the field count. The record goes to the
// raw end and, when the dataset is open, the cursor returns to the first record.
void ClientDataSet::appendRecord(QVariantList values) {
    values.resize(qsizetype(defs_.size()));
    for (size_t f = 0; f < defs_.size(); ++f)
        values[qsizetype(f)] = coerce(defs_[f], values[qsizetype(f)]);
    rows_.push_back(std::move(values));
    if (active())
        rebuildView();
}

// The raw row index of the cursor's record; -1 at the end or when closed.
int ClientDataSet::rowId() const {
    return eof() ? -1 : view_[size_t(pos_)];
}

// Reads a raw row, ignoring the view and the edit buffer; an out-of-range row or field gives null.
QVariant ClientDataSet::rowValue(int row, int field) const {
    if (row < 0 || row >= int(rows_.size()) || field < 0 || field >= int(defs_.size()))
        return QVariant();
    return rows_[size_t(row)].at(field);
}

// Writes a raw row without rebuilding the view, so the filter and the order see the value only on
// the next rebuild.
void ClientDataSet::setRowValue(int row, int field, const QVariant& value) {
    if (row < 0 || row >= int(rows_.size()) || field < 0 || field >= int(defs_.size()))
        throw DataSetError(QStringLiteral("Registro o campo inexistente"));
    rows_[size_t(row)][field] = coerce(defs_[size_t(field)], value);
}

// Fields are matched by name in any case, the first match winning, and fields the other dataset
// lacks are null. Records are appended after the existing ones.
void ClientDataSet::copyRecordsFrom(const ClientDataSet& other) {
    std::vector<int> from;
    for (const FieldDef& d : defs_) {
        int k = -1;
        for (size_t i = 0; i < other.defs_.size() && k < 0; ++i)
            if (other.defs_[i].name.compare(d.name, Qt::CaseInsensitive) == 0)
                k = int(i);
        from.push_back(k);
    }
    for (const QVariantList& src : other.rows_) {
        QVariantList row;
        for (size_t f = 0; f < defs_.size(); ++f)
            row.append(from[f] >= 0 ? coerce(defs_[f], src.at(from[f])) : QVariant());
        rows_.push_back(std::move(row));
    }
    if (active())
        rebuildView();
}

// Unknown names raise only when fields are defined. With none, the names are kept, and indexFields
// later skips any that still do not exist.
void ClientDataSet::setIndexFieldNames(const QString& names) {
    for (const QString& n : names.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (fieldIndex(n.trimmed()) < 0 && !defs_.empty())
            throw DataSetError(QStringLiteral("Campo no encontrado: ") + n.trimmed());
    indexNames_ = names;
    if (active())
        rebuildView();
}

// Takes only two forms: 'FIELD is null' in any case, and 'FIELD = literal', where the literal is a
// quoted text using '' for a quote, or a number. NAME = 'O''Neil' keeps the rows whose NAME is
// O'Neil, and QTY = 5 compares as the double 5. Blank text clears the filter. Text of another
// form, or an unknown field, raises and keeps the old filter.
void ClientDataSet::setFilter(const QString& text) {
    static const QRegularExpression isNull(
        QStringLiteral("^\\s*([A-Za-z_][A-Za-z0-9_]*)\\s+is\\s+null\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression equals(QStringLiteral(
        "^\\s*([A-Za-z_][A-Za-z0-9_]*)\\s*=\\s*('(?:[^']|'')*'|[-+]?[0-9]+(?:\\.[0-9]+)?)\\s*$"));
    if (text.trimmed().isEmpty()) {
        filterText_.clear();
        filterField_ = -1;
    } else {
        auto m = isNull.match(text);
        const bool null = m.hasMatch();
        if (!null)
            m = equals.match(text);
        if (!m.hasMatch())
            throw DataSetError(QStringLiteral("Filtro no válido: ") + text);
        const int field = fieldIndex(m.captured(1));
        if (field < 0)
            throw DataSetError(QStringLiteral("Campo no encontrado: ") + m.captured(1));
        filterText_ = text;
        filterField_ = field;
        filterIsNull_ = null;
        if (!null) {
            QString lit = m.captured(2);
            if (lit.startsWith(QLatin1Char('\'')))
                filterValue_ =
                    lit.mid(1, lit.size() - 2).replace(QLatin1String("''"), QLatin1String("'"));
            else
                filterValue_ = lit.toDouble();
        }
    }
    if (active())
        rebuildView();
}

// A row passes when its index key is neither below start nor above end, each compared over as many
// values as that list holds; an empty list sets no limit on its side.
void ClientDataSet::setRange(const QVariantList& start, const QVariantList& end) {
    ranged_ = true;
    rangeStart_ = start;
    rangeEnd_ = end;
    if (active())
        rebuildView();
}

void ClientDataSet::cancelRange() {
    ranged_ = false;
    if (active())
        rebuildView();
}

// The master is only stored; its current record is read on each rebuild.
void ClientDataSet::setMaster(report::DataSet* master, const QString& masterFields) {
    master_ = master;
    masterFields_ = masterFields;
    if (active())
        rebuildView();
}

// Index names that are not fields are skipped.
std::vector<int> ClientDataSet::indexFields() const {
    std::vector<int> r;
    for (const QString& n : indexNames_.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const int i = fieldIndex(n.trimmed());
        if (i >= 0)
            r.push_back(i);
    }
    return r;
}

QVariantList ClientDataSet::indexKey(int row) const {
    QVariantList key;
    for (int f : indexFields())
        key.append(rows_[size_t(row)].at(f));
    return key;
}

// Compares up to count values, stopping at the shorter list, so equal prefixes give 0.
int ClientDataSet::compareKeys(const QVariantList& a, const QVariantList& b, int count) const {
    for (int i = 0; i < count && i < a.size() && i < b.size(); ++i)
        if (const int c = compareValues(a.at(i), b.at(i)))
            return c;
    return 0;
}

// A row must pass the filter, then the master link, then the range. The rows left are sorted by
// the index fields with a stable sort, so equal keys keep their raw order.
void ClientDataSet::rebuildView() {
    view_.clear();
    const std::vector<int> idx = indexFields();
    QVariantList masterKey;
    int masterCount = 0;
    // The master's current values pair by position with the first index fields, masterCount being
    // the smaller count, and compare as text. With index CLIENT;DATE and master field ID, rows
    // whose CLIENT text equals ID's are kept. With no index fields every row passes, and a master
    // at its end gives nulls.
    if (master_) {
        const QStringList names = masterFields_.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString& n : names)
            masterKey.append(master_->eof() ? QVariant() : master_->value(n.trimmed()));
        masterCount = int(qMin<size_t>(size_t(names.size()), idx.size()));
    }
    for (int r = 0; r < int(rows_.size()); ++r) {
        const QVariantList& row = rows_[size_t(r)];
        if (filterField_ >= 0) {
            const QVariant& v = row.at(filterField_);
            const bool isNull = !v.isValid() || v.isNull();
            if (filterIsNull_ ? !isNull : (isNull || compareValues(v, filterValue_) != 0))
                continue;
        }
        if (master_) {
            bool same = true;
            for (int i = 0; i < masterCount && same; ++i)
                same = row.at(idx[size_t(i)]).toString() == masterKey.at(i).toString();
            if (!same)
                continue;
        }
        if (ranged_) {
            const QVariantList key = indexKey(r);
            if (compareKeys(key, rangeStart_, int(rangeStart_.size())) < 0 ||
                compareKeys(key, rangeEnd_, int(rangeEnd_.size())) > 0)
                continue;
        }
        view_.push_back(r);
    }
    if (!idx.empty())
        std::stable_sort(view_.begin(), view_.end(), [&](int a, int b) {
            return compareKeys(indexKey(a), indexKey(b), int(idx.size())) < 0;
        });
    // Every rebuild puts the cursor on the first record.
    pos_ = 0;
}

// Scans the view from the start for the first record whose index key begins with values; on
// failure the cursor stays. An empty list finds the first record.
bool ClientDataSet::findKey(const QVariantList& values) {
    requireActive();
    for (int p = 0; p < int(view_.size()); ++p)
        if (compareKeys(indexKey(view_[size_t(p)]), values, int(values.size())) == 0) {
            pos_ = p;
            return true;
        }
    return false;
}

// Moves to the first record whose key is not below values, or to the end when all keys are lower;
// this relies on the view being in index order.
void ClientDataSet::findNearest(const QVariantList& values) {
    requireActive();
    int p = 0;
    while (p < int(view_.size()) &&
           compareKeys(indexKey(view_[size_t(p)]), values, int(values.size())) < 0)
        ++p;
    pos_ = p;
}

void ClientDataSet::requireActive() const {
    if (!active())
        throw DataSetError(
            QStringLiteral("Operación no permitida en un conjunto de datos cerrado"));
}

// When already editing or inserting, nothing changes; otherwise the current record is copied into
// the buffer.
void ClientDataSet::edit() {
    requireActive();
    if (state_ != State::Browse)
        return;
    if (eof())
        throw DataSetError(QStringLiteral("No hay registro que modificar"));
    buffer_ = rows_[size_t(view_[size_t(pos_)])];
    state_ = State::Edit;
}

// A pending edit or insert is posted first; the new buffer is all nulls and goes to the raw end on
// post.
void ClientDataSet::append() {
    requireActive();
    if (state_ != State::Browse)
        post();
    buffer_ = QVariantList(qsizetype(defs_.size()));
    insertAt_ = -1;
    state_ = State::Insert;
}

void ClientDataSet::insert() {
    requireActive();
    if (state_ != State::Browse)
        post();
    buffer_ = QVariantList(qsizetype(defs_.size()));
    // The new record will go before the current record's raw row, or to the end at eof.
    insertAt_ = eof() ? -1 : view_[size_t(pos_)];
    state_ = State::Insert;
}

// Only the buffer changes, coerced to the field's type, until post.
void ClientDataSet::setFieldValue(int field, const QVariant& value) {
    requireActive();
    if (field < 0 || field >= int(defs_.size()))
        throw DataSetError(QStringLiteral("Campo no encontrado"));
    if (state_ == State::Browse)
        throw DataSetError(QStringLiteral("El conjunto de datos no está en edición"));
    buffer_[field] = coerce(defs_[size_t(field)], value);
}

// Edit: the buffer replaces its raw row and the view is rebuilt, so the cursor follows the record
// to its new place, or goes to the end when the filter or range now drops it. Insert: the buffer
// goes into the raw rows at insertAt_, moving later rows up by one, and the cursor is placed the
// same way. In Browse nothing happens.
void ClientDataSet::post() {
    if (state_ == State::Edit) {
        const int row = view_[size_t(pos_)];
        rows_[size_t(row)] = buffer_;
        state_ = State::Browse;
        rebuildView();
        pos_ = int(std::find(view_.begin(), view_.end(), row) - view_.begin());
    } else if (state_ == State::Insert) {
        const int row = insertAt_ < 0 ? int(rows_.size()) : insertAt_;
        rows_.insert(rows_.begin() + row, buffer_);
        state_ = State::Browse;
        rebuildView();
        pos_ = int(std::find(view_.begin(), view_.end(), row) - view_.begin());
    }
}

// The buffer is simply left unused; the records are untouched.
void ClientDataSet::cancel() {
    if (state_ == State::Edit || state_ == State::Insert)
        state_ = State::Browse;
}

QString ClientDataSet::fieldName(int field) const {
    return field >= 0 && field < int(defs_.size()) ? defs_[size_t(field)].name : QString();
}

// An out-of-range field gives String.
report::FieldType ClientDataSet::fieldType(int field) const {
    return field >= 0 && field < int(defs_.size()) ? defs_[size_t(field)].type : FieldType::String;
}

void ClientDataSet::first() {
    if (!active())
        return;
    if (master_)
        rebuildView(); // the master may have moved
    pos_ = 0;
}

// Stops at one past the last record, which is eof.
void ClientDataSet::next() {
    if (pos_ < int(view_.size()))
        ++pos_;
}

// A closed dataset is always at its end.
bool ClientDataSet::eof() const {
    return !active() || pos_ >= int(view_.size());
}

// While editing or inserting, the buffer is read, so unposted values show.
QVariant ClientDataSet::value(int field) const {
    if (field < 0 || field >= int(defs_.size()))
        return QVariant();
    if (state_ == State::Edit || state_ == State::Insert)
        return buffer_.at(field);
    if (eof())
        return QVariant();
    return rows_[size_t(view_[size_t(pos_)])].at(field);
}

// A position in the view counted from 0 and clamped; the view's size puts the cursor at eof.
void ClientDataSet::setRecNo(int recNo) {
    pos_ = qBound(0, recNo, int(view_.size()));
}

// Counts the records in the view, not the raw records.
int ClientDataSet::visibleCount() const {
    return int(view_.size());
}

} // namespace qev::reports
