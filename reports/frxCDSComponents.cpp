/*
 * Builds the report datasets behind four designer components: a table, a SQL query, an in-memory
 * table and a dialog dataset bound to a form. Each class is registered with a makeDataSet
 * function, which wraps a ClientDataSet in a CdsReportDataSet. The table's data comes, in order of
 * preference, from a saved dataset, from a form's client dataset, or from another application
 * through an inter-app provider; the query's comes from a connection, and the memory table's from
 * its field definitions. Forms, connections and the design/run state come from
 * CdsEnvironmentInUse(), which a test can replace with SetCdsEnvironment. Script methods reach the
 * live dataset again through ComponentDataSet, by the component's name in the report.
 */
#include "frxCDSComponents.h"

#include "Componentes/InterAppComm/uInterAppComm.h"
#include "Componentes/InterAppComm/uInterAppProvider.h"
#include "platform/report/Report.h"
#include "platform/report/ReportClasses.h"
#include "platform/report/ReportObject.h"
#include "reports/uCdsColumns.h"

#include <QApplication>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QRandomGenerator>
#include <QWidget>

namespace qev::reports {

using report::ClassInfo;
using report::ClassRegistry;
using report::PropKind;
using report::Report;
using report::ReportObject;
using script::Value;
using script::ValueList;

namespace {

// ---- environment

class StandardEnvironment : public CdsEnvironment {
public:
    SharedDataPlace place() override { return SharedDataPlace::standard(); }
    // QApplication::activeWindow() is null when no window of the application has focus, so this
    // candidate can be null; holderIn accepts a null form.
    QObject* activeForm() override { return QApplication::activeWindow(); }
    // Returns the first top-level QMainWindow in Qt's listing order, or null when there is none.
    QObject* mainForm() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMainWindow*>(w))
                return w;
        return nullptr;
    }
    // Qt's listing order is kept here, and firstHolder uses that order to decide which of several
    // matching forms supplies a dataset.
    QList<QObject*> forms() override {
        QList<QObject*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isWindow())
                out << w;
        return out;
    }
    // No data modules in the standard environment, so class searches here only ever match forms.
    QList<QObject*> dataModules() override { return {}; }
    QObject* ownerForm(const Report& report) override;
    // A named database comes from the program's connection settings; the
    // default one is the connection the suite published.
    std::unique_ptr<SqlConnection> queryConnection(const QString& database) override {
        const SharedDataPlace p = place();
        return database.isEmpty() ? CreateSharedConnection(*p.shared, p.programFolder, QString())
                                  : NamedConnection(p.programFolder, database);
    }
};

// Keys are plain Report pointers set and cleared by SetReportOwnerForm; the QPointer values turn
// null once the form is destroyed.
QHash<const Report*, QPointer<QObject>>& reportOwners() {
    static QHash<const Report*, QPointer<QObject>> owners;
    return owners;
}

// Answers null both when no owner was recorded for the report and when the recorded form no longer
// exists.
QObject* StandardEnvironment::ownerForm(const Report& report) {
    return reportOwners().value(&report);
}

// Not owned here; while non-null it replaces the function-local StandardEnvironment for every
// lookup.
CdsEnvironment* environmentOverride = nullptr;

// ---- the dataset a component gives the report

// Stands for the client dataset in use (its own, or a form's used in place)
// and answers the component's Data property while the report runs.
class CdsReportDataSet : public report::DataSet, public report::PropertyPeer {
public:
    // Becomes the object's property peer only when it has none, so a second dataset built for the
    // same object leaves the first one answering Data.
    CdsReportDataSet(ReportObject& object, std::shared_ptr<ClientDataSet> own)
        : object_(&object), own_(std::move(own)) {
        dataProperty_ = object.propertyIndex(QStringLiteral("Data"));
        if (!object.peer())
            object.setPeer(this);
    }
    // A form's client dataset, used for as long as the form keeps it.
    void useInPlace(ClientDataSetObject* holder) {
        holder_ = holder;
        borrowed_ = true;
    }
    // Undoes the peer only if it is still this one, and blanks Data so a packet read at run time
    // is not stored in the saved design.
    ~CdsReportDataSet() override {
        if (object_ && object_->peer() == this) {
            object_->setPeer(nullptr);
            object_->setValue(dataProperty_, QString()); // the packet stays out of the design
        }
    }

