#include "vDesignerModel.h"

#include "ReportViews.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include <algorithm>

namespace qev::report {

namespace {

constexpr size_t kUndoDepth = 100;

bool isIdentifier(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(s).hasMatch();
}

bool isPage(const ReportObject* o) {
    return o->role() == Role::DialogPage || o->role() == Role::ReportPage ||
           o->role() == Role::DataPage;
}

// "TfrxMemoView" -> "Memo", "TfrxDialogPage" -> "DialogPage": the base of new names.
QString nameBase(const QString& className) {
    QString s = className;
    if (s.startsWith(QLatin1String("Tfrx"), Qt::CaseInsensitive))
        s = s.mid(4);
    else if (s.startsWith(QLatin1Char('T')))
        s = s.mid(1);
    for (const char* tail : {"View", "Control"})
        if (s.endsWith(QLatin1String(tail)) && s.size() > int(strlen(tail)))
            s.chop(int(strlen(tail)));
    return s.isEmpty() ? QStringLiteral("Objeto") : s;
}

// Whether an object of the class may be a child of the parent.
bool fits(const ClassInfo& cls, const ReportObject& parent) {
    switch (cls.role) {
    case Role::View:
        return parent.role() == Role::Band;
    case Role::Band:
        return parent.role() == Role::ReportPage;
    case Role::DialogControl:
        return parent.role() == Role::DialogPage ||
               (parent.role() == Role::DialogControl &&
                (parent.classInfo().control == ControlKind::GroupBox ||
                 parent.classInfo().control == ControlKind::Panel));
    case Role::DataSet:
        return parent.role() == Role::DataPage || parent.role() == Role::DialogPage;
    case Role::DialogPage:
    case Role::ReportPage:
    case Role::DataPage:
    case Role::Variable:
        return parent.role() == Role::Report;
    default:
        return false;
    }
}

QString roleText(Role role) {
    switch (role) {
    case Role::View:
        return QStringLiteral("Los objetos de informe van dentro de una banda.");
    case Role::Band:
        return QStringLiteral("Las bandas van en una página de informe.");
    case Role::DialogControl:
        return QStringLiteral("Los controles van en una página de diálogo, un marco o un panel.");
    case Role::DataSet:
        return QStringLiteral("Los conjuntos de datos van en la página de datos.");
    default:
        return QStringLiteral("El objeto no puede ir ahí.");
    }
}

} // namespace

DesignerModel::DesignerModel(Report& report, DesignerOptions options)
    : report_(report), options_(std::move(options)) {
    const auto p = pages();
    for (ReportObject* page : p)
        if (page->role() != Role::DataPage) {
            setCurrentPage(page);
            break;
        }
}

// ---- pages and selection

QList<ReportObject*> DesignerModel::pages() const {
    QList<ReportObject*> out;
    for (const auto& c : root().children())
        if (isPage(c.get()))
            out << c.get();
    return out;
}

ReportObject* DesignerModel::findPath(const QString& name) const {
    return name.isEmpty() ? nullptr : root().find(name);
}

ReportObject* DesignerModel::currentPage() const {
    const auto p = pages();
    if (ReportObject* o = findPath(page_); o && isPage(o))
        return o;
    return p.isEmpty() ? nullptr : p.value(std::clamp(pageIndex_, 0, int(p.size()) - 1));
}

void DesignerModel::setCurrentPage(ReportObject* page) {
    if (!page || !isPage(page))
        return;
    page_ = page->name();
    pageIndex_ = int(pages().indexOf(page));
    selected_.clear();
}

ReportObject* DesignerModel::selected() const {
    ReportObject* o = findPath(selected_);
    return o ? o : currentPage();
}

void DesignerModel::select(ReportObject* object) {
    selected_ = object ? object->name() : QString();
    if (object && object != &root())
        for (ReportObject* p = object; p; p = p->parent())
            if (isPage(p) && p != currentPage()) {
                page_ = p->name();
                pageIndex_ = int(pages().indexOf(p));
            }
}

// ---- undo

void DesignerModel::checkpoint() {
    modified_ = true;
    if (gesture_ > 0) {
        if (gestureSaved_)
            return;
        gestureSaved_ = true;
    }
    undo_.push_back(root().clone());
    if (undo_.size() > kUndoDepth)
        undo_.erase(undo_.begin());
    redo_.clear();
}

void DesignerModel::restore(std::unique_ptr<ReportObject> design) {
    report_.setDesign(std::move(design));
    modified_ = true;
}

bool DesignerModel::undo() {
    if (undo_.empty())
        return false;
    redo_.push_back(root().clone());
    auto design = std::move(undo_.back());
    undo_.pop_back();
    restore(std::move(design));
    return true;
}

bool DesignerModel::redo() {
    if (redo_.empty())
        return false;
    undo_.push_back(root().clone());
    auto design = std::move(redo_.back());
    redo_.pop_back();
    restore(std::move(design));
    return true;
}

void DesignerModel::beginGesture() {
    if (gesture_++ == 0)
        gestureSaved_ = false;
}

void DesignerModel::endGesture() {
    if (gesture_ > 0)
        --gesture_;
}

// ---- editing

QString DesignerModel::uniqueName(const QString& base) const {
    for (int n = 1;; ++n) {
        const QString name = base + QString::number(n);
        if (!root().find(name))
            return name;
    }
}

double DesignerModel::snap(double v) const {
    return std::round(v / grid_) * grid_;
}

QPointF DesignerModel::origin(const ReportObject* object) const {
    const ReportObject* parent = object->parent();
    if (!parent)
        return {};
    switch (parent->role()) {
    case Role::ReportPage:
        return pageBodyOf(*parent).topLeft();
    case Role::Band:
    case Role::DialogControl:
        return geometry(parent).topLeft();
    default:
        return {};
    }
}

QRectF DesignerModel::geometry(const ReportObject* o) const {
    if (!o)
        return {};
    const QPointF at = origin(o);
    switch (o->role()) {
    case Role::Band: {
        const ReportObject* page = o->parent();
        const double width =
            page && page->role() == Role::ReportPage ? pageBodyOf(*page).width() : 0;
        return QRectF(at.x(), at.y() + o->number(QStringLiteral("Top")), width,
                      o->number(QStringLiteral("Height")));
    }
    case Role::View:
    case Role::DialogControl:
        return QRectF(
            at + QPointF(o->number(QStringLiteral("Left")), o->number(QStringLiteral("Top"))),
            QSizeF(o->number(QStringLiteral("Width")), o->number(QStringLiteral("Height"))));
    case Role::ReportPage:
        return QRectF(QPointF(0, 0), pageSizeOf(*o));
    case Role::DialogPage:
        return QRectF(0, 0, o->number(QStringLiteral("ClientWidth")),
                      o->number(QStringLiteral("ClientHeight")));
    default:
        return {};
    }
}

void DesignerModel::setGeometry(ReportObject* o, const QRectF& rect) {
    if (!o || geometry(o).isNull())
        return;
    const QPointF at = origin(o);
    const double minSize = std::max(grid_, 4);
    const bool integer = o->role() == Role::DialogControl;
    auto put = [&](const char* name, double v) {
        const QVariant value = integer ? QVariant(qlonglong(std::lround(v))) : QVariant(v);
        o->setValue(QString::fromLatin1(name), value);
    };
    const QRectF old = geometry(o);
    QRectF r(QPointF(snap(rect.left() - at.x()), snap(rect.top() - at.y())),
             QSizeF(std::max(minSize, snap(rect.width())), std::max(minSize, snap(rect.height()))));
    if (o->role() == Role::Band) {
        r.setLeft(0);
        r.setTop(std::max(0.0, r.top()));
        r.setHeight(std::max(minSize, snap(rect.height())));
        if (QRectF(at.x(), at.y() + r.top(), old.width(), r.height()) == old)
            return;
        checkpoint();
        put("Top", r.top());
        put("Height", r.height());
        return;
    }
    if (r.translated(at) == old)
        return;
    checkpoint();
    put("Left", r.left());
    put("Top", r.top());
    put("Width", r.width());
    put("Height", r.height());
}

ReportObject* DesignerModel::objectAt(QPointF point) const {
    ReportObject* page = currentPage();
    if (!page)
        return nullptr;
    // Children are drawn after their parents and later ones over earlier
    // ones: the last object in document order that holds the point wins.
    const auto all = page->descendants(false);
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        const QRectF g = geometry(*it);
        if (!g.isNull() && g.adjusted(-2, -2, 2, 2).contains(point))
            return *it;
    }
    return nullptr;
}

