/*
 * Builds the address search bar, which starts hidden and only appears through open. A search
 * leaves as searchWanted carrying the text box's current text, whether it came from the search
 * button or from Enter in the box. Closing hides the bar and then emits closed. The bar filters
 * the text box's own key presses, so Enter and Escape are handled before the line edit sees them.
 * setClosable shows or hides the close button, and Escape only closes the bar while that button is
 * visible.
 */
#include "mainwindow/AddressBar.h"

#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

AddressBar::AddressBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pSearchLocation"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->addWidget(new QLabel(QStringLiteral("Buscar dirección:")));
    edLocation = new QLineEdit;
    edLocation->setObjectName(QStringLiteral("edLocation"));
    edLocation->setToolTip(QStringLiteral(
        "Escriba la dirección a buscar en el formato 'calle localidad provincia' y pulse el botón "
        "o la tecla enter"));
    edLocation->setClearButtonEnabled(false);
    // Without this filter, eventFilter never sees the box's keys, so Enter would not search and
    // Escape would not close.
    edLocation->installEventFilter(this);
    layout->addWidget(edLocation, 1);
    btnSearch = new QToolButton;
    btnSearch->setObjectName(QStringLiteral("btnSearchLocation"));
    btnSearch->setText(QStringLiteral("Buscar"));
    btnSearch->setToolTip(QStringLiteral("Buscar dirección"));
    layout->addWidget(btnSearch);
    btnClose = new QToolButton;
    btnClose->setObjectName(QStringLiteral("btnCloseSearch"));
    btnClose->setText(QStringLiteral("x"));
    btnClose->setToolTip(QStringLiteral("Cerrar"));
    layout->addWidget(btnClose);
    connect(btnSearch, &QToolButton::clicked, this,
            [this] { emit searchWanted(edLocation->text()); });
    connect(btnClose, &QToolButton::clicked, this, &AddressBar::closeBar);
    hide();
}

void AddressBar::open() {
    show();
    edLocation->setFocus();
    // Once the bar is laid out and the menu or button that opened it is done:
    // the pointer rests inside the text box, so the hint shown there is not
    // replaced by the hint of whatever the pointer was over.
    QTimer::singleShot(0, this, [this] {
        if (isHidden())
            return;
        // A point 5 pixels into the box's top-left corner, turned into screen coordinates because
        // QCursor::setPos and QToolTip::showText both take global positions.
        const QPoint point = edLocation->mapToGlobal(QPoint(5, 5));
        QCursor::setPos(point);
        QToolTip::showText(point, edLocation->toolTip(), edLocation);
    });
}

void AddressBar::setClosable(bool closable) {
    btnClose->setVisible(closable);
}

void AddressBar::closeBar() {
    hide();
    emit closed();
}

bool AddressBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edLocation && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            emit searchWanted(edLocation->text());
            // Returning true consumes the key, so the line edit does nothing more with it.
            return true;
        }
        // When setClosable(false) hid the close button, Escape is not handled here and reaches the
        // line edit as usual.
        if (key == Qt::Key_Escape && btnClose->isVisible()) {
            closeBar();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
