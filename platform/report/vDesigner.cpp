/*
 * Builds the report designer dialog around a DesignerModel: command toolbars on top; the objects
 * tree above the properties panel at the left; the palette beside a canvas or script editor in the
 * middle, switched by a bottom tab bar; and data and function trees at the right. Message boxes
 * and file choices go through a DesignerSeams object, which is the standard one unless the
 * constructor gets another. The syncing_ flag is raised while the code itself changes tabs, trees
 * or the editor, so the handlers ignore those changes. Edited script text stays in the editor
 * until commitScript writes it into the model, so commands that read, save, undo or replace the
 * design commit it first.
 */
#include "vDesigner.h"

#include "platform/FileDialogs.h"
#include "vDesignerCanvas.h"
#include "vDesignerProps.h"
#include "vDesignerScriptEditor.h"
#include "vPreview.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace qev::report {

void DesignerSeams::showPreview(QWidget* parent, std::vector<PreparedPage> pages,
                                const QString& title) {
    // Runs modally: exec blocks until the preview window closes, and the pages are moved into it.
    PreviewWindow preview(std::move(pages), title, parent);
    preview.exec();
}

QString DesignerSeams::openPictureName(QWidget* parent) {
    return OpenFileName(
        parent, QStringLiteral("Cargar imagen"),
        QStringLiteral("Imágenes (*.png *.bmp *.jpg *.jpeg *.gif *.ico);;Todos los archivos (*)"));
}