ReportObject* DesignerModel::containerAt(Role role, QPointF point) const {
    ReportObject* page = currentPage();
    if (!page)
        return nullptr;
    if (role == Role::View) {
        ReportObject* best = nullptr;
        for (const auto& c : page->children())
            if (c->role() == Role::Band && geometry(c.get()).contains(point))
                best = c.get();
        return best;
    }
    if (role == Role::DialogControl) {
        ReportObject* best = page->role() == Role::DialogPage ? page : nullptr;
        for (ReportObject* o : page->descendants(false))
            if (o->role() == Role::DialogControl &&
                (o->classInfo().control == ControlKind::GroupBox ||
                 o->classInfo().control == ControlKind::Panel) &&
                geometry(o).contains(point))
                best = o;
        return best;
    }
    if (role == Role::DataSet) {
        if (page->role() == Role::DataPage || page->role() == Role::DialogPage)
            return page;
        for (const auto& c : root().children())
            if (c->role() == Role::DataPage)
                return c.get();
        return nullptr;
    }
    if (role == Role::Band)
        return page->role() == Role::ReportPage ? page : nullptr;
    return &root();
}

ReportObject* DesignerModel::addObject(const QString& className, QPointF at, ReportObject* parent,
                                       QString* error) {
    auto fail = [&](const QString& why) -> ReportObject* {
        if (error)
            *error = why;
        return nullptr;
    };
    const ClassInfo* cls = ClassRegistry::instance().find(className);
    if (!cls || cls->role == Role::Abstract || cls->role == Role::Report)
        return fail(QStringLiteral("Clase de objeto desconocida: ") + className);
    if (!parent)
        parent = containerAt(cls->role, at);
    if (!parent && cls->role == Role::DataSet) {
        // The design has no data page yet: it gets one.
        checkpoint();
        parent = root().insertChild(ReportObject::create(QStringLiteral("TfrxDataPage"),
                                                         uniqueName(QStringLiteral("Data"))));
    }
    if (!parent || !fits(*cls, *parent))
        return fail(roleText(cls->role));
    auto object = ReportObject::create(cls->name, uniqueName(nameBase(cls->name)));
    if (!object)
        return fail(QStringLiteral("Clase de objeto desconocida: ") + className);
    checkpoint();
    ReportObject* o = parent->insertChild(std::move(object));
    if (cls->role == Role::Band) {
        // Below the bands already there.
        double bottom = 0;
        for (const auto& c : parent->children())
            if (c.get() != o && c->role() == Role::Band)
                bottom = std::max(bottom, c->number(QStringLiteral("Top")) +
                                              c->number(QStringLiteral("Height")) + 12);
        o->setValue(QStringLiteral("Top"), snap(bottom));
    } else if (!geometry(o).isNull()) {
        const QPointF local = at - origin(o);
        const bool integer = cls->role == Role::DialogControl;
        const double x = std::max(0.0, snap(local.x())), y = std::max(0.0, snap(local.y()));
        o->setValue(QStringLiteral("Left"), integer ? QVariant(qlonglong(x)) : QVariant(x));
        o->setValue(QStringLiteral("Top"), integer ? QVariant(qlonglong(y)) : QVariant(y));
    }
    // Captions that name the control show at once what was placed.
    if (o->propertyIndex(QStringLiteral("Caption")) >= 0 && cls->role == Role::DialogControl &&
        cls->control != ControlKind::Panel)
        o->setValue(QStringLiteral("Caption"), o->name());
    select(o);
    return o;
}

