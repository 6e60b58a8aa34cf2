/*
 * Reads and changes the two shared regions in place through ProcessList and DataDirectory. These
 * views own nothing and keep only a pointer and the region's size. Every count read from the
 * region is capped by the table's maximum and by what the region can hold before it is used.
 * DataDirectory first builds the list of entries that fit, checks it against the header, and only
 * then changes bytes; write and remove refuse an inconsistent directory, read does not. Names are
 * stored and searched upper-cased through upperName.
 */
#include "Componentes/InterAppComm/uSharedDirectory.h"

#include "platform/Windows1252.h"

#include <QString>
#include <QtEndian>
#include <cstring>

namespace qev::interapp {

namespace {

// Offsets inside a 520-byte entry: owner at 0, two 256-byte short-string fields at 4 and 260, and
// the data size at 516, ending at 520.
constexpr qsizetype kNameOffset = 4;
constexpr qsizetype kClassOffset = 260;
constexpr qsizetype kSizeOffset = 516;

// A length byte can say at most 255, so the read stays within the 256-byte field.
QByteArray shortString(const uchar* field) {
    return QByteArray(reinterpret_cast<const char*>(field + 1), field[0]);
}

// The caller keeps text to 255 bytes: write checks name and class name, and upper-casing keeps the
// size. Unused bytes of the field end up zero.
void putShortString(uchar* field, const QByteArray& text) {
    std::memset(field, 0, 256);
    field[0] = uchar(text.size());
    std::memcpy(field + 1, text.constData(), size_t(text.size()));
}

} // namespace

// Each byte goes through Unicode for its upper case and back to the code page.
QByteArray upperName(const QByteArray& name) {
    QByteArray upper = name;
    for (char& c : upper) {
        const char32_t u = QChar::toUpper(char32_t(Windows1252ToUnicode(uchar(c))));
        // A capital the code page lacks (that of µ) leaves the letter as it is.
        if (const auto byte = UnicodeToWindows1252(u))
            c = char(*byte);
    }
    return upper;
}

// ------------------------------------------------------------ process list

int ProcessList::count() const {
    if (size_ < 2)
        return 0;
    // Example: a full 612354-byte region fits (612354 - 2) / 2392 = 256 entries, so the stored
    // count is capped at 256.
    const qsizetype fit = (size_ - 2) / kProcessEntrySize;
    return int(std::min<qsizetype>({qFromLittleEndian<quint16>(p_), kMaxProcesses, fit}));
}

QList<quint32> ProcessList::processIds() const {
    QList<quint32> ids;
    const int n = count();
    for (int i = 0; i < n; ++i)
        ids.append(qFromLittleEndian<quint32>(p_ + 2 + kProcessEntrySize * i));
    return ids;
}

bool ProcessList::remove(quint32 processId) {
    const int n = count();
    for (int i = 0; i < n; ++i) {
        uchar* entry = p_ + 2 + kProcessEntrySize * i;
        if (qFromLittleEndian<quint32>(entry) != processId)
            continue;
        // Example: with 3 entries, removing entry 0 moves entries 1 and 2 down one slot; the freed
        // last slot is zeroed and the count becomes 2.
        std::memmove(entry, entry + kProcessEntrySize, size_t(kProcessEntrySize * (n - 1 - i)));
        std::memset(p_ + 2 + kProcessEntrySize * (n - 1), 0, size_t(kProcessEntrySize));
        qToLittleEndian<quint16>(quint16(n - 1), p_);
        return true;
    }
    return false;
}

// ---------------------------------------------------------- data directory

quint32 DataDirectory::count() const {
    // Both header words need 8 bytes; a shorter region reads as empty.
    return size_ >= 8 ? qFromLittleEndian<quint32>(p_) : 0;
}

quint32 DataDirectory::total() const {
    return size_ >= 8 ? qFromLittleEndian<quint32>(p_ + 4) : 0;
}

QList<DirectoryEntry> DataDirectory::entries() const {
    QList<DirectoryEntry> list;
    // A region too small for the full entry table reads as having no entries.
    if (size_ < kDataStart)
        return list;
    const quint32 n = std::min<quint32>(count(), kMaxEntries);
    qsizetype offset = kDataStart;
    // Offsets follow from the sizes alone, packed from kDataStart: with sizes 10 and 20, entry 0's
    // data starts at 2129928 and entry 1's at 2129938.
    for (quint32 i = 0; i < n; ++i) {
        const uchar* e = p_ + 8 + kDirectoryEntrySize * i;
        DirectoryEntry entry;
        entry.owner = qFromLittleEndian<quint32>(e);
        entry.name = shortString(e + kNameOffset);
        entry.className = shortString(e + kClassOffset);
        entry.size = qFromLittleEndian<quint32>(e + kSizeOffset);
        entry.offset = offset;
        if (qsizetype(entry.size) > size_ - offset)
            break; // its data would run past the region: nothing from here on
        offset += entry.size;
        list.append(entry);
    }
    return list;
}

bool DataDirectory::consistent() const {
    return consistent(entries());
}

bool DataDirectory::consistent(const QList<DirectoryEntry>& list) const {
    // entries() stops at the first entry that does not fit, so a list shorter than the count means
    // such an entry exists.
    if (size_ < kDataStart || count() > quint32(kMaxEntries))
        return false;
    if (list.size() != qsizetype(count()))
        return false;
    // Summed in 64 bits so that many large sizes cannot wrap before the comparison with the 32-bit
    // total.
    quint64 sum = 0;
    for (const DirectoryEntry& e : list)
        sum += e.size;
    return sum == total();
}

std::optional<int> DataDirectory::find(const QByteArray& upper, bool exact,
                                       const QList<DirectoryEntry>& list) const {
    // The first match wins; in prefix mode an empty name matches the first entry.
    for (int i = 0; i < list.size(); ++i)
        if (exact ? list[i].name == upper : list[i].name.startsWith(upper))
            return i;
    return std::nullopt;
}

// The list must come from entries() of a consistent directory, so that the index and offsets
// describe the region as it is.
void DataDirectory::removeAt(int index, const QList<DirectoryEntry>& list) {
    const DirectoryEntry& e = list[index];
    const qsizetype n = list.size();
    uchar* entry = p_ + 8 + kDirectoryEntrySize * index;
    std::memmove(entry, entry + kDirectoryEntrySize, size_t(kDirectoryEntrySize * (n - 1 - index)));
    std::memset(p_ + 8 + kDirectoryEntrySize * (n - 1), 0, size_t(kDirectoryEntrySize));
    const qsizetype end = kDataStart + qsizetype(total());
    const qsizetype after = e.offset + e.size;
    // The data after the block moves down over it, keeping the data packed with no gap.
    std::memmove(p_ + e.offset, p_ + after, size_t(end - after));
    // The header is rewritten only after both moves: the total first, then the count.
    qToLittleEndian<quint32>(total() - e.size, p_ + 4);
    qToLittleEndian<quint32>(quint32(n - 1), p_);
}

int DataDirectory::write(quint32 owner, const QByteArray& name, const QByteArray& className,
                         const QByteArray& data) {
    if (name.size() > kMaxNameLength || className.size() > kMaxNameLength)
        return -1;
    const QList<DirectoryEntry> list = entries();
    if (!consistent(list))
        return -1;
    const QByteArray upper = upperName(name);
    const std::optional<int> old = find(upper, true, list);
    // Replacing reuses the old slot, so only a new name needs a free one.
    if (!old && list.size() >= kMaxEntries)
        return -1;
    // Whether the data fits once the old block is gone, decided before
    // anything changes.
    const qsizetype room = size_ - kDataStart - qsizetype(total()) + (old ? list[*old].size : 0);
    // Example: in a full-size region with a total of 1000 and an old block of 100, room is
    // 134217728 - 2129928 - 1000 + 100 = 132086900 bytes.
    if (data.size() > room)
        return -1;
    if (old)
        removeAt(*old, list);
    // The new entry goes after the remaining ones: replacing the 2nd of 3 leaves 2, writes at
    // index 2 and returns 3.
    const qsizetype n = list.size() - (old ? 1 : 0);
    uchar* e = p_ + 8 + kDirectoryEntrySize * n;
    qToLittleEndian<quint32>(owner, e);
    putShortString(e + kNameOffset, upper);
    putShortString(e + kClassOffset, className);
    qToLittleEndian<quint32>(quint32(data.size()), e + kSizeOffset);
    // total() already lacks the removed block here, so the data is appended right after the last
    // remaining block.
    std::memcpy(p_ + kDataStart + total(), data.constData(), size_t(data.size()));
    qToLittleEndian<quint32>(total() + quint32(data.size()), p_ + 4);
    qToLittleEndian<quint32>(quint32(n + 1), p_);
    return int(n + 1);
}

std::optional<SharedData> DataDirectory::read(const QByteArray& name) const {
    if (name.size() > kMaxNameLength)
        return std::nullopt;
    const QList<DirectoryEntry> list = entries();
    // Reading does not require consistency; it searches only the entries that fit.
    const std::optional<int> i = find(upperName(name), true, list);
    if (!i)
        return std::nullopt;
    const DirectoryEntry& e = list[*i];
    return SharedData{QByteArray(reinterpret_cast<const char*>(p_ + e.offset), e.size), e.className,
                      e.owner};
}

bool DataDirectory::remove(const QByteArray& name, bool exact) {
    if (name.size() > kMaxNameLength)
        return false;
    const QList<DirectoryEntry> list = entries();
    if (!consistent(list))
        return false;
    // The name is upper-cased like stored names, so the search ignores the case the caller used.
    const std::optional<int> i = find(upperName(name), exact, list);
    if (!i)
        return false;
    removeAt(*i, list);
    return true;
}

} // namespace qev::interapp
