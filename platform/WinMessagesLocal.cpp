// The local backend of WinMessages.h: every window is a local-socket endpoint
// in the session folder (see SessionFolder), served by a thread of its own so
// that it answers questions about itself even while its GUI thread is busy.
//
// Files of window <h> in the session folder:
//   win-<h>       the socket
//   win-<h>.lock  held with an flock by the owning process while the window
//                 exists; the lock goes with the process, so a file that can
//                 be locked belongs to a window that is gone and is removed
//   handles       the last handle given, changed under the lock "qevtrak-handles"
//
// A connection carries one request of 25 bytes: "QEVM", the kind (1 query,
// 2 post, 3 send), the message (32-bit), wParam (64-bit) and lParam (64-bit),
// little-endian. A query is answered with a 32-bit length and a QDataStream
// of title, class name and process id; a post with one byte once the message
// is queued for the handler (so one sender's posts keep their order); a send
// with one byte once the handler has returned.

#include "platform/WinMessages.h"

#include "platform/NamedLock.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QIODevice>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMutex>
#include <QPointer>
#include <QRandomGenerator>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qev {

namespace {

constexpr char kMagic[4] = {'Q', 'E', 'V', 'M'};
constexpr int kRequestSize = 25;
constexpr char kHandled = 'D';
constexpr char kQueued = 'Q';
constexpr int kQueryTimeoutMs = 1000;
constexpr int kConnectTimeoutMs = 1000;

enum class Kind : quint8 { Query = 1, Post = 2, Send = 3 };

struct Request {
    Kind kind = Kind::Query;
    MessageId message = 0;
    WParam wParam = 0;
    LParam lParam = 0;
};

QByteArray encode(const Request& r) {
    QByteArray bytes(kRequestSize, '\0');
    char* p = bytes.data();
    std::copy(std::begin(kMagic), std::end(kMagic), p);
    p[4] = char(r.kind);
    qToLittleEndian<quint32>(r.message, p + 5);
    qToLittleEndian<quint64>(r.wParam, p + 9);
    qToLittleEndian<qint64>(r.lParam, p + 17);
    return bytes;
}

std::optional<Request> decode(const QByteArray& bytes) {
    if (bytes.size() != kRequestSize ||
        !std::equal(std::begin(kMagic), std::end(kMagic), bytes.constData()))
        return std::nullopt;
    const char* p = bytes.constData();
    const quint8 kind = quint8(p[4]);
    if (kind < 1 || kind > 3)
        return std::nullopt;
    return Request{Kind(kind), qFromLittleEndian<quint32>(p + 5), qFromLittleEndian<quint64>(p + 9),
                   qFromLittleEndian<qint64>(p + 17)};
}

QString socketPath(const QString& folder, WindowHandle h) {
    return folder + QStringLiteral("/win-") + QString::number(h);
}
QString lockPath(const QString& folder, WindowHandle h) {
    return socketPath(folder, h) + QStringLiteral(".lock");
}
// Where the lock file is made before it is put in place.
QString newLockPath(const QString& folder, WindowHandle h) {
    return folder + QStringLiteral("/.win-%1.new").arg(h);
}

// The next handle of the session. The first one is drawn at random, so that a
// handle kept in the settings from an earlier session is unlikely to be given
// again once the runtime folder has been emptied.
WindowHandle nextHandle(const QString& folder) {
    NamedLock lock(QStringLiteral("qevtrak-handles"));
    NamedLockGuard guard(lock, 10000);
    if (!guard.locked())
        return 0;
    QFile file(folder + QStringLiteral("/handles"));
    qint64 last = 0;
    if (file.open(QIODevice::ReadOnly)) {
        bool ok = false;
        last = file.readAll().trimmed().toLongLong(&ok);
        if (!ok)
            last = 0;
        file.close();
    }
    if (last <= 0)
        last = QRandomGenerator::system()->bounded(1, 1 << 30);
    // Files of a handle still present (a count that had to start afresh)
    // keep it from being given again.
    qint64 next = last;
    do
        next = next >= std::numeric_limits<WindowHandle>::max() ? 1 : next + 1;
    while (QFile::exists(lockPath(folder, WindowHandle(next))) ||
           QFile::exists(socketPath(folder, WindowHandle(next))));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(QByteArray::number(next)) <= 0)
        return 0;
    return WindowHandle(next);
}