ReportObject* DesignerModel::addPage(Role role) {
    const QString cls = role == Role::DialogPage ? QStringLiteral("TfrxDialogPage")
                                                 : QStringLiteral("TfrxReportPage");
    checkpoint();
    auto page =
        ReportObject::create(cls, uniqueName(role == Role::DialogPage ? QStringLiteral("DialogPage")
                                                                      : QStringLiteral("Page")));
    ReportObject* p = root().insertChild(std::move(page));
    setCurrentPage(p);
    return p;
}

bool DesignerModel::deleteObject(ReportObject* object, QString* error) {
    if (!object || object == &root() || !object->parent()) {
        if (error)
            *error = QStringLiteral("El informe no se puede eliminar.");
        return false;
    }
    if (isPage(object) && object->role() != Role::DataPage) {
        int designPages = 0;
        for (ReportObject* p : pages())
            designPages += p->role() != Role::DataPage;
        if (designPages <= 1) {
            if (error)
                *error = QStringLiteral("El diseño debe conservar al menos una página.");
            return false;
        }
    }
    checkpoint();
    ReportObject* parent = object->parent();
    const bool wasPage = isPage(object);
    parent->takeChild(object);
    if (wasPage) {
        page_.clear();
        pageIndex_ = 0;
        selected_.clear();
    } else {
        select(isPage(parent) ? nullptr : parent);
    }
    return true;
}

