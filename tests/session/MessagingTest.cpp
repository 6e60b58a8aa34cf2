// Messages to the main window and to the map window, shared blocks and GUID
// texts, with a second process playing the other window.

#include "session/uMessaging.h"

#include "session/uMyRegistry.h"
#include "tests/helpers/msgpeer/MsgPeer.h"

#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace {

// The peer logs each message it handles as its id, wparam and lparam in decimal; WM_USER is 1024,
// so this one shows up as 1035.
constexpr qev::MessageId kGoToPlate = WM_USER + 11;
constexpr qev::MessageId kStoreTicket = WM_USER + 107;
// At 1025 it is the id of the probe sent by linesOnceHandled, which is why kOnlyTheLast reads
// "1025 0 0".
constexpr qev::MessageId kLastMessage = WM_USER + 1;

class MessagingTest : public qevtest::Test {
protected:
    void SetUp() override {
        qevtest::Test::SetUp();
        // Clears the main window handle left by an earlier test, so each MainWindowHandle() check
        // sees only what this test's sends found.
        SetMainWindowHandle(0);
    }
    void TearDown() override {
        // Runs even after a failed ASSERT, so every block a test published is released before the
        // next test starts.
        FreeSharedBlocks();
        qevtest::Test::TearDown();
    }

    std::unique_ptr<msgpeer::PeerWindow> peer(const QString& title, const QString& className,
                                              const QStringList& extra = {}) {
        auto p = std::make_unique<msgpeer::PeerWindow>(
            qevtest::executable("qevtest-msgpeer"), title, className,
            folders().root() + "/peer" + QString::number(++peers_) + ".log", extra);
        // A peer whose window never came fails the test here but is still returned, so the test
        // body goes on and reports more.
        EXPECT_GT(p->handle(), 0);
        return p;
    }
    // The tests below show the sends trying the window at this stored handle first, then falling
    // back to one found by title and class.
    static void storeHandle(qev::WindowHandle h) { WriteRegInteger(kQevRegKey, "Handle", h); }
    // What the peer received once it has handled every message queued for it
    // so far: a message sent to it, and waited for, is handled after them and
    // ends the list.
    static QList<QByteArray> linesOnceHandled(const msgpeer::PeerWindow& p) {
        EXPECT_TRUE(qev::SendMessage(p.handle(), kLastMessage, 0, 0));
        return p.lines();
    }
    // What a peer returns when the probe was the only message it handled, so it got none of the
    // messages under test.
    static inline const QList<QByteArray> kOnlyTheLast{"1025 0 0"};

private:
    int peers_ = 0;
};

TEST_F(MessagingTest, PostReachesTheWindowTheSettingNames) {
    auto main = peer("Qevtrak", kMainWindowClassName);
    storeHandle(main->handle());
    EXPECT_TRUE(SendToMainWindow(kGoToPlate, 0, 0, false));
    EXPECT_EQ(MainWindowHandle(), main->handle());
    // A post (last argument false) returns before the peer handles it, so the line is awaited
    // rather than read at once.
    EXPECT_EQ(main->waitForLines(1), QList<QByteArray>{"1035 0 0"});
}

TEST_F(MessagingTest, AWaitingSendReturnsOnlyAfterTheWindowHandledIt) {
    // As the library's ticket hand-over: the window writes a setting that the
    // sender reads as soon as the call returns.
    auto main = peer("Qevtrak", kMainWindowClassName,
                     {"--sleep", "300", "--setting-key", kQevRegKey, "--setting", "Ticket"});
    storeHandle(main->handle());
    // With the wait flag the call returns only after the peer wrote the setting, even with the
    // peer's --sleep option; the setting then holds 1131 (WM_USER + 107), wparam 0 and lparam 5
    // instead of the default "none".
    ASSERT_TRUE(SendToMainWindow(kStoreTicket, 0, 5, true));
    EXPECT_EQ(ReadRegString(kQevRegKey, "Ticket", "none"), "1131 0 5");
}