    // Resolution order: a borrowed dataset wins, and a vanished holder reads as the closed gone_;
    // otherwise the dataset owned through own_.
    ClientDataSet& cds() const {
        if (borrowed_)
            return holder_ ? holder_->data : gone_;
        return *own_;
    }

    int fieldCount() const override { return cds().fieldCount(); }
    QString fieldName(int field) const override { return cds().fieldName(field); }
    report::FieldType fieldType(int field) const override { return cds().fieldType(field); }
    // The master link is made here and in locate, because either call can be the first to touch
    // the data.
    void first() override {
        linkMaster();
        cds().first();
    }
    void next() override { cds().next(); }
    bool eof() const override { return cds().eof(); }
    using DataSet::value;
    QVariant value(int field) const override { return cds().value(field); }
    int recNo() const override { return cds().recNo(); }
    void setRecNo(int recNo) override { cds().setRecNo(recNo); }
    bool locate(const QStringList& fields, const QVariantList& values,
                report::LocateOptions options) override {
        linkMaster();
        return cds().locate(fields, values, options);
    }

    // Only the Data property is answered; it is the packet as Latin-1 text, or an empty string
    // while the dataset is closed.
    std::optional<QVariant> read(int property) const override {
        if (property != dataProperty_ || property < 0)
            return std::nullopt;
        return cds().active() ? QString::fromLatin1(cds().packet()) : QString();
    }
    // A bad packet reaches the script as a ScriptError carrying the dataset's own text.
    void write(int property, const QVariant& value) override {
        if (property != dataProperty_ || property < 0)
            return;
        try {
            cds().setPacket(value.toString().toLatin1());
        } catch (const DataSetError& e) {
            throw script::ScriptError(e.text);
        }
    }
    // After detach, linkMaster does nothing and the destructor no longer touches the object.
    void detach() override { object_ = nullptr; }

private:
    // The master named in the design, once it is among the report's datasets.
    void linkMaster() {
        if (masterLinked_ || !object_)
            return;
        const QString master = object_->text(QStringLiteral("Master"));
        if (master.isEmpty())
            return;
        Report* report = Report::of(object_);
        report::DataSet* set = report ? report->dataSet(master) : nullptr;
        if (set && set != this) {
            cds().setMaster(set, object_->text(QStringLiteral("MasterFields")));
            masterLinked_ = true;
        }
    }

    ReportObject* object_;
    std::shared_ptr<ClientDataSet> own_;
    QPointer<ClientDataSetObject> holder_;
    bool borrowed_ = false;
    // Mutable because cds() is const yet must hand out a non-const reference.
    mutable ClientDataSet gone_; // what a vanished form's dataset reads as: closed
    int dataProperty_ = -1;
    bool masterLinked_ = false;
};

