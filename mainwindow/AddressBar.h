#pragma once
// The address bar above the map: "Buscar dirección:" and the text box with
// its search and close buttons. Enter searches, Escape closes.

#include <QWidget>

class QLineEdit;
class QToolButton;

class AddressBar : public QWidget {
    Q_OBJECT
public:
    explicit AddressBar(QWidget* parent = nullptr);

    QLineEdit* edLocation;
    QToolButton* btnSearch;
    QToolButton* btnClose;

    // Shows the bar and puts the keyboard in the text box.
    void open();
    // Place selection: the bar cannot be closed.
    void setClosable(bool closable);

signals:
    void searchWanted(const QString& text);
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void closeBar();
};
