/*
 * Shows prepared report pages in a modal preview window. The toolbar offers printing, opening and
 * saving prepared files, exporting, page navigation, zoom, search, an outline, page setup and text
 * editing, over a splitter holding an outline tree and a scroll area with a page view.
 * PreviewWindow keeps a PreviewModel holding the pages, current page, zoom, search state and text
 * edits. Most actions change the model and then call relayout() to rescale and resize the view, or
 * refresh() to bring the toolbar and status line in line. Dialogs, file names, messages and
 * progress go through a PreviewSeams, StandardSeams by default. previewReport prepares a report
 * under a progress window, moves its pages into the window and keeps the report for page setup.
 */
#include "vPreview.h"

#include "Report.h"
#include "ReportPagesFile.h"
#include "ReportPrint.h"
#include "platform/FileDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qev::report {

namespace {

// The waiting window comes up at a turn of its task, once the task has run
// kWaitingWindowDelayMs, and never by a timer of its own: while the task
// waits on a box it opened (a script's message), the box keeps the keyboard
// and no waiting window comes up over it.
class StandardProgress : public PreviewSeams::Progress {
public:
    // The clock starts when the object is made, so the delay counts from the start of the task,
    // not from its first step.
    StandardProgress(QWidget* parent, const QString& title) : parent_(parent), title_(title) {
        running_.start();
    }
    // The QPointer is null if the parent has already destroyed the dialog, so this never deletes
    // it twice.
    ~StandardProgress() override { delete dialog_.data(); }
    // Shows the window at the first step after the delay, then sets label, range and value. A
    // count of 0 gives a 0..0 range, which QProgressDialog shows as a busy bar. A done beyond
    // count is clamped: done 12 of 10 shows 10. Returns false only once a shown window has been
    // cancelled.
    bool step(const QString& text, int done, int count) override {
        if (!dialog_ && running_.elapsed() >= kWaitingWindowDelayMs)
            show();
        if (dialog_) {
            dialog_->setLabelText(text);
            dialog_->setMaximum(std::max(count, 0));
            dialog_->setValue(count > 0 ? std::min(done, count) : 0);
        }
        // Without this the Cancel click and repaints would wait until the synchronous task ends,
        // and wasCanceled could never turn true in time.
        QCoreApplication::processEvents();
        // Before the window has come up the task cannot be cancelled, so the step always goes on.
        return !dialog_ || !dialog_->wasCanceled();
    }

private:
    // Auto reset and auto close are off so reaching the maximum neither hides the window nor
    // clears wasCanceled between steps.
    void show() {
        dialog_ = new QProgressDialog(QString(), QStringLiteral("Cancelar"), 0, 100, parent_);
        dialog_->setWindowTitle(title_);
        dialog_->setWindowModality(Qt::WindowModal);
        dialog_->setAutoReset(false);
        dialog_->setAutoClose(false);
        dialog_->setMinimumWidth(320);
        dialog_->show();
    }

