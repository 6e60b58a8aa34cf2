#pragma once
// The feedback dialog: a problem report or a suggestion typed by the user,
// sent to the support service when "Aceptar" is pressed.

#include <QDialog>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TfUserReport : public QDialog {
    Q_OBJECT
public:
    explicit TfUserReport(QWidget* parent = nullptr);

    // 1: error report; 3: suggestion (title and picture of the kind).
    void SetReportKind(int kind);
    int reportKind() const { return kind_; }

    QLabel* imgError;
    QLabel* imgSuggestion;
    QLabel* lbTitle;
    QPlainTextEdit* mText;
    QPushButton* btnAccept;
    QPushButton* btnCancel;

    void mTextPropertiesChange();
    void btnAcceptClick();

private:
    int kind_ = 0;
};

// The dialog of kind, shown modally; the report is sent on "Aceptar".
void ShowUserReportDialog(int kind, QWidget* parent);

class QListWidget;

// The sharing dialog "Dar a Conocer".
class TfrmShareTixTo : public QDialog {
    Q_OBJECT
public:
    explicit TfrmShareTixTo(QWidget* parent = nullptr);

    QListWidget* lvShareOptions;
    QPushButton* btnAccept;
    QPushButton* btnCancel;

    // Which entries are checked, in list order.
    void checkedEntries(bool checked[3]) const;
};

// Opens a link in the desktop's default program; true when handed over.
using ShareLinkOpener = std::function<bool(const QString& link)>;
// Shows the sharing dialog; on "Aceptar" opens the links of the checked
// entries (Facebook, Twitter, then e-mail) with opener.
void ShowShareDialog(const ShareLinkOpener& opener, QWidget* parent = nullptr);
