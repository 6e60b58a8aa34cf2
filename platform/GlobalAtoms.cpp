/*
 * Every call goes through withTable, which takes the named lock, re-reads atoms.json from the
 * session folder, runs the change, and writes the file back only when the change reports one. Each
 * process therefore works on the file's latest state, with no copy kept in memory. Names are
 * matched without case. A new name gets the lowest free number from 0xC000 upward, and its count
 * rises with each add and falls with each delete.
 */
#include "platform/GlobalAtoms.h"

#include "platform/NamedLock.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <map>
#include <optional>

namespace qev {

namespace {

// Atom numbers run from here up to 0xFFFF, which gives 16384 slots.
constexpr Atom kFirstAtom = 0xC000;
constexpr int kMaxNameLength = 255;

struct Entry {
    QString name;
    // The count is the adds not yet matched by deletes. An entry read with a count of zero or less
    // is dropped.
    qint64 count = 0;
};
using Table = std::map<Atom, Entry>;

QString tableFile() {
    const QString folder = SessionFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/atoms.json");
}

// The table as stored: [{"atom": n, "count": n, "name": "..."}, ...].
// A missing file is an empty table; an unreadable one is treated alike, so a
// damaged file cannot block the session for good.
Table readTable(const QString& file) {
    Table table;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return table;
    // Text that is not valid JSON parses to a null document whose array is empty.
    const QJsonArray items = QJsonDocument::fromJson(in.readAll()).array();
    for (const QJsonValue& item : items) {
        const QJsonObject o = item.toObject();
        const int atom = o.value(QStringLiteral("atom")).toInt();
        const qint64 count = o.value(QStringLiteral("count")).toInteger();
        const QString name = o.value(QStringLiteral("name")).toString();
        // Entries out of range, without a count or without a name are skipped. Of two entries with
        // the same number, the later one wins.
        if (atom >= kFirstAtom && atom <= 0xFFFF && count > 0 && !name.isEmpty())
            table[Atom(atom)] = Entry{name, count};
    }
    return table;
}

bool writeTable(const QString& file, const Table& table) {
    QJsonArray items;
    for (const auto& [atom, entry] : table)
        items.append(QJsonObject{{QStringLiteral("atom"), int(atom)},
                                 {QStringLiteral("count"), entry.count},
                                 {QStringLiteral("name"), entry.name}});
    // QSaveFile replaces the old file only when commit succeeds, so a failed write leaves the
    // previous table intact. The file is readable and writable only by its owner.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.write(QJsonDocument(items).toJson(QJsonDocument::Compact));
    return out.commit();
}

// Runs change on the table under the session-wide lock and stores the table
// when change says it changed it. Nothing when the folder is not usable.
template <class Change>
auto withTable(Change&& change) -> decltype(change(std::declval<Table&>(), std::declval<bool&>())) {
    using Result = decltype(change(std::declval<Table&>(), std::declval<bool&>()));
    const QString file = tableFile();
    if (file.isEmpty())
        return Result{};
    NamedLock lock(QStringLiteral("qevtrak-atoms"));
    NamedLockGuard guard(lock, 10000);
    // A folder that cannot be used, a lock that is not obtained, or a failed write all give
    // Result{}: 0 for an atom, false for a delete, and an empty name.
    if (!guard.locked())
        return Result{};
    Table table = readTable(file);
    bool changed = false;
    Result result = change(table, changed);
    if (changed && !writeTable(file, table))
        return Result{};
    return result;
}

std::optional<Atom> findIn(const Table& table, const QString& name) {
    for (const auto& [atom, entry] : table)
        if (entry.name.compare(name, Qt::CaseInsensitive) == 0)
            return atom;
    return std::nullopt;
}

bool validName(const QString& name) {
    return !name.isEmpty() && name.size() <= kMaxNameLength;
}

} // namespace

Atom GlobalAddAtom(const QString& name) {
    if (!validName(name))
        return 0;
    return withTable([&](Table& table, bool& changed) -> Atom {
        if (const auto atom = findIn(table, name)) {
            // An existing name keeps its first-added spelling; only its count grows.
            ++table[*atom].count;
            changed = true;
            return *atom;
        }
        // The number given is the lowest free one. If the table holds 0xC000 and 0xC002, the new
        // name gets 0xC001.
        for (int candidate = kFirstAtom; candidate <= 0xFFFF; ++candidate) {
            if (!table.count(Atom(candidate))) {
                table[Atom(candidate)] = Entry{name, 1};
                changed = true;
                return Atom(candidate);
            }
        }
        // Every number is in use, so the add fails.
        return 0;
    });
}

Atom GlobalFindAtom(const QString& name) {
    if (!validName(name))
        return 0;
    // A lookup leaves changed false, so the file is not rewritten.
    return withTable([&](Table& table, bool&) -> Atom { return findIn(table, name).value_or(0); });
}

Atom GlobalDeleteAtom(Atom atom) {
    const bool deleted = withTable([&](Table& table, bool& changed) -> bool {
        const auto found = table.find(atom);
        if (found == table.end())
            return false;
        // A name added twice survives its first delete with a count of 1, and is erased on the
        // second.
        if (--found->second.count <= 0)
            table.erase(found);
        changed = true;
        return true;
    });
    // A failed delete, including a lock or write failure, returns the atom itself.
    return deleted ? 0 : atom;
}

QString GlobalGetAtomName(Atom atom) {
    return withTable([&](Table& table, bool&) -> QString {
        const auto found = table.find(atom);
        return found == table.end() ? QString() : found->second.name;
    });
}

} // namespace qev
