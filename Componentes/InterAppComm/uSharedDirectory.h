#pragma once
// The two shared regions of the suite's applications, read and changed in
// place: the process list and the data directory of named blocks. Plain views
// over bytes; the caller maps the regions and holds the suite's lock.
//
// Process list, 612354 bytes (integers little-endian):
//   0                 2     count of entries in use, 0..256
//   2 + 2392 * i   2392     entry i: process id (4 bytes), then 2388 bytes
//                           that belong to the registering application
//
// Data directory, 134217728 bytes:
//   0                 4     count of entries, 0..4096
//   4                 4     total of the entries' data sizes
//   8 + 520 * i     520     entry i: owner window (4), name (length byte and
//                           255 characters, upper case), class name (length
//                           byte and 255 characters), data size (4)
//   2129928               the data, packed in entry order with no gaps
//
// The bytes come from other programs: every count, size and length is checked
// against the region before it is used, so that wrong bytes make a directory
// that finds nothing or refuses changes, never a read or write outside it.

#include <QByteArray>
#include <QList>
#include <QtGlobal>
#include <optional>

namespace qev::interapp {

inline constexpr qsizetype kProcessEntrySize = 2392;
inline constexpr int kMaxProcesses = 256;
inline constexpr qsizetype kProcessListSize = 2 + kProcessEntrySize * kMaxProcesses; // 612354

inline constexpr qsizetype kDirectoryEntrySize = 520;
inline constexpr int kMaxEntries = 4096;
inline constexpr qsizetype kDataStart = 8 + kDirectoryEntrySize * kMaxEntries; // 2129928
inline constexpr qsizetype kDirectorySize = 134217728;
inline constexpr int kMaxNameLength = 255;

// The process list over its region's bytes.
class ProcessList {
public:
    ProcessList(uchar* bytes, qsizetype size) : p_(bytes), size_(size) {}
    // The registered process ids in list order (a count past 256, or past the
    // region, is read as far as it goes).
    QList<quint32> processIds() const;
    // Clears the entry of the process and moves the following ones down;
    // false when the process is not in the list.
    bool remove(quint32 processId);

private:
    int count() const;
    uchar* p_;
    qsizetype size_;
};

// One entry of the data directory.
struct DirectoryEntry {
    quint32 owner = 0;
    QByteArray name; // upper case
    QByteArray className;
    quint32 size = 0;
    qsizetype offset = 0; // where its data starts in the region
};

// A named block read from the directory.
struct SharedData {
    QByteArray data;
    QByteArray className;
    quint32 owner = 0;
};

class DataDirectory {
public:
    DataDirectory(uchar* bytes, qsizetype size) : p_(bytes), size_(size) {}

    // Whether the header and every entry fit the region: the count at most
    // 4096, every entry's data inside the region, the total their sum.
    // Changes are refused on a directory that does not; reads see the entries
    // up to the first one that does not fit.
    bool consistent() const;
    // The entries that can be read, in order.
    QList<DirectoryEntry> entries() const;

    // Stores the block under the name (upper-cased), replacing a block of the
    // same name, which moves it to the end. Returns the new entry count (the
    // one-based position of the block), or -1 when refused: directory full,
    // name or class name over 255 characters, data past the end of the
    // region, or a directory that is not consistent. A refused write changes
    // nothing.
    int write(quint32 owner, const QByteArray& name, const QByteArray& className,
              const QByteArray& data);
    std::optional<SharedData> read(const QByteArray& name) const;
    // Removes the first block whose name is the upper-cased name (exact) or
    // begins with it; true when one was removed.
    bool remove(const QByteArray& name, bool exact);

    quint32 count() const;
    quint32 total() const;

private:
    bool consistent(const QList<DirectoryEntry>& list) const;
    std::optional<int> find(const QByteArray& upperName, bool exact,
                            const QList<DirectoryEntry>& list) const;
    void removeAt(int index, const QList<DirectoryEntry>& list);
    uchar* p_;
    qsizetype size_;
};

// Upper case of an 8-bit (Windows-1252) name, accented letters included.
QByteArray upperName(const QByteArray& name);

} // namespace qev::interapp
