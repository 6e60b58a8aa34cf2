// The local backend of WinMessages.h: every window is a local-socket endpoint
// in the session folder (see SessionFolder), served by a thread of its own so
// that it answers questions about itself even while its GUI thread is busy.
//
// Files of window <h> in the session folder:
//   win-<h>       the socket (elsewhere when its path would be too long for a
//                 socket address: see socketPath)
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
//
// Work crosses between a window's endpoint thread and its owner thread only
// through an Inbox: a queue under a mutex whose thread is woken through an
// eventfd. A thread waiting in SendMessage for another window's answer runs
// the messages sent meanwhile to its own windows, so two windows may send to
// each other from inside their handlers without waiting for a time-out.

#include "platform/WinMessages.h"

#include "platform/NamedLock.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QIODevice>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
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

// The longest path a local socket may have: sockaddr_un's sun_path less its
// terminating zero.
constexpr qsizetype kMaxSocketPath = sizeof(sockaddr_un::sun_path) - 1;

// Where the sockets of a session folder too deep for them are kept: a folder
// of the user's own at a fixed short place, made owner-only when missing.
// Empty when that place is taken by something else (not a folder, another
// owner, open to others): no socket is put where another user could reach it.
QString shortSocketFolder() {
    const QString folder = QStringLiteral("/tmp/qevtrak-%1").arg(::getuid());
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
        return {};
    return folder;
}

// The socket of window h: "win-<h>" in the session folder when that path fits
// a socket address, else a name made of a digest of the session folder and
// the handle in shortSocketFolder(), which every process of the session
// computes alike. Empty when neither can be had. Its lock file stays in the
// session folder, where a file's path has no such limit.
QString socketPath(const QString& folder, WindowHandle h) {
    const QString inFolder = folder + QStringLiteral("/win-") + QString::number(h);
    if (QFile::encodeName(inFolder).size() <= kMaxSocketPath)
        return inFolder;
    const QString shortFolder = shortSocketFolder();
    if (shortFolder.isEmpty())
        return {};
    const QByteArray digest =
        QCryptographicHash::hash(QFile::encodeName(folder), QCryptographicHash::Sha256)
            .toHex()
            .left(24);
    return shortFolder + u'/' + QString::fromLatin1(digest) + u'-' + QString::number(h);
}
QString lockPath(const QString& folder, WindowHandle h) {
    return folder + QStringLiteral("/win-%1.lock").arg(h);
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

// Work handed to one thread. Jobs are queued under the mutex and run in
// order from that thread's event loop, which the eventfd wakes; jobs marked
// as sent messages may also be run by a SendMessage of that thread that is
// waiting for an answer.
class Inbox {
public:
    Inbox() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Inbox() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Inbox(const Inbox&) = delete;
    Inbox& operator=(const Inbox&) = delete;

    // Watches the eventfd from the calling thread's event loop, for as long
    // as parent lives (the watcher keeps the inbox).
    static void attach(const std::shared_ptr<Inbox>& inbox, QObject* parent) {
        if (inbox->fd_ < 0)
            return;
        auto* notifier = new QSocketNotifier(inbox->fd_, QSocketNotifier::Read, parent);
        QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                         [inbox]() { inbox->runQueued(); });
    }

    void put(std::function<void()> job, bool sent = false) {
        {
            std::lock_guard guard(mutex_);
            jobs_.push_back(Job{std::move(job), sent});
        }
        wake();
    }

    // Runs the sent messages queued now; true when it ran any.
    bool runSent() {
        drainWake();
        bool ran = false;
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard guard(mutex_);
                const auto it =
                    std::find_if(jobs_.begin(), jobs_.end(), [](const Job& j) { return j.sent; });
                if (it == jobs_.end())
                    break;
                job = std::move(it->run);
                jobs_.erase(it);
            }
            job();
            ran = true;
        }
        // What is left waits for the event loop, which must hear of it again.
        std::lock_guard guard(mutex_);
        if (!jobs_.empty())
            wake();
        return ran;
    }

    int fd() const { return fd_; }

private:
    struct Job {
        std::function<void()> run;
        bool sent = false;
    };

    void wake() {
        if (fd_ >= 0) {
            const quint64 one = 1;
            [[maybe_unused]] const auto written = ::write(fd_, &one, sizeof one);
        }
    }
    void drainWake() {
        quint64 count = 0;
        if (fd_ >= 0) [[maybe_unused]]
            const auto read = ::read(fd_, &count, sizeof count);
    }

    // Runs the jobs queued when it starts; later ones wake the loop again, so
    // a handler that posts to its own window does not starve the loop.
    void runQueued() {
        drainWake();
        std::size_t count = 0;
        {
            std::lock_guard guard(mutex_);
            count = jobs_.size();
        }
        for (; count > 0; --count) {
            std::function<void()> job;
            {
                std::lock_guard guard(mutex_);
                if (jobs_.empty())
                    return;
                job = std::move(jobs_.front().run);
                jobs_.pop_front();
            }
            job();
        }
        std::lock_guard guard(mutex_);
        if (!jobs_.empty())
            wake();
    }

    std::mutex mutex_;
    std::deque<Job> jobs_;
    const int fd_;
};

