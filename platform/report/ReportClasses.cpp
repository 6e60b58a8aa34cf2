/*
 * Builds the registry of report classes a design may contain. Each ClassInfo names its ancestor,
 * role and own properties, and registration folds in the ancestor's properties, lineage and kinds,
 * so one entry answers every inherited property. The registry is one per process; its constructor
 * registers the built-in classes ancestor-first through the small builders here (cls, band, view,
 * control, fontProps, join). prop, enumProp and setProp make property descriptions whose default
 * has one fixed value type per kind. Lookups go by upper-cased name, so class names are
 * case-insensitive, and registering a name again replaces its entry in place.
 */
#include "ReportClasses.h"

namespace qev::report {

namespace {

using K = PropKind;

// Splits a comma-separated Latin-1 list and trims each item, keeping the order: "fsBold, fsItalic"
// gives fsBold then fsItalic. That order is the order enumerated names are stored in.
QStringList names(const char* commaList) {
    QStringList out;
    for (const QString& s : QString::fromLatin1(commaList).split(QLatin1Char(',')))
        out << s.trimmed();
    return out;
}

// Base builder for every class. Name and ancestor are read as Latin-1, while the category is read
// as UTF-8 because it carries accented Spanish text. Band, view and control kinds are not set
// here; registration fills any left at None from the ancestor.
ClassInfo cls(const char* name, const char* ancestor, Role role, const char* category,
              std::vector<PropertyInfo> props) {
    ClassInfo c;
    c.name = QString::fromLatin1(name);
    c.ancestor = QString::fromLatin1(ancestor);
    c.role = role;
    c.category = QString::fromUtf8(category);
    c.properties = std::move(props);
    return c;
}

// A band class under TfrxBand in category Bandas. Only the band's own properties are passed; the
// rest come from TfrxBand when registered.
ClassInfo band(const char* name, BandKind kind, const char* description,
               std::vector<PropertyInfo> props = {}) {
    ClassInfo c = cls(name, "TfrxBand", Role::Band, "Bandas", std::move(props));
    c.band = kind;
    c.description = QString::fromUtf8(description);
    return c;
}

// A view class. Unlike band, the ancestor is passed in, so one view can descend from another, as
// TfrxSysMemoView does from TfrxMemoView.
ClassInfo view(const char* name, const char* ancestor, ViewKind kind, const char* description,
               std::vector<PropertyInfo> props) {
    ClassInfo c = cls(name, ancestor, Role::View, "Objetos", std::move(props));
    c.view = kind;
    c.description = QString::fromUtf8(description);
    return c;
}

// A dialog control under TfrxDialogControl, in the dialog-controls category.
ClassInfo control(const char* name, ControlKind kind, const char* description,
                  std::vector<PropertyInfo> props) {
    ClassInfo c = cls(name, "TfrxDialogControl", Role::DialogControl, "Controles de diálogo",
                      std::move(props));
    c.control = kind;
    c.description = QString::fromUtf8(description);
    return c;
}

// The four Font.* properties with the given family and size, black and with no style set. Dialog
// pages use it with Tahoma 8, memo views with Arial 10.
std::vector<PropertyInfo> fontProps(const char* family, int size) {
    return {
        prop(QStringLiteral("Font.Name"), K::Text, QString::fromLatin1(family)),
        prop(QStringLiteral("Font.Size"), K::Integer, size),
        setProp(QStringLiteral("Font.Style"), names("fsBold, fsItalic, fsUnderline, fsStrikeOut")),
        prop(QStringLiteral("Font.Color"), K::Color, clBlack)};
}

// Concatenates vectors in argument order with a fold expression: join(a, b, c) gives a's items,
// then b's, then c's. The first vector is taken by value and returned; the others are copied from.
template <class... V>
std::vector<PropertyInfo> join(std::vector<PropertyInfo> a, V... more) {
    (a.insert(a.end(), more.begin(), more.end()), ...);
    return a;
}

// Order matters here: registerClass fails on an unknown ancestor and copies the ancestor's
// properties as they are at that moment. Each base (TfrxComponent, TfrxPage, TfrxBand, TfrxView,
// TfrxDialogControl, TfrxDataSet) is therefore added before its descendants.
void registerBuiltins(ClassRegistry& r) {
    // A failed registration trips the assertion in debug builds; where Q_ASSERT_X is compiled out,
    // the cast to void keeps ok used.
    auto add = [&r](ClassInfo c) {
        QString error;
        const bool ok = r.registerClass(std::move(c), &error);
        Q_ASSERT_X(ok, "registerBuiltins", qPrintable(error));
        (void)ok;
    };
    // An Event property; with no default given, prop gives it an empty string.
    const auto event = [](const char* n) { return prop(QString::fromLatin1(n), K::Event); };
    // Builds a fresh pair of print events on each call, because each use is moved into a class.
    const auto printEvents = [&] {
        return std::vector<PropertyInfo>{event("OnBeforePrint"), event("OnAfterPrint")};
    };

    // The root of every lineage: it has no ancestor and no properties.
    add(cls("TfrxComponent", "", Role::Abstract, "", {}));
    // ScriptText defaults to an empty begin/end main block.
    add(cls("TfrxReport", "TfrxComponent", Role::Report, "",
            {prop(QStringLiteral("ScriptLanguage"), K::Text, QStringLiteral("PascalScript")),
             prop(QStringLiteral("ScriptText"), K::Memo, QStringLiteral("begin\n\nend.")),
             prop(QStringLiteral("ReportOptions.Name"), K::Text),
             prop(QStringLiteral("ReportOptions.Description"), K::Memo), event("OnStartReport"),
             event("OnStopReport")}));
    add(cls("TfrxVariable", "TfrxComponent", Role::Variable, "",
            {prop(QStringLiteral("Expression"), K::Expression)}));

    // Pages.
    add(cls("TfrxPage", "TfrxComponent", Role::Abstract, "",
            {prop(QStringLiteral("Visible"), K::Boolean, true)}));
    {
        // BorderStyle defaults to 3, the position of bsDialog in its name list. The events are
        // joined last, so they follow the layout and font properties in the class.
        ClassInfo c = cls(
            "TfrxDialogPage", "TfrxPage", Role::DialogPage, "Páginas",
            join(std::vector<PropertyInfo>{prop(QStringLiteral("Caption"), K::Text),
                                           prop(QStringLiteral("Left"), K::Integer, 0),
                                           prop(QStringLiteral("Top"), K::Integer, 0),
                                           prop(QStringLiteral("ClientWidth"), K::Integer, 400),
                                           prop(QStringLiteral("ClientHeight"), K::Integer, 300),
                                           prop(QStringLiteral("Color"), K::Color, clBtnFace),
                                           enumProp(QStringLiteral("BorderStyle"),
                                                    names("bsNone, bsSingle, bsSizeable, bsDialog"),
                                                    3)},
                 fontProps("Tahoma", 8),
                 std::vector<PropertyInfo>{event("OnShow"), event("OnHide"), event("OnActivate")}));
        // Set afterwards because cls takes no description.
        c.description = QStringLiteral("Página de diálogo");
        add(c);
    }
    {
        // Paper size is in floats, 210 by 297, with 10 for each margin and a single column by
        // default.
        ClassInfo c =
            cls("TfrxReportPage", "TfrxPage", Role::ReportPage, "Páginas",
                join(std::vector<PropertyInfo>{prop(QStringLiteral("PaperWidth"), K::Float, 210.0),
                                               prop(QStringLiteral("PaperHeight"), K::Float, 297.0),
                                               enumProp(QStringLiteral("Orientation"),
                                                        names("poPortrait, poLandscape")),
                                               prop(QStringLiteral("LeftMargin"), K::Float, 10.0),
                                               prop(QStringLiteral("RightMargin"), K::Float, 10.0),
                                               prop(QStringLiteral("TopMargin"), K::Float, 10.0),
                                               prop(QStringLiteral("BottomMargin"), K::Float, 10.0),
                                               prop(QStringLiteral("Columns"), K::Integer, 1),
                                               prop(QStringLiteral("ColumnWidth"), K::Float, 0.0)},
                     printEvents()));
        // As with the dialog page, the description is set after cls.
        c.description = QStringLiteral("Página de informe");
        add(c);
    }
    // Has no properties of its own; it keeps only TfrxPage's Visible.
    add(cls("TfrxDataPage", "TfrxPage", Role::DataPage, "Páginas", {}));

    // Bands.
    add(cls("TfrxBand", "TfrxComponent", Role::Band, "",
            join(std::vector<PropertyInfo>{prop(QStringLiteral("Left"), K::Float, 0.0),
                                           prop(QStringLiteral("Top"), K::Float, 0.0),
                                           prop(QStringLiteral("Width"), K::Float, 0.0),
                                           prop(QStringLiteral("Height"), K::Float, 20.0),
                                           prop(QStringLiteral("Visible"), K::Boolean, true),
                                           prop(QStringLiteral("StartNewPage"), K::Boolean, false),
                                           prop(QStringLiteral("Child"), K::Text),
                                           prop(QStringLiteral("Stretched"), K::Boolean, false),
                                           prop(QStringLiteral("OutlineText"), K::Expression)},
                 printEvents())));
    // Shared by the three data bands; it makes a new vector on each call because each band takes
    // its own.
    const auto dataProps = [] {
        return std::vector<PropertyInfo>{prop(QStringLiteral("DataSet"), K::DataSet),
                                         prop(QStringLiteral("RowCount"), K::Integer, 0),
                                         prop(QStringLiteral("KeepTogether"), K::Boolean, false)};
    };
    // Bands given no properties carry exactly TfrxBand's.
    add(band("TfrxReportTitle", BandKind::ReportTitle, "Título del informe"));
    add(band("TfrxReportSummary", BandKind::ReportSummary, "Resumen del informe"));
    // Both page bands print on the first page by default, and the footer also on the last.
    add(band("TfrxPageHeader", BandKind::PageHeader, "Cabecera de página",
             {prop(QStringLiteral("PrintOnFirstPage"), K::Boolean, true)}));
    add(band("TfrxPageFooter", BandKind::PageFooter, "Pie de página",
             {prop(QStringLiteral("PrintOnFirstPage"), K::Boolean, true),
              prop(QStringLiteral("PrintOnLastPage"), K::Boolean, true)}));
    add(band("TfrxColumnHeader", BandKind::ColumnHeader, "Cabecera de columnas"));
    add(band("TfrxMasterData", BandKind::MasterData, "Datos maestros", dataProps()));
    add(band("TfrxDetailData", BandKind::DetailData, "Datos de detalle", dataProps()));
    add(band("TfrxSubdetailData", BandKind::SubdetailData, "Datos de subdetalle", dataProps()));
    // A group header carries its Condition as an Expression property.
    add(band("TfrxGroupHeader", BandKind::GroupHeader, "Cabecera de grupo",
             {prop(QStringLiteral("Condition"), K::Expression)}));
    add(band("TfrxGroupFooter", BandKind::GroupFooter, "Pie de grupo"));
    add(band("TfrxChild", BandKind::Child, "Banda hija"));
    add(band("TfrxHeader", BandKind::DataHeader, "Cabecera de datos"));
    add(band("TfrxFooter", BandKind::DataFooter, "Pie de datos"));

    // Views of report pages.
    add(cls("TfrxView", "TfrxComponent", Role::View, "",
            join(std::vector<PropertyInfo>{prop(QStringLiteral("Left"), K::Float, 0.0),
                                           prop(QStringLiteral("Top"), K::Float, 0.0),
                                           prop(QStringLiteral("Width"), K::Float, 100.0),
                                           prop(QStringLiteral("Height"), K::Float, 20.0),
                                           prop(QStringLiteral("Visible"), K::Boolean, true),
                                           prop(QStringLiteral("Color"), K::Color, clNone),
                                           setProp(QStringLiteral("Frame.Typ"),
                                                   names("ftLeft, ftRight, ftTop, ftBottom")),
                                           prop(QStringLiteral("Frame.Width"), K::Float, 1.0),
                                           prop(QStringLiteral("Frame.Color"), K::Color, clBlack)},
                 printEvents())));
    // Text comes first, then the font, then alignment and formatting; word wrap is on by default.
    add(view(
        "TfrxMemoView", "TfrxView", ViewKind::Text, "Texto",
        join(std::vector<PropertyInfo>{prop(QStringLiteral("Text"), K::Memo)},
             fontProps("Arial", 10),
             std::vector<PropertyInfo>{
                 enumProp(QStringLiteral("HAlign"), names("haLeft, haRight, haCenter, haBlock")),
                 enumProp(QStringLiteral("VAlign"), names("vaTop, vaBottom, vaCenter")),
                 prop(QStringLiteral("WordWrap"), K::Boolean, true),
                 enumProp(QStringLiteral("StretchMode"),
                          names("smDontStretch, smActualHeight, smMaxHeight")),
                 enumProp(QStringLiteral("DisplayFormat.Kind"),
                          names("fkText, fkNumeric, fkDateTime, fkBoolean")),
                 prop(QStringLiteral("DisplayFormat.FormatStr"), K::Text)})));
    {
        // Built with no own properties, then given Text again with default [Page#]. registerClass
        // overwrites the Text inherited from TfrxMemoView in its place instead of adding a second
        // one.
        ClassInfo c =
            view("TfrxSysMemoView", "TfrxMemoView", ViewKind::SystemText, "Texto del sistema", {});
        c.properties.push_back(prop(QStringLiteral("Text"), K::Memo, QStringLiteral("[Page#]")));
        add(c);
    }
    // Lines add nothing to TfrxView's properties.
    add(view("TfrxLineView", "TfrxView", ViewKind::Line, "Línea", {}));
    add(view(
        "TfrxShapeView", "TfrxView", ViewKind::Shape, "Forma",
        {enumProp(QStringLiteral("Shape"), names("skRectangle, skRoundRectangle, skEllipse"))}));
    add(view("TfrxPictureView", "TfrxView", ViewKind::Picture, "Imagen",
             {prop(QStringLiteral("Picture"), K::Picture),
              prop(QStringLiteral("KeepAspectRatio"), K::Boolean, true)}));

    // Dialog controls.
    add(cls(
        "TfrxDialogControl", "TfrxComponent", Role::DialogControl, "",
        join(std::vector<PropertyInfo>{prop(QStringLiteral("Left"), K::Integer, 0),
                                       prop(QStringLiteral("Top"), K::Integer, 0),
                                       prop(QStringLiteral("Width"), K::Integer, 75),
                                       prop(QStringLiteral("Height"), K::Integer, 21),
                                       prop(QStringLiteral("Visible"), K::Boolean, true),
                                       prop(QStringLiteral("Enabled"), K::Boolean, true),
                                       prop(QStringLiteral("TabStop"), K::Boolean, true),
                                       prop(QStringLiteral("Hint"), K::Text),
                                       prop(QStringLiteral("Color"), K::Color, clNone),
                                       prop(QStringLiteral("Font.Name"), K::Text),
                                       prop(QStringLiteral("Font.Size"), K::Integer, 0),
                                       setProp(QStringLiteral("Font.Style"),
                                               names("fsBold, fsItalic, fsUnderline, fsStrikeOut")),
                                       prop(QStringLiteral("Font.Color"), K::Color, clNone)},
             std::vector<PropertyInfo>{event("OnClick"), event("OnDblClick"), event("OnEnter"),
                                       event("OnExit"), event("OnKeyDown"), event("OnKeyPress"),
                                       event("OnKeyUp"), event("OnMouseDown"), event("OnMouseMove"),
                                       event("OnMouseUp")})));
    // Returns a new Alignment property on each call, for use by any control that needs one.
    const auto alignment = [] {
        return enumProp(QStringLiteral("Alignment"),
                        names("taLeftJustify, taRightJustify, taCenter"));
    };
    add(control("TfrxLabelControl", ControlKind::Label, "Etiqueta",
                {prop(QStringLiteral("Caption"), K::Text), alignment(),
                 prop(QStringLiteral("WordWrap"), K::Boolean, false)}));
    add(control("TfrxEditControl", ControlKind::Edit, "Campo de texto",
                {prop(QStringLiteral("Text"), K::Text),
                 prop(QStringLiteral("MaxLength"), K::Integer, 0),
                 prop(QStringLiteral("PasswordChar"), K::Text),
                 prop(QStringLiteral("ReadOnly"), K::Boolean, false), event("OnChange")}));
    add(control("TfrxMemoControl", ControlKind::Memo, "Texto de varias líneas",
                {prop(QStringLiteral("Lines"), K::Strings),
                 prop(QStringLiteral("ReadOnly"), K::Boolean, false),
                 prop(QStringLiteral("WordWrap"), K::Boolean, true), event("OnChange")}));
    // ModalResult takes its names from modalResultNames, the same list every caller of that
    // function gets.
    add(control("TfrxButtonControl", ControlKind::Button, "Botón",
                {prop(QStringLiteral("Caption"), K::Text),
                 enumProp(QStringLiteral("ModalResult"), modalResultNames()),
                 prop(QStringLiteral("Default"), K::Boolean, false),
                 prop(QStringLiteral("Cancel"), K::Boolean, false)}));
    add(control("TfrxCheckBoxControl", ControlKind::CheckBox, "Casilla",
                {prop(QStringLiteral("Caption"), K::Text),
                 prop(QStringLiteral("Checked"), K::Boolean, false)}));
    add(control("TfrxRadioButtonControl", ControlKind::RadioButton, "Botón de opción",
                {prop(QStringLiteral("Caption"), K::Text),
                 prop(QStringLiteral("Checked"), K::Boolean, false)}));
    // ItemIndex defaults to -1, one below the first index.
    add(control("TfrxComboBoxControl", ControlKind::ComboBox, "Lista desplegable",
                {prop(QStringLiteral("Items"), K::Strings),
                 prop(QStringLiteral("ItemIndex"), K::Integer, -1),
                 prop(QStringLiteral("Text"), K::Text),
                 enumProp(QStringLiteral("Style"), names("csDropDown, csDropDownList")),
                 event("OnChange")}));
    add(control("TfrxListBoxControl", ControlKind::ListBox, "Lista",
                {prop(QStringLiteral("Items"), K::Strings),
                 prop(QStringLiteral("ItemIndex"), K::Integer, -1), event("OnChange")}));
    // The date is stored as a Float, 0.0 by default.
    add(control("TfrxDateEditControl", ControlKind::DateEdit, "Fecha",
                {prop(QStringLiteral("Date"), K::Float, 0.0),
                 enumProp(QStringLiteral("Kind"), names("dkDate, dkTime")), event("OnChange")}));
    add(control("TfrxGroupBoxControl", ControlKind::GroupBox, "Marco",
                {prop(QStringLiteral("Caption"), K::Text)}));
    add(control("TfrxPanelControl", ControlKind::Panel, "Panel",
                {prop(QStringLiteral("Caption"), K::Text)}));
    add(control("TfrxImageControl", ControlKind::Image, "Imagen",
                {prop(QStringLiteral("Picture"), K::Picture),
                 prop(QStringLiteral("Stretch"), K::Boolean, false)}));
    // The grid names its data through a DataSet property.
    add(control("TfrxDBGridControl", ControlKind::Grid, "Rejilla de datos",
                {prop(QStringLiteral("DataSet"), K::DataSet)}));

    // Dataset components: the bases the program's dataset classes descend from.
    add(cls("TfrxDataSet", "TfrxComponent", Role::DataSet, "Datos",
            {prop(QStringLiteral("Enabled"), K::Boolean, true),
             prop(QStringLiteral("CloseDataSource"), K::Boolean, true)}));
    // Tables and queries can name a Master dataset and the fields that link to it.
    add(cls("TfrxCustomTable", "TfrxDataSet", Role::DataSet, "Datos",
            {prop(QStringLiteral("TableName"), K::Text),
             prop(QStringLiteral("IndexFieldNames"), K::Text),
             prop(QStringLiteral("IndexName"), K::Text), prop(QStringLiteral("Master"), K::DataSet),
             prop(QStringLiteral("MasterFields"), K::Text)}));
    add(cls("TfrxCustomQuery", "TfrxDataSet", Role::DataSet, "Datos",
            {prop(QStringLiteral("SQL"), K::Strings), prop(QStringLiteral("Master"), K::DataSet),
             prop(QStringLiteral("MasterFields"), K::Text)}));
}

} // namespace

// The default comes from def when it is valid. Otherwise it comes from the kind: 0 for numbers,
// false for booleans, clNone for colours, 0 for enums and sets, an empty byte array for pictures,
// and an empty string for every other kind (text, memo, expression, event, dataset, strings).
PropertyInfo prop(const QString& name, PropKind kind, const QVariant& def) {
    PropertyInfo p;
    p.name = name;
    p.kind = kind;
    if (def.isValid())
        p.defaultValue = def;
    else
        switch (kind) {
        case PropKind::Integer:
            p.defaultValue = qlonglong(0);
            break;
        case PropKind::Float:
            p.defaultValue = 0.0;
            break;
        case PropKind::Boolean:
            p.defaultValue = false;
            break;
        case PropKind::Color:
            p.defaultValue = clNone;
            break;
        case PropKind::Enum:
        case PropKind::Set:
            p.defaultValue = 0;
            break;
        case PropKind::Picture:
            p.defaultValue = QByteArray();
            break;
        default:
            p.defaultValue = QString();
        }
    // One value type per kind, so that values compare equal.
    switch (kind) {
    // For example, prop("Font.Size", Integer, 10) holds an int, which becomes a qlonglong 10 here
    // and so equals a stored qlonglong 10. Colours share this type.
    case PropKind::Integer:
    case PropKind::Color:
        p.defaultValue = p.defaultValue.toLongLong();
        break;
    // Enums and sets are held as int, whatever type def came in with.
    case PropKind::Enum:
    case PropKind::Set:
        p.defaultValue = p.defaultValue.toInt();
        break;
    // A float default given as an int, such as 0, becomes 0.0.
    case PropKind::Float:
        p.defaultValue = p.defaultValue.toDouble();
        break;
    // Boolean, text-like and picture defaults keep the type they came with.
    default:
        break;
    }
    return p;
}

// An enum property: an int default, with enumNames listing its names in order.
PropertyInfo enumProp(const QString& name, const QStringList& names, int def) {
    PropertyInfo p = prop(name, PropKind::Enum, def);
    p.enumNames = names;
    return p;
}

// A set property, stored like an enum: an int default plus the names of its members.
PropertyInfo setProp(const QString& name, const QStringList& names, int def) {
    PropertyInfo p = prop(name, PropKind::Set, def);
    p.enumNames = names;
    return p;
}

// Colour names with their values, built once on the first call. clWhite and clWindow share a
// value, as do clBlack and clWindowText, so a search by value that takes the first match finds the
// earlier name.
const std::vector<std::pair<QString, qlonglong>>& namedColors() {
    static const std::vector<std::pair<QString, qlonglong>> n = {
        {QStringLiteral("clNone"), clNone},      {QStringLiteral("clBlack"), 0x000000},
        {QStringLiteral("clMaroon"), 0x000080},  {QStringLiteral("clGreen"), 0x008000},
        {QStringLiteral("clOlive"), 0x008080},   {QStringLiteral("clNavy"), 0x800000},
        {QStringLiteral("clPurple"), 0x800080},  {QStringLiteral("clTeal"), 0x808000},
        {QStringLiteral("clGray"), 0x808080},    {QStringLiteral("clSilver"), 0xC0C0C0},
        {QStringLiteral("clRed"), 0x0000FF},     {QStringLiteral("clLime"), 0x00FF00},
        {QStringLiteral("clYellow"), 0x00FFFF},  {QStringLiteral("clBlue"), 0xFF0000},
        {QStringLiteral("clFuchsia"), 0xFF00FF}, {QStringLiteral("clAqua"), 0xFFFF00},
        {QStringLiteral("clWhite"), 0xFFFFFF},   {QStringLiteral("clBtnFace"), clBtnFace},
        {QStringLiteral("clWindow"), 0xFFFFFF},  {QStringLiteral("clWindowText"), 0x000000}};
    return n;
}

// Modal result names in a fixed order, built once on the first call; mrOk is at index 1.
const QStringList& modalResultNames() {
    static const QStringList n =
        names("mrNone, mrOk, mrCancel, mrAbort, mrRetry, mrIgnore, mrYes, mrNo, mrAll, mrNoToAll, "
              "mrYesToAll, mrClose");
    return n;
}

// Collects the Event properties of all, inherited ones included, in their order; for
// TfrxReportPage that is OnBeforePrint, then OnAfterPrint. all is filled only by registration.
QStringList ClassInfo::events() const {
    QStringList out;
    for (const PropertyInfo& p : all)
        if (p.kind == PropKind::Event)
            out << p.name;
    return out;
}

// One registry per process, built on first use. Its constructor registers the built-ins, so every
// caller sees them.
ClassRegistry& ClassRegistry::instance() {
    static ClassRegistry registry;
    return registry;
}

ClassRegistry::ClassRegistry() {
    registerBuiltins(*this);
}

// Completes info with what it inherits and stores it. On failure the registry is unchanged, and
// error, when given, holds a reason in Spanish.
bool ClassRegistry::registerClass(ClassInfo info, QString* error) {
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (info.name.isEmpty())
        return fail(QStringLiteral("Clase sin nombre"));
    // The upper-cased name is the key throughout, so TfrxMemoView and TFRXMEMOVIEW are one class.
    const QString up = info.name.toUpper();
    info.all.clear();
    // The lineage lists the class first, then each ancestor up to the root: TfrxMemoView gets
    // TFRXMEMOVIEW, TFRXVIEW, TFRXCOMPONENT.
    info.lineage = QStringList{up};
    if (!info.ancestor.isEmpty()) {
        const ClassInfo* base = find(info.ancestor);
        if (!base)
            return fail(QStringLiteral("Clase base desconocida: ") + info.ancestor);
        // This can only happen when a name is registered again under an ancestor that already
        // descends from it, such as TfrxView with ancestor TfrxMemoView.
        if (base->lineage.contains(up))
            return fail(QStringLiteral("Herencia circular: ") + info.name);
        // The ancestor's properties are copied now, so registering the ancestor again later does
        // not reach classes already registered.
        info.all = base->all;
        info.lineage += base->lineage;
        // A role or kind left unset takes the ancestor's. TfrxPage, given Abstract, stays Abstract
        // because TfrxComponent is.
        if (info.role == Role::Abstract)
            info.role = base->role;
        if (info.band == BandKind::None)
            info.band = base->band;
        if (info.view == ViewKind::None)
            info.view = base->view;
        if (info.control == ControlKind::None)
            info.control = base->control;
        if (!info.makeDataSet)
            info.makeDataSet = base->makeDataSet;
    }
    // An own property of an ancestor's name replaces it (a new default).
    for (const PropertyInfo& p : info.properties) {
        // Names are compared without case, and every match is overwritten in the ancestor's
        // position; a new name is added at the end. So TfrxSysMemoView's Text stays where
        // TfrxMemoView had it.
        bool replaced = false;
        for (PropertyInfo& q : info.all)
            if (q.name.compare(p.name, Qt::CaseInsensitive) == 0) {
                q = p;
                replaced = true;
            }
        if (!replaced)
            info.all.push_back(p);
    }
    // index maps exact names and upperIndex maps upper-cased names, both to positions in all. Both
    // are rebuilt only once all is final.
    info.index.clear();
    info.upperIndex.clear();
    for (int i = 0; i < int(info.all.size()); ++i) {
        info.index.insert(info.all[size_t(i)].name, i);
        info.upperIndex.insert(info.all[size_t(i)].name.toUpper(), i);
    }
    // A replaced class keeps its place in classes_, so classes() keeps registration order. Anyone
    // holding the old info through shared() keeps it alive.
    auto shared = std::make_shared<ClassInfo>(std::move(info));
    if (auto old = byUpper_.value(up)) {
        for (auto& c : classes_)
            if (c == old)
                c = shared;
    } else {
        classes_.push_back(shared);
    }
    byUpper_.insert(up, shared);
    return true;
}

// Removes a class by name in any case; an unknown name does nothing. Descendants stay registered
// with the properties and lineage they copied.
void ClassRegistry::unregisterClass(const QString& name) {
    const auto c = byUpper_.take(name.toUpper());
    if (c)
        classes_.erase(std::remove(classes_.begin(), classes_.end(), c), classes_.end());
}

// Null when no class has that name, in any case.
const ClassInfo* ClassRegistry::find(const QString& name) const {
    return byUpper_.value(name.toUpper()).get();
}

// Like find, but the caller shares ownership of the entry.
std::shared_ptr<const ClassInfo> ClassRegistry::shared(const QString& name) const {
    return byUpper_.value(name.toUpper());
}

// Returns the classes in registration order, built-ins first.
QList<const ClassInfo*> ClassRegistry::classes() const {
    QList<const ClassInfo*> out;
    for (const auto& c : classes_)
        out << c.get();
    return out;
}

} // namespace qev::report
