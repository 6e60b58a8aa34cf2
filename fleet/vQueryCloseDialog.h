#pragma once
// A modal window that asks before it closes: the close button, the window's
// close box and Esc all go through closeQuery().

#include <QDialog>
#include <QStyle>

class QAction;

// An action of a window's tool bar: the hint is its text and tool tip.
QAction* NewHintedAction(QWidget* owner, const QString& name, const QString& hint,
                         QStyle::StandardPixmap icon);

// The window's background takes the skin's form colour.
void UseSkinFormColor(QWidget& window);

class TfQueryCloseDialog : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;
    // Esc: the same question as the close button.
    void reject() override;

protected:
    // True lets the window close.
    virtual bool closeQuery() = 0;
    // Runs before the question, e.g. to commit a cell being edited.
    virtual void beforeCloseQuery() {}
    void closeEvent(QCloseEvent* event) override;
};
