#include "vPreview.h"

#include "Report.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace qev::report {

namespace {

class StandardProgress : public PreviewSeams::Progress {
public:
    StandardProgress(QWidget* parent, const QString& title)
        : dialog_(QString(), QStringLiteral("Cancelar"), 0, 100, parent) {
        dialog_.setWindowTitle(title);
        dialog_.setWindowModality(Qt::WindowModal);
        dialog_.setMinimumDuration(400);
        dialog_.setAutoReset(false);
        dialog_.setAutoClose(false);
        dialog_.setMinimumWidth(320);
    }
    bool step(const QString& text, int done, int count) override {
        dialog_.setLabelText(text);
        dialog_.setMaximum(std::max(count, 0));
        dialog_.setValue(count > 0 ? std::min(done, count) : 0);
        QCoreApplication::processEvents();
        return !dialog_.wasCanceled();
    }

private:
    QProgressDialog dialog_;
};

class StandardSeams : public PreviewSeams {
public:
    QString exportFileName(QWidget* parent, const QString& filter,
                           const QString& suggested) override {
        // An export replaces a file of the same name without asking.
        return QFileDialog::getSaveFileName(parent, QStringLiteral("Exportar"), suggested, filter,
                                            nullptr, QFileDialog::DontConfirmOverwrite);
    }
    bool choosePrinter(QWidget* parent, QPrinter& printer, int pageCount) override {
        QPrintDialog dialog(&printer, parent);
        dialog.setWindowTitle(QStringLiteral("Imprimir"));
        dialog.setMinMax(1, std::max(1, pageCount));
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
        return dialog.exec() == QDialog::Accepted;
    }
    void message(QWidget* parent, const QString& text, bool error) override {
        if (error)
            QMessageBox::warning(parent, QStringLiteral("Error"), text);
        else
            QMessageBox::information(parent, QStringLiteral("Información"), text);
    }
    std::unique_ptr<Progress> progress(QWidget* parent, const QString& title) override {
        return std::make_unique<StandardProgress>(parent, title);
    }
};

// A file name from a title: letters, digits, blanks and a few signs.
QString fileNameFrom(const QString& title) {
    QString out;
    for (const QChar c : title)
        out += c.isLetterOrNumber() || c == QLatin1Char(' ') || c == QLatin1Char('-') ||
                       c == QLatin1Char('_')
                   ? c
                   : QLatin1Char('_');
    out = out.trimmed();
    return out.isEmpty() ? QStringLiteral("informe") : out;
}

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

PreviewSeams& standardPreviewSeams() {
    static StandardSeams seams;
    return seams;
}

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
    setAutoFillBackground(false);
}

void PreviewPageView::setScale(double scale) {
    scale_ = scale;
    resize(sizeHint());
    updateGeometry();
    update();
}

QSize PreviewPageView::sizeHint() const {
    if (model_.currentPage() < 0)
        return QSize(200, 200);
    const QSizeF s = model_.pages()[size_t(model_.currentPage())].size * scale_;
    return QSize(int(std::ceil(s.width() + 2 * PreviewModel::kMargin)),
                 int(std::ceil(s.height() + 2 * PreviewModel::kMargin)));
}

QRectF PreviewPageView::pageRect() const {
    const QSizeF s = model_.pages()[size_t(model_.currentPage())].size * scale_;
    const double x = std::max(PreviewModel::kMargin, (width() - s.width()) / 2);
    return QRectF(QPointF(std::floor(x), PreviewModel::kMargin), s);
}

void PreviewPageView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0x80, 0x86, 0x8c));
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
    auto* exportButton =
        toolButton(bar, st->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("Exportar"),
                   QStringLiteral("Exportar el informe a un archivo"));
    exportButton->setPopupMode(QToolButton::InstantPopup);
    auto* exportMenu = new QMenu(exportButton);
    for (const Exporter& e : exporters())
        exportMenu->addAction(e.name + QStringLiteral("…"), this, [this, &e] { exportTo(e); });
    exportButton->setMenu(exportMenu);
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
    for (int step : PreviewModel::zoomSteps())
        zoomBox_->addItem(QStringLiteral("%1 %").arg(step), step);
    bar->addWidget(zoomBox_);
    auto* zoomInButton = toolButton(bar, QIcon::fromTheme(QStringLiteral("zoom-in")),
                                    QStringLiteral("+"), QStringLiteral("Ampliar (Ctrl++)"));
    connect(zoomBox_, &QComboBox::activated, this, [this](int i) {
        if (i == 0)
            setZoom(PreviewModel::Zoom::WholePage);
        else if (i == 1)
            setZoom(PreviewModel::Zoom::PageWidth);
        else
            setZoom(PreviewModel::Zoom::Percent, zoomBox_->itemData(i).toInt());
    });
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
    searchEdit_->setMaximumWidth(200);
    bar->addWidget(searchEdit_);
    auto* findButton = toolButton(bar, QIcon::fromTheme(QStringLiteral("edit-find")),
                                  QStringLiteral("Buscar siguiente"),
                                  QStringLiteral("Buscar la siguiente aparición (F3)"));
    connect(searchEdit_, &QLineEdit::returnPressed, this, [this] { searchNext(); });
    connect(findButton, &QToolButton::clicked, this, [this] { searchNext(); });

    auto* spacer = new QWidget(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    auto* closeButton =
        toolButton(bar, st->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("Cerrar"),
                   QStringLiteral("Cerrar la vista previa"));
    connect(closeButton, &QToolButton::clicked, this, &QDialog::reject);

    scroll_ = new QScrollArea(this);
    scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll_->setBackgroundRole(QPalette::Dark);
    view_ = new PreviewPageView(model_, scroll_);
    scroll_->setWidget(view_);
    scroll_->setWidgetResizable(false);

    status_ = layOutToolWindow(this, bar, scroll_);
    resize(900, 760);
    refresh();
}

