// The frame every export shares: reading the host's texts and handing texts back.

#include "library/uLibraryFrame.h"

#include "tests/support/TestEnv.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace {

TEST(LibraryFrame, TextArguments) {
    QString text = QStringLiteral("old");
    EXPECT_TRUE(qevlib::ArgText(nullptr, text));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_TRUE(qevlib::ArgText("Cami\xc3\xb3n", text));
    EXPECT_EQ(text, QStringLiteral("Camión"));

    const std::string limit(qevlib::kMaxTextBytes, 'a');
    EXPECT_TRUE(qevlib::ArgText(limit.c_str(), text));
    EXPECT_EQ(text.size(), qsizetype(qevlib::kMaxTextBytes));
    const std::string tooLong(qevlib::kMaxTextBytes + 1, 'a');
    EXPECT_FALSE(qevlib::ArgText(tooLong.c_str(), text));
    EXPECT_TRUE(text.isEmpty());
}

TEST(LibraryFrame, ReturnedTextsStayUntilTheirSlotIsUsedAgain) {
    const char* first = qevlib::ReturnText(qevlib::ReturnSlot::Result, QStringLiteral("uno"));
    const char* second =
        qevlib::ReturnText(qevlib::ReturnSlot::SecondOutput, QStringLiteral("dos"));
    EXPECT_STREQ(first, "uno");
    EXPECT_STREQ(second, "dos");
    const char* empty = qevlib::ReturnText(qevlib::ReturnSlot::Result, QString());
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    EXPECT_STREQ(second, "dos");
}

TEST(LibraryFrame, GuardedTurnsEveryFailureIntoTheFailureResult) {
    EXPECT_EQ(qevlib::Guarded(-1, []() -> int { throw std::runtime_error("x"); }), -1);
    EXPECT_EQ(qevlib::Guarded(-1, []() -> int { throw 42; }), -1);
    EXPECT_EQ(qevlib::Guarded(-1, [] { return 7; }), 7);
}

// In a host with no application object, the one the library makes catches a
// failure of a handler its loop runs, as the program's does: the loop goes on
// and the failure is told, instead of unwinding through Qt into the host.
TEST(LibraryFrame, AFailingHandlerInTheLibrarysLoopIsCaughtThere) {
    QProcess host;
    host.start(qevtest::executable("qevtest-library-net"), {});
    ASSERT_TRUE(host.waitForFinished(30000));
    const QByteArray errors = host.readAllStandardError();
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(host.readAllStandardOutput().trimmed(), "went on") << errors.toStdString();
    EXPECT_TRUE(errors.contains("Qevtrak: an event's handler failed: netprobe: a handler failed"))
        << errors.toStdString();
}

} // namespace