namespace {

// The seams used when the window is given none; each asks the user through a modal message box or
// a file dialog with Spanish captions.
class StandardSeams : public DesignerSeams {
public:
    void message(QWidget* parent, const QString& text, bool error) override {
        QMessageBox box(error ? QMessageBox::Warning : QMessageBox::Information,
                        QStringLiteral("Diseñador de informes"), text, QMessageBox::Ok, parent);
        // The standard button's label is replaced so the box reads in Spanish; the same is done
        // for the three buttons below.
        box.button(QMessageBox::Ok)->setText(QStringLiteral("Aceptar"));
        box.exec();
    }
    int askSaveChanges(QWidget* parent) override {
        // Cancel is the default: Enter after a stray Escape keeps the window.
        QMessageBox box(QMessageBox::Question, QStringLiteral("Diseñador de informes"),
                        QStringLiteral("El diseño tiene cambios sin guardar. ¿Desea guardarlos?"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
        box.button(QMessageBox::Yes)->setText(QStringLiteral("Sí"));
        box.button(QMessageBox::No)->setText(QStringLiteral("No"));
        box.button(QMessageBox::Cancel)->setText(QStringLiteral("Cancelar"));
        box.setDefaultButton(QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
        const int answer = box.exec();
        // Yes maps to 6, No to 7, and anything else (Cancel, or Escape through the escape button)
        // to 2. confirmClose reads 6 as save and 7 as discard, and treats everything else as keep
        // open.
        return answer == QMessageBox::Yes ? 6 : answer == QMessageBox::No ? 7 : 2;
    }
    QString openFileName(QWidget* parent) override {
        return OpenFileName(parent, QStringLiteral("Abrir diseño"),
                            QStringLiteral("Diseños de informe (*.fr3 *.xml);;"
                                           "Todos los archivos (*)"));
    }
    QString saveFileName(QWidget* parent) override {
        return SaveFileName(parent, QStringLiteral("Guardar diseño"), QString(),
                            QStringLiteral("Diseños de informe (*.fr3)"));
    }
};

// Kept apart from Qt::UserRole, which holds the text a double click inserts. Only field items set
// this role, so mimeData refuses every other item.
constexpr int kFieldRole = Qt::UserRole + 1; // "dataset\nfield" of a field item

// Draws a 24×24 transparent pixmap with a rounded square outlined in the tint and filled lighter,
// then centres the glyph in a darker shade. The pixel size shrinks with glyph length: 15 for one
// character, 10 for two, 9 for three or more.
QIcon glyphIcon(const QString& glyph, const QColor& tint) {
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(tint);
    p.setBrush(tint.lighter(185));
    p.drawRoundedRect(QRectF(1.5, 1.5, 21, 21), 4, 4);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setBold(true);
    f.setPixelSize(glyph.size() > 2 ? 9 : glyph.size() == 2 ? 10 : 15);
    p.setFont(f);
    p.setPen(tint.darker(130));
    p.drawText(QRectF(0, 0, 24, 24), Qt::AlignCenter, glyph);
    return QIcon(pm);
}

// The palette's picture of each kind of object, in the program's icons folder.
QString pictureFile(const ClassInfo& c) {
    // Chooses by role and then by kind. Kinds marked None fall out to the empty name at the end,
    // while unlisted control kinds return the panel picture, so the DialogControl case never falls
    // through into DataSet.
    switch (c.role) {
    case Role::Band:
        switch (c.band) {
        case BandKind::ReportTitle:
            return QStringLiteral("designer_report_title.png");
        case BandKind::ReportSummary:
            return QStringLiteral("designer_report_summary.png");
        case BandKind::PageHeader:
            return QStringLiteral("designer_page_header.png");
        case BandKind::PageFooter:
            return QStringLiteral("designer_page_footer.png");
        case BandKind::ColumnHeader:
            return QStringLiteral("designer_column_header.png");
        case BandKind::MasterData:
            return QStringLiteral("designer_master_data.png");
        case BandKind::DetailData:
            return QStringLiteral("designer_detail_data.png");
        case BandKind::SubdetailData:
            return QStringLiteral("designer_subdetail_data.png");
        case BandKind::GroupHeader:
            return QStringLiteral("designer_group_header.png");
        case BandKind::GroupFooter:
            return QStringLiteral("designer_group_footer.png");
        case BandKind::Child:
            return QStringLiteral("designer_child.png");
        case BandKind::DataHeader:
            return QStringLiteral("designer_data_header.png");
        case BandKind::DataFooter:
            return QStringLiteral("designer_data_footer.png");
        case BandKind::None:
            break;
        }
        break;
    case Role::View:
        switch (c.view) {
        case ViewKind::Text:
            return QStringLiteral("designer_text.png");
        case ViewKind::SystemText:
            return QStringLiteral("designer_systext.png");
        case ViewKind::Line:
            return QStringLiteral("designer_line.png");
        case ViewKind::Shape:
            return QStringLiteral("designer_shape.png");
        case ViewKind::Picture:
            return QStringLiteral("designer_picture.png");
        case ViewKind::None:
            break;
        }
        break;
    case Role::DialogControl:
        switch (c.control) {
        case ControlKind::Label:
            return QStringLiteral("designer_label.png");
        case ControlKind::Edit:
            return QStringLiteral("designer_edit.png");
        case ControlKind::Memo:
            return QStringLiteral("designer_memo.png");
        case ControlKind::Button:
            return QStringLiteral("designer_button.png");
        case ControlKind::CheckBox:
            return QStringLiteral("designer_checkbox.png");
        case ControlKind::RadioButton:
            return QStringLiteral("designer_radio.png");
        case ControlKind::ComboBox:
            return QStringLiteral("designer_combobox.png");
        case ControlKind::ListBox:
            return QStringLiteral("designer_listbox.png");
        case ControlKind::DateEdit:
            return QStringLiteral("designer_date.png");
        case ControlKind::GroupBox:
            return QStringLiteral("designer_groupbox.png");
        case ControlKind::Panel:
            return QStringLiteral("designer_panel.png");
        case ControlKind::Image:
            return QStringLiteral("designer_picture.png");
        case ControlKind::Grid:
            return QStringLiteral("designer_grid.png");
        default:
            return QStringLiteral("designer_panel.png");
        }
    case Role::DataSet:
        return QStringLiteral("designer_dataset.png");
    default:
        break;
    }
    // An empty name makes picture() return a null icon, and iconOf then draws a glyph instead.
    return QString();
}

// Looks in the icons folder beside the executable. It returns a null icon when the name is empty
// or the file does not exist, so callers can test isNull and fall back.
QIcon picture(const QString& file) {
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/icons/") + file;
    return file.isEmpty() || !QFile::exists(path) ? QIcon() : QIcon(path);
}

// A class's own picture when it registered one, else the kind's picture;
// pages (which the palette does not offer) a sheet.
QIcon iconOf(const ClassInfo& c) {
    // A registered image wins over the kind's picture file, and the glyph is the last resort.
    if (!c.icon.isNull())
        return QIcon(QPixmap::fromImage(c.icon));
    if (QIcon icon = picture(pictureFile(c)); !icon.isNull())
        return icon;
    // Dialog pages get one glyph and every other role the other, both in the same blue tint.
    return glyphIcon(c.role == Role::DialogPage ? QStringLiteral("▭") : QStringLiteral("▯"),
                     QColor(0x4a, 0x6f, 0x9a));
}

// The data tree: a field drags out as its dataset and name, for the canvas.
class FieldTree : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;

protected:
    // Only the field type is offered, matching what the canvas accepts.
    QStringList mimeTypes() const override { return {DesignerCanvas::fieldMimeType()}; }
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override {
        // A drag starts only for a single item that carries kFieldRole. Dataset and variable
        // headers and variables return null, and the view then starts no drag.
        if (items.size() != 1 || items[0]->data(0, kFieldRole).toString().isEmpty())
            return nullptr;
        auto* data = new QMimeData;
        // The payload is the UTF-8 of "dataset\nfield", e.g. "Clientes\nNombre", which the canvas
        // splits to make a text with the field.
        data->setData(DesignerCanvas::fieldMimeType(),
                      items[0]->data(0, kFieldRole).toString().toUtf8());
        return data;
    }
};

// The report root always reads "Informe". Any other object reads "name · kind", where kind is the
// class description or, when that is empty, the class name. For example, a view named Memo1 whose
// class description is "Texto" reads "Memo1 · Texto"; an unnamed object shows only the kind.
QString objectLabel(const ReportObject& o) {
    const QString kind =
        o.classInfo().description.isEmpty() ? o.className() : o.classInfo().description;
    if (o.role() == Role::Report)
        return QStringLiteral("Informe");
    return o.name().isEmpty() ? kind : o.name() + QStringLiteral(" · ") + kind;
}

} // namespace

DesignerSeams& standardDesignerSeams() {
    // A function-local static, built on first use and shared by every window that gets no seams of
    // its own.
    static StandardSeams seams;
    return seams;
}

// The model wraps the report with the options; a null seams pointer falls back to the shared
// standard seams.
DesignerWindow::DesignerWindow(Report& report, DesignerOptions options, QWidget* parent,
                               DesignerSeams* seams)
    : QDialog(parent), model_(report, std::move(options)),
      seams_(seams ? *seams : standardDesignerSeams()) {
    setWindowTitle(QStringLiteral("Diseñador de informes"));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    setModal(true);
    setSizeGripEnabled(true);

    auto* bars = new QWidget(this);
    auto* barsLayout = new QVBoxLayout(bars);
    barsLayout->setContentsMargins(0, 0, 0, 0);
    barsLayout->setSpacing(0);
    auto* bar = new QToolBar(bars);
    bar->setIconSize(QSize(18, 18));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto* arrange = new QToolBar(bars);
    arrange->setIconSize(QSize(18, 18));
    arrange->setToolButtonStyle(Qt::ToolButtonIconOnly);
    barsLayout->addWidget(bar);
    barsLayout->addWidget(arrange);
    // The actions are created first and only capture this. Their slots touch canvas_, props_ and
    // the trees only when triggered, after the constructor has built them.
    buildActions(bar, arrange);

    // Left: objects above properties.
    objects_ = new QTreeWidget(this);
    objects_->setHeaderLabel(QStringLiteral("Objetos"));
    objects_->setIconSize(QSize(16, 16));
    props_ = new DesignerProps(model_, this);
    // Picture choices from the properties panel go through the same seams as the window's other
    // dialogs.
    props_->setPictureChooser([this](QWidget* parent) { return seams_.openPictureName(parent); });
    auto* left = new QSplitter(Qt::Vertical, this);
    left->addWidget(objects_);
    left->addWidget(props_);
    left->setStretchFactor(0, 2);
    left->setStretchFactor(1, 3);

    // Middle: the palette beside the page tabs and the script tab.
    palette_ = new QToolBar(this);
    palette_->setOrientation(Qt::Vertical);
    palette_->setIconSize(QSize(24, 24));
    palette_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Created without a parent; setWidget below reparents it to the scroll area, which then owns
    // it.
    canvas_ = new DesignerCanvas(model_);
    canvasScroll_ = new QScrollArea(this);
    canvasScroll_->setWidget(canvas_);
    canvasScroll_->setAlignment(Qt::AlignCenter);
    canvasScroll_->setBackgroundRole(QPalette::Dark);
    script_ = new ScriptEditor(this);
    scriptStatus_ = new QLabel(this);
    scriptStatus_->setContentsMargins(6, 3, 6, 3);
    scriptStatus_->setWordWrap(true);
    auto* scriptPane = new QWidget(this);
    auto* scriptLayout = new QVBoxLayout(scriptPane);
    scriptLayout->setContentsMargins(0, 0, 0, 0);
    scriptLayout->setSpacing(0);
    scriptLayout->addWidget(script_, 1);
    scriptLayout->addWidget(scriptStatus_);
    // Holds one tab per page plus a last "Código" tab. Index count() - 1 always means the script,
    // which every handler below relies on.
    tabs_ = new QTabBar(this);
    tabs_->setShape(QTabBar::RoundedSouth);
    tabs_->setDocumentMode(true);
    tabs_->setExpanding(false);
    // The canvas and the script are two widgets; the page tabs share the canvas.
    auto* pagesHost = new QWidget(this);
    auto* pagesLayout = new QVBoxLayout(pagesHost);
    pagesLayout->setContentsMargins(0, 0, 0, 0);
    pagesLayout->addWidget(canvasScroll_);
    auto* middle = new QWidget(this);
    auto* middleLayout = new QHBoxLayout(middle);
    middleLayout->setContentsMargins(0, 0, 0, 0);
    middleLayout->setSpacing(0);
    middleLayout->addWidget(palette_);
    auto* stack = new QWidget(this);
    auto* stackLayout = new QVBoxLayout(stack);
    stackLayout->setContentsMargins(0, 0, 0, 0);
    stackLayout->setSpacing(0);
    stackLayout->addWidget(pagesHost, 1);
    stackLayout->addWidget(scriptPane, 1);
    stackLayout->addWidget(tabs_);
    middleLayout->addWidget(stack, 1);
    // Ignored while syncing_, because rebuildTabs removes and re-adds tabs, which emits this
    // signal. Leaving for a page commits the editor, makes that page current if the index is
    // valid, and refreshes canvas, palette and selection. Entering the script tab reloads the
    // editor from ScriptText; after either case only the matching pane and the palette show.
    connect(tabs_, &QTabBar::currentChanged, this, [this, pagesHost, scriptPane](int i) {
        if (syncing_)
            return;
        const bool script = i == tabs_->count() - 1;
        if (!script) {
            commitScript();
            const auto pages = model_.pages();
            if (i >= 0 && i < pages.size())
                model_.setCurrentPage(pages[i]);
            canvas_->refresh();
            rebuildPalette();
            syncSelection();
        } else {
            script_->setPlainText(model_.root().text(QStringLiteral("ScriptText")));
        }
        pagesHost->setVisible(!script);
        scriptPane->setVisible(script);
        palette_->setVisible(!script);
    });
    // Starts hidden; from here on only the tab handler toggles it.
    scriptPane->hide();

    // Right: data and functions.
    data_ = new FieldTree(this);
    data_->setHeaderLabel(QStringLiteral("Datos"));
    data_->setDragEnabled(true);
    data_->setDragDropMode(QAbstractItemView::DragOnly);
    functions_ = new QTreeWidget(this);
    functions_->setHeaderLabel(QStringLiteral("Funciones"));
    auto* right = new QTabWidget(this);
    right->addTab(data_, QStringLiteral("Datos"));
    right->addTab(functions_, QStringLiteral("Funciones"));

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(left);
    split->addWidget(middle);
    split->addWidget(right);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setStretchFactor(2, 0);
    // Starting widths in pixels for left, middle and right; only the middle stretches afterwards.
    split->setSizes({300, 680, 230});

    // The returned label becomes the status line that updateStatus, the alignment commands, the
    // palette and save write to.
    status_ = layOutToolWindow(this, bars, split);

    connect(canvas_, &DesignerCanvas::selectionChanged, this, &DesignerWindow::syncSelection);
    connect(canvas_, &DesignerCanvas::designChanged, this, &DesignerWindow::designChanged);
    // While dragging only the status line follows; the grid and the commands
    // catch up when the drag ends.
    connect(canvas_, &DesignerCanvas::moving, this, &DesignerWindow::updateStatus);
    connect(canvas_, &DesignerCanvas::failed, this, &DesignerWindow::failed);
    // After a placement the palette returns to the pointer: the only checked action is the
    // checkable one with no class name in its data, which is the pointer, since separators are not
    // checkable. The tree is rebuilt so the new object appears in it.
    connect(canvas_, &DesignerCanvas::placed, this, [this] {
        for (QAction* a : palette_->actions())
            a->setChecked(a->data().toString().isEmpty() && a->isCheckable());
        rebuildObjects();
    });
    // A property edit can rename objects, change a dialog caption in a tab title or mark the
    // design modified, so all of these views are refreshed.
    connect(props_, &DesignerProps::changed, this, [this] {
        canvas_->refresh();
        rebuildObjects();
        rebuildTabs();
        updateActions();
        updateStatus();
    });
    connect(props_, &DesignerProps::failed, this, &DesignerWindow::failed);
    // Ignored while syncing_ or when there is no item. The item's UserRole holds the raw object
    // pointer that rebuildObjects stored. Choosing the root clears the selection, and when the
    // choice moves to another page the tabs and palette follow.
    connect(objects_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (syncing_ || !item)
            return;
        auto* o = static_cast<ReportObject*>(item->data(0, Qt::UserRole).value<void*>());
        const ReportObject* before = model_.currentPage();
        model_.select(o == &model_.root() ? nullptr : o);
        if (model_.currentPage() != before) {
            rebuildTabs();
            rebuildPalette();
        }
        syncSelection();
    });
    // Top-level items are categories and insert nothing. A function item switches to the script
    // tab and inserts its name at the cursor.
    connect(functions_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (!item->parent())
            return;
        showScript();
        script_->insertAtCursor(item->data(0, Qt::UserRole).toString());
    });
    // Headers carry no UserRole text and are ignored. On the script tab the expression goes in at
    // the cursor. On a page it is appended in brackets to the selected view's Text through the
    // properties panel: with Text "Total: " and field Importe of Ventas, the result is "Total:
    // [<Ventas."Importe">]". Views without a Text property are left unchanged.
    connect(data_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        const QString value = item->data(0, Qt::UserRole).toString();
        if (value.isEmpty())
            return;
        if (tabs_->currentIndex() == tabs_->count() - 1) {
            script_->insertAtCursor(value);
            return;
        }
        // On a page: into the selected text, as an expression.
        ReportObject* s = model_.selected();
        if (s && s->role() == Role::View && s->propertyIndex(QStringLiteral("Text")) >= 0) {
            props_->showObject(s);
            props_->edit(QStringLiteral("Text"), s->text(QStringLiteral("Text")) +
                                                     QLatin1Char('[') + value + QLatin1Char(']'));
            canvas_->update();
        }
    });

    resize(1200, 780);
    rebuildAll();
    // The function list is filled once, because it does not depend on the design and no rebuild
    // touches it.
    rebuildFunctions();
}