TEST_F(MessagingTest, AHandleThatNoLongerNamesAMainWindowFallsBackToTheTitle) {
    auto gone = peer("Qevtrak", kMainWindowClassName);
    const qev::WindowHandle stale = gone->handle();
    gone->kill();
    auto stranger = peer("Qevtrak", "TSomeOtherProgram"); // lives, right title, wrong class
    auto main = peer("Qevtrak", kMainWindowClassName);
    auto wrongCase = peer("qevtrak", kMainWindowClassName);

    for (const qev::WindowHandle stored : {stale, stranger->handle()}) {
        storeHandle(stored);
        // The stored handle also goes out as wparam, so the two sends leave distinct lines in
        // main's log.
        EXPECT_TRUE(SendToMainWindow(kGoToPlate, stored, 0, false));
        // Both a dead handle and a live window of the wrong class are dropped in favour of the
        // window with the exact title and the main class.
        EXPECT_EQ(MainWindowHandle(), main->handle());
    }
    EXPECT_EQ(main->waitForLines(2).size(), 2);
    // Neither the wrong-class window nor the lowercase title received a send, only the probe.
    EXPECT_EQ(linesOnceHandled(*stranger), kOnlyTheLast);
    EXPECT_EQ(linesOnceHandled(*wrongCase), kOnlyTheLast);
}

TEST_F(MessagingTest, WithoutAMainWindowNothingIsSentAndTheCallReturnsAtOnce) {
    auto stranger = peer("Qevtrak", "TSomeOtherProgram");
    for (const bool wait : {false, true}) {
        // Zero, a negative number and a live window of another class: none names a main window,
        // and no peer here has the main class to fall back on.
        for (const qev::WindowHandle stored : {0, -7, stranger->handle()}) {
            storeHandle(stored);
            QElapsedTimer timer;
            timer.start();
            EXPECT_FALSE(SendToMainWindow(kStoreTicket, 0, 0, wait));
            // A call that waited on a window that cannot answer would take far longer than this
            // second.
            EXPECT_LT(timer.elapsed(), 1000);
            EXPECT_EQ(MainWindowHandle(), 0);
        }
    }
    // A setting that is not a number also counts as no window.
    WriteRegString(kQevRegKey, "Handle", "not a number");
    EXPECT_FALSE(SendToMainWindow(kStoreTicket, 0, 0, true));
    EXPECT_EQ(linesOnceHandled(*stranger), kOnlyTheLast);
}

TEST_F(MessagingTest, AMessageToItselfReachesThisProgramsOwnMainWindow) {
    auto other = peer("Qevtrak", kMainWindowClassName);
    // The stored handle names another process's main window, yet the send goes to the one in this
    // process.
    storeHandle(other->handle());
    std::vector<qev::LParam> received;
    qev::MessageWindow own(
        "Qevtrak", kMainWindowClassName,
        [&](qev::MessageId, qev::WParam, qev::LParam l) { received.push_back(l); });
    EXPECT_TRUE(SendToMainWindow(WM_USER + 106, 0, 42, true));
    EXPECT_EQ(received, std::vector<qev::LParam>{42});
    EXPECT_EQ(MainWindowHandle(), own.handle());
    EXPECT_EQ(linesOnceHandled(*other), kOnlyTheLast);
}

TEST_F(MessagingTest, TheMapWindowReadsThePublishedBlock) {
    EXPECT_FALSE(SendToMapWindow(kGoToPlate, 4, 1, false)); // no map window yet
    auto map = peer("Qevtrak - Mapa", "TMapaExterno", {"--read-blocks"});
    const int number = ShareText("abc");
    ASSERT_GT(number, 0);
    // The block number goes out as lparam; the peer's line carries it after wparam 4, followed by
    // the peer's record of the block.
    ASSERT_TRUE(SendToMapWindow(kGoToPlate, 4, number, false));
    EXPECT_EQ(map->waitForLines(1),
              QList<QByteArray>{"1035 4 " + QByteArray::number(number) + " 0300000061626300"});

    // A map window that restarts is found again.
    map->kill();
    auto restarted = peer("Qevtrak - Mapa", "TMapaExterno", {"--read-blocks"});
    // Waiting, so the restarted peer's single line is already logged and lines() is read without
    // waiting for it.
    ASSERT_TRUE(SendToMapWindow(WM_USER + 22, 0, number, true));
    EXPECT_EQ(restarted->lines().size(), 1);
}

