/*
 * Turns a report's dialog pages into Qt widgets and keeps each widget tied to its object.
 * DialogPageWidget builds one widget per DialogControl object, recursing so children sit inside
 * their parent's widget. A class, or an ancestor, with a registered maker gets the program's
 * widget; any other class gets a standard widget chosen by ControlKind. A ControlBinding, owned by
 * each widget, becomes the object's property peer once the widget shows the object's values. From
 * then on, property reads and writes go to the widget, and focus, key, click and change signals
 * run the object's script events. When the page widget goes, each object takes back its widget's
 * last values, and ModalDialogRunner shows one page in a modal QDialog.
 */
#include "ReportDialogs.h"
#include "ReportViews.h"
#include "platform/DayCount.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace qev::report {

namespace {

using script::Value;

// Font.Style is a bit set: 1 bold, 2 italic, 4 underline, 8 strike-out, so 5 gives bold underlined
// text. An empty family, or a size of zero or less, keeps the widget's own. The font colour goes
// to the text roles only when designColor gives a valid colour.
void applyFont(QWidget* w, const ReportObject& o) {
    QFont f = w->font();
    const QString family = o.text(QStringLiteral("Font.Name"));
    const int size = int(o.integer(QStringLiteral("Font.Size")));
    const int style = int(o.integer(QStringLiteral("Font.Style")));
    if (!family.isEmpty())
        f.setFamily(family);
    if (size > 0)
        f.setPointSize(size);
    f.setBold(style & 1);
    f.setItalic(style & 2);
    f.setUnderline(style & 4);
    f.setStrikeOut(style & 8);
    w->setFont(f);
    const QColor c = designColor(o.integer(QStringLiteral("Font.Color")));
    if (c.isValid()) {
        QPalette p = w->palette();
        p.setColor(QPalette::WindowText, c);
        p.setColor(QPalette::Text, c);
        p.setColor(QPalette::ButtonText, c);
        w->setPalette(p);
    }
}

// Colours the background roles of windows, edit fields and buttons. Auto-fill is needed for plain
// widgets such as labels and frames to paint the Window colour at all. Without a valid colour the
// inherited palette stays.
void applyColor(QWidget* w, const ReportObject& o) {
    const QColor c = designColor(o.integer(QStringLiteral("Color")));
    if (!c.isValid())
        return;
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    p.setColor(QPalette::Base, c);
    p.setColor(QPalette::Button, c);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// Binds a control's object to its widget: the live properties, the events.
class ControlBinding : public QObject, public PropertyPeer {
public:
    // Parented to the widget, so Qt deletes the binding with it. The event filter turns the
    // widget's focus, key and double-click events into script events.
    ControlBinding(Report& report, ReportObject& object, QWidget* widget)
        : QObject(widget), report_(report), object_(&object), widget_(widget) {
        widget->installEventFilter(this);
    }
    ~ControlBinding() override {
        // Clears the peer only while it is still this binding, leaving alone any peer set since.
        if (object_ && object_->peer() == this)
            object_->setPeer(nullptr);
    }
    // From now on the object answers from the widget (set up from the object first).
    void activate() {
        // build calls this last, after the widget took the object's values; until then reads come
        // from the object itself.
        if (object_)
            object_->setPeer(this);
    }
    // Before the widget goes: the object keeps what the widget showed last.
    void keepValues() {
        if (!object_ || object_->peer() != this)
            return;
        // Every value is read before the peer is cleared, since read answers only while this
        // binding is the peer.
        std::vector<std::pair<int, QVariant>> live;
        for (int i = 0; i < object_->propertyCount(); ++i)
            if (auto v = read(i))
                live.emplace_back(i, *v);
        object_->setPeer(nullptr);
        for (const auto& [i, v] : live)
            object_->setValue(i, v);
    }

    void detach() override {
        // The object is going: later reads, writes and events do nothing, and the program's inner
        // peer is told as well.
        object_ = nullptr;
        if (inner_)
            inner_->detach();
    }
    // A program's control that answers some properties itself (set up by its
    // widget maker); asked first, the common ones below answer the rest.
    void setInner(PropertyPeer* inner) { inner_ = inner == this ? nullptr : inner; }

    using QObject::event; // Qt's event handling stays as it is
    void event(const QString& name, const script::ValueList& extra = {}) {
        // Runs the object's handler for that event name through the report, with extra arguments
        // such as the typed character of OnKeyPress.
        if (object_)
            report_.runEvent(*object_, name, extra);
    }
    // A choice's change event: the user's changes only. What the script sets
    // (through write) runs none, so a design that fills and selects its
    // controls as the page shows starts from its own values, not from events
    // it did not ask for.
    void userChange(const QString& name) {
        if (!writing_)
            event(name);
    }

    std::optional<QVariant> read(int property) const override {
        // Answers from the widget, trying the program's inner peer first, then common geometry and
        // state, then the property of the widget's own type. Anything else answers nullopt, as
        // does every call once the widget or the object is gone. Geometry is relative to the
        // parent widget.
        if (!widget_ || !object_)
            return std::nullopt;
        if (inner_)
            if (auto v = inner_->read(property))
                return v;
        const QString name = object_->propertyInfo(property).name.toUpper();
        QWidget* w = widget_;
        if (name == QLatin1String("LEFT"))
            return QVariant(qlonglong(w->x()));
        if (name == QLatin1String("TOP"))
            return QVariant(qlonglong(w->y()));
        if (name == QLatin1String("WIDTH"))
            return QVariant(qlonglong(w->width()));
        if (name == QLatin1String("HEIGHT"))
            return QVariant(qlonglong(w->height()));
        // isHidden rather than isVisible, so a control whose page is not on screen yet still reads
        // as visible unless hidden itself.
        if (name == QLatin1String("VISIBLE"))
            return QVariant(!w->isHidden());
        if (name == QLatin1String("ENABLED"))
            return QVariant(w->isEnabled());
        if (auto* e = qobject_cast<QLineEdit*>(w); e && name == QLatin1String("TEXT"))
            return QVariant(e->text());
        if (auto* m = qobject_cast<QPlainTextEdit*>(w); m && name == QLatin1String("LINES"))
            return QVariant(m->toPlainText());
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && name == QLatin1String("CHECKED"))
            return QVariant(b->isChecked());
        if (auto* c = qobject_cast<QComboBox*>(w)) {
            if (name == QLatin1String("ITEMINDEX"))
                return QVariant(qlonglong(c->currentIndex()));
            if (name == QLatin1String("TEXT"))
                return QVariant(c->currentText());
        }
        if (auto* l = qobject_cast<QListWidget*>(w); l && name == QLatin1String("ITEMINDEX"))
            return QVariant(qlonglong(l->currentRow()));
        // Given back as a day count, the form in which build reads Date from the object.
        if (auto* d = qobject_cast<QDateEdit*>(w); d && name == QLatin1String("DATE"))
            return QVariant(qev::DayCountOfDate(d->date()));
        return std::nullopt;
    }

    void write(int property, const QVariant& v) override {
        if (!widget_ || !object_)
            return;
        // Stays set for the whole write and is restored on return, so change signals the widget
        // emits now reach userChange as the script's own change. Edit and memo text signals call
        // event directly, so they still run OnChange.
        const QScopedValueRollback writing(writing_, true);
        // The common properties below are applied even after the inner peer took the value.
        if (inner_)
            inner_->write(property, v);
        const QString name = object_->propertyInfo(property).name.toUpper();
        QWidget* w = widget_;
        if (name == QLatin1String("LEFT"))
            w->move(v.toInt(), w->y());
        else if (name == QLatin1String("TOP"))
            w->move(w->x(), v.toInt());
        else if (name == QLatin1String("WIDTH"))
            w->resize(v.toInt(), w->height());
        else if (name == QLatin1String("HEIGHT"))
            w->resize(w->width(), v.toInt());
        else if (name == QLatin1String("VISIBLE"))
            w->setVisible(v.toBool());
        else if (name == QLatin1String("ENABLED"))
            w->setEnabled(v.toBool());
        else if (name == QLatin1String("HINT"))
            w->setToolTip(v.toString());
        else if (name == QLatin1String("CAPTION")) {
            // Caption goes to whichever widget type carries one; other widgets ignore it.
            if (auto* l = qobject_cast<QLabel*>(w))
                l->setText(v.toString());
            else if (auto* b = qobject_cast<QAbstractButton*>(w))
                b->setText(v.toString());
            else if (auto* g = qobject_cast<QGroupBox*>(w))
                g->setTitle(v.toString());
        } else if (auto* e = qobject_cast<QLineEdit*>(w); e && name == QLatin1String("TEXT"))
            e->setText(v.toString());
        else if (auto* m = qobject_cast<QPlainTextEdit*>(w); m && name == QLatin1String("LINES"))
            m->setPlainText(v.toString());
        else if (auto* b = qobject_cast<QAbstractButton*>(w); b && name == QLatin1String("CHECKED"))
            b->setChecked(v.toBool());
        else if (auto* c = qobject_cast<QComboBox*>(w)) {
            if (name == QLatin1String("ITEMS")) {
                // Reloading the items loses the selection. An editable box keeps its edit text,
                // and the index stays -1 until ItemIndex or Text sets one. For example, "A\nB"
                // gives two items.
                const QString text = c->currentText();
                c->clear();
                c->addItems(v.toString().split(QLatin1Char('\n')));
                c->setCurrentIndex(-1);
                if (c->isEditable())
                    c->setEditText(text);
            } else if (name == QLatin1String("ITEMINDEX"))
                c->setCurrentIndex(v.toInt());
            else if (name == QLatin1String("TEXT")) {
                // An editable box shows any text. A fixed box selects the matching item, or none
                // when findText gives -1.
                const int i = c->findText(v.toString());
                if (c->isEditable())
                    c->setEditText(v.toString());
                else
                    c->setCurrentIndex(i);
            }
        } else if (auto* l = qobject_cast<QListWidget*>(w)) {
            if (name == QLatin1String("ITEMS")) {
                l->clear();
                // An empty text would split into one empty line, so no item is added then.
                if (!v.toString().isEmpty())
                    l->addItems(v.toString().split(QLatin1Char('\n')));
            } else if (name == QLatin1String("ITEMINDEX"))
                l->setCurrentRow(v.toInt());
        } else if (auto* d = qobject_cast<QDateEdit*>(w); d && name == QLatin1String("DATE"))
            d->setDate(qev::DateOfDayCount(v.toDouble()));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        // Returns the base result, so the widget still handles each event after the script ran.
        if (watched == widget_) {
            switch (e->type()) {
            case QEvent::FocusIn:
                event(QStringLiteral("OnEnter"));
                break;
            case QEvent::FocusOut:
                event(QStringLiteral("OnExit"));
                break;
            case QEvent::KeyPress: {
                const QString t = static_cast<QKeyEvent*>(e)->text();
                // Only keys that type exactly one character run OnKeyPress, passing that
                // character's code; arrow keys and others with no text run nothing.
                if (t.size() == 1)
                    event(QStringLiteral("OnKeyPress"), {Value::chr(t.at(0).unicode())});
                break;
            }
            case QEvent::MouseButtonDblClick:
                event(QStringLiteral("OnDblClick"));
                break;
            default:
                break;
            }
        }
        return QObject::eventFilter(watched, e);
    }

private:
    Report& report_;
    // Null once detached; every entry point checks it.
    ReportObject* object_;
    // Becomes null when the widget is destroyed, so a binding that outlives it does nothing.
    QPointer<QWidget> widget_;
    PropertyPeer* inner_ = nullptr; // owned by the widget
    bool writing_ = false;          // the widget changes because a property is set
};

} // namespace

