#pragma once
// The designer's property grid: one row per published property of the
// selected object (Name first), edited in place. Enumerations, booleans,
// datasets, fields and events pick from a list; sets (Font.Style,
// Frame.Typ) are a list of check marks; colours pick from the named colours
// or a colour picker; Font.Name opens a font dialog that sets name, size and
// style; texts of several lines open a larger editor. Values go to the
// DesignerModel, which checks them.

#include "vDesignerModel.h"

#include <QTableWidget>

#include <functional>
#include <optional>

namespace qev::report {

class DesignerProps : public QTableWidget {
    Q_OBJECT
public:
    explicit DesignerProps(DesignerModel& model, QWidget* parent = nullptr);

    void showObject(ReportObject* object); // null: empty grid
    ReportObject* object() const { return object_; }
    // The row of a property (Name is row 0); -1 when not shown.
    int rowOf(const QString& property) const;
    // Sets the property as if typed in its cell; false with the model's reason.
    bool edit(const QString& property, const QString& text);
    using QTableWidget::edit; // the view's own editing stays reachable
    // Where the "…" of a picture asks for an image file (empty: cancelled).
    void setPictureChooser(std::function<QString(QWidget* parent)> choose) {
        choosePicture_ = std::move(choose);
    }
    // The colour picker and the font dialog (an invalid colour, or nothing:
    // cancelled); Qt's dialogs unless set.
    void setColorChooser(std::function<QColor(QWidget* parent, const QColor& current)> choose) {
        chooseColor_ = std::move(choose);
    }
    void setFontChooser(
        std::function<std::optional<QFont>(QWidget* parent, const QFont& current)> choose) {
        chooseFont_ = std::move(choose);
    }

signals:
    void changed(); // a value was set
    void failed(const QString& message);

private:
    void commit(const QString& property, const QString& text);
    QWidget* editorFor(int property);

    DesignerModel& model_;
    ReportObject* object_ = nullptr;
    bool filling_ = false;
    std::function<QString(QWidget*)> choosePicture_;
    std::function<QColor(QWidget*, const QColor&)> chooseColor_;
    std::function<std::optional<QFont>(QWidget*, const QFont&)> chooseFont_;
};

} // namespace qev::report
