/*
 * Builds the login window's controls hidden, fades the window in over ten steps on its first show,
 * and then hands the search for the server to a LoginFlow. The name and password fields appear
 * only once the server has been found. The flags busy_ and cancel_ are shared by every path. While
 * busy_ is set, done, closeEvent and Esc only set cancel_ and wake the flow, and whichever
 * callback ends the busy work closes the dialog as rejected once it sees cancel_. The flow reports
 * its progress and any refused credentials back through the ILoginHost methods at the end.
 */
#include "session/vLogin.h"

#include "session/uLoginServices.h"
#include "session/uMyRegistry.h"
#include "session/uResourceStrings.h"
#include "session/vServerConnectionError.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <initializer_list>

// Nothing in this file assigns it; it starts as nullptr.
TfLogin* fLogin = nullptr;

// The production seams. The constructor uses each one only when the matching LoginWindowOptions
// pointer is nullptr, so a test can replace any subset of them.
struct TfLogin::RealSeams {
    explicit RealSeams(QWidget* owner) : errorDialog(owner) {}
    ThreadConnectionTester tester;
    LookupPage lookup;
    ServerConnectionErrorDialog errorDialog;
    GpswsLoginService service;
    DesktopShell shell;
};

namespace {

// Buttons start hidden and have autoDefault turned off, so that no button becomes the dialog's
// default and Return is left to the edit fields' returnPressed handlers.
QPushButton* WhiteButton(QWidget* parent, const QString& name, const QString& text,
                         const QRect& place) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(place);
    button->setAutoDefault(false);
    QPalette pal = button->palette();
    pal.setColor(QPalette::Button, Qt::white);
    button->setPalette(pal);
    button->hide();
    return button;
}

QLineEdit* Edit(QWidget* parent, const QString& name, const QRect& place) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(place);
    edit->hide();
    return edit;
}

// The text is white because it sits on the dark gradient from paintEvent; adjustSize sizes the
// label to its text, since only a position is given.
QLabel* Caption(QWidget* parent, const QString& name, const QString& text, const QPoint& place) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->move(place);
    label->adjustSize();
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(pal);
    label->hide();
    return label;
}

} // namespace

// The window is frameless and starts at opacity 0, so the fade-in begins from invisible.
TfLogin::TfLogin(QWidget* owner, const LoginWindowOptions& options)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint),
      real_(std::make_unique<RealSeams>(this)), fadeStep_(options.fadeStep) {
    setObjectName(QStringLiteral("fLogin"));
    setWindowTitle(rsAppTitle);
    setFixedSize(kWidth, kHeight);
    setWindowOpacity(0.0);

    // Every control starts hidden. FindServer shows the fields and buttons once the server is
    // found, and lbState is shown only through setStateVisible.
    lbUser = Caption(this, QStringLiteral("lbUser"), QString(rsUser) + QLatin1Char(':'), {213, 9});
    edUser = Edit(this, QStringLiteral("edUser"), {213, 25, 126, 20});
    lbPass =
        Caption(this, QStringLiteral("lbPass"), QString(rsPassword) + QLatin1Char(':'), {213, 46});
    edPass = Edit(this, QStringLiteral("edPass"), {213, 62, 126, 20});
    edPass->setEchoMode(QLineEdit::Password);
    sbOK = WhiteButton(this, QStringLiteral("sbOK"), rsLogin, {213, 90, 44, 21});
    sbCancel = WhiteButton(this, QStringLiteral("sbCancel"), rsExit, {296, 90, 42, 21});
    lbState = Caption(this, QStringLiteral("lbState"), rsConnectingToServer, {18, 101});

    // These are the stored values; AutoLogin presses OK only when both are non-empty.
    edUser->setText(ReadReg(RegValues::LoginName));
    edPass->setText(ReadReg(RegValues::Password));

    // fade_ is single-shot and each FadeIn step restarts it, so the steps are chained one after
    // another and never overlap.
    fade_.setSingleShot(true);
    connect(&fade_, &QTimer::timeout, this, &TfLogin::FadeIn);
    Timer1.setSingleShot(true);
    Timer1.setInterval(1);
    connect(&Timer1, &QTimer::timeout, this, [this] {
        // Queued, so that the window has settled before it logs in by itself.
        QMetaObject::invokeMethod(
            this, [this] { AutoLogin(); }, Qt::QueuedConnection);
    });
    connect(sbOK, &QPushButton::clicked, this, &TfLogin::sbOKClick);
    connect(sbCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(edUser, &QLineEdit::returnPressed, this, &TfLogin::edUserReturn);
    connect(edPass, &QLineEdit::returnPressed, this, &TfLogin::edPassReturn);
    // Quitting the application must not wait for a connection test.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &TfLogin::requestCancel);

    // flow_ is declared after real_, so it is destroyed first and never outlives the seams it
    // refers to. The replacements from the options must outlive the window.
    LoginFlowSeams seams{*this,
                         options.tester ? *options.tester : real_->tester,
                         options.lookup ? *options.lookup : real_->lookup,
                         options.errorDialog ? *options.errorDialog : real_->errorDialog,
                         options.service ? *options.service : real_->service,
                         options.shell ? *options.shell : real_->shell,
                         options.pollInterval};
    flow_ = std::make_unique<LoginFlow>(seams);

    // Centres the window on its screen's available area; this is skipped when there is no screen.
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

TfLogin::~TfLogin() = default;

// While busy, any done (reject, Esc, "Salir") only asks for a cancel. The busy paths close the
// dialog by calling QDialog::done directly, which bypasses this override.
void TfLogin::done(int result) {
    if (busy_) {
        requestCancel();
        return;
    }
    QDialog::done(result);
}

// activated_ makes FormActivate run on the first show only. The zero-delay timer runs it after the
// show event has been handled.
void TfLogin::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!activated_) {
        activated_ = true;
        QTimer::singleShot(0, this, &TfLogin::FormActivate);
    }
}