TEST_F(MessagingTest, BlocksPublishedInOneTickGetNamesOfTheirOwn) {
    // Texts of this process alone: tests running at once in other processes
    // publish blocks too, and may take a number once this one let it go.
    const auto text = [](int i) {
        // The process id prefix keeps these texts apart from other processes' blocks, so a match
        // can only be this test's own block.
        return QByteArray::number(QCoreApplication::applicationPid()) + "-" + QByteArray::number(i);
    };
    std::map<int, QByteArray> published;
    for (int i = 0; i < 5; ++i) {
        const int number = ShareText(text(i));
        ASSERT_GT(number, 0);
        // Keyed by number: two publishes given the same number would leave fewer than five
        // entries.
        published[number] = text(i);
        EXPECT_EQ(qev::SharedBlock::readText(kSharedBlockPrefix + QString::number(number)),
                  std::optional<QByteArray>(text(i)));
    }
    EXPECT_EQ(published.size(), 5u);
    FreeSharedBlocks();
    // A freed name may now be empty or hold another process's block, so the check is only that
    // this text is gone.
    for (const auto& [number, content] : published)
        EXPECT_NE(qev::SharedBlock::readText(kSharedBlockPrefix + QString::number(number)),
                  std::optional<QByteArray>(content));
}

TEST_F(MessagingTest, XmlIsPublishedInTheWindowsCodePage) {
    // ASCII passes as is; ó, € and ’ become the single Windows-1252 bytes F3, 80 and 92;
    // characters outside that code page become decimal references, 中 (U+4E2D) as &#20013; and 😀
    // (U+1F600, a surrogate pair in QString) as one &#128512;.
    const struct {
        QString xml;
        QByteArray bytes;
    } cases[] = {
        {"<a>abc</a>", "<a>abc</a>"},
        {QString::fromUtf8("Cami\u00f3n \u20ac\u2019"), "Cami\xf3n \x80\x92"},
        {QString::fromUtf8("\u4e2d\U0001F600"), "&#20013;&#128512;"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(XmlToWindowsCodePage(c.xml), c.bytes) << qPrintable(c.xml);
        const int number = ShareXml(c.xml);
        ASSERT_GT(number, 0);
        EXPECT_EQ(qev::SharedBlock::readText(kSharedBlockPrefix + QString::number(number)),
                  std::optional<QByteArray>(c.bytes));
    }
}

TEST_F(MessagingTest, ShareRemotableTakesTheObjectsXmlAndTurnsFailuresIntoZero) {
    struct Plate {
        QString text;
    };
    const auto xmlOf = [](const Plate& p) {
        if (p.text.isEmpty())
            throw std::runtime_error("no XML");
        return "<aString>" + p.text + "</aString>";
    };
    const int number = ShareRemotable(Plate{"1234ABC"}, xmlOf);
    ASSERT_GT(number, 0);
    EXPECT_EQ(qev::SharedBlock::readText(kSharedBlockPrefix + QString::number(number)),
              std::optional<QByteArray>("<aString>1234ABC</aString>"));
    // The throw from xmlOf does not escape ShareRemotable; it shows as number 0, which the
    // published blocks above never have.
    EXPECT_EQ(ShareRemotable(Plate{}, xmlOf), 0);
}

TEST_F(MessagingTest, GuidTextsAre32UpperCaseHexDigitsAndNew) {
    // Thirty-two upper-case hex digits and nothing else: no braces, dashes or lower case.
    const QRegularExpression shape("^[0-9A-F]{32}$");
    std::set<QString> seen;
    for (int i = 0; i < 20; ++i) {
        const QString guid = NewGuidText();
        EXPECT_TRUE(shape.match(guid).hasMatch()) << qPrintable(guid);
        seen.insert(guid);
    }
    EXPECT_EQ(seen.size(), 20u);
}

} // namespace