DesignerWindow::~DesignerWindow() = default;

// Looks actions up by object name and returns null when none matches; acNew and acOpen exist only
// when the options allow them, so callers test the result.
QAction* DesignerWindow::action(const QString& name) const {
    for (QAction* a : actions_)
        if (a->objectName() == name)
            return a;
    return nullptr;
}

void DesignerWindow::buildActions(QToolBar* bar, QToolBar* arrange) {
    QStyle* st = style();
    // The toolbar that add fills. add captures it by reference, so switching it to arrange later
    // redirects the alignment commands.
    QToolBar* into = bar;
    // Each action is owned by the window, named for action(), given a tooltip showing its shortcut
    // when it has one, connected, added to the current toolbar and listed in actions_.
    auto add = [&](const char* name, const QIcon& icon, const QString& text,
                   const QKeySequence& key, auto slot) {
        auto* a = new QAction(icon, text, this);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setToolTip(text + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) +
                          QLatin1Char(')'));
        }
        connect(a, &QAction::triggered, this, slot);
        into->addAction(a);
        actions_ << a;
        return a;
    };
    // A command's picture from the icons folder (a glyph when it is missing).
    auto command = [](const char* file, const char* glyph) {
        const QIcon icon = picture(QString::fromLatin1(file));
        return icon.isNull() ? glyphIcon(QString::fromUtf8(glyph), QColor(0x50, 0x50, 0x50)) : icon;
    };
    // A command of the model on the selection; after it the window shows the
    // design anew, and why it could not be done when it could not.
    auto edit = [this](bool (DesignerModel::*run)(QString*)) {
        // rebuildAll runs whether or not the command succeeds; a failure with an empty message
        // shows no box.
        return [this, run] {
            QString error;
            if (!(model_.*run)(&error) && !error.isEmpty())
                failed(error);
            rebuildAll();
        };
    };
    // Adds a page of the given role and rebuilds everything, including the tabs that list pages.
    auto newPage = [this](Role role) {
        return [this, role] {
            model_.addPage(role);
            rebuildAll();
        };
    };
    if (model_.options().allowNewAndOpen) {
        add("acNew", st->standardIcon(QStyle::SP_FileIcon), QStringLiteral("Nuevo"),
            QKeySequence::New, [this] {
                // The editor's text is written into the model before the design is replaced.
                commitScript();
                model_.newDesign();
                rebuildAll();
            });
        add("acOpen", st->standardIcon(QStyle::SP_DialogOpenButton), QStringLiteral("Abrir…"),
            QKeySequence::Open, [this] {
                const QString path = seams_.openFileName(this);
                // An empty path from the seams stops here with nothing changed.
                if (path.isEmpty())
                    return;
                QFile f(path);
                QString error;
                // The file is read as UTF-8. An open failure reports the file's error string, and
                // a load failure reports what loadDesign wrote; any non-empty error is shown with
                // the path and skips the rebuild.
                if (!f.open(QIODevice::ReadOnly))
                    error = f.errorString();
                else if (!model_.loadDesign(QString::fromUtf8(f.readAll()), &error)) {
                }
                if (!error.isEmpty()) {
                    failed(QStringLiteral("No se pudo abrir el diseño «%1»:\n%2").arg(path, error));
                    return;
                }
                rebuildAll();
            });
    }
    add("acSave", st->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("Guardar"),
        QKeySequence::Save, [this] { save(); });
    // Next to saving, so that it shows however narrow the window.
    add("acPreview", command("designer_preview.png", "▶"), QStringLiteral("Vista previa"),
        QKeySequence(Qt::CTRL | Qt::Key_P), [this] { preview(); });
    bar->addSeparator();
    add("acUndo", st->standardIcon(QStyle::SP_ArrowBack), QStringLiteral("Deshacer"),
        QKeySequence::Undo, [this] { undo(); });
    add("acRedo", st->standardIcon(QStyle::SP_ArrowForward), QStringLiteral("Rehacer"),
        QKeySequence::Redo, [this] { redo(); });
    add("acDelete", st->standardIcon(QStyle::SP_TrashIcon), QStringLiteral("Eliminar"),
        QKeySequence::Delete, edit(&DesignerModel::deleteSelection));
    add("acCut", command("designer_cut.png", "✂"), QStringLiteral("Cortar"), QKeySequence::Cut,
        edit(&DesignerModel::cut));
    add("acCopy", command("designer_copy.png", "⧉"), QStringLiteral("Copiar"), QKeySequence::Copy,
        [this] {
            model_.copy();
            updateActions();
        });
    add("acPaste", command("designer_paste.png", "P"), QStringLiteral("Pegar"), QKeySequence::Paste,
        edit(&DesignerModel::paste));
    add("acDuplicate", command("designer_duplicate.png", "+"), QStringLiteral("Duplicar"),
        QKeySequence(Qt::CTRL | Qt::Key_D), edit(&DesignerModel::duplicate));
    bar->addSeparator();
    add("acNewReportPage", st->standardIcon(QStyle::SP_FileDialogNewFolder),
        QStringLiteral("Página de informe"), QKeySequence(), newPage(Role::ReportPage));
    add("acNewDialogPage", st->standardIcon(QStyle::SP_TitleBarNormalButton),
        QStringLiteral("Página de diálogo"), QKeySequence(), newPage(Role::DialogPage));
    bar->addSeparator();
    add("acCheckScript", st->standardIcon(QStyle::SP_DialogApplyButton),
        QStringLiteral("Comprobar guion"), QKeySequence(Qt::CTRL | Qt::Key_F9),
        [this] { checkScript(); });
    // An expanding spacer pushes Close to the far end of the bar.
    auto* spacer = new QWidget(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    add("acClose", st->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("Cerrar"),
        QKeySequence(), [this] { close(); });

    // Alignment, to the first object selected.
    into = arrange;
    // One row per arrange command: action name, picture file, glyph fallback, tooltip text and the
    // model's Align value.
    const struct {
        const char* name;
        const char* picture;
        const char* glyph;
        const char* text;
        DesignerModel::Align how;
    } aligns[] = {
        {"acAlignLeft", "designer_align_left.png", "⇤", "Alinear a la izquierda",
         DesignerModel::Align::Left},
        {"acAlignHCentres", "designer_align_hcentres.png", "↔", "Centrar en horizontal",
         DesignerModel::Align::HorizontalCentres},
        {"acAlignRight", "designer_align_right.png", "⇥", "Alinear a la derecha",
         DesignerModel::Align::Right},
        {"acAlignTop", "designer_align_top.png", "⤒", "Alinear arriba", DesignerModel::Align::Top},
        {"acAlignVCentres", "designer_align_vcentres.png", "↕", "Centrar en vertical",
         DesignerModel::Align::VerticalCentres},
        {"acAlignBottom", "designer_align_bottom.png", "⤓", "Alinear abajo",
         DesignerModel::Align::Bottom},
        {"acSameWidth", "designer_same_width.png", "↔", "Igualar el ancho",
         DesignerModel::Align::SameWidth},
        {"acSameHeight", "designer_same_height.png", "↕", "Igualar el alto",
         DesignerModel::Align::SameHeight},
        {"acSpaceAcross", "designer_space_across.png", "⋯", "Espaciar por igual en horizontal",
         DesignerModel::Align::SpaceAcross},
        {"acSpaceDown", "designer_space_down.png", "⋮", "Espaciar por igual en vertical",
         DesignerModel::Align::SpaceDown},
    };
    for (const auto& a : aligns) {
        const DesignerModel::Align how = a.how;
        // When align returns false, the reason goes to the status line rather than a dialog:
        // spacing commands need at least three selected objects, and the others need at least two.
        const bool spacing =
            how == DesignerModel::Align::SpaceAcross || how == DesignerModel::Align::SpaceDown;
        add(a.name, command(a.picture, a.glyph), QString::fromUtf8(a.text), QKeySequence(),
            [this, how, spacing] {
                if (!model_.align(how)) {
                    status_->setText(spacing ? QStringLiteral("Seleccione al menos tres objetos.")
                                             : QStringLiteral("Seleccione al menos dos objetos."));
                    return;
                }
                designChanged();
            });
        // Separators after Right, Bottom and SameHeight split the bar into four groups: horizontal
        // alignment, vertical alignment, equal sizes and spacing.
        if (how == DesignerModel::Align::Right || how == DesignerModel::Align::Bottom ||
            how == DesignerModel::Align::SameHeight)
            arrange->addSeparator();
    }
}

