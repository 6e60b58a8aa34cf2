#pragma once
// An in-memory table with field definitions, an index order, a filter, a key
// range, a master link and record editing: what the report's client-dataset
// components hold. Its whole content travels as a data packet (bytes), which
// is what named blocks, the dataset cache and other applications exchange.
//
// Packet layout (little-endian): "QCDS", version byte 1; field count (u32),
// each field: name (u16 length + UTF-8), type (u8), size (u32), memo (u8);
// record count (u32), each record one value per field: tag (u8) 0 null,
// 1 text (u32 length + UTF-8), 2 integer (i64), 3 float (f64), 4 Boolean (u8),
// 5 date and time (i64 milliseconds since the epoch).

#include "platform/report/ReportData.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <stdexcept>
#include <vector>

namespace qev::reports {

struct DataSetError : std::runtime_error {
    explicit DataSetError(const QString& message)
        : std::runtime_error(message.toStdString()), text(message) {}
    QString text;
};

struct FieldDef {
    QString name;
    report::FieldType type = report::FieldType::String;
    int size = 0;      // characters of a text field; 0: unbounded
    bool memo = false; // a long text
};

class ClientDataSet : public report::DataSet {
public:
    enum class State { Inactive, Browse, Edit, Insert };

    // ---- definition and life
    const std::vector<FieldDef>& fieldDefs() const { return defs_; }
    void setFieldDefs(std::vector<FieldDef> defs); // closes the dataset
    void addFieldDef(const FieldDef& def);         // closes the dataset
    // Empty records from the field definitions; opens.
    void createDataSet();
    void close(); // keeps the records for the next open
    void open();  // refused (DataSetError) without field definitions
    void emptyDataSet();
    bool active() const { return state_ != State::Inactive; }
    State state() const { return state_; }

    // ---- packets
    QByteArray packet() const;
    // Replaces definitions and records by the packet's and opens. A packet
    // that does not parse raises DataSetError and leaves the dataset as it was.
    void setPacket(const QByteArray& packet);
    static bool isPacket(const QByteArray& bytes);

    // ---- records: whole rows in record order, regardless of the view
    int recordCount() const { return int(rows_.size()); }
    void appendRecord(QVariantList values);
    // The current record's position among all records (-1 at the end), and
    // direct access to any record's values, whatever the view shows.
    int rowId() const;
    QVariant rowValue(int row, int field) const;
    void setRowValue(int row, int field, const QVariant& value);
    // Copies every record of another dataset, fields matched by name.
    void copyRecordsFrom(const ClientDataSet& other);

    // ---- view: index order, filter, range and master
    // Field names separated by ";" that order the records (stable).
    void setIndexFieldNames(const QString& names);
    QString indexFieldNames() const { return indexNames_; }
    // "F is Null" or "F = <literal>" (a text in single quotes with inner
    // quotes doubled, or a number); empty: no filter. Raises DataSetError.
    void setFilter(const QString& text);
    QString filter() const { return filterText_; }
    void setRange(const QVariantList& start, const QVariantList& end); // on the index fields
    void cancelRange();
    void setMaster(report::DataSet* master, const QString& masterFields);
    report::DataSet* master() const { return master_; }
    QString masterFields() const { return masterFields_; }

    // Key searches on the index fields over the visible records.
    bool findKey(const QVariantList& values);
    void findNearest(const QVariantList& values); // first key >= values, else the end

    // ---- editing of the current record
    void edit();
    void append();
    void insert();
    void setFieldValue(int field, const QVariant& value);
    void setFieldValue(const QString& field, const QVariant& value) {
        setFieldValue(fieldIndex(field), value);
    }
    void post();
    void cancel();

    // ---- report::DataSet
    using DataSet::value;
    int fieldCount() const override { return int(defs_.size()); }
    QString fieldName(int field) const override;
    report::FieldType fieldType(int field) const override;
    void first() override;
    void next() override;
    bool eof() const override;
    QVariant value(int field) const override;
    int recNo() const override { return pos_; }
    void setRecNo(int recNo) override;
    int visibleCount() const;

private:
    void requireActive() const;
    void rebuildView();
    QVariantList indexKey(int row) const;
    int compareKeys(const QVariantList& a, const QVariantList& b, int count) const;
    std::vector<int> indexFields() const;

    std::vector<FieldDef> defs_;
    std::vector<QVariantList> rows_;
    State state_ = State::Inactive;

    QString indexNames_;
    QString filterText_;
    int filterField_ = -1;
    bool filterIsNull_ = false;
    QVariant filterValue_;
    bool ranged_ = false;
    QVariantList rangeStart_, rangeEnd_;
    report::DataSet* master_ = nullptr;
    QString masterFields_;

    std::vector<int> view_; // rows in view order
    int pos_ = 0;
    QVariantList buffer_; // the record being edited or inserted
    int insertAt_ = -1;   // view position of an insert; -1: append at the end
};

// A text in single quotes with inner quotes doubled, for SQL and filters.
QString quotedText(const QString& text);

} // namespace qev::reports
