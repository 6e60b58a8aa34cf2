#pragma once
// The frame of the users and groups windows: a tool bar (refresh, apply, add,
// delete, the window's own actions, close at the right) over one grid whose
// rows mirror the window's editor. The derived window fills the rows and
// forwards edits; this class keeps the enabled states and the close question.

#include "fleet/vQueryCloseDialog.h"
#include "session/uGridSetup.h"

#include <QAction>
#include <QStandardItemModel>

class QToolBar;

class TfAdminGridWindow : public TfQueryCloseDialog {
    Q_OBJECT
public:
    // The refresh action, which the opener runs before showing the window.
    QAction* acRefresh;
    QAction* acSendChanges;
    QAction* acAdd;
    QAction* acDelete;
    QAction* acClose;

    TQevGrid* grid() const { return grid_; }
    QStandardItemModel* model() const { return model_; }

protected:
    TfAdminGridWindow(QWidget* parent, const QString& caption, const QString& addHint,
                      const QString& deleteHint);

    // A tool-bar button of the window's own, placed before the close button.
    QAction* addOwnAction(const QString& name, const QString& hint, QStyle::StandardPixmap icon);

    // The source row that the user has focused, or -1.
    int focusedRow() const { return grid_->focusedSourceRow(); }
    // Rebuilds the rows from the editor with edit forwarding off.
    void showRows();
    virtual void fillRows() = 0;
    virtual bool hasPendingChanges() const = 0;
    // The editor's operations behind the tool bar; true when the rows changed.
    virtual bool refreshRows() = 0;
    virtual bool applyRows() = 0;
    virtual bool addRow() = 0;
    virtual bool removeRow(int row) = 0;
    // An edit of a cell, forwarded to the editor. Not called while rows are filled.
    virtual void cellEdited(QStandardItem* item) = 0;
    virtual void updateActions();

    void beforeCloseQuery() override;

    QToolBar* toolBar_;

private:
    TQevGrid* grid_;
    QStandardItemModel* model_;
    QAction* closeSeparator_;
    bool filling_ = false;
};

// The window over one editor (UsersEditor, GroupsEditor): the tool bar's
// operations and the close question are the editor's.
template <class Editor>
class TfEditorGridWindow : public TfAdminGridWindow {
public:
    Editor& editor() { return editor_; }

protected:
    using TfAdminGridWindow::TfAdminGridWindow;
    bool hasPendingChanges() const override { return editor_.hasPendingChanges(); }
    bool closeQuery() override { return editor_.canClose(); }
    bool refreshRows() override { return editor_.refresh(); }
    bool applyRows() override { return editor_.apply(); }
    bool addRow() override { return editor_.add(); }
    bool removeRow(int row) override { return editor_.removeRow(row); }

    Editor editor_;
};
