// The shared-application data: the directory's layout and rules on the real
// shared regions, its checks against wrong bytes on a small one, the process
// list and its notification, copy data, and two processes sharing the set.

#include "Componentes/InterAppComm/uQevAppInstances.h"
#include "platform/SharedRegion.h"
#include "platform/WindowMessageData.h"
#include "tests/helpers/msgpeer/MsgPeer.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QProcess>
#include <QtEndian>
#include <cstring>

using namespace qev;
using namespace qev::interapp;

namespace {

class AppInstances : public qevtest::Test {
protected:
    // Each test starts with a fresh set; the extra views open the same named regions and, as
    // created() shows, make no new ones.
    void SetUp() override {
        qevtest::Test::SetUp();
        instances = std::make_unique<TQevAppInstances>();
        ASSERT_TRUE(instances->isValid());
        // The test looks at the bytes through a second view of each region.
        dataView = SharedRegion::open(QStringLiteral("QEV__MapData"), kDirectorySize);
        listView = SharedRegion::open(QStringLiteral("QEV__Map"), kProcessListSize);
        ASSERT_TRUE(dataView && listView);
        EXPECT_FALSE(dataView->created());
    }
    void TearDown() override {
        dataView.reset();
        listView.reset();
        instances.reset();
        qevtest::Test::TearDown();
    }
    // A little-endian 32-bit word of the directory region: offset 0 holds the entry count, offset
    // 4 the total data size.
    quint32 at(qsizetype offset) const {
        return qFromLittleEndian<quint32>(dataView->data() + offset);
    }
    // An entry's name sits 4 bytes into it, as a length byte followed by that many characters.
    QByteArray nameAt(int entry) const {
        const uchar* field = dataView->data() + 8 + kDirectoryEntrySize * entry + 4;
        return QByteArray(reinterpret_cast<const char*>(field + 1), field[0]);
    }
    // Writes the process list directly: a 16-bit count at offset 0, then each id at the start of
    // its kProcessEntrySize slot from offset 2.
    void registerProcesses(const QList<quint32>& ids) {
        qToLittleEndian<quint16>(quint16(ids.size()), listView->data());
        for (int i = 0; i < ids.size(); ++i)
            qToLittleEndian<quint32>(ids[i], listView->data() + 2 + kProcessEntrySize * i);
    }
    struct Read {
        bool found;
        QByteArray data, className;
        qint64 size;
        WindowHandle owner;
    };
    Read read(const QByteArray& name) {
        Read r{};
        r.found = instances->ReadSharedData(name, r.data, r.className, r.size, r.owner);
        return r;
    }
    std::unique_ptr<TQevAppInstances> instances;
    std::unique_ptr<SharedRegion> dataView, listView;
};

TEST_F(AppInstances, RewrittenBlockMovesToTheEndAndTheDataStaysPacked) {
    // Each write returns a number matching the entry count after it; rewriting A leaves two
    // entries and drops its old 10 bytes, so the total is 5 + 3 = 8.
    EXPECT_EQ(instances->WriteSharedData(7, "A", "TA", QByteArray(10, 'a')), 1);
    EXPECT_EQ(instances->WriteSharedData(8, "B", "TB", QByteArray(5, 'b')), 2);
    EXPECT_EQ(instances->WriteSharedData(9, "A", "TA2", QByteArray(3, 'A')), 2);
    EXPECT_EQ(at(0), 2u); // count
    EXPECT_EQ(at(4), 8u); // total
    EXPECT_EQ(nameAt(0), "B");
    EXPECT_EQ(nameAt(1), "A");
    // The size field lies 516 bytes into an entry, and entry 1 starts 520 bytes after entry 0.
    EXPECT_EQ(at(8 + 516), 5u);
    EXPECT_EQ(at(8 + 520 + 516), 3u);
    // Data blocks follow the entry order with no gap: B's five bytes, then A's three.
    EXPECT_EQ(std::memcmp(dataView->data() + 2129928, "bbbbbAAA", 8), 0);
    // Lower-case "a" finds the entry stored as "A", and owner is the first argument of the last
    // write.
    const Read a = read("a");
    EXPECT_TRUE(a.found);
    EXPECT_EQ(a.data, "AAA");
    EXPECT_EQ(a.className, "TA2");
    EXPECT_EQ(a.size, 3);
    EXPECT_EQ(a.owner, 9);
}

TEST_F(AppInstances, NamesAreStoredUpperCaseAndFoundWhateverTheirCase) {
    // Windows-1252 letters too: é (E9) and š (9A) have their capitals at C9 and 8A.
    ASSERT_EQ(instances->WriteSharedData(0, "dataset.Clientes\xe9\x9a", "T", "x"), 1);
    EXPECT_EQ(nameAt(0), "DATASET.CLIENTES\xc9\x8a");
    for (const char* name :
         {"DATASET.CLIENTES\xc9\x8a", "dataset.clientes\xe9\x9a", "Dataset.Clientes\xc9\x9a"})
        EXPECT_TRUE(read(name).found) << name;

    // Nothing found leaves every output empty.
    QByteArray data = "old", className = "old";
    qint64 size = 5;
    WindowHandle owner = 5;
    EXPECT_FALSE(instances->ReadSharedData("absent", data, className, size, owner));
    EXPECT_TRUE(data.isEmpty());
    EXPECT_TRUE(className.isEmpty());
    EXPECT_EQ(size, 0);
    EXPECT_EQ(owner, 0);
}

TEST_F(AppInstances, DeleteTakesTheFirstBlockByExactNameOrByPrefix) {
    // Each block's data is its own name, so what moved or went can be checked by content.
    for (const char* name : {"OTHER", "DATASET.A", "DATASET.B", "DATASET."})
        instances->WriteSharedData(0, name, "T", name);
    // With true only an exact name matches, and no entry is named "DATASET"; with false the first
    // entry whose name starts with the prefix goes, here DATASET.A, whatever the case.
    EXPECT_FALSE(instances->DeleteSharedData("DATASET", true));
    EXPECT_TRUE(instances->DeleteSharedData("dataset.", false));
    EXPECT_FALSE(read("DATASET.A").found);
    EXPECT_TRUE(read("DATASET.B").found);
    EXPECT_TRUE(read("DATASET.").found);
    EXPECT_TRUE(instances->DeleteSharedData("DATASET.", true));
    EXPECT_TRUE(read("DATASET.B").found);
    EXPECT_EQ(read("OTHER").data, "OTHER"); // the data after removed blocks moved down with them
    EXPECT_EQ(read("DATASET.B").data, "DATASET.B");
    // OTHER and DATASET.B remain: 5 + 9 = 14 bytes.
    EXPECT_EQ(at(4), 14u);
}

TEST_F(AppInstances, FullDirectoryRefusesNewNamesButTakesARewrite) {
    // Each one-byte block adds one entry, so afterwards count and total both equal kMaxEntries.
    for (int i = 0; i < kMaxEntries; ++i)
        ASSERT_EQ(instances->WriteSharedData(0, QByteArray::number(i), "T", "d"), i + 1);
    EXPECT_EQ(instances->WriteSharedData(0, "ONE MORE", "T", "d"), -1);
    EXPECT_EQ(at(0), quint32(kMaxEntries));
    EXPECT_EQ(at(4), quint32(kMaxEntries));
    EXPECT_FALSE(read("ONE MORE").found);
    // A rewrite needs no new slot: it returns kMaxEntries and moves "0" to the last entry.
    EXPECT_EQ(instances->WriteSharedData(0, "0", "T", "new"), kMaxEntries);
    EXPECT_EQ(nameAt(kMaxEntries - 1), "0");
    EXPECT_EQ(read("0").data, "new");
}

TEST_F(AppInstances, NamesOverTwoHundredFiftyFiveCharactersAreRefusedNotCut) {
    // 255 characters, the most a length byte holds, is accepted for name and class alike; 256 in
    // either is refused with nothing written.
    const QByteArray longest(255, 'n'), tooLong(256, 'n');
    EXPECT_EQ(instances->WriteSharedData(0, tooLong, "T", "x"), -1);
    EXPECT_EQ(instances->WriteSharedData(0, "N", QByteArray(256, 'c'), "x"), -1);
    EXPECT_EQ(at(0), 0u);
    EXPECT_EQ(instances->WriteSharedData(0, longest, QByteArray(255, 'c'), "x"), 1);
    EXPECT_EQ(read(longest).className, QByteArray(255, 'c'));
    EXPECT_FALSE(read(tooLong).found);
    // Reads and deletes of a too-long name find nothing either.
    EXPECT_FALSE(instances->DeleteSharedData(tooLong, false));
}

TEST_F(AppInstances, SetNamesComeFromTheInstanceName) {
    // An empty instance name gives the bare prefix, and each backslash becomes an underscore.
    EXPECT_EQ(TQevAppInstances::baseName(QString()), QStringLiteral("QEV_"));
    EXPECT_EQ(TQevAppInstances::baseName(QStringLiteral("a\\B\\c")), QStringLiteral("QEV_a_B_c"));
    // A second set of the same name in this process meets the first.
    TQevAppInstances again;
    EXPECT_EQ(again.WriteSharedData(0, "SEEN", "T", "1"), 1);
    EXPECT_TRUE(read("seen").found);
    EXPECT_EQ(again.message(), instances->message());
    EXPECT_GE(instances->message(), 0xC000u);
}

// A small region shows the checks: the data area holds 100 bytes.
class WrongBytes : public ::testing::Test {
protected:
    // kDataStart bytes of header and entries, then a data area of exactly 100 bytes.
    std::vector<uchar> bytes = std::vector<uchar>(size_t(kDataStart + 100), 0);
    DataDirectory dir{bytes.data(), qsizetype(bytes.size())};
    void put(qsizetype offset, quint32 v) { qToLittleEndian<quint32>(v, bytes.data() + offset); }
};

TEST_F(WrongBytes, DataPastTheEndOfTheRegionIsRefusedAndNothingChanges) {
    // 60 + 41 = 101 exceeds the 100-byte area, so B is refused and no byte changes; 60 + 40 = 100
    // fills it exactly.
    ASSERT_EQ(dir.write(0, "A", "T", QByteArray(60, 'a')), 1);
    const std::vector<uchar> before = bytes;
    EXPECT_EQ(dir.write(0, "B", "T", QByteArray(41, 'b')), -1);
    EXPECT_TRUE(bytes == before);
    EXPECT_EQ(dir.write(0, "B", "T", QByteArray(40, 'b')), 2);
    // A rewrite may use the room its old data leaves.
    EXPECT_EQ(dir.write(0, "A", "T", QByteArray(60, 'A')), 2);
    // After the rewrite A's 60 bytes follow B's 40, still 100 in all, and consistent() holds.
    EXPECT_EQ(dir.read("A")->data, QByteArray(60, 'A'));
    EXPECT_TRUE(dir.consistent());
}

TEST_F(WrongBytes, DirectoryThatDoesNotFitItsRegionFindsOnlyWhatFitsAndTakesNoChanges) {
    // A holds 4 bytes and B 2, so the consistent total is 6.
    ASSERT_EQ(dir.write(0, "A", "T", "aaaa"), 1);
    ASSERT_EQ(dir.write(0, "B", "T", "bb"), 2);
    // Each case spoils one word, checks what can still be read, then restores the good bytes
    // before the next.
    const struct {
        const char* what;
        qsizetype offset;
        quint32 value;
        bool aFound, bFound;
    } cases[] = {
        {"count past 4096", 0, 5000, true, true},
        {"total not the sum", 4, 99, true, true},
        {"size past the region", 8 + 520 + 516, 0xFFFFFFF0u, true, false},
        {"first size past the region", 8 + 516, 101, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uchar> good = bytes;
        put(c.offset, c.value);
        EXPECT_FALSE(dir.consistent());
        EXPECT_EQ(dir.read("A").has_value(), c.aFound);
        EXPECT_EQ(dir.read("B").has_value(), c.bFound);
        const std::vector<uchar> wrong = bytes;
        // While the directory is inconsistent, writes and removes are refused and leave every byte
        // as it was.
        EXPECT_EQ(dir.write(0, "C", "T", "c"), -1);
        EXPECT_FALSE(dir.remove("A", true));
        EXPECT_TRUE(bytes == wrong);
        bytes = good;
    }
}

TEST_F(AppInstances, RemovedProcessLeavesTheListAndTheOthersAreTold) {
    const QString dir = folders().root();
    msgpeer::PeerWindow app(qevtest::executable(QStringLiteral("qevtest-msgpeer")),
                            QStringLiteral("Suite"), QStringLiteral("TApplication"),
                            dir + QStringLiteral("/app.log"));
    ASSERT_NE(app.handle(), 0);
    const auto peer = GetWindowInfo(app.handle());
    ASSERT_TRUE(peer);
    // The peer's real process id sits between two made-up ids.
    registerProcesses({111, quint32(peer->processId), 222});
    instances->RemoveProcess(111);
    // Removing 111 shifts the later ids down and zeroes the slot left free at index 2.
    EXPECT_EQ(instances->processIds(), (QList<quint32>{quint32(peer->processId), 222}));
    EXPECT_EQ(qFromLittleEndian<quint32>(listView->data() + 2 + kProcessEntrySize * 2), 0u);
    // The application window gets the message posted to its "thread" and to
    // each of the process's windows: twice here.
    const QByteArray line = QByteArray::number(instances->message()) + " 2 111";
    // The peer logs each message it gets as one line; the expected line holds the set's message
    // number, 2 and 111.
    EXPECT_EQ(app.waitForLines(2), (QList<QByteArray>{line, line}));
    instances->RemoveProcess(333); // not there: nobody is told
    // A message posted after it reaches the window after anything it posted.
    ASSERT_TRUE(PostMessage(app.handle(), WM_USER + 42, 0, 0));
    const QByteArray marker = QByteArray::number(WM_USER + 42) + " 0 0";
    // Had removing 333 posted anything, it would come before the marker, so three lines with the
    // marker last show nothing was sent.
    EXPECT_EQ(app.waitForLines(3), (QList<QByteArray>{line, line, marker}));
}

TEST_F(AppInstances, CopyDataReachesWindowsOfTheClassInRegisteredProcessesOnly) {
    struct Got {
        qint64 kind;
        QByteArray bytes;
    };
    std::vector<Got> got;
    std::unique_ptr<MessageWindow> window;
    // The handler records the kind and bytes the static helpers read from each message, passing
    // the window's own handle as the receiver.
    window = std::make_unique<MessageWindow>(
        QStringLiteral("Proveedor"), QStringLiteral("JvAppInstances_WindowClass"),
        [&](MessageId m, WParam w, LParam l) {
            got.push_back({TQevAppInstances::GetCopyDataKind(m, w, l, window->handle()),
                           TQevAppInstances::GetCopyDataBytes(m, l)});
        });
    ASSERT_NE(window->handle(), 0);
    const QStringList names{QStringLiteral("frmClientes€"), QStringLiteral("cdsClientes")};
    // Not registered yet: nothing is sent.
    EXPECT_TRUE(instances->SendCopyDataStrings(QStringLiteral("JvAppInstances_WindowClass"),
                                               kCopyDataRequest, names, 99));
    // SendCopyDataStrings returns true even when no window is reached, so the check is on got.
    EXPECT_TRUE(got.empty());
    registerProcesses({quint32(QCoreApplication::applicationPid())});
    EXPECT_TRUE(instances->SendCopyDataStrings(QStringLiteral("JvAppInstances_WindowClass"),
                                               kCopyDataRequest, names, 99));
    EXPECT_TRUE(instances->SendCopyData(QStringLiteral("jvappinstances_windowclass"),
                                        kCopyDataAnswer, "x", 99)); // class compared exactly
    // An empty answer from another sender adds nothing to got either, as the final count of 2
    // shows.
    EXPECT_TRUE(instances->SendCopyData(QStringLiteral("JvAppInstances_WindowClass"),
                                        kCopyDataAnswer, "", 99, window->handle() + 1));
    // A kind of -1 is refused with false.
    EXPECT_FALSE(
        instances->SendCopyData(QStringLiteral("JvAppInstances_WindowClass"), -1, "x", 99));
    // From its own window a copy-data message is not an answer.
    EXPECT_TRUE(instances->SendCopyData(QStringLiteral("JvAppInstances_WindowClass"),
                                        kCopyDataAnswer, "own", window->handle()));
    // Of the six sends only the request after registration and the one from the window itself
    // arrive.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, kCopyDataRequest);
    // Each string is followed by CR LF, and € is sent as the single byte 0x80.
    EXPECT_EQ(got[0].bytes, "frmClientes\x80\r\ncdsClientes\r\n");
    EXPECT_EQ(got[1].kind, -1);
    EXPECT_EQ(got[1].bytes, "own");
    // A message that is not copy data gives kind -1.
    EXPECT_EQ(TQevAppInstances::GetCopyDataKind(WM_USER, 1, 2, 3), -1);
}

TEST_F(AppInstances, TwoProcessesSeeEachOthersWritesUnderTheLock) {
    const QString peer = qevtest::executable(QStringLiteral("qevtest-interapp"));
    // The peer helper reads and writes through its own set; its write prints 2 as the second
    // entry.
    ASSERT_EQ(instances->WriteSharedData(0, "FROM TEST", "TEXT", "hola"), 1);
    EXPECT_EQ(msgpeer::run(peer, {QStringLiteral("read"), QStringLiteral("from test")}), "hola");
    EXPECT_EQ(msgpeer::run(peer, {QStringLiteral("write"), QStringLiteral("from peer"),
                                  QStringLiteral("adios")}),
              "2");
    EXPECT_EQ(read("FROM PEER").data, "adios");

    // Both count in one block at once; the lock keeps every step.
    constexpr int kSteps = 5000;
    QProcess counter;
    counter.start(peer, {QStringLiteral("count"), QStringLiteral("N"), QString::number(kSteps)});
    ASSERT_TRUE(counter.waitForStarted(10000));
    while (!counter.canReadLine())
        ASSERT_TRUE(counter.waitForReadyRead(10000));
    ASSERT_EQ(counter.readLine().trimmed(), "counting");
    // Start once the peer has begun, so that the two really count at once.
    QDeadlineTimer begun(10000);
    // Waits until the peer's first increment shows in N, or ten seconds pass.
    while (read("N").data.toInt() == 0 && !begun.hasExpired())
        QThread::yieldCurrentThread();
    // The same named lock the peer takes; held across read and write it keeps each increment
    // whole, where a lost update would leave N below 2 × kSteps.
    NamedLock lock(QStringLiteral("QEV__Otx"));
    for (int i = 0; i < kSteps; ++i) {
        NamedLockGuard guard(lock, 10000);
        ASSERT_TRUE(guard.locked());
        const Read n = read("N");
        instances->WriteSharedData(0, "N", "COUNT", QByteArray::number(n.data.toInt() + 1));
    }
    ASSERT_TRUE(counter.waitForFinished(60000));
    EXPECT_EQ(counter.readAllStandardOutput().trimmed(), "done");
    // 5000 increments from each side give 10000.
    EXPECT_EQ(read("N").data, QByteArray::number(2 * kSteps));
}

} // namespace
