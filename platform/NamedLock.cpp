#include "platform/NamedLock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace qev {

QString SessionFolder() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return {};
    const QString folder = runtime + QStringLiteral("/qevtrak");
    if (!QDir(folder).exists()) {
        QDir().mkdir(folder,
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (!QDir(folder).exists())
            return {};
    }
    return folder;
}

namespace {

// A file name that stands for the lock name: safe characters kept, the others
// percent-encoded, and a digest when the result would be too long for a name.
QString lockFileName(const QString& name) {
    const QByteArray encoded = QUrl::toPercentEncoding(name, "-._~", "/");
    if (encoded.size() <= 200)
        return QStringLiteral("lock-") + QString::fromLatin1(encoded);
    return QStringLiteral("lock-sha256-") +
           QString::fromLatin1(
               QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace

// What every NamedLock of one lock file in this process shares. The mutex
// keeps the threads apart; the flock is taken by the first lock() of the
// holding thread and released by its last unlock().
struct NamedLock::Shared {
    std::recursive_timed_mutex mutex;
    int fd = -1;
    int depth = 0; // lock() calls of the holding thread not yet unlocked

    ~Shared() {
        if (fd >= 0)
            ::close(fd);
    }
};

namespace {
std::mutex registryMutex;
std::map<QString, std::weak_ptr<NamedLock::Shared>>& registry() {
    static std::map<QString, std::weak_ptr<NamedLock::Shared>> map;
    return map;
}
} // namespace

NamedLock::NamedLock(const QString& name) : name_(name) {
    const QString folder = SessionFolder();
    const QString path =
        folder.isEmpty() ? QString() : folder + QLatin1Char('/') + lockFileName(name);
    std::lock_guard guard(registryMutex);
    auto& map = registry();
    if (auto found = map.find(path); found != map.end())
        shared_ = found->second.lock();
    if (!shared_) {
        shared_ = std::make_shared<Shared>();
        if (!path.isEmpty())
            shared_->fd =
                ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        map[path] = shared_;
        // Forget entries whose locks are all gone.
        for (auto it = map.begin(); it != map.end();)
            it = it->second.expired() ? map.erase(it) : std::next(it);
    }
}

NamedLock::~NamedLock() {
    std::lock_guard guard(registryMutex);
    shared_.reset();
}

bool NamedLock::isValid() const {
    return shared_->fd >= 0;
}

namespace {

#if defined(__SANITIZE_THREAD__)
#define QEV_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QEV_THREAD_SANITIZER 1
#endif
#endif

// Takes the mutex by the deadline. A steady-clock deadline goes through
// pthread_mutex_clocklock, which ThreadSanitizer does not see, so it would
// take the lock for never taken; under it the same wait goes through
// pthread_mutex_timedlock, which it sees, on the system clock.
bool lockUntil(std::recursive_timed_mutex& mutex, std::chrono::steady_clock::time_point deadline) {
#ifdef QEV_THREAD_SANITIZER
    return mutex.try_lock_until(std::chrono::system_clock::now() +
                                (deadline - std::chrono::steady_clock::now()));
#else
    return mutex.try_lock_until(deadline);
#endif
}

} // namespace

bool NamedLock::lock(int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    if (shared_->fd < 0)
        return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    if (timeoutMs < 0)
        shared_->mutex.lock();
    else if (!lockUntil(shared_->mutex, deadline))
        return false;
    if (shared_->depth == 0) {
        for (;;) {
            const int rc = ::flock(shared_->fd, timeoutMs < 0 ? LOCK_EX : LOCK_EX | LOCK_NB);
            if (rc == 0)
                break;
            const bool retry = errno == EINTR || (errno == EWOULDBLOCK && Clock::now() < deadline);
            if (!retry) {
                shared_->mutex.unlock();
                return false;
            }
            if (errno == EWOULDBLOCK)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    ++shared_->depth;
    return true;
}

void NamedLock::unlock() {
    if (shared_->depth <= 0)
        return;
    if (--shared_->depth == 0)
        ::flock(shared_->fd, LOCK_UN);
    shared_->mutex.unlock();
}

} // namespace qev
