// The frame every export shares: reading the host's texts and handing texts back.

#include "library/uLibraryFrame.h"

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

} // namespace
