/*
 * Creates, reads and removes POSIX shared memory objects, each holding one length-prefixed,
 * zero-terminated text. create writes the whole block once through a temporary mapping, closes
 * everything and keeps only the name, which the destructor unlinks. Readers open the object
 * read-only by name and map it. readText checks the stored length against the block's size and
 * terminator before using it.
 */
#include "platform/SharedBlock.h"

#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qev {

namespace {

// The system's object name, or empty when the name cannot be one
// (empty, with a slash, or longer than a file name may be).
QByteArray objectName(const QString& name) {
    // For example, "abc" gives "/abc". The 250-byte limit keeps the slash plus the name below the
    // usual 255-byte name limit.
    const QByteArray local = QFile::encodeName(name);
    if (local.isEmpty() || local.contains('/') || local.size() > 250)
        return {};
    return '/' + local;
}

} // namespace

QByteArray SharedBlockBytes(const QByteArray& text) {
    // The block is text size plus 5 bytes, and the zero fill supplies the terminator. For "hi": 02
    // 00 00 00 'h' 'i' 00.
    QByteArray bytes(text.size() + 5, '\0');
    qToLittleEndian<qint32>(qint32(text.size()), bytes.data());
    std::memcpy(bytes.data() + 4, text.constData(), size_t(text.size()));
    return bytes;
}

std::unique_ptr<SharedBlock> SharedBlock::create(const QString& name, const QByteArray& text) {
    const QByteArray object = objectName(name);
    // Keeps the text size plus 5 within a qint32, both for the length field and for the block's
    // size.
    if (object.isEmpty() || text.size() > INT_MAX - 5)
        return nullptr;
    // O_EXCL makes creation fail when the name exists, so an existing block is never overwritten.
    const int fd = ::shm_open(object.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    const QByteArray bytes = SharedBlockBytes(text);
    bool written = ::ftruncate(fd, off_t(bytes.size())) == 0;
    if (written) {
        void* view =
            ::mmap(nullptr, size_t(bytes.size()), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        written = view != MAP_FAILED;
        if (written) {
            std::memcpy(view, bytes.constData(), size_t(bytes.size()));
            ::munmap(view, size_t(bytes.size()));
        }
    }
    ::close(fd);
    // After any failure the new name is unlinked, so no half-written block stays reachable.
    if (!written) {
        ::shm_unlink(object.constData());
        return nullptr;
    }
    return std::unique_ptr<SharedBlock>(new SharedBlock(name));
}

SharedBlock::~SharedBlock() {
    const QByteArray object = objectName(name_);
    ::shm_unlink(object.constData());
}

std::optional<QByteArray> SharedBlock::readBytes(const QString& name) {
    const QByteArray object = objectName(name);
    if (object.isEmpty())
        return std::nullopt;
    const int fd = ::shm_open(object.constData(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> result;
    struct stat info {};
    if (::fstat(fd, &info) == 0) {
        const size_t size = size_t(info.st_size);
        // An empty object is returned as empty bytes without mapping, since a zero-length mmap
        // fails.
        if (size == 0) {
            result = QByteArray();
        } else {
            void* view = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
            if (view != MAP_FAILED) {
                result = QByteArray(static_cast<const char*>(view), qsizetype(size));
                ::munmap(view, size);
            }
        }
    }
    ::close(fd);
    return result;
}

std::optional<QByteArray> SharedBlock::readText(const QString& name) {
    const auto bytes = readBytes(name);
    if (!bytes || bytes->size() < 5)
        return std::nullopt;
    const qint32 length = qFromLittleEndian<qint32>(bytes->constData());
    // For a 7-byte block holding length 2, byte 6 must be zero. A block longer than length plus 5
    // is accepted, and its extra bytes are ignored.
    if (length < 0 || qsizetype(length) + 5 > bytes->size() || bytes->at(4 + length) != '\0')
        return std::nullopt;
    return bytes->mid(4, length);
}

bool SharedBlock::exists(const QString& name) {
    const QByteArray object = objectName(name);
    if (object.isEmpty())
        return false;
    const int fd = ::shm_open(object.constData(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return errno == EACCES; // another user's block
    ::close(fd);
    return true;
}

} // namespace qev
