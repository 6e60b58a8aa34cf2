#pragma once
// The data a report runs over. The program implements DataSet for its own
// sources; MemoryDataSet holds records in memory (tests, the report card's
// design datasets, files read by the report pipeline). A dataset linked to a
// master shows only the records whose key fields equal the master's current
// ones, so a detail band walks the details of each master record.

#include <QHash>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <vector>

namespace qev::report {

// The type of a field and the value it holds: String a QString, Integer a
// qlonglong, Float and Currency a double, Boolean a bool, DateTime a
// QDateTime, Date a QDate, Time a QTime; a missing value is null.
enum class FieldType { String, Integer, Float, Boolean, DateTime, Currency, Date, Time };

struct LocateOptions {
    bool partialKey = false;      // the field's text starts with the value
    bool caseInsensitive = false; // texts compared without regard to case
};

// A value as a key of a master-detail link: the same for the same value
// whether a side holds it typed or as its text (12 and "12", a date and
// "2026-12-13", a date-time and "2026-12-13 10:30:00").
QString keyText(const QVariant& value);

class DataSet {
public:
    virtual ~DataSet() = default;

    virtual int fieldCount() const = 0;
    virtual QString fieldName(int field) const = 0;
    virtual FieldType fieldType(int field) const = 0;
    int fieldIndex(const QString& name) const; // any case; -1 when unknown
    // How a text shows the field's dates and times when it asks for no format
    // of its own: FormatDateTime's letters ("hh:nn" for times written without
    // seconds); empty: the date, the time of day or both in full.
    virtual QString displayFormat(int /*field*/) const { return {}; }

    virtual void first() = 0;
    virtual void next() = 0;
    virtual bool eof() const = 0;
    // The current record's value; invalid at the end or for an unknown field.
    virtual QVariant value(int field) const = 0;
    QVariant value(const QString& field) const { return value(fieldIndex(field)); }

    // A bookmark of the current record among the visible ones, to come back
    // to it (a group footer prints with the last record of its group).
    virtual int recNo() const = 0;
    virtual void setRecNo(int recNo) = 0;

    // Moves to the first visible record whose fields hold the values; stays
    // put and answers false when there is none. The default walks from first().
    virtual bool locate(const QStringList& fields, const QVariantList& values,
                        LocateOptions options = {});

    // Called after the current record or the records changed, so that
    // data-aware controls follow the dataset. Listeners stay as long as the
    // dataset: one that outlives its control must do nothing once it is gone.
    void addChangeListener(std::function<void()> changed) {
        listeners_.push_back(std::move(changed));
    }

    // Tells the listeners. Implementations call it when they move or change
    // their records; the report calls it after each script event.
    void notifyChanged() const {
        if (!listeners_.empty())
            for (const auto& l : std::vector<std::function<void()>>(listeners_))
                l();
    }

private:
    std::vector<std::function<void()>> listeners_;
};

class MemoryDataSet : public DataSet {
public:
    void addField(const QString& name, FieldType type = FieldType::String);
    // Room for that many fields, added one by one after.
    void reserveFields(int count);
    // What a field holds, for the designer's data tree (a column named by its
    // place, say); empty when its name tells.
    void setFieldCaption(int field, const QString& caption);
    QString fieldCaption(int field) const { return captions_.value(field); }
    void setDisplayFormat(int field, const QString& format);
    // A record with one value per field, in field order (missing ones null).
    void appendRecord(QVariantList values);
    void clearRecords();
    int recordCount() const { return int(rows_.size()); }

    // Shows only the records whose detailFields equal the master's current
    // masterFields (compared by keyText). A null master removes the link.
    void setMaster(DataSet* master, const QStringList& detailFields,
                   const QStringList& masterFields);
    DataSet* master() const { return master_; }
    QStringList detailFieldNames() const; // the link's fields of this dataset
    const QStringList& masterFieldNames() const { return masterFieldNames_; }

    using DataSet::value;
    int fieldCount() const override { return int(names_.size()); }
    QString fieldName(int field) const override { return names_.value(field); }
    FieldType fieldType(int field) const override { return types_.value(field); }
    QString displayFormat(int field) const override { return formats_.value(field); }
    void first() override;
    void next() override {
        ++pos_;
        notifyChanged();
    }
    bool eof() const override { return pos_ >= visibleCount(); }
    QVariant value(int field) const override;
    int recNo() const override { return pos_; }
    void setRecNo(int recNo) override {
        pos_ = recNo;
        notifyChanged();
    }

private:
    int visibleCount() const;
    int rowAt(int pos) const;
    QString keyOf(const QVariantList& row) const;
    void buildIndex();

    QStringList names_;
    QHash<int, QString> captions_;
    QHash<int, QString> formats_;
    QList<FieldType> types_;
    std::vector<QVariantList> rows_;
    int pos_ = 0;

    DataSet* master_ = nullptr;
    std::vector<int> detailFields_;
    QStringList masterFieldNames_;
    QHash<QString, std::vector<int>> index_; // key -> rows in record order
    bool indexBuilt_ = false;
    const std::vector<int>* visible_ = nullptr; // the master's records; null: all
};

} // namespace qev::report
