/*
 * A frameless, always-on-top popup that never takes the focus, painted with two gradients and
 * faded in and out by a timer. Execute starts its life: it records shownAt_ from clock_, shows the
 * window fully transparent and then calls advance every 40 ms; advance asks AlertMomentAt for the
 * phase and opacity at the elapsed time and closes the alert at Ended. closedOnce_ makes closed
 * fire once only, from closeEvent or, when the alert is freed without a close, from the
 * destructor. A left click that stays within the drag distance emits messageClicked; moving
 * further drags the alert.
 */
#include "mainwindow/JvQEVDesktopAlert.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>

namespace {

constexpr int kAlertWidth = 330;
constexpr int kAlertHeight = 110;
constexpr int kCaptionHeight = 20;
constexpr int kButtonSize = 22;
constexpr int kTickMs = 40;

std::int64_t steadyMs() {
    // Started on the first call and shared by every alert, so times are monotonic milliseconds
    // since that first call.
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

} // namespace

TJvQEVDesktopAlert::TJvQEVDesktopAlert(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::WindowDoesNotAcceptFocus),
      clock_(steadyMs) {
    setObjectName(QStringLiteral("TJvQEVDesktopAlert"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Taking no focus, the alert is never the active window, where Qt shows
    // hints only: its buttons' hints show anyway.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    // Deleted on close: anyone holding the pointer must drop it when closed is emitted.
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(kAlertWidth, kAlertHeight);
    setCursor(Qt::PointingHandCursor);
    windowFrom_ = Qt::white;
    windowTo_ = DefaultAlertWindowEnd();
    captionFrom_ = Qt::black;
    captionTo_ = QColor(0xC0, 0xC0, 0xC0);

    picture_ = new QLabel(this);
    picture_->setObjectName(QStringLiteral("alertPicture"));
    picture_->setGeometry(3, 2, 16, 16);
    picture_->setAttribute(Qt::WA_TransparentForMouseEvents);
    header_ = new QLabel(this);
    header_->setObjectName(QStringLiteral("alertHeader"));
    header_->setTextFormat(Qt::PlainText);
    // From just past the 16-pixel picture to just before the close button: 330 - 22 - 20 - 2 = 286
    // pixels wide.
    header_->setGeometry(22, 0, kAlertWidth - 22 - kCaptionHeight - 2, kCaptionHeight);
    header_->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    header_->setAttribute(Qt::WA_TransparentForMouseEvents);
    closeButton_ = new QToolButton(this);
    closeButton_->setObjectName(QStringLiteral("alertClose"));
    closeButton_->setAutoRaise(true);
    closeButton_->setFocusPolicy(Qt::NoFocus);
    closeButton_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    closeButton_->setGeometry(kAlertWidth - kCaptionHeight - 1, 1, kCaptionHeight - 2,
                              kCaptionHeight - 2);
    connect(closeButton_, &QToolButton::clicked, this, &TJvQEVDesktopAlert::CloseNow);

    // The message fills the window below the caption, 5 pixels in from
    // the sides and above the button row.
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("alertMessage"));
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    message_->setAttribute(Qt::WA_TransparentForMouseEvents);

    // The button row sits 3 pixels above the bottom edge; the stretch added first stays after the
    // inserted buttons, so the buttons pack to the left.
    auto* buttonHost = new QWidget(this);
    buttonHost->setObjectName(QStringLiteral("alertButtons"));
    buttonHost->setGeometry(5, kAlertHeight - kButtonSize - 3, kAlertWidth - 10, kButtonSize);
    buttonRow_ = new QHBoxLayout(buttonHost);
    buttonRow_->setContentsMargins(0, 0, 0, 0);
    buttonRow_->setSpacing(2);
    buttonRow_->addStretch(1);
    layoutMessage();

    tick_.setInterval(kTickMs);
    connect(&tick_, &QTimer::timeout, this, &TJvQEVDesktopAlert::advance);
}

TJvQEVDesktopAlert::~TJvQEVDesktopAlert() {
    // Freed without a close (its owner went first): the slots still hear of it.
    if (!closedOnce_) {
        closedOnce_ = true;
        emit closed(this);
    }
}

void TJvQEVDesktopAlert::layoutMessage() {
    const int top = kCaptionHeight + 4;
    // At 330 by 110 the message starts at y 24 and gets 320 by 59 pixels (110 - 24 - 22 - 5).
    message_->setGeometry(5, top, width() - 10, height() - top - kButtonSize - 5);
}

void TJvQEVDesktopAlert::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutMessage();
}

void TJvQEVDesktopAlert::setHeaderText(const QString& text) {
    header_->setText(text);
}
QString TJvQEVDesktopAlert::headerText() const {
    return header_->text();
}
void TJvQEVDesktopAlert::setMessageText(const QString& text) {
    message_->setText(text);
}
QString TJvQEVDesktopAlert::messageText() const {
    return message_->text();
}
void TJvQEVDesktopAlert::setPicture(const QPixmap& picture) {
    // Scaled to 16 by 16 without keeping the aspect ratio.
    picture_->setPixmap(picture.isNull() ? QPixmap() : picture.scaled(16, 16));
}

void TJvQEVDesktopAlert::setWindowColors(const QColor& from, const QColor& to) {
    windowFrom_ = from;
    windowTo_ = to;
    update();
}

void TJvQEVDesktopAlert::setCaptionColors(const QColor& from, const QColor& to) {
    captionFrom_ = from;
    captionTo_ = to;
    update();
}

void TJvQEVDesktopAlert::setClock(Clock clock) {
    // An empty clock falls back to steadyMs, so clock_ is never empty.
    clock_ = clock ? std::move(clock) : Clock(steadyMs);
}

int TJvQEVDesktopAlert::addButton(const QPixmap& picture) {
    auto* b = new QToolButton;
    b->setObjectName(QStringLiteral("alertButton%1").arg(buttons_.size()));
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRaise(true);
    b->setFixedSize(kButtonSize, kButtonSize);
    b->setIcon(picture.isNull() ? style()->standardIcon(QStyle::SP_FileDialogListView)
                                : QIcon(picture));
    // The index is the count before the append, so indices run 0, 1, 2 in the order of adding, and
    // the captured index is what buttonClicked reports.
    const int index = int(buttons_.size());
    connect(b, &QToolButton::clicked, this, [this, index] { emit buttonClicked(index); });
    buttonRow_->insertWidget(index, b);
    buttons_.append(b);
    return index;
}

QToolButton* TJvQEVDesktopAlert::button(int index) const {
    // QList::value gives nullptr for an index out of range.
    return buttons_.value(index);
}

bool TJvQEVDesktopAlert::Execute() {
    for (int i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setToolTip(ButtonHints.value(i));
    shownAt_ = clock_();
    phase_ = AlertPhase::FadingIn;
    setWindowOpacity(0.0);
    show();
    advance();
    tick_.start();
    // False when the alert is not visible, for instance when the first advance already ended and
    // closed it.
    return isVisible();
}

void TJvQEVDesktopAlert::advance() {
    // A tick that arrives after the close does nothing.
    if (closedOnce_)
        return;
    // Elapsed time comes from clock_, so a clock set with setClock can step the fade.
    const AlertMoment moment = AlertMomentAt(lifetime_, clock_() - shownAt_);
    phase_ = moment.phase;
    if (phase_ == AlertPhase::Ended) {
        close();
        return;
    }
    setWindowOpacity(moment.opacity);
}

void TJvQEVDesktopAlert::CloseNow() {
    phase_ = AlertPhase::Ended;
    close();
}

void TJvQEVDesktopAlert::closeEvent(QCloseEvent* event) {
    // The timer stops first, so no further advance runs during or after the close.
    tick_.stop();
    phase_ = AlertPhase::Ended;
    QWidget::closeEvent(event);
    if (!closedOnce_) {
        closedOnce_ = true;
        emit closed(this);
    }
}

void TJvQEVDesktopAlert::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The body gradient starts below the caption; the caption strip is painted over the top part
    // afterwards.
    QLinearGradient body(0, kCaptionHeight, 0, height());
    body.setColorAt(0, windowFrom_);
    body.setColorAt(1, windowTo_);
    painter.fillRect(rect(), body);
    QLinearGradient caption(0, 0, width(), 0);
    caption.setColorAt(0, captionFrom_);
    caption.setColorAt(1, captionTo_);
    painter.fillRect(QRect(0, 0, width(), kCaptionHeight), caption);
    painter.setPen(captionTo_.darker(150));
    // Adjusted by one pixel so the border's right and bottom edges fall inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TJvQEVDesktopAlert::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    pressed_ = true;
    dragged_ = false;
    // The press point and window position are kept so each move is measured from the press and not
    // added up.
    pressGlobal_ = event->globalPosition().toPoint();
    pressTopLeft_ = pos();
}

void TJvQEVDesktopAlert::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_)
        return QWidget::mouseMoveEvent(event);
    const QPoint delta = event->globalPosition().toPoint() - pressGlobal_;
    // Once the drag distance is passed, dragging continues even if the pointer comes back within
    // it.
    if (!dragged_ && delta.manhattanLength() < QApplication::startDragDistance())
        return;
    dragged_ = true;
    move(pressTopLeft_ + delta);
}

void TJvQEVDesktopAlert::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_ || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    pressed_ = false;
    // A press that dragged the alert does not count as a click.
    if (!dragged_)
        emit messageClicked(this);
}
