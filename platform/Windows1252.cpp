/*
 * Converts between Windows-1252 bytes and Unicode. Bytes outside 0x80..0x9F map to the code point
 * of the same value, and bytes in that range go through the kHighControls table in both
 * directions. The whole-text functions apply the single-character mappings one character at a
 * time.
 */
#include "platform/Windows1252.h"

#include <QList>

#include <algorithm>
#include <array>

namespace qev {

namespace {

// The characters of bytes 0x80..0x9F; 0 where the code page has none.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

} // namespace

char16_t Windows1252ToUnicode(unsigned char byte) {
    if (byte < 0x80 || byte >= 0xA0)
        return char16_t(byte);
    const char16_t mapped = kHighControls[byte - 0x80];
    // A zero entry marks a byte the code page leaves unassigned, and that byte decodes to the
    // control of its own value.
    return mapped ? mapped : char16_t(byte);
}

std::optional<unsigned char> UnicodeToWindows1252(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<unsigned char>(c);
    const auto found = std::find(kHighControls.begin(), kHighControls.end(), c);
    if (c == 0 || found == kHighControls.end())
        return std::nullopt;
    // The index of the match gives the byte: a match at index 5 yields 0x85.
    return static_cast<unsigned char>(0x80 + (found - kHighControls.begin()));
}

QString FromWindows1252(QByteArrayView bytes) {
    QString text;
    // Each byte yields exactly one UTF-16 unit, so the reserve matches the final size.
    text.reserve(bytes.size());
    for (const char byte : bytes)
        text += QChar(Windows1252ToUnicode(static_cast<unsigned char>(byte)));
    return text;
}

QByteArray ToWindows1252(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    // toUcs4 joins surrogate pairs, so a character above U+FFFF is one code point the table cannot
    // hold and becomes a single '?', not two.
    for (const char32_t c : text.toUcs4())
        bytes.append(char(UnicodeToWindows1252(c).value_or('?')));
    return bytes;
}

} // namespace qev
