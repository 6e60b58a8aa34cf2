#include "Componentes/InterAppComm/uInterAppComm.h"

#include "platform/DayCount.h"
#include "platform/Windows1252.h"

#include <QDateTime>
#include <QtEndian>

namespace qev {

namespace {

constexpr qsizetype kRecordSize = 16;

[[noreturn]] void malformed() {
    throw InterAppError("Array of Byte incorrecto");
}

// A date-time as a day count; none when the count is out of range.
QVariant dateValue(double days) {
    const QDateTime dt = qev::FromDayCount(days);
    return dt.isValid() ? QVariant(dt) : QVariant();
}

} // namespace

QVariant BytesToVariant(const QByteArray& bytes) {
    if (bytes.size() < kRecordSize)
        malformed();
    const char* p = bytes.constData();
    const quint16 type = qFromLittleEndian<quint16>(p);
    const char* value = p + 8;
    switch (type) {
    case 0x100:    // string
    case 0x2011: { // array of byte
        const quint32 length = qFromLittleEndian<quint32>(value);
        if (qsizetype(length) > bytes.size() - kRecordSize)
            malformed();
        const QByteArray payload = bytes.mid(kRecordSize, length);
        return type == 0x100 ? QVariant(FromWindows1252(payload)) : QVariant(payload);
    }
    case 0: // Empty
    case 1: // Null
        return QVariant();
    case 2:
        return int(qFromLittleEndian<qint16>(value));
    case 3:
        return int(qFromLittleEndian<qint32>(value));
    case 4:
        return double(qFromLittleEndian<float>(value));
    case 5:
        return qFromLittleEndian<double>(value);
    case 6: // currency: four decimal places
        return double(qFromLittleEndian<qint64>(value)) / 10000.0;
    case 7:
        return dateValue(qFromLittleEndian<double>(value));
    case 11:
        return qFromLittleEndian<qint16>(value) != 0;
    case 16:
        return int(qint8(value[0]));
    case 17:
        return uint(quint8(value[0]));
    case 18:
        return uint(qFromLittleEndian<quint16>(value));
    case 19:
        return uint(qFromLittleEndian<quint32>(value));
    case 20:
        return qlonglong(qFromLittleEndian<qint64>(value));
    case 21:
        return qulonglong(qFromLittleEndian<quint64>(value));
    default:
        // Texts, objects and arrays of other types point elsewhere in the
        // sender's memory: they cannot travel this way.
        throw InterAppError("Tipo de variante no transferible: " + std::to_string(type));
    }
}

} // namespace qev
