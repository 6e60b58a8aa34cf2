// The real start-up in a process of its own (the probe program: the program's
// start-up with a main window that reports and closes at once): the command
// line reaches the session whole, although the application object takes its
// own options out of argv.

#include "tests/support/TestEnv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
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

// A failure that an event's handler lets out reaches the event loop: it is
// logged and told in a Spanish box, and the program goes on until its window
// closes, rather than ending there.
TEST_F(ProgramProcess, AFailureThatReachesTheEventLoopIsToldAndTheProgramGoesOn) {
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QEV_PROBE_THROW", "1");
    probe.setProcessEnvironment(environment);
    probe.start(qevtest::executable("qevtest-startup-probe"), {"TK-1"});
    ASSERT_TRUE(probe.waitForStarted(10000));
    if (!probe.waitForFinished(30000)) {
        probe.kill();
        probe.waitForFinished();
        FAIL() << "the probe did not end";
    }
    const QString errors = QString::fromLocal8Bit(probe.readAllStandardError());
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0) << errors.toStdString();
    EXPECT_TRUE(errors.contains("Qevtrak: an event's handler failed: probe: a handler failed"))
        << errors.toStdString();

    const QList<QByteArray> lines = probe.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    const QJsonObject ended = QJsonDocument::fromJson(lines[1]).object();
    EXPECT_EQ(ended["code"].toInt(-1), 0);
    const QJsonArray boxes = ended["boxes"].toArray();
    ASSERT_EQ(boxes.size(), 1) << lines[1].toStdString();
    EXPECT_EQ(boxes[0]["caption"].toString(), "Qevtrak");
    // Not in debug mode: the failure's own (English) text is not shown.
    EXPECT_EQ(boxes[0]["text"].toString(),
              "Se ha producido un error inesperado y la última operación no ha terminado. El "
              "programa sigue en marcha; si el error se repite, ciérrelo y vuelva a abrirlo.");
}

} // namespace