    QPointer<QWidget> parent_;
    QString title_;
    QElapsedTimer running_;
    QPointer<QProgressDialog> dialog_; // once shown; its parent may take it first
};

// Paper, orientation and margins. Accepting checks that the margins leave a
// page; the error stays in the dialog until it is put right.
class PageSetupDialog : public QDialog {
public:
    // Builds the paper, orientation and margin controls from a PageSetup. setup() reads them back,
    // and accept() refuses until checkPageSetup finds nothing wrong.
    PageSetupDialog(QWidget* parent, const PageSetup& setup) : QDialog(parent) {
        setWindowTitle(QStringLiteral("Configurar página"));
        // Every size and margin box has the same range, 0 to 2000 mm, with one decimal.
        auto mm = [this](double value) {
            auto* box = new QDoubleSpinBox(this);
            box->setRange(0, 2000);
            box->setDecimals(1);
            box->setSuffix(QStringLiteral(" mm"));
            box->setValue(value);
            return box;
        };
        paper_ = new QComboBox(this);
        // Combo indices follow paperSizes() in order, and one custom entry comes last; paperChosen
        // relies on that order.
        for (const PaperSize& p : paperSizes())
            paper_->addItem(
                QStringLiteral("%1 (%2 × %3 mm)")
                    .arg(p.name, QLocale().toString(p.width), QLocale().toString(p.height)));
        paper_->addItem(QStringLiteral("Personalizado"));
        width_ = mm(setup.paperWidth);
        height_ = mm(setup.paperHeight);
        // A negative result means the sizes match no listed paper, and the custom entry is chosen
        // so they can still be typed.
        const int known = paperIndex(setup.paperWidth, setup.paperHeight);
        // The change signal is not connected yet, so this sets no sizes; paperChosen is called by
        // hand at the end.
        paper_->setCurrentIndex(known >= 0 ? known : paper_->count() - 1);
        auto* paperBox = new QGroupBox(QStringLiteral("Papel"), this);
        auto* paperForm = new QFormLayout(paperBox);
        paperForm->addRow(QStringLiteral("Tamaño:"), paper_);
        paperForm->addRow(QStringLiteral("Ancho:"), width_);
        paperForm->addRow(QStringLiteral("Alto:"), height_);

        auto* orientationBox = new QGroupBox(QStringLiteral("Orientación"), this);
        auto* orientationRow = new QHBoxLayout(orientationBox);
        portrait_ = new QRadioButton(QStringLiteral("Vertical"), orientationBox);
        landscape_ = new QRadioButton(QStringLiteral("Horizontal"), orientationBox);
        (setup.landscape ? landscape_ : portrait_)->setChecked(true);
        orientationRow->addWidget(portrait_);
        orientationRow->addWidget(landscape_);
        orientationRow->addStretch();

        auto* marginBox = new QGroupBox(QStringLiteral("Márgenes"), this);
        auto* marginGrid = new QGridLayout(marginBox);
        left_ = mm(setup.leftMargin);
        right_ = mm(setup.rightMargin);
        top_ = mm(setup.topMargin);
        bottom_ = mm(setup.bottomMargin);
        marginGrid->addWidget(new QLabel(QStringLiteral("Izquierdo:"), marginBox), 0, 0);
        marginGrid->addWidget(left_, 0, 1);
        marginGrid->addWidget(new QLabel(QStringLiteral("Derecho:"), marginBox), 0, 2);
        marginGrid->addWidget(right_, 0, 3);
        marginGrid->addWidget(new QLabel(QStringLiteral("Superior:"), marginBox), 1, 0);
        marginGrid->addWidget(top_, 1, 1);
        marginGrid->addWidget(new QLabel(QStringLiteral("Inferior:"), marginBox), 1, 2);
        marginGrid->addWidget(bottom_, 1, 3);

        // Hidden until a refused accept fills it.
        error_ = new QLabel(this);
        error_->setStyleSheet(QStringLiteral("color: #b00020"));
        error_->setWordWrap(true);
        error_->hide();
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Aceptar"));
        buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
        // Goes to the overriding accept, so the OK button always runs the check first.
        connect(buttons, &QDialogButtonBox::accepted, this, &PageSetupDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        connect(paper_, &QComboBox::currentIndexChanged, this, [this] { paperChosen(); });

        auto* layout = new QVBoxLayout(this);
        layout->addWidget(paperBox);
        layout->addWidget(orientationBox);
        layout->addWidget(marginBox);
        layout->addWidget(error_);
        layout->addWidget(buttons);
        // Sets the enabled state of the size boxes and copies a named paper's size, since the
        // index was set before the signal was connected.
        paperChosen();
    }

    // Width and height are taken as shown, whether typed or filled from a named paper. Orientation
    // is kept as a separate flag and does not swap them.
    PageSetup setup() const {
        PageSetup s;
        s.paperWidth = width_->value();
        s.paperHeight = height_->value();
        s.landscape = landscape_->isChecked();
        s.leftMargin = left_->value();
        s.rightMargin = right_->value();
        s.topMargin = top_->value();
        s.bottomMargin = bottom_->value();
        return s;
    }

    // An empty text from checkPageSetup means the setup is valid. Otherwise the text stays in the
    // dialog, and each later press checks again and hides the label once the fault is gone.
    void accept() override {
        const QString why = checkPageSetup(setup());
        error_->setText(why);
        error_->setVisible(!why.isEmpty());
        if (why.isEmpty())
            QDialog::accept();
    }

private:
    // A paper by name gives its size; a custom one lets it be typed.
    void paperChosen() {
        // The custom entry's index equals paperSizes().size(), and -1 means no selection; both
        // leave the sizes editable.
        const int i = paper_->currentIndex();
        const bool custom = i < 0 || i >= paperSizes().size();
        width_->setEnabled(custom);
        height_->setEnabled(custom);
        if (!custom) {
            // Choosing a named paper overwrites the typed sizes. Going back to custom keeps the
            // last values in the boxes.
            width_->setValue(paperSizes()[i].width);
            height_->setValue(paperSizes()[i].height);
        }
    }

    QComboBox* paper_;
    QDoubleSpinBox *width_, *height_, *left_, *right_, *top_, *bottom_;
    QRadioButton *portrait_, *landscape_;
    QLabel* error_;
};

// The default seams: Qt's standard dialogs with Spanish texts.
class StandardSeams : public PreviewSeams {
public:
    QString exportFileName(QWidget* parent, const QString& filter,
                           const QString& suggested) override {
        // An export replaces a file of the same name without asking.
        return SaveFileName(parent, QStringLiteral("Exportar"), suggested, filter, false);
    }
    // The allowed range is 1 to the page count, and at least 1 even with no pages. The choices are
    // written into the given printer for the caller to read.
    bool choosePrinter(QWidget* parent, QPrinter& printer, int pageCount) override {
        QPrintDialog dialog(&printer, parent);
        dialog.setWindowTitle(QStringLiteral("Imprimir"));
        dialog.setMinMax(1, std::max(1, pageCount));
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
        return dialog.exec() == QDialog::Accepted;
    }
    // Blocks until the box is closed; error chooses the warning box over the information box.
    void message(QWidget* parent, const QString& text, bool error) override {
        if (error)
            QMessageBox::warning(parent, QStringLiteral("Error"), text);
        else
            QMessageBox::information(parent, QStringLiteral("Información"), text);
    }
    // The caller owns the progress and ends the waiting window by destroying it.
    std::unique_ptr<Progress> progress(QWidget* parent, const QString& title) override {
        return std::make_unique<StandardProgress>(parent, title);
    }
    QString openFileName(QWidget* parent, const QString& filter) override {
        return OpenFileName(parent, QStringLiteral("Abrir informe preparado"), filter);
    }
    QString saveFileName(QWidget* parent, const QString& filter,
                         const QString& suggested) override {
        return SaveFileName(parent, QStringLiteral("Guardar informe preparado"), suggested, filter);
    }
    // Cancelling gives no value. Accepting an unchanged text still gives that text.
    std::optional<QString> editText(QWidget* parent, const QString& text) override {
        bool ok = false;
        const QString changed = QInputDialog::getMultiLineText(
            parent, QStringLiteral("Editar texto"), QStringLiteral("Texto:"), text, &ok);
        return ok ? std::optional<QString>(changed) : std::nullopt;
    }
    // The setup is changed only on acceptance, and the dialog's accept lets that happen only after
    // the check passed.
    bool choosePageSetup(QWidget* parent, PageSetup& setup) override {
        PageSetupDialog dialog(parent, setup);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        setup = dialog.setup();
        return true;
    }
    // The buttons are relabelled in Spanish; only Yes gives true.
    bool confirm(QWidget* parent, const QString& text) override {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Confirmar"), text,
                        QMessageBox::Yes | QMessageBox::No, parent);
        box.button(QMessageBox::Yes)->setText(QStringLiteral("Sí"));
        box.button(QMessageBox::No)->setText(QStringLiteral("No"));
        return box.exec() == QMessageBox::Yes;
    }
};

// The grey around the page.
const QColor kDesk(0x80, 0x86, 0x8c);

// A file name from a title: letters, digits, blanks and a few signs.
QString fileNameFrom(const QString& title) {
    // Each character other than a letter, digit, blank, '-' or '_' becomes '_', then blanks at
    // both ends go. "Ventas: Norte" gives "Ventas_ Norte". A title of blanks alone gives
    // "informe", while "/?" gives "__".
    QString out;
    for (const QChar c : title)
        out += c.isLetterOrNumber() || c == QLatin1Char(' ') || c == QLatin1Char('-') ||
                       c == QLatin1Char('_')
                   ? c
                   : QLatin1Char('_');
    out = out.trimmed();
    return out.isEmpty() ? QStringLiteral("informe") : out;
}

// The button style follows what is given. Icon and text put the text beside the icon; a null icon
// shows text only; an empty text shows the icon only.
QToolButton* toolButton(QToolBar* bar, const QIcon& icon, const QString& text, const QString& tip) {
    auto* b = new QToolButton(bar);
    b->setIcon(icon);
    b->setText(text);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    b->setToolButtonStyle(icon.isNull()    ? Qt::ToolButtonTextOnly
                          : text.isEmpty() ? Qt::ToolButtonIconOnly
                                           : Qt::ToolButtonTextBesideIcon);
    bar->addWidget(b);
    return b;
}

} // namespace