// The editor is loaded while syncing_ is raised. The objects tree is rebuilt before syncSelection,
// which looks the selected object up in that tree, and updateActions runs last so the title and
// undo state match the final model.
void DesignerWindow::rebuildAll() {
    syncing_ = true;
    script_->setPlainText(model_.root().text(QStringLiteral("ScriptText")));
    syncing_ = false;
    rebuildTabs();
    rebuildPalette();
    rebuildObjects();
    canvas_->refresh();
    syncSelection();
    updateActions();
}

void DesignerWindow::rebuildTabs() {
    syncing_ = true;
    // Read before the tabs are removed, since removing them changes the current index.
    const bool onScript = tabs_->count() > 0 && tabs_->currentIndex() == tabs_->count() - 1;
    while (tabs_->count())
        tabs_->removeTab(0);
    const auto pages = model_.pages();
    for (ReportObject* p : pages) {
        QString title = p->name();
        // A dialog page with a caption reads as "Dialog1 (Filtro)"; the data page is always titled
        // "Datos".
        if (p->role() == Role::DialogPage && !p->text(QStringLiteral("Caption")).isEmpty())
            title += QStringLiteral(" (") + p->text(QStringLiteral("Caption")) + QLatin1Char(')');
        if (p->role() == Role::DataPage)
            title = QStringLiteral("Datos");
        tabs_->addTab(iconOf(p->classInfo()), title);
    }
    tabs_->addTab(QStringLiteral("Código"));
    // Keeps the bar at least its preferred height when stacked under the stretching panes.
    tabs_->setMinimumHeight(tabs_->sizeHint().height());
    // Restores the script tab if it was current. Otherwise it selects the current page's tab,
    // using 0 when indexOf finds nothing and returns -1.
    tabs_->setCurrentIndex(onScript ? tabs_->count() - 1
                                    : std::max(0, int(pages.indexOf(model_.currentPage()))));
    syncing_ = false;
}

