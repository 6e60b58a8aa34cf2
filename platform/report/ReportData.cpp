/*
 * Implements the in-memory dataset and the look-ups shared by every DataSet. MemoryDataSet keeps
 * its rows as value lists padded to the field count. Once linked to a master, it groups row
 * numbers by the text key of its detail fields. That index is built lazily on first() after any
 * change, and first() takes the group matching the master's current record as the visible list.
 * Positions count among visible records, and rowAt maps them to row numbers, so next, eof, value
 * and the bookmark all work on that list. After linking or clearing, a linked dataset shows no
 * record until first() runs.
 */
#include "ReportData.h"

#include <QDateTime>

#include <cmath>

namespace qev::report {

namespace {

// Separates the parts of a composite key; no field text holds it.
const QChar kKeySeparator(0x1F);

// Compares by text, so a typed 12 and the text "12" match. With partialKey, a wanted "Ma" matches
// a field holding "Madrid". A missing wanted value reads as the empty text, which every field
// starts with.
bool matches(const QVariant& have, const QVariant& want, LocateOptions o) {
    const QString a = have.toString();
    const QString b = want.toString();
    const Qt::CaseSensitivity cs = o.caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    return o.partialKey ? a.startsWith(b, cs) : a.compare(b, cs) == 0;
}

} // namespace

// Examples: the double 12.0 and the text "12" both give "12", and a Date gives its ISO text, so
// each side of a link yields the same key.
QString keyText(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Double: {
        const double d = value.toDouble();
        // Whole doubles below 1e15 print as integers, so 12.0 equals an Integer 12. 12.5 and
        // larger whole numbers use up to 15 significant digits.
        if (d == std::trunc(d) && std::fabs(d) < 1e15)
            return QString::number(qlonglong(d));
        return QString::number(d, 'g', 15);
    }
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate);
    case QMetaType::QTime:
        return value.toTime().toString(QStringLiteral("HH:mm:ss"));
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        // A date-time at midnight keys as its date alone, so it matches a Date field holding the
        // same day.
        return dt.time() == QTime(0, 0) ? dt.date().toString(Qt::ISODate)
                                        : dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    default:
        return value.toString();
    }
}

// Linear, case-insensitive search; with duplicate names the first field wins.
int DataSet::fieldIndex(const QString& name) const {
    for (int i = 0; i < fieldCount(); ++i)
        if (fieldName(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool DataSet::locate(const QStringList& fields, const QVariantList& values, LocateOptions options) {
    // Every name is resolved before the cursor moves, so an unknown field answers false without
    // leaving the current record.
    std::vector<int> idx;
    for (const QString& f : fields) {
        const int i = fieldIndex(f.trimmed());
        if (i < 0)
            return false;
        idx.push_back(i);
    }
    const int start = recNo();
    // Stops on the first visible record where every field matches, leaving the cursor there.
    for (first(); !eof(); next()) {
        bool all = true;
        for (size_t k = 0; k < idx.size() && all; ++k)
            all = matches(value(idx[k]), values.value(int(k)), options);
        if (all)
            return true;
    }
    // No match: back to the bookmark taken before the walk.
    setRecNo(start);
    return false;
}

void MemoryDataSet::addField(const QString& name, FieldType type) {
    names_ << name;
    types_ << type;
    // Pads existing rows so each row keeps one entry per field.
    for (QVariantList& r : rows_)
        r.append(QVariant());
    // Marks the key index stale; the next first() rebuilds it.
    indexBuilt_ = false;
}

void MemoryDataSet::reserveFields(int count) {
    names_.reserve(count);
    types_.reserve(count);
}

void MemoryDataSet::appendRecord(QVariantList values) {
    // Pads missing values with null, or drops values beyond the field count.
    values.resize(names_.size());
    rows_.push_back(std::move(values));
    indexBuilt_ = false;
    notifyChanged();
}

void MemoryDataSet::clearRecords() {
    rows_.clear();
    pos_ = 0;
    indexBuilt_ = false;
    // With a master set, a null visible list means no record shows until first().
    visible_ = nullptr;
    notifyChanged();
}

void MemoryDataSet::setMaster(DataSet* master, const QStringList& detailFields,
                              const QStringList& masterFields) {
    master_ = master;
    detailFields_.clear();
    // Detail names are resolved to positions now. Master names are kept as text and looked up on
    // the master at each first().
    for (const QString& f : detailFields)
        detailFields_.push_back(fieldIndex(f.trimmed()));
    masterFieldNames_ = masterFields;
    indexBuilt_ = false;
    visible_ = nullptr;
    // A newly linked dataset shows nothing until first() picks the master's group.
    pos_ = 0;
}

void MemoryDataSet::setFieldCaption(int field, const QString& caption) {
    captions_.insert(field, caption);
}

void MemoryDataSet::setDisplayFormat(int field, const QString& format) {
    // An empty format is removed, so displayFormat falls back to the empty default.
    if (format.isEmpty())
        formats_.remove(field);
    else
        formats_.insert(field, format);
}

QStringList MemoryDataSet::detailFieldNames() const {
    QStringList out;
    for (int f : detailFields_)
        out << fieldName(f);
    return out;
}

// Each part is followed by the separator, so the parts ("1","23") and ("12","3") give different
// keys.
QString MemoryDataSet::keyOf(const QVariantList& row) const {
    QString key;
    for (int f : detailFields_) {
        key += keyText(row.value(f));
        key += kKeySeparator;
    }
    return key;
}

// Each key lists its row numbers in record order, which is the order the detail walks.
void MemoryDataSet::buildIndex() {
    index_.clear();
    for (int r = 0; r < int(rows_.size()); ++r)
        index_[keyOf(rows_[size_t(r)])].push_back(r);
    indexBuilt_ = true;
}

void MemoryDataSet::first() {
    pos_ = 0;
    if (!master_) {
        visible_ = nullptr;
        notifyChanged();
        return;
    }
    if (!indexBuilt_)
        buildIndex();
    QString key;
    for (const QString& f : masterFieldNames_) {
        // Master fields pair with detail fields by position. A master at its end gives empty
        // parts.
        key += master_->eof() ? QString() : keyText(master_->value(f.trimmed()));
        key += kKeySeparator;
    }
    // A static empty list keeps visible_ non-null when no group matches, so the linked dataset
    // shows zero records rather than all of them.
    static const std::vector<int> none;
    const auto it = index_.constFind(key);
    visible_ = master_->eof() || it == index_.constEnd() ? &none : &*it;
    notifyChanged();
}

int MemoryDataSet::visibleCount() const {
    // Three cases: a picked group, a link with no group picked yet (none), or no link (every row).
    return visible_ ? int(visible_->size()) : (master_ ? 0 : int(rows_.size()));
}

int MemoryDataSet::rowAt(int pos) const {
    if (pos < 0 || pos >= visibleCount())
        return -1;
    // Without a visible list, the position is the row number.
    return visible_ ? (*visible_)[size_t(pos)] : pos;
}

QVariant MemoryDataSet::value(int field) const {
    const int r = rowAt(pos_);
    // Past the end or for an unknown field, the value is invalid.
    if (r < 0 || field < 0 || field >= names_.size())
        return QVariant();
    return rows_[size_t(r)].value(field);
}

} // namespace qev::report
