#pragma once
// The session hand-over between a host and the Qevtrak program, and the
// exports that start or drive the program. The library and the program never
// call each other: they meet through the settings ("Ticket", "Handle",
// "GOTOPLATE", "selectedDestination", "ServerIP"), the main window's messages,
// the running atom and the program's arguments.

#include "platform/Process.h"
#include "platform/WinMessages.h"

#include <QString>
#include <QStringList>
#include <chrono>

namespace qevlib {

// The main window's messages that the library sends (numbers from WM_USER).
inline constexpr qev::MessageId WM_GOTOPLATE = WM_USER + 11;
inline constexpr qev::MessageId WM_RELOADPLATES = WM_USER + 12;
inline constexpr qev::MessageId WM_RELOADDESTINATIONS = WM_USER + 14;
inline constexpr qev::MessageId WM_GOTODESTINATION = WM_USER + 15;
inline constexpr qev::MessageId WM_STORETICKET = WM_USER + 107;

// The program's executable in the program folder (GetAppPath).
inline const QString kProgramName = QStringLiteral("Qevtrak");

// Starting the program, behind a seam for tests. Arguments go to the program
// as a list, one by one, never pasted into a command line.
class IProgramLauncher {
public:
    virtual ~IProgramLauncher() = default;
    // Starts the program and returns at once; false when it could not start.
    virtual bool start(const QString& program, const QStringList& arguments) = 0;
    // Starts the program and waits without limit for it to end.
    virtual qev::ProcessOutcome runAndWait(const QString& program,
                                           const QStringList& arguments) = 0;
};

// Real processes.
class ProgramLauncher : public IProgramLauncher {
public:
    bool start(const QString& program, const QStringList& arguments) override;
    qev::ProcessOutcome runAndWait(const QString& program, const QStringList& arguments) override;
};

IProgramLauncher& CurrentProgramLauncher();
// Not owned; nullptr puts the real one back. Returns the previous one.
IProgramLauncher* SetProgramLauncher(IProgramLauncher* launcher);

// The login window when the library has to log in by itself, behind a seam.
class ILibraryLogin {
public:
    virtual ~ILibraryLogin() = default;
    // True when the user logged in (the current session then holds the ticket).
    virtual bool logIn() = 0;
};

ILibraryLogin& CurrentLibraryLogin();
ILibraryLogin* SetLibraryLogin(ILibraryLogin* login);

// How StartQEVTRAK waits for the started program to load.
struct StartWait {
    int polls = 20;
    std::chrono::milliseconds interval{500};
};
StartWait SetStartWait(StartWait wait);

// The current session's address from the setting "ServerIP" when it is set
// (also given in url); otherwise the address stays as it is and url is empty.
void SetServerURLFromRegistry(QString& url);

// The running program's ticket when it has a session (the setting "Ticket"
// is emptied at once); else UserAuth with user and password when user is
// not empty (a refusal is reported in a box); else the login window. Empty
// when no ticket could be had.
QString GetTicket(const QString& user, const QString& password);

// The ticket for a service export: ticket itself, or GetTicket("", "") when
// it is empty. When one is had, the current session's ticket and address are set for the
// call; empty otherwise.
QString TicketForCall(const QString& ticket);

// True when a Qevtrak program holds the running atom with its main window.
// An atom left behind by a program that ended without removing it is
// deleted on the way.
bool ProgramRunning();

QString StartQEVTRAK(const QString& user, const QString& password);
int BrowseForNewDestination(const QString& ticket, const QString& address);
void GoToPlate(const QString& plate);
void GotoDestination(int destinationId);

// Posts message (both parameters 0) to the running program, if any.
void NotifyMainWindow(qev::MessageId message);

} // namespace qevlib
