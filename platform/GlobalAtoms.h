#pragma once
// Global atoms: names registered for the whole user session, each with a
// number and a reference count, as the Windows global atom table keeps them.
// Every process of the session sees the same table; it lives in the session
// folder (see SessionFolder) and is changed under a named lock.
//
// As on Windows, names are compared without regard to case, an atom number
// is in 0xC000..0xFFFF, a name is 1 to 255 characters, and an atom outlives
// the process that added it until it is deleted as often as it was added.

#include <QString>
#include <QtGlobal>

namespace qev {

using Atom = quint16;

// Adds the name, or counts one more reference to it when it exists.
// Returns its atom; 0 on failure (empty or too long name, full table,
// session folder not usable).
Atom GlobalAddAtom(const QString& name);
// The atom of the name; 0 when none.
Atom GlobalFindAtom(const QString& name);
// Counts one reference less, removing the atom at zero. Returns 0 on
// success and the atom itself when it does not exist (Windows' convention).
Atom GlobalDeleteAtom(Atom atom);
// The name of the atom as first added; empty when none.
QString GlobalGetAtomName(Atom atom);

} // namespace qev