void TfLogin::closeEvent(QCloseEvent* event) {
    if (busy_) {
        requestCancel();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TfLogin::FormActivate() {
    busy_ = true;
    fadeSteps_ = 0;
    FadeIn();
}

// Example: fadeSteps_ goes from 1 to 10, giving an opacity of 25/255 (about 0.10) up to 250/255
// (about 0.98). The eleventh call sets 1.0 and starts the search. A cancel skips the remaining
// steps.
void TfLogin::FadeIn() {
    if (cancel_ || fadeSteps_ == 10) {
        setWindowOpacity(1.0);
        FindServer();
        return;
    }
    ++fadeSteps_;
    setWindowOpacity(fadeSteps_ * 25 / 255.0);
    fade_.start(fadeStep_);
}

// A cancel during the fade ends here, with busy_ cleared first so that later done calls close
// normally.
void TfLogin::FindServer() {
    if (cancel_) {
        busy_ = false;
        QDialog::done(QDialog::Rejected);
        return;
    }
    // busy_ is cleared before anything else. A server that was not found, or a cancel, closes the
    // window as rejected; otherwise the fields appear and Timer1 starts the automatic login.
    flow_->Activate([this](bool found) {
        busy_ = false;
        if (!found || cancel_) {
            QDialog::done(QDialog::Rejected);
            return;
        }
        for (QWidget* control :
             std::initializer_list<QWidget*>{lbUser, edUser, lbPass, edPass, sbOK, sbCancel})
            control->show();
        edUser->setFocus();
        Timer1.start();
    });
}

// The busy_ guard stops a second press, for example by AutoLogin and the user together.
void TfLogin::sbOKClick() {
    if (busy_)
        return;
    // The window stays drawn and closable while the server answers; a close
    // or Esc meanwhile ends the login at once.
    busy_ = true;
    sbOK->setEnabled(false);
    setStateText(QString(rsConnecting) + QStringLiteral("…"));
    setStateVisible(true);
    // A cancel wins over the result. On a refusal the window stays open for another try.
    flow_->LogIn(edUser->text(), edPass->text(), [this](bool loggedIn) {
        setStateVisible(false);
        sbOK->setEnabled(true);
        busy_ = false;
        if (cancel_) {
            QDialog::done(QDialog::Rejected);
            return;
        }
        if (loggedIn)
            accept();
    });
}

void TfLogin::edUserReturn() {
    edPass->setFocus();
}

// OK is pressed only while it is visible, that is, after the server has been found.
void TfLogin::edPassReturn() {
    if (edUser->text().isEmpty())
        edUser->setFocus();
    else if (sbOK->isVisible())
        sbOK->click();
}

// The visibility check keeps a late timer from acting on a window that has already closed.
void TfLogin::AutoLogin() {
    // Late, it may find the window already logged in by hand.
    if (!isVisible())
        return;
    if (!edUser->text().isEmpty() && !edPass->text().isEmpty())
        sbOK->click();
}

// Restarting fade_ with zero delay runs the pending fade step at once. That step sees cancel_ and
// goes on to FindServer, which closes the window. The flow is then woken.
void TfLogin::requestCancel() {
    cancel_ = true;
    if (fade_.isActive())
        fade_.start(0);
    if (flow_)
        flow_->wake();
}

// When idle, Esc clicks "Salir", which rejects the dialog.
void TfLogin::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (busy_)
            requestCancel();
        else
            sbCancel->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

// The background is painted rather than loaded: a diagonal gradient from dark to light blue across
// the fixed size, with the title in white.
void TfLogin::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QLinearGradient gradient(0, 0, kWidth, kHeight);
    gradient.setColorAt(0.0, QColor(0x0B, 0x2E, 0x59));
    gradient.setColorAt(1.0, QColor(0x2F, 0x7F, 0xC1));
    painter.fillRect(rect(), gradient);
    QFont font = painter.font();
    font.setPointSize(22);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(18, 20, 180, 50), Qt::AlignLeft | Qt::AlignVCenter, QString(rsAppTitle));
}

// The window has no frame, so a left-button drag moves it by the change in the cursor's global
// position.
void TfLogin::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
        dragLast_ = event->globalPosition();
    }
    QDialog::mousePressEvent(event);
}

void TfLogin::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) {
        const QPointF now = event->globalPosition();
        move(pos() + (now - dragLast_).toPoint());
        dragLast_ = now;
    }
    QDialog::mouseMoveEvent(event);
}

void TfLogin::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        dragging_ = false;
    QDialog::mouseReleaseEvent(event);
}

void TfLogin::setStateText(const QString& text) {
    lbState->setText(text);
    lbState->adjustSize();
}

void TfLogin::setStateVisible(bool visible) {
    lbState->setVisible(visible);
}

// This is also true while the application is closing down.
bool TfLogin::cancelRequested() const {
    return cancel_ || QCoreApplication::closingDown();
}

// Clears the password and selects the name, ready to be typed again.
void TfLogin::credentialsRefused() {
    edPass->clear();
    edUser->setFocus();
    edUser->selectAll();
}
