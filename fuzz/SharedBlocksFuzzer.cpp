// Any bytes another application of the suite may leave in a named block: as a
// dataset's data packet and as a saved object's component stream. Reading
// never crashes, and what reads can be written and read back alike.

#include "FuzzSupport.h"

#include "reports/uClientDataSet.h"
#include "reports/uQevCommonData.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = [] {
        qev::reports::RegisterSavedDataClasses();
        return true;
    }();
    (void)registered;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    qev::reports::ClientDataSet cds;
    try {
        cds.setPacket(bytes);
        const QByteArray again = cds.packet();
        qev::reports::ClientDataSet copy;
        copy.setPacket(again);
        QEV_FUZZ_CHECK(copy.packet() == again);
        for (copy.first(); !copy.eof(); copy.next())
            for (int f = 0; f < copy.fieldCount(); ++f)
                copy.value(f);
    } catch (const qev::reports::DataSetError&) {
    }

    // Written once, an object reads back as it was written (the first
    // writing may differ from the input: defaults, order, characters that
    // have no 8-bit form).
    if (auto object = qev::reports::TQevSavedData::loadFromBuffer(bytes)) {
        const QByteArray written = object->saveToBuffer();
        auto back = qev::reports::TQevSavedData::loadFromBuffer(written);
        QEV_FUZZ_CHECK(back);
        const QByteArray again = back->saveToBuffer();
        auto third = qev::reports::TQevSavedData::loadFromBuffer(again);
        QEV_FUZZ_CHECK(third && third->saveToBuffer() == again);
    }
    return 0;
}