// Whether the window's owner still holds its lock file. A file nobody holds
// belongs to a window whose process ended: it and its socket are removed.
bool endpointAlive(const QString& folder, WindowHandle h) {
    const QByteArray path = QFile::encodeName(lockPath(folder, h));
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool alive = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        ::unlink(path.constData());
        ::unlink(QFile::encodeName(socketPath(folder, h)).constData());
    } else {
        alive = errno == EWOULDBLOCK;
    }
    ::close(fd);
    return alive;
}

// What the endpoint thread and the owner thread share about one window.
// receiver lives in the owner thread and runs the handler; anchor lives in
// the endpoint thread. Both are cleared under the mutex before they go, so a
// thread that posts to them under the mutex never posts to a freed object.
struct WindowState {
    mutable QMutex mutex;
    QString title;
    QString className;
    WindowHandle handle = 0;
    MessageHandler handler;
    QObject* receiver = nullptr;
    QObject* anchor = nullptr;
};

void runHandler(const WindowState& state, MessageId message, WParam wParam, LParam lParam) {
    if (!state.handler)
        return;
    try {
        state.handler(message, wParam, lParam);
    } catch (const std::exception& e) {
        qWarning("Window %d: message %u failed: %s", state.handle, message, e.what());
    } catch (...) {
        qWarning("Window %d: message %u failed", state.handle, message);
    }
}

// Queues the handler on the window's thread, then done (when given) on the
// endpoint thread. False when the window is being destroyed.
bool queueHandler(const std::shared_ptr<WindowState>& state, const Request& r,
                  std::function<void()> done = {}) {
    QMutexLocker locker(&state->mutex);
    if (!state->receiver)
        return false;
    QMetaObject::invokeMethod(
        state->receiver,
        [state, r, done = std::move(done)]() {
            {
                QMutexLocker alive(&state->mutex);
                if (!state->receiver)
                    return; // the window went after the message was queued
            }
            runHandler(*state, r.message, r.wParam, r.lParam);
            if (done) {
                QMutexLocker inner(&state->mutex);
                if (state->anchor)
                    QMetaObject::invokeMethod(state->anchor, done, Qt::QueuedConnection);
            }
        },
        Qt::QueuedConnection);
    return true;
}

WindowInfo infoOf(const WindowState& state) {
    QMutexLocker locker(&state.mutex);
    return WindowInfo{state.handle, state.title, state.className,
                      QCoreApplication::applicationPid()};
}

// Windows of this process by handle.
QMutex localMutex;
QHash<WindowHandle, std::weak_ptr<WindowState>>& localWindows() {
    static QHash<WindowHandle, std::weak_ptr<WindowState>> windows;
    return windows;
}

std::shared_ptr<WindowState> localWindow(WindowHandle h) {
    QMutexLocker locker(&localMutex);
    return localWindows().value(h).lock();
}

// Serves one connection on the endpoint thread.
void serve(QLocalSocket* socket, const std::shared_ptr<WindowState>& state) {
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    auto onData = [socket, state, buffer]() {
        if (buffer->size() >= kRequestSize)
            return; // one request per connection
        buffer->append(socket->read(kRequestSize - buffer->size()));
        if (buffer->size() < kRequestSize)
            return;
        const auto r = decode(*buffer);
        if (!r) {
            socket->abort();
            return;
        }
        switch (r->kind) {
        case Kind::Query: {
            QByteArray payload;
            QDataStream out(&payload, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_6_0);
            const WindowInfo info = infoOf(*state);
            out << info.title << info.className << info.processId;
            QByteArray reply(4, '\0');
            qToLittleEndian<quint32>(quint32(payload.size()), reply.data());
            socket->write(reply + payload);
            socket->flush();
            break;
        }
        case Kind::Post:
            if (queueHandler(state, *r)) {
                socket->write(&kQueued, 1);
                socket->flush();
            } else {
                socket->abort();
            }
            break;
        case Kind::Send: {
            QPointer<QLocalSocket> target(socket);
            if (!queueHandler(state, *r, [target]() {
                    if (target) {
                        target->write(&kHandled, 1);
                        target->flush();
                    }
                }))
                socket->abort();
            break;
        }
        }
    };
    QObject::connect(socket, &QLocalSocket::readyRead, socket, onData);
    if (socket->bytesAvailable() > 0)
        onData();
}