// Rebuilt on every page change. The pointer comes first and starts checked, and with no current
// page it is the only entry. The action group keeps one entry checked. The pointer's data stays
// empty, which the placed handler uses to find it again.
void DesignerWindow::rebuildPalette() {
    palette_->clear();
    const ReportObject* page = model_.currentPage();
    auto* group = new QActionGroup(palette_);
    QIcon arrow = picture(QStringLiteral("designer_pointer.png"));
    if (arrow.isNull())
        arrow = glyphIcon(QStringLiteral("↖"), QColor(0x50, 0x50, 0x50));
    auto* pointer = palette_->addAction(arrow, QStringLiteral("Seleccionar"));
    pointer->setToolTip(QStringLiteral("Seleccionar y mover objetos"));
    pointer->setCheckable(true);
    pointer->setChecked(true);
    group->addAction(pointer);
    connect(pointer, &QAction::triggered, this, [this] { canvas_->setPlacing(QString()); });
    if (!page)
        return;
    // Each category starts after a separator, and its key, lowercased, appears in the tooltip of
    // each class in it.
    const auto byCategory = DesignerModel::palette(page->role());
    for (auto it = byCategory.begin(); it != byCategory.end(); ++it) {
        palette_->addSeparator();
        for (const ClassInfo* c : *it) {
            const QString text = c->description.isEmpty() ? c->name : c->description;
            auto* a = palette_->addAction(iconOf(*c), text);
            a->setToolTip(QStringLiteral("%1 (%2): pulse en la página para colocarlo")
                              .arg(text, it.key().toLower()));
            // The class name in data is what setPlacing receives; its presence also tells these
            // entries apart from the pointer.
            a->setData(c->name);
            a->setCheckable(true);
            group->addAction(a);
            const QString name = c->name;
            const Role role = c->role;
            connect(a, &QAction::triggered, this, [this, name, role] {
                // The canvas places this class on the next click; the status line explains where a
                // band goes relative to its neighbours.
                canvas_->setPlacing(name);
                status_->setText(
                    role == Role::Band
                        ? QStringLiteral("Pulse en la página donde colocar la banda: entre las "
                                         "bandas de encima y de debajo.")
                        : QStringLiteral("Pulse en la página donde colocar el objeto."));
            });
        }
    }
}