// One StandardSeams for the whole program, made on first use.
PreviewSeams& standardPreviewSeams() {
    static StandardSeams seams;
    return seams;
}

// The bar sits on top, the body takes all spare height and a status label sits at the bottom, with
// no margins or spacing. The label is returned for the caller to write into.
QLabel* layOutToolWindow(QWidget* window, QWidget* bar, QWidget* body) {
    auto* status = new QLabel(window);
    status->setContentsMargins(6, 2, 6, 2);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(body, 1);
    layout->addWidget(status);
    return status;
}

// ---- the page view

PreviewPageView::PreviewPageView(const PreviewModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    // paintEvent fills the whole rectangle itself, so Qt need not clear it first.
    setAutoFillBackground(false);
}

// The view's size follows the scale, so the scroll area, which does not resize its widget, shows
// scroll bars for the scaled page.
void PreviewPageView::setScale(double scale) {
    scale_ = scale;
    resize(sizeHint());
    updateGeometry();
    update();
}

// The scaled page size plus kMargin on each side, rounded up. A page of 100×150 at scale 1.5 gives
// ceil(150 + 2·kMargin) by ceil(225 + 2·kMargin).
QSize PreviewPageView::sizeHint() const {
    // A negative current page means there are no pages; the fixed size only leaves room for the
    // message.
    if (model_.currentPage() < 0)
        return QSize(200, 200);
    const QSizeF s = model_.pages()[size_t(model_.currentPage())].size * scale_;
    return QSize(int(std::ceil(s.width() + 2 * PreviewModel::kMargin)),
                 int(std::ceil(s.height() + 2 * PreviewModel::kMargin)));
}

// Only a left-button release on the page counts, with a page and a positive scale, so the division
// below never divides by zero. The point is mapped to unscaled page coordinates: with the page at
// x 40 and scale 2, a release 100 px right of it and 60 px below its top gives (50, 30).
void PreviewPageView::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || model_.currentPage() < 0 || scale_ <= 0)
        return;
    const QRectF page = pageRect();
    if (page.contains(event->position()))
        emit pageClicked((event->position() - page.topLeft()) / scale_);
}

// The page is centred across the widget but never starts left of kMargin. x is floored to a whole
// pixel, and the top is always at kMargin. Callers check first that a current page exists.
QRectF PreviewPageView::pageRect() const {
    const QSizeF s = model_.pages()[size_t(model_.currentPage())].size * scale_;
    const double x = std::max(PreviewModel::kMargin, (width() - s.width()) / 2);
    return QRectF(QPointF(std::floor(x), PreviewModel::kMargin), s);
}

// Paints the desk grey, then either the no-pages message or a shadow offset 3 px. The page is then
// drawn through a painter moved to its corner and clipped to its size, and the search mark is
// drawn over it.
void PreviewPageView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kDesk);
    if (model_.currentPage() < 0) {
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("El informe no tiene páginas."));
        return;
    }
    const QRectF page = pageRect();
    p.fillRect(page.translated(3, 3), QColor(0, 0, 0, 90)); // shadow
    p.translate(page.topLeft());
    p.setClipRect(QRectF(QPointF(0, 0), page.size()));
    paintPage(p, model_.pages()[size_t(model_.currentPage())], scale_);
    // The mark is in page units and is scaled like the page; a null rectangle means no match on
    // this page.
    const QRectF mark = model_.highlight(model_.currentPage());
    if (!mark.isNull()) {
        const QRectF r(mark.topLeft() * scale_, mark.size() * scale_);
        p.fillRect(r, QColor(255, 200, 0, 90));
        p.setPen(QPen(QColor(230, 140, 0), 2));
        p.drawRect(r);
    }
}

// ---- the window

