#pragma once
// What the report designer edits, without the window: the report's pages and
// objects, their placement on a grid, property values with the lists to pick
// them from, undo and redo, the script check, the function list by category,
// the data tree, a preview of the design as it stands and saving (through the
// host's callback when it gives one).
//
// Bands of a report page run in the order of their Top; the model keeps them
// stacked in that order, one below the other, whenever a band is added, moved,
// resized, pasted or deleted (a design as loaded is left as it stands). A data
// band moves together with its group and data headers above it and its
// footers, child bands and nested detail bands below it.
//
// The selection is a list: the last object selected is the one whose
// properties show; alignment takes the first one as its reference.

#include "platform/report/Report.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QMap>
#include <QRectF>

#include <functional>
#include <optional>
#include <vector>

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
    ReportObject* selected() const;    // the last one selected; the page when none
    void select(ReportObject* object); // only this one; null: the page
    // The selected objects in the order they were selected (never a page).
    QList<ReportObject*> selection() const;
    bool isSelected(const ReportObject* object) const;
    // The selected objects that are not inside another selected one.
    QList<ReportObject*> outermostSelection() const;
    void toggleSelected(ReportObject* object); // Shift-click
    // The objects of the current page that the rectangle (page coordinates)
    // touches, bands excepted; a container that holds the whole rectangle is
    // left out, its children are taken. Empty rectangle: the selection is emptied.
    void selectArea(const QRectF& area);

    // ---- editing; every change can be undone
    // A new object of the class in the parent (null: where the class belongs
    // on the current page, e.g. a text into the band at the point), its top
    // left corner at `at` in page coordinates, snapped to the grid. Null with
    // a Spanish reason when the class cannot go there.
    // A band goes into the stack where the point falls (between the bands
    // above and below it); without a point after the selected band (a header
    // before it, a footer after it) or, with none selected, at the end (title
    // and headers of the page at the top).
    ReportObject* addObject(const QString& className, std::optional<QPointF> at,
                            ReportObject* parent = nullptr, QString* error = nullptr);
    // A text showing the dataset's field, dropped at the point of a band.
    ReportObject* addFieldText(const QString& dataSet, const QString& field, QPointF at,
                               QString* error = nullptr);
    ReportObject* addPage(Role role); // DialogPage or ReportPage; becomes current
    bool deleteObject(ReportObject* object, QString* error = nullptr);
    bool deleteSelection(QString* error = nullptr); // one undo step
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

    // The object's children as the object tree lists them: the bands of a
    // page in the order they run, before its other children.
    QList<ReportObject*> listedChildren(const ReportObject& object) const;

    // Geometry in page coordinates: a view within its band, a band within the
    // page's body, a control within its dialog page (nested ones add their
    // parent's corner). Empty for objects that are not placed.
    QRectF geometry(const ReportObject* object) const;
    // Moves and resizes to the rectangle (snapped); bands keep their width
    // and left edge. One undo step per call unless inside a gesture.
    void setGeometry(ReportObject* object, const QRectF& rect);
    // The top-most placed object of the current page at the point; null when none.
    ReportObject* objectAt(QPointF point) const;
    // Groups the geometry changes of a drag into one undo step. A band dragged
    // within a gesture takes its place in the stack when the gesture ends; a
    // view moved then goes into the band under its middle, where it is on
    // the page (a move outside a gesture does so at once).
    void beginGesture();
    void endGesture();

    // ---- the selection as a whole (one undo step each; bands are skipped
    // where a band cannot follow, e.g. sideways)
    void moveSelection(QPointF delta);  // arrow keys: by the grid
    void resizeSelection(QSizeF delta); // Shift+arrows
    enum class Align {
        Left,
        Right,
        Top,
        Bottom,
        HorizontalCentres,
        VerticalCentres,
        SameWidth,
        SameHeight,
        SpaceAcross, // even gaps from left to right (three or more)
        SpaceDown,   // even gaps from top to bottom (three or more)
    };
    // To the first selected object; false when fewer than two (three for
    // spacing) placed objects are selected.
    bool align(Align how);

    // ---- clipboard, shared by every design of the run
    bool copy(); // false: nothing to copy
    bool cut(QString* error = nullptr);
    // Into the selected band or container (bands after the selected band),
    // kept where they were, a grid step further when that place is taken;
    // renamed when their names are taken. The pasted objects become the selection.
    bool paste(QString* error = nullptr);
    bool canPaste() const;
    bool duplicate(QString* error = nullptr); // copy and paste beside, clipboard untouched

    // ---- preview
    // Prepares the design as it stands over the host's datasets (and the
    // design's own dataset components) without saving it; the design is left
    // exactly as it was, whatever its script changed while it ran. Empty with
    // the reason when it fails or is cancelled at a dialog page.
    // When none of the host's datasets holds a record (a design is made before
    // there is data), each is replaced for the run by a sample with its fields:
    // three records, and two details for each of them where a dataset is
    // linked to a master; the sets are the host's again afterwards.
    std::optional<std::vector<PreparedPage>> preview(QString* error = nullptr);
    bool sampleShown() const { return sampleShown_; } // the last preview ran over the sample
    // What the last preview's run told (an unknown field, a failing
    // expression), each once, in order: a real run shows it in a box.
    const QStringList& previewErrors() const { return previewErrors_; }

    // Objects snap to this grid, in pixels; the arrow keys move by it.
    static constexpr int gridSize() { return kGrid; }
    double snap(double v) const;

    // ---- undo
    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    bool undo();
    bool redo();
    // Whether the design differs from the one saved last (or given at the
    // start): undoing back to it clears the mark.
    bool isModified() const;

    // ---- pick lists for a property
    // Enumeration names, dataset names, fields of the object's dataset (or its
    // band's), procedures of the script for events; empty for free values.
    QStringList valueChoices(const ReportObject* object, int property) const;
    QStringList scriptProcedures() const;
    // The value as the grid shows it: colours by name where they have one,
    // sets as the names of their members ("[fsBold, fsItalic]"), a band's
    // width as the page gives it.
    QString displayText(const ReportObject* object, int property) const;
    // A property the object takes from where it stands and the author does
    // not set: a band's width, which is its page's.
    bool isFixed(const ReportObject* object, int property) const;
    // Typed editing of the grid's editors, each one undo step: a member of a
    // set on or off, a colour from the picker, a font from the font dialog
    // (Font.Name, Font.Size and Font.Style together).
    bool setSetMember(ReportObject* object, const QString& property, const QString& member, bool on,
                      QString* error = nullptr);
    bool setColor(ReportObject* object, const QString& property, const QColor& color,
                  QString* error = nullptr);
    bool setFont(ReportObject* object, const QFont& font, QString* error = nullptr);
    QFont fontOf(const ReportObject* object) const; // the object's Font.* as a font
    static const QStringList& colorNames();         // clNone, clBlack, ...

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
        QStringList captions; // what each field holds where the dataset says; else empty
    };
    // The host's datasets, then the design's dataset components with the
    // fields each gives (made from its properties; a component that cannot
    // make its data lists none).
    QList<DataNode> dataSets() const;
    QStringList variables() const; // design variables, then the system values

    // ---- saving
    // Through the host's callback; false (with error) when there is none or it refused.
    bool save(QString* error = nullptr);
    void markSaved();

    // The palette: registered classes that may go on a page of the role, by category.
    static QMap<QString, QList<const ClassInfo*>> palette(Role pageRole);