bool DesignerModel::loadPicture(ReportObject* object, const QString& property, const QString& path,
                                QString* error) {
    if (path.isEmpty())
        return setProperty(object, property, QString(), error);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("No se ha podido leer «%1»: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (QImage::fromData(bytes).isNull()) {
        if (error)
            *error = QStringLiteral("«%1» no es una imagen que se pueda cargar.").arg(path);
        return false;
    }
    // The design keeps the file's own bytes, written as base64.
    return setProperty(object, property, QString::fromLatin1(bytes.toBase64()), error);
}

bool DesignerModel::setProperty(ReportObject* object, const QString& property, const QString& text,
                                QString* error) {
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!object)
        return fail(QStringLiteral("No hay ningún objeto seleccionado."));
    if (property.compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0) {
        const QString name = text.trimmed();
        if (name == object->name())
            return true;
        if (!isIdentifier(name))
            return fail(QStringLiteral("«%1» no es un nombre válido: use letras, cifras y «_», "
                                       "sin empezar por una cifra.")
                            .arg(name));
        if (ReportObject* other = root().find(name); other && other != object)
            return fail(QStringLiteral("Ya existe un objeto llamado «%1».").arg(name));
        checkpoint();
        const bool wasSelected = object->name() == selected_;
        const bool wasPage = object->name() == page_;
        object->setName(name);
        if (wasSelected)
            selected_ = name;
        if (wasPage)
            page_ = name;
        return true;
    }
    const int i = object->propertyIndex(property);
    if (i < 0)
        return fail(QStringLiteral("%1 no tiene la propiedad %2.").arg(object->name(), property));
    const PropertyInfo& p = object->propertyInfo(i);
    if (object->valueText(i) == text || displayText(object, i) == text)
        return true;
    const QVariant before = object->value(i);
    auto copy = root().clone();
    // Enumerations accept their names, booleans True and False, numbers the
    // point or the comma; everything else its text.
    bool ok = false;
    if (p.kind == PropKind::Boolean) {
        const QString t = text.trimmed().toLower();
        if (t == QLatin1String("true") || t == QLatin1String("false"))
            ok = object->setValue(i, t == QLatin1String("true"));
    } else if (p.kind == PropKind::Float || p.kind == PropKind::Integer) {
        QString t = text.trimmed();
        t.replace(QLatin1Char(','), QLatin1Char('.'));
        bool number = false;
        const double v = t.toDouble(&number);
        if (number)
            ok = object->setValue(i, p.kind == PropKind::Integer
                                         ? QVariant(qlonglong(std::llround(v)))
                                         : QVariant(v));
    } else {
        ok = object->setValueText(i, text);
    }
    if (!ok) {
        object->setValue(i, before);
        QString what;
        switch (p.kind) {
        case PropKind::Integer:
            what = QStringLiteral("un número entero");
            break;
        case PropKind::Float:
            what = QStringLiteral("un número");
            break;
        case PropKind::Boolean:
            what = QStringLiteral("True o False");
            break;
        case PropKind::Enum:
            what = QStringLiteral("uno de: ") + p.enumNames.join(QStringLiteral(", "));
            break;
        case PropKind::Color:
            what = QStringLiteral("un color (clRed, $0000FF o un número)");
            break;
        default:
            what = QStringLiteral("un valor válido");
        }
        return fail(
            QStringLiteral("Valor no válido para %1: «%2». Se espera %3.").arg(p.name, text, what));
    }
    // The change is kept; the copy taken before it is the undo step.
    modified_ = true;
    if (gesture_ == 0 || !gestureSaved_) {
        gestureSaved_ = gesture_ > 0;
        undo_.push_back(std::move(copy));
        if (undo_.size() > kUndoDepth)
            undo_.erase(undo_.begin());
        redo_.clear();
    }
    return true;
}

