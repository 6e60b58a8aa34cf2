#pragma once
// The object tree of a report design. Every object has a registered class, a
// name and one value per published property of its class; objects own their
// children in order. The tree is what the design text reads and writes, what
// the designer edits, what scripts see and what prepare walks.
//
//   report (TfrxReport)
//     variables (TfrxVariable), data page (TfrxDataPage) with dataset components
//     dialog pages (TfrxDialogPage) with their controls (groups and panels nest)
//     report pages (TfrxReportPage) with bands, and the views of each band
//
// Property values are held in one type per kind (see PropKind): QString,
// qlonglong (Integer, Color), int (Enum, Set), double, bool, QByteArray.
// Attributes and elements that a design holds but this version does not know
// are kept on the object as they were read and written back with it.

#include "ReportClasses.h"

#include "platform/script/ScriptObjects.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

namespace qev::report {

// What stands behind an object while it is live: a dialog control's widget.
// Reads of the properties it answers come from it, writes go to it as well.
class PropertyPeer {
public:
    virtual ~PropertyPeer() = default;
    virtual std::optional<QVariant> read(int property) const = 0;
    virtual void write(int property, const QVariant& value) = 0;
    // The object is going away: forget it.
    virtual void detach() = 0;
};

class ReportObject {
public:
    explicit ReportObject(std::shared_ptr<const ClassInfo> cls);
    // An object of a registered class; null when the class is unknown.
    static std::unique_ptr<ReportObject> create(const QString& className,
                                                const QString& name = QString());
    ~ReportObject();
    ReportObject(const ReportObject&) = delete;
    ReportObject& operator=(const ReportObject&) = delete;

    const ClassInfo& classInfo() const { return *cls_; }
    const std::shared_ptr<const ClassInfo>& classShared() const { return cls_; }
    QString className() const { return cls_->name; }
    Role role() const { return cls_->role; }
    bool inherits(const QString& className) const { return cls_->inherits(className); }

    const QString& name() const { return name_; }
    void setName(const QString& name) { name_ = name; }

    // ---- tree
    ReportObject* parent() const { return parent_; }
    int childCount() const { return int(children_.size()); }
    ReportObject* child(int i) const { return children_[size_t(i)].get(); }
    const std::vector<std::unique_ptr<ReportObject>>& children() const { return children_; }
    int indexInParent() const;
    // Inserts at position `at` (-1: at the end); answers the object.
    ReportObject* insertChild(std::unique_ptr<ReportObject> child, int at = -1);
    std::unique_ptr<ReportObject> takeChild(ReportObject* child);
    // The object of that name in this subtree (this one included), any case.
    ReportObject* find(const QString& name) const;
    // Every object of the subtree in document order, this one first.
    QList<ReportObject*> descendants(bool includeSelf = true) const;
    // The nearest ancestor (or this) of the role.
    ReportObject* ancestorOfRole(Role role) const;

    // ---- properties
    int propertyCount() const { return int(values_.size()); }
    const PropertyInfo& propertyInfo(int i) const { return cls_->all[size_t(i)]; }
    int propertyIndex(const QString& name) const { return cls_->indexOf(name); }
    QVariant value(int i) const;
    QVariant value(const QString& name) const; // invalid when the class has no such property
    QString text(const QString& name) const { return value(name).toString(); }
    double number(const QString& name) const { return value(name).toDouble(); }
    qlonglong integer(const QString& name) const { return value(name).toLongLong(); }
    bool flag(const QString& name) const { return value(name).toBool(); }
    // Converts the value to the property's kind; false (and why) when the
    // class has no such property or the value does not fit it (an enumeration
    // takes an index or one of its names).
    bool setValue(int i, const QVariant& value, QString* error = nullptr);
    bool setValue(const QString& name, const QVariant& value, QString* error = nullptr);
    bool isDefault(int i) const;
    // The value as the design text writes it, and read back from it.
    QString valueText(int i) const;
    bool setValueText(int i, const QString& text);

    // The lines of a property of kind Strings as scripts see them (TStrings):
    // reads and writes go through value/setValue, so a live control follows.
    // Made on first use; lives as long as the object. Null for another kind.
    script::ScriptStrings* linesOf(int property);

    // Properties the object answers live (a built dialog control); not owned.
    void setPeer(PropertyPeer* peer) { peer_ = peer; }
    PropertyPeer* peer() const { return peer_; }

    // ---- what this version does not know, kept for writing back
    QList<std::pair<QString, QString>> extraAttributes;
    QStringList extraElements; // each the XML text of one element

    // A deep copy (children, values, extras; no peer). For undo and clipboards.
    std::unique_ptr<ReportObject> clone() const;
    // Copies class-compatible values, name, extras and children of `other`.
    void assign(const ReportObject& other);
    // Same class, name, values, extras and children, recursively.
    bool sameAs(const ReportObject& other) const;

private:
    std::shared_ptr<const ClassInfo> cls_;
    QString name_;
    std::vector<QVariant> values_;
    ReportObject* parent_ = nullptr;
    std::vector<std::unique_ptr<ReportObject>> children_;
    PropertyPeer* peer_ = nullptr;
    std::vector<std::unique_ptr<script::ScriptStrings>> lineLists_;
};

// Converts a value to a property's kind; nullopt when it does not fit.
std::optional<QVariant> convertToKind(const PropertyInfo& p, const QVariant& value);

} // namespace qev::report
