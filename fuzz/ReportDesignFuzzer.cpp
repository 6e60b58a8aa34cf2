// Feeds arbitrary text to the design-text reader. Whatever it accepts must be
// written and read back to the same text: a second round changes nothing.

#include "platform/report/ReportDesignText.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    auto first = qev::report::readDesign(text, &error);
    if (!first) {
        if (error.isEmpty())
            __builtin_trap(); // a refusal always says why
        return 0;
    }
    const QString saved = qev::report::writeDesign(*first);
    auto second = qev::report::readDesign(saved, &error);
    if (!second)
        __builtin_trap(); // what was written must read back
    if (qev::report::writeDesign(*second) != saved)
        __builtin_trap();
    return 0;
}
