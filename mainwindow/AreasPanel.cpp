/*
 * Builds the floating "Áreas" dock, which shows what AreasLayer holds and turns the user's clicks
 * into calls on the layer. Each rowsChanged rebuilds the whole list from layer_.rows(). The alert
 * id is stored under Qt::UserRole in the view column, and focus is kept across rebuilds by that
 * id. The drawing buttons are checkable. Pressing one starts a drawing and shows the colour
 * chooser; releasing it cancels the drawing. When the layer reports drawingEnded, the button is
 * released with its signals blocked, so no cancel goes back to the page. Closing the dock calls
 * panelHidden.
 */
#include "mainwindow/AreasPanel.h"

#include "session/uResourceStrings.h"

#include <QColorDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Column indexes: the shown mark, the active mark and the name.
enum Column { ColView, ColActive, ColName };

// A small round mark: filled when on.
QIcon Mark(const QColor& colour, bool on) {
    // A 16x16 pixmap holding an 11-pixel circle inset by 2.5, so the 1.2-pixel antialiased outline
    // stays inside the pixmap.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The darker outline keeps an unfilled mark visible.
    p.setPen(QPen(colour.darker(150), 1.2));
    p.setBrush(on ? colour : QColor(Qt::transparent));
    p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    return QIcon(pixmap);
}

// The checkable buttons stay down to show a drawing or the edit mode in progress.
QToolButton* ToolButton(const char* name, const char* text, const char* hint, bool checkable) {
    auto* b = new QToolButton;
    b->setObjectName(QLatin1String(name));
    b->setText(QString::fromUtf8(text));
    b->setToolTip(QString::fromUtf8(hint));
    b->setCheckable(checkable);
    return b;
}

} // namespace

AreasPanel::AreasPanel(AreasLayer& layer, QWidget* parent)
    : QDockWidget(QStringLiteral("Áreas"), parent), layer_(layer) {
    setObjectName(QStringLiteral("dpAreas"));
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                QDockWidget::DockWidgetFloatable);
    auto* body = new QWidget;
    sbAddArea = ToolButton("sbAddArea", "Área", "Crear nuevo área de notificación", true);
    sbAddPath = ToolButton("sbAddPath", "Ruta", "Crear nueva ruta de notificación", true);
    sbAddPoint = ToolButton("sbAddPoint", "Punto", "Crear punto de notificación", true);
    sbEditArea = ToolButton("sbEditArea", "Editar",
                            "Activar modo de edición de áreas y rutas de notificación", true);
    btnEditFenceAlert = ToolButton("acEditFenceAlert", "Modificar",
                                   "Modificar datos de la alerta seleccionada", false);
    // The leading spaces set the label apart from the buttons before it.
    lbColor =
        new QLabel(QStringLiteral("    ") + QString::fromUtf8(rsChangeColor) + QLatin1Char(':'));
    lbColor->setObjectName(QStringLiteral("lbColor"));
    cbColor = new QPushButton;
    cbColor->setObjectName(QStringLiteral("cbColor"));
    cbColor->setFixedWidth(40);
    auto* buttons = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{sbAddArea, sbAddPath, sbAddPoint, sbEditArea,
                                                      btnEditFenceAlert, lbColor, cbColor})
        buttons->addWidget(w);
    buttons->addStretch();

    cxgrFenceAlertsTV = new QTreeWidget;
    cxgrFenceAlertsTV->setObjectName(QStringLiteral("cxgrFenceAlertsTV"));
    cxgrFenceAlertsTV->setHeaderLabels({QString(), QString(), QString::fromUtf8(rsName)});
    cxgrFenceAlertsTV->setRootIsDecorated(false);
    // Both mark columns are fixed at 24 pixels, and the name column takes the rest.
    cxgrFenceAlertsTV->header()->setSectionResizeMode(ColView, QHeaderView::Fixed);
    cxgrFenceAlertsTV->header()->setSectionResizeMode(ColActive, QHeaderView::Fixed);
    cxgrFenceAlertsTV->header()->resizeSection(ColView, 24);
    cxgrFenceAlertsTV->header()->resizeSection(ColActive, 24);
    cxgrFenceAlertsTV->header()->setStretchLastSection(true);

    auto* layout = new QVBoxLayout(body);
    layout->addLayout(buttons);
    layout->addWidget(cxgrFenceAlertsTV, 1);
    setWidget(body);
    setMinimumSize(380, 240);

    // The chooser stays hidden until a drawing button goes down.
    ShowAreaColorChooser(false);
    showColour(layer_.colour());

    connect(sbAddArea, &QToolButton::toggled, this,
            [this](bool down) { drawingButton(sbAddArea, AreasLayer::Drawing::Area, down); });
    connect(sbAddPath, &QToolButton::toggled, this, [this](bool down) {
        // Unchecking Point first fires its own toggled(false). That hides the chooser, emits
        // drawingModeChanged(false) and cancels the circle. Only then is the path drawing started
        // and the chooser shown again. The Area button is not released this way.
        if (down && sbAddPoint->isChecked())
            sbAddPoint->setChecked(false);
        drawingButton(sbAddPath, AreasLayer::Drawing::Path, down);
    });
    connect(sbAddPoint, &QToolButton::toggled, this, [this](bool down) {
        if (down && sbAddPath->isChecked())
            sbAddPath->setChecked(false);
        drawingButton(sbAddPoint, AreasLayer::Drawing::Circle, down);
    });
    connect(sbEditArea, &QToolButton::toggled, this, [this](bool down) {
        // Focus goes to the page before the edit mode changes, since the page's tools listen to
        // keys.
        emit pageFocusWanted();
        layer_.setEditMode(down);
    });
    connect(btnEditFenceAlert, &QToolButton::clicked, this,
            [this] { layer_.editAlert(focusedId()); });
    connect(cbColor, &QPushButton::clicked, this, [this] {
        const QColor chosen =
            QColorDialog::getColor(layer_.colour(), this, QStringLiteral("Color"));
        // A cancelled colour dialog returns an invalid colour, and nothing changes.
        if (!chosen.isValid())
            return;
        // cbColor is only visible during a drawing, so its visibility tells the layer whether to
        // send the colour to the page now.
        layer_.setColour(chosen, cbColor->isVisible());
        showColour(chosen);
        emit pageFocusWanted();
    });
    connect(cxgrFenceAlertsTV, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item, int column) {
                // clicking_ blocks a click nested in toggleShown; the scope guard resets it on
                // every way out. The id is read before the call, because the rowsChanged it emits
                // rebuilds the list and deletes this item.
                if (clicking_ || column != ColView)
                    return;
                clicking_ = true;
                const auto open = qScopeGuard([this] { clicking_ = false; });
                layer_.toggleShown(item->data(ColView, Qt::UserRole).toString());
            });
    connect(cxgrFenceAlertsTV, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int column) {
                // A double-click on the view column is left to the single-click toggle; other
                // columns open the editor.
                if (column != ColView)
                    layer_.editAlert(item->data(ColView, Qt::UserRole).toString());
            });
    connect(cxgrFenceAlertsTV, &QTreeWidget::currentItemChanged, this,
            [this] { btnEditFenceAlert->setEnabled(!focusedId().isEmpty()); });
    connect(&layer_, &AreasLayer::rowsChanged, this, &AreasPanel::showRows);
    connect(&layer_, &AreasLayer::drawingEnded, this, &AreasPanel::release);
    connect(&layer_, &AreasLayer::colourChanged, this, &AreasPanel::showColour);
    showRows();
}

