// Puts the input where another program's bytes would be read first: at the
// start of a data directory and of its data area, and at the start of a
// process list; then reads and changes them as the library does: bytes from
// another program, whatever they are, must never lead outside a region. The
// input also goes to the variant decoder of copy-data answers.
//
// The regions are made once. Each input clears only what the one before it
// could have touched; the directory's count is taken below 64 and the
// process list has room for 8 processes (its reader bounds the count by the
// room there is): every step of the readers is reached, and a run tries
// thousands of inputs a second rather than reading 4,096 entries for each.

#include "Componentes/InterAppComm/uInterAppComm.h"
#include "Componentes/InterAppComm/uSharedDirectory.h"

#include <QtEndian>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace qev::interapp;

namespace {

// A directory with a small data area, and a list of a few processes, each
// sized exactly, so that AddressSanitizer sees any step past their ends.
constexpr qsizetype kRegionSize = kDataStart + 4096;
constexpr qsizetype kListSize = 2 + kProcessEntrySize * 8;
constexpr quint32 kCountedEntries = 64;

class Regions {
public:
    Regions() : directory_(size_t(kRegionSize)), list_(size_t(kListSize)) {}
    uchar* directory() { return directory_.data(); }
    uchar* list() { return list_.data(); }

    void fill(const uint8_t* data, size_t size) {
        std::memset(directory_.data(), 0, touched_);
        std::memset(directory_.data() + kDataStart, 0, size_t(kRegionSize - kDataStart));
        std::memset(list_.data(), 0, list_.size());
        const size_t head = std::min(size, size_t(kDataStart));
        if (size > 0) {
            std::memcpy(directory_.data(), data, head);
            std::memcpy(directory_.data() + kDataStart, data,
                        std::min(size, size_t(kRegionSize - kDataStart)));
            std::memcpy(list_.data(), data, std::min(size, list_.size()));
        }
        const quint32 count = qFromLittleEndian<quint32>(directory_.data()) % kCountedEntries;
        qToLittleEndian<quint32>(count, directory_.data());
        // The directory's changes stay within the entries it counts, and one more.
        touched_ = std::max(head, size_t(8 + kDirectoryEntrySize * (count + 1)));
    }

private:
    std::vector<uchar> directory_;
    std::vector<uchar> list_;
    size_t touched_ = size_t(kDataStart);
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Regions regions;
    regions.fill(data, size);
    DataDirectory dir(regions.directory(), kRegionSize);
    const QList<DirectoryEntry> entries = dir.entries();
    dir.consistent();
    if (!entries.isEmpty()) {
        dir.read(entries.first().name);
        dir.read(entries.last().name);
    }
    const QByteArray name(reinterpret_cast<const char*>(data),
                          qsizetype(std::min<size_t>(size, 8)));
    dir.read(name);
    dir.remove(name, false);
    dir.write(1, name, "T", QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!entries.isEmpty())
        dir.remove(entries.first().name, true);

    ProcessList list(regions.list(), kListSize);
    for (const quint32 id : list.processIds())
        list.remove(id);

    try {
        qev::BytesToVariant(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const qev::InterAppError&) {
    }
    return 0;
}
