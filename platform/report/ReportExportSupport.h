#pragma once
// What the export writers share: failure texts, the progress step, writing
// through a temporary file, the grid of the tabular exports and the writers
// that live in files of their own. Not for use outside the exports.

#include "ReportExport.h"

#include <QByteArray>
#include <QDateTime>

#include <array>
#include <utility>

namespace qev::report::exporting {

using Pages = std::vector<PreparedPage>;

// Sets error (when given) and answers false.
bool failed(QString* error, const QString& message);
QString cannotWrite(const QString& path, const QString& why);
QString cancelledText();
// The progress call before page `page` (from 1); false: cancelled.
bool step(const ExportOptions& o, int page, int pages);

// Writes through a temporary file that replaces the target when done.
bool saveBytes(const QString& path, const QByteArray& bytes, QString* error);

// Makes the whole file at once and saves it (one progress step).
bool writeAtOnce(const Pages& pages, QByteArray (*make)(const Pages&), const QString& path,
                 QString* error, const ExportOptions& o);

// The grid of the tabular exports: one row per distinct top of the text items
// (pages one after another), one column per distinct left.
struct Cell {
    int row, column;
    int page; // from 0
    const DisplayItem* item;
};

struct Grid {
    int rows = 0, columns = 0;
    std::vector<Cell> cells;     // by row, then column
    std::vector<double> lefts;   // of each column, page pixels
    std::vector<double> widths;  // of each column: to the next one, or the widest item's
    std::vector<double> heights; // of each row: its tallest item
};

// Without pageRows the page's own bands are left out but the first page's
// header: a spreadsheet's rows of data under one header.
Grid gridOf(const Pages& pages, bool pageRows = true);

// A cell's value as a spreadsheet keeps it: the value a text shows in its own
// type, else the text.
struct SheetValue {
    enum Type { Text, Number, Date, DateTime, Time, Boolean };
    Type type = Text;
    QString text;     // Text: as shown
    double number{};  // Number, Boolean (0 or 1); the others: days from 30 December 1899
    QDateTime moment; // Date, DateTime, Time
    // The spreadsheet's number format made from the text's display format
    // ("#,##0.00", "dd/mm/yyyy hh:mm"); empty: the general one. Dates and
    // times always have one.
    QString format;
};
SheetValue sheetValue(const DisplayItem& item);

// What a spreadsheet's cell style keeps of a text item (font style, alignment,
// font size, text colour and fill), as a key: items with one key share a style.
QString sheetStyleKey(const DisplayItem& item);
// The marks a format writes for a text's font style bits, in order: bold,
// italic, underline, strike-out (nullptr: the format does not keep it).
QString fontStyleMarks(int bits, const std::array<const char*, 4>& marks);
// The colour a text item's text is drawn in.
QColor textColorOf(const DisplayItem& item);

// Text for XML character data and attributes: escaped, and without the control
// characters XML cannot hold.
QString xmlText(const QString& s);

// A ZIP archive of the entries in order, the first stored as it is (the
// OpenDocument "mimetype" entry must be), the others deflated.
QByteArray zipArchive(const std::vector<std::pair<QString, QByteArray>>& entries);

// The writers of the other files.
bool writeXmlSpreadsheet(const Pages& pages, const QString& path, QString* error,
                         const ExportOptions& o);
bool writeOds(const Pages& pages, const QString& path, QString* error, const ExportOptions& o);
bool writeOdt(const Pages& pages, const QString& path, QString* error, const ExportOptions& o);
bool writeRtf(const Pages& pages, const QString& path, QString* error, const ExportOptions& o);
bool writeMail(const Pages& pages, const QString& path, QString* error, const ExportOptions& o);
// The PDF writer, which the e-mail export attaches.
bool writePdf(const Pages& pages, const QString& path, QString* error, const ExportOptions& o);
// GIF of 256 colours (Qt writes none).
bool encodeGif(const QImage& image, QByteArray* out, QString* why);

} // namespace qev::report::exporting
