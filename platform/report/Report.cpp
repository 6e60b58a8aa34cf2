/*
 * Holds a report design and runs it: the design tree, the named datasets and host values, and one
 * script engine that prepareScript builds from the design's script plus every expression that is
 * not a plain name. addExpression sorts each expression into a system value, a dataset field, a
 * named value or a compiled function. evaluate answers expressions per record and goes through
 * valueOf for names. Design objects reach scripts through ObjectClassDescription, cached per
 * class, and a process-wide map from root object to Report lets Report::of find the report from
 * any object. prepare rebuilds the design's datasets, then runs runPreparation, and keepGoing
 * turns a refused progress report into cancellation.
 */
#include "Report.h"

#include "ReportDesignText.h"
#include "ReportScriptText.h"

#include "platform/DayCount.h"
#include "platform/script/ScriptFormat.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <chrono>

namespace qev::report {

using script::Engine;
using script::ErrorInfo;
using script::Value;
using script::ValueList;

// prepare hands the run to this once the design's datasets are in place.
void runPreparation(Report& report); // ReportPrepare.cpp

namespace {

// Maps each report's root object to its Report; setDesign and the destructor remove an entry when
// its root is replaced or the report goes.
QHash<const ReportObject*, Report*>& owners() {
    static QHash<const ReportObject*, Report*> map;
    return map;
}

// Enums, sets and colours are plain integers to scripts; kinds not listed read as string.
QString scriptType(const PropertyInfo& p) {
    switch (p.kind) {
    case PropKind::Integer:
    case PropKind::Color:
    case PropKind::Enum:
    case PropKind::Set:
        return QStringLiteral("Integer");
    case PropKind::Float:
        return QStringLiteral("Double");
    case PropKind::Boolean:
        return QStringLiteral("Boolean");
    case PropKind::Strings:
        return QStringLiteral("TStrings");
    default:
        return QStringLiteral("string");
    }
}

Value toScript(const PropertyInfo& p, const QVariant& v) {
    switch (p.kind) {
    case PropKind::Integer:
    case PropKind::Color:
        return Value(int64_t(v.toLongLong()));
    case PropKind::Enum:
    case PropKind::Set:
        return Value(v.toInt());
    case PropKind::Float:
        return Value(v.toDouble());
    case PropKind::Boolean:
        return Value(v.toBool());
    default:
        return Value(v.toString());
    }
}

// Inverse of toScript: each kind gets back the QVariant type that toScript reads from it.
QVariant fromScript(const PropertyInfo& p, const Value& v) {
    switch (p.kind) {
    case PropKind::Integer:
    case PropKind::Color:
        return QVariant(qlonglong(v.toInt()));
    case PropKind::Enum:
    case PropKind::Set:
        return QVariant(int(v.toInt()));
    case PropKind::Float:
        return QVariant(v.toFloat());
    case PropKind::Boolean:
        return QVariant(v.toBool());
    default:
        return QVariant(v.toString());
    }
}

// How scripts see the objects of one class: its published properties, Name,
// and the methods of its role. Dotted properties are reached through
// sub-objects (Font.Name is the Name of the object Font): a sub-object is the
// same report object seen through the description of that path.
class ObjectClassDescription : public script::ObjectDescription {
public:
    // Walks every property whose name starts with path_ plus a dot. A property with no further dot
    // becomes a direct member; one with a dot becomes a sub-object member named by its first
    // segment. For path Font and property Font.Style.Bold, rest is Style.Bold and group is Style,
    // so a sub-object at Font.Style is made.
    ObjectClassDescription(std::shared_ptr<const ClassInfo> cls, const QString& path = QString(),
                           const QString& name = QString(), const QString& ancestor = QString())
        : cls_(std::move(cls)), path_(path), name_(name.isEmpty() ? cls_->name : name),
          ancestor_(ancestor) {
        const QString prefix = path_.isEmpty() ? QString() : path_ + QLatin1Char('.');
        for (int i = 0; i < int(cls_->all.size()); ++i) {
            const PropertyInfo& p = cls_->all[size_t(i)];
            // Pictures are not exposed to scripts; the prefix test ignores case, as every name
            // comparison here does.
            if (p.kind == PropKind::Picture || !p.name.startsWith(prefix, Qt::CaseInsensitive))
                continue;
            const QString rest = p.name.mid(prefix.size());
            const qsizetype dot = rest.indexOf(QLatin1Char('.'));
            if (dot < 0) {
                members_.push_back({rest, i, nullptr});
                continue;
            }
            const QString group = rest.left(dot);
            // Several properties share a group (Font.Name, Font.Size), and only the first of them
            // creates the sub-object member.
            const bool known = std::any_of(members_.begin(), members_.end(), [&](const Member& m) {
                return m.sub && m.name.compare(group, Qt::CaseInsensitive) == 0;
            });
            if (!known)
                members_.push_back({group, -1, subObject(prefix + group)});
        }
    }
    QString className() const override { return name_; }
    QString ancestorName() const override {
        // A sub-object without a declared ancestor descends from TPersistent; a top-level class
        // without one descends from TObject.
        if (!path_.isEmpty())
            return ancestor_.isEmpty() ? QStringLiteral("TPersistent") : ancestor_;
        return cls_->ancestor.isEmpty() ? QStringLiteral("TObject") : cls_->ancestor;
    }
    // Only the top-level description adds Name, at the index one past the members.
    int propertyCount() const override { return int(members_.size()) + (path_.isEmpty() ? 1 : 0); }
    script::PropertyDecl property(int i) const override {
        script::PropertyDecl d;
        // Index members_.size() is the added Name property; propertyCount leaves it out for
        // sub-objects, so there this index is never asked for.
        if (i == int(members_.size())) {
            d.name = QStringLiteral("Name");
            d.type = QStringLiteral("string");
            d.writable = false;
            return d;
        }
        const Member& m = members_[size_t(i)];
        d.name = m.name;
        if (m.sub) {
            d.type = m.sub->className();
            d.writable = false;
        } else {
            d.type = scriptType(cls_->all[size_t(m.property)]);
        }
        return d;
    }
    Value get(void* object, int i, const ValueList&) const override {
        auto* o = static_cast<ReportObject*>(object);
        if (i == int(members_.size()))
            return Value(o->name());
        const Member& m = members_[size_t(i)];
        // A sub-object is the same report object wrapped in the sub-object's description, so
        // reading Font.Name comes back here with o and the index of Font.Name.
        if (m.sub)
            return Value::object(script::ObjectTable::instance().handleFor(o, m.sub));
        // A property held as lines is handed to scripts through stringsValue rather than as its
        // variant value.
        if (script::ScriptStrings* lines = o->linesOf(m.property))
            return script::stringsValue(lines);
        return toScript(o->propertyInfo(m.property), o->value(m.property));
    }
    void set(void* object, int i, const ValueList&, const Value& v) const override {
        auto* o = static_cast<ReportObject*>(object);
        // i must name a direct member: Name and sub-objects are declared not writable.
        const int k = members_[size_t(i)].property;
        // A list of lines takes another list's lines or a text.
        if (script::ScriptStrings* lines = o->linesOf(k)) {
            if (script::ScriptStrings* from = script::stringsOf(v))
                lines->setLines(from->lines());
            else
                lines->setText(v.toString());
            return;
        }
        QString error;
        // A rejected value is thrown as a script error that carries setValue's message.
        if (!o->setValue(k, fromScript(o->propertyInfo(k), v), &error))
            throw script::ScriptError(error);
    }
    // Dialog pages have ShowModal; then the class's own methods.
    int showModal() const {
        // ShowModal takes index 0 only on the top-level TfrxDialogPage description, which shifts
        // the class's own methods by one.
        return path_.isEmpty() && cls_->name == QLatin1String("TfrxDialogPage") ? 1 : 0;
    }
    int methodCount() const override {
        // Sub-object descriptions expose no methods.
        return showModal() + (path_.isEmpty() ? int(cls_->scriptMethods.size()) : 0);
    }
    QString methodDeclaration(int i) const override {
        if (i < showModal())
            return QStringLiteral("function ShowModal: Integer");
        return cls_->scriptMethods[size_t(i - showModal())].declaration;
    }
    Value invoke(void* object, int i, ValueList& args) const override {
        auto* o = static_cast<ReportObject*>(object);
        if (i < showModal()) {
            Report* report = Report::of(o);
            // A dialog page that belongs to no report gives 0; otherwise the runner's result,
            // which is -1 when no runner is set.
            return Value(report ? report->showDialogPage(*o) : 0);
        }
        return cls_->scriptMethods[size_t(i - showModal())].call(*o, args);
    }
    // Every sub-object's description, the deepest first (engines register
    // them before the classes whose properties name them).
    void subObjects(std::vector<script::DescriptionPtr>& out) const {
        for (const Member& m : members_)
            if (m.sub) {
                // Recursing first puts nested groups ahead of the group that contains them.
                static_cast<const ObjectClassDescription&>(*m.sub).subObjects(out);
                out.push_back(m.sub);
            }
    }

private:
    struct Member {
        QString name;
        int property = -1;          // into the class's properties; -1 for a sub-object
        script::DescriptionPtr sub; // the sub-object's description
    };
    // A path listed in the class's subObjects gets its declared name and ancestor. Any other path
    // gets a name built from the class and the path, so TfrxMemoView with Font.Style gives
    // TfrxMemoView_Font_Style.
    script::DescriptionPtr subObject(const QString& path) const {
        for (const ClassInfo::SubObjectClass& c : cls_->subObjects)
            if (c.path.compare(path, Qt::CaseInsensitive) == 0)
                return std::make_shared<ObjectClassDescription>(cls_, path, c.name, c.ancestor);
        QString name = cls_->name + QLatin1Char('_') + path;
        name.replace(QLatin1Char('.'), QLatin1Char('_'));
        return std::make_shared<ObjectClassDescription>(cls_, path, name);
    }