// Case-insensitive: "mainform" matches "MainForm".
bool isOneOf(const QString& s, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (s.compare(QLatin1String(w), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// findChildren searches all descendants, not only direct children; the first holder whose object
// name matches, ignoring case, wins.
ClientDataSetObject* holderIn(QObject* form, const QString& name) {
    if (form)
        for (auto* holder : form->findChildren<ClientDataSetObject*>())
            if (holder->objectName().compare(name, Qt::CaseInsensitive) == 0)
                return holder;
    return nullptr;
}

// The first of the forms that holds the client dataset.
ClientDataSetObject* firstHolder(const QList<QObject*>& forms, const QString& name) {
    for (QObject* form : forms)
        if (ClientDataSetObject* holder = holderIn(form, name))
            return holder;
    return nullptr;
}

// Compares without any namespace prefix, e.g. "qev::ui::TfrmX" matches "tfrmx".
bool sameClass(const QObject* form, const QString& className) {
    return FormClassName(form).compare(className, Qt::CaseInsensitive) == 0;
}

// TfrxCDSTable's search: the active form for the three special words; else
// the main form when the part after the first dot is one of them, then the
// forms and the data modules of that class.
ClientDataSetObject* findTableSource(CdsEnvironment& env, const QString& formName,
                                     const QString& cdsName) {
    QList<QObject*> candidates;
    // Here "OwnerForm" also means the active form, unlike in the dialog search.
    if (isOneOf(formName, {"OwnerForm", "ActiveForm", "MainForm"})) {
        candidates << env.activeForm();
    } else {
        // Example: "TfrmClientes.MainForm" gives n = "MainForm", so the main form is tried first,
        // then forms and modules of class "MainForm"; "TfrmClientes" (no dot) gives n = the whole
        // name.
        const qsizetype dot = formName.indexOf(QLatin1Char('.'));
        const QString n = dot < 0 ? formName : formName.mid(dot + 1);
        if (isOneOf(n, {"OwnerForm", "ActiveForm", "MainForm"}))
            candidates << env.mainForm();
        for (QObject* f : env.forms())
            if (sameClass(f, n))
                candidates << f;
        for (QObject* m : env.dataModules())
            if (sameClass(m, n))
                candidates << m;
    }
    return firstHolder(candidates, cdsName);
}

// TfrxDlgClientDataSet's search.
ClientDataSetObject* findDialogSource(CdsEnvironment& env, const Report& report,
                                      const QString& formName, const QString& dataSetName) {
    // Each special word picks only its own form, and "OwnerForm" uses the form recorded for this
    // report; any other name is matched whole against class names, with no dot handling.
    QList<QObject*> candidates;
    if (isOneOf(formName, {"OwnerForm"}))
        candidates << env.ownerForm(report);
    else if (isOneOf(formName, {"ActiveForm"}))
        candidates << env.activeForm();
    else if (isOneOf(formName, {"MainForm"}))
        candidates << env.mainForm();
    else {
        for (QObject* f : env.forms())
            if (sameClass(f, formName))
                candidates << f;
        for (QObject* m : env.dataModules())
            if (sameClass(m, formName))
                candidates << m;
    }
    return firstHolder(candidates, dataSetName);
}

// The suffix is a random number from 0 to 9999.
QString providerName() {
    return QStringLiteral("__InterAppProvider_") +
           QString::number(QRandomGenerator::global()->bounded(10000));
}

// Only a dataset that already has fields gets the index, so a closed or undefined one is left
// alone.
void applyIndex(ClientDataSet& cds, const ReportObject& o) {
    if (cds.fieldCount() > 0)
        cds.setIndexFieldNames(o.text(QStringLiteral("IndexFieldNames")));
}

// These three error kinds become report.fail with their text and a null dataset; any other
// exception passes through unchanged.
template <class F>
std::shared_ptr<report::DataSet> guarded(Report& report, F&& make) {
    try {
        return make();
    } catch (const DataSetError& e) {
        report.fail(e.text);
    } catch (const SavedDataError& e) {
        report.fail(e.text);
    } catch (const InterAppError& e) {
        report.fail(QString::fromUtf8(e.what()));
    }
    return nullptr;
}

// ---- the four components

std::shared_ptr<report::DataSet> makeTable(ReportObject& o, Report& report) {
    return guarded(report, [&]() -> std::shared_ptr<report::DataSet> {
        CdsEnvironment& env = CdsEnvironmentInUse();
        auto own = std::make_shared<ClientDataSet>();
        auto result = std::make_shared<CdsReportDataSet>(o, own);
        // While designing, the component gives a closed dataset and reads nothing.
        if (env.designing())
            return result;
        const QString dataSetName = o.text(QStringLiteral("DataSetName"));
        const QString formName = o.text(QStringLiteral("FormName"));
        const QString cdsName = o.text(QStringLiteral("CDSName"));
        const QString dataSetField = o.text(QStringLiteral("DataSetField"));
        // A DataSetField always ends in a DataSetError here: one text when its first dotted part
        // names this very table, another otherwise.
        if (!dataSetField.isEmpty()) {
            const QString table = dataSetField.section(QLatin1Char('.'), 0, 0);
            if (table.compare(o.name(), Qt::CaseInsensitive) == 0)
                throw DataSetError(
                    QStringLiteral("El datasetfield no puede ser un campo de la misma tabla"));
            throw DataSetError(QStringLiteral("El campo «%1» no es un conjunto de datos anidado")
                                   .arg(dataSetField));
        } else if (!dataSetName.isEmpty()) {
            // A saved dataset by name takes priority over any form or provider source.
            QByteArray packet;
            GetDataset(env.place(), nullptr, dataSetName, false, packet);
            own->setPacket(packet);
        } else if (!formName.isEmpty() || !cdsName.isEmpty()) {
            // A dataset held by a form in this application is copied by packet; only when none is
            // found is another application asked.
            if (ClientDataSetObject* local = findTableSource(env, formName, cdsName)) {
                own->setPacket(local->data.packet());
            } else {
                TInterAppProvider provider(*env.place().shared);
                provider.name = providerName();
                provider.AppFormName = formName;
                provider.DataSetName = cdsName;
                const QVariant answer = provider.GetRecords();
                // Only a byte array counts as a packet; for anything else, open() on the empty
                // dataset raises the dataset's own error.
                if (answer.typeId() == QMetaType::QByteArray)
                    own->setPacket(answer.toByteArray());
                else
                    own->open(); // no packet: the dataset's own error
            }
        } else {
            return result; // nothing to read from: stays closed
        }
        // Added columns are computed in record order; the index comes after.
        const QString memos = o.text(QStringLiteral("MemosToString"));
        if (!memos.trimmed().isEmpty())
            AddMemoTextColumns(*own, memos);
        if (o.flag(QStringLiteral("TreeData")))
            AddTreeColumns(*own, o.text(QStringLiteral("TreeID")),
                           o.text(QStringLiteral("TreeParent")),
                           o.text(QStringLiteral("TreeOrder")));
        applyIndex(*own, o);
        own->first();
        return result;
    });
}

// The form's dataset is used in place, not copied, so applyIndex below also changes that form's
// own record order.
std::shared_ptr<report::DataSet> makeDialogDataSet(ReportObject& o, Report& report) {
    return guarded(report, [&]() -> std::shared_ptr<report::DataSet> {
        CdsEnvironment& env = CdsEnvironmentInUse();
        auto result = std::make_shared<CdsReportDataSet>(o, std::make_shared<ClientDataSet>());
        const QString formName = o.text(QStringLiteral("FormName"));
        const QString dataSetName = o.text(QStringLiteral("DataSetName"));
        if (env.designing() || (formName.isEmpty() && dataSetName.isEmpty()))
            return result;
        ClientDataSetObject* holder = findDialogSource(env, report, formName, dataSetName);
        if (!holder)
            throw DataSetError(
                QStringLiteral("No se encuentra el conjunto de datos «%1» del formulario «%2»")
                    .arg(dataSetName, formName));
        result->useInPlace(holder);
        applyIndex(holder->data, o);
        return result;
    });
}

// A new connection is opened on each build; a failure in SelectPacket becomes a DataSetError
// naming this component.
std::shared_ptr<report::DataSet> makeQuery(ReportObject& o, Report& report) {
    return guarded(report, [&]() -> std::shared_ptr<report::DataSet> {
        CdsEnvironment& env = CdsEnvironmentInUse();
        auto own = std::make_shared<ClientDataSet>();
        auto result = std::make_shared<CdsReportDataSet>(o, own);
        const QString sql = o.text(QStringLiteral("SQL")).trimmed();
        if (env.designing() || sql.isEmpty())
            return result;
        auto connection = env.queryConnection(o.text(QStringLiteral("Database")));
        connection->open();
        try {
            own->setPacket(SelectPacket(*connection, sql));
        } catch (const SavedDataError& e) {
            throw DataSetError(QStringLiteral("Error en la consulta %1: %2").arg(o.name(), e.text));
        }
        applyIndex(*own, o);
        return result;
    });
}

// Example: "Nombre;String;40" gives a String of size 40; "Notas;Memo" gives a memo String of size
// 0; "Importe" alone defaults to String. Empty lines are skipped, and an empty name or an unknown
// type throws.
std::vector<FieldDef> parseFieldDefs(const QString& text) {
    static const QHash<QString, std::pair<report::FieldType, bool>> types{
        {QStringLiteral("STRING"), {report::FieldType::String, false}},
        {QStringLiteral("MEMO"), {report::FieldType::String, true}},
        {QStringLiteral("INTEGER"), {report::FieldType::Integer, false}},
        {QStringLiteral("FLOAT"), {report::FieldType::Float, false}},
        {QStringLiteral("BOOLEAN"), {report::FieldType::Boolean, false}},
        {QStringLiteral("DATETIME"), {report::FieldType::DateTime, false}},
    };
    std::vector<FieldDef> defs;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(QLatin1Char(';'));
        const auto type =
            types.constFind(parts.value(1, QStringLiteral("String")).trimmed().toUpper());
        if (parts.value(0).trimmed().isEmpty() || type == types.constEnd())
            throw DataSetError(QStringLiteral("Definición de campo no válida: ") + line.trimmed());
        defs.push_back(
            {parts[0].trimmed(), type->first, parts.value(2).trimmed().toInt(), type->second});
    }
    return defs;
}

// There is no design-time check, and an empty FieldDefs leaves the dataset closed with no index.
std::shared_ptr<report::DataSet> makeMemoryTable(ReportObject& o, Report& report) {
    return guarded(report, [&]() -> std::shared_ptr<report::DataSet> {
        auto own = std::make_shared<ClientDataSet>();
        auto result = std::make_shared<CdsReportDataSet>(o, own);
        own->setFieldDefs(parseFieldDefs(o.text(QStringLiteral("FieldDefs"))));
        if (own->fieldCount() > 0) {
            own->createDataSet();
            applyIndex(*own, o);
        }
        return result;
    });
}

// ---- script methods

ClientDataSet* openDataSet(ReportObject& o) {
    ClientDataSet* cds = ComponentDataSet(o);
    return cds && cds->active() ? cds : nullptr;
}

// An array gives one value per item and a scalar gives one value; an Array-typed value without
// array data gives an empty list.
QVariantList valuesOf(const Value& v) {
    QVariantList out;
    const Value& d = v.deref();
    if (auto* array = d.arrayData()) {
        for (const Value& item : array->items)
            out << item.deref().toVariant();
    } else if (d.t != script::VType::Array) {
        out << d.toVariant();
    }
    return out;
}

// TLocateOptions: loPartialKey, loCaseInsensitive, loDoNothing. Only a set
// ("[loPartialKey]", which reaches a Variant as an array of the members)
// selects options; loDoNothing alone or any other value selects none.
report::LocateOptions locateOptions(const ValueList& args) {
    report::LocateOptions options;
    if (args.size() < 3)
        return options;
    const Value& v = args[2].deref();
    std::bitset<256> bits;
    if (v.t == script::VType::Set)
        bits = v.setBits();
    else if (auto* array = v.arrayData())
        for (const Value& item : array->items)
            if (item.deref().t == script::VType::Int && item.deref().i >= 0 && item.deref().i < 256)
                bits.set(size_t(item.deref().i));
    options.partialKey = bits.test(0);
    options.caseInsensitive = bits.test(1);
    return options;
}

// On a missing or closed dataset the script gets an empty Value and f is never called; dataset
// errors reach the script as ScriptError.
template <class F>
Value onOpen(ReportObject& o, F&& f) {
    ClientDataSet* cds = openDataSet(o);
    if (!cds)
        return Value();
    try {
        return f(*cds);
    } catch (const DataSetError& e) {
        throw script::ScriptError(e.text);
    }
}

report::ScriptMethod locateMethod() {
    return {QStringLiteral("function Locate(const KeyFields: string; const KeyValues: Variant; "
                           "Options: TLocateOptions = loDoNothing): Boolean"),
            [](ReportObject& o, ValueList& args) {
                return onOpen(o, [&](ClientDataSet& cds) {
                    // Key fields are separated by ';', and empty pieces are dropped.
                    const QStringList fields =
                        args[0].deref().toString().split(QLatin1Char(';'), Qt::SkipEmptyParts);
                    return Value(cds.locate(fields, valuesOf(args[1]), locateOptions(args)));
                });
            }};
}

// cancelRange adds CancelRange as a fifth method; the dialog dataset builds its list without it.
std::vector<report::ScriptMethod> keyMethods(bool cancelRange) {
    std::vector<report::ScriptMethod> m{
        locateMethod(),
        {QStringLiteral("function FindKey(const KeyValues: array): Boolean"),
         [](ReportObject& o, ValueList& args) {
             return onOpen(
                 o, [&](ClientDataSet& cds) { return Value(cds.findKey(valuesOf(args[0]))); });
         }},
        {QStringLiteral("procedure FindNearest(const KeyValues: array)"),
         [](ReportObject& o, ValueList& args) {
             return onOpen(o, [&](ClientDataSet& cds) {
                 cds.findNearest(valuesOf(args[0]));
                 return Value();
             });
         }},
        {QStringLiteral("procedure SetRange(const StartValues, EndValues: array)"),
         [](ReportObject& o, ValueList& args) {
             return onOpen(o, [&](ClientDataSet& cds) {
                 cds.setRange(valuesOf(args[0]), valuesOf(args[1]));
                 return Value();
             });
         }},
    };
    if (cancelRange)
        m.push_back({QStringLiteral("procedure CancelRange"), [](ReportObject& o, ValueList&) {
                         return onOpen(o, [&](ClientDataSet& cds) {
                             cds.cancelRange();
                             return Value();
                         });
                     }});
    return m;
}

// Wraps a no-argument ClientDataSet member as a script procedure that only runs on an open
// dataset.
report::ScriptMethod editing(const char* name, void (ClientDataSet::*call)()) {
    return {QStringLiteral("procedure ") + QLatin1String(name),
            [call](ReportObject& o, ValueList&) {
                return onOpen(o, [&](ClientDataSet& cds) {
                    (cds.*call)();
                    return Value();
                });
            }};
}

std::vector<report::ScriptMethod> memoryTableMethods() {
    auto m = keyMethods(true);
    // Unlike the other methods, this one also runs on a closed dataset: it closes first and then
    // rebuilds from the current field definitions; with no dataset found it does nothing.
    m.push_back({QStringLiteral("procedure CreateDataSet"), [](ReportObject& o, ValueList&) {
                     ClientDataSet* cds = ComponentDataSet(o);
                     try {
                         if (cds) {
                             cds->close();
                             cds->createDataSet();
                         }
                     } catch (const DataSetError& e) {
                         throw script::ScriptError(e.text);
                     }
                     return Value();
                 }});
    m.push_back(editing("Edit", &ClientDataSet::edit));
    m.push_back(editing("Post", &ClientDataSet::post));
    m.push_back(editing("Append", &ClientDataSet::append));
    m.push_back(editing("Insert", &ClientDataSet::insert));
    return m;
}

report::PropertyInfo textProp(const char* name, const QVariant& def = QVariant()) {
    return report::prop(QLatin1String(name), PropKind::Text, def);
}

// Every class gets the Data text property, which CdsReportDataSet answers as peer.
ClassInfo component(const char* name, const char* ancestor, const char* description) {
    ClassInfo c;
    c.name = QLatin1String(name);
    c.ancestor = QLatin1String(ancestor);
    c.role = report::Role::DataSet;
    c.description = QString::fromUtf8(description);
    c.category = QStringLiteral("Datos"); // the designer's data palette, beside the engine's own
    c.properties.push_back(textProp("Data")); // the data packet, for scripts
    return c;
}

// The list is rebuilt on each call; both registration and unregistration use it.
std::vector<ClassInfo> componentClasses() {
    std::vector<ClassInfo> all;

    ClassInfo table = component("TfrxCDSTable", "TfrxCustomTable", "TClientDataSet");
    for (const char* p : {"DataSetName", "FormName", "CDSName", "DataSetField", "TreeID",
                          "TreeParent", "TreeOrder", "MemosToString"})
        table.properties.push_back(textProp(p));
    table.properties.push_back(report::prop(QStringLiteral("TreeData"), PropKind::Boolean, false));
    // The TableName default is the same literal on the table and the memory table.
    table.properties.push_back(textProp("TableName", QStringLiteral("No tengo")));
    table.properties.push_back(
        report::prop(QStringLiteral("CloseDataSource"), PropKind::Boolean, false));
    table.makeDataSet = makeTable;
    table.scriptMethods = keyMethods(true);
    all.push_back(table);

    ClassInfo query = component("TfrxCDSQuery", "TfrxCustomQuery", "TcdsQuery (TSimpleDataSet)");
    for (const char* p : {"Database", "IndexFieldNames", "IndexName"})
        query.properties.push_back(textProp(p));
    query.makeDataSet = makeQuery;
    query.scriptMethods = {locateMethod()};
    all.push_back(query);

    ClassInfo memory =
        component("TfrxCDSMemoyTable", "TfrxCustomTable", "Tabla en memoria (TClientDataSet)");
    // One line per field: name;type;size (String, Memo, Integer, Float,
    // Boolean, DateTime).
    memory.properties.push_back(report::prop(QStringLiteral("FieldDefs"), PropKind::Strings));
    memory.properties.push_back(textProp("TableName", QStringLiteral("No tengo")));
    memory.properties.push_back(
        report::prop(QStringLiteral("CloseDataSource"), PropKind::Boolean, false));
    memory.makeDataSet = makeMemoryTable;
    memory.scriptMethods = memoryTableMethods();
    all.push_back(memory);

    ClassInfo dialog = component("TfrxDlgClientDataSet", "TfrxCustomTable",
                                 "TClientDataSet conectado directamente a otro de la misma "
                                 "aplicación");
    dialog.properties.push_back(textProp("DataSetName"));
    dialog.properties.push_back(textProp("FormName"));
    dialog.properties.push_back(
        report::prop(QStringLiteral("CloseDataSource"), PropKind::Boolean, false));
    dialog.makeDataSet = makeDialogDataSet;
    auto dialogMethods = keyMethods(false);
    dialog.scriptMethods = dialogMethods;
    all.push_back(dialog);
    return all;
}

void registerScriptTypes(script::Engine& e) {
    // OleVariant is registered as another name for Variant, so declarations using either type
    // accept the same values.
    e.addType(QStringLiteral("OleVariant"), QStringLiteral("Variant"));
    e.addEnum(QStringLiteral("TLocateOption"),
              QStringLiteral("loPartialKey, loCaseInsensitive, loDoNothing"));
    // Scripts pass a set of the options, or loDoNothing alone (the default);
    // the type takes either, and only a set selects options.
    e.addType(QStringLiteral("TLocateOptions"), QStringLiteral("Variant"));
}

} // namespace

// Parented to the form so that holderIn's findChildren finds it; the object name is the lookup
// key.
ClientDataSetObject::ClientDataSetObject(const QString& name, QObject* form) : QObject(form) {
    setObjectName(name);
}

CdsEnvironment& CdsEnvironmentInUse() {
    // Built on first use and shared afterwards; an override set later takes precedence.
    static StandardEnvironment standard;
    return environmentOverride ? *environmentOverride : standard;
}

void SetCdsEnvironment(CdsEnvironment* environment) {
    environmentOverride = environment;
}

// A null form removes the report's entry, so ownerForm then answers null.
void SetReportOwnerForm(const Report* report, QObject* form) {
    if (form)
        reportOwners().insert(report, form);
    else
        reportOwners().remove(report);
}

QString FormClassName(const QObject* form) {
    // Example: class "qev::ui::TfrmClientes" gives "TfrmClientes"; a name with no "::" is returned
    // whole.
    const QString full = QString::fromLatin1(form->metaObject()->className());
    return full.section(QStringLiteral("::"), -1);
}

ClientDataSet* FormClientDataSet(QObject* form, const QString& name) {
    ClientDataSetObject* holder = holderIn(form, name);
    return holder ? &holder->data : nullptr;
}

ClientDataSet* ComponentDataSet(ReportObject& component) {
    Report* report = Report::of(&component);
    if (!report)
        return nullptr;
    // Looks the dataset up by the component's name in its report; only datasets built here count,
    // so any other kind answers null.
    auto* set = dynamic_cast<CdsReportDataSet*>(report->dataSet(component.name()));
    return set ? &set->cds() : nullptr;
}

void RegisterCdsComponents() {
    // Script types are added at most once per process, but the classes are registered again on
    // every call.
    static bool scriptTypes = false;
    if (!scriptTypes) {
        script::Engine::addGlobalLibrary(registerScriptTypes);
        scriptTypes = true;
    }
    RegisterSavedDataClasses();
    for (ClassInfo& c : componentClasses())
        ClassRegistry::instance().registerClass(std::move(c));
}

void UnregisterCdsComponents() {
    // Only class names are needed, so the freshly built list is used just for its names.
    for (const ClassInfo& c : componentClasses())
        ClassRegistry::instance().unregisterClass(c.name);
}

} // namespace qev::reports
