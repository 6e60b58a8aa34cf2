#pragma once
// The saved-design text of a report: XML whose root element is the report and
// where every object is an element named by its class, with `Name` and its
// published properties as attributes (nested properties with dotted names,
// "Font.Name"; the script is the report's ScriptText attribute). Only values
// that differ from the class's defaults are written. Class and attribute names
// are read without regard to case. Elements of unknown classes and unknown
// attributes are kept on their object and written back unchanged, so a design
// written by another version loses nothing here.
//
// Reading a design only builds objects: no script runs.

#include "ReportObject.h"

namespace qev::report {

// The report of the text; null, with a Spanish message in error, when the
// text is not such a design (not XML, or its root is not a report).
std::unique_ptr<ReportObject> readDesign(const QString& text, QString* error = nullptr);
std::unique_ptr<ReportObject> readDesign(const QByteArray& utf8, QString* error = nullptr);

// The design text of an object tree (normally a report).
QString writeDesign(const ReportObject& root);

} // namespace qev::report
