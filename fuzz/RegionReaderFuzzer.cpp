// Fills a data directory and a process list with the input, repeated over
// their whole length, and reads and changes them as the library does: bytes
// from another program, whatever they are, must never lead outside a region.
// The input also goes to the variant decoder of copy-data answers.

#include "Componentes/InterAppComm/uInterAppComm.h"
#include "Componentes/InterAppComm/uSharedDirectory.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace qev::interapp;

namespace {

// A directory with a small data area, sized exactly, so that AddressSanitizer
// sees any step past its end.
constexpr qsizetype kRegionSize = kDataStart + 4096;

void tile(std::vector<uchar>& region, const uint8_t* data, size_t size) {
    if (size == 0) {
        std::fill(region.begin(), region.end(), 0);
        return;
    }
    for (size_t at = 0; at < region.size(); at += size)
        std::memcpy(region.data() + at, data, std::min(size, region.size() - at));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uchar> region = std::vector<uchar>(size_t(kRegionSize));
    tile(region, data, size);
    DataDirectory dir(region.data(), kRegionSize);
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

    ProcessList list(region.data(), kProcessListSize);
    for (const quint32 id : list.processIds())
        list.remove(id);

    try {
        qev::BytesToVariant(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const qev::InterAppError&) {
    }
    return 0;
}
