// tools/store-settings.sh, with which tools/run.sh points the program at its
// stand-in: it sets the values it is given and keeps everything the user set.

#include "platform/SettingsStore.h"

#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

const QString kKey = QStringLiteral("\\SOFTWARE\\qev\\qevtrak\\");

class StoreSettingsScript : public qevtest::Test {
protected:
    QString file() const { return folders().configDir() + QStringLiteral("/qev/qevtrak.conf"); }

    // Runs the script with the file path first and the name/value pairs after it. A failed
    // assertion here ends only this helper, not the calling test, so later checks still run and
    // report.
    void run(const QStringList& namesAndValues) {
        QProcess script;
        script.start(
            QStringLiteral("bash"),
            QStringList{qevtest::sourceDir() + QStringLiteral("/tools/store-settings.sh"), file()} +
                namesAndValues);
        ASSERT_TRUE(script.waitForFinished(30000));
        ASSERT_EQ(script.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    }

    QString text(const QString& name) const {
        const auto value = qev::SettingsStore(file()).value(kKey, name);
        return value && std::holds_alternative<QString>(*value) ? std::get<QString>(*value)
                                                                : QStringLiteral("<none>");
    }
};

// A run's values replace the earlier run's (whatever their spelling), and what
// the program wrote meanwhile (other values of the key, other keys, comments)
// stays, however many runs there are.
TEST_F(StoreSettingsScript, SetsItsValuesAndKeepsTheUsers) {
    // Sets the values that the later runs must replace.
    run({"ServerIP", "127.0.0.1:1000", "password", "uno"});
    {
        qev::SettingsStore store(file());
        ASSERT_TRUE(store.setValue(kKey, QStringLiteral("REFRESHINTERVAL"), qint32(45)));
        // A differently cased spelling of a name the script set: the next run must leave only one
        // ServerIP entry.
        ASSERT_TRUE(store.setValue(kKey, QStringLiteral("SERVERIP"), QStringLiteral("otro")));
        ASSERT_TRUE(store.setValue(kKey + QStringLiteral("Map"), QStringLiteral("zoom"), 7.5));
    }
    // Adds a raw comment line behind the store's back; the same QFile is reopened at the end to
    // read what survived.
    QFile conf(file());
    ASSERT_TRUE(conf.open(QIODevice::Append));
    conf.write("; a note of the user's\n");
    conf.close();

    for (const QString& password : {QStringLiteral("dos \"x\\y\""), QString()}) {
        run({"serverip", "127.0.0.1:2000", "password", password, "database", "demo"});
        qev::SettingsStore store(file());
        EXPECT_EQ(text(QStringLiteral("ServerIP")), QStringLiteral("127.0.0.1:2000"));
        EXPECT_EQ(text(QStringLiteral("password")), password);
        EXPECT_EQ(text(QStringLiteral("database")), QStringLiteral("demo"));
        EXPECT_EQ(store.value(kKey, QStringLiteral("RefreshInterval")),
                  qev::SettingValue(qint32(45)));
        EXPECT_EQ(store.value(kKey + QStringLiteral("map"), QStringLiteral("Zoom")),
                  qev::SettingValue(7.5));
    }
    ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
    const QByteArray written = conf.readAll();
    EXPECT_TRUE(written.contains("; a note of the user's\n")) << written.toStdString();
    // One entry across both spellings means each run replaced the name instead of adding another.
    EXPECT_EQ(written.count("serverip=") + written.count("ServerIP="), 1) << written.toStdString();
    EXPECT_EQ(written.count("[SOFTWARE\\qev\\qevtrak]"), 2) << written.toStdString();
    // Neither group nor others may read the file after the script has rewritten it.
    EXPECT_EQ(conf.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
}

} // namespace