void DesignerWindow::rebuildObjects() {
    syncing_ = true;
    objects_->clear();
    // std::function lets the lambda call itself for children. Each item stores a raw pointer to
    // its object, and children follow the model's listed order.
    std::function<void(QTreeWidgetItem*, ReportObject&)> add = [&](QTreeWidgetItem* parent,
                                                                   ReportObject& o) {
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(objects_);
        item->setText(0, objectLabel(o));
        item->setIcon(0, iconOf(o.classInfo()));
        item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(&o)));
        for (ReportObject* c : model_.listedChildren(o))
            add(item, *c);
    };
    add(nullptr, model_.root());
    objects_->expandAll();
    syncing_ = false;
    // Datasets and variables can change when objects do, so the data tree is checked too.
    rebuildData(); // dataset components and variables are objects too
}

void DesignerWindow::rebuildData() {
    // Only when the lists changed, so the tree keeps what the user opened.
    const QList<DesignerModel::DataNode> nodes = model_.dataSets();
    const QStringList variables = model_.variables();
    const auto same = [](const DesignerModel::DataNode& a, const DesignerModel::DataNode& b) {
        return a.name == b.name && a.fields == b.fields && a.captions == b.captions;
    };
    // std::equal with four iterators also requires equal lengths, so an added or removed dataset
    // forces a rebuild; an empty tree always rebuilds.
    if (data_->topLevelItemCount() > 0 && variables == shownVariables_ &&
        std::equal(nodes.begin(), nodes.end(), shownData_.begin(), shownData_.end(), same))
        return;
    shownData_ = nodes;
    shownVariables_ = variables;
    data_->clear();
    auto* sets = new QTreeWidgetItem(data_, {QStringLiteral("Conjuntos de datos")});
    for (const DesignerModel::DataNode& d : nodes) {
        auto* ds = new QTreeWidgetItem(sets, {d.name});
        for (int i = 0; i < d.fields.size(); ++i) {
            const QString& f = d.fields[i];
            // value(i) gives an empty string when there are fewer captions than fields, and the
            // label then shows the bare field name.
            const QString caption = d.captions.value(i);
            auto* field = new QTreeWidgetItem(
                ds, {caption.isEmpty() ? f : QStringLiteral("%1 (%2)").arg(f, caption)});
            // UserRole holds the expression a double click inserts, e.g. <Clientes."Nombre">;
            // kFieldRole holds the drag payload "Clientes\nNombre".
            field->setData(0, Qt::UserRole, QStringLiteral("<%1.\"%2\">").arg(d.name, f));
            field->setData(0, kFieldRole, d.name + QLatin1Char('\n') + f);
            field->setToolTip(0, QStringLiteral("Arrastrar a una banda: un texto con el campo. "
                                                "Doble clic: insertar <%1.\"%2\">")
                                     .arg(d.name, f));
        }
    }
    auto* vars = new QTreeWidgetItem(data_, {QStringLiteral("Variables")});
    for (const QString& v : variables) {
        auto* item = new QTreeWidgetItem(vars, {v});
        item->setData(0, Qt::UserRole, QLatin1Char('<') + v + QLatin1Char('>'));
    }
    // Opens only the two top headers, so datasets and variables show while fields stay folded.
    data_->expandToDepth(0);
}

