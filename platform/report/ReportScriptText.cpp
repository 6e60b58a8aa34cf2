/*
 * Builds the program compiled for a report by inserting one function per expression just before
 * the main block's begin, on that same line. mainBlockBegin is a light scanner: it skips comments
 * and strings and counts block depth and open routines. assembleScript records the begin's line
 * and the column span of each inserted function. With those, expressionAt can map a compile
 * error's position back to an expression's index.
 */
#include "ReportScriptText.h"

namespace qev::report {

namespace {

struct Position {
    // An offset of -1 means no main begin was found; lines and columns count from 1.
    int offset = -1;
    int line = 1;
    int column = 1;
};

// The "begin" of the main block: the last "begin" outside every routine and
// every begin/case/try/record block. Strings and comments are skipped.
Position mainBlockBegin(const QString& s) {
    Position found, at;
    int depth = 0; // begin, case, try, record, class ... end
    int open = 0;  // routines whose body has not ended
    // Moves up to n characters ahead, stopping at the end of the text, and keeps line and column
    // in step with the offset.
    auto advance = [&](int n) {
        for (int k = 0; k < n && at.offset < s.size(); ++k, ++at.offset) {
            if (s.at(at.offset) == QLatin1Char('\n')) {
                ++at.line;
                at.column = 1;
            } else {
                ++at.column;
            }
        }
    };
    at.offset = 0;
    while (at.offset < s.size()) {
        const QChar c = s.at(at.offset);
        // An unclosed comment or string runs to the end of the text.
        if (c == QLatin1Char('{')) {
            const int e = s.indexOf(QLatin1Char('}'), at.offset);
            advance(e < 0 ? int(s.size()) : e - at.offset + 1);
        } else if (c == QLatin1Char('(') && at.offset + 1 < s.size() &&
                   s.at(at.offset + 1) == QLatin1Char('*')) {
            const int e = s.indexOf(QLatin1String("*)"), at.offset + 2);
            advance(e < 0 ? int(s.size()) : e - at.offset + 2);
        } else if (c == QLatin1Char('/') && at.offset + 1 < s.size() &&
                   s.at(at.offset + 1) == QLatin1Char('/')) {
            const int e = s.indexOf(QLatin1Char('\n'), at.offset);
            advance(e < 0 ? int(s.size()) : e - at.offset);
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const int e = s.indexOf(c, at.offset + 1);
            advance(e < 0 ? int(s.size()) : e - at.offset + 1);
        } else if (c.isLetter() || c == QLatin1Char('_')) {
            int e = at.offset;
            while (e < s.size() && (s.at(e).isLetterOrNumber() || s.at(e) == QLatin1Char('_')))
                ++e;
            const QString word = s.mid(at.offset, e - at.offset).toUpper();
            // Each begin at depth 0 outside any routine overwrites found, so the last such begin
            // wins.
            if (word == QLatin1String("BEGIN")) {
                if (depth == 0 && open == 0)
                    found = at;
                ++depth;
            } else if (word == QLatin1String("CASE") || word == QLatin1String("TRY") ||
                       word == QLatin1String("RECORD") || word == QLatin1String("CLASS")) {
                ++depth;
            } else if (word == QLatin1String("END")) {
                // An end that brings depth back to 0 closes the body of one open routine.
                if (depth > 0 && --depth == 0 && open > 0)
                    --open;
            } else if (depth == 0 &&
                       (word == QLatin1String("PROCEDURE") || word == QLatin1String("FUNCTION"))) {
                ++open;
            } else if (depth == 0 && open > 0 &&
                       (word == QLatin1String("FORWARD") || word == QLatin1String("EXTERNAL"))) {
                // Forward and external declarations have no body, so they close the routine their
                // heading opened.
                --open;
            }
            advance(e - at.offset);
        } else {
            advance(1);
        }
    }
    return found;
}

} // namespace

QString ScriptText::functionName(int expression) const {
    return QStringLiteral("__QevExpr") + QString::number(expression);
}

// Only positions on the main begin's line can fall inside an expression's function; the spans are
// searched in order.
int ScriptText::expressionAt(int line, int column) const {
    if (line != line_)
        return -1;
    for (int i = 0; i < columns_.size(); ++i)
        if (column >= columns_[i].first && column <= columns_[i].second)
            return i;
    return -1;
}

ScriptText assembleScript(const QString& script, const QStringList& expressions) {
    ScriptText out;
    QString base = script;
    Position begin = mainBlockBegin(base);
    if (begin.offset < 0) {
        // No main block (an empty script): an empty one after what there is.
        base += QStringLiteral("\nbegin\nend.");
        begin = mainBlockBegin(base);
    }
    QString functions;
    out.line_ = begin.line;
    for (int i = 0; i < expressions.size(); ++i) {
        // Line breaks become spaces so that each function stays on the begin's line and every
        // later line keeps its number.
        QString expr = expressions[i];
        expr.replace(QLatin1Char('\r'), QLatin1Char(' '))
            .replace(QLatin1Char('\n'), QLatin1Char(' '));
        // With begin at column 5 and a first function 54 characters long, that function spans
        // columns 5 to 58 and the next one starts at 59.
        const int first = begin.column + int(functions.size());
        functions += QStringLiteral("function ") + out.functionName(i) +
                     QStringLiteral(": Variant; begin Result := ") + expr +
                     QStringLiteral("; end; ");
        out.columns_.append({first, begin.column + int(functions.size()) - 1});
    }
    out.text = base.left(begin.offset) + functions + base.mid(begin.offset);
    return out;
}

} // namespace qev::report
