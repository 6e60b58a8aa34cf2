// The real start-up in a process of its own (the probe program: the program's
// start-up with a main window that reports and closes at once): the command
// line reaches the session whole, although the application object takes its
// own options out of argv.

#include "tests/support/TestEnv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

class ProgramProcess : public qevtest::Test {};

TEST_F(ProgramProcess, ParametersAreTakenBeforeTheApplicationRemovesItsOwn) {
    const struct {
        QStringList args;
        QStringList keptByTheApplication;
    } cases[] = {
        {{"TK-1 con espacio"}, {"TK-1 con espacio"}},
        {{"-style", "fusion", "Calle Mayor, 1"}, {"Calle Mayor, 1"}},
        {{"-platform", "offscreen"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join('|').toStdString());
        QProcess probe;
        probe.start(qevtest::executable("qevtest-startup-probe"), c.args);
        ASSERT_TRUE(probe.waitForStarted(10000));
        if (!probe.waitForFinished(30000)) {
            probe.kill();
            probe.waitForFinished();
            FAIL() << "the probe did not end";
        }
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();

        const QList<QByteArray> lines = probe.readAllStandardOutput().trimmed().split('\n');
        ASSERT_EQ(lines.size(), 2);
        const QJsonObject created = QJsonDocument::fromJson(lines[0]).object();
        EXPECT_EQ(created["params"].toArray().toVariantList(), QVariant(c.args).toList());
        EXPECT_EQ(created["kept"].toArray().toVariantList(),
                  QVariant(c.keptByTheApplication).toList());
        EXPECT_EQ(created["ticket"].toString(), c.args.first());
        EXPECT_EQ(created["title"].toString(), "Qevtrak");
        EXPECT_TRUE(created["translated"].toBool());

        const QJsonObject ended = QJsonDocument::fromJson(lines[1]).object();
        EXPECT_EQ(ended["code"].toInt(-1), 0);
        EXPECT_FALSE(ended["translated"].toBool(true));
        EXPECT_TRUE(ended["callsCancelled"].toBool());
    }
}

} // namespace