// One exchange with the endpoint of window h: the request, then replySize
// bytes of answer (a query's answer is read by its length prefix when
// replySize is negative). Nothing on any failure or time-out.
std::optional<QByteArray> exchange(WindowHandle h, const Request& r, int replySize, int timeoutMs) {
    const QString folder = SessionFolder();
    if (folder.isEmpty())
        return std::nullopt;
    QDeadlineTimer deadline(std::max(timeoutMs, 0));
    QLocalSocket socket;
    socket.connectToServer(socketPath(folder, h));
    if (!socket.waitForConnected(std::min(kConnectTimeoutMs, int(deadline.remainingTime()))))
        return std::nullopt;
    socket.write(encode(r));
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            return std::nullopt;
    QByteArray reply;
    auto wanted = [&]() -> qsizetype {
        if (replySize >= 0)
            return replySize;
        if (reply.size() < 4)
            return 4;
        return 4 + qsizetype(qFromLittleEndian<quint32>(reply.constData()));
    };
    while (reply.size() < wanted()) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(deadline.remainingTime())))
            return std::nullopt;
        reply.append(socket.read(wanted() - reply.size()));
    }
    socket.disconnectFromServer();
    return reply;
}

std::optional<WindowInfo> queryWindow(const QString& folder, WindowHandle h) {
    if (const auto local = localWindow(h))
        return infoOf(*local);
    if (!endpointAlive(folder, h))
        return std::nullopt;
    const auto reply = exchange(h, Request{Kind::Query, 0, 0, 0}, -1, kQueryTimeoutMs);
    if (!reply)
        return std::nullopt;
    QDataStream in(reply->mid(4));
    in.setVersion(QDataStream::Qt_6_0);
    WindowInfo info;
    info.handle = h;
    in >> info.title >> info.className >> info.processId;
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    return info;
}

} // namespace

struct MessageWindow::Impl {
    std::shared_ptr<WindowState> state = std::make_shared<WindowState>();
    std::unique_ptr<QObject> receiver = std::make_unique<QObject>();
    QThread thread;
    QObject* anchor = nullptr; // lives in thread; parent of the server
    QString folder;
    WindowHandle handle = 0; // given, whether or not registration completed
    int lockFd = -1;

    bool registerWindow();
    void unregister();
};

bool MessageWindow::Impl::registerWindow() {
    folder = SessionFolder();
    if (folder.isEmpty())
        return false;
    const WindowHandle h = nextHandle(folder);
    if (h <= 0)
        return false;
    handle = h;

    anchor = new QObject;
    anchor->moveToThread(&thread);
    {
        QMutexLocker locker(&state->mutex);
        state->handle = h;
        state->receiver = receiver.get();
        state->anchor = anchor;
    }
    thread.setObjectName(QStringLiteral("window endpoint %1").arg(h));
    thread.start();
    bool listening = false;
    const QString path = socketPath(folder, h);
    const auto state_ = state;
    QMetaObject::invokeMethod(
        anchor,
        [this, path, state_, &listening]() {
            QFile::remove(path);
            auto* server = new QLocalServer(anchor);
            server->setSocketOptions(QLocalServer::UserAccessOption);
            QObject::connect(server, &QLocalServer::newConnection, server, [server, state_]() {
                while (QLocalSocket* socket = server->nextPendingConnection())
                    serve(socket, state_);
            });
            listening = server->listen(path);
            if (!listening)
                qWarning("Window endpoint %s: %s", qPrintable(path),
                         qPrintable(server->errorString()));
        },
        Qt::BlockingQueuedConnection);
    if (!listening)
        return false;

    // The lock file appears already locked (made under another name, then
    // renamed), so nobody takes a window being born for a dead one.
    const QByteArray temporary = QFile::encodeName(newLockPath(folder, h));
    lockFd = ::open(temporary.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (lockFd < 0)
        return false;
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0 ||
        ::write(lockFd, pid.constData(), size_t(pid.size())) < 0 ||
        ::rename(temporary.constData(), QFile::encodeName(lockPath(folder, h)).constData()) != 0)
        return false;
    QMutexLocker locker(&localMutex);
    localWindows().insert(h, state);
    return true;
}