void DesignerWindow::rebuildFunctions() {
    functions_->clear();
    const auto byCategory = model_.functionsByCategory();
    for (auto it = byCategory.begin(); it != byCategory.end(); ++it) {
        auto* cat = new QTreeWidgetItem(functions_, {it.key()});
        for (const script::FunctionInfo& f : *it) {
            auto* item = new QTreeWidgetItem(cat, {f.name});
            item->setData(0, Qt::UserRole, f.name);
            // The tooltip is the declaration, followed by the description after a blank line when
            // there is one.
            item->setToolTip(0, f.description.isEmpty()
                                    ? f.declaration
                                    : f.declaration + QStringLiteral("\n\n") + f.description);
        }
    }
    functions_->sortItems(0, Qt::AscendingOrder);
}

// The properties panel shows the selection, and the tree's current item is moved under syncing_ so
// the tree handler does not select again. A null selection matches no item, because every item
// stores a non-null pointer, so the tree keeps its current item.
void DesignerWindow::syncSelection() {
    ReportObject* s = model_.selected();
    props_->showObject(s);
    syncing_ = true;
    for (QTreeWidgetItemIterator it(objects_); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).value<void*>() == s) {
            objects_->setCurrentItem(*it);
            objects_->scrollToItem(*it);
            break;
        }
    syncing_ = false;
    updateStatus();
    canvas_->update();
}

QString DesignerWindow::statusText() const {
    return status_->text();
}

void DesignerWindow::updateStatus() {
    // The object's place and size as they are now.
    ReportObject* s = model_.selected();
    // Read before the null check; geometry is passed the possibly null selection.
    const QRectF g = model_.geometry(s);
    QString text = s ? objectLabel(*s) : QString();
    // With several objects selected, the label of the last one follows the count.
    if (model_.selection().size() > 1)
        text = QStringLiteral("%1 objetos seleccionados   ·   último: %2")
                   .arg(model_.selection().size())
                   .arg(text);
    // Coordinates are rounded to whole units, e.g. left 10.4, top 20.6, width 100, height 18 give
    // "10, 21 · 100 × 18". They are left out for the current page itself and for a null geometry.
    if (s && !g.isNull() && s != model_.currentPage())
        text += QStringLiteral("   ·   %1, %2   ·   %3 × %4")
                    .arg(g.left(), 0, 'f', 0)
                    .arg(g.top(), 0, 'f', 0)
                    .arg(g.width(), 0, 'f', 0)
                    .arg(g.height(), 0, 'f', 0);
    status_->setText(text);
}

