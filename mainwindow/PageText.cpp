#include "mainwindow/PageText.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Appends text to out, each character for which escape(c, out) writes a
// replacement (and returns true) replaced; the others copied in runs.
// The ASCII characters that one of the escapes below replaces.
constexpr auto kMayNeedEscape = [] {
    std::array<bool, 0x80> table{};
    for (char16_t u = 0; u < 0x20; ++u)
        table[u] = true;
    for (char16_t u : {u'\\', u'"', u'<', u'>', u'&', u'\'', char16_t(0x7F)})
        table[u] = true;
    return table;
}();

// Appends text (UTF-16 or Latin-1) to out, each character for which
// escape(c, out) writes a replacement (and returns true) replaced; the others
// copied in runs.
template <class Char, class Escape>
void appendEscaped(QString& out, const Char* data, qsizetype size, Escape escape) {
    const auto appendRun = [&](qsizetype from, qsizetype to) {
        if (to <= from)
            return;
        if constexpr (sizeof(Char) == 1)
            out.append(QLatin1String(data + from, to - from));
        else
            out.append(data + from, to - from);
    };
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < size; ++i) {
        char16_t u;
        if constexpr (sizeof(Char) == 1)
            u = static_cast<unsigned char>(data[i]);
        else
            u = data[i].unicode();
        // Most characters need nothing: one look-up keeps them in the run.
        if (u >= 0x80 ? u != 0x2028 && u != 0x2029 : !kMayNeedEscape[u])
            continue;
        appendRun(runStart, i);
        if (!escape(u, out))
            out.append(QChar(u));
        runStart = i + 1;
    }
    appendRun(runStart, size);
}

void appendUnicodeEscape(QString& out, char16_t u) {
    static const char hex[] = "0123456789ABCDEF";
    const char text[6] = {
        '\\', 'u', hex[(u >> 12) & 0xF], hex[(u >> 8) & 0xF], hex[(u >> 4) & 0xF], hex[u & 0xF]};
    out.append(QLatin1String(text, 6));
}

bool jsEscape(char16_t u, QString& out) {
    switch (u) {
    case u'\\':
        out.append(QLatin1String("\\\\"));
        return true;
    case u'"':
        out.append(QLatin1String("\\\""));
        return true;
    case u'\n':
        out.append(QLatin1String("\\n"));
        return true;
    case u'\r':
        out.append(QLatin1String("\\r"));
        return true;
    case u'\t':
        out.append(QLatin1String("\\t"));
        return true;
    default:
        if (u < 0x20 || u == 0x7F || u == 0x2028 || u == 0x2029 || u == u'<') {
            appendUnicodeEscape(out, u);
            return true;
        }
        return false;
    }
}

bool htmlEscape(char16_t u, QString& out) {
    switch (u) {
    case u'&':
        out.append(QLatin1String("&amp;"));
        return true;
    case u'<':
        out.append(QLatin1String("&lt;"));
        return true;
    case u'>':
        out.append(QLatin1String("&gt;"));
        return true;
    case u'"':
        out.append(QLatin1String("&quot;"));
        return true;
    case u'\'':
        out.append(QLatin1String("&#39;"));
        return true;
    default:
        return false;
    }
}

} // namespace

char* WritePageNumber(char* out, double value) {
    if (!std::isfinite(value)) {
        std::memcpy(out, "NaN", 3);
        return out + 3;
    }
    const auto result =
        std::to_chars(out, out + kPageNumberRoom, value, std::chars_format::fixed, 5);
    char* end = result.ptr;
    // Fixed notation always has its point here: drop the fraction's
    // trailing zeros and a bare point, and read "-0" as "0".
    while (end[-1] == '0')
        --end;
    if (end[-1] == '.')
        --end;
    if (end - out == 2 && out[0] == '-' && out[1] == '0') {
        out[0] = '0';
        --end;
    }
    return end;
}

void AppendPageNumber(QString& out, double value) {
    char buffer[kPageNumberRoom];
    out.append(QLatin1String(buffer, WritePageNumber(buffer, value) - buffer));
}

QString FormatPageNumber(double value) {
    QString out;
    AppendPageNumber(out, value);
    return out;
}

void AppendJsStringContent(QString& out, QStringView text) {
    appendEscaped(out, text.data(), text.size(), jsEscape);
}

void AppendJsStringContent(QString& out, QLatin1String text) {
    appendEscaped(out, text.data(), text.size(), jsEscape);
}

void AppendJsString(QString& out, QStringView text) {
    out.append(QLatin1Char('"'));
    AppendJsStringContent(out, text);
    out.append(QLatin1Char('"'));
}

QString JsString(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    AppendJsString(out, text);
    return out;
}

QString HtmlEscape(const QString& text) {
    QString out;
    out.reserve(text.size());
    AppendHtmlText(out, text);
    return out;
}

void AppendHtmlText(QString& out, QStringView text) {
    appendEscaped(out, text.data(), text.size(), htmlEscape);
}

void AppendJsHtmlText(QString& out, QStringView text) {
    // The entities hold nothing a JavaScript literal escapes.
    appendEscaped(out, text.data(), text.size(),
                  [](char16_t u, QString& o) { return htmlEscape(u, o) || jsEscape(u, o); });
}
