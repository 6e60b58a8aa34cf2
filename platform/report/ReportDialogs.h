#pragma once
// Dialog pages as Qt widgets. A dialog page becomes a widget of its client
// size holding a widget per control, placed as designed; while the widgets
// live, each control's object reads and writes its widget (a script that sets
// Edit1.Text changes the edit, one that reads it gets what the user typed) and
// the widgets' events run the script procedures their objects name, with the
// object as Sender. A choice's change event (a combo box's OnChange, a list
// box's OnChange and OnClick, a date edit's OnChange) runs for the user's
// changes only, never for a value the script sets; an edit's and a memo's
// OnChange run for every change of their text.
//
// The page widget can be placed in a window's page control (the windows
// designed by customers) or shown in a modal host. A button with a modal
// result closes the top-level dialog it sits in with that result, wherever
// the page is embedded.

#include "platform/report/Report.h"
#include "platform/report/ReportClasses.h"

#include <QDialog>
#include <QWidget>

#include <functional>

namespace qev::report {

// The widget of one dialog page; its controls are bound while it lives.
class DialogPageWidget : public QWidget {
    Q_OBJECT
public:
    DialogPageWidget(Report& report, ReportObject& page, QWidget* parent = nullptr);
    ~DialogPageWidget() override;

    ReportObject& page() const { return page_; }
    QString caption() const;
    QSize clientSize() const; // the page's designed client size
    bool hasControls() const;
    // The widget built for a control of the page (null when it has none).
    QWidget* widgetOf(const ReportObject& control) const;

private:
    QWidget* build(ReportObject& control, QWidget* parent);
    Report& report_;
    ReportObject& page_;
    QHash<const ReportObject*, QWidget*> widgets_;
};

// Makes the widget of one of the program's own dialog controls (child of
// parent) and binds it to the object: the page widget binds the common
// properties and events, and asks the object's peer, when the maker set one,
// for the rest.
using ControlWidgetMaker = std::function<QWidget*(ReportObject& object, QWidget* parent)>;

// The makers of the program's own dialog controls, by class name (any case),
// registered beside their classes (ClassRegistry) and on the GUI thread. A
// class without a maker of its own takes its nearest ancestor's.
void registerControlWidget(const QString& className, ControlWidgetMaker make);
void unregisterControlWidget(const QString& className);
// The maker for a class; null for the standard controls, which the page
// widget builds itself.
const ControlWidgetMaker* controlWidgetMaker(const ClassInfo& cls);

// The visible dialog pages of a report, in page order.
QList<ReportObject*> dialogPages(const Report& report);

// Shows dialog pages in a modal dialog of their client size, captioned with
// the page's caption: OnShow before, OnActivate once shown, OnHide after.
// Closing the window without a modal result answers mrCancel.
class ModalDialogRunner : public DialogRunner {
public:
    explicit ModalDialogRunner(QWidget* parent = nullptr) : parent_(parent) {}
    int showModal(Report& report, ReportObject& dialogPage) override;

private:
    QWidget* parent_;
};

} // namespace qev::report
