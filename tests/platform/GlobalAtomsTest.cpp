// Global atoms: reference counts, names compared without case, and one table
// for every process of the session.

#include "platform/GlobalAtoms.h"
#include "tests/helpers/msgpeer/MsgPeer.h"

#include "tests/support/TestEnv.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs the helper executable with the given arguments as a separate process; its output is
// compared with decimal atom numbers, and "0" stands for no atom.
class GlobalAtomsTest : public qevtest::Test {
protected:
    QByteArray peer(const QStringList& args) {
        return msgpeer::run(qevtest::executable("qevtest-msgpeer"), args);
    }
};

// Adding the same name twice gives a count of two. The first delete returns 0 and leaves the atom
// findable, the second removes it, and a third returns the atom itself. Lookup ignores case, while
// the stored name keeps the case it was added with.
TEST_F(GlobalAtomsTest, AnAtomLastsUntilDeletedAsOftenAsAdded) {
    const qev::Atom atom = qev::GlobalAddAtom("QEVTRAKRUNNING");
    // Atoms made from names are at or above 0xC000, and 0 is what a refused name gets.
    ASSERT_GE(atom, 0xC000);
    EXPECT_EQ(qev::GlobalAddAtom("QEVTRAKRUNNING"), atom);
    EXPECT_EQ(qev::GlobalFindAtom("qevtrakrunning"), atom);
    EXPECT_EQ(qev::GlobalGetAtomName(atom), "QEVTRAKRUNNING");

    const qev::Atom other = qev::GlobalAddAtom("Other");
    EXPECT_NE(other, atom);
    EXPECT_NE(other, 0);

    EXPECT_EQ(qev::GlobalDeleteAtom(atom), 0);
    EXPECT_EQ(qev::GlobalFindAtom("QEVTRAKRUNNING"), atom);
    EXPECT_EQ(qev::GlobalDeleteAtom(atom), 0);
    EXPECT_EQ(qev::GlobalFindAtom("QEVTRAKRUNNING"), 0);
    EXPECT_EQ(qev::GlobalDeleteAtom(atom), atom); // no longer there
    EXPECT_EQ(qev::GlobalFindAtom("Other"), other);
}

// Both bounds are inclusive: 255 characters are accepted, while 256 characters or an empty name
// give 0.
TEST_F(GlobalAtomsTest, NamesOutsideOneTo255CharactersAreRefused) {
    EXPECT_EQ(qev::GlobalAddAtom(""), 0);
    EXPECT_EQ(qev::GlobalAddAtom(QString(256, 'x')), 0);
    EXPECT_NE(qev::GlobalAddAtom(QString(255, 'x')), 0);
    EXPECT_EQ(qev::GlobalFindAtom(""), 0);
}

// After the peer's add and this process's add, the shared count is two. The peer's delete
// therefore leaves the atom for the peer to find, and only this process's delete removes it.
TEST_F(GlobalAtomsTest, ProcessesShareOneCountedTable) {
    const QByteArray added = peer({"atom", "add", "QEVTRAKRUNNING"});
    const qev::Atom atom = qev::GlobalFindAtom("QEVTRAKRUNNING");
    ASSERT_NE(atom, 0);
    EXPECT_EQ(added, QByteArray::number(atom));
    EXPECT_EQ(qev::GlobalAddAtom("QEVTRAKRUNNING"), atom);

    EXPECT_EQ(peer({"atom", "delete", QString::number(atom)}), "0");
    EXPECT_EQ(peer({"atom", "find", "QEVTRAKRUNNING"}), QByteArray::number(atom));
    EXPECT_EQ(qev::GlobalDeleteAtom(atom), 0);
    EXPECT_EQ(peer({"atom", "find", "QEVTRAKRUNNING"}), "0");
}

TEST_F(GlobalAtomsTest, AddsFromManyProcessesAtOnceAreAllCounted) {
    constexpr int kPeers = 6;
    std::vector<std::unique_ptr<QProcess>> peers;
    // Every peer is started before any is waited on, so their adds can overlap. If one add were
    // lost, one of the kPeers deletions below would return the atom instead of 0.
    for (int i = 0; i < kPeers; ++i) {
        peers.push_back(std::make_unique<QProcess>());
        peers.back()->start(qevtest::executable("qevtest-msgpeer"), {"atom", "add", "CONCURRENT"});
    }
    for (auto& p : peers)
        ASSERT_TRUE(p->waitForFinished(15000));
    const qev::Atom atom = qev::GlobalFindAtom("CONCURRENT");
    ASSERT_NE(atom, 0);
    // Every peer got the same atom, and it takes exactly kPeers deletions.
    for (auto& p : peers)
        EXPECT_EQ(p->readAllStandardOutput().trimmed(), QByteArray::number(atom));
    for (int i = 0; i < kPeers; ++i)
        EXPECT_EQ(qev::GlobalDeleteAtom(atom), 0) << i;
    EXPECT_EQ(qev::GlobalFindAtom("CONCURRENT"), 0);
}

} // namespace
