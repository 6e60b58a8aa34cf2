// Any content of the settings file, as a user may leave it after editing it
// by hand: values are read without a crash, and a value written into such a
// file reads back as written while the others keep what they read.

#include "FuzzSupport.h"

#include "platform/SettingsStore.h"

#include <QByteArray>
#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

// Equal values; a NaN read from the file equals a NaN read again.
bool same(const std::optional<qev::SettingValue>& a, const std::optional<qev::SettingValue>& b) {
    if (a && b && std::holds_alternative<double>(*a) && std::holds_alternative<double>(*b) &&
        std::isnan(std::get<double>(*a)))
        return std::isnan(std::get<double>(*b));
    return a == b;
}

// At most `units` UTF-16 units of `text`, never half of a surrogate pair: a
// lone half is no character, and would not read back as written.
QString leftWhole(const QString& text, qsizetype units) {
    if (units < text.size() && units > 0 && text.at(units - 1).isHighSurrogate())
        --units;
    return text.left(units);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The file's text as the store reads it, in memory: the store reads and
    // writes its file through the same document.
    const qev::SettingsDocument file(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    const QString key = QStringLiteral("\\SOFTWARE\\qev\\qevtrak\\");
    const QString names[] = {QStringLiteral("debug"), QStringLiteral("ServerIP"),
                             QStringLiteral("searchFromDate"), QStringLiteral("a")};
    std::optional<qev::SettingValue> read[4];
    for (int i = 0; i < 4; ++i)
        read[i] = file.value(key, names[i]);
    file.hasKey(key);

    // A value written into it, and the file written and read again.
    const qev::SettingValue written =
        leftWhole(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)), 40);
    qev::SettingsDocument changed = file;
    changed.setValue(key, QStringLiteral("written"), written);
    const qev::SettingsDocument again(changed.text());
    QEV_FUZZ_CHECK(again.value(key, QStringLiteral("written")) == written);
    for (int i = 0; i < 4; ++i)
        if (names[i].compare(QStringLiteral("written"), Qt::CaseInsensitive) != 0)
            QEV_FUZZ_CHECK(same(again.value(key, names[i]), read[i]));
    return 0;
}
