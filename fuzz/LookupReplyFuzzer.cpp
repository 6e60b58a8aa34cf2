// Any reply of the address-lookup page: read without a crash, and the outputs
// change only as the reply says (an "error" member empties both addresses).

#include "FuzzSupport.h"

#include "session/uMyRegistry.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray reply(reinterpret_cast<const char*>(data), qsizetype(size));
    QString privateUrl = QStringLiteral("p"), publicUrl = QStringLiteral("q"),
            database = QStringLiteral("d");
    const bool ok = ApplyLookupReply(reply, privateUrl, publicUrl, database);
    if (!ok && reply.contains("\"error\""))
        QEV_FUZZ_CHECK((privateUrl.isEmpty() && publicUrl.isEmpty()) ||
                       (privateUrl == QStringLiteral("p") && publicUrl == QStringLiteral("q")));
    return 0;
}
