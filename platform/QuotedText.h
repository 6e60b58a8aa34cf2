#pragma once
// Texts that hold quoted parts: a format's sections, a query's statements.

#include <QString>
#include <QStringList>

namespace qev {

// The pieces of text between separators standing outside quoted parts ('…'
// or "…"; a separator inside one is part of the piece); quotes stay in the
// pieces. The empty text gives one empty piece.
inline QStringList SplitOutsideQuotes(const QString& text, QChar separator) {
    QStringList out;
    QString cur;
    QChar quote;
    for (const QChar c : text) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == separator) {
            out << cur;
            cur.clear();
            continue;
        }
        cur += c;
    }
    out << cur;
    return out;
}

} // namespace qev