private:
    void checkpoint();
    void pushUndo(std::unique_ptr<ReportObject> design);
    void place(ReportObject* object, const QRectF& rect, bool onGrid);
    QList<ReportObject*> placedSelection(bool bands) const;
    // Bands of a report page in running order, and putting them in one.
    std::vector<ReportObject*> bandOrder(const ReportObject* page) const;
    void stack(const std::vector<ReportObject*>& order);
    void finishBandMove();
    QList<ReportObject*> pasteInto(const std::vector<std::unique_ptr<ReportObject>>& clips,
                                   bool beside, QString* error);
    void restore(std::unique_ptr<ReportObject> design);
    // Undo or redo: the design as it stands goes onto `to`, the last of
    // `from` takes its place; false when `from` is empty.
    bool step(std::vector<std::unique_ptr<ReportObject>>& from,
              std::vector<std::unique_ptr<ReportObject>>& to);
    QString uniqueName(const QString& base) const;
    ReportObject* findPath(const QString& name) const;
    ReportObject* containerAt(Role role, QPointF point) const;
    QPointF origin(const ReportObject* object) const; // page coordinates of its parent's corner

    // Registered datasets that no dataset component of the design made.
    QStringList hostDataSetNames() const;
    QStringList componentFields(ReportObject& component) const;

    Report& report_;
    DesignerOptions options_;
    bool sampleShown_ = false;
    QStringList madeNames_; // the sets the components made in the last preview
    QStringList previewErrors_;
    // A component's fields by its name, with its properties' texts they came from.
    mutable QHash<QString, std::pair<QString, QStringList>> componentFields_;
    QString page_;         // names of the current page and selection
    QStringList selected_; // (objects are replaced by undo)
    int pageIndex_ = 0;
    std::vector<std::unique_ptr<ReportObject>> undo_, redo_;
    int gesture_ = 0;
    bool gestureSaved_ = false;
    bool modified_ = false;
    QString savedText_; // the design as saved last
    static constexpr int kGrid = 4;
    QStringList movedViews_; // views moved within the gesture: their band is found at its end
    void settleViews();
    // A band being dragged: its name and the running order before the drag.
    QString movingBand_;
    QStringList orderBeforeMove_;
};

} // namespace qev::report