// What the endpoint thread and the owner thread share about one window.
// inbox runs the handler on the owner thread; endpoint runs the answers to
// senders on the endpoint thread. alive is cleared, under the mutex, when
// the window goes: work still queued for it then does nothing.
struct WindowState {
    mutable std::mutex mutex;
    QString title;
    QString className;
    WindowHandle handle = 0;
    MessageHandler handler;
    std::thread::id owner;
    bool alive = false;
    std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();
    std::shared_ptr<Inbox> endpoint = std::make_shared<Inbox>();

    bool isAlive() const {
        std::lock_guard guard(mutex);
        return alive;
    }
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
    if (!state->isAlive())
        return false;
    const bool sent = bool(done);
    state->inbox->put(
        [state, r, done = std::move(done)]() {
            if (!state->isAlive())
                return; // the window went after the message was queued
            runHandler(*state, r.message, r.wParam, r.lParam);
            if (done)
                state->endpoint->put(done);
        },
        sent);
    return true;
}

WindowInfo infoOf(const WindowState& state) {
    std::lock_guard guard(state.mutex);
    return WindowInfo{state.handle, state.title, state.className,
                      QCoreApplication::applicationPid()};
}

// Windows of this process by handle. The table is never destroyed: a window
// of another thread may still go while the process ends, after the statics'
// destructors have begun.
std::mutex localMutex;
QHash<WindowHandle, std::weak_ptr<WindowState>>& localWindows() {
    static auto* windows = new QHash<WindowHandle, std::weak_ptr<WindowState>>;
    return *windows;
}

