#include "session/uStartup.h"

#include "session/dTranslate.h"
#include "session/myMessageBoxes.h"
#include "session/uColors.h"
#include "session/uCommonMenuFunctions.h"
#include "session/uLoginFlow.h"
#include "session/uMessaging.h"
#include "session/uMyRegistry.h"
#include "session/uResourceStrings.h"

#include "platform/GuiThread.h"

#include "webservice/uGPSWS.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

// ---------------------------------------------------------------------------
// StartupSequence

StartupSequence::~StartupSequence() {
    try {
        finish();
    } catch (...) {
        // Nothing is left to tell at this point.
    }
}

void StartupSequence::add(const QString& name, Action init, Action finalise) {
    steps_.push_back({name, std::move(init), std::move(finalise)});
}

void StartupSequence::run() {
    while (ran_ < steps_.size()) {
        const Step& step = steps_[ran_];
        try {
            if (step.init)
                step.init();
        } catch (...) {
            finish();
            throw;
        }
        ++ran_;
    }
}

void StartupSequence::finish() {
    std::exception_ptr first;
    while (ran_ > 0) {
        --ran_;
        const Step& step = steps_[ran_];
        try {
            if (step.finalise)
                step.finalise();
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

QStringList StartupSequence::names() const {
    QStringList list;
    for (const Step& step : steps_)
        list << step.name;
    return list;
}

void AddProgramModules(StartupSequence& sequence) {
    // The service model's tables are constant data: nothing to register.
    sequence.add(QStringLiteral("WebServiceGPS"), {});
    sequence.add(QStringLiteral("uFindWindow"), {});
    // Its block list and the list's lock are statics; the cached main-window
    // handle starts empty, and the blocks go at the end.
    sequence.add(
        QStringLiteral("uMessaging"), [] { SetMainWindowHandle(0); }, [] { FreeSharedBlocks(); });
    sequence.add(QStringLiteral("uGPSWS"), [] { qev::CurrentServiceSession().clear(); });
    // The program's skin "UserSkin" colours the windows and draws the menus;
    // without its files the system colours stay.
    sequence.add(
        QStringLiteral("uColors"), [] { LoadUserSkin(); },
        [] { RegisterSkinPainter(QString::fromLatin1(kUserSkinName), nullptr); });
    sequence.add(QStringLiteral("uCommonMenuFunctions"), [] { MenuSideStripWidth = 26; });
    sequence.add(
        QStringLiteral("vLogin"), [] { SessionUserName.clear(); },
        [] {
            SessionUserName.clear();
            SessionUserId.clear();
        });
    sequence.add(
        QStringLiteral("dTranslate"), [] { CreateDmTranslate(); }, [] { FreeDmTranslate(); });
}

// ---------------------------------------------------------------------------
// Command line

LaunchMode LaunchModeFor(const QStringList& params) {
    if (params.isEmpty())
        return LaunchMode::Login;
    return params.size() == 1 ? LaunchMode::Ticket : LaunchMode::PlaceSelection;
}

QStringList ProgramParameters(int argc, const char* const* argv) {
    QStringList params;
    for (int i = 1; i < argc; ++i)
        params << QString::fromLocal8Bit(argv[i]);
    return params;
}

// ---------------------------------------------------------------------------
// ProgramWindows

ProgramWindows::ProgramWindows(MainWindowFactory createMainWindow,
                               const LoginWindowOptions& loginOptions)
    : createMainWindow_(std::move(createMainWindow)), loginOptions_(loginOptions) {}

bool ProgramWindows::logIn() {
    struct Forget {
        ~Forget() { fLogin = nullptr; }
    } forget;
    const auto login = std::make_unique<TfLogin>(nullptr, loginOptions_);
    fLogin = login.get();
    return login->exec() == QDialog::Accepted;
}

std::unique_ptr<QWidget> ProgramWindows::createMainWindow(const QStringList& params) {
    std::unique_ptr<QWidget> window = createMainWindow_ ? createMainWindow_(params) : nullptr;
    mainWindow_ = window.get();
    // Asked to end while the window was being built (it handles pending
    // events meanwhile): it closes as soon as the session's loop runs.
    if (closing_)
        closeMainWindowLater();
    return window;
}

void ProgramWindows::closeMainWindowLater() {
    qev::InALaterTurn(qApp, [window = mainWindow_] {
        if (window)
            window->close();
    });
}

namespace {

// A box or modal window ends as closed without a button.
void CloseModal(QWidget* window) {
    if (auto* dialog = qobject_cast<QDialog*>(window))
        dialog->reject();
    else
        window->close();
}

// Once the program is ending, a box or modal window that opens (a notice
// queued before, a failure of a call cancelled by the close) is closed as soon
// as its own loop runs, so that none holds the end.
class ModalCloser : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* window = static_cast<QWidget*>(watched);
            if (window->isWindow() && window->isModal())
                QTimer::singleShot(0, window, [window] { CloseModal(window); });
        }
        return false;
    }
};

} // namespace

void ProgramWindows::closeAll() {
    if (!closing_) {
        closing_ = std::make_unique<ModalCloser>();
        qApp->installEventFilter(closing_.get());
    }
    // In any order: each box's loop returns once control is back in it.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->isModal())
            CloseModal(window);
    closeMainWindowLater();
}

