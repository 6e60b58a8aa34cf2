#pragma once
// Prepared pages: what a prepared report is made of, independent of any
// device. Each page is a list of display items in page coordinates (pixels
// of 1/96 inch from the page's top left corner), drawn in order.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLineF>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

class QFontMetricsF;
class QPaintDevice;
class QPainter;

namespace qev::report {

struct DisplayItem {
    enum Kind { Text, Rect, Ellipse, Line, Picture };
    Kind kind = Text;
    QRectF rect;    // Line: from the top left to the bottom right corner
    QString text;   // Text
    QString source; // the name of the design object it comes from

    // Text
    QString fontFamily;
    double fontSize = 10; // points
    int fontStyle = 0;    // bits: 1 bold, 2 italic, 4 underline, 8 strike-out
    QColor textColor = Qt::black;
    int hAlign = 0; // 0 left, 1 right, 2 centre, 3 justified
    int vAlign = 0; // 0 top, 1 bottom, 2 centre
    bool wordWrap = true;

    // Fill (invalid: none) and frame (sides: 1 left, 2 right, 4 top, 8 bottom).
    QColor fill;
    int frameSides = 0;
    double frameWidth = 1;
    QColor frameColor = Qt::black;

    QImage picture;
    bool keepAspectRatio = true;

    // A text that shows one value alone ("[<DS."Km">]", a total) also keeps
    // that value in its own type, for the exports that have types
    // (spreadsheets); the text stays what the page shows.
    enum ValueType : quint8 { NoValue, Integer, Number, Date, Boolean };
    ValueType valueType = NoValue;
    // The number; a date as days from 30 December 1899 with the time of day
    // as the fraction (no date part: a time; no fraction: a date); 1 or 0.
    double value = 0;
    // The display format of its design object: kind 0 text, 1 number,
    // 2 date and time, 3 boolean, and its format text ("%2.2n", "#,##0.00",
    // "dd/mm/yyyy"; empty: the default one). A design object without one that
    // shows a date or time alone takes the value's own ("hh:nn", a time its
    // data wrote without seconds) as kind 2.
    quint8 formatKind = 0;
    QString format;

    // The page's own bands, printed again on every page (page header and
    // column header, page footer); Body for the rest.
    enum PageBand : quint8 { Body, PageHeader, PageFooter };
    PageBand pageBand = Body;

    bool operator==(const DisplayItem&) const = default;
};

// An entry of the report's outline: a band with an outline text printed on
// the page. y is where the band starts on the page; level is the depth (0 at
// the top), an entry belonging under the nearest entry before it (on this page
// or an earlier one) whose level is smaller.
struct OutlineEntry {
    QString text;
    double y = 0;
    int level = 0;
    bool operator==(const OutlineEntry&) const = default;
};

struct PreparedPage {
    QSizeF size; // pixels of 1/96 inch
    std::vector<DisplayItem> items;
    std::vector<OutlineEntry> outline; // in the order the bands printed
    bool operator==(const PreparedPage&) const = default;
};

// Page coordinates per millimetre.
constexpr double kPixelsPerMm = 96.0 / 25.4;

// Draws a page with its top left corner at the painter's origin; `scale`
// device pixels per page pixel (zoom times the device's resolution / 96).
// Fonts keep their size in points relative to the page.
void paintPage(QPainter& painter, const PreparedPage& page, double scale);

// The page as an image at the resolution given (dots per inch).
QImage renderPage(const PreparedPage& page, double dpi = 96);

// How the painter draws a text item, for writers that draw pages themselves.
// The font of an item's text on a device (its size stays relative to the page).
QFont itemFont(const DisplayItem& item, const QPaintDevice* device);
Qt::Alignment itemAlignment(const DisplayItem& item);
// The box the text is laid out in, for lines lineHeight high: the item's box
// less a little room inside its frame, the room above and below left out
// where a line would not fit with it.
QRectF textBox(const DisplayItem& item, double lineHeight);
// Where the baseline of a text of one line starts when it fits its box
// (`advance` is its width in `metrics`); nullopt when it takes a text layout
// (several lines or tabs, or wider or taller than the box), which is cut at
// the item's box.
std::optional<QPointF> singleLineOrigin(const DisplayItem& item, const QFontMetricsF& metrics,
                                        double advance);

// Where a picture item's image goes: its box, or centred in it at the
// image's proportions when it keeps them.
QRectF pictureBox(const DisplayItem& item);

// The height a text item needs to show its whole text in its width, with the
// room the painter leaves inside its box (page pixels).
double textHeight(const DisplayItem& item);

} // namespace qev::report
