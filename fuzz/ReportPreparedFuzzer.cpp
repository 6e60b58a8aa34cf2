// Feeds arbitrary bodies to the prepared-report reader, behind a header made
// to fit (signature, version, length and digest), so that every input reaches
// the parser. Whatever it accepts must be written and read back equal.

#include "platform/report/ReportPagesFile.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray file("QEVPREP\x1a", 8);
    char numbers[12];
    qToLittleEndian<quint32>(1, numbers);
    qToLittleEndian<quint64>(quint64(size), numbers + 4);
    file.append(numbers, sizeof numbers);
    file += QCryptographicHash::hash(body, QCryptographicHash::Sha1) + body;
    QString error;
    const auto pages = qev::report::preparedPagesFromBytes(file, &error);
    if (!pages) {
        if (error.isEmpty())
            __builtin_trap(); // a refusal always says why
        return 0;
    }
    const auto again =
        qev::report::preparedPagesFromBytes(qev::report::preparedPagesToBytes(*pages), &error);
    if (!again || !(*again == *pages))
        __builtin_trap(); // what was written must read back
    return 0;
}