// The page's client size is both the starting and the minimum size. Only the page's dialog-control
// children get widgets, in design order.
DialogPageWidget::DialogPageWidget(Report& report, ReportObject& page, QWidget* parent)
    : QWidget(parent), report_(report), page_(page) {
    setWindowTitle(caption());
    setMinimumSize(clientSize());
    resize(clientSize());
    applyFont(this, page);
    applyColor(this, page);
    for (const auto& c : page.children())
        if (c->role() == Role::DialogControl)
            build(*c, this);
}

DialogPageWidget::~DialogPageWidget() {
    // The bindings go with their widgets; objects keep the widgets' last values.
    for (auto it = widgets_.cbegin(); it != widgets_.cend(); ++it)
        if (auto* o = const_cast<ReportObject*>(it.key()); o->peer())
            if (auto* b = dynamic_cast<ControlBinding*>(o->peer())) {
                b->keepValues();
                delete b;
            }
}

QString DialogPageWidget::caption() const {
    return page_.text(QStringLiteral("Caption"));
}

QSize DialogPageWidget::clientSize() const {
    return QSize(int(page_.integer(QStringLiteral("ClientWidth"))),
                 int(page_.integer(QStringLiteral("ClientHeight"))));
}

bool DialogPageWidget::hasControls() const {
    return !widgets_.isEmpty();
}