    std::shared_ptr<const ClassInfo> cls_;
    QString path_, name_, ancestor_;
    std::vector<Member> members_;
};

script::DescriptionPtr descriptionOf(const std::shared_ptr<const ClassInfo>& cls) {
    // Keeps one description per class for the whole process, so sub-objects are built once and
    // every object of a class shares the same description. The cached description holds the class,
    // so the address used as key stays valid.
    static QHash<const ClassInfo*, script::DescriptionPtr> cache;
    script::DescriptionPtr& d = cache[cls.get()];
    if (!d)
        d = std::make_shared<ObjectClassDescription>(cls);
    return d;
}

// The named values of the registered classes' properties are constants of
// the scripts: an enumeration's names their positions (haRight 1), a set's
// their bits (fsBold 1, fsItalic 2, fsUnderline 4: fsBold + fsItalic is 3), and
// the named colours (clRed).
void addNamedValues(Engine& e) {
    // Made each time: the program registers classes of its own after start.
    const std::vector<std::pair<QString, qlonglong>> values = [] {
        // Colours go in first, so a property value whose name matches a colour's, ignoring case,
        // is dropped; between classes, the first one to name a value wins.
        std::vector<std::pair<QString, qlonglong>> out = namedColors();
        QSet<QString> seen;
        for (const auto& [name, value] : out)
            seen.insert(name.toUpper());
        for (const ClassInfo* c : ClassRegistry::instance().classes())
            for (const PropertyInfo& p : c->properties)
                if (p.kind == PropKind::Enum || p.kind == PropKind::Set)
                    for (int i = 0; i < p.enumNames.size() && i < 31; ++i)
                        if (!seen.contains(p.enumNames[i].toUpper())) {
                            seen.insert(p.enumNames[i].toUpper());
                            // Set values are bit masks and enum values are positions; the cap of
                            // 31 names keeps 1 << i below 2^31. The 4th name gives 8 in a set and
                            // 3 in an enum.
                            out.push_back(
                                {p.enumNames[i], p.kind == PropKind::Set ? qlonglong(1) << i : i});
                        }
        return out;
    }();
    for (const auto& [name, value] : values)
        e.addConstant(name, QStringLiteral("Integer"), Value(int64_t(value)));
}

// Every registered class, ancestors first, so that scripts can name them;
// each after the sub-objects its properties name; and their named values.
void registerClasses(Engine& e) {
    // Constants come first; then, for each class, its sub-object classes go in before the class
    // itself.
    addNamedValues(e);
    for (const ClassInfo* c : ClassRegistry::instance().classes())
        if (auto shared = ClassRegistry::instance().shared(c->name)) {
            const script::DescriptionPtr desc = descriptionOf(shared);
            std::vector<script::DescriptionPtr> subs;
            static_cast<const ObjectClassDescription&>(*desc).subObjects(subs);
            for (const auto& sub : subs)
                e.addClass(sub);
            e.addClass(desc);
        }
}

bool isIdentifier(const QString& s) {
    // Accepts ASCII identifiers only, so a name with a dot, a space or an accent is not one, and
    // objects with such names are not added to scripts.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(s).hasMatch();
}

// <Dataset."Field"> and Dataset."Field"
const QRegularExpression& fieldPattern() {
    // Group 1 is the dataset and group 2 the field between quotes; spaces around the dot are
    // allowed, but a quote inside the field name is not.
    static const QRegularExpression re(
        QStringLiteral("^\\s*([A-Za-z_][A-Za-z0-9_]*)\\s*\\.\\s*\"([^\"]*)\"\\s*$"));
    return re;
}

// A field's current value for expressions and scripts: a date or time reads
// with the field's display format.
Value fieldValue(const DataSet& set, int field) {
    Value v = Value::fromVariant(set.value(field));
    // A date carries its display format in s, so scripts and texts show it the way the field
    // would.
    if (v.t == script::VType::Date)
        v.s = set.displayFormat(field);
    return v;
}

} // namespace

// Report's state behind d_: the design, the host's handlers, the engine built by prepareScript,
// the registered expressions and each run's results.
struct Report::Impl {
    std::unique_ptr<ReportObject> root;
    QList<script::FunctionInfo> declared;
    Engine::UserFunction userFunction;
    Engine::GetValue getValue;
    std::function<void(Engine&)> engineSetup;
    std::function<void(const QString&)> errorHandler;
    std::function<bool(int)> progress;
    // A watch call from the engine before this time returns at once without asking the host.
    std::chrono::steady_clock::time_point nextBeat; // when keepGoing asks the progress handler
    DialogRunner* dialogRunner = nullptr;
    // Script budget in milliseconds, passed to the engine's setBudget.
    int64_t budgetMs = 10000;
    QHash<QString, QVariant> variables; // upper-case name
    struct Named {
        QString name;
        DataSet* set = nullptr;
    };
    QHash<QString, Named> dataSets; // upper-case name
    // Sets made from the design's dataset components; they are owned here while dataSets points at
    // them by name.
    std::vector<std::shared_ptr<DataSet>> madeDataSets;

