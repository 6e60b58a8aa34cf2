#pragma once
// The designer's drawing of the current page: a report page as paper with
// its bands and objects, a dialog page as the window's client area with its
// controls; a grid, the selection with its handles. Objects are placed with
// a click (the class chosen in the palette), moved by dragging and resized by
// the bottom right handle; every change goes through the DesignerModel.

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

signals:
    void selectionChanged();
    void designChanged();
    void placed(); // an object was placed: the palette goes back to selecting
    void failed(const QString& message);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void paintReportPage(QPainter& p, const ReportObject& page);
    void paintDialogPage(QPainter& p, const ReportObject& page);
    void paintControl(QPainter& p, const ReportObject& control);
    void paintGrid(QPainter& p, const QRectF& area);
    QRectF handleRect(const QRectF& pageRect) const;

    DesignerModel& model_;
    QString placing_;
    double zoom_ = 1.0;
    enum class Drag { None, Move, Resize } drag_ = Drag::None;
    QPointF pressPoint_;
    QRectF startGeometry_;
};

} // namespace qev::report
