#include "platform/SettingsStore.h"

#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using qev::SettingsStore;
using qev::SettingValue;

namespace {

const QString kKey = QStringLiteral("\\SOFTWARE\\qev\\qevtrak\\");

class SettingsStoreTest : public qevtest::Test {
protected:
    SettingsStore store() const { return SettingsStore::currentUser(); }
    QString file() const { return folders().configDir() + "/qev/qevtrak.conf"; }

    void writeFile(const QByteArray& text) const {
        QDir().mkpath(QFileInfo(file()).path());
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    // Runs the helper program on the same store; its standard output.
    static QString helper(const QStringList& args) {
        QProcess p;
        p.start(qevtest::executable("qevtest-settings"), args);
        EXPECT_TRUE(p.waitForFinished(30000)) << args.join(' ').toStdString();
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    }
};

TEST_F(SettingsStoreTest, LivesUnderTheConfigurationFolderOfTheMoment) {
    EXPECT_EQ(SettingsStore::currentUserFile(), file());
    ASSERT_TRUE(store().setValue(kKey, "a", QStringLiteral("first")));
    {
        qevtest::ScopedUserFolders other;
        EXPECT_EQ(SettingsStore::currentUserFile(), other.configDir() + "/qev/qevtrak.conf");
        EXPECT_FALSE(store().value(kKey, "a"));
    }
    EXPECT_EQ(store().value(kKey, "a"), SettingValue(QStringLiteral("first")));
}

// Every kind reads back with its kind and its exact value, whatever the
// characters of texts and names.
TEST_F(SettingsStoreTest, ValuesKeepKindAndValue) {
    const std::vector<std::pair<QString, SettingValue>> cases = {
        {"text", QStringLiteral("plain")},
        {"empty text", QString()},
        {"looks like an integer", QStringLiteral("int:5")},
        {"looks like a float", QStringLiteral("float:1.5")},
        {"digits", QStringLiteral("42")},
        {"quotes and escapes", QStringLiteral("a \"b\" \\c\\ \\n")},
        {"lines", QStringLiteral("one\ntwo\r\nthree\tfour\x01")},
        {"spaces", QStringLiteral("  both ends  ")},
        {"accents", QStringLiteral("Configuración ñ €")},
        {"section look-alike", QStringLiteral("[SOFTWARE]")},
        {"zero", qint32(0)},
        {"minus one", qint32(-1)},
        {"smallest", std::numeric_limits<qint32>::min()},
        {"largest", std::numeric_limits<qint32>::max()},
        {"no date", -700000.0},
        {"date with time", 45000.123456789012},
        {"tiny", 1e-300},
        {"whole float", 3.0},
        {"=name with = and \"quote\"", QStringLiteral("v")},
        {" spaced name ", qint32(7)},
        {"#not a comment", qint32(8)},
        {"", QStringLiteral("default value of the key")},
    };
    for (const auto& [name, value] : cases)
        ASSERT_TRUE(store().setValue(kKey, name, value)) << name.toStdString();
    for (const auto& [name, value] : cases) {
        const std::optional<SettingValue> read = store().value(kKey, name);
        ASSERT_TRUE(read) << name.toStdString();
        EXPECT_EQ(read->index(), value.index()) << name.toStdString();
        EXPECT_EQ(*read, value) << name.toStdString();
    }
    // A rewrite keeps the others, and a new kind replaces the old one.
    ASSERT_TRUE(store().setValue(kKey, "digits", qint32(42)));
    EXPECT_EQ(store().value(kKey, "digits"), SettingValue(qint32(42)));
    EXPECT_EQ(store().value(kKey, "lines"),
              SettingValue(QStringLiteral("one\ntwo\r\nthree\tfour\x01")));
}

TEST_F(SettingsStoreTest, KeysAndNamesIgnoreCaseAndOuterSeparators) {
    ASSERT_TRUE(store().setValue(kKey, "ServerIP", QStringLiteral("10.0.0.1")));
    EXPECT_EQ(store().value("software\\QEV\\qevtrak", "serverip"),
              SettingValue(QStringLiteral("10.0.0.1")));
    ASSERT_TRUE(store().setValue("SOFTWARE\\qev\\qevtrak", "SERVERIP", QStringLiteral("10.0.0.2")));
    EXPECT_EQ(store().value(kKey, "ServerIP"), SettingValue(QStringLiteral("10.0.0.2")));
    // Another key is another place.
    EXPECT_FALSE(store().value("\\SOFTWARE\\qev\\", "ServerIP"));
    EXPECT_FALSE(store().hasKey("\\SOFTWARE\\qev\\"));
    EXPECT_TRUE(store().hasKey(kKey));
    EXPECT_TRUE(store().remove(kKey, "serverIP"));
    EXPECT_FALSE(store().value(kKey, "ServerIP"));
}

TEST_F(SettingsStoreTest, CreatesKeysWithoutValues) {
    EXPECT_FALSE(store().hasKey(kKey));
    ASSERT_TRUE(store().createKey(kKey));
    EXPECT_TRUE(store().hasKey(kKey));
    EXPECT_FALSE(store().value(kKey, "anything"));
}

// Keys come from report scripts too: one that would break the file's lines
// is refused and the file stays whole.
TEST_F(SettingsStoreTest, RefusesKeysWithControlCharacters) {
    ASSERT_TRUE(store().setValue(kKey, "Ticket", QStringLiteral("T")));
    const QString bad = QStringLiteral("\\SOFTWARE\\x]\n[y\\");
    EXPECT_FALSE(store().createKey(bad));
    EXPECT_FALSE(store().setValue(bad, "v", qint32(1)));
    EXPECT_FALSE(store().hasKey(bad));
    EXPECT_FALSE(store().hasKey("y"));
    EXPECT_EQ(store().value(kKey, "Ticket"), SettingValue(QStringLiteral("T")));
}

// A file edited by hand: unquoted values are texts, tagged numbers keep their
// kind, lines that mean nothing are passed over.
TEST_F(SettingsStoreTest, ReadsAHandWrittenFile) {
    writeFile("# written by hand\n"
              "stray=before any key\n"
              "[SOFTWARE\\qev\\qevtrak]\n"
              "password = secret word  \n"
              "debug=1\n"
              "GARMIN = int: 0\n"
              "LASTPOSHOURS=int:many\n"
              "searchFromDate=float:45000.5\n"
              "no equals sign\n"
              "; a comment\n"
              "\"quoted name\"=\"x\"\n");
    EXPECT_EQ(store().value(kKey, "password"), SettingValue(QStringLiteral("secret word")));
    EXPECT_EQ(store().value(kKey, "debug"), SettingValue(QStringLiteral("1")));
    EXPECT_EQ(store().value(kKey, "GARMIN"), SettingValue(qint32(0)));
    EXPECT_EQ(store().value(kKey, "LASTPOSHOURS"), SettingValue(QStringLiteral("int:many")));
    EXPECT_EQ(store().value(kKey, "searchFromDate"), SettingValue(45000.5));
    EXPECT_EQ(store().value(kKey, "quoted name"), SettingValue(QStringLiteral("x")));
    EXPECT_FALSE(store().value(kKey, "stray"));
    EXPECT_FALSE(store().value(kKey, "no equals sign"));

    // The program's own write keeps what was there.
    ASSERT_TRUE(store().setValue(kKey, "Ticket", QStringLiteral("T")));
    EXPECT_EQ(store().value(kKey, "password"), SettingValue(QStringLiteral("secret word")));
    EXPECT_EQ(store().value(kKey, "GARMIN"), SettingValue(qint32(0)));
    EXPECT_EQ(store().value(kKey, "searchFromDate"), SettingValue(45000.5));
}

// The store holds the ticket and a password: only its owner may read it, also
// when it was made readable by others before.
TEST_F(SettingsStoreTest, FileIsPrivateToItsOwner) {
    const mode_t old = ::umask(0);
    ASSERT_TRUE(store().setValue(kKey, "Ticket", QStringLiteral("abc")));
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_EQ(::chmod(QFile::encodeName(file()).constData(), 0644), 0);
    ASSERT_TRUE(store().setValue(kKey, "Ticket", QStringLiteral("def")));
    ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Takes from the calling thread (alone: capabilities belong to each thread)
// the powers that let the super-user pass file permissions; true when the
// thread has them no more, as for any other user.
bool DropFilePermissionOverride() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        data[CAP_TO_INDEX(cap)].effective &= ~CAP_TO_MASK(cap);
    return ::syscall(SYS_capset, &header, data) == 0;
}

// A store that cannot be read is not overwritten by a write. The store is
// used from a thread without the super-user's override, so that the file's
// permissions bind it also when the tests run as root.
TEST_F(SettingsStoreTest, UnreadableFileIsLeftAlone) {
    ASSERT_TRUE(store().setValue(kKey, "password", QStringLiteral("kept")));
    ASSERT_EQ(::chmod(QFile::encodeName(file()).constData(), 0), 0);
    std::thread user([&] {
        ASSERT_TRUE(DropFilePermissionOverride());
        ASSERT_FALSE(QFile(file()).open(QIODevice::ReadOnly)) << "the file is still readable";
        EXPECT_FALSE(store().value(kKey, "password"));
        EXPECT_FALSE(store().setValue(kKey, "other", qint32(1)));
    });
    user.join();
    ASSERT_EQ(::chmod(QFile::encodeName(file()).constData(), 0600), 0);
    EXPECT_EQ(store().value(kKey, "password"), SettingValue(QStringLiteral("kept")));
    EXPECT_FALSE(store().value(kKey, "other"));
}

TEST_F(SettingsStoreTest, AnotherProcessSeesEachWriteAtItsNextRead) {
    ASSERT_TRUE(store().setValue(kKey, "Handle", qint32(1234)));
    EXPECT_EQ(helper({"get", "Handle"}), "int:1234");
    helper({"set", "Handle", "int", "0"});
    EXPECT_EQ(store().value(kKey, "Handle"), SettingValue(qint32(0)));
    helper({"set", "Ticket", "text", "TK-1"});
    EXPECT_EQ(store().value(kKey, "Ticket"), SettingValue(QStringLiteral("TK-1")));
    ASSERT_TRUE(store().setValue(kKey, "Ticket", QString()));
    EXPECT_EQ(helper({"get", "Ticket"}), "text:");
    EXPECT_EQ(helper({"get", "searchToDate"}), "missing");
}

// Writers in several processes and threads at once lose none of each other's
// values.
TEST_F(SettingsStoreTest, ConcurrentWritersLoseNothing) {
    constexpr int kPerWriter = 100;
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const char* prefix : {"a", "b", "c"}) {
        auto p = std::make_unique<QProcess>();
        p->start(qevtest::executable("qevtest-settings"),
                 {"set-many", prefix, QString::number(kPerWriter)});
        processes.push_back(std::move(p));
    }
    std::vector<std::thread> threads;
    for (const char* prefix : {"t", "u"}) {
        threads.emplace_back([prefix] {
            for (int i = 0; i < kPerWriter; ++i)
                SettingsStore::currentUser().setValue(kKey, prefix + QString::number(i), qint32(i));
        });
    }
    for (auto& t : threads)
        t.join();
    for (auto& p : processes) {
        ASSERT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    for (const char* prefix : {"a", "b", "c", "t", "u"})
        for (int i = 0; i < kPerWriter; ++i)
            ASSERT_EQ(store().value(kKey, prefix + QString::number(i)), SettingValue(qint32(i)))
                << prefix << i;
}

} // namespace
