// Shared blocks: the byte layout, unique names, and removal of the name when
// the block's owner lets it go.

#include "platform/SharedBlock.h"

#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

// A block name of this test process alone, so tests running at once in
// other processes never meet it.
QString blockName(const char* what) {
    return QString("QEVTEST_%1_%2").arg(QCoreApplication::applicationPid()).arg(what);
}

TEST(SharedBlockTest, BytesFollowTheLayout) {
    const struct {
        QByteArray text;
        QByteArray hex;
    } cases[] = {
        {"abc", "0300000061626300"},
        {"", "0000000000"},
        {QByteArray("\xf1\x80", 2), "02000000f18000"},
        {QByteArray(300, 'x'), "2c010000" + QByteArray(300, 'x').toHex() + "00"},
    };
    for (const auto& c : cases) {
        const QString name = blockName("layout");
        auto block = qev::SharedBlock::create(name, c.text);
        ASSERT_TRUE(block) << c.hex.constData();
        EXPECT_EQ(qev::SharedBlock::readBytes(name).value_or("missing").toHex(), c.hex);
        EXPECT_EQ(qev::SharedBlock::readText(name), std::optional<QByteArray>(c.text));
    }
}

TEST(SharedBlockTest, ANameInUseIsNotTakenAgain) {
    const QString name = blockName("taken");
    auto first = qev::SharedBlock::create(name, "first");
    ASSERT_TRUE(first);
    EXPECT_FALSE(qev::SharedBlock::create(name, "second"));
    EXPECT_EQ(qev::SharedBlock::readText(name), std::optional<QByteArray>("first"));
}

TEST(SharedBlockTest, TheNameGoesWithTheBlock) {
    const QString name = blockName("goes");
    auto block = qev::SharedBlock::create(name, "abc");
    ASSERT_TRUE(block);
    EXPECT_TRUE(qev::SharedBlock::exists(name));
    block.reset();
    EXPECT_FALSE(qev::SharedBlock::exists(name));
    EXPECT_FALSE(qev::SharedBlock::readBytes(name).has_value());
    EXPECT_TRUE(qev::SharedBlock::create(name, "again"));
}

TEST(SharedBlockTest, NamesThatCannotBeBlocksAreRefused) {
    for (const QString& name : {QString(), QString("a/b"), QString(300, 'n')})
        EXPECT_FALSE(qev::SharedBlock::create(name, "x")) << qPrintable(name.left(10));
}

} // namespace