PreviewWindow::PreviewWindow(std::vector<PreparedPage> pages, const QString& title, QWidget* parent,
                             PreviewSeams* seams)
    : QDialog(parent), model_(std::move(pages)), title_(title),
      seams_(seams ? *seams : standardPreviewSeams()) {
    // seams_ refers to the given object, or to the shared standard seams when none is given, so a
    // given object must outlive the window.
    setWindowTitle(title.isEmpty() ? QStringLiteral("Vista previa")
                                   : QStringLiteral("Vista previa - ") + title);
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    setSizeGripEnabled(true);

    auto* bar = new QToolBar(this);
    bar->setIconSize(QSize(20, 20));
    QStyle* st = style();

    auto* printButton =
        toolButton(bar, QIcon::fromTheme(QStringLiteral("document-print")),
                   QStringLiteral("Imprimir"), QStringLiteral("Imprimir el informe (Ctrl+P)"));
    connect(printButton, &QToolButton::clicked, this, [this] { print(); });
    auto* openButton = toolButton(bar, st->standardIcon(QStyle::SP_DialogOpenButton), QString(),
                                  QStringLiteral("Abrir un informe preparado (Ctrl+O)"));
    connect(openButton, &QToolButton::clicked, this, [this] { openFile(); });
    auto* saveButton = toolButton(bar, st->standardIcon(QStyle::SP_DialogSaveButton), QString(),
                                  QStringLiteral("Guardar el informe preparado (Ctrl+S)"));
    connect(saveButton, &QToolButton::clicked, this, [this] { saveFile(); });
    auto* exportButton =
        toolButton(bar, QIcon::fromTheme(QStringLiteral("document-send")),
                   QStringLiteral("Exportar"), QStringLiteral("Exportar el informe a un archivo"));
    exportButton->setPopupMode(QToolButton::InstantPopup);
    auto* exportMenu = new QMenu(exportButton);
    // Each exporter gets a menu entry that calls exportTo with it. The lambda holds a reference to
    // the element, not a copy.
    for (const Exporter& e : exporters())
        exportMenu->addAction(e.name + QStringLiteral("…"), this, [this, &e] { exportTo(e); });
    exportButton->setMenu(exportMenu);
    // Starts blank; refresh gives it the quick export's text and tip once the model names one.
    quickExportButton_ = toolButton(bar, QIcon(), QString(), QString());
    connect(quickExportButton_, &QToolButton::clicked, this, [this] { quickExport(); });
    bar->addSeparator();

    firstButton_ = toolButton(bar, st->standardIcon(QStyle::SP_MediaSkipBackward), QString(),
                              QStringLiteral("Primera página (Inicio)"));
    priorButton_ = toolButton(bar, st->standardIcon(QStyle::SP_MediaSeekBackward), QString(),
                              QStringLiteral("Página anterior (Re Pág)"));
    pageBox_ = new QSpinBox(bar);
    pageBox_->setToolTip(QStringLiteral("Página"));
    pageBox_->setAlignment(Qt::AlignRight);
    pageBox_->setButtonSymbols(QAbstractSpinBox::NoButtons);
    pageBox_->setMinimumWidth(52);
    bar->addWidget(pageBox_);
    pageCountLabel_ = new QLabel(bar);
    pageCountLabel_->setContentsMargins(4, 0, 4, 0);
    bar->addWidget(pageCountLabel_);
    nextButton_ = toolButton(bar, st->standardIcon(QStyle::SP_MediaSeekForward), QString(),
                             QStringLiteral("Página siguiente (Av Pág)"));
    lastButton_ = toolButton(bar, st->standardIcon(QStyle::SP_MediaSkipForward), QString(),
                             QStringLiteral("Última página (Fin)"));
    connect(firstButton_, &QToolButton::clicked, this, &PreviewWindow::first);
    connect(priorButton_, &QToolButton::clicked, this, &PreviewWindow::prior);
    connect(nextButton_, &QToolButton::clicked, this, &PreviewWindow::next);
    connect(lastButton_, &QToolButton::clicked, this, &PreviewWindow::last);
    // refresh sets the box's value itself with updating_ raised. Without the guard, each refresh
    // would call showPage and go through relayout again.
    connect(pageBox_, &QSpinBox::valueChanged, this, [this](int v) {
        if (!updating_)
            showPage(v - 1);
    });
    bar->addSeparator();

    auto* zoomOutButton = toolButton(bar, QIcon::fromTheme(QStringLiteral("zoom-out")),
                                     QStringLiteral("−"), QStringLiteral("Reducir (Ctrl+-)"));
    zoomBox_ = new QComboBox(bar);
    zoomBox_->setToolTip(QStringLiteral("Zoom"));
    zoomBox_->addItem(QStringLiteral("Página completa"));
    zoomBox_->addItem(QStringLiteral("Ancho de página"));
    // Entries 0 and 1 are the fit modes. Each later entry carries its percent as item data, which
    // refresh looks up with findData.
    for (int step : PreviewModel::zoomSteps())
        zoomBox_->addItem(QStringLiteral("%1 %").arg(step), step);
    bar->addWidget(zoomBox_);
    auto* zoomInButton = toolButton(bar, QIcon::fromTheme(QStringLiteral("zoom-in")),
                                    QStringLiteral("+"), QStringLiteral("Ampliar (Ctrl++)"));
    // activated fires only on the user's choice, so refresh's setCurrentIndex does not set the
    // zoom again.
    connect(zoomBox_, &QComboBox::activated, this, [this](int i) {
        if (i == 0)
            setZoom(PreviewModel::Zoom::WholePage);
        else if (i == 1)
            setZoom(PreviewModel::Zoom::PageWidth);
        else
            setZoom(PreviewModel::Zoom::Percent, zoomBox_->itemData(i).toInt());
    });
    // The model gets the current viewport size with the step; relayout then applies the new scale
    // and updates the box and status.
    connect(zoomInButton, &QToolButton::clicked, this, [this] {
        model_.zoomIn(viewport());
        relayout();
    });
    connect(zoomOutButton, &QToolButton::clicked, this, [this] {
        model_.zoomOut(viewport());
        relayout();
    });
    bar->addSeparator();

    searchEdit_ = new QLineEdit(bar);
    searchEdit_->setPlaceholderText(QStringLiteral("Buscar texto"));
    searchEdit_->setClearButtonEnabled(true);
    searchEdit_->setMaximumWidth(150);
    bar->addWidget(searchEdit_);
    auto* findButton =
        toolButton(bar, QIcon::fromTheme(QStringLiteral("edit-find")), QStringLiteral("Buscar"),
                   QStringLiteral("Buscar la siguiente aparición (F3)"));
    connect(searchEdit_, &QLineEdit::returnPressed, this, [this] { searchNext(); });
    connect(findButton, &QToolButton::clicked, this, [this] { searchNext(); });
    bar->addSeparator();

    // Enabled and checked by pagesChanged only when the report has an outline.
    outlineButton_ = toolButton(bar, QIcon(), QStringLiteral("Índice"),
                                QStringLiteral("Mostrar u ocultar el índice del informe"));
    outlineButton_->setCheckable(true);
    connect(outlineButton_, &QToolButton::toggled, this, &PreviewWindow::showOutline);
    pageSetupButton_ = toolButton(bar, QIcon(), QStringLiteral("Página"),
                                  QStringLiteral("Configurar la página: papel, orientación y "
                                                 "márgenes (el informe se prepara de nuevo)"));
    // Enabled only while the model says the page can be set up, which setReport decides.
    connect(pageSetupButton_, &QToolButton::clicked, this, [this] { setUpPage(); });
    editButton_ = toolButton(bar, QIcon(), QStringLiteral("Editar"),
                             QStringLiteral("Editar textos: pulse un texto de la página para "
                                            "cambiarlo"));
    editButton_->setCheckable(true);
    connect(editButton_, &QToolButton::toggled, this, &PreviewWindow::setEditing);
    auto* toolsButton = toolButton(bar, QIcon(), QStringLiteral("Herramientas"),
                                   QStringLiteral("Otras órdenes de la vista previa"));
    toolsButton->setPopupMode(QToolButton::InstantPopup);
    auto* toolsMenu = new QMenu(toolsButton);
    fullScreenAction_ = toolsMenu->addAction(QStringLiteral("Pantalla completa"));
    fullScreenAction_->setShortcut(QKeySequence(Qt::Key_F11));
    fullScreenAction_->setCheckable(true);
    connect(fullScreenAction_, &QAction::toggled, this, &PreviewWindow::setFullScreen);
    auto* caseAction = toolsMenu->addAction(QStringLiteral("Distinguir mayúsculas al buscar"));
    caseAction->setCheckable(true);
    connect(caseAction, &QAction::toggled, this, [this](bool on) {
        model_.find(QString(), on); // the next search starts afresh with the option
        view_->update();
    });
    toolsMenu->addSeparator();
    undoEditsAction_ = toolsMenu->addAction(QStringLiteral("Deshacer los cambios de los textos"));
    // refresh re-enables this action and repaints the restored texts.
    connect(undoEditsAction_, &QAction::triggered, this, [this] {
        model_.undoEdits();
        refresh();
    });
    toolsButton->setMenu(toolsMenu);
    addAction(fullScreenAction_); // its key works with the menu closed

    // Takes the spare width, so the close button sits at the right end.
    auto* spacer = new QWidget(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    auto* closeButton = toolButton(bar, st->standardIcon(QStyle::SP_DialogCloseButton), QString(),
                                   QStringLiteral("Cerrar la vista previa"));
    connect(closeButton, &QToolButton::clicked, this, &QDialog::reject);

    scroll_ = new QScrollArea(this);
    // The widget is not resized to fit, so the view keeps its scaled size, and Dark is set to the
    // desk grey so the space around the view matches it.
    scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll_->setBackgroundRole(QPalette::Dark);
    QPalette around = scroll_->palette(); // the page view's own grey all round
    around.setColor(QPalette::Dark, kDesk);
    scroll_->setPalette(around);
    view_ = new PreviewPageView(model_, scroll_);
    scroll_->setWidget(view_);
    scroll_->setWidgetResizable(false);
    // A resize of the scroll area changes the viewport the fit modes use, so eventFilter relays
    // out on it.
    scroll_->installEventFilter(this);
    // Clicks on the page do nothing outside edit mode.
    connect(view_, &PreviewPageView::pageClicked, this, [this](const QPointF& point) {
        if (editing_)
            editTextAt(point);
    });

    outline_ = new QTreeWidget(this);
    outline_->setHeaderHidden(true);
    outline_->setColumnCount(1);
    // A mouse click and a keyboard activation both go to the entry. Each item's data is its node's
    // index in model_.outline().
    connect(outline_, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { goToOutline(item->data(0, Qt::UserRole).toInt()); });
    connect(outline_, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { goToOutline(item->data(0, Qt::UserRole).toInt()); });
    splitter_ = new QSplitter(this);
    splitter_->addWidget(outline_);
    splitter_->addWidget(scroll_);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({220, 800});
    splitter_->setChildrenCollapsible(false);

    status_ = layOutToolWindow(this, bar, splitter_);
    resize(1180, 780);
    // No report at first, so page setup stays off until previewReport calls setReport;
    // pagesChanged then fills the outline and lays out.
    setReport(nullptr);
    pagesChanged();
}

void PreviewWindow::setReport(Report* report) {
    model_.setReport(report);
    pageSetupButton_->setEnabled(model_.canSetUpPage());
}

// Called after each new set of pages, in the constructor, after opening and after page setup. It
// rebuilds the outline, shows it when it has entries, lays out and scrolls back to the top.
void PreviewWindow::pagesChanged() {
    fillOutline();
    // The outline shows itself when the report has one.
    outlineButton_->setEnabled(!model_.outline().empty());
    outlineButton_->setChecked(!model_.outline().empty());
    showOutline(outlineButton_->isChecked());
    relayout();
    scroll_->verticalScrollBar()->setValue(0);
}

void PreviewWindow::fillOutline() {
    // Top-level entries are opened only while there are fewer than 50 of them; with 50 or more,
    // every one starts closed.
    outline_->clear();
    std::vector<QTreeWidgetItem*> items;
    const auto& nodes = model_.outline();
    // Nodes come in order, and a parent must come before its children, since items[parent] has to
    // exist when the child is made.
    for (size_t i = 0; i < nodes.size(); ++i) {
        const auto& n = nodes[i];
        auto* item = n.parent < 0 ? new QTreeWidgetItem(outline_)
                                  : new QTreeWidgetItem(items[size_t(n.parent)]);
        item->setText(0, n.text);
        // The tooltip counts pages from 1, while the node keeps the index from 0.
        item->setToolTip(0, QStringLiteral("%1 (página %2)").arg(n.text).arg(n.page + 1));
        item->setData(0, Qt::UserRole, int(i));
        items.push_back(item);
    }
    // The top level open, deeper levels closed: a long report's outline stays short.
    for (int i = 0; i < outline_->topLevelItemCount(); ++i)
        outline_->topLevelItem(i)->setExpanded(outline_->topLevelItemCount() < 50);
}

QSizeF PreviewWindow::viewport() const {
    // The scroll bars' room is kept free so that fitting never makes them appear.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // A scroll area of 1000×700 with a 16 px bar extent gives 980×696; neither side ever goes
    // below 50.
    const QSize s = scroll_->size();
    return QSizeF(std::max(50, s.width() - bar - 4), std::max(50, s.height() - 4));
}

// The view is made at least as wide as the scroll viewport so the page is centred. With no pages
// it is also made as tall, so the message sits in the middle. refresh then brings the toolbar in
// line.
void PreviewWindow::relayout() {
    view_->setScale(model_.scale(viewport()));
    QSize s = view_->sizeHint();
    s.setWidth(std::max(s.width(), scroll_->viewport()->width()));
    if (model_.pageCount() == 0)
        s.setHeight(std::max(s.height(), scroll_->viewport()->height()));
    view_->resize(s);
    refresh();
}

// updating_ stays raised while the widgets are set, so their change signals do not act.
void PreviewWindow::refresh() {
    updating_ = true;
    const int n = model_.pageCount();
    // With no pages the range is 0..0 and the value is 0, since the current page is -1. One page
    // also leaves the box disabled.
    pageBox_->setRange(n ? 1 : 0, std::max(n, 0));
    pageBox_->setValue(model_.currentPage() + 1);
    pageBox_->setEnabled(n > 1);
    pageCountLabel_->setText(QStringLiteral("de %1").arg(n));
    firstButton_->setEnabled(model_.canGoBack());
    priorButton_->setEnabled(model_.canGoBack());
    nextButton_->setEnabled(model_.canGoForward());
    lastButton_->setEnabled(model_.canGoForward());
    switch (model_.zoomMode()) {
    case PreviewModel::Zoom::WholePage:
        zoomBox_->setCurrentIndex(0);
        break;
    case PreviewModel::Zoom::PageWidth:
        zoomBox_->setCurrentIndex(1);
        break;
    case PreviewModel::Zoom::Percent:
        // findData gives -1 for a percent outside the steps, which leaves the box with no entry
        // shown.
        zoomBox_->setCurrentIndex(zoomBox_->findData(model_.zoomPercent()));
        break;
    }
    // With no exporter found, the button keeps its earlier text and tip.
    if (const Exporter* quick = findExporter(model_.quickExport())) {
        // The suffix says it shortly; an export without a file of its own by its name.
        quickExportButton_->setText(quick->filter.isEmpty() ? quick->name
                                                            : quick->suffix.toUpper());
        quickExportButton_->setToolTip(
            QStringLiteral("Exportación rápida: %1 con un clic").arg(quick->name));
    }
    undoEditsAction_->setEnabled(model_.edited());
    editButton_->setEnabled(n > 0);
    // The zoom is the view's scale times 100, rounded: 0.754 shows as 75 %.
    QString status = model_.pageText() +
                     QStringLiteral("   ·   Zoom %1 %").arg(std::lround(view_->scale() * 100));
    if (editing_)
        status += QStringLiteral("   ·   Pulse un texto de la página para cambiarlo");
    status_->setText(status);
    updating_ = false;
    view_->update();
}

// When the model refuses the page, for instance -1 from prior on the first page, refresh sets the
// page box back to the real page.
void PreviewWindow::showPage(int page) {
    if (model_.setCurrentPage(page)) {
        relayout();
        scroll_->verticalScrollBar()->setValue(0);
    } else {
        refresh();
    }
}

void PreviewWindow::first() {
    showPage(0);
}
void PreviewWindow::prior() {
    showPage(model_.currentPage() - 1);
}
void PreviewWindow::next() {
    showPage(model_.currentPage() + 1);
}
void PreviewWindow::last() {
    // With no pages this asks for page -1, and showPage only refreshes.
    showPage(model_.pageCount() - 1);
}

// percent is used only for Percent; the fit modes ignore it.
void PreviewWindow::setZoom(PreviewModel::Zoom mode, int percent) {
    if (mode == PreviewModel::Zoom::Percent)
        model_.setZoomPercent(percent);
    else
        model_.setZoomMode(mode);
    relayout();
}

// Scrolls so the centre of the current page's match is in view, keeping 50 px and 80 px of room
// around it.
void PreviewWindow::showMatch() {
    const QRectF r = model_.highlight(model_.currentPage());
    if (!r.isNull())
        scroll_->ensureVisible(int((r.center().x()) * view_->scale()),
                               int((r.center().y() + PreviewModel::kMargin) * view_->scale()), 50,
                               80);
}

// Puts the text into the search box, so a call from code shows what was searched. An empty text
// touches nothing. The layout is redone before any message, so the page is already shown behind
// the box.
bool PreviewWindow::search(const QString& text) {
    searchEdit_->setText(text);
    if (text.isEmpty())
        return false;
    const bool found = model_.find(text, model_.caseSensitive());
    relayout();
    if (!found)
        seams_.message(this, QStringLiteral("No se encontró el texto «%1».").arg(text), false);
    showMatch();
    return found;
}

// A changed text, or no current match, starts a new search from the beginning; otherwise it steps
// to the next match.
bool PreviewWindow::searchNext() {
    const QString text = searchEdit_->text();
    if (text.isEmpty())
        return false;
    if (text != model_.searchText() || !model_.currentMatch())
        return search(text);
    const bool found = model_.findNext();
    relayout();
    if (!found)
        seams_.message(
            this, QStringLiteral("No hay más apariciones del texto «%1» en el informe.").arg(text),
            false);
    showMatch();
    return found;
}

// The printer starts with all pages chosen. from and to stay 0 unless a page range or the current
// page is picked, and the current page counts from 1: page index 4 gives 5 to 5.
bool PreviewWindow::print() {
    if (model_.pageCount() == 0) {
        seams_.message(this, QStringLiteral("El informe no tiene páginas que imprimir."), true);
        return false;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(title_.isEmpty() ? QStringLiteral("Informe") : title_);
    printer.setFromTo(1, model_.pageCount());
    if (!seams_.choosePrinter(this, printer, model_.pageCount()))
        return false;
    int from = 0, to = 0;
    if (printer.printRange() == QPrinter::PageRange) {
        from = printer.fromPage();
        to = printer.toPage();
    } else if (printer.printRange() == QPrinter::CurrentPage) {
        from = to = model_.currentPage() + 1;
    }
    // The step text counts from 1: done 0 of 12 reads "página 1 de 12".
    auto progress = seams_.progress(this, QStringLiteral("Imprimiendo"));
    QString error;
    const bool ok = printPages(
        printer, model_.pages(), from, to,
        [&](int done, int count) {
            return progress->step(
                QStringLiteral("Imprimiendo página %1 de %2…").arg(done + 1).arg(count), done,
                count);
        },
        &error);
    // Closes the waiting window before any message, so the box does not come up under it.
    progress.reset();
    if (!ok && !error.isEmpty())
        seams_.message(this, error, true);
    return ok;
}

// An exporter with an empty filter gets only a file name and no chosen path. Otherwise the name is
// offered in the documents folder, and a path typed without a suffix gets the exporter's suffix:
// title "Ventas: Norte" with suffix pdf suggests "Ventas_ Norte.pdf".
bool PreviewWindow::exportTo(const Exporter& exporter) {
    if (model_.pageCount() == 0) {
        seams_.message(this, QStringLiteral("El informe no tiene páginas que exportar."), true);
        return false;
    }
    const QString fileName = fileNameFrom(title_) + QLatin1Char('.') + exporter.suffix;
    QString path = fileName; // an export without a file of the user's: its name alone
    if (!exporter.filter.isEmpty()) {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        path = seams_.exportFileName(this, exporter.filter, folder + QLatin1Char('/') + fileName);
        if (path.isEmpty())
            return false;
        if (QFileInfo(path).suffix().isEmpty())
            path += QLatin1Char('.') + exporter.suffix;
    }
    auto progress = seams_.progress(this, QStringLiteral("Exportando"));
    ExportOptions options;
    // The exporter reports pages from 1; the value is page - 1, so page 3 of 10 reads "3 de 10"
    // with 2 done.
    options.progress = [&](int page, int pages) {
        return progress->step(QStringLiteral("Exportando página %1 de %2…").arg(page).arg(pages),
                              page - 1, pages);
    };
    options.title = title_;
    options.mailClient = seams_.mailClient();
    QString error;
    const bool ok = exporter.write(model_.pages(), path, &error, options);
    progress.reset();
    if (!ok) {
        seams_.message(this, error, true);
        return false;
    }
    // A successful export becomes the quick export, and refresh relabels its button.
    model_.setQuickExport(exporter.id);
    refresh();
    if (exporter.filter.isEmpty())
        status_->setText(QStringLiteral("%1: hecho").arg(exporter.name));
    else
        status_->setText(QStringLiteral("Exportado a %1").arg(QDir::toNativeSeparators(path)));
    return true;
}

// False when the model names no known exporter.
bool PreviewWindow::quickExport() {
    const Exporter* e = findExporter(model_.quickExport());
    return e && exportTo(*e);
}

// The file is chosen before asking about lost edits, so cancelling the file dialog never brings up
// the question.
bool PreviewWindow::openFile() {
    const QString path = seams_.openFileName(this, preparedFileFilter());
    if (path.isEmpty())
        return false;
    if (model_.edited() &&
        !seams_.confirm(this, QStringLiteral("Se perderán los cambios hechos en los textos de "
                                             "este informe. ¿Desea continuar?")))
        return false;
    QString error;
    if (!model_.load(path, &error)) {
        seams_.message(this, error, true);
        return false;
    }
    // The window title becomes the file's name without its suffixes.
    title_ = QFileInfo(path).completeBaseName();
    setWindowTitle(QStringLiteral("Vista previa - ") + title_);
    setReport(nullptr); // the loaded pages have no design behind them
    // Leaves edit mode, which can only apply to the pages just replaced.
    setEditing(false);
    pagesChanged();
    status_->setText(QStringLiteral("Abierto %1").arg(QDir::toNativeSeparators(path)));
    return true;
}

// Offers the title as a file name in the documents folder and adds the prepared-file suffix when
// the chosen path has none.
bool PreviewWindow::saveFile() {
    if (model_.pageCount() == 0) {
        seams_.message(this, QStringLiteral("El informe no tiene páginas que guardar."), true);
        return false;
    }
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString suggested =
        folder + QLatin1Char('/') + fileNameFrom(title_) + QLatin1Char('.') + preparedFileSuffix();
    QString path = seams_.saveFileName(this, preparedFileFilter(), suggested);
    if (path.isEmpty())
        return false;
    if (QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + preparedFileSuffix();
    QString error;
    if (!model_.save(path, &error)) {
        seams_.message(this, error, true);
        return false;
    }
    status_->setText(QStringLiteral("Guardado en %1").arg(QDir::toNativeSeparators(path)));
    return true;
}

// The steps run in order: check that setup is possible, take the new setup, confirm losing edits,
// then prepare again. Cancelling any step before preparing leaves the pages as they were.
bool PreviewWindow::setUpPage() {
    if (!model_.canSetUpPage())
        return false;
    PageSetup setup = model_.pageSetup();
    if (!seams_.choosePageSetup(this, setup))
        return false;
    if (model_.edited() &&
        !seams_.confirm(this, QStringLiteral("El informe se preparará de nuevo y se perderán "
                                             "los cambios hechos en sus textos. ¿Desea "
                                             "continuar?")))
        return false;
    QString error;
    bool ok = false;
    {
        // The block ends the progress window before any message is shown.
        auto progress = seams_.progress(this, QStringLiteral("Preparando el informe"));
        // A preparation pass has no known total, so each step shows a busy bar with the next page
        // number.
        ok = model_.setPageSetup(setup, &error, [&](int pages) {
            return progress->step(QStringLiteral("Preparando el informe… página %1").arg(pages + 1),
                                  0, 0);
        });
    }
    if (!ok) {
        // An empty error gives no message, only false.
        if (!error.isEmpty())
            seams_.message(this, preparationFailure(error), true);
        return false;
    }
    pagesChanged();
    return true;
}

// Editing can be on only while there are pages. The button is synced with its signal blocked,
// since toggled would call setEditing again.
void PreviewWindow::setEditing(bool on) {
    editing_ = on && model_.pageCount() > 0;
    if (editButton_->isChecked() != editing_) {
        const QSignalBlocker block(editButton_);
        editButton_->setChecked(editing_);
    }
    view_->setCursor(editing_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    refresh();
}

// A negative item means no text lies under the point. A cancelled dialog or a refused change
// returns false without a refresh.
bool PreviewWindow::editTextAt(const QPointF& pagePoint) {
    const int page = model_.currentPage();
    const int item = model_.textItemAt(page, pagePoint);
    if (item < 0)
        return false;
    const auto text = seams_.editText(this, model_.pages()[size_t(page)].items[size_t(item)].text);
    if (!text || !model_.setItemText(page, item, *text))
        return false;
    refresh();
    return true;
}

// Forced off when the report has no outline. The button is synced without its signal, which would
// call this again.
void PreviewWindow::showOutline(bool on) {
    on = on && !model_.outline().empty();
    if (outlineButton_->isChecked() != on) {
        const QSignalBlocker block(outlineButton_);
        outlineButton_->setChecked(on);
    }
    outline_->setVisible(on);
}

// The model moves to the entry's page. After relayout, the entry's y in page units is scaled to
// scroll it to the top of the view.
void PreviewWindow::goToOutline(int entry) {
    if (!model_.goToOutline(entry))
        return;
    relayout();
    const double y = model_.outline()[size_t(entry)].y;
    scroll_->verticalScrollBar()->setValue(int(y * view_->scale()));
}

// The action is synced without its signal when the change comes from elsewhere, since toggled
// would call this again.
void PreviewWindow::setFullScreen(bool on) {
    if (on)
        showFullScreen();
    else
        showNormal();
    if (fullScreenAction_->isChecked() != on) {
        const QSignalBlocker block(fullScreenAction_);
        fullScreenAction_->setChecked(on);
    }
}

// Refits the page: the fit modes depend on the window's size.
void PreviewWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    relayout();
}

// Relays out on the scroll area's resizes and still passes every event on.
bool PreviewWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_ && event->type() == QEvent::Resize)
        relayout();
    return QDialog::eventFilter(watched, event);
}

// Home and End go to the first and last page, except while the search box has focus, where they
// move its cursor. Ctrl+= zooms in as well as Ctrl++, since + often needs Shift.
void PreviewWindow::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_PageDown:
        next();
        return;
    case Qt::Key_PageUp:
        prior();
        return;
    case Qt::Key_Home:
        if (!searchEdit_->hasFocus()) {
            first();
            return;
        }
        break;
    case Qt::Key_End:
        if (!searchEdit_->hasFocus()) {
            last();
            return;
        }
        break;
    case Qt::Key_F3:
        searchNext();
        return;
    case Qt::Key_F:
        if (ctrl) {
            searchEdit_->setFocus();
            searchEdit_->selectAll();
            return;
        }
        break;
    case Qt::Key_P:
        if (ctrl) {
            print();
            return;
        }
        break;
    case Qt::Key_O:
        if (ctrl) {
            openFile();
            return;
        }
        break;
    case Qt::Key_S:
        if (ctrl) {
            saveFile();
            return;
        }
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        if (ctrl) {
            model_.zoomIn(viewport());
            relayout();
            return;
        }
        break;
    case Qt::Key_Minus:
        if (ctrl) {
            model_.zoomOut(viewport());
            relayout();
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return; // not the dialog's default button
    default:
        break;
    }
    QDialog::keyPressEvent(event);
}

