/*
 * Defines the seven dialog control classes for the report engine and the makers that turn a design
 * object into a live Qt widget. classes() pairs each ClassInfo, built with control() and property
 * lists, with its maker. RegisterCxControls adds icons and hands both to the engine's registries;
 * UnregisterCxControls removes them in reverse order. Each maker sets its widget up from the
 * object's stored properties. It then attaches a WidgetPeer, so the engine's reads and writes of
 * chosen properties go to the widget while it lives, and connects widget signals to runEvent for
 * the object's event procedures.
 */
#include "reports/uCxToFrxControls.h"

#include "platform/report/Report.h"
#include "platform/report/ReportDialogs.h"
#include "platform/report/ReportObject.h"
#include "platform/script/ScriptValue.h"
#include "session/uCommonFunctions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <functional>

namespace qev::reports {

namespace {

using report::ClassInfo;
using report::ControlKind;
using report::PropertyInfo;
using report::PropKind;
using report::ReportObject;
using report::Role;

// The live values of a built control that the report engine's own binding
// does not know: reads come from the widget, writes go to it. It lives as the
// widget's child; the engine's binding asks it first while the page lives.
class WidgetPeer : public QObject, public report::PropertyPeer {
public:
    using Read = std::function<QVariant()>;
    using Write = std::function<void(const QVariant&)>;
    // Parented to the widget, so it is deleted with it, and installed at once as the object's
    // peer.
    WidgetPeer(ReportObject& object, QWidget* widget) : QObject(widget), object_(&object) {
        object.setPeer(this);
    }
    // Clears the object's peer only while that peer is still this one, so a newer peer on the same
    // object is left alone; after detach, object_ is null and the object is not touched.
    ~WidgetPeer() override {
        if (object_ && object_->peer() == this)
            object_->setPeer(nullptr);
    }
    // Properties that the object's class lacks are skipped silently; an empty Read makes the
    // property write-only for the peer.
    void add(const QString& property, Read read, Write write) {
        const int index = object_->propertyIndex(property);
        if (index >= 0)
            live_.insert(index, {std::move(read), std::move(write)});
    }
    // An empty optional tells the caller to use the stored value instead.
    std::optional<QVariant> read(int property) const override {
        const auto it = live_.constFind(property);
        if (!object_ || it == live_.constEnd() || !it->first)
            return std::nullopt; // not live, or only written to the widget
        return it->first();
    }
    void write(int property, const QVariant& value) override {
        const auto it = live_.constFind(property);
        if (object_ && it != live_.constEnd())
            it->second(value);
    }
    // From here on, read returns nothing and write does nothing.
    void detach() override { object_ = nullptr; }

private:
    ReportObject* object_;
    // Keyed by the object's property index; each entry holds the reader and the writer.
    QHash<int, std::pair<Read, Write>> live_;
};

// Runs the procedure an event property of the object names.
void runEvent(ReportObject* object, const char* event) {
    // Nothing runs when the object belongs to no report.
    if (report::Report* r = report::Report::of(object))
        r->runEvent(*object, QString::fromLatin1(event));
}

// The stored colour keeps red in the low byte and blue in bits 16 to 23: 0x0000FF gives pure red
// and 0xFF0000 pure blue.
QColor bgr(qlonglong value) {
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

// The palette stays as it is when the class lacks the property or the property holds clNone. Both
// WindowText and Text are set, because labels and edits paint with different roles.
void applyTextColor(QWidget* w, const ReportObject& o, const QString& property) {
    const qlonglong c = o.integer(property);
    if (o.propertyIndex(property) < 0 || c == report::clNone)
        return;
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, bgr(c));
    p.setColor(QPalette::Text, bgr(c));
    w->setPalette(p);
}

// A transparent control neither fills its background nor keeps an opaque one.
void applyTransparent(QWidget* w, const ReportObject& o) {
    const bool transparent = o.flag(QStringLiteral("Transparent"));
    w->setAutoFillBackground(!transparent);
    w->setAttribute(Qt::WA_TranslucentBackground, transparent);
}

PropertyInfo p(const char* name, PropKind kind, const QVariant& def = QVariant()) {
    return report::prop(QString::fromLatin1(name), kind, def);
}

std::vector<PropertyInfo> styleProps() {
    return {p("Style.TextColor", PropKind::Color, report::clNone),
            p("StyleDisabled.TextColor", PropKind::Color, report::clNone),
            p("StyleFocused.TextColor", PropKind::Color, report::clNone),
            p("StyleHot.TextColor", PropKind::Color, report::clNone)};
}

// Concatenates property lists, so a class's own list can take the shared style properties.
std::vector<PropertyInfo> operator+(std::vector<PropertyInfo> a,
                                    const std::vector<PropertyInfo>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Fills the fields that every control here shares: the dialog-control role, the custom control
// kind and the palette category.
ClassInfo control(const char* name, const char* ancestor, const char* description,
                  std::vector<PropertyInfo> props) {
    ClassInfo c;
    c.name = QString::fromLatin1(name);
    c.ancestor = QString::fromLatin1(ancestor);
    c.role = Role::DialogControl;
    c.control = ControlKind::Custom;
    c.category = QStringLiteral("Controles de diálogo");
    c.description = QString::fromLatin1(description);
    c.properties = std::move(props);
    return c;
}

// Loads the icon from the icons folder; when that fails, it draws a 16 by 16 framed square holding
// letter, so registration still goes on.
QImage paletteIcon(const QString& file, const QString& letter) {
    QImage image(GetIconsFolder() + file);
    if (!image.isNull())
        return image;
    // A missing file must not cost the control its place on the palette.
    image = QImage(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(QColor(0x2F, 0x4F, 0x8F));
    painter.drawRect(0, 0, 15, 15);
    QFont font = painter.font();
    font.setPixelSize(11);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, letter);
    return image;
}

// The peer mirrors only Caption; word wrap, transparency and colour are applied once, when the
// widget is built.
QWidget* makeLabel(ReportObject& o, QWidget* parent) {
    auto* w = new QLabel(o.text(QStringLiteral("Caption")), parent);
    w->setWordWrap(o.flag(QStringLiteral("Properties.WordWrap")));
    applyTransparent(w, o);
    applyTextColor(w, o, QStringLiteral("Style.TextColor"));
    auto* peer = new WidgetPeer(o, w);
    peer->add(
        QStringLiteral("Caption"), [w] { return QVariant(w->text()); },
        [w](const QVariant& v) { w->setText(v.toString()); });
    return w;
}

// Builds an ordinary label first, so Caption and styling behave as in makeLabel. Without a report,
// a dataset of that name or the field, the label just keeps its caption.
QWidget* makeDBLabel(ReportObject& o, QWidget* parent) {
    auto* w = static_cast<QLabel*>(makeLabel(o, parent));
    report::Report* r = report::Report::of(&o);
    report::DataSet* ds = r ? r->dataSet(o.text(QStringLiteral("DataSet"))) : nullptr;
    const int field = ds ? ds->fieldIndex(o.text(QStringLiteral("DataField"))) : -1;
    if (field < 0)
        return w;
    // The label shows its field at the dataset's current record, and follows it.
    QPointer<QLabel> label(w);
    // The QPointer lets the listener outlive the label: once the label is deleted, the listener
    // does nothing. At end of data the label is emptied.
    const auto show = [label, ds, field] {
        if (label)
            label->setText(ds->eof() ? QString() : ds->value(field).toString());
    };
    // Fills the label from the current record now, before any change is reported.
    show();
    ds->addChangeListener(show);
    return w;
}

QWidget* makeDateEdit(ReportObject& o, QWidget* parent) {
    auto* w = new QDateTimeEdit(parent);
    w->setCalendarPopup(true);
    // Kind 1 is ckDateTime, the second name of the enumeration; it adds hours and minutes to the
    // display.
    const bool withTime = o.value(QStringLiteral("Properties.Kind")).toInt() == 1;
    w->setDisplayFormat(withTime ? QStringLiteral("dd/MM/yyyy HH:mm")
                                 : QStringLiteral("dd/MM/yyyy"));
    // DateTime holds a day count as a double; the same conversion serves the initial value and
    // later writes.
    const auto set = [w](double days) { w->setDateTime(script::fromDateTimeValue(days)); };
    set(o.number(QStringLiteral("DateTime")));
    auto* peer = new WidgetPeer(o, w);
    peer->add(
        QStringLiteral("DateTime"),
        [w] { return QVariant(script::toDateTimeValue(w->dateTime())); },
        [set](const QVariant& v) { set(v.toDouble()); });
    return w;
}

QWidget* makeComboBox(ReportObject& o, QWidget* parent) {
    auto* w = new QComboBox(parent);
    // Value 2 is lsFixedList, the third name; the other two styles let the user type.
    const int style = o.value(QStringLiteral("Properties.DropDownListStyle")).toInt();
    w->setEditable(style != 2); // lsFixedList chooses only from the items
    w->addItems(
        o.text(QStringLiteral("Properties.Items")).split(QLatin1Char('\n'), Qt::SkipEmptyParts));
    // ItemIndex defaults to -1, which selects nothing; only then does an editable box show the
    // stored Text.
    w->setCurrentIndex(int(o.integer(QStringLiteral("ItemIndex"))));
    if (w->isEditable() && w->currentIndex() < 0)
        w->setEditText(o.text(QStringLiteral("Text")));
    auto* peer = new WidgetPeer(o, w);
    peer->add(
        QStringLiteral("ItemIndex"), [w] { return QVariant(qlonglong(w->currentIndex())); },
        [w](const QVariant& v) { w->setCurrentIndex(v.toInt()); });
    peer->add(
        QStringLiteral("Text"), [w] { return QVariant(w->currentText()); },
        [w](const QVariant& v) {
            // A known item is selected. An unknown text is typed into an editable box, while a
            // fixed list gets index -1 and shows nothing.
            const int at = w->findText(v.toString());
            if (at >= 0 || !w->isEditable())
                w->setCurrentIndex(at);
            else
                w->setEditText(v.toString());
        });
    peer->add(
        QStringLiteral("Properties.Items"),
        [w] {
            // Items are kept one per line. Empty lines are dropped on write, so a list saved with
            // blank lines reads back without them.
            QStringList items;
            for (int i = 0; i < w->count(); ++i)
                items << w->itemText(i);
            return QVariant(items.join(QLatin1Char('\n')));
        },
        [w](const QVariant& v) {
            w->clear();
            w->addItems(v.toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts));
        });
    // Write-only: reads of this property use the stored value.
    peer->add(QStringLiteral("Properties.DropDownListStyle"), {},
              [w](const QVariant& v) { w->setEditable(v.toInt() != 2); });
    // The value changed: the design's procedure runs with the control as Sender.
    ReportObject* object = &o;
    // Connected after the initial values are set, so building the widget runs no event; later
    // changes of the shown text, including writes through the peer, do run it.
    QObject::connect(w, &QComboBox::currentTextChanged, w,
                     [object] { runEvent(object, "OnChangeItemIndex"); });
    return w;
}

QWidget* makeButton(ReportObject& o, QWidget* parent) {
    // The editors' flat look still draws the button's frame; Qt's flat
    // button draws none and would read as a plain text.
    auto* w = new QPushButton(o.text(QStringLiteral("Caption")), parent);
    // Keeps the button from becoming the dialog's default when it has focus, so Enter does not
    // press it.
    w->setAutoDefault(false);
    const QByteArray glyph = o.value(QStringLiteral("Glyph")).toByteArray();
    if (!glyph.isEmpty()) {
        QImage image;
        if (image.loadFromData(glyph)) {
            // The glyph image holds NumGlyphs states side by side, and only the first is shown: a
            // 64-pixel-wide image with NumGlyphs 4 gives a 16-pixel icon. Values below 1 count as
            // 1.
            const int parts = qMax(1, int(o.integer(QStringLiteral("NumGlyphs"))));
            w->setIcon(QPixmap::fromImage(image.copy(0, 0, image.width() / parts, image.height())));
        }
    }
    auto* peer = new WidgetPeer(o, w);
    peer->add(
        QStringLiteral("Caption"), [w] { return QVariant(w->text()); },
        [w](const QVariant& v) { w->setText(v.toString()); });
    // A button with a modal result closes the window that hosts its page.
    ReportObject* object = &o;
    // OnClick runs before ModalResult is read, so the procedure can change the result. A result of
    // 0 leaves the window open, and a window that is not a QDialog is never closed here.
    QObject::connect(w, &QPushButton::clicked, w, [w, object] {
        runEvent(object, "OnClick");
        const int result = object->value(QStringLiteral("ModalResult")).toInt();
        if (result == 0)
            return;
        if (auto* dialog = qobject_cast<QDialog*>(w->window()))
            dialog->done(result);
    });
    return w;
}

// Lines and Caption both read and write the whole text, so either name reaches the same content.
QWidget* makeMemo(ReportObject& o, QWidget* parent) {
    auto* w = new QPlainTextEdit(parent);
    w->setPlainText(o.text(QStringLiteral("Lines")));
    w->setReadOnly(o.flag(QStringLiteral("Properties.ReadOnly")));
    applyTextColor(w, o, QStringLiteral("Style.TextColor"));
    auto* peer = new WidgetPeer(o, w);
    peer->add(
        QStringLiteral("Lines"), [w] { return QVariant(w->toPlainText()); },
        [w](const QVariant& v) { w->setPlainText(v.toString()); });
    peer->add(
        QStringLiteral("Caption"), [w] { return QVariant(w->toPlainText()); },
        [w](const QVariant& v) { w->setPlainText(v.toString()); });
    return w;
}

QWidget* makeCheckBox(ReportObject& o, QWidget* parent) {
    auto* w = new QCheckBox(o.text(QStringLiteral("Caption")), parent);
    w->setChecked(o.flag(QStringLiteral("Checked")));
    applyTransparent(w, o);
    ReportObject* object = &o;
    // clicked comes only from the user, so setting Checked through the peer does not run OnClick.
    QObject::connect(w, &QCheckBox::clicked, w, [object] { runEvent(object, "OnClick"); });
    auto* peer = new WidgetPeer(o, w);
    peer->add(
        QStringLiteral("Checked"), [w] { return QVariant(w->isChecked()); },
        [w](const QVariant& v) { w->setChecked(v.toBool()); });
    peer->add(
        QStringLiteral("Caption"), [w] { return QVariant(w->text()); },
        [w](const QVariant& v) { w->setText(v.toString()); });
    return w;
}

// A control's class and the maker of its widget.
struct CxControl {
    ClassInfo info;
    report::ControlWidgetMaker make;
};

// This order must match CxControlClassNames and CxControlIconFiles, because RegisterCxControls
// picks each icon by its position.
std::vector<CxControl> classes() {
    std::vector<CxControl> out;
    ClassInfo label = control(
        "TfrxcxLabel", "TfrxDialogControl", "TcxLabel",
        std::vector<PropertyInfo>{
            p("Caption", PropKind::Text), p("Transparent", PropKind::Boolean, true),
            p("Properties.WordWrap", PropKind::Boolean, false),
            report::enumProp(QStringLiteral("Properties.Alignment.Horz"),
                             {QStringLiteral("taLeftJustify"), QStringLiteral("taRightJustify"),
                              QStringLiteral("taCenter")})} +
            styleProps());
    out.push_back({label, makeLabel});
    // The data-aware label lists only its two data properties and names the label as its ancestor.
    ClassInfo dbLabel = control("TfrxcxDBLabel", "TfrxcxLabel", "TcxDBLabel",
                                {p("DataSet", PropKind::DataSet), p("DataField", PropKind::Field)});
    out.push_back({dbLabel, makeDBLabel});
    ClassInfo date =
        control("TfrxcxDateEdit", "TfrxDialogControl", "TcxDateEdit",
                {p("DateTime", PropKind::Float, 0.0),
                 report::enumProp(QStringLiteral("Properties.Kind"),
                                  {QStringLiteral("ckDate"), QStringLiteral("ckDateTime")})});
    out.push_back({date, makeDateEdit});
    ClassInfo combo =
        control("TfrxcxComboBox", "TfrxDialogControl", "TcxComboBox",
                {p("Properties.Items", PropKind::Strings),
                 report::enumProp(QStringLiteral("Properties.DropDownListStyle"),
                                  {QStringLiteral("lsEditList"), QStringLiteral("lsEditFixedList"),
                                   QStringLiteral("lsFixedList")}),
                 p("ItemIndex", PropKind::Integer, -1), p("Text", PropKind::Text),
                 p("OnChangeItemIndex", PropKind::Event)});
    // Gives the combo box class one sub-object entry, named Properties.
    combo.subObjects = {{QStringLiteral("Properties"), QStringLiteral("TcxComboBoxProperties"),
                         QStringLiteral("TfrxDialogControl")}};
    out.push_back({combo, makeComboBox});
    ClassInfo button =
        control("TfrxcxButton", "TfrxDialogControl", "TcxButton",
                {p("Glyph", PropKind::Picture), p("NumGlyphs", PropKind::Integer, 1),
                 p("Caption", PropKind::Text),
                 report::enumProp(QStringLiteral("ModalResult"), report::modalResultNames())});
    out.push_back({button, makeButton});
    ClassInfo memo = control(
        "TfrxcxMemo", "TfrxDialogControl", "cxMemo",
        std::vector<PropertyInfo>{p("Properties.ReadOnly", PropKind::Boolean, false),
                                  p("Lines", PropKind::Strings), p("Caption", PropKind::Text)} +
            styleProps());
    out.push_back({memo, makeMemo});
    ClassInfo check =
        control("TfrxcxCheckBox", "TfrxDialogControl", "TcxCheckBox",
                {p("Caption", PropKind::Text), p("Transparent", PropKind::Boolean, true),
                 p("Checked", PropKind::Boolean, false)});
    out.push_back({check, makeCheckBox});
    return out;
}

} // namespace

// Built once, on the first call; this order is the palette order.
const QStringList& CxControlClassNames() {
    static const QStringList names{
        QStringLiteral("TfrxcxLabel"),    QStringLiteral("TfrxcxDBLabel"),
        QStringLiteral("TfrxcxDateEdit"), QStringLiteral("TfrxcxComboBox"),
        QStringLiteral("TfrxcxButton"),   QStringLiteral("TfrxcxMemo"),
        QStringLiteral("TfrxcxCheckBox")};
    return names;
}

const QStringList& CxControlIconFiles() {
    // The label's picture serves the data-aware label too.
    static const QStringList files{
        QStringLiteral("editor_label.bmp"),   QStringLiteral("editor_label.bmp"),
        QStringLiteral("editor_date.bmp"),    QStringLiteral("editor_combobox.bmp"),
        QStringLiteral("editor_button.bmp"),  QStringLiteral("editor_memo.bmp"),
        QStringLiteral("editor_checkbox.bmp")};
    return files;
}

void RegisterCxControls() {
    auto& registry = report::ClassRegistry::instance();
    // If the first class is known, all are taken to be registered, so a second call changes
    // nothing.
    if (registry.find(CxControlClassNames().first()))
        return;
    std::vector<CxControl> all = classes();
    for (size_t i = 0; i < all.size(); ++i) {
        ClassInfo& info = all[i].info;
        // The fallback icon letter is the fourth character of the description: TcxLabel gives L
        // and TcxDateEdit gives D.
        info.icon = paletteIcon(CxControlIconFiles()[int(i)], info.description.mid(3, 1));
        registry.registerClass(info);
        report::registerControlWidget(info.name, std::move(all[i].make));
    }
}

void UnregisterCxControls() {
    auto& registry = report::ClassRegistry::instance();
    // Descendants first: the data-aware label names the label as its ancestor.
    for (qsizetype i = CxControlClassNames().size() - 1; i >= 0; --i) {
        // The class and its widget maker are removed together, by name.
        registry.unregisterClass(CxControlClassNames()[i]);
        report::unregisterControlWidget(CxControlClassNames()[i]);
    }
}

} // namespace qev::reports
