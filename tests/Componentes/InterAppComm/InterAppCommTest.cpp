// The transfer form of variants in copy-data answers.

#include "Componentes/InterAppComm/uInterAppComm.h"

#include <QDateTime>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace qev;

namespace {

// A record is an 8-byte header with the 16-bit type little-endian at its start, then an 8-byte
// value field padded with zeros, then any payload: 16 bytes before the payload.
QByteArray record(quint16 type, const QByteArray& value = QByteArray(8, '\0'),
                  const QByteArray& payload = {}) {
    QByteArray bytes(8, '\0');
    qToLittleEndian<quint16>(type, bytes.data());
    return bytes + value.leftJustified(8, '\0') + payload;
}

QByteArray le32(quint32 v) {
    QByteArray b(4, '\0');
    qToLittleEndian<quint32>(v, b.data());
    return b;
}

QByteArray le64(double v) {
    QByteArray b(8, '\0');
    qToLittleEndian<double>(v, b.data());
    return b;
}

TEST(BytesToVariant, DecodesTextsByteArraysAndSimpleValues) {
    EXPECT_EQ(BytesToVariant(record(3, le32(quint32(-42)))), QVariant(-42));
    // The length field 4 takes only "hol\xe1" and leaves "tail" out.
    EXPECT_EQ(BytesToVariant(record(0x100, le32(4), "hol\xe1tail")),
              QVariant(QStringLiteral("holá")));
    EXPECT_EQ(BytesToVariant(record(0x2011, le32(3), QByteArray("\0\1\2", 3))),
              QVariant(QByteArray("\0\1\2", 3)));
    EXPECT_EQ(BytesToVariant(record(5, le64(2.5))), QVariant(2.5));
    // 0xFFFF in the value field is expected to read as true.
    EXPECT_EQ(BytesToVariant(record(11, le32(0xFFFF))), QVariant(true));
    EXPECT_EQ(BytesToVariant(record(7, le64(45351.5))),
              QVariant(QDateTime(QDate(2024, 2, 29), QTime(12, 0))));
    EXPECT_FALSE(BytesToVariant(record(1)).isValid());
}

TEST(BytesToVariant, RefusesShortOrOverlongRecordsAndPointerTypes) {
    // A buffer shorter than one 16-byte record, a length past the payload (5 for 4 bytes), a
    // length of 0xFFFFFFFF and a pointer type each throw InterAppError.
    const QByteArray cases[] = {
        QByteArray(15, '\0'), record(0x100, le32(5), "1234"), record(0x2011, le32(0xFFFFFFFFu)),
        record(8), // a text by pointer
    };
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        EXPECT_THROW(BytesToVariant(bytes), InterAppError);
    }
    // The short buffer's error is also checked for its message.
    try {
        BytesToVariant(QByteArray(15, '\0'));
    } catch (const InterAppError& e) {
        EXPECT_STREQ(e.what(), "Array of Byte incorrecto");
    }
}

} // namespace