// Puts the Spanish heading over the preparation error, for both first preparation and page setup.
QString preparationFailure(const QString& error) {
    return QStringLiteral("No se pudo preparar el informe.\n\n") + error;
}

// Prepares the report, shows its pages in a modal window and returns true once the window closes.
// It returns false only when preparation fails.
bool previewReport(Report& report, const QString& title, QWidget* parent, PreviewSeams* seams) {
    PreviewSeams& s = seams ? *seams : standardPreviewSeams();
    bool ok = false;
    {
        auto progress = s.progress(parent, QStringLiteral("Preparando el informe"));
        // The callback steps the waiting window with the next page number and returns false on
        // cancel. It and the progress window both end with the block, before any message.
        const ProgressHandlerScope turns(report, [&](int pages) {
            return progress->step(QStringLiteral("Preparando el informe… página %1").arg(pages + 1),
                                  0, 0);
        });
        ok = report.prepare();
    }
    if (!ok) {
        // A cancelled preparation, or one with an empty error, gives false without a message.
        if (!report.cancelled() && !report.error().isEmpty())
            s.message(parent, preparationFailure(report.error()), true);
        return false;
    }
    // The window takes the pages over; the report stays for page setup.
    std::vector<PreparedPage> pages = std::move(report.pagesForWriting());
    // A moved-from vector is valid but in no set state, so it is cleared to leave the report with
    // no pages.
    report.pagesForWriting().clear();
    // The window gets the same seams pointer, and a null one picks the standard seams there too.
    PreviewWindow window(std::move(pages), title, parent, seams);
    // With the report set, page setup can prepare it again; the report outlives the window, which
    // ends with this call.
    window.setReport(&report);
    window.exec();
    return true;
}

} // namespace qev::report