QWidget* DialogPageWidget::widgetOf(const ReportObject& control) const {
    return widgets_.value(&control);
}

// Creates the widget for one control object, then its dialog-control children inside it. When
// neither a maker nor the control kind gives a widget, it answers null and builds no children.
// Set-up, geometry and look come from the object's stored values before the binding becomes the
// peer.
QWidget* DialogPageWidget::build(ReportObject& o, QWidget* parent) {
    const ClassInfo& cls = o.classInfo();
    QWidget* w = nullptr;
    ControlBinding* binding = nullptr;
    auto bind = [&](QWidget* widget) {
        // The binding is owned by the widget; only widgets made through bind get one.
        binding = new ControlBinding(report_, o, widget);
        return widget;
    };
    const QString caption = o.text(QStringLiteral("Caption"));
    // Items holds one item per line. An empty text gives no items rather than one empty item.
    const QStringList items = o.text(QStringLiteral("Items")).isEmpty()
                                  ? QStringList()
                                  : o.text(QStringLiteral("Items")).split(QLatin1Char('\n'));
    // A maker for the class or its nearest ancestor takes precedence over the ControlKind switch.
    // A peer the maker gave the object while building becomes the binding's inner peer.
    if (const ControlWidgetMaker* make = controlWidgetMaker(cls)) {
        w = (*make)(o, parent);
        if (w)
            bind(w);
        if (binding)
            binding->setInner(o.peer());
    } else {
        switch (cls.control) {
        case ControlKind::Label: {
            auto* l = new QLabel(caption, parent);
            const int a = o.value(QStringLiteral("Alignment")).toInt();
            // Alignment 1 is right, 2 is centred, and any other value is left; text is always
            // top-aligned.
            l->setAlignment((a == 1   ? Qt::AlignRight
                             : a == 2 ? Qt::AlignHCenter
                                      : Qt::AlignLeft) |
                            Qt::AlignTop);
            l->setWordWrap(o.flag(QStringLiteral("WordWrap")));
            w = bind(l);
            break;
        }
        case ControlKind::Edit: {
            auto* e = new QLineEdit(o.text(QStringLiteral("Text")), parent);
            if (const int max = int(o.integer(QStringLiteral("MaxLength"))); max > 0)
                e->setMaxLength(max);
            // Any password character hides the text; the character itself is not used.
            if (!o.text(QStringLiteral("PasswordChar")).isEmpty())
                e->setEchoMode(QLineEdit::Password);
            e->setReadOnly(o.flag(QStringLiteral("ReadOnly")));
            w = bind(e);
            // textChanged also fires when a script sets Text, so OnChange runs then too.
            QObject::connect(e, &QLineEdit::textChanged, binding,
                             [binding] { binding->event(QStringLiteral("OnChange")); });
            break;
        }
        case ControlKind::Memo: {
            auto* m = new QPlainTextEdit(o.text(QStringLiteral("Lines")), parent);
            m->setReadOnly(o.flag(QStringLiteral("ReadOnly")));
            m->setLineWrapMode(o.flag(QStringLiteral("WordWrap")) ? QPlainTextEdit::WidgetWidth
                                                                  : QPlainTextEdit::NoWrap);
            w = bind(m);
            QObject::connect(m, &QPlainTextEdit::textChanged, binding,
                             [binding] { binding->event(QStringLiteral("OnChange")); });
            break;
        }
        case ControlKind::Button: {
            auto* b = new QPushButton(caption, parent);
            b->setDefault(o.flag(QStringLiteral("Default")));
            // Focusing this button does not make it the dialog's default; only the one marked
            // Default is.
            b->setAutoDefault(false);
            w = bind(b);
            ReportObject* obj = &o;
            // OnClick runs first and ModalResult is read afterwards, so the handler can change or
            // clear it. A nonzero result ends the dialog holding the button with that code. If the
            // button's window is not a QDialog, nothing closes.
            QObject::connect(b, &QPushButton::clicked, binding, [binding, obj, b] {
                binding->event(QStringLiteral("OnClick"));
                // The modal result closes the top-level dialog holding the button.
                const int result = obj->value(QStringLiteral("ModalResult")).toInt();
                if (result != 0)
                    if (auto* d = qobject_cast<QDialog*>(b->window()))
                        d->done(result);
            });
            break;
        }
        case ControlKind::CheckBox:
        case ControlKind::RadioButton: {
            QAbstractButton* b = cls.control == ControlKind::CheckBox
                                     ? static_cast<QAbstractButton*>(new QCheckBox(caption, parent))
                                     : new QRadioButton(caption, parent);
            b->setChecked(o.flag(QStringLiteral("Checked")));
            w = bind(b);
            // clicked comes from the user only, not from setChecked, so a script that checks the
            // box runs no OnClick.
            QObject::connect(b, &QAbstractButton::clicked, binding,
                             [binding] { binding->event(QStringLiteral("OnClick")); });
            break;
        }
        case ControlKind::ComboBox: {
            auto* c = new QComboBox(parent);
            // Style 0 makes an editable box; with no item selected, it shows the design's Text.
            c->setEditable(o.value(QStringLiteral("Style")).toInt() == 0);
            c->addItems(items);
            c->setCurrentIndex(int(o.integer(QStringLiteral("ItemIndex"))));
            if (c->isEditable() && c->currentIndex() < 0)
                c->setEditText(o.text(QStringLiteral("Text")));
            w = bind(c);
            // Connected after the initial filling and selecting, which therefore run no OnChange.
            QObject::connect(c, &QComboBox::currentTextChanged, binding,
                             [binding] { binding->userChange(QStringLiteral("OnChange")); });
            break;
        }
        case ControlKind::ListBox: {
            auto* l = new QListWidget(parent);
            l->addItems(items);
            l->setCurrentRow(int(o.integer(QStringLiteral("ItemIndex"))));
            w = bind(l);
            // Each row change runs both OnChange and OnClick, and only when the user made it.
            QObject::connect(l, &QListWidget::currentRowChanged, binding, [binding] {
                binding->userChange(QStringLiteral("OnChange"));
                binding->userChange(QStringLiteral("OnClick"));
            });
            break;
        }
        case ControlKind::DateEdit: {
            auto* d = new QDateEdit(parent);
            d->setCalendarPopup(true);
            d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
            const double days = o.number(QStringLiteral("Date"));
            // A Date of zero shows today; any other value is read as a day count.
            d->setDate(days == 0 ? QDate::currentDate() : qev::DateOfDayCount(days));
            w = bind(d);
            QObject::connect(d, &QDateEdit::dateChanged, binding,
                             [binding] { binding->userChange(QStringLiteral("OnChange")); });
            break;
        }
        case ControlKind::GroupBox:
            w = bind(new QGroupBox(caption, parent));
            break;
        case ControlKind::Panel: {
            auto* f = new QFrame(parent);
            f->setFrameShape(QFrame::StyledPanel);
            w = bind(f);
            break;
        }
        case ControlKind::Image: {
            auto* l = new QLabel(parent);
            QPixmap p;
            p.loadFromData(o.value(QStringLiteral("Picture")).toByteArray());
            l->setPixmap(p);
            l->setScaledContents(o.flag(QStringLiteral("Stretch")));
            w = bind(l);
            break;
        }
        case ControlKind::Grid: {
            auto* t = new QTableWidget(parent);
            t->setEditTriggers(QAbstractItemView::NoEditTriggers);
            t->setSelectionBehavior(QAbstractItemView::SelectRows);
            t->verticalHeader()->hide();
            // Filled once, from the report's dataset of that name: one row per visible record and
            // a column per field. Without such a dataset the grid stays empty.
            if (DataSet* ds = report_.dataSet(o.text(QStringLiteral("DataSet")))) {
                QStringList headers;
                for (int f = 0; f < ds->fieldCount(); ++f)
                    headers << ds->fieldName(f);
                t->setColumnCount(int(headers.size()));
                t->setHorizontalHeaderLabels(headers);
                // Restoring the bookmark afterwards leaves the dataset's current record where the
                // grid found it.
                const int mark = ds->recNo();
                for (ds->first(); !ds->eof(); ds->next()) {
                    const int row = t->rowCount();
                    t->insertRow(row);
                    for (int f = 0; f < ds->fieldCount(); ++f)
                        t->setItem(row, f, new QTableWidgetItem(ds->value(f).toString()));
                }
                ds->setRecNo(mark);
            }
            w = bind(t);
            break;
        }
        case ControlKind::None:
        case ControlKind::Custom:
            break;
        }
    }
    // No widget: the object keeps no peer, and its children get no widgets.
    if (!w)
        return nullptr;
    w->setObjectName(o.name());
    // Geometry and state are applied to every widget from the stored values, before the binding
    // answers for the object.
    w->setGeometry(int(o.integer(QStringLiteral("Left"))), int(o.integer(QStringLiteral("Top"))),
                   int(o.integer(QStringLiteral("Width"))),
                   int(o.integer(QStringLiteral("Height"))));
    w->setVisible(o.flag(QStringLiteral("Visible")));
    w->setEnabled(o.flag(QStringLiteral("Enabled")));
    w->setToolTip(o.text(QStringLiteral("Hint")));
    // With TabStop off, keyboard and mouse give the control no focus, so OnEnter and OnExit do not
    // come from them.
    if (!o.flag(QStringLiteral("TabStop")))
        w->setFocusPolicy(Qt::NoFocus);
    applyFont(w, o);
    applyColor(w, o);
    if (binding)
        binding->activate();
    // Keyed by object, for widgetOf and for the destructor's hand-back of values.
    widgets_.insert(&o, w);
    // Children are built inside this widget, so their Left and Top count from it, as inside a
    // group box or panel.
    for (const auto& c : o.children())
        if (c->role() == Role::DialogControl)
            build(*c, w);
    return w;
}

