// The legacy BDE settings against a BDE kept in memory: where the database is
// found, the configuration file written beside it, the session and system
// set-ups, the configuration entries and the two script functions.

#include "tests/reports/FakeBdeBackend.h"
#include "tests/support/TestEnv.h"

#include <QDir>

using namespace rdtest;

namespace {

// Registry key and value name under which the fake machine store keeps the database path.
// database() and the location test write through these two constants.
const QString kKey = QStringLiteral("\\Software\\Qev, S.L.\\");
const QString kValue = QStringLiteral("BDEConfigFilePath");

// Fixture with one in-memory back end that every TBDEConfig in a test shares. Tests arrange the
// fake's state before a call and inspect it afterwards through this member.
class BdeTest : public qevtest::Test {
protected:
    FakeBdeBackend bde;
    // Private folders of each TBDEConfig are created under this folder, as the exit test checks.
    QString temp() const { return folders().cacheDir(); }
    // A database at folder (written with its final backslash).
    void database(const QString& folder) {
        // The registry value is the folder joined directly to the database file name, so folder
        // must end in a backslash. LoadSettings accepts the location only when the fake knows both
        // the folder and the file, so all three entries are set.
        bde.machine[kKey][kValue] = folder + QStringLiteral("DU_DEREC.DB");
        bde.folders.insert(folder);
        bde.files[folder + QStringLiteral("DU_DEREC.DB")] = {};
    }
};

// Each step supplies one more piece of the location and expects the message for the next missing
// piece: no key, then a key without the value, then an empty value, then a folder without the
// database file. The expected messages spell the key differently from kKey, so they are fixed
// texts.
TEST_F(BdeTest, LoadSettingsExplainsEachMissingPieceOfTheDatabaseLocation) {
    TBDEConfig config(bde, temp(), QStringLiteral("1"));
    EXPECT_EQ(config.LoadSettings(),
              QStringLiteral("Aviso\rError grave accediendo al registro.\r"
                             "No se ha encontrado \\Software\\QEV, S.L. en HKEY_LOCAL_MACHINE"));
    bde.machine[kKey] = {};
    EXPECT_EQ(config.LoadSettings(),
              QStringLiteral("Atención: No existe la clave del registro de Windows: \r"
                             "HKEY_LOCAL_MACHINE\\Software\\QEV, S.L.\\BdeConfigFilePath"));
    // A stored empty QString counts as present but empty, which gives a different message from an
    // absent value.
    bde.machine[kKey][kValue] = QString();
    EXPECT_EQ(config.LoadSettings(),
              QStringLiteral("Atención: La variable del registro BDEConfigFilePath está vacía."));
    // The folder exists but holds no database.
    bde.machine[kKey][kValue] = QStringLiteral("\\\\srv\\datos\\DU_DEREC.DB");
    bde.folders.insert(QStringLiteral("\\\\srv\\datos\\"));
    EXPECT_EQ(config.LoadSettings(),
              QStringLiteral("Revise la configuración: No se ha encontrado la base de datos."));
    // A failed lookup must not write any file, including the configuration file.
    EXPECT_TRUE(bde.files.isEmpty());
}

// Each case starts from a fresh back end, so the file written by the previous case does not count
// as an existing configuration file.
TEST_F(BdeTest, AMissingConfigurationFileIsWrittenBesideTheDatabase) {
    struct Case {
        QString folder, file;
        QStringList lines;
    };
    const std::vector<Case> cases{
        {QStringLiteral("\\\\srv\\datos\\"),
         QStringLiteral("\\\\srv\\datos\\BDECONFIG.INI"),
         {QStringLiteral("NET FILE DIR=\\\\srv\\datos\\NET"), QStringLiteral("ALIASNAME1=REDOZEZ"),
          QStringLiteral("REDOZEZ PATH=\\\\srv\\datos"),
          QStringLiteral("REDOZEZ DEFAULT DRIVER=PARADOX")}},
        // A drive root keeps its backslash in the alias path only.
        {QStringLiteral("C:\\"),
         QStringLiteral("C:\\BDECONFIG.INI"),
         {QStringLiteral("NET FILE DIR=C:\\NET"), QStringLiteral("ALIASNAME1=REDOZEZ"),
          QStringLiteral("REDOZEZ PATH=C:\\"), QStringLiteral("REDOZEZ DEFAULT DRIVER=PARADOX")}},
    };
    for (const Case& c : cases) {
        FakeBdeBackend fresh;
        // Assigning a default-built fake resets every field, while config keeps referring to the
        // same bde member.
        bde = fresh;
        database(c.folder);
        TBDEConfig config(bde, temp(), QStringLiteral("1"));
        // An empty string from LoadSettings means success. The folder is streamed so that a
        // failing case names itself.
        EXPECT_EQ(config.LoadSettings(), QString()) << c.folder.toStdString();
        EXPECT_EQ(config.RutaDefecto, c.folder);
        EXPECT_EQ(config.fileName(), c.file);
        // NET FILE DIR is the folder with NET appended, and the alias PATH drops the final
        // backslash unless the folder is a drive root. So "\\srv\datos\" gives "\\srv\datos",
        // while "C:\" stays "C:\".
        EXPECT_EQ(bde.files.value(c.file), c.lines) << c.folder.toStdString();
    }
}

TEST_F(BdeTest, AnExistingConfigurationFileIsKept) {
    database(QStringLiteral("D:\\db\\"));
    // This NET FILE DIR points to another drive. It must survive LoadSettings unchanged, which
    // shows that an existing file is not rewritten.
    bde.files[QStringLiteral("D:\\db\\BDECONFIG.INI")] = {QStringLiteral("NET FILE DIR=E:\\NET")};
    TBDEConfig config(bde, temp(), QStringLiteral("1"));
    EXPECT_EQ(config.LoadSettings(), QString());
    EXPECT_EQ(bde.files.value(QStringLiteral("D:\\db\\BDECONFIG.INI")),
              QStringList{QStringLiteral("NET FILE DIR=E:\\NET")});
}

// The fake starts with a stale alias of the same name, a PARADOX driver with its own setting and
// an active session. ConfigureSession must rebuild the session from the file's lines while keeping
// unrelated driver parameters.
TEST_F(BdeTest, ConfiguringTheSessionSetsItsFoldersAndReplacesTheAliases) {
    database(QStringLiteral("D:\\db\\"));
    bde.files[QStringLiteral("D:\\db\\BDECONFIG.INI")] = {
        QStringLiteral("NET FILE DIR=D:\\db\\NET"),
        QStringLiteral("ALIASNAME1=REDOZEZ"),
        QStringLiteral("REDOZEZ PATH=D:\\db"),
        QStringLiteral("REDOZEZ DEFAULT DRIVER=PARADOX"),
        QStringLiteral("ALIASNAME2=OTRO"),
        QStringLiteral("OTRO PATH=D:\\otro"),
        QStringLiteral("OTRO DEFAULT DRIVER=DBASE")};
    // This alias has an old PATH. After configuration the first alias must carry the file's path,
    // so existing aliases are replaced rather than kept.
    bde.aliases.push_back({QStringLiteral("REDOZEZ"),
                           QStringLiteral("STANDARD"),
                           {{QStringLiteral("PATH"), QStringLiteral("X:\\viejo")}}});
    bde.drivers[QStringLiteral("PARADOX")] = {
        {QStringLiteral("LANGDRIVER"), QStringLiteral("ascii")}};
    // The empty string names the session used throughout. It is marked active so the test can
    // check that it is active again after configuration.
    bde.active[QString()] = true;
    // "7" is the instance identifier. The exit test shows that it becomes part of the private
    // folder's name.
    TBDEConfig config(bde, temp(), QStringLiteral("7"));
    ASSERT_EQ(config.LoadSettings(), QString());
    config.ConfigureSession(QString());

    // The NET folder named in the file is created in the fake when it is missing.
    EXPECT_TRUE(bde.folders.contains(QStringLiteral("D:\\db\\NET")));
    EXPECT_EQ(bde.netDir.value(QString()), QStringLiteral("D:\\db\\NET"));
    EXPECT_EQ(bde.privateDir.value(QString()), config.privateDir());
    // NET DIR of the PARADOX driver is set from NET FILE DIR, while LANGDRIVER keeps its earlier
    // value.
    EXPECT_EQ(bde.drivers[QStringLiteral("PARADOX")].value(QStringLiteral("NET DIR")),
              QStringLiteral("D:\\db\\NET"));
    EXPECT_EQ(bde.drivers[QStringLiteral("PARADOX")].value(QStringLiteral("LANGDRIVER")),
              QStringLiteral("ascii"));
    // Both aliases from the file, ALIASNAME1 and ALIASNAME2, are registered in numbering order
    // with their PATH and DEFAULT DRIVER values.
    ASSERT_EQ(bde.aliases.size(), 2u);
    EXPECT_EQ(bde.aliases[0].params.value(QStringLiteral("PATH")), QStringLiteral("D:\\db"));
    EXPECT_EQ(bde.aliases[1].name, QStringLiteral("OTRO"));
    EXPECT_EQ(bde.aliases[1].params.value(QStringLiteral("DEFAULT DRIVER")),
              QStringLiteral("DBASE"));
    EXPECT_TRUE(bde.active.value(QString())); // as it was
}

TEST_F(BdeTest, AMissingConfigurationFileIsAnErrorForTheScriptNotTheEndOfTheProgram) {
    TBDEConfig config(bde, temp(), QStringLiteral("1"));
    // setFileName bypasses LoadSettings, so the name points to a file the fake lacks.
    config.setFileName(QStringLiteral("D:\\db\\BDECONFIG.INI"));
    bde.active[QString()] = true;
    try {
        config.ConfigureSession(QString());
        // Reached only when ConfigureSession returns without throwing.
        FAIL() << "no error";
    } catch (const BdeError& e) {
        EXPECT_EQ(e.text(), QStringLiteral("No existe fichero de configuración del BDE: \r"
                                           "D:\\db\\BDECONFIG.INI"));
    }
    EXPECT_TRUE(bde.active.value(QString())); // restored on failure too
}

// With two users nothing is removed. With one user, both lock files are deleted in the PATH folder
// of alias A. Alias B has no parameters and contributes no folder. Afterwards the session is not
// left active.
TEST_F(BdeTest, LockFilesGoOnlyWhenNobodyElseUsesTheDatabase) {
    bde.aliases.push_back({QStringLiteral("A"),
                           QStringLiteral("STANDARD"),
                           {{QStringLiteral("PATH"), QStringLiteral("D:\\a")}}});
    bde.aliases.push_back({QStringLiteral("B"), QStringLiteral("STANDARD"), {}});
    // The lock files are created once and must still be in place when the second call runs, since
    // the first call must not touch them.
    const auto lockFiles = [&] {
        bde.files[QStringLiteral("D:\\a\\PARADOX.LCK")] = {};
        bde.files[QStringLiteral("D:\\a\\PDOXUSRS.LCK")] = {};
    };
    TBDEConfig config(bde, temp(), QStringLiteral("1"));
    lockFiles();
    bde.users = 2;
    config.DeleteLockFiles(QString());
    EXPECT_TRUE(bde.deletedFiles.isEmpty());
    bde.users = 1;
    config.DeleteLockFiles(QString());
    EXPECT_EQ(bde.deletedFiles, (QStringList{QStringLiteral("D:\\a\\PARADOX.LCK"),
                                             QStringLiteral("D:\\a\\PDOXUSRS.LCK")}));
    EXPECT_FALSE(bde.active.value(QString()));
}

// Entries are addressed as "path;name". Reading an unknown name yields an empty string, but
// writing one throws BdeError. A string without the semicolon also throws.
TEST_F(BdeTest, ConfigurationEntriesNeedPathAndNameAndAnExistingRecord) {
    bde.config[QStringLiteral("\\SYSTEM\\INIT\\")] = {
        {QStringLiteral("MEMSIZE"), QStringLiteral("16")}};
    EXPECT_EQ(GetBdeConfigValue(bde, QStringLiteral("\\SYSTEM\\INIT\\;MEMSIZE")),
              QStringLiteral("16"));
    EXPECT_EQ(GetBdeConfigValue(bde, QStringLiteral("\\SYSTEM\\INIT\\;NADA")), QString());
    SetBdeConfigValue(bde, QStringLiteral("\\SYSTEM\\INIT\\;MEMSIZE"), QStringLiteral("32"));
    EXPECT_EQ(GetBdeConfigValue(bde, QStringLiteral("\\SYSTEM\\INIT\\;MEMSIZE")),
              QStringLiteral("32"));
    // Runs f and returns the BdeError text, or an empty string when nothing is thrown, so messages
    // can be compared with EXPECT_EQ.
    const auto errorOf = [&](auto&& f) {
        try {
            f();
        } catch (const BdeError& e) {
            return e.text();
        }
        return QString();
    };
    // The message is compared verbatim, double space included.
    EXPECT_EQ(errorOf([&] { GetBdeConfigValue(bde, QStringLiteral("\\SYSTEM\\INIT\\")); }),
              QStringLiteral("Invalid parameter passed to function.  There must be a semi-colon "
                             "delimited sting passed"));
    EXPECT_EQ(
        errorOf([&] { SetBdeConfigValue(bde, QStringLiteral("\\SYSTEM\\INIT\\;NADA"), "1"); }),
        QStringLiteral("\\SYSTEM\\INIT\\;NADA entry was not found in configuration file"));
}

// The system settings as a fresh BDE holds them.
void systemRecords(FakeBdeBackend& bde, const QString& maxFileHandles) {
    // maxFileHandles is the only value the tests vary: 48 lies below the value the set-up writes
    // and 1000 lies above it.
    bde.config[QStringLiteral("\\SYSTEM\\INIT\\")] = {
        {QStringLiteral("LOCAL SHARE"), QStringLiteral("true")},
        {QStringLiteral("MAXFILEHANDLES"), maxFileHandles},
        {QStringLiteral("MEMSIZE"), QStringLiteral("32")},
        {QStringLiteral("SHAREDMEMSIZE"), QStringLiteral("8192")}};
    bde.config[QStringLiteral("\\SYSTEM\\FORMATS\\DATE")] = {
        {QStringLiteral("FOURDIGITYEAR"), QStringLiteral("TRUE")},
        {QStringLiteral("SEPARATOR"), QStringLiteral("/")}};
    bde.config[QStringLiteral("\\SYSTEM\\FORMATS\\TIME")] = {
        {QStringLiteral("AMSTRING"), QStringLiteral("AM")},
        {QStringLiteral("PMSTRING"), QStringLiteral("PM")}};
    bde.config[QStringLiteral("\\SYSTEM\\FORMATS\\NUMBER")] = {
        {QStringLiteral("DECIMALSEPARATOR"), QStringLiteral(",")},
        {QStringLiteral("THOUSANDSEPARATOR"), QStringLiteral(".")}};
}

// Only the century flag is set. Every other locale field keeps its default.
BdeLocale spanish() {
    BdeLocale l;
    l.centuryFlag = QStringLiteral("1");
    return l;
}

// With MAXFILEHANDLES at 48 the set-up raises it to 300 and leaves SHAREDMEMSIZE at 8192. The
// report names only that entry and ends with the advice about other applications, and shutdown is
// called once. With 1000, nothing changes and the report is empty.
TEST_F(BdeTest, SystemSetUpRaisesSmallLimitsAndReportsWhatItChanged) {
    systemRecords(bde, QStringLiteral("48"));
    bde.clients = 2;
    const QString report = AdjustBdeSystemConfig(bde, spanish());
    EXPECT_EQ(GetBdeConfigValue(bde, QStringLiteral("\\SYSTEM\\INIT\\;MAXFILEHANDLES")),
              QStringLiteral("300"));
    EXPECT_EQ(GetBdeConfigValue(bde, QStringLiteral("\\SYSTEM\\INIT\\;SHAREDMEMSIZE")),
              QStringLiteral("8192"));
    EXPECT_EQ(report,
              QStringLiteral("El programa ha modificado los siguientes parámetros de la "
                             "configuración del sistema:\r\n\r\n"
                             "Número máximo de archivos: MAXFILEHANDLES = 300\r\n"
                             "\r\nSi tiene alguna otra aplicación en funcionamiento, es "
                             "conveniente que salga de\r\nella y vuelva a ponerla en marcha."));
    EXPECT_EQ(bde.shutdownCalls, 1);

    FakeBdeBackend other;
    systemRecords(other, QStringLiteral("1000"));
    EXPECT_EQ(AdjustBdeSystemConfig(other, spanish()), QString());
    EXPECT_EQ(GetBdeConfigValue(other, QStringLiteral("\\SYSTEM\\INIT\\;MAXFILEHANDLES")),
              QStringLiteral("1000"));

    // A BDE this process initialized already is left alone.
    other.isInitialized = true;
    // The records are removed so there is nothing to adjust. The report must still be empty.
    other.config.clear();
    EXPECT_EQ(AdjustBdeSystemConfig(other, spanish()), QString());
}

// BdeRuntime takes ownership of its back end, so runtime() passes the raw pointer out through
// fake. Tests keep arranging and inspecting that back end after the move.
class BdeRuntimeTest : public BdeTest {
protected:
    std::unique_ptr<BdeRuntime> runtime(FakeBdeBackend*& fake) {
        auto owned = std::make_unique<FakeBdeBackend>();
        fake = owned.get();
        return std::make_unique<BdeRuntime>(std::move(owned), temp(), QStringLiteral("1"),
                                            spanish());
    }
};

// The first init runs the system set-up, makes the session active and configures it from the file
// it wrote. After the session is made inactive and isInitialized is reset, a second init skips the
// system set-up but configures the session again.
TEST_F(BdeRuntimeTest, InitRunsTheSystemSetUpOnceAndTheSessionSetUpWhileInactive) {
    FakeBdeBackend* fake = nullptr;
    auto run = runtime(fake);
    systemRecords(*fake, QStringLiteral("48"));
    // The same three pieces database() writes, set by hand because database() works on the
    // fixture's bde, not on the back end the runtime owns.
    fake->machine[kKey][kValue] = QStringLiteral("D:\\db\\DU_DEREC.DB");
    fake->folders.insert(QStringLiteral("D:\\db\\"));
    fake->files[QStringLiteral("D:\\db\\DU_DEREC.DB")] = {};

    EXPECT_EQ(run->QevTrans_BDEInit(), QString());
    EXPECT_EQ(fake->initializeCalls, 1);
    EXPECT_TRUE(fake->active.value(QString()));
    EXPECT_EQ(fake->netDir.value(QString()), QStringLiteral("D:\\db\\NET"));
    ASSERT_EQ(fake->aliases.size(), 1u);
    EXPECT_EQ(fake->aliases[0].name, QStringLiteral("REDOZEZ"));

    fake->active[QString()] = false;
    fake->netDir.clear();
    fake->isInitialized = false;
    EXPECT_EQ(run->QevTrans_BDEInit(), QString());
    EXPECT_EQ(fake->initializeCalls, 1); // the system set-up ran once
    EXPECT_EQ(fake->netDir.value(QString()), QStringLiteral("D:\\db\\NET"));
}

// failInitialize makes the back end's initialization fail. Init then returns the informational
// text and leaves the session active without a NET folder.
TEST_F(BdeRuntimeTest, InitAnswersTheUsersMessages) {
    FakeBdeBackend* fake = nullptr;
    auto run = runtime(fake);
    fake->machine[kKey][kValue] = QStringLiteral("D:\\db\\DU_DEREC.DB");
    fake->folders.insert(QStringLiteral("D:\\db\\"));
    fake->files[QStringLiteral("D:\\db\\DU_DEREC.DB")] = {};
    fake->failInitialize = true;
    EXPECT_EQ(run->QevTrans_BDEInit(),
              QStringLiteral("Información\r\rDetectado error leve en configuración BDE.\r"
                             "la aplicación continuará sin problemas."));
    // The session is left active and unconfigured.
    EXPECT_TRUE(fake->active.value(QString()));
    EXPECT_TRUE(fake->netDir.isEmpty());

    // A database that cannot be found is told, and the session stays unconfigured.
    fake->active[QString()] = false;
    // With the registry emptied, LoadSettings finds no key, so init returns that first error text.
    fake->machine.clear();
    EXPECT_TRUE(run->QevTrans_BDEInit().startsWith(QStringLiteral("Aviso\rError grave")));
    EXPECT_TRUE(fake->netDir.isEmpty());
}

// GetAliasNames joins with semicolons the names of STANDARD aliases in list order and skips other
// kinds. Each call frees the session it used, the empty call included, so two calls free it twice.
TEST_F(BdeRuntimeTest, AliasNamesAreTheStandardOnesInOrder) {
    FakeBdeBackend* fake = nullptr;
    auto run = runtime(fake);
    EXPECT_EQ(run->GetAliasNames(), QString());
    fake->aliases = {{QStringLiteral("A"), QStringLiteral("STANDARD"), {}},
                     {QStringLiteral("B"), QStringLiteral("PARADOX"), {}},
                     {QStringLiteral("C"), QStringLiteral("STANDARD"), {}}};
    EXPECT_EQ(run->GetAliasNames(), QStringLiteral("A;C"));
    EXPECT_EQ(fake->freedSessions,
              (QStringList{QStringLiteral("QEVTRAK"), QStringLiteral("QEVTRAK")}));
}

TEST_F(BdeTest, WithoutABdeTheFunctionsSaySoAndChangeNothing) {
    // MissingBdeBackend stands for a machine without the BDE. Alias names come back empty, and
    // init returns the back end's own text.
    BdeRuntime run(std::make_unique<MissingBdeBackend>(), temp(), QStringLiteral("1"), spanish());
    EXPECT_EQ(run.GetAliasNames(), QString());
    EXPECT_EQ(run.QevTrans_BDEInit(), MissingBdeBackend::missingText());
}

TEST_F(BdeTest, ExitRemovesOnlyThePrivateFoldersOfInstancesThatEnded) {
    // A leftover folder of instance 999 with content inside, so its removal must also take the
    // subfolder.
    QDir(temp()).mkpath(QStringLiteral("BDEPRIVGPS_999/sub"));
    // Instance "2" stays alive through the whole test, so its folder must survive.
    auto running = std::make_unique<TBDEConfig>(bde, temp(), QStringLiteral("2"));
    {
        TBDEConfig mine(bde, temp(), QStringLiteral("1"));
        // The constructor creates the private folder, named BDEPRIVGPS_ followed by the instance
        // identifier.
        EXPECT_TRUE(QDir(mine.privateDir()).exists());
        EXPECT_EQ(QDir(mine.privateDir()).dirName(), QStringLiteral("BDEPRIVGPS_1"));
    }
    // Once instance 1 has been created and destroyed, the folder of 999, which no live TBDEConfig
    // owns, is gone.
    EXPECT_FALSE(QDir(temp()).exists(QStringLiteral("BDEPRIVGPS_999")));
    EXPECT_TRUE(QDir(temp()).exists(QStringLiteral("BDEPRIVGPS_1"))); // its own stays
    EXPECT_TRUE(QDir(temp()).exists(QStringLiteral("BDEPRIVGPS_2"))); // still running
}

} // namespace
