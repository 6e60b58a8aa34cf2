#include "platform/NamedLock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <chrono>
#include <condition_variable>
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

// What every NamedLock of one lock file in this process shares. The holding
// thread and its depth are kept under a plain mutex, and the others wait on
// the condition for the holder to go; the flock is taken by the first lock()
// of the holding thread and released by its last unlock().
struct NamedLock::Shared {
    std::mutex mutex;
    std::condition_variable released;
    std::thread::id holder; // no thread while nobody holds it
    int depth = 0;          // lock() calls of the holder not yet unlocked
    int fd = -1;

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

bool NamedLock::lock(int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    if (shared_->fd < 0)
        return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    const auto me = std::this_thread::get_id();
    std::unique_lock guard(shared_->mutex);
    if (shared_->holder == me) {
        ++shared_->depth;
        return true;
    }
    while (shared_->holder != std::thread::id()) {
        auto slice = std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(50));
        if (timeoutMs >= 0) {
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero())
                return false;
            slice = std::min(left, slice);
        }
        // Waits by the system clock in short steps and keeps time by the
        // steady one, so a clock change neither shortens nor stretches it.
        // (Timed waits are also the ones ThreadSanitizer follows.)
        shared_->released.wait_until(guard, std::chrono::system_clock::now() + slice);
    }
    shared_->holder = me;
    guard.unlock();
    // Other threads of this process now wait on the condition; only other
    // processes are met at the flock.
    for (;;) {
        const int rc = ::flock(shared_->fd, timeoutMs < 0 ? LOCK_EX : LOCK_EX | LOCK_NB);
        if (rc == 0)
            break;
        const bool retry = errno == EINTR || (errno == EWOULDBLOCK && Clock::now() < deadline);
        if (!retry) {
            guard.lock();
            shared_->holder = std::thread::id();
            shared_->released.notify_one();
            return false;
        }
        if (errno == EWOULDBLOCK)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    guard.lock();
    shared_->depth = 1;
    return true;
}

void NamedLock::unlock() {
    std::lock_guard guard(shared_->mutex);
    if (shared_->holder != std::this_thread::get_id() || shared_->depth <= 0)
        return;
    if (--shared_->depth > 0)
        return;
    ::flock(shared_->fd, LOCK_UN);
    shared_->holder = std::thread::id();
    shared_->released.notify_one();
}

} // namespace qev