void MessageWindow::Impl::unregister() {
    const WindowHandle h = handle;
    if (h > 0) {
        QMutexLocker locker(&localMutex);
        localWindows().remove(h);
    }
    if (lockFd >= 0) {
        ::unlink(QFile::encodeName(lockPath(folder, h)).constData());
        ::unlink(QFile::encodeName(newLockPath(folder, h)).constData());
        ::close(lockFd);
        lockFd = -1;
    }
    {
        QMutexLocker locker(&state->mutex);
        state->receiver = nullptr;
        state->anchor = nullptr;
        state->handle = 0;
    }
    if (anchor) {
        // Closing the server drops its connections: senders waiting on this
        // window learn at once that it is gone.
        QMetaObject::invokeMethod(
            anchor, [this]() { qDeleteAll(anchor->children()); }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
        delete anchor;
        anchor = nullptr;
        if (h > 0)
            QFile::remove(socketPath(folder, h));
    }
    handle = 0;
    // Later, not now: the window may be going from inside its own handler,
    // which runs as an event of the receiver.
    if (receiver)
        receiver.release()->deleteLater();
}

MessageWindow::MessageWindow(const QString& title, const QString& className, MessageHandler handler)
    : d(std::make_unique<Impl>()) {
    d->state->title = title;
    d->state->className = className;
    d->state->handler = std::move(handler);
    if (!d->registerWindow())
        d->unregister();
}

MessageWindow::~MessageWindow() {
    d->unregister();
}

WindowHandle MessageWindow::handle() const {
    QMutexLocker locker(&d->state->mutex);
    return d->state->handle;
}

QString MessageWindow::title() const {
    QMutexLocker locker(&d->state->mutex);
    return d->state->title;
}

void MessageWindow::setTitle(const QString& title) {
    QMutexLocker locker(&d->state->mutex);
    d->state->title = title;
}

QString MessageWindow::className() const {
    QMutexLocker locker(&d->state->mutex);
    return d->state->className;
}

bool PostMessage(WindowHandle window, MessageId message, WParam wParam, LParam lParam) {
    if (window <= 0)
        return false;
    const Request r{Kind::Post, message, wParam, lParam};
    if (const auto local = localWindow(window))
        return queueHandler(local, r);
    const QString folder = SessionFolder();
    if (folder.isEmpty() || !endpointAlive(folder, window))
        return false;
    const auto reply = exchange(window, r, 1, kConnectTimeoutMs);
    return reply && reply->at(0) == kQueued;
}

bool SendMessage(WindowHandle window, MessageId message, WParam wParam, LParam lParam,
                 int timeoutMs) {
    if (window <= 0)
        return false;
    if (const auto local = localWindow(window)) {
        QMutexLocker locker(&local->mutex);
        const bool sameThread =
            local->receiver && local->receiver->thread() == QThread::currentThread();
        locker.unlock();
        if (sameThread) {
            runHandler(*local, message, wParam, lParam);
            return true;
        }
    }
    const QString folder = SessionFolder();
    if (folder.isEmpty() || !endpointAlive(folder, window))
        return false;
    const auto reply = exchange(window, Request{Kind::Send, message, wParam, lParam}, 1, timeoutMs);
    return reply && reply->at(0) == kHandled;
}

bool IsWindow(WindowHandle window) {
    if (window <= 0)
        return false;
    if (localWindow(window))
        return true;
    const QString folder = SessionFolder();
    return !folder.isEmpty() && endpointAlive(folder, window);
}

std::optional<WindowInfo> GetWindowInfo(WindowHandle window) {
    if (window <= 0)
        return std::nullopt;
    const QString folder = SessionFolder();
    if (folder.isEmpty())
        return std::nullopt;
    return queryWindow(folder, window);
}

QList<WindowInfo> EnumWindows() {
    const QString folder = SessionFolder();
    if (folder.isEmpty())
        return {};
    QList<WindowHandle> handles;
    const QStringList files = QDir(folder).entryList({QStringLiteral("win-*.lock")}, QDir::Files);
    for (const QString& file : files) {
        bool ok = false;
        const WindowHandle h = file.mid(4, file.size() - 9).toInt(&ok);
        if (ok && h > 0)
            handles.append(h);
    }
    std::sort(handles.begin(), handles.end());
    QList<WindowInfo> windows;
    for (const WindowHandle h : handles)
        if (const auto info = queryWindow(folder, h))
            windows.append(*info);
    return windows;
}

WindowHandle FindOwnWindowByClass(const QString& className) {
    QList<WindowHandle> handles;
    {
        QMutexLocker locker(&localMutex);
        handles = localWindows().keys();
    }
    std::sort(handles.begin(), handles.end());
    for (const WindowHandle h : handles) {
        const auto local = localWindow(h);
        if (local && infoOf(*local).className == className)
            return h;
    }
    return 0;
}

} // namespace qev
