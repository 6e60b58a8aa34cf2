#pragma once
// The program's seven dialog controls for report and window designs, built on
// the program's own editors so that designs use the same controls as the rest
// of the program. Registering them puts them on the designer's palette with
// their icons (files of the icons folder; a drawn one when a file is missing).

#include <QStringList>

namespace qev::reports {

// The classes, in palette order.
const QStringList& CxControlClassNames();
// The icon file of each class, in the same order.
const QStringList& CxControlIconFiles();

// Registers the controls with the report engine's classes (again: no change).
void RegisterCxControls();
void UnregisterCxControls();

} // namespace qev::reports
