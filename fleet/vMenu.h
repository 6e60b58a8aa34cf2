#pragma once
// "Menú": the editor of one vehicle's menu of predefined driver messages.

#include "fleet/uMenuEditor.h"
#include "fleet/vQueryCloseDialog.h"

class QAction;
class QComboBox;
class QToolButton;
class QTreeWidget;

class TfMenu : public TfQueryCloseDialog {
    Q_OBJECT
public:
    explicit TfMenu(QWidget* parent = nullptr);
    ~TfMenu() override;

    void FillPlates(const QStringList& plates);
    void SetRoutes(const WebServiceGPS::ArrayOfRoute* routes) { editor_.SetRoutes(routes); }
    // Switches to plate (asking about pending changes) and shows both lists.
    void SelectPlate(const QString& plate);
    MenuEditor& editor() { return editor_; }

    // The order of the focused menu entry, or 0.
    int focusedOrder() const;
    void focusOrder(int order);

    QComboBox* cbPlates;
    QTreeWidget* cxtlTasks;
    QTreeWidget* cxtlMenu;
    QToolButton* sbAddSelected;
    QAction* acAdd;
    QAction* acDelete;
    QAction* acDeleteAll;
    QAction* acMoveUp;
    QAction* acMoveDown;
    QAction* acSave;

protected:
    bool closeQuery() override;
    void beforeCloseQuery() override;

private:
    void ShowMenu();
    void ShowAvailableMessages();
    void addSelected();
    void move(bool up);
    void updateActions();
    MenuEditor editor_;
    bool filling_ = false;
};

// Opens the editor for plate with the pending tasks and the fleet's plates,
// modally; only one at a time: while one is open it is brought to the front
// and the result is false.
bool ShowMenuEditor(QWidget* owner, const QString& plate, const WebServiceGPS::ArrayOfRoute& routes,
                    const QStringList& plates);
