#include "platform/Windows1252.h"

#include <gtest/gtest.h>

namespace {

// Every assigned byte comes back from its character; the five unassigned ones
// read as their C1 control, which no byte of the code page writes.
TEST(Windows1252, EveryByteRoundTripsExceptTheUnassignedFive) {
    for (int byte = 0; byte < 256; ++byte) {
        const char16_t c = qev::Windows1252ToUnicode(static_cast<unsigned char>(byte));
        const bool unassigned =
            byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
        if (unassigned) {
            EXPECT_EQ(c, char16_t(byte)) << byte;
            EXPECT_FALSE(qev::UnicodeToWindows1252(c)) << byte;
        } else {
            EXPECT_EQ(qev::UnicodeToWindows1252(c), static_cast<unsigned char>(byte)) << byte;
        }
    }
}

TEST(Windows1252, KnownCharactersAndOnesTheCodePageLacks) {
    EXPECT_EQ(qev::Windows1252ToUnicode(0x80), u'€');
    EXPECT_EQ(qev::Windows1252ToUnicode(0xF1), u'ñ');
    EXPECT_EQ(qev::UnicodeToWindows1252(U'€'), 0x80);
    EXPECT_EQ(qev::UnicodeToWindows1252(U'\x9F'), std::nullopt); // C1 control, 0x9F is Ÿ
    EXPECT_EQ(qev::UnicodeToWindows1252(U'Ā'), std::nullopt);
    EXPECT_EQ(qev::UnicodeToWindows1252(U'😀'), std::nullopt);
}

} // namespace