    std::unique_ptr<Engine> engine;
    // The design script with the compiled expressions added as functions; it also maps a compile
    // error's position back to an expression.
    ScriptText assembled;
    struct Expr {
        QString text;
        QString valueName; // answered by valueOf
        int function = -1; // compiled into the script
        // A dataset field, found once per set of datasets.
        QString dataSet, field;
        DataSet* set = nullptr;
        int fieldIndex = -1;
        // The dataSetGeneration at which set and fieldIndex were looked up; a mismatch makes
        // evaluate look them up again.
        int generation = -1;
        // Page, total of pages or line: 1, 2, 3; an aggregate: 4.
        int system = 0;
        // The aggregate's id, read from the digits after __AGG.
        int aggregate = -1;
    };
    int dataSetGeneration = 0; // counts changes of the datasets
    std::vector<Expr> expressions;
    QHash<QString, int> expressionIds;
    QHash<QString, int> variableExpr; // upper-case design variable -> expression
    // Holds the variables under evaluation, so a variable whose expression names itself does not
    // recurse.
    QSet<QString> evaluatingVariables;
    int compiledCount = 0; // expressions compiled into the script
    // Aggregate values by id, set through setAggregate during a run.
    QHash<int, Value> aggregates;
    int nextAggregate = 0;

    SystemValues system;
    std::vector<PreparedPage> pages;
    QString error;
    bool cancelled = false;

