/*
 * Gives this process the suite's shared process list, data directory and copy-data messaging. The
 * constructor opens a named lock and, while holding it, both regions. Each later region operation
 * takes the lock again with a 10-second timeout and wraps the mapped bytes in a ProcessList or
 * DataDirectory view for that one call. It answers -1, false or an empty list when the region is
 * missing or the lock is not obtained. Copy-data goes to enumerated windows, filtered by class and
 * by registered process; GetAppInstances keeps one instance for the program's life.
 */
#include "Componentes/InterAppComm/uQevAppInstances.h"

#include "platform/WindowMessageData.h"
#include "platform/Windows1252.h"

#include <QCoreApplication>
#include <QThread>

#include <csignal>

namespace qev {

namespace {

// How long an operation waits for another process to release the lock
// before it fails rather than hang the window.
constexpr int kLockTimeoutMs = 10000;
// Posts to an application window that refuses them are tried this often,
// 1 ms apart.
constexpr int kNotifyAttempts = 50;
// Only this many leading characters of a window's class name are compared in SendCopyData.
constexpr int kClassNameLength = 200;

const QString kApplicationClass = QStringLiteral("TApplication");

} // namespace

// Example: "Suite\Main" gives "QEV_Suite_Main", the prefix of all four object names.
QString TQevAppInstances::baseName(const QString& name) {
    QString base = QStringLiteral("QEV_") + name;
    base.replace(QLatin1Char('\\'), QLatin1Char('_'));
    return base;
}

TQevAppInstances::TQevAppInstances(const QString& name)
    : ownProcess_(quint32(QCoreApplication::applicationPid())) {
    const QString base = baseName(name);
    lock_ = std::make_unique<NamedLock>(base + QStringLiteral("_Otx"));
    {
        // If the lock is not held within the timeout, no region is opened and isValid() stays
        // false. Every region operation then returns its failure value, but the message is still
        // registered below.
        NamedLockGuard guard(*lock_, kLockTimeoutMs);
        if (guard.locked()) {
            // A region nobody held comes new, filled with zeros: the empty
            // list and directory.
            processMap_ =
                SharedRegion::open(base + QStringLiteral("_Map"), interapp::kProcessListSize);
            dataMap_ =
                SharedRegion::open(base + QStringLiteral("_MapData"), interapp::kDirectorySize);
        }
    }
    message_ = RegisterWindowMessage(base + QStringLiteral("_Msg"));
    if (!processMap_ || !dataMap_)
        qWarning("Shared application data %s: not available", qPrintable(base));
}

TQevAppInstances::~TQevAppInstances() {
    // RemoveProcess(0) means this process; the others are notified only if its id was listed.
    if (processMap_)
        RemoveProcess(0);
}

bool TQevAppInstances::isValid() const {
    return processMap_ && dataMap_ && lock_->isValid();
}

int TQevAppInstances::WriteSharedData(WindowHandle owner, const QByteArray& name,
                                      const QByteArray& className, const QByteArray& data) {
    if (!dataMap_)
        return -1;
    NamedLockGuard guard(*lock_, kLockTimeoutMs);
    if (!guard.locked())
        return -1;
    interapp::DataDirectory directory(dataMap_->data(), dataMap_->size());
    return directory.write(quint32(owner), name, className, data);
}

bool TQevAppInstances::ReadSharedData(const QByteArray& name, QByteArray& data,
                                      QByteArray& className, qint64& size, WindowHandle& owner) {
    // The outputs are reset before any check, so every false return leaves them empty and zero.
    data.clear();
    className.clear();
    size = 0;
    owner = 0;
    if (!dataMap_)
        return false;
    NamedLockGuard guard(*lock_, kLockTimeoutMs);
    if (!guard.locked())
        return false;
    const interapp::DataDirectory directory(dataMap_->data(), dataMap_->size());
    const auto found = directory.read(name);
    if (!found)
        return false;
    data = found->data;
    className = found->className;
    size = found->data.size();
    owner = WindowHandle(found->owner);
    return true;
}

bool TQevAppInstances::DeleteSharedData(const QByteArray& name, bool exact) {
    if (!dataMap_)
        return false;
    NamedLockGuard guard(*lock_, kLockTimeoutMs);
    if (!guard.locked())
        return false;
    interapp::DataDirectory directory(dataMap_->data(), dataMap_->size());
    return directory.remove(name, exact);
}

// An empty list comes both from no registered processes and from a missing region or a lock
// timeout.
QList<quint32> TQevAppInstances::processIds() {
    if (!processMap_)
        return {};
    NamedLockGuard guard(*lock_, kLockTimeoutMs);
    if (!guard.locked())
        return {};
    return interapp::ProcessList(processMap_->data(), processMap_->size()).processIds();
}

// Takes the lock once per call through processIds, so SendCopyData locks once for each window that
// passes the class test.
bool TQevAppInstances::registered(quint32 processId) {
    return processIds().contains(processId);
}

void TQevAppInstances::RemoveProcess(quint32 processId) {
    if (!processMap_)
        return;
    if (processId == 0)
        processId = ownProcess_;
    bool removed = false;
    {
        NamedLockGuard guard(*lock_, kLockTimeoutMs);
        if (!guard.locked())
            return;
        // Removal happens in this inner scope; the guard is released before NotifyProcesses, which
        // takes the lock again through processIds.
        removed = interapp::ProcessList(processMap_->data(), processMap_->size()).remove(processId);
    }
    if (removed)
        NotifyProcesses(kInstanceEnded, LParam(processId));
}

void TQevAppInstances::NotifyProcesses(WParam wParam, LParam lParam) {
    const QList<quint32> processes = processIds();
    // A message_ of 0 means registration failed, so there is nothing to post.
    if (processes.isEmpty() || message_ == 0)
        return;
    // Windows are enumerated once and searched for every process.
    const QList<WindowInfo> windows = EnumWindows();
    for (const quint32 process : processes) {
        WindowHandle application = 0;
        for (const WindowInfo& w : windows)
            if (w.processId == qint64(process) && w.className == kApplicationClass) {
                application = w.handle;
                break;
            }
        if (!application)
            continue;
        // A window whose queue refuses the message is tried again a bounded
        // number of times, not for as long as it lives.
        for (int attempt = 0; attempt < kNotifyAttempts && IsWindow(application); ++attempt) {
            if (PostMessage(application, message_, wParam, lParam))
                break;
            QThread::msleep(1);
        }
        // Every window of the process gets the message too, its application window included.
        for (const WindowInfo& w : windows)
            if (w.processId == qint64(process))
                PostMessage(w.handle, message_, wParam, lParam);
    }
}

bool TQevAppInstances::SendCopyData(const QString& windowClassName, qint64 kind,
                                    const QByteArray& data, WindowHandle originatorWnd,
                                    WindowHandle targetWnd) {
    // -1 is what GetCopyDataKind reports for any other message, so a copy-data of kind -1 could
    // not be told apart from none.
    if (kind == -1) {
        qWarning("Assertion failure: copy data of kind -1 (Componentes/InterAppComm/"
                 "uQevAppInstances)");
        return false;
    }
    for (const WindowInfo& w : EnumWindows()) {
        if (targetWnd != 0 && w.handle != targetWnd)
            continue;
        if (w.className.left(kClassNameLength) != windowClassName)
            continue;
        // The lock only for this look-up, never while sending: the receiver
        // may need it to answer.
        if (!processMap_ || !registered(quint32(w.processId)))
            continue;
        SendCopyDataMessage(w.handle, originatorWnd, CopyData{kind, data});
    }
    // True even when no window matched; only kind -1 gives false.
    return true;
}

bool TQevAppInstances::SendCopyDataStrings(const QString& windowClassName, qint64 kind,
                                           const QStringList& strings, WindowHandle originatorWnd) {
    // Example: {"Form1", "Clientes"} becomes the bytes "Form1\r\nClientes\r\n", the request form
    // the provider sends.
    QByteArray text;
    for (const QString& line : strings)
        text += ToWindows1252(line) + "\r\n";
    return SendCopyData(windowClassName, kind, text, originatorWnd, 0);
}

qint64 TQevAppInstances::GetCopyDataKind(MessageId message, WParam wParam, LParam lParam,
                                         WindowHandle ownWnd) {
    // wParam carries the sending window, so a message this window sent to itself is ignored.
    if (message != WM_COPYDATA || WindowHandle(wParam) == ownWnd)
        return -1;
    // A WM_COPYDATA whose payload cannot be read also yields -1.
    const auto data = ReadCopyData(lParam);
    return data ? data->kind : -1;
}

QByteArray TQevAppInstances::GetCopyDataBytes(MessageId message, LParam lParam) {
    if (message != WM_COPYDATA)
        return {};
    const auto data = ReadCopyData(lParam);
    return data ? data->bytes : QByteArray();
}

TQevAppInstances& GetAppInstances(const QString& name) {
    // Built on the first call with that call's name; names passed later are ignored. Being
    // function-static, it is destroyed at program exit, which runs RemoveProcess(0).
    static TQevAppInstances instances(name);
    return instances;
}

} // namespace qev
