#pragma once
// The choice window: a message above either a list of options (with
// "&Aceptar" and "&Cancelar") or a centred row of one button per option.

#include <QDialog>
#include <QString>
#include <QStringList>

class QButtonGroup;
class QFont;
class QFrame;
class QHBoxLayout;
class QVBoxLayout;
class QLabel;
class QPushButton;
class QShowEvent;

class TfrmQEVTIXInpulQuieryRadioGroup : public QDialog {
    Q_OBJECT
public:
    explicit TfrmQEVTIXInpulQuieryRadioGroup(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const { return title_; }
    // The word-wrapped message above the choices; the window grows with it.
    void setMessage(const QString& message);
    QString message() const { return message_; }

    // One radio option per item; the option at index is selected when index
    // is below the number of items (a negative index selects none), else the
    // first one.
    void showOptions(const QStringList& items, int index);
    // One button per item and neither "&Aceptar" nor "&Cancelar"; each button
    // closes the window with OK and makes its index the chosen one. The first
    // is the default button, so Enter chooses index 0.
    void showButtons(const QStringList& items);

    // The selected option while the options are shown, else the pressed
    // button's index (0 before any press, -1 without buttons).
    int chosenIndex() const;

    QLabel* cxlText = nullptr;
    QFrame* rgItems = nullptr;
    QButtonGroup* rgItemsGroup = nullptr;
    QPushButton* bbAccept = nullptr;
    QPushButton* bbCancel = nullptr;
    QFrame* pRuntimeButtons = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Options with "&Aceptar" and "&Cancelar", or the row of item buttons.
    void useOptions(bool options);
    void fitHeight(int minimumHeight);

    QHBoxLayout* messageLayout_ = nullptr;
    QVBoxLayout* textColumn_ = nullptr;
    QString title_;
    QString message_;
    QPushButton* firstButton_ = nullptr;
    int buttonIndex_ = -1;
    int minimumHeight_ = 100;
};

// Width in pixels of text drawn in font.
int GetTextWidth(const QString& text, const QFont& font);

// A list of options with OK and Cancel: true and the selected option's index
// in index on OK. The option at index is selected first when index is below
// the number of items.
bool InputQueryRadioGroup(const QString& caption, const QString& prompt, const QStringList& items,
                          int& index);
// One button per item: true and the pressed button's index (0 for Enter);
// false when the window was closed without a button.
bool InputQueryButtons(const QString& caption, const QString& prompt, const QStringList& items,
                       int& index);
