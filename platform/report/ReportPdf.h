#pragma once
// The PDF writer of prepared pages. It draws what the painter draws (the same
// fonts, glyph positions, lines and pictures) but writes the document itself:
// each distinct text is shaped once per style, a text is one text object with
// its glyphs, pages are drawn on several threads and written in order, and
// the fonts are embedded with their Unicode mapping, so the text stays
// selectable (TrueType fonts as their file reduced to the glyphs used, other
// fonts as the outlines of the glyphs used).
//
// Documents it cannot draw as the painter does (a bold or italic that Qt
// makes up from another face, a translucent colour) are left to the caller,
// which paints them through QPdfWriter.

#include "ReportPages.h"

#include <QStringList>

#include <functional>
#include <memory>

class QIODevice;

namespace qev::report {

enum class PdfOutcome {
    Written,
    Cancelled,   // progress returned false; part of the document may be written
    NotDrawable, // nothing written
};

// The lines of text items as the PDF writer shows them, measured and broken as
// it lays them out: a text that fits its box on one line is that line; any
// other is broken in its box, the lines the box cuts off are left out, and a
// line the box cuts at a side keeps the characters it shows whole. Lines are
// without their trailing blanks. Items of one style share their font, and a
// text is measured once for each size of box: keep one for many items (on one
// thread).
class PdfTextLines {
public:
    PdfTextLines();
    ~PdfTextLines();
    QStringList of(const DisplayItem& item);

private:
    QStringList measure(const DisplayItem& item);
    struct Fonts;
    std::unique_ptr<Fonts> fonts_;
};

// Writes the pages to out. progress is called before each page with its number
// (from 1) and the count; false cancels.
PdfOutcome writePdfDocument(const std::vector<PreparedPage>& pages, QIODevice& out,
                            const std::function<bool(int page, int pages)>& progress = {});

} // namespace qev::report
