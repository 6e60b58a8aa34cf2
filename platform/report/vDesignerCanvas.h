#pragma once
// The designer's drawing of the current page: a report page as paper with
// its bands and objects, a dialog page as the window's client area with its
// controls; a grid, the selection with its handles. Objects are placed with
// a click (the class chosen in the palette; a band goes into the stack where
// the click falls), moved by dragging (all the selected ones together) and
// resized by the bottom right handle; Shift-click adds to the selection or
// takes out of it, dragging from an empty place (or from a band not
// selected) selects with a rubber band; a selected band is dragged (from
// anywhere on it, its objects too) to another place in the stack; an object
// dropped over another band goes into that band. Arrow keys move by the grid, Shift+arrows
// resize. A field dragged from the data tree drops as a text showing it.
// Every change goes through the DesignerModel.

#include "vDesignerModel.h"

#include <QWidget>

namespace qev::report {

class DesignerCanvas : public QWidget {
    Q_OBJECT
public:
    explicit DesignerCanvas(DesignerModel& model, QWidget* parent = nullptr);

    // The class placed by the next click; empty: clicks select.
    void setPlacing(const QString& className) { placing_ = className; }
    const QString& placing() const { return placing_; }
    double zoom() const { return zoom_; }
    void setZoom(double zoom);
    QSize sizeHint() const override;
    QPointF toPage(QPointF widgetPoint) const;
    QPointF toWidget(QPointF pagePoint) const;
    void refresh(); // after the model changed
    // What the data tree's drag carries: the dataset and the field.
    static QString fieldMimeType();

signals:
    void selectionChanged();
    void designChanged();
    void moving(); // a drag moved or resized the selection; designChanged follows at its end
    void placed(); // an object was placed: the palette goes back to selecting
    void failed(const QString& message);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void paintReportPage(QPainter& p, const ReportObject& page);
    void paintDialogPage(QPainter& p, const ReportObject& page);
    void paintControl(QPainter& p, const ReportObject& control);
    void paintGrid(QPainter& p, const QRectF& area);
    QRectF handleRect(const QRectF& pageRect) const;

    DesignerModel& model_;
    QString placing_;
    double zoom_ = 1.0;
    enum class Drag { None, Move, Resize, Rubber } drag_ = Drag::None;
    QPointF pressPoint_;
    QRectF startGeometry_;
    QList<QPair<QString, QRectF>> startGeometries_; // of every object being moved
    QRectF rubber_;                                 // page coordinates
    // What a plain click (no move) selects: a band pressed while not selected,
    // or an object pressed inside the selected band.
    QString pressedBand_;
};

} // namespace qev::report
