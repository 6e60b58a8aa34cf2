#include "platform/SharedRegion.h"

#include "platform/NamedLock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qev {

namespace {

bool usableName(const QString& name) {
    return !name.isEmpty() && name.size() <= 200 && !name.contains(QLatin1Char('/')) &&
           !name.contains(QChar(0));
}

int flockRetrying(int fd, int operation) {
    int r;
    do
        r = ::flock(fd, operation);
    while (r != 0 && errno == EINTR);
    return r;
}

// The region's file open with a shared lock held, emptied and sized when no
// other process had it; -1 on failure.
int openLocked(const QByteArray& path, qsizetype size, bool& created) {
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    // A process that closes last empties the file under the exclusive lock,
    // so a shared lock taken meanwhile may find it empty: try again then.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (flockRetrying(fd, LOCK_EX | LOCK_NB) == 0) {
            // Alone with it: whatever an ended process left goes.
            created = true;
            if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, off_t(size)) != 0 ||
                flockRetrying(fd, LOCK_SH) != 0)
                break;
            return fd;
        }
        if (flockRetrying(fd, LOCK_SH) != 0)
            break;
        struct stat info {};
        if (::fstat(fd, &info) != 0)
            break;
        if (info.st_size >= off_t(size)) {
            created = false;
            return fd;
        }
        if (info.st_size > 0)
            break; // open elsewhere with a smaller size
        flockRetrying(fd, LOCK_UN);
    }
    ::close(fd);
    return -1;
}

} // namespace

std::unique_ptr<SharedRegion> SharedRegion::open(const QString& name, qsizetype size) {
    if (!usableName(name) || size <= 0)
        return nullptr;
    const QString folder = SessionFolder();
    if (folder.isEmpty())
        return nullptr;
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/region-") + name);
    bool created = false;
    const int fd = openLocked(path, size, created);
    if (fd < 0)
        return nullptr;
    void* view = ::mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<SharedRegion> region(new SharedRegion);
    region->name_ = name;
    region->fd_ = fd;
    region->data_ = static_cast<uchar*>(view);
    region->size_ = size;
    region->created_ = created;
    return region;
}

SharedRegion::~SharedRegion() {
    if (data_)
        ::munmap(data_, size_t(size_));
    if (fd_ >= 0) {
        // The last one out empties the region, giving its memory back.
        if (flockRetrying(fd_, LOCK_EX | LOCK_NB) == 0)
            (void)::ftruncate(fd_, 0);
        ::close(fd_);
    }
}

} // namespace qev