// ---------------------------------------------------------------------------
// CloseOnEndSignals: the handler writes the signal's number into a pipe (all
// it may do there); a notifier on the pipe's other end runs close on the GUI
// thread.

namespace {

// The pipe's write end while a CloseOnEndSignals lives, -1 otherwise.
std::atomic<int> endSignalPipe{-1};

void onEndSignal(int signal) {
    const int savedErrno = errno;
    const int fd = endSignalPipe.load();
    if (fd >= 0) {
        const auto number = static_cast<unsigned char>(signal);
        [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
    }
    errno = savedErrno;
}

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

} // namespace

struct CloseOnEndSignals::Impl {
    int pipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier;
    std::vector<std::pair<int, struct sigaction>> previous;
};

CloseOnEndSignals::CloseOnEndSignals(std::function<void()> close) : d(std::make_unique<Impl>()) {
    if (::pipe2(d->pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("Qevtrak: end signals");
        return;
    }
    d->notifier = std::make_unique<QSocketNotifier>(d->pipe[0], QSocketNotifier::Read);
    QObject::connect(d->notifier.get(), &QSocketNotifier::activated, d->notifier.get(),
                     [fd = d->pipe[0], close = std::move(close)] {
                         unsigned char numbers[16];
                         while (::read(fd, numbers, sizeof numbers) > 0) {
                         }
                         if (close)
                             close();
                     });
    endSignalPipe.store(d->pipe[1]);
    for (const int signal : kEndSignals) {
        struct sigaction previous {};
        if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = onEndSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        if (::sigaction(signal, &action, nullptr) == 0)
            d->previous.emplace_back(signal, previous);
    }
}

CloseOnEndSignals::~CloseOnEndSignals() {
    for (const auto& [signal, previous] : d->previous)
        ::sigaction(signal, &previous, nullptr);
    endSignalPipe.store(-1);
    d->notifier.reset();
    for (const int fd : d->pipe)
        if (fd >= 0)
            ::close(fd);
}

// ---------------------------------------------------------------------------

namespace {

// Ends a loop once its window has been closed: a close event is only a
// request, so whether the window went is looked at after it was handled.
class CloseWatch : public QObject {
public:
    CloseWatch(QWidget& window, QEventLoop& loop) : window_(&window), loop_(loop) {
        window.installEventFilter(this);
        connect(&window, &QObject::destroyed, &loop, &QEventLoop::quit);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Close)
            QTimer::singleShot(0, this, [this] {
                if (!window_ || !window_->isVisible())
                    loop_.quit();
            });
        return false;
    }

private:
    QPointer<QWidget> window_;
    QEventLoop& loop_;
};

} // namespace

void RunUntilClosed(QWidget& window) {
    QEventLoop loop;
    CloseWatch watch(window, loop);
    loop.exec();
}

int RunSession(const QStringList& params, IStartupWindows& windows) {
    if (LaunchModeFor(params) == LaunchMode::Login) {
        if (!windows.logIn())
            return 0;
    } else {
        // Taken as given: a wrong ticket makes the main window's first calls fail.
        qev::CurrentServiceSession().setTicket(params.first());
    }

    std::unique_ptr<QWidget> mainWindow;
    try {
        mainWindow = windows.createMainWindow(params);
    } catch (const std::exception& e) {
        MyMessageBox(QString::fromLocal8Bit(e.what()), kApplicationTitle, MB_OK);
        return 1;
    }
    if (!mainWindow)
        return 0;

    mainWindow->show();
    RunUntilClosed(*mainWindow);
    CancelAllServiceCalls();
    // A window may end the program with a code of its own: a place-selection
    // window the place picked, which the program that started it reads.
    const int exitCode = mainWindow->property("exitCode").toInt();
    mainWindow.reset();
    return exitCode;
}

int RunProgram(const QStringList& params, IStartupWindows& windows, const ModuleSteps& addModules) {
    StartupSequence modules;
    AddProgramModules(modules);
    if (addModules)
        addModules(modules);
    modules.run();

    QCoreApplication::setApplicationName(kApplicationTitle);
    QApplication::setWindowIcon(ProgramIcon(QStringLiteral("qevtrak")));
    // The program ends when its main window closes, not when some last window
    // (the login, a box) does.
    QApplication::setQuitOnLastWindowClosed(false);

    return RunSession(params, windows);
}

int RunQevtrak(int argc, char** argv, MainWindowFactory createMainWindow,
               const ModuleSteps& addModules) {
    const QStringList params = ProgramParameters(argc, argv);
    // The map page's browser shares its graphics contexts with the windows.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QevtrakApplication app(argc, argv);
    UseQtDialogs();
    // The program's service session, which every window's calls use.
    const qev::OwnedServiceSession session;
    ProgramWindows windows(std::move(createMainWindow));
    // A stop from the system or Ctrl+C ends the program as "Salir" does.
    const CloseOnEndSignals endSignals([&windows] { windows.closeAll(); });
    try {
        return RunProgram(params, windows, addModules);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Qevtrak: %s\n", e.what());
        return 1;
    }
}
