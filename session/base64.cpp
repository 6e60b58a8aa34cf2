#include "session/base64.h"

namespace {

// The 6-bit value of an alphabet character, -2 for the padding "=", -1 for
// anything else.
int SextetOf(char16_t c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    if (c == '=')
        return -2;
    return -1;
}

// Appends the bytes of the first `count` sextets of a group (2 give one byte,
// 3 two, 4 three; fewer give none).
void FlushGroup(const int (&group)[4], int count, QByteArray& out) {
    if (count < 2)
        return;
    const unsigned bits = (unsigned(group[0]) << 18) | (unsigned(group[1]) << 12) |
                          (unsigned(count > 2 ? group[2] : 0) << 6) |
                          unsigned(count > 3 ? group[3] : 0);
    out.append(static_cast<char>((bits >> 16) & 0xFF));
    if (count > 2)
        out.append(static_cast<char>((bits >> 8) & 0xFF));
    if (count > 3)
        out.append(static_cast<char>(bits & 0xFF));
}

} // namespace

QByteArray Base64DecodeString(const QString& text) {
    QByteArray out;
    out.reserve(text.size() * 3 / 4);
    int group[4] = {0, 0, 0, 0};
    int filled = 0;  // characters of the current group seen, padding included
    int sextets = 0; // alphabet characters before the group's first "="
    for (const QChar qc : text) {
        const int value = SextetOf(qc.unicode());
        if (value == -1)
            continue;
        if (value >= 0 && filled == sextets)
            group[sextets++] = value;
        if (++filled == 4) {
            FlushGroup(group, sextets, out);
            filled = sextets = 0;
        }
    }
    FlushGroup(group, sextets, out);
    return out;
}