void AreasPanel::ShowAreaColorChooser(bool visible) {
    lbColor->setVisible(visible);
    cbColor->setVisible(visible);
}

QString AreasPanel::focusedId() const {
    const QTreeWidgetItem* item = cxgrFenceAlertsTV->currentItem();
    return item ? item->data(ColView, Qt::UserRole).toString() : QString();
}

void AreasPanel::showRows() {
    // The focused id is taken before clear(), which deletes every item and with it the current
    // one.
    const QString focused = focusedId();
    cxgrFenceAlertsTV->clear();
    for (const AreasLayer::Row& row : layer_.rows()) {
        auto* item = new QTreeWidgetItem(cxgrFenceAlertsTV, {QString(), QString(), row.name});
        item->setData(ColView, Qt::UserRole, row.id);
        item->setIcon(ColView, Mark(QColor(30, 110, 200), row.shown));
        item->setToolTip(ColView, AreasLayer::ShownHint(row.shown));
        item->setIcon(ColActive, Mark(QColor(46, 158, 68), row.active));
        item->setToolTip(ColActive, AreasLayer::ActiveHint(row));
        if (row.id == focused)
            cxgrFenceAlertsTV->setCurrentItem(item);
    }
    // If the focused row is no longer listed, no item is current and the button is disabled.
    btnEditFenceAlert->setEnabled(!focusedId().isEmpty());
}

void AreasPanel::drawingButton(QToolButton*, AreasLayer::Drawing kind, bool down) {
    ShowAreaColorChooser(down);
    emit drawingModeChanged(down);
    if (down) {
        emit pageFocusWanted();
        layer_.startDrawing(kind);
    } else {
        layer_.cancelDrawing(kind);
    }
}

void AreasPanel::release(AreasLayer::Drawing kind) {
    QToolButton* button = kind == AreasLayer::Drawing::Area   ? sbAddArea
                          : kind == AreasLayer::Drawing::Path ? sbAddPath
                                                              : sbAddPoint;
    // Released without telling the page to cancel: the page ended it.
    const QSignalBlocker block(button);
    button->setChecked(false);
    ShowAreaColorChooser(false);
    emit drawingModeChanged(false);
}

void AreasPanel::showColour(const QColor& colour) {
    // The colour is shown as the button's background through a style sheet, in #rrggbb form.
    cbColor->setStyleSheet(
        QStringLiteral("background-color: %1; border: 1px solid #555;").arg(colour.name()));
}

void AreasPanel::closeEvent(QCloseEvent* event) {
    // The layer takes the areas off the map and drops pending fetches before the dock closes.
    layer_.panelHidden();
    QDockWidget::closeEvent(event);
}
