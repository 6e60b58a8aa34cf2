#pragma once
// What the report designer edits, without the window: the report's pages and
// objects, their placement on a grid, property values with the lists to pick
// them from, undo and redo, the script check, the function list by category,
// the data tree and saving (through the host's callback when it gives one).

#include "Report.h"

#include <QMap>
#include <QRectF>

#include <functional>
#include <optional>

namespace qev::report {

struct DesignerOptions {
    // Saves the design text; true when it was saved. Without it the window
    // saves to a file of the user's choice.
    std::function<bool(const QString& designText)> save;
    // Whether the window offers a new design and opening one from a file.
    bool allowNewAndOpen = true;
};

class DesignerModel {
public:
    DesignerModel(Report& report, DesignerOptions options = {});

    Report& report() const { return report_; }
    ReportObject& root() const { return report_.root(); }
    const DesignerOptions& options() const { return options_; }

    // ---- pages and selection (both survive undo by name)
    QList<ReportObject*> pages() const; // dialog, report and data pages in design order
    ReportObject* currentPage() const;
    void setCurrentPage(ReportObject* page);
    ReportObject* selected() const;
    void select(ReportObject* object); // null: the page

    // ---- editing; every change can be undone
    // A new object of the class in the parent (null: where the class belongs
    // on the current page, e.g. a text into the band at the point), its top
    // left corner at `at` in page coordinates, snapped to the grid. Null with
    // a Spanish reason when the class cannot go there.
    ReportObject* addObject(const QString& className, QPointF at, ReportObject* parent = nullptr,
                            QString* error = nullptr);
    ReportObject* addPage(Role role); // DialogPage or ReportPage; becomes current
    bool deleteObject(ReportObject* object, QString* error = nullptr);
    // A property from its text as the design writes it (enumeration names,
    // True/False, numbers); a Name must be a new identifier.
    bool setProperty(ReportObject* object, const QString& property, const QString& text,
                     QString* error = nullptr);
    // A picture property from an image file; an empty path removes the
    // picture. False with a Spanish reason when the file cannot be read or
    // holds no image.
    bool loadPicture(ReportObject* object, const QString& property, const QString& path,
                     QString* error = nullptr);
    bool setScript(const QString& text); // the report's ScriptText
    void newDesign();
    bool loadDesign(const QString& text, QString* error = nullptr);

    // Geometry in page coordinates: a view within its band, a band within the
    // page's body, a control within its dialog page (nested ones add their
    // parent's corner). Empty for objects that are not placed.
    QRectF geometry(const ReportObject* object) const;
    // Moves and resizes to the rectangle (snapped); bands keep their width
    // and left edge. One undo step per call unless inside a gesture.
    void setGeometry(ReportObject* object, const QRectF& rect);
    // The top-most placed object of the current page at the point; null when none.
    ReportObject* objectAt(QPointF point) const;
    // Groups the geometry changes of a drag into one undo step.
    void beginGesture();
    void endGesture();

    int gridSize() const { return grid_; }
    void setGridSize(int pixels) { grid_ = std::max(1, pixels); }
    double snap(double v) const;

    // ---- undo
    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    bool undo();
    bool redo();
    bool isModified() const { return modified_; }

    // ---- pick lists for a property
    // Enumeration names, dataset names, fields of the object's dataset (or its
    // band's), procedures of the script for events; empty for free values.
    QStringList valueChoices(const ReportObject* object, int property) const;
    QStringList scriptProcedures() const;
    // The value as the grid shows it: colours by name where they have one.
    QString displayText(const ReportObject* object, int property) const;
    static const QStringList& colorNames(); // clNone, clBlack, ...

    // ---- script, functions, data
    // Compiles the text with the host's declarations; the error (with the
    // line) when it does not compile.
    std::optional<script::ErrorInfo> checkScript(const QString& text) const;
    static QString checkMessage(const std::optional<script::ErrorInfo>& error);
    // The functions scripts may call, by category (declared ones included).
    QMap<QString, QList<script::FunctionInfo>> functionsByCategory() const;
    struct DataNode {
        QString name;
        QStringList fields;
    };
    QList<DataNode> dataSets() const; // the report's and the design's dataset components
    QStringList variables() const;    // design variables, then the system values

    // ---- saving
    // Through the host's callback; false (with error) when there is none or it refused.
    bool save(QString* error = nullptr);
    void markSaved() { modified_ = false; }

    // The palette: registered classes that may go on a page of the role, by category.
    static QMap<QString, QList<const ClassInfo*>> palette(Role pageRole);

private:
    void checkpoint();
    void restore(std::unique_ptr<ReportObject> design);
    QString uniqueName(const QString& base) const;
    ReportObject* findPath(const QString& name) const;
    ReportObject* containerAt(Role role, QPointF point) const;
    QPointF origin(const ReportObject* object) const; // page coordinates of its parent's corner

    Report& report_;
    DesignerOptions options_;
    QString page_;     // names of the current page and selection
    QString selected_; // (objects are replaced by undo)
    int pageIndex_ = 0;
    std::vector<std::unique_ptr<ReportObject>> undo_, redo_;
    int gesture_ = 0;
    bool gestureSaved_ = false;
    bool modified_ = false;
    int grid_ = 4;
};

} // namespace qev::report
