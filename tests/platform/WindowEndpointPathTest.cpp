// Windows of two processes reach each other wherever the runtime folder lies,
// also where a socket's path in it would pass the system's limit.

#include "platform/WinMessages.h"
#include "tests/helpers/msgpeer/MsgPeer.h"

#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

namespace {

class WindowEndpointPath : public qevtest::Test {
protected:
    // Points XDG_RUNTIME_DIR at an owner-only folder whose path is at least
    // length characters long (the user folders put it back).
    QString useRuntimeFolder(int length) {
        QString path = folders().root() + QStringLiteral("/runtime");
        while (path.size() < length)
            path += u'/' + QString(std::min<qsizetype>(100, length - path.size()), u'r');
        EXPECT_TRUE(QDir().mkpath(path));
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path));
        return path;
    }
};

TEST_F(WindowEndpointPath, WindowsOfTwoProcessesMeetWhereverTheRuntimeFolderLies) {
    // Shallow, the length of a clone's run folder at 60 characters, and deep.
    for (const int length : {20, 110, 400}) {
        SCOPED_TRACE(length);
        useRuntimeFolder(length);
        std::vector<std::tuple<qev::MessageId, qev::WParam, qev::LParam>> received;
        qev::MessageWindow own(QStringLiteral("Propia"), QStringLiteral("TOwn"),
                               [&](qev::MessageId m, qev::WParam w, qev::LParam l) {
                                   received.emplace_back(m, w, l);
                               });
        ASSERT_GT(own.handle(), 0);
        const QString log = folders().root() + QStringLiteral("/peer-%1.log").arg(length);
        msgpeer::PeerWindow peer(qevtest::executable("qevtest-msgpeer"), "Otra", "TPeer", log);
        ASSERT_GT(peer.handle(), 0);

        // This process reaches the other's window and asks about it.
        EXPECT_TRUE(qev::SendMessage(peer.handle(), WM_USER + 5, 1, 2));
        const auto lines = peer.waitForLines(1);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines[0], QByteArray::number(WM_USER + 5) + " 1 2");
        const auto info = qev::GetWindowInfo(peer.handle());
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->title, QStringLiteral("Otra"));

        // A third process reaches this one's window.
        EXPECT_EQ(msgpeer::run(qevtest::executable("qevtest-msgpeer"),
                               {"post", QString::number(own.handle()), QString::number(WM_USER + 6),
                                "3", "4"}),
                  "1");
        EXPECT_TRUE(QTest::qWaitFor([&] { return !received.empty(); }, 10000));
        EXPECT_EQ(received, (decltype(received){{WM_USER + 6, 3, 4}}));

        EXPECT_TRUE(qev::SendMessage(peer.handle(), msgpeer::kQuit, 0, 0));
        EXPECT_TRUE(peer.waitForExit(10000));
    }
}

// Messages of the log while it lives.
class LogCapture {
public:
    LogCapture() { previous_ = qInstallMessageHandler(&LogCapture::record); }
    ~LogCapture() { qInstallMessageHandler(previous_); }
    static QStringList& lines() {
        static QStringList lines;
        return lines;
    }

private:
    static void record(QtMsgType, const QMessageLogContext&, const QString& text) {
        lines().append(text);
    }
    QtMessageHandler previous_ = nullptr;
};

// A window that no other process can reach says so in the log, in Spanish.
TEST_F(WindowEndpointPath, AWindowNobodyCanReachIsToldInSpanish) {
    // The session folder cannot be made where a file takes its name.
    const QString runtime = useRuntimeFolder(20);
    QFile blocker(runtime + QStringLiteral("/qevtrak"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LogCapture::lines().clear();
    LogCapture log;
    const qev::MessageWindow window(QStringLiteral("Propia"), QStringLiteral("TOwn"), {});
    EXPECT_EQ(window.handle(), 0);
    EXPECT_EQ(LogCapture::lines()
                  .filter(QStringLiteral("No se pudo abrir el canal de mensajes "
                                         "de una ventana de Qevtrak"))
                  .size(),
              1)
        << LogCapture::lines().join(u'\n').toStdString();
}

} // namespace
