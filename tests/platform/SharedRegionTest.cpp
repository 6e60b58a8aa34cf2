// Named shared regions: zeros for the first opener, shared bytes while any
// process holds the region, emptied when the last one closes.

#include "platform/SharedRegion.h"
#include "tests/support/TestEnv.h"

#include <cstring>

using namespace qev;

namespace {

using SharedRegionTest = qevtest::Test;

TEST_F(SharedRegionTest, SharedWhileHeldAndNewAgainOnceTheLastOneCloses) {
    auto first = SharedRegion::open(QStringLiteral("R"), 4096);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->created());
    EXPECT_EQ(first->size(), 4096);
    EXPECT_EQ(std::count(first->data(), first->data() + 4096, 0), 4096);
    std::memcpy(first->data() + 4000, "hola", 4);

    auto second = SharedRegion::open(QStringLiteral("R"), 4096);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->created());
    EXPECT_EQ(std::memcmp(second->data() + 4000, "hola", 4), 0);
    std::memcpy(second->data(), "x", 1);
    EXPECT_EQ(first->data()[0], 'x');
    // Open with a smaller size, it cannot be opened larger.
    EXPECT_FALSE(SharedRegion::open(QStringLiteral("R"), 8192));

    first.reset();
    EXPECT_EQ(second->data()[0], 'x'); // still held
    second.reset();
    auto again = SharedRegion::open(QStringLiteral("R"), 4096);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->created());
    EXPECT_EQ(std::count(again->data(), again->data() + 4096, 0), 4096);
}

TEST_F(SharedRegionTest, UnusableNamesAndSizesAreRefused) {
    for (const QString& name : {QString(), QStringLiteral("a/b"), QString(201, QLatin1Char('n'))})
        EXPECT_FALSE(SharedRegion::open(name, 16)) << name.toStdString();
    EXPECT_FALSE(SharedRegion::open(QStringLiteral("R"), 0));
}

} // namespace