bool DesignerModel::setScript(const QString& text) {
    if (root().text(QStringLiteral("ScriptText")) == text)
        return false;
    checkpoint();
    root().setValue(QStringLiteral("ScriptText"), text);
    return true;
}

void DesignerModel::newDesign() {
    checkpoint();
    auto design = ReportObject::create(QStringLiteral("TfrxReport"));
    design->insertChild(
        ReportObject::create(QStringLiteral("TfrxReportPage"), QStringLiteral("Page1")));
    restore(std::move(design));
    page_.clear();
    pageIndex_ = 0;
    selected_.clear();
}

bool DesignerModel::loadDesign(const QString& text, QString* error) {
    auto copy = root().clone();
    if (!report_.load(text, error))
        return false;
    undo_.push_back(std::move(copy));
    redo_.clear();
    modified_ = false;
    page_.clear();
    pageIndex_ = 0;
    selected_.clear();
    return true;
}

// ---- pick lists

QStringList DesignerModel::scriptProcedures() const {
    static const QRegularExpression re(QStringLiteral("^\\s*procedure\\s+([A-Za-z_][A-Za-z0-9_]*)"),
                                       QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::MultilineOption);
    QStringList out;
    auto it = re.globalMatch(root().text(QStringLiteral("ScriptText")));
    while (it.hasNext())
        out << it.next().captured(1);
    return out;
}

const QStringList& DesignerModel::colorNames() {
    static const QStringList names{"clNone", "clBlack",  "clMaroon", "clGreen", "clOlive",
                                   "clNavy", "clPurple", "clTeal",   "clGray",  "clSilver",
                                   "clRed",  "clLime",   "clYellow", "clBlue",  "clFuchsia",
                                   "clAqua", "clWhite",  "clBtnFace"};
    return names;
}

QString DesignerModel::displayText(const ReportObject* object, int property) const {
    if (!object || property < 0 || property >= object->propertyCount())
        return QString();
    const PropertyInfo& p = object->propertyInfo(property);
    if (p.kind == PropKind::Color) {
        const QVariant v = object->value(property);
        for (const QString& name : colorNames())
            if (convertToKind(p, name) == v)
                return name;
        return QStringLiteral("$%1").arg(v.toLongLong(), 8, 16, QLatin1Char('0')).toUpper();
    }
    return object->valueText(property);
}

QStringList DesignerModel::valueChoices(const ReportObject* object, int property) const {
    if (!object || property < 0 || property >= object->propertyCount())
        return {};
    const PropertyInfo& p = object->propertyInfo(property);
    switch (p.kind) {
    case PropKind::Color:
        return colorNames();
    case PropKind::Enum:
        return p.enumNames;
    case PropKind::Boolean:
        return {QStringLiteral("False"), QStringLiteral("True")};
    case PropKind::Event:
        return scriptProcedures();
    case PropKind::DataSet: {
        QStringList out;
        for (const DataNode& d : dataSets())
            if (d.name.compare(object->name(), Qt::CaseInsensitive) != 0)
                out << d.name;
        return out;
    }
    case PropKind::Field: {
        // The object's dataset, or that of the nearest ancestor that has one.
        for (const ReportObject* o = object; o; o = o->parent()) {
            const QString ds = o->text(QStringLiteral("DataSet"));
            if (ds.isEmpty())
                continue;
            for (const DataNode& d : dataSets())
                if (d.name.compare(ds, Qt::CaseInsensitive) == 0)
                    return d.fields;
            return {};
        }
        return {};
    }
    default:
        return {};
    }
}

