#pragma once
// Base64 text to bytes.

#include <QByteArray>
#include <QString>

// The bytes of a Base64 text (A-Z a-z 0-9 + /, "=" padding). Characters outside
// the alphabet (line breaks, blanks) are skipped; each group of four gives up
// to three bytes, "=" ending the group's output; a last group cut short gives
// the whole bytes it holds.
QByteArray Base64DecodeString(const QString& text);
