/*
 * Builds and shows the small waiting window. The constructor lays a raised white panel holding one
 * centred, word-wrapped label over a fixed 300×45 borderless window that stays on top. showMessage
 * fills that label, centres the window on the primary screen and pumps events, so the window
 * paints before the caller's long work blocks the GUI thread.
 */
#include "reports/vPleaseWait.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace qev::reports {

TfPleaseWait::TfPleaseWait(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      laMessage_(new QLabel) {
    setObjectName(QStringLiteral("PleaseWaitForm"));
    setFixedSize(300, 45);
    setCursor(Qt::WaitCursor);
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("messagePanel"));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    panel->setPalette(pal);
    laMessage_->setObjectName(QStringLiteral("laMessage"));
    laMessage_->setAlignment(Qt::AlignCenter);
    laMessage_->setWordWrap(true);
    auto* inner = new QVBoxLayout(panel);
    inner->setContentsMargins(4, 2, 4, 2);
    inner->addWidget(laMessage_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel);
}

void TfPleaseWait::showMessage(const QString& message) {
    // An empty message falls back to the default text. The second line is always kPleaseWaitLine,
    // so text() returns both lines joined by a newline.
    laMessage_->setText((message.isEmpty() ? kPleaseWaitDefault : message) + QLatin1Char('\n') +
                        kPleaseWaitLine);
    // With no primary screen the window keeps its last position.
    if (const QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    raise();
    // The caller goes on working on this thread, so without this the window would only appear once
    // that work ends.
    QApplication::processEvents();
}

QString TfPleaseWait::text() const {
    return laMessage_->text();
}

} // namespace qev::reports
