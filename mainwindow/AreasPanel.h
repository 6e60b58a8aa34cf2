#pragma once
// The floating areas panel "Áreas": the drawing buttons, the edit mode, the
// colour for new drawings and the list of alerts with their shown and active
// marks. It shows the areas layer and passes the user's clicks to it.

#include "mainwindow/AreasLayer.h"

#include <QDockWidget>

class QLabel;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

class AreasPanel : public QDockWidget {
    Q_OBJECT
public:
    AreasPanel(AreasLayer& layer, QWidget* parent = nullptr);

    QToolButton* sbAddArea;
    QToolButton* sbAddPath;
    QToolButton* sbAddPoint;
    QToolButton* sbEditArea;
    QToolButton* btnEditFenceAlert;
    QLabel* lbColor;
    QPushButton* cbColor;
    QTreeWidget* cxgrFenceAlertsTV;

    // Shows or hides the colour chooser (while a drawing is made).
    void ShowAreaColorChooser(bool visible);
    // The id of the focused row; empty without one.
    QString focusedId() const;

signals:
    // The map page should take the keyboard (drawing tools listen to keys).
    void pageFocusWanted();
    // Drawing starts (cursor) or ends.
    void drawingModeChanged(bool drawing);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showRows();
    void drawingButton(QToolButton* button, AreasLayer::Drawing kind, bool down);
    void release(AreasLayer::Drawing kind);
    void showColour(const QColor& colour);

    AreasLayer& layer_;
    bool clicking_ = false;
};
