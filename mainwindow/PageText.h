#pragma once
// The three ways a value is written into a script for the map page: numbers,
// JavaScript string literals and HTML text. Every page call and every popup
// goes through these, so no caller escapes by hand.
//
// The Append forms write at the end of a caller's buffer in one pass, runs of
// characters that need no escape copied whole: a redraw of ten thousand
// markers is written into one reserved script without a temporary text per
// value.

#include <QString>
#include <QStringView>

#include <cstddef>

// A coordinate or other decimal for the page: at most five decimals, trailing
// zeros and a trailing point dropped, no thousands separator, "-" for
// negatives, and always a point as decimal separator whatever the locale
// ("0.#####"). A value that rounds to zero is "0", never "-0"; a value that is
// not finite is written "NaN", which the page ignores rather than failing to
// parse the script.
QString FormatPageNumber(double value);
void AppendPageNumber(QString& out, double value);
// Writes a number as AppendPageNumber appends it into out, which has room for
// kPageNumberRoom characters; returns the end of what it wrote.
constexpr std::size_t kPageNumberRoom = 400;
char* WritePageNumber(char* out, double value);

// A JavaScript string literal in double quotes holding exactly the text:
// backslash, double quote, CR, LF, U+2028, U+2029 and every other control
// character are escaped, and "<" is written as \u003C so that the literal
// never holds "</script>" or "<!--" should the script end up in a page's
// script element.
QString JsString(const QString& text);
void AppendJsString(QString& out, QStringView text);
// The inside of such a literal, without its quotes.
void AppendJsStringContent(QString& out, QStringView text);
void AppendJsStringContent(QString& out, QLatin1String text);

// The text as HTML character data or a quoted attribute value (either quote):
// & < > " ' become entities. Every text that goes into popup HTML passes
// through here, so a plate, description or server text never becomes markup.
QString HtmlEscape(const QString& text);
void AppendHtmlText(QString& out, QStringView text);
// Both at once: the text escaped for HTML, then written as the inside of a
// JavaScript string literal (HTML that travels as a text argument).
void AppendJsHtmlText(QString& out, QStringView text);
