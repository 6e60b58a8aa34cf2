#pragma once
// Display items of design objects: what prepare puts on a page for a view
// (its geometry, frame, fill, font), and the design of a report page drawn as
// a page for the designer's canvas.

#include "ReportObject.h"
#include "ReportPages.h"

namespace qev::report {

// BGR design colour to QColor; clNone (or a negative value) gives an invalid colour.
QColor designColor(qlonglong value);

// The item of a view placed at (x, y) of the page, everything but the text of
// a text view; false for objects that are not views.
bool viewItem(const ReportObject& view, double x, double y, DisplayItem& out);

// The design of a report page as a page: each band a captioned strip at its
// Top (page coordinates, inside the margins), its views with their texts as
// written, expressions unevaluated.
PreparedPage designView(const ReportObject& reportPage);

// The page size and margins of a report page in page coordinates.
QSizeF pageSizeOf(const ReportObject& reportPage);
QRectF pageBodyOf(const ReportObject& reportPage); // inside the margins

} // namespace qev::report