// ---- script, functions, data

std::optional<script::ErrorInfo> DesignerModel::checkScript(const QString& text) const {
    script::ErrorInfo error;
    if (report_.checkScript(text, &error))
        return std::nullopt;
    return error;
}

QString DesignerModel::checkMessage(const std::optional<script::ErrorInfo>& error) {
    if (!error)
        return QStringLiteral("El guion se compiló sin errores.");
    if (error->line > 0)
        return QStringLiteral("Error en la línea %1, columna %2: %3")
            .arg(error->line)
            .arg(error->column)
            .arg(error->message);
    return QStringLiteral("Error: ") + error->message;
}

QMap<QString, QList<script::FunctionInfo>> DesignerModel::functionsByCategory() const {
    QMap<QString, QList<script::FunctionInfo>> out;
    const QString none = QStringLiteral("Funciones del programa");
    // The standard library, the program's global ones, those of the host's
    // engine set-up and the report's declared ones.
    for (const script::FunctionInfo& f : report_.availableFunctions())
        out[f.category.isEmpty() ? none : f.category] << f;
    for (auto& list : out)
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
            return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
        });
    return out;
}

QList<DesignerModel::DataNode> DesignerModel::dataSets() const {
    QList<DataNode> out;
    QStringList seen;
    for (const QString& name : report_.dataSetNames()) {
        DataNode n{name, {}};
        if (const DataSet* ds = report_.dataSet(name))
            for (int f = 0; f < ds->fieldCount(); ++f)
                n.fields << ds->fieldName(f);
        out << n;
        seen << name.toUpper();
    }
    // Dataset components of the design give their data only while the report
    // prepares: they are listed by name.
    for (ReportObject* o : root().descendants(false))
        if (o->role() == Role::DataSet && !o->name().isEmpty() &&
            !seen.contains(o->name().toUpper()))
            out << DataNode{o->name(), {}};
    return out;
}

QStringList DesignerModel::variables() const {
    QStringList out;
    for (ReportObject* o : root().descendants(false))
        if (o->role() == Role::Variable && !o->name().isEmpty())
            out << o->name();
    out << QStringLiteral("Date") << QStringLiteral("Time") << QStringLiteral("Page#")
        << QStringLiteral("TotalPages#") << QStringLiteral("Line#");
    return out;
}

// ---- saving

bool DesignerModel::save(QString* error) {
    if (!options_.save) {
        if (error)
            *error = QStringLiteral("No hay dónde guardar el diseño.");
        return false;
    }
    if (!options_.save(report_.save())) {
        if (error)
            *error = QStringLiteral("No se pudo guardar el diseño.");
        return false;
    }
    modified_ = false;
    return true;
}

QMap<QString, QList<const ClassInfo*>> DesignerModel::palette(Role pageRole) {
    QMap<QString, QList<const ClassInfo*>> out;
    for (const ClassInfo* c : ClassRegistry::instance().classes()) {
        if (c->category.isEmpty() || c->role == Role::Abstract)
            continue;
        const bool fitsPage = pageRole == Role::ReportPage
                                  ? (c->role == Role::View || c->role == Role::Band)
                              : pageRole == Role::DialogPage
                                  ? (c->role == Role::DialogControl || c->role == Role::DataSet)
                                  : c->role == Role::DataSet;
        // Bases that only exist to be inherited have no description.
        if (fitsPage && !(c->role == Role::DataSet && c->description.isEmpty() &&
                          c->name.startsWith(QLatin1String("Tfrx"))))
            out[c->category] << c;
    }
    return out;
}

} // namespace qev::report
