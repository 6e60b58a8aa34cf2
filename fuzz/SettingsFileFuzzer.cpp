// Any content of the settings file, as a user may leave it after editing it
// by hand: values are read without a crash, and a value written into such a
// file reads back as written while the others keep what they read.

#include "FuzzSupport.h"

#include "platform/SettingsStore.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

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
    // The settings file and its lock live in a folder of this run, removed
    // with everything in it when the run ends.
    static const QTemporaryDir folder(QDir::tempPath() +
                                      QStringLiteral("/qevfuzz-settings-XXXXXX"));
    static const QString path = folder.filePath(QStringLiteral("settings.conf"));
    {
        QFile file(path);
        QEV_FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    qev::SettingsStore store(path);
    const QString key = QStringLiteral("\\SOFTWARE\\qev\\qevtrak\\");
    const QString names[] = {QStringLiteral("debug"), QStringLiteral("ServerIP"),
                             QStringLiteral("searchFromDate"), QStringLiteral("a")};
    std::optional<qev::SettingValue> read[4];
    for (int i = 0; i < 4; ++i)
        read[i] = store.value(key, names[i]);
    store.hasKey(key);

    const qev::SettingValue written =
        leftWhole(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)), 40);
    if (store.setValue(key, QStringLiteral("written"), written)) {
        QEV_FUZZ_CHECK(store.value(key, QStringLiteral("written")) == written);
        for (int i = 0; i < 4; ++i)
            if (names[i].compare(QStringLiteral("written"), Qt::CaseInsensitive) != 0)
                QEV_FUZZ_CHECK(same(store.value(key, names[i]), read[i]));
    }
    return 0;
}