QSizeF PreviewWindow::viewport() const {
    // The scroll bars' room is kept free so that fitting never makes them appear.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QSize s = scroll_->size();
    return QSizeF(std::max(50, s.width() - bar - 4), std::max(50, s.height() - 4));
}

void PreviewWindow::relayout() {
    view_->setScale(model_.scale(viewport()));
    QSize s = view_->sizeHint();
    s.setWidth(std::max(s.width(), scroll_->viewport()->width()));
    if (model_.pageCount() == 0)
        s.setHeight(std::max(s.height(), scroll_->viewport()->height()));
    view_->resize(s);
    refresh();
}

void PreviewWindow::refresh() {
    updating_ = true;
    const int n = model_.pageCount();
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
        zoomBox_->setCurrentIndex(zoomBox_->findData(model_.zoomPercent()));
        break;
    }
    status_->setText(model_.pageText() +
                     QStringLiteral("   ·   Zoom %1 %").arg(std::lround(view_->scale() * 100)));
    updating_ = false;
    view_->update();
}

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
    showPage(model_.pageCount() - 1);
}

void PreviewWindow::setZoom(PreviewModel::Zoom mode, int percent) {
    if (mode == PreviewModel::Zoom::Percent)
        model_.setZoomPercent(percent);
    else
        model_.setZoomMode(mode);
    relayout();
}

void PreviewWindow::showMatch() {
    const QRectF r = model_.highlight(model_.currentPage());
    if (!r.isNull())
        scroll_->ensureVisible(int((r.center().x()) * view_->scale()),
                               int((r.center().y() + PreviewModel::kMargin) * view_->scale()), 50,
                               80);
}

bool PreviewWindow::search(const QString& text) {
    searchEdit_->setText(text);
    if (text.isEmpty())
        return false;
    const bool found = model_.find(text);
    relayout();
    if (!found)
        seams_.message(this, QStringLiteral("No se encontró el texto «%1».").arg(text), false);
    showMatch();
    return found;
}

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
    progress.reset();
    if (!ok && !error.isEmpty())
        seams_.message(this, error, true);
    return ok;
}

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
    options.progress = [&](int page, int pages) {
        return progress->step(QStringLiteral("Exportando página %1 de %2…").arg(page).arg(pages),
                              page - 1, pages);
    };
    options.title = title_;
    options.mailClient = seams_.mailClient();
    QString error;
    const bool ok = exporter.write(model_.pages(), path, &error, options);
    progress.reset();
    if (!ok)
        seams_.message(this, error, true);
    else if (exporter.filter.isEmpty())
        status_->setText(QStringLiteral("%1: hecho").arg(exporter.name));
    else
        status_->setText(QStringLiteral("Exportado a %1").arg(QDir::toNativeSeparators(path)));
    return ok;
}

void PreviewWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    relayout();
}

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

bool previewReport(Report& report, const QString& title, QWidget* parent, PreviewSeams* seams) {
    PreviewSeams& s = seams ? *seams : standardPreviewSeams();
    bool ok = false;
    {
        auto progress = s.progress(parent, QStringLiteral("Preparando el informe"));
        report.setProgressHandler([&](int pages) {
            return progress->step(QStringLiteral("Preparando el informe… página %1").arg(pages + 1),
                                  0, 0);
        });
        ok = report.prepare();
        report.setProgressHandler({});
    }
    if (!ok) {
        if (!report.cancelled() && !report.error().isEmpty())
            s.message(parent,
                      QStringLiteral("No se pudo preparar el informe.\n\n") + report.error(), true);
        return false;
    }
    PreviewWindow window(report.preparedPages(), title, parent, seams);
    window.exec();
    return true;
}

} // namespace qev::report
