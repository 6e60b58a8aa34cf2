#pragma once
// The main window's widgets: the bar with its actions, the vehicle list, the
// task-list panel with its toggle strip, the map view, the debug log, the
// legend and the please-wait panel. It lays them out and shows what it is
// told; the window wires them to its layers.

#include "mainwindow/MainWindowRules.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QTimer>
#include <array>

class QAction;
class QActionGroup;
class QComboBox;
class QDate;
class QDateEdit;
class QFrame;
class QLabel;
class QMainWindow;
class QPlainTextEdit;
class QSplitter;
class QToolBar;
class QToolButton;
class QVBoxLayout;
class QWidget;

class MainWindowWidgets : public QObject {
    Q_OBJECT
public:
    // Builds the widgets into window; with ownView the map view is a web
    // view, else a plain widget (a test's page draws nowhere).
    MainWindowWidgets(QMainWindow& window, bool ownView);

    QAction* action(MainAction id) const { return actions_[std::size_t(id)]; }
    // The map view ("Chromium1").
    QWidget* mapView() const { return mapView_; }
    // Puts a bar above the map (the address bar).
    void addBarAboveMap(QWidget* bar);

    // Captions and hints from the text table.
    void applyTexts();
    // The enabling rules' result.
    void applyStates(const MainWindowControlStates& states);
    // Place selection shows only the map.
    void showOnlyTheMap();
    void setBarVisible(bool visible);
    void setVersionText(const QString& text);
    void setLogVisible(bool visible);

    // The vehicle list: its entries and icon files, the picture of each icon
    // file that has one, and the entry shown (-1: none).
    void setPlateEntries(const QStringList& entries, const QStringList& iconFiles,
                         const QHash<QString, QImage>& pictures, int current);
    void showSelection(int entry, const QString& tooltip);
    // The "show on the map" choice: every vehicle, or the selected one only.
    void setShowOnlySelected(bool only);
    // The icon flies from the pointer to the vehicle list.
    void animatePlateIcon(const QString& fileName);

    // The debug log: a new line; the last line replaced.
    void appendLogLine(const QString& line);
    void replaceLastLogLine(const QString& line);

    void showPleaseWait(const QString& text);
    void hidePleaseWait();
    QString pleaseWaitText() const;
    bool isPleaseWaitShown() const;

    // The GPS-read search: the range label, and the day chosen in the bar's
    // date edit (whose changes are told by searchDateChanged).
    void setSearchRange(const QString& caption, const QString& hint);
    QString searchRangeText() const;
    QDate searchDate() const;
    bool isSearchDateEnabled() const;

    bool isTaskListOpen() const { return taskListOpen_; }
    void setTaskListOpen(bool open);

signals:
    // The user chose a vehicle-list entry (index), or closed the list on one.
    void plateEntryChosen(int entry);
    void plateListClosedUp();
    void showOnlySelectedChosen(bool only);
    // The task list is wanted (toggle opened, debug log double-clicked).
    void taskListWanted();
    void searchDateChanged(const QDate& day);
    // A label of the bottom bar that opens a page was clicked (its object name).
    void linkLabelClicked(const QString& name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The strip's, the handle's and the toggle action's texts for the state.
    void showTaskListState(bool open);
    void applyIcons();
    void buildBar();
    void buildCentre();
    QToolButton* menuButton(const QString& name, const QString& text,
                            std::initializer_list<int> entries);
    void iconFlightStep();
    // A bottom-bar label that reads as a link and tells its clicks.
    QLabel* makeLinkLabel(const QString& name, const QString& text);

    QMainWindow& window_;
    bool ownView_;
    std::array<QAction*, kMainActionCount> actions_{};
    // The bar items that are not actions, by object name.
    QHash<QString, QAction*> items_;
    bool taskListOpen_ = false;
    QToolBar* dxRibbon1_ = nullptr;
    QLabel* searchRange_ = nullptr;
    QDateEdit* searchDate_ = nullptr;
    QAction* layerBar_ = nullptr;
    QComboBox* cbPlates_ = nullptr;
    QActionGroup* cxBarEditItem4_ = nullptr;
    QLabel* lbPlateSelected_ = nullptr;
    QLabel* flyingIcon_ = nullptr;
    QList<QPoint> flightPath_;
    QTimer iconFlight_;
    QWidget* pLeft_ = nullptr;
    QToolButton* sbSplitter_ = nullptr;
    QSplitter* cxSplitter1_ = nullptr;
    QWidget* mapView_ = nullptr;
    QVBoxLayout* mapLayout_ = nullptr;
    QPlainTextEdit* mJSMsg_ = nullptr;
    QSplitter* logSplitter_ = nullptr;
    QFrame* pLegend_ = nullptr;
    QLabel* lbLegend_ = nullptr;
    QLabel* lbVersion_ = nullptr;
    QList<QLabel*> linkLabels_;
    QFrame* messagePanel_ = nullptr;
    QLabel* laMessage_ = nullptr;
};