std::shared_ptr<WindowState> localWindow(WindowHandle h) {
    std::lock_guard guard(localMutex);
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

// The inboxes of the calling thread's windows.
std::vector<std::shared_ptr<Inbox>> ownInboxes() {
    const auto me = std::this_thread::get_id();
    std::vector<std::shared_ptr<Inbox>> inboxes;
    std::lock_guard guard(localMutex);
    for (const auto& weak : std::as_const(localWindows()))
        if (const auto state = weak.lock(); state && state->owner == me)
            inboxes.push_back(state->inbox);
    return inboxes;
}

// The end of a wait of timeoutMs; none for kWaitForever (any negative time).
QDeadlineTimer deadlineOf(int timeoutMs) {
    return timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
}

// Waits until the socket has something to read, at most timeoutMs, running
// meanwhile the messages sent to the calling thread's windows (their senders
// may be the very window this thread waits for).
bool waitServingOwnWindows(QLocalSocket& socket, int timeoutMs) {
    const QDeadlineTimer deadline = deadlineOf(timeoutMs);
    for (;;) {
        if (socket.bytesAvailable() > 0 || socket.waitForReadyRead(0))
            return true;
        if (socket.state() != QLocalSocket::ConnectedState || deadline.hasExpired())
            return false;
        const auto inboxes = ownInboxes();
        std::vector<pollfd> fds{{int(socket.socketDescriptor()), POLLIN, 0}};
        for (const auto& inbox : inboxes)
            fds.push_back({inbox->fd(), POLLIN, 0});
        // Windows made or gone meanwhile are seen at the next round.
        const int slice =
            deadline.isForever() ? 100 : int(std::min<qint64>(deadline.remainingTime(), 100));
        if (::poll(fds.data(), nfds_t(fds.size()), slice) < 0 && errno != EINTR)
            return false;
        for (std::size_t i = 1; i < fds.size(); ++i)
            if (fds[i].revents & POLLIN)
                inboxes[i - 1]->runSent();
    }
}

// One exchange with the endpoint of window h: the request, then replySize
// bytes of answer (a query's answer is read by its length prefix when
// replySize is negative). Nothing on any failure or time-out. A send serves
// the calling thread's own windows while it waits.
std::optional<QByteArray> exchange(WindowHandle h, const Request& r, int replySize, int timeoutMs) {
    const QString folder = SessionFolder();
    if (folder.isEmpty())
        return std::nullopt;
    const QDeadlineTimer deadline = deadlineOf(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(socketPath(folder, h));
    const int connectMs = deadline.isForever()
                              ? kConnectTimeoutMs
                              : std::min(kConnectTimeoutMs, int(deadline.remainingTime()));
    if (!socket.waitForConnected(connectMs))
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
        const int left = int(deadline.remainingTime());
        const bool ready = r.kind == Kind::Send
                               ? waitServingOwnWindows(socket, left)
                               : socket.bytesAvailable() > 0 || socket.waitForReadyRead(left);
        if (!ready)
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
    std::thread endpointThread;
    QString folder;
    WindowHandle handle = 0; // given, whether or not registration completed
    int lockFd = -1;

    bool registerWindow();
    bool startEndpoint(const QString& path);
    void unregister();
};

// Tells the log, in the user's language, that a window of this process cannot
// be reached by the others, and why.
static void tellNoEndpoint(const QString& why) {
    qWarning("%s", qPrintable(QStringLiteral("No se pudo abrir el canal de mensajes de una ventana "
                                             "de Qevtrak (%1): los demás programas y ventanas "
                                             "de Qevtrak no podrán comunicarse con ella.")
                                  .arg(why)));
}

// The event loop of the endpoint thread that runs it.
static thread_local QEventLoop* endpointLoop = nullptr;

// Starts the endpoint thread listening on path; false when it cannot listen.
bool MessageWindow::Impl::startEndpoint(const QString& path) {
    // 0 while starting, then 1 listening or 2 failed.
    auto start = std::make_shared<std::atomic<int>>(0);
    endpointThread = std::thread([state = state, path, start]() {
        QEventLoop loop;
        QObject holder; // the server, its connections and the inbox's watcher
        Inbox::attach(state->endpoint, &holder);
        auto* server = new QLocalServer(&holder);
        server->setSocketOptions(QLocalServer::UserAccessOption);
        QObject::connect(server, &QLocalServer::newConnection, server, [server, state]() {
            while (QLocalSocket* socket = server->nextPendingConnection())
                serve(socket, state);
        });
        QFile::remove(path);
        const bool listening = !path.isEmpty() && server->listen(path);
        if (!listening)
            tellNoEndpoint(path.isEmpty() ? QStringLiteral("no hay una carpeta segura para él")
                                          : path + QStringLiteral(": ") + server->errorString());
        start->store(listening ? 1 : 2, std::memory_order_release);
        if (listening) {
            endpointLoop = &loop;
            loop.exec();
            endpointLoop = nullptr;
        }
        // Leaving drops the connections: senders still waiting on this
        // window learn at once that it is gone.
    });
    // Listening takes a moment; a short poll keeps the hand-over plain.
    int status = 0;
    while ((status = start->load(std::memory_order_acquire)) == 0)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    return status == 1;
}

bool MessageWindow::Impl::registerWindow() {
    folder = SessionFolder();
    if (folder.isEmpty()) {
        tellNoEndpoint(QStringLiteral("no se pudo crear la carpeta de la sesión"));
        return false;
    }
    const WindowHandle h = nextHandle(folder);
    if (h <= 0) {
        tellNoEndpoint(QStringLiteral("no se pudo asignar un identificador a la ventana"));
        return false;
    }
    handle = h;
    {
        std::lock_guard guard(state->mutex);
        state->handle = h;
        state->owner = std::this_thread::get_id();
        state->alive = true;
    }
    Inbox::attach(state->inbox, receiver.get());
    if (!startEndpoint(socketPath(folder, h)))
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
    std::lock_guard guard(localMutex);
    localWindows().insert(h, state);
    return true;
}

void MessageWindow::Impl::unregister() {
    const WindowHandle h = handle;
    if (h > 0) {
        std::lock_guard guard(localMutex);
        localWindows().remove(h);
    }
    if (lockFd >= 0) {
        ::unlink(QFile::encodeName(lockPath(folder, h)).constData());
        ::unlink(QFile::encodeName(newLockPath(folder, h)).constData());
        ::close(lockFd);
        lockFd = -1;
    }
    {
        std::lock_guard guard(state->mutex);
        state->alive = false;
        state->handle = 0;
    }
    if (endpointThread.joinable()) {
        // The loop ends from its own thread, after what was queued before.
        state->endpoint->put([]() {
            if (endpointLoop)
                endpointLoop->quit();
        });
        endpointThread.join();
        if (h > 0)
            QFile::remove(socketPath(folder, h));
    }
    handle = 0;
    // Later, not now: the window may be going from inside its own handler,
    // which runs as an event of the receiver's inbox watcher.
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
    std::lock_guard guard(d->state->mutex);
    return d->state->handle;
}

QString MessageWindow::title() const {
    std::lock_guard guard(d->state->mutex);
    return d->state->title;
}

void MessageWindow::setTitle(const QString& title) {
    std::lock_guard guard(d->state->mutex);
    d->state->title = title;
}

QString MessageWindow::className() const {
    std::lock_guard guard(d->state->mutex);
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
        bool sameThread = false;
        {
            std::lock_guard guard(local->mutex);
            sameThread = local->alive && local->owner == std::this_thread::get_id();
        }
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
        std::lock_guard guard(localMutex);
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
