#pragma once
// What the program does between the start of the process and its first
// window, and again at its end: the modules' initialisations in their order
// (and their finalisations in reverse), the choice between the login and a
// session handed in on the command line, and the message loop that lasts as
// long as the main window.
//
// Command line (the parameters after the program name):
//   none        the login window runs; the main window opens after a login
//   1           a session ticket: the main window opens at once, no login
//   2 and more  the main window opens in place-selection mode (the second
//               and later parameters are the address it searches)

#include "session/uApplication.h"
#include "session/vLogin.h"

#include <QApplication>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

// ---------------------------------------------------------------------------
// Named steps run in the order they were added; each may leave a finaliser,
// and the finalisers of the steps that ran run in the reverse order.

class StartupSequence {
public:
    using Action = std::function<void()>;

    StartupSequence() = default;
    StartupSequence(const StartupSequence&) = delete;
    StartupSequence& operator=(const StartupSequence&) = delete;
    // Finishes what has run (see finish).
    ~StartupSequence();

    // Adds a step; either action may be empty.
    void add(const QString& name, Action init, Action finalise = {});
    // Runs the steps that have not run yet, in the order added. When a step
    // throws, the steps that had run are finished at once (in reverse) and
    // the exception passes on.
    void run();
    // Runs the finalisers of the steps that ran, last step first, each once.
    // A finaliser that throws does not stop the ones before it; the first
    // exception passes on once all have run.
    void finish();

    // The steps' names in the order they run.
    QStringList names() const;

private:
    struct Step {
        QString name;
        Action init;
        Action finalise;
    };
    std::vector<Step> steps_;
    size_t ran_ = 0; // steps_[0, ran_) have run and are not finished
};

// Adds the program's module initialisations, each after the modules it uses:
// the web-service model, uFindWindow, uMessaging, uGPSWS (no session yet),
// uCommonMenuFunctions, vLogin (no user yet) and dTranslate (the Spanish texts
// of the standard dialogs, so they are in place before the first box). Needs
// the application object for the last one.
void AddProgramModules(StartupSequence& sequence);

// ---------------------------------------------------------------------------
// Command line

enum class LaunchMode {
    Login,          // no parameter
    Ticket,         // one parameter: the session ticket
    PlaceSelection, // two or more
};
LaunchMode LaunchModeFor(const QStringList& params);

// The parameters after the program name, exactly as the process got them.
// Take them before the QApplication exists: it removes its own options
// (-style, -platform, ...) from argv.
QStringList ProgramParameters(int argc, const char* const* argv);

// ---------------------------------------------------------------------------
// The two windows of the start-up, behind one seam.

class IStartupWindows {
public:
    virtual ~IStartupWindows() = default;
    // Shows the login modally; true when the user logged in. The login window
    // no longer exists when this returns, whatever happened.
    virtual bool logIn() = 0;
    // Creates the main window for the command-line parameters, not yet shown;
    // nullptr when there is none.
    virtual std::unique_ptr<QWidget> createMainWindow(const QStringList& params) = 0;
};

using MainWindowFactory = std::function<std::unique_ptr<QWidget>(const QStringList& params)>;
// Adds the modules of the layers above this one (reports, designs) to the
// sequence, after the session's own.
using ModuleSteps = std::function<void(StartupSequence& sequence)>;

// The real login window (TfLogin, kept in fLogin while it runs) and the main
// window that the factory makes.
class ProgramWindows : public IStartupWindows {
public:
    explicit ProgramWindows(MainWindowFactory createMainWindow,
                            const LoginWindowOptions& loginOptions = {});

    bool logIn() override;
    std::unique_ptr<QWidget> createMainWindow(const QStringList& params) override;

    // Ends the session as the user would: the open boxes and modal windows
    // (the login among them) end as closed without a button, as does any that
    // opens from then on, and once their loops have returned, the main window
    // is asked to close as "Salir" asks it (a refresh in flight delays the
    // close until it ends). Asked while the main window is being built, it
    // closes that window as soon as the session's loop runs.
    void closeAll();

private:
    void closeMainWindowLater();

    MainWindowFactory createMainWindow_;
    LoginWindowOptions loginOptions_;
    QPointer<QWidget> mainWindow_;
    std::unique_ptr<QObject> closing_; // closes the modal windows once ending
};

// ---------------------------------------------------------------------------
// The end signals: TERM (a stop from the system, a script), INT (Ctrl+C) and
// HUP (the terminal went). While the object lives, each is turned into a call
// of close on the GUI thread, from its event loop, so that the program ends
// through its own close (the main window's clean-up: the running marker, the
// handle setting, its message endpoint) rather than at once. A signal that
// the process was started ignoring (nohup, a background job) stays ignored;
// a second signal of the same kind ends the process as it would by default,
// for a close that does not come. One object at a time: the signal handlers
// are the process's.
class CloseOnEndSignals {
public:
    explicit CloseOnEndSignals(std::function<void()> close);
    ~CloseOnEndSignals();
    CloseOnEndSignals(const CloseOnEndSignals&) = delete;
    CloseOnEndSignals& operator=(const CloseOnEndSignals&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// ---------------------------------------------------------------------------

// Runs the event loop until window has been closed (a close that the window
// refuses does not count) or destroyed.
void RunUntilClosed(QWidget& window);

// The session once the modules are initialised: the login or the ticket, the
// main window, the message loop until it closes. Service calls still running
// then are cancelled before the main window goes, so none can hold the end.
// A main window that cannot be created is reported in an error box. The
// process's exit code: the main window's property "exitCode" when it has one
// (0 otherwise), or 1 when the main window could not be created.
int RunSession(const QStringList& params, IStartupWindows& windows);

// Everything after the application object exists: the modules' initialisations,
// the application's title, RunSession, and the modules' finalisations.
int RunProgram(const QStringList& params, IStartupWindows& windows,
               const ModuleSteps& addModules = {});

// The whole program, from main(): takes the parameters, makes the application
// object and runs RunProgram with the real login and createMainWindow.
int RunQevtrak(int argc, char** argv, MainWindowFactory createMainWindow,
               const ModuleSteps& addModules = {});
