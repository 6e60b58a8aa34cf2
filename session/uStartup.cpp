#include "session/uStartup.h"

#include "session/dTranslate.h"
#include "session/myMessageBoxes.h"
#include "session/uColors.h"
#include "session/uCommonMenuFunctions.h"
#include "session/uLoginFlow.h"
#include "session/uMessaging.h"

#include "webservice/uGPSWS.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <exception>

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
    return createMainWindow_ ? createMainWindow_(params) : nullptr;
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
    QApplication app(argc, argv);
    UseQtDialogs();
    // The program's service session, which every window's calls use.
    const qev::OwnedServiceSession session;
    ProgramWindows windows(std::move(createMainWindow));
    try {
        return RunProgram(params, windows, addModules);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Qevtrak: %s\n", e.what());
        return 1;
    }
}
