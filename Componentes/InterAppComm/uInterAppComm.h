#pragma once
// The transfer form of a variant in a copy-data answer: a 16-byte variant
// record (type in its first 16-bit word, little-endian) followed by a payload.
//   type 256 (string)          8-bit text; its length is the 32-bit word at 8
//   type 8209 (array of byte)  bytes; their count is the 32-bit word at 8
//   any other                  the value itself, at offset 8 of the record

#include <QByteArray>
#include <QVariant>
#include <stdexcept>

namespace qev {

struct InterAppError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The variant the bytes carry: a QString for type 256, a QByteArray for 8209,
// a number, Boolean or date for the simple types; an invalid QVariant for
// Empty and Null. Throws InterAppError: "Array of Byte incorrecto" for fewer
// than 16 bytes or a payload longer than the bytes that follow, or when the
// type cannot travel in 16 bytes.
QVariant BytesToVariant(const QByteArray& bytes);

} // namespace qev
