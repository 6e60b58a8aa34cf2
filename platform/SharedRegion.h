#pragma once
// Named regions of memory shared read-write by every process of the user's
// session, as Windows' named page-file mappings are: the first process to open
// a region finds it filled with zeros, later ones find it as it was left, and
// the region is emptied when the last process that had it open closes it (or
// ends, however it ends).
//
// A region is the file "region-<name>" in the session folder (see
// SessionFolder), mapped whole. Every process holding a region keeps a shared
// flock on it; the one that can take the lock exclusively is alone with it.

#include <QString>
#include <QtGlobal>
#include <memory>

namespace qev {

class SharedRegion {
public:
    // Opens the region, creating it when no process has it open, and maps
    // `size` bytes of it. Nothing when the name is not usable (empty, with a
    // slash or a NUL, longer than 200 characters), the session folder cannot be
    // made, the region is open elsewhere with a smaller size, or the system
    // refuses.
    static std::unique_ptr<SharedRegion> open(const QString& name, qsizetype size);

    ~SharedRegion();
    SharedRegion(const SharedRegion&) = delete;
    SharedRegion& operator=(const SharedRegion&) = delete;

    uchar* data() const { return data_; }
    qsizetype size() const { return size_; }
    // Whether this opening found no other process holding the region, so that
    // it starts filled with zeros.
    bool created() const { return created_; }
    const QString& name() const { return name_; }

private:
    SharedRegion() = default;
    QString name_;
    int fd_ = -1;
    uchar* data_ = nullptr;
    qsizetype size_ = 0;
    bool created_ = false;
};

} // namespace qev
