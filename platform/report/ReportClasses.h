#pragma once
// The class registry of report objects: every class a design may contain, with
// its published properties (kind, default, enumeration names), its events,
// the palette icon and the designer category. The engine registers its own
// classes (report, pages, bands, views, dialog controls, dataset bases); the
// program adds further ones (its dialog controls, its dataset components) with
// registerClass. Class and property names are matched without regard to case.

#include "platform/script/ScriptValue.h"

#include <QHash>
#include <QImage>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

namespace qev::report {

class ReportObject;
class DataSet;
class Report;

// How a property's value is held, shown and written in the design text.
enum class PropKind {
    Text,       // QString, one line
    Memo,       // QString, several lines
    Integer,    // qlonglong
    Float,      // double
    Boolean,    // bool
    Color,      // qlonglong, 0x00BBGGRR; clNone means none (transparent, inherited)
    Enum,       // int, the index into enumNames; written as the name
    Set,        // int, bit n for enumNames[n]; written as the number
    Event,      // QString, the name of a script procedure
    DataSet,    // QString, the name of a dataset of the report
    Field,      // QString, a field of the object's DataSet
    Expression, // QString, a script expression
    Strings,    // QString, lines separated by "\n"
    Picture,    // QByteArray, the image file's bytes; written as base64
};

// Colours as the designs store them (BGR integers).
constexpr qlonglong clBlack = 0x000000;
constexpr qlonglong clWhite = 0xFFFFFF;
constexpr qlonglong clBtnFace = 0xF0F0F0;
constexpr qlonglong clNone = 0x1FFFFFFF;

struct PropertyInfo {
    QString name; // dotted for nested properties: "Font.Name"
    PropKind kind = PropKind::Text;
    QVariant defaultValue;
    QStringList enumNames; // Enum and Set
};

// What an object is to the engine.
enum class Role {
    Abstract,
    Report,
    Variable,
    DialogPage,
    ReportPage,
    DataPage,
    Band,
    View,
    DialogControl,
    DataSet,
};

enum class BandKind {
    None,
    ReportTitle,
    ReportSummary,
    PageHeader,
    PageFooter,
    ColumnHeader,
    MasterData,
    DetailData,
    SubdetailData,
    GroupHeader,
    GroupFooter,
    Child,
    DataHeader, // before the first record of the data band below it
    DataFooter, // after the last record of the data band above it
};

enum class ViewKind { None, Text, SystemText, Line, Shape, Picture };

// The standard dialog controls; Custom for the program's own, whose widgets
// are made by the makers registered with the dialog pages' widgets
// (registerControlWidget, ReportDialogs.h).
enum class ControlKind {
    None,
    Label,
    Edit,
    Memo,
    Button,
    CheckBox,
    RadioButton,
    ComboBox,
    ListBox,
    DateEdit,
    GroupBox,
    Panel,
    Image,
    Grid,
    Custom,
};

// A method scripts may call on objects of a class, with its Pascal header.
struct ScriptMethod {
    QString declaration; // "function Locate(const KeyFields: string): Boolean"
    std::function<script::Value(ReportObject& object, script::ValueList& args)> call;
};

struct ClassInfo {
    QString name;
    QString ancestor; // a registered class; empty for the root
    Role role = Role::Abstract;
    BandKind band = BandKind::None;
    ViewKind view = ViewKind::None;
    ControlKind control = ControlKind::None;
    QString category;                     // designer palette group
    QString description;                  // shown in the designer
    QImage icon;                          // palette icon
    std::vector<PropertyInfo> properties; // its own, after the ancestor's

    // A dataset component: the dataset it gives the report while it prepares.
    // One that cannot give its data calls Report::fail with the reason (and
    // may answer null): the run then stops with that error.
    std::function<std::shared_ptr<DataSet>(ReportObject& object, Report& report)> makeDataSet;
    // Its own script methods; scripts reach the ancestors' through them.
    std::vector<ScriptMethod> scriptMethods;
    // Scripts reach dotted properties through sub-objects: Properties.Items is
    // the property Items of the object Properties. A sub-object's script class
    // is named here ("Properties" -> TcxComboBoxProperties); unnamed ones get
    // a name of their own made from the class and the path.
    struct SubObjectClass {
        QString path;     // "Properties", "Properties.Alignment"
        QString name;     // its script class
        QString ancestor; // that class's ancestor; empty for TPersistent
    };
    std::vector<SubObjectClass> subObjects;

    // ---- filled by the registry
    std::vector<PropertyInfo> all; // ancestors' first, then its own
    QHash<QString, int> index;     // exact name -> position in all
    QHash<QString, int> upperIndex;
    QStringList lineage; // upper-case names of the class and its ancestors

    // Position of a property (any case), -1 when the class has none.
    // Callers mostly pass the same literal texts: those are found by the
    // address of their characters first, since hashing texts costs more than
    // all the rest of a look-up (the name is compared to be sure).
    int indexOf(const QString& name) const {
        const auto hit = byAddress.constFind(name.constData());
        if (hit != byAddress.constEnd() && *hit >= 0 && all[size_t(*hit)].name == name)
            return *hit;
        auto it = index.constFind(name);
        const int i = it != index.constEnd() ? *it : upperIndex.value(name.toUpper(), -1);
        if (i >= 0 && all[size_t(i)].name == name && byAddress.size() < 4096)
            byAddress.insert(name.constData(), i);
        return i;
    }
    mutable QHash<const QChar*, int> byAddress;
    bool inherits(const QString& className) const { return lineage.contains(className.toUpper()); }
    QStringList events() const; // the properties of kind Event
};

class ClassRegistry {
public:
    // The registry of the process, holding the engine's classes.
    static ClassRegistry& instance();

    // Adds or replaces a class. The ancestor must be registered already;
    // false (and why in error) otherwise.
    bool registerClass(ClassInfo info, QString* error = nullptr);
    void unregisterClass(const QString& name);
    const ClassInfo* find(const QString& name) const; // any case; null when unknown
    // The same, for holders that must keep a replaced class alive.
    std::shared_ptr<const ClassInfo> shared(const QString& name) const;
    // Registered classes in registration order (the designer's palette).
    QList<const ClassInfo*> classes() const;

private:
    ClassRegistry();
    std::vector<std::shared_ptr<ClassInfo>> classes_;
    QHash<QString, std::shared_ptr<ClassInfo>> byUpper_;
};

// Builders for class registrations.
PropertyInfo prop(const QString& name, PropKind kind, const QVariant& def = QVariant());
PropertyInfo enumProp(const QString& name, const QStringList& names, int def = 0);
PropertyInfo setProp(const QString& name, const QStringList& names, int def = 0);

// The colours that have names in designs and scripts (clRed, clNavy, ...),
// the ones the designer offers first, in its order.
const std::vector<std::pair<QString, qlonglong>>& namedColors();

// Modal results of buttons, Delphi's numbering.
const QStringList& modalResultNames(); // mrNone, mrOk, mrCancel, ...

} // namespace qev::report
