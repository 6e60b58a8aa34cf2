#pragma once
// The login window: a small borderless window that fades in, finds the server
// (with the status line below), checks the client's version and asks for the
// user name and password. A stored name and password log in by themselves.
//
// exec() returns QDialog::Accepted when the user logged in (the current
// service session's address, ticket and privileges, SessionUserName and
// SessionUserId then hold the session) and QDialog::Rejected otherwise; the caller ends the program
// (or, in the library, goes on without a session).

#include "session/uLoginFlow.h"

#include <QDialog>
#include <QPointF>
#include <QTimer>
#include <chrono>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

// Replacements for the real seams (not owned; nullptr: the real one) and the
// window's pace, for tests.
struct LoginWindowOptions {
    IConnectionTester* tester = nullptr;
    IServerLookup* lookup = nullptr;
    IConnectionErrorDialog* errorDialog = nullptr;
    ILoginService* service = nullptr;
    IShell* shell = nullptr;
    // How often the connection test is looked at.
    std::chrono::milliseconds pollInterval{500};
    // Pause after each of the ten steps of the fade-in.
    std::chrono::milliseconds fadeStep{50};
};

class TfLogin : public QDialog, private ILoginHost {
    Q_OBJECT
public:
    explicit TfLogin(QWidget* owner = nullptr, const LoginWindowOptions& options = {});
    ~TfLogin() override;

    // Size of the window and of its background picture.
    static constexpr int kWidth = 367;
    static constexpr int kHeight = 126;

    // While the window is finding the server a close, Esc or "Salir" asks
    // the search to stop; the window closes with cancel as soon as it has.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void FormActivate();
    // One step of the fade-in; after the last one the server is looked for.
    void FadeIn();
    void FindServer();
    void sbOKClick();
    void edUserReturn();
    void edPassReturn();
    void AutoLogin();
    void requestCancel();

    // ILoginHost
    void setStateText(const QString& text) override;
    void setStateVisible(bool visible) override;
    bool cancelRequested() const override;
    void credentialsRefused() override;

    QLabel* lbUser;
    QLineEdit* edUser;
    QLabel* lbPass;
    QLineEdit* edPass;
    QPushButton* sbOK;
    QPushButton* sbCancel;
    QLabel* lbState;
    QTimer Timer1;
    QTimer fade_;
    int fadeSteps_ = 0;

    struct RealSeams;
    std::unique_ptr<RealSeams> real_;
    std::unique_ptr<LoginFlow> flow_;
    std::chrono::milliseconds fadeStep_;

    bool activated_ = false;
    bool busy_ = false;
    bool cancel_ = false;
    bool dragging_ = false;
    QPointF dragLast_;
};

// The login window while the program's start-up shows it; nullptr otherwise.
extern TfLogin* fLogin;
