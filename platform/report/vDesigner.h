#pragma once
// The report designer: a modal window over a report. Left, the object tree
// and the property grid; in the middle the palette of the page's classes, one
// tab per page (the canvas) and the script; right, the data tree (fields drag
// onto bands) and the functions scripts may call by category. Above, the
// commands: saving (through the host's callback when it gives one; New and
// Open only when the host allows them), undo, the clipboard, alignment and a
// preview of the design as it stands over the host's data. Escape never
// closes the window. The work is done by DesignerModel; modal boxes, file
// dialogs and the preview window go through DesignerSeams.

#include "vDesignerModel.h"

#include <QDialog>

class QAction;
class QLabel;
class QScrollArea;
class QTabBar;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace qev::report {

class DesignerCanvas;
class DesignerProps;
class ScriptEditor;

class DesignerSeams {
public:
    virtual ~DesignerSeams() = default;
    virtual void message(QWidget* parent, const QString& text, bool error) = 0;
    // Yes 6, No 7, Cancel 2 (the numbering of the program's boxes).
    virtual int askSaveChanges(QWidget* parent) = 0;
    virtual QString openFileName(QWidget* parent) = 0; // empty: cancelled
    virtual QString saveFileName(QWidget* parent) = 0;
    // An image file for a picture property; empty: cancelled.
    virtual QString openPictureName(QWidget* parent);
    // Shows the prepared pages modally in the preview window.
    virtual void showPreview(QWidget* parent, std::vector<PreparedPage> pages,
                             const QString& title);
};
DesignerSeams& standardDesignerSeams();

class DesignerWindow : public QDialog {
    Q_OBJECT
public:
    DesignerWindow(Report& report, DesignerOptions options = {}, QWidget* parent = nullptr,
                   DesignerSeams* seams = nullptr);
    ~DesignerWindow() override;

    DesignerModel& model() { return model_; }
    DesignerCanvas* canvas() const { return canvas_; }
    DesignerProps* properties() const { return props_; }
    ScriptEditor* scriptEditor() const { return script_; }
    QTreeWidget* objectTree() const { return objects_; }
    QTreeWidget* functionTree() const { return functions_; }
    QTreeWidget* dataTree() const { return data_; }
    QToolBar* palette() const { return palette_; }
    QString statusText() const; // the status line: the selection's place and size
    QAction* action(const QString& objectName) const; // "acSave", "acNew", ...

    // The window's commands, also reached from its tool bar.
    bool save();
    bool checkScript(); // compiles the script tab's text; marks the error's line
    void undo();
    void redo();
    void showPage(int index); // a page tab; the last tab is the script
    void showScript();
    bool preview(); // false with a message when the design does not prepare

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

private:
    void buildActions(QToolBar* bar, QToolBar* arrange);
    void rebuildAll(); // after a change of the whole design
    void rebuildTabs();
    void rebuildObjects();
    void rebuildPalette();
    void rebuildData();
    void rebuildFunctions();
    void syncSelection();
    void designChanged();
    void updateActions();
    void updateStatus();
    void commitScript();
    void failed(const QString& message);
    bool confirmClose();

    DesignerModel model_;
    DesignerSeams& seams_;
    QTabBar* tabs_ = nullptr; // one tab per page, the last one the script
    QScrollArea* canvasScroll_ = nullptr;
    DesignerCanvas* canvas_ = nullptr;
    ScriptEditor* script_ = nullptr;
    QLabel* scriptStatus_ = nullptr;
    DesignerProps* props_ = nullptr;
    QTreeWidget* objects_ = nullptr;
    QTreeWidget* data_ = nullptr;
    QTreeWidget* functions_ = nullptr;
    QToolBar* palette_ = nullptr;
    QLabel* status_ = nullptr;
    QList<QAction*> actions_;
    QList<DesignerModel::DataNode> shownData_; // what the data tree shows
    QStringList shownVariables_;
    bool syncing_ = false;
    bool closing_ = false;
};

} // namespace qev::report
