#pragma once
// Number texts shared by the page calls and the script engine's formatting.

#include <QString>

namespace qev {

// A fixed-point text without the zeros that end its fraction, without a bare
// decimal point, and with "-0" read as "0": "12.50000" -> "12.5",
// "3.00000" -> "3", "-0.00000" -> "0". Texts without a point stand as they are.
inline QString TrimFixedDecimals(QString text) {
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

} // namespace qev