void DesignerWindow::designChanged() {
    syncSelection();
    updateActions();
}

// The title gains " *" while the model reports unsaved changes.
void DesignerWindow::updateActions() {
    if (QAction* a = action(QStringLiteral("acUndo")))
        a->setEnabled(model_.canUndo());
    if (QAction* a = action(QStringLiteral("acRedo")))
        a->setEnabled(model_.canRedo());
    if (QAction* a = action(QStringLiteral("acPaste")))
        a->setEnabled(model_.canPaste());
    setWindowTitle(QStringLiteral("Diseñador de informes") +
                   (model_.isModified() ? QStringLiteral(" *") : QString()));
}

void DesignerWindow::commitScript() {
    // Action states and the title are refreshed only when setScript returns true.
    if (model_.setScript(script_->toPlainText()))
        updateActions();
}

// Empty messages show nothing, so callers can pass an error list that may be empty.
void DesignerWindow::failed(const QString& message) {
    if (!message.isEmpty())
        seams_.message(this, message, true);
}

void DesignerWindow::showPage(int index) {
    // Changing the index runs the tab handler, which switches panes and commits or reloads the
    // script.
    tabs_->setCurrentIndex(index);
}

void DesignerWindow::showScript() {
    tabs_->setCurrentIndex(tabs_->count() - 1);
}

bool DesignerWindow::checkScript() {
    // Checks the editor's text when on the script tab, otherwise the model's ScriptText. The
    // result is always shown on the script tab, with the error position marked, or 0, 0 when there
    // is no error.
    const bool onScript = tabs_->currentIndex() == tabs_->count() - 1;
    const QString text =
        onScript ? script_->toPlainText() : model_.root().text(QStringLiteral("ScriptText"));
    const auto error = model_.checkScript(text);
    const QString message = DesignerModel::checkMessage(error);
    if (!onScript)
        showScript();
    scriptStatus_->setText(message);
    scriptStatus_->setStyleSheet(error ? QStringLiteral("color: #b00020; font-weight: bold;")
                                       : QStringLiteral("color: #1b6e20;"));
    if (error)
        script_->markError(error->line, error->column);
    else
        script_->markError(0, 0);
    return !error;
}

bool DesignerWindow::save() {
    // Editor text is committed first so the saved design includes it.
    commitScript();
    // A save callback in the options takes over. Otherwise the user picks a .fr3 path, and a
    // cancelled choice returns false without a message.
    if (model_.options().save) {
        QString error;
        if (!model_.save(&error)) {
            failed(error);
            return false;
        }
    } else {
        const QString path = seams_.saveFileName(this);
        if (path.isEmpty())
            return false;
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // write leaves the old file in place; markSaved runs only after commit succeeds.
        QSaveFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(model_.report().save().toUtf8()) < 0 ||
            !f.commit()) {
            failed(QStringLiteral("No se pudo guardar el diseño en «%1»: %2")
                       .arg(path, f.errorString()));
            return false;
        }
        model_.markSaved();
    }
    // Both save paths end here only on success, and updateActions then refreshes the title's
    // modified mark.
    status_->setText(QStringLiteral("Diseño guardado."));
    updateActions();
    return true;
}

bool DesignerWindow::preview() {
    commitScript();
    QString error;
    // The pages come back empty on failure, with the reason in error.
    auto pages = model_.preview(&error);
    // The run put the design back as a copy: the window shows it anew.
    rebuildAll();
    if (!pages) {
        failed(QStringLiteral("No se pudo preparar la vista previa:\n") + error);
        return false;
    }
    // The errors of texts, told as a real run tells them, before the pages.
    failed(model_.previewErrors().join(QStringLiteral("\n")));
    seams_.showPreview(this, std::move(*pages),
                       model_.sampleShown() ? QStringLiteral("Diseño en curso (datos de ejemplo)")
                                            : QStringLiteral("Diseño en curso"));
    return true;
}

void DesignerWindow::undo() {
    // Pending editor text reaches the model before undoing, so the undo sees the latest script.
    commitScript();
    if (model_.undo())
        rebuildAll();
}

void DesignerWindow::redo() {
    if (model_.redo())
        rebuildAll();
}

bool DesignerWindow::confirmClose() {
    commitScript();
    // An unmodified design closes without asking.
    if (!model_.isModified())
        return true;
    switch (seams_.askSaveChanges(this)) {
    // Closing goes ahead only if the save succeeds; a cancelled file dialog or a failed save keeps
    // the window open.
    case 6:
        return save();
    case 7:
        return true;
    default:
        return false;
    }
}

void DesignerWindow::closeEvent(QCloseEvent* event) {
    // Once closing is confirmed, closing_ stops a second path, such as reject after the close
    // event, from asking again.
    if (closing_ || confirmClose()) {
        closing_ = true;
        event->accept();
        QDialog::closeEvent(event);
    } else {
        event->ignore();
    }
}

void DesignerWindow::keyPressEvent(QKeyEvent* event) {
    // Escape does not close the designer (a half-made design would be one
    // Enter away from being saved); the canvas uses it to let go.
    if (event->key() == Qt::Key_Escape) {
        // Leaves placing mode, so the palette choice no longer places objects on click.
        canvas_->setPlacing(QString());
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void DesignerWindow::reject() {
    // Reached through the dialog's reject paths, it uses the same confirmation and closing_ guard
    // as closeEvent.
    if (closing_ || confirmClose()) {
        closing_ = true;
        QDialog::reject();
    }
}

} // namespace qev::report
