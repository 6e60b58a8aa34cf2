#include "library/uLibrarySession.h"

#include "library/uLibraryFrame.h"

#include "platform/GlobalAtoms.h"
#include "session/myMessageBoxes.h"
#include "session/uFindWindow.h"
#include "session/uMessaging.h"
#include "session/uMyRegistry.h"
#include "session/vLogin.h"
#include "webservice/uGPSWS.h"

#include <QProcess>
#include <QThread>

namespace qevlib {

namespace {

const QString kServicePath = QStringLiteral("/ZuvIrudodavoriDIV/WebServiceGPS.asmx");
const QString kWrongCredentials =
    QStringLiteral("El usuario/contraseña especificados no son correctos.");

// A seam's implementation in use: the real one until a test puts another in.
template <class Interface, class Real>
class Seam {
public:
    Interface& current() { return *current_; }
    // next not owned; nullptr puts the real one back. Returns the one replaced
    // (nullptr for the real one).
    Interface* replace(Interface* next) {
        Interface* previous = current_ == &real_ ? nullptr : current_;
        current_ = next ? next : &real_;
        return previous;
    }

private:
    Real real_;
    Interface* current_ = &real_;
};

class WindowLogin : public ILibraryLogin {
public:
    bool logIn() override {
        if (!CanShowWindows())
            return false;
        TfLogin window(nullptr);
        return window.exec() == QDialog::Accepted;
    }
};

Seam<IProgramLauncher, ProgramLauncher> launcher;
Seam<ILibraryLogin, WindowLogin> login;

StartWait startWait;

QString ProgramPath() {
    return GetAppPath() + kProgramName;
}

} // namespace

bool ProgramLauncher::start(const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
}

qev::ProcessOutcome ProgramLauncher::runAndWait(const QString& program,
                                                const QStringList& arguments) {
    return qev::ProcessRunner().runAndWait(program, arguments);
}

IProgramLauncher& CurrentProgramLauncher() {
    return launcher.current();
}

IProgramLauncher* SetProgramLauncher(IProgramLauncher* next) {
    return launcher.replace(next);
}

ILibraryLogin& CurrentLibraryLogin() {
    return login.current();
}

ILibraryLogin* SetLibraryLogin(ILibraryLogin* next) {
    return login.replace(next);
}

StartWait SetStartWait(StartWait wait) {
    return std::exchange(startWait, wait);
}

void SetServerURLFromRegistry(QString& url) {
    url.clear();
    const QString server = ReadReg(RegValues::ServerIP);
    if (server.isEmpty())
        return;
    url = QStringLiteral("http://") + server + kServicePath;
    qev::CurrentServiceSession().setAddress(url);
}

QString GetTicket(const QString& user, const QString& password) {
    // A running program with a session writes its ticket before this returns.
    // The wait lasts until its window has handled the message (or went): a
    // program still loading on a busy machine may take longer than any fixed
    // time, and a wait given up early would log in again or fail instead.
    SendToMainWindow(WM_STORETICKET, 0, 0, true, qev::kWaitForever);
    const QString handedOver = ReadReg(RegValues::Ticket);
    WriteReg(RegValues::Ticket, QString());
    if (!handedOver.isEmpty())
        return handedOver;

    QString url;
    SetServerURLFromRegistry(url);
    if (!user.isEmpty()) {
        qev::ServiceSession& session = qev::CurrentServiceSession();
        WebServiceGPS::ArrayOfUserPrivilege privileges;
        const bool ok =
            TGPSWS(session).UserAuth(user, password, ReadReg(RegValues::Database), privileges);
        session.setPrivileges(std::move(privileges));
        if (ok)
            return session.ticket();
        if (CanShowBoxes())
            MyMessageBox(kWrongCredentials, QStringLiteral("Error"), MB_OK);
    }
    if (CurrentLibraryLogin().logIn())
        return qev::CurrentServiceSession().ticket();
    return {};
}

QString TicketForCall(const QString& ticket) {
    const QString t = ticket.isEmpty() ? GetTicket(QString(), QString()) : ticket;
    if (t.isEmpty())
        return {};
    qev::CurrentServiceSession().setTicket(t);
    QString url;
    SetServerURLFromRegistry(url);
    return t;
}

bool ProgramRunning() {
    if (!qev::GlobalFindAtom(kRunningAtomName))
        return false;
    // A program that holds the atom has its main window; an atom without one
    // was left by a program that ended before it could remove it.
    if (FindWindowByClassName(kMainWindowClassName) != 0)
        return true;
    while (const qev::Atom atom = qev::GlobalFindAtom(kRunningAtomName))
        if (qev::GlobalDeleteAtom(atom) != 0)
            break;
    return false;
}

QString StartQEVTRAK(const QString& user, const QString& password) {
    const QString ticket = GetTicket(user, password);
    if (ticket.isEmpty())
        return {};
    qev::CurrentServiceSession().setTicket(ticket);
    if (ProgramRunning())
        return {};
    if (!CurrentProgramLauncher().start(ProgramPath(), {ticket}))
        return {};
    for (int i = 0; i < startWait.polls && !qev::GlobalFindAtom(kRunningAtomName); ++i)
        QThread::msleep(std::chrono::milliseconds(startWait.interval).count());
    return ticket;
}

int BrowseForNewDestination(const QString& ticket, const QString& address) {
    const QString t = ticket.isEmpty() ? GetTicket(QString(), QString()) : ticket;
    if (t.isEmpty())
        return 0;
    qev::CurrentServiceSession().setTicket(t);
    // A choice left behind by an instance that ended unexpectedly is not this
    // one's.
    WriteReg(RegValues::SelectedDestination, 0);
    const qev::ProcessOutcome outcome =
        CurrentProgramLauncher().runAndWait(ProgramPath(), {t, address});
    if (!outcome.started)
        return 0;
    const int chosen = ReadReg(RegValues::SelectedDestination);
    WriteReg(RegValues::SelectedDestination, 0);
    return chosen;
}

void GoToPlate(const QString& plate) {
    WriteReg(RegValues::GoToPlate, plate);
    NotifyMainWindow(WM_GOTOPLATE);
}

void GotoDestination(int destinationId) {
    SendToMainWindow(WM_GOTODESTINATION, qev::WParam(qint64(destinationId)), 0, false);
}

void NotifyMainWindow(qev::MessageId message) {
    SendToMainWindow(message, 0, 0, false);
}

} // namespace qevlib
