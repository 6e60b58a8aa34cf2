/*
 * Builds the property grid's rows and the editor widget in each value cell, and sends every edit
 * to the DesignerModel. showObject lays out the rows (Name, the values, then the events) and asks
 * editorFor for each cell. Typed text passes through commit, which drops unchanged text, then to
 * edit and the model's setProperty; the set, colour, font and picture editors call the model's
 * typed setters instead. After every attempt, good or refused, the grid is rebuilt from the
 * model's selection on a zero-delay timer, so a refused value reverts in the cell. filling_ stays
 * set while rows are built, so nothing fired during the build reaches the model.
 */
#include "vDesignerProps.h"

#include "ReportViews.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

namespace qev::report {

namespace {

// What the larger text editor calls the property it edits.
QString spanishLabel(const QString& property) {
    // Any property not in this map falls back to the label for Text, so every multi-line editor
    // gets a title.
    static const QMap<QString, QString> labels{
        {QStringLiteral("Text"), QStringLiteral("Texto")},
        {QStringLiteral("Lines"), QStringLiteral("Líneas")},
        {QStringLiteral("Items"), QStringLiteral("Elementos")},
        {QStringLiteral("SQL"), QStringLiteral("Consulta SQL")},
        {QStringLiteral("Condition"), QStringLiteral("Condición")},
        {QStringLiteral("Expression"), QStringLiteral("Expresión")},
        {QStringLiteral("Hint"), QStringLiteral("Ayuda")},
    };
    return labels.value(property, QStringLiteral("Texto"));
}

} // namespace

DesignerProps::DesignerProps(DesignerModel& model, QWidget* parent)
    : QTableWidget(parent), model_(model) {
    // Default colour chooser: Qt's dialog opens on white when the stored value gives no valid
    // colour; a cancel returns an invalid colour, which the picker button takes as no change.
    chooseColor_ = [](QWidget* parent, const QColor& current) {
        return QColorDialog::getColor(current.isValid() ? current : QColor(Qt::white), parent,
                                      QStringLiteral("Elegir color"));
    };
    // Default font chooser: the dialog's ok flag turns a cancel into nullopt, so the caller can
    // tell it apart from a chosen font.
    chooseFont_ = [](QWidget* parent, const QFont& current) -> std::optional<QFont> {
        bool ok = false;
        const QFont f = QFontDialog::getFont(&ok, current, parent, QStringLiteral("Elegir fuente"));
        return ok ? std::optional<QFont>(f) : std::nullopt;
    };
    // Column 0 holds the property name as a plain item, which rowOf searches; column 1 holds a
    // cell widget built by editorFor.
    setColumnCount(2);
    setHorizontalHeaderLabels({QStringLiteral("Propiedad"), QStringLiteral("Valor")});
    horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(22);
    // With no selection and no edit triggers, values change only through the cell widgets, never
    // through the table's own item editing.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(true);
}

// Compares label text without regard to case, so rowOf("font.name") finds the Font.Name row; the
// first match wins.
int DesignerProps::rowOf(const QString& property) const {
    for (int r = 0; r < rowCount(); ++r)
        if (item(r, 0) && item(r, 0)->text().compare(property, Qt::CaseInsensitive) == 0)
            return r;
    return -1;
}

bool DesignerProps::edit(const QString& property, const QString& text) {
    // The grid is rebuilt in both branches: after a refusal it shows the value the model kept, so
    // the rejected text disappears from the cell.
    QString error;
    if (!model_.setProperty(object_, property, text, &error)) {
        emit failed(error);
        QTimer::singleShot(0, this, [this] { showObject(model_.selected()); });
        return false;
    }
    emit changed();
    // Rebuilt later: the editor that called may still be running its signal.
    QTimer::singleShot(0, this, [this] { showObject(model_.selected()); });
    return true;
}

// Gate in front of edit for every text editor: it does nothing while showObject is building rows
// or when no object is shown.
void DesignerProps::commit(const QString& property, const QString& text) {
    // A box whose text ends its editing unchanged (its list opening takes the
    // focus) keeps its place: rebuilding the grid would close the list.
    if (filling_ || !object_ ||
        text == model_.displayText(object_, object_->propertyIndex(property)))
        return;
    edit(property, text);
}

// Chooses the editor by the property's kind: a read-only text with a check-mark menu for sets, a
// combo box for listed kinds (with a picker button for colours), a one-line view with a larger
// editor for multi-line texts and pictures, and a line edit for the rest.
QWidget* DesignerProps::editorFor(int i) {
    const PropertyInfo& p = object_->propertyInfo(i);
    const QString value = model_.displayText(object_, i);
    const QString name = p.name;
    const QStringList choices = model_.valueChoices(object_, i);
    // A model call of the typed editors, then the grid anew (later: the
    // editor that called may still be running its signal).
    const auto applied = [this](bool ok, const QString& why) {
        if (ok)
            emit changed();
        else
            emit failed(why);
        QTimer::singleShot(0, this, [this] { showObject(model_.selected()); });
    };
    if (p.kind == PropKind::Set) {
        auto* holder = new QWidget(this);
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto* shown = new QLineEdit(value, holder);
        shown->setFrame(false);
        shown->setReadOnly(true);
        auto* members = new QToolButton(holder);
        members->setObjectName(QStringLiteral("setMembers"));
        members->setText(QStringLiteral("…"));
        members->setToolTip(QStringLiteral("Marcar los valores"));
        members->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(members);
        // Member b is checked when bit b of the stored integer is set: a value of 5 checks the
        // first and third names.
        const int bits = object_->value(i).toInt();
        for (int b = 0; b < p.enumNames.size(); ++b) {
            QAction* a = menu->addAction(p.enumNames[b]);
            a->setCheckable(true);
            a->setChecked(bits & (1 << b));
            const QString member = p.enumNames[b];
            // Each toggle is its own model call and undo step; the deferred rebuild then redraws
            // the shown value.
            connect(a, &QAction::toggled, this, [this, name, member, applied](bool on) {
                QString why;
                applied(model_.setSetMember(object_, name, member, on, &why), why);
            });
        }
        members->setMenu(menu);
        row->addWidget(shown, 1);
        row->addWidget(members);
        return holder;
    }
    const bool listed = p.kind == PropKind::Enum || p.kind == PropKind::Boolean ||
                        p.kind == PropKind::DataSet || p.kind == PropKind::Field ||
                        p.kind == PropKind::Event || p.kind == PropKind::Color;
    if (listed) {
        auto* box = new QComboBox(this);
        box->setFrame(false);
        // Events, datasets and fields may name what is not there yet; colours
        // may be given as numbers.
        box->setEditable(p.kind != PropKind::Enum && p.kind != PropKind::Boolean);
        // The empty first entry gives editable boxes a blank choice; picking it commits an empty
        // text.
        if (box->isEditable())
            box->addItem(QString());
        box->addItems(choices);
        // A value not among the choices, such as a colour given as a number, is appended so the
        // box can still show it as current.
        if (box->findText(value) < 0)
            box->addItem(value);
        box->setCurrentText(value);
        // A pick from the list fires activated and typed text fires editingFinished. If both fire
        // for one change, the second commit sees text that now equals the model's displayText and
        // sets nothing.
        connect(box, &QComboBox::activated, this,
                [this, name, box](int) { commit(name, box->currentText()); });
        if (box->lineEdit())
            connect(box->lineEdit(), &QLineEdit::editingFinished, this,
                    [this, name, box] { commit(name, box->currentText()); });
        if (p.kind != PropKind::Color)
            return box;
        // Colours: a swatch beside each name, and the picker for any other.
        for (int n = 0; n < box->count(); ++n) {
            // Each item is converted as the property would take it; an item that gives no valid
            // colour, such as the empty first entry, gets no swatch.
            const auto v = convertToKind(p, box->itemText(n));
            const QColor c = v ? designColor(v->toLongLong()) : QColor();
            if (!c.isValid())
                continue;
            QPixmap swatch(12, 12);
            swatch.fill(c);
            box->setItemIcon(n, QIcon(swatch));
        }
        auto* holder = new QWidget(this);
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        // The box is moved into a holder so the picker button can sit beside it; the holder
        // becomes the cell widget.
        box->setParent(holder);
        row->addWidget(box, 1);
        auto* pick = new QToolButton(holder);
        pick->setObjectName(QStringLiteral("chooseColor"));
        pick->setText(QStringLiteral("…"));
        pick->setToolTip(QStringLiteral("Elegir un color"));
        row->addWidget(pick);
        connect(pick, &QToolButton::clicked, this, [this, name, i, applied] {
            // The picker opens on the colour stored in the object, not on the box's text.
            const QColor c = chooseColor_(this, designColor(object_->value(i).toLongLong()));
            if (!c.isValid())
                return;
            QString why;
            applied(model_.setColor(object_, name, c, &why), why);
        });
        return holder;
    }
    auto* holder = new QWidget(this);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* edit = new QLineEdit(holder);
    edit->setFrame(false);
    row->addWidget(edit, 1);
    if (p.kind == PropKind::Memo || p.kind == PropKind::Strings || p.kind == PropKind::Picture) {
        // Several lines: shown on one line, edited in a larger box.
        edit->setText(
            object_->value(i).toString().replace(QLatin1Char('\n'), QStringLiteral(" ¶ ")));
        edit->setReadOnly(true);
        if (p.kind != PropKind::Picture) {
            auto* more = new QToolButton(holder);
            more->setText(QStringLiteral("…"));
            more->setToolTip(QStringLiteral("Editar el texto"));
            row->addWidget(more);
            connect(more, &QToolButton::clicked, this, [this, name, i] {
                const QString label = spanishLabel(name);
                QInputDialog box(this);
                box.setWindowTitle(QStringLiteral("Editar ") + label.toLower());
                box.setLabelText(label + QLatin1Char(':'));
                box.setOption(QInputDialog::UsePlainTextEditForTextInput);
                // The dialog opens on the stored text with its real line breaks. The accepted text
                // goes through commit, so an unchanged text sets nothing.
                box.setTextValue(object_->value(i).toString());
                box.setOkButtonText(QStringLiteral("Aceptar"));
                box.setCancelButtonText(QStringLiteral("Cancelar"));
                if (box.exec() == QDialog::Accepted)
                    commit(name, box.textValue());
            });
        } else {
            // For pictures this placeholder replaces the text set above; it only tells whether any
            // bytes are stored.
            edit->setText(object_->value(i).toByteArray().isEmpty() ? QStringLiteral("(vacía)")
                                                                    : QStringLiteral("(imagen)"));
            auto* load = new QToolButton(holder);
            load->setObjectName(QStringLiteral("loadPicture"));
            load->setText(QStringLiteral("…"));
            load->setToolTip(QStringLiteral("Cargar una imagen"));
            auto* clear = new QToolButton(holder);
            clear->setObjectName(QStringLiteral("clearPicture"));
            clear->setText(QStringLiteral("×"));
            clear->setToolTip(QStringLiteral("Quitar la imagen"));
            row->addWidget(load);
            row->addWidget(clear);
            // Both buttons go through this: a file path loads the picture, an empty path removes
            // it.
            auto apply = [this, name](const QString& path) {
                QString why;
                if (model_.loadPicture(object_, name, path, &why))
                    emit changed();
                else
                    emit failed(why);
                // Rebuilt later: the button that called is still running its signal.
                QTimer::singleShot(0, this, [this] { showObject(model_.selected()); });
            };
            connect(load, &QToolButton::clicked, this, [this, apply] {
                // With no chooser set, or when the chooser returns an empty path, the load button
                // does nothing.
                const QString path = choosePicture_ ? choosePicture_(this) : QString();
                if (!path.isEmpty())
                    apply(path);
            });
            connect(clear, &QToolButton::clicked, this, [apply] { apply(QString()); });
        }
        return holder;
    }
    edit->setText(value);
    // Fixed properties, such as a band's width, are still shown but cannot be typed into.
    edit->setReadOnly(model_.isFixed(object_, i));
    // Only Font.Name gets the font button, since the dialog sets name, size and style together
    // through setFont.
    if (name == QLatin1String("Font.Name")) {
        auto* pick = new QToolButton(holder);
        pick->setObjectName(QStringLiteral("chooseFont"));
        pick->setText(QStringLiteral("…"));
        pick->setToolTip(QStringLiteral("Elegir la fuente: nombre, tamaño y estilo"));
        row->addWidget(pick);
        connect(pick, &QToolButton::clicked, this, [this, applied] {
            const auto f = chooseFont_(this, model_.fontOf(object_));
            if (!f)
                return;
            QString why;
            applied(model_.setFont(object_, *f, &why), why);
        });
    }
    // editingFinished can fire on Return and again on losing focus. Clearing the modified flag
    // before committing sends one change once, and leaving the field without typing sends nothing.
    connect(edit, &QLineEdit::editingFinished, this, [this, name, edit] {
        if (edit->isModified()) {
            edit->setModified(false);
            commit(name, edit->text());
        }
    });
    return holder;
}

// The table is emptied first; with a null object it stays empty and object() returns null.
void DesignerProps::showObject(ReportObject* object) {
    filling_ = true;
    object_ = object;
    clearContents();
    setRowCount(0);
    if (!object) {
        filling_ = false;
        return;
    }
    QList<int> shown;
    for (int i = 0; i < object->propertyCount(); ++i)
        if (object->propertyInfo(i).kind != PropKind::Event)
            shown << i;
    // Events after the values, as a group.
    for (int i = 0; i < object->propertyCount(); ++i)
        if (object->propertyInfo(i).kind == PropKind::Event)
            shown << i;
    // Report's script is edited on its own tab.
    shown.removeIf(
        [&](int i) { return object->propertyInfo(i).name == QLatin1String("ScriptText"); });
    // One extra row at the top for Name, which is built separately below: 12 shown properties make
    // 13 rows.
    setRowCount(int(shown.size()) + 1);
    // Event rows get a differently coloured label, so the event group at the end stands apart.
    auto label = [this](int row, const QString& text, bool event) {
        auto* it = new QTableWidgetItem(text);
        if (event)
            it->setForeground(QColor(0x80, 0x30, 0x30));
        setItem(row, 0, it);
    };
    label(0, QStringLiteral("Name"), false);
    auto* nameEdit = new QLineEdit(object->name(), this);
    nameEdit->setFrame(false);
    // The report root's name cannot be edited; other names go to the model through commit as the
    // Name property.
    nameEdit->setReadOnly(object == &model_.root());
    connect(nameEdit, &QLineEdit::editingFinished, this, [this, nameEdit] {
        if (nameEdit->isModified()) {
            nameEdit->setModified(false);
            commit(QStringLiteral("Name"), nameEdit->text());
        }
    });
    setCellWidget(0, 1, nameEdit);
    int row = 1;
    for (int i : shown) {
        label(row, object->propertyInfo(i).name, object->propertyInfo(i).kind == PropKind::Event);
        setCellWidget(row, 1, editorFor(i));
        ++row;
    }
    // Cleared only after every editor exists, so any signal fired while building the rows was
    // ignored by commit.
    filling_ = false;
}

} // namespace qev::report