    void registerObjects();
    // Drops the engine and every expression, so expression ids handed out earlier no longer mean
    // anything; datasets and host variables stay.
    void reset() {
        engine.reset();
        expressions.clear();
        expressionIds.clear();
        compiledCount = 0;
        variableExpr.clear();
        aggregates.clear();
        nextAggregate = 0;
    }
};

// Starts with an empty TfrxReport design, so root() has an object from construction on.
Report::Report() : d_(std::make_unique<Impl>()) {
    clear();
}

Report::~Report() {
    owners().remove(d_->root.get());
}

Report* Report::of(const ReportObject* object) {
    // Climbs to the topmost ancestor. Only roots are in the map, so an object of a design that was
    // never set on a report gives null.
    while (object && object->parent())
        object = object->parent();
    return owners().value(object);
}

ReportObject& Report::root() const {
    return *d_->root;
}

void Report::setDesign(std::unique_ptr<ReportObject> root) {
    // The old root's entry goes before the new one is inserted. The engine, expressions, pages and
    // error all belong to the old design and are dropped.
    owners().remove(d_->root.get());
    d_->reset();
    d_->pages.clear();
    d_->error.clear();
    d_->cancelled = false;
    d_->root = std::move(root);
    owners().insert(d_->root.get(), this);
}

bool Report::load(const QString& designText, QString* error) {
    auto r = readDesign(designText, error);
    // On a failed read the current design is left as it was.
    if (!r)
        return false;
    setDesign(std::move(r));
    return true;
}

QString Report::save() const {
    return writeDesign(*d_->root);
}

void Report::clear() {
    setDesign(ReportObject::create(QStringLiteral("TfrxReport")));
}

void Report::addDataSet(const QString& name, DataSet* dataSet) {
    // Names match without regard to case through the upper-case key, and the spelling given is
    // kept for dataSetNames; the same name again replaces the set. Each change bumps the
    // generation, so cached field lookups are redone.
    d_->dataSets.insert(name.toUpper(), {name, dataSet});
    ++d_->dataSetGeneration;
}

void Report::removeDataSet(const QString& name) {
    d_->dataSets.remove(name.toUpper());
    ++d_->dataSetGeneration;
}

DataSet* Report::dataSet(const QString& name) const {
    // An unknown name gives a default Named, whose set is null.
    return d_->dataSets.value(name.toUpper()).set;
}

QStringList Report::dataSetNames() const {
    QStringList out;
    for (const auto& n : d_->dataSets)
        out << n.name;
    out.sort(Qt::CaseInsensitive);
    return out;
}

void Report::declareFunction(const QString& declaration, const QString& category,
                             const QString& description) {
    d_->declared.append({QString(), declaration, category, description});
}

QList<script::FunctionInfo> Report::declaredFunctions() const {
    return d_->declared;
}

void Report::setUserFunctionHandler(Engine::UserFunction handler) {
    d_->userFunction = std::move(handler);
}

void Report::setGetValueHandler(Engine::GetValue handler) {
    d_->getValue = std::move(handler);
}

void Report::setVariable(const QString& name, const QVariant& value) {
    d_->variables.insert(name.toUpper(), value);
}

void Report::setEngineSetup(std::function<void(Engine&)> setup) {
    d_->engineSetup = std::move(setup);
}

void Report::setErrorHandler(std::function<void(const QString&)> handler) {
    d_->errorHandler = std::move(handler);
}

const std::function<void(const QString&)>& Report::errorHandler() const {
    return d_->errorHandler;
}

void Report::setDialogRunner(DialogRunner* runner) {
    d_->dialogRunner = runner;
}

void Report::setScriptBudget(int64_t milliseconds) {
    d_->budgetMs = milliseconds;
}

void Report::setProgressHandler(std::function<bool(int)> handler) {
    d_->progress = std::move(handler);
}

const std::function<bool(int)>& Report::progressHandler() const {
    return d_->progress;
}

Engine* Report::engine() const {
    return d_->engine.get();
}

Report::SystemValues& Report::system() {
    return d_->system;
}

void Report::setAggregate(int id, const Value& value) {
    d_->aggregates.insert(id, value);
}

int Report::newAggregateId() {
    return d_->nextAggregate++;
}

std::vector<PreparedPage>& Report::pagesForWriting() {
    return d_->pages;
}

const std::vector<PreparedPage>& Report::preparedPages() const {
    return d_->pages;
}

const QString& Report::error() const {
    return d_->error;
}

bool Report::cancelled() const {
    return d_->cancelled;
}

void Report::reportError(const QString& message) {
    if (d_->errorHandler)
        d_->errorHandler(message);
    else
        qWarning("%s", qPrintable(message));
}

// Registers an expression once per trimmed text and returns its id; the same text a second time
// gives the same id.
int Report::addExpression(const QString& expression) {
    const QString text = expression.trimmed();
    const auto it = d_->expressionIds.constFind(text);
    if (it != d_->expressionIds.constEnd())
        return *it;
    Impl::Expr e;
    e.text = text;
    static const QStringList system = {"PAGE", "PAGE#", "TOTALPAGES", "TOTALPAGES#",
                                       "LINE", "LINE#", "DATE",       "TIME"};
    // A text in angle brackets with a single '<' is a name, so <Customers."Name"> gives valueName
    // Customers."Name", while <a> + <b> has two and is compiled. A field, a system name or an
    // identifier is a name as it stands. Anything else becomes a script function, numbered in
    // order of registration.
    if (text.startsWith(QLatin1Char('<')) && text.endsWith(QLatin1Char('>')) &&
        text.count(QLatin1Char('<')) == 1)
        e.valueName = text.mid(1, text.size() - 2).trimmed();
    else if (fieldPattern().match(text).hasMatch() || system.contains(text.toUpper()) ||
             isIdentifier(text))
        e.valueName = text;
    else
        e.function = d_->compiledCount++;
    // What is evaluated for every record takes no detour through names.
    const QString up = e.valueName.toUpper();
    // Fields, page, total pages, line and aggregates are sorted here, so evaluate answers them
    // without valueOf; DATE, TIME and other names still go through valueOf. __AGG12 gives
    // aggregate 12.
    if (const auto m = fieldPattern().match(e.valueName); m.hasMatch()) {
        e.dataSet = m.captured(1);
        e.field = m.captured(2);
    } else if (up == QLatin1String("PAGE") || up == QLatin1String("PAGE#")) {
        e.system = 1;
    } else if (up == QLatin1String("TOTALPAGES") || up == QLatin1String("TOTALPAGES#")) {
        e.system = 2;
    } else if (up == QLatin1String("LINE") || up == QLatin1String("LINE#")) {
        e.system = 3;
    } else if (up.startsWith(QLatin1String("__AGG"))) {
        e.system = 4;
        // A suffix that is not a number reads as aggregate 0.
        e.aggregate = up.mid(5).toInt();
    }
    d_->expressions.push_back(e);
    d_->expressionIds.insert(text, int(d_->expressions.size()) - 1);
    return int(d_->expressions.size()) - 1;
}

std::optional<Value> Report::evaluate(int id, QString* error) {
    // An unknown id gives nullopt without setting error.
    if (id < 0 || id >= int(d_->expressions.size()))
        return std::nullopt;
    Impl::Expr& e = d_->expressions[size_t(id)];
    // System values come from the current SystemValues; an aggregate not yet set reads as 0.
    switch (e.system) {
    case 1:
        return Value(d_->system.page);
    case 2:
        return Value(d_->system.totalPages);
    case 3:
        return Value(d_->system.line);
    case 4:
        return d_->aggregates.value(e.aggregate, Value(0));
    default:
        break;
    }
    if (!e.dataSet.isEmpty()) {
        // The dataset and field index are looked up again only after addDataSet or removeDataSet.
        // A missing set or field falls through to valueOf, which then tries variables and the
        // host.
        if (e.generation != d_->dataSetGeneration) {
            e.set = dataSet(e.dataSet);
            e.fieldIndex = e.set ? e.set->fieldIndex(e.field) : -1;
            e.generation = d_->dataSetGeneration;
        }
        if (e.fieldIndex >= 0)
            return fieldValue(*e.set, e.fieldIndex);
    }
    if (!e.valueName.isEmpty()) {
        auto v = valueOf(e.valueName);
        // When nothing else answers, an identifier is tried as a script global; a null global
        // counts only when a design object has that name.
        if (!v && isIdentifier(e.valueName) && d_->engine) {
            // A global of the script.
            v = d_->engine->variable(e.valueName);
            if (v->isNull() && !d_->root->find(e.valueName))
                v.reset();
        }
        if (!v && error)
            *error = QStringLiteral("Variable desconocida: ") + e.valueName;
        return v;
    }
    if (!d_->engine)
        return std::nullopt;
    // A compiled expression calls its function in the assembled script; before prepareScript there
    // is no engine and the result is nullopt.
    auto v = d_->engine->call(d_->assembled.functionName(e.function));
    if (!v) {
        const ErrorInfo& info = d_->engine->error();
        if (error)
            *error = info.message;
        // An expression whose script ran out of its budget would spend it
        // again at every record: it fails the report.
        if (info.fatal && !d_->cancelled)
            fail(QStringLiteral("Error en la expresión «%1»: %2").arg(e.text, info.message));
    }
    return v;
}

// Resolves a name in this order: dataset field, system value, DATE, TIME, aggregate, design
// variable, host variable, and last the host's getValue handler.
std::optional<Value> Report::valueOf(const QString& rawName) {
    const QString name = rawName.trimmed();
    const QString up = name.toUpper();
    const auto field = fieldPattern().match(name);
    if (field.hasMatch()) {
        if (DataSet* ds = dataSet(field.captured(1))) {
            const int f = ds->fieldIndex(field.captured(2));
            if (f >= 0)
                return fieldValue(*ds, f);
        }
    } else if (up == QLatin1String("PAGE") || up == QLatin1String("PAGE#")) {
        return Value(d_->system.page);
    } else if (up == QLatin1String("TOTALPAGES") || up == QLatin1String("TOTALPAGES#")) {
        return Value(d_->system.totalPages);
    } else if (up == QLatin1String("LINE") || up == QLatin1String("LINE#")) {
        return Value(d_->system.line);
    } else if (up == QLatin1String("DATE")) {
        return Value::date(qev::DayCountOfDate(QDate::currentDate()));
    } else if (up == QLatin1String("TIME")) {
        // TIME is the fraction of the day that has passed, so 12:00 gives 0.5; DATE above is
        // today's day count.
        return Value::date(QTime::currentTime().msecsSinceStartOfDay() / 86400000.0);
    } else if (up.startsWith(QLatin1String("__AGG"))) {
        const auto it = d_->aggregates.constFind(up.mid(5).toInt());
        if (it != d_->aggregates.constEnd())
            return *it;
    }
    const auto var = d_->variableExpr.constFind(up);
    if (var != d_->variableExpr.constEnd() && !d_->evaluatingVariables.contains(up)) {
        // A variable whose expression names itself is not evaluated again.
        d_->evaluatingVariables.insert(up);
        auto v = evaluate(*var);
        d_->evaluatingVariables.remove(up);
        // When the variable's expression fails, the lookup goes on to host variables.
        if (v)
            return v;
    }
    const auto host = d_->variables.constFind(up);
    if (host != d_->variables.constEnd())
        return Value::fromVariant(*host);
    // The host's answer is final, even when it is empty.
    if (d_->getValue)
        return d_->getValue(name);
    return std::nullopt;
}

void Report::Impl::registerObjects() {
    // Each named design object becomes a script global wrapped in its class's description, and the
    // root is added again as Report. The engine must already exist.
    registerClasses(*engine);
    for (ReportObject* o : root->descendants()) {
        const auto desc = descriptionOf(o->classShared());
        // Design variables are values (<Name>), not objects.
        if (o->role() != Role::Variable && isIdentifier(o->name()))
            engine->addObject(o->name(), engine->objectValue(o, desc));
    }
    engine->addObject(QStringLiteral("Report"),
                      engine->objectValue(root.get(), descriptionOf(root->classShared())));
}

// Builds a throwaway engine with the declared functions and the host's setup only to list what
// scripts can call; no design objects are added.
QList<script::FunctionInfo> Report::availableFunctions() const {
    Engine e;
    for (const auto& f : d_->declared)
        e.addFunction(f.declaration, f.category, f.description);
    if (d_->engineSetup)
        d_->engineSetup(e);
    return e.functions();
}

QString scriptCompileFailure(const ErrorInfo& error) {
    return QStringLiteral("Error del guion en la línea %1, columna %2: %3")
        .arg(error.line)
        .arg(error.column)
        .arg(error.message);
}

// Compiles text in a throwaway engine set up like prepareScript's but without budget, handlers or
// expression functions, so the report's own engine is left untouched.
bool Report::checkScript(const QString& text, ErrorInfo* error) const {
    Engine e;
    for (const auto& f : d_->declared)
        e.addFunction(f.declaration, f.category, f.description);
    if (d_->engineSetup)
        d_->engineSetup(e);
    registerClasses(e);
    for (ReportObject* o : d_->root->descendants()) {
        const auto desc = descriptionOf(o->classShared());
        if (o->role() != Role::Variable && isIdentifier(o->name()))
            e.addObject(o->name(), e.objectValue(o, desc));
    }
    e.setScript(text);
    const bool ok = e.compile();
    if (error)
        *error = e.error();
    return ok;
}

bool Report::prepareScript() {
    d_->error.clear();
    d_->cancelled = false;
    // Design variables and the expressions of texts and conditions.
    d_->variableExpr.clear();
    // Design variables are registered as expressions first, so those that are not plain names are
    // among the compiled functions.
    for (ReportObject* o : d_->root->descendants())
        if (o->role() == Role::Variable && !o->name().isEmpty())
            d_->variableExpr.insert(o->name().toUpper(),
                                    addExpression(o->text(QStringLiteral("Expression"))));
    // Function numbers were given in order of registration, so an expression's position in this
    // list equals its function number; functionName and functions.value(bad) rely on that.
    QStringList functions;
    for (const auto& e : d_->expressions)
        if (e.function >= 0)
            functions << e.text;
    d_->engine = std::make_unique<Engine>();
    Engine& e = *d_->engine;
    e.setBudget(d_->budgetMs);
    for (const auto& f : d_->declared)
        e.addFunction(f.declaration, f.category, f.description);
    // The handlers capture this; the engine is owned by d_, so it goes when the Report does.
    e.setUserFunctionHandler([this](const QString& name, const ValueList& args) {
        return d_->userFunction ? d_->userFunction(name, args) : Value();
    });
    e.setGetValueHandler([this](const QString& name) { return valueOf(name); });
    // A script that runs long keeps the waiting window painted, and its cancel
    // stops the script.
    e.setWatch([this] { return keepGoing(); });
    if (d_->engineSetup)
        d_->engineSetup(e);
    d_->registerObjects();
    e.setErrorHandler([this](const ErrorInfo& info) {
        reportError(
            QStringLiteral("Error del guion en la línea %1: %2").arg(info.line).arg(info.message));
    });
    d_->assembled = assembleScript(d_->root->text(QStringLiteral("ScriptText")), functions);
    e.setScript(d_->assembled.text);
    if (!e.compile()) {
        const ErrorInfo& info = e.error();
        // A compile error inside an added expression function is reported against that
        // expression's text rather than a line of the assembled script.
        const int bad = d_->assembled.expressionAt(info.line, info.column);
        if (bad >= 0)
            d_->error = QStringLiteral("Error en la expresión «%1»: %2")
                            .arg(functions.value(bad), info.message);
        else
            d_->error = scriptCompileFailure(info);
        return false;
    }
    // The assembled script runs once here; a failure leaves error set and returns false.
    if (!e.run()) {
        d_->error = QStringLiteral("Error del guion en la línea %1: %2")
                        .arg(e.error().line)
                        .arg(e.error().message);
        return false;
    }
    return true;
}

// Calls the procedure named in the object's event property, passing the object first and then
// extra; an empty property or no engine counts as success.
bool Report::runEvent(ReportObject& object, const QString& event, const ValueList& extra,
                      QString* failure) {
    const QString procedure = object.text(event).trimmed();
    if (procedure.isEmpty() || !d_->engine)
        return true;
    Engine& e = *d_->engine;
    const QString where = QStringLiteral("Error en el evento %1 de %2").arg(event, object.name());
    // When failure is given, the message goes back to the caller; otherwise it goes to
    // reportError.
    const auto failed = [&](const QString& message) {
        if (failure)
            *failure = message;
        else
            reportError(message);
        return false;
    };
    if (!e.hasRoutine(procedure))
        return failed(where + QStringLiteral(": no existe el procedimiento ") + procedure);
    ValueList args{e.objectValue(&object, descriptionOf(object.classShared()))};
    args.insert(args.end(), extra.begin(), extra.end());
    const bool ran = e.call(procedure, args).has_value();
    // Data-aware controls show what the procedure did to the datasets, also
    // those that do not tell when they move.
    for (const auto& n : std::as_const(d_->dataSets))
        if (n.set)
            n.set->notifyChanged();
    if (ran)
        return true;
    return failed(where +
                  QStringLiteral(" (línea %1): %2").arg(e.error().line).arg(e.error().message));
}

bool Report::prepare() {
    d_->pages.clear();
    d_->cancelled = false;
    // Each run starts from fresh system values and no aggregate values; the counter behind
    // newAggregateId is not reset.
    d_->system = {};
    d_->aggregates.clear();
    // Dataset components of the design give their data now. The sets they
    // gave last time go first, so that no name is left on a freed set; a
    // component that cannot give its data fails the run with its reason.
    QStringList madeNames;
    // Names are collected first because removeDataSet changes dataSets while it is being iterated.
    for (const auto& n : std::as_const(d_->dataSets))
        for (const auto& made : d_->madeDataSets)
            if (made.get() == n.set)
                madeNames << n.name;
    for (const QString& name : madeNames)
        removeDataSet(name);
    d_->madeDataSets.clear();
    // error is cleared just before the components run, so anything set during the loop is a
    // component's failure.
    d_->error.clear();
    for (ReportObject* o : d_->root->descendants())
        if (o->role() == Role::DataSet && o->classInfo().makeDataSet && !o->name().isEmpty())
            if (auto ds = o->classInfo().makeDataSet(*o, *this)) {
                d_->madeDataSets.push_back(ds);
                addDataSet(o->name(), ds.get());
            }
    if (!d_->error.isEmpty())
        return false;
    runPreparation(*this);
    return d_->error.isEmpty() && !d_->cancelled;
}

int Report::showDialogPage(ReportObject& page) {
    if (!d_->dialogRunner)
        return -1;
    return d_->dialogRunner->showModal(*this, page);
}

// Keeps the first failure and drops later ones, so the message names the first cause.
void Report::fail(const QString& message) {
    if (d_->error.isEmpty())
        d_->error = message;
}

void Report::markCancelled() {
    d_->cancelled = true;
}

bool Report::reportProgress(int pages) {
    // Each progress report pushes the next heartbeat one watch interval ahead; without a handler
    // the run goes on.
    d_->nextBeat = std::chrono::steady_clock::now() + Engine::kWatchInterval;
    return !d_->progress || d_->progress(pages);
}

// Called through the engine's watch. Before the next beat it returns true at once; at the beat it
// reports progress, and a refusal cancels the run.
bool Report::keepGoing() {
    if (d_->cancelled)
        return false;
    if (std::chrono::steady_clock::now() < d_->nextBeat)
        return true;
    // The last page counts as still in progress, so 3 pages report 2 finished; with none, 0 is
    // reported.
    if (reportProgress(std::max(0, int(d_->pages.size()) - 1))) // the pages finished
        return true;
    d_->cancelled = true;
    return false;
}

} // namespace qev::report