namespace {

// By upper-case class name, as ClassInfo::lineage names the classes.
QHash<QString, ControlWidgetMaker>& controlWidgetMakers() {
    // One map for the process, made on first use.
    static QHash<QString, ControlWidgetMaker> makers;
    return makers;
}

} // namespace

void registerControlWidget(const QString& className, ControlWidgetMaker make) {
    // A second registration for the same class, in any case, replaces the first.
    controlWidgetMakers().insert(className.toUpper(), std::move(make));
}

void unregisterControlWidget(const QString& className) {
    controlWidgetMakers().remove(className.toUpper());
}

const ControlWidgetMaker* controlWidgetMaker(const ClassInfo& cls) {
    const auto& makers = controlWidgetMakers();
    // The pointer refers into the map and stays valid only until the map changes.
    for (const QString& name : cls.lineage) // the class first, then its ancestors
        if (auto it = makers.constFind(name); it != makers.constEnd())
            return &it.value();
    return nullptr;
}

QList<ReportObject*> dialogPages(const Report& report) {
    QList<ReportObject*> out;
    // Dialog pages with Visible off are left out; the rest come in design order.
    for (const auto& c : report.root().children())
        if (c->role() == Role::DialogPage && c->flag(QStringLiteral("Visible")))
            out << c.get();
    return out;
}

int ModalDialogRunner::showModal(Report& report, ReportObject& page) {
    // The page widget fills the dialog without margins. OnShow runs before exec. OnActivate is
    // queued with no delay, so it runs once exec's event loop has started. OnHide runs while the
    // dialog and its widgets still exist, so its script reads the controls' live values. The
    // objects take those values over when the dialog is destroyed on return.
    QDialog dialog(parent_);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* body = new DialogPageWidget(report, page, &dialog);
    layout->addWidget(body);
    dialog.setWindowTitle(body->caption());
    dialog.resize(body->clientSize());
    report.runEvent(page, QStringLiteral("OnShow"));
    QTimer::singleShot(0, &dialog, [&] { report.runEvent(page, QStringLiteral("OnActivate")); });
    const int result = dialog.exec();
    report.runEvent(page, QStringLiteral("OnHide"));
    return result == 0 ? 2 : result; // closed by the window: mrCancel
}

} // namespace qev::report
