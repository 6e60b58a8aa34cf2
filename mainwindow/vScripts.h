#pragma once
// The custom-actions editor ("Acciones personalizadas"): the actions at the
// left, the script of the chosen one at the right; "Comprobar" compiles it,
// "Guardar cambios" stores it on the server.

#include "mainwindow/uCustomActions.h"

#include <QDialog>

class QListWidget;
class QPlainTextEdit;
class QPushButton;

class TfScripts : public QDialog {
    Q_OBJECT
public:
    explicit TfScripts(QWidget* parent = nullptr, CustomActionTable& table = CustomActions(),
                       ServerSettings& settings = ServerSettings::service());

    QListWidget* actions() const { return lbScripts_; }
    QPlainTextEdit* script() const { return mScript_; }
    QPushButton* saveButton() const { return btnAceptar_; }
    const CustomActionsEditor& editor() const { return editor_; }

    void LoadActionList();
    // False when the text was refused (the user was told why).
    bool SaveCurrentAction();
    // "Comprobar": "Todo correcto." or the compiler's error with its line.
    void checkScript();
    void actionClicked(int row);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void placeButtons();

    CustomActionsEditor editor_;
    QListWidget* lbScripts_;
    QPlainTextEdit* mScript_;
    QPushButton* btnAceptar_;
    QPushButton* btnCancel_;
    QWidget* bottom_;
    bool loading_ = false;
};
