// Saved data in the shared directory, the privilege texts, and GetDataset over
// the shared blocks, a SQLite database and the dataset cache.

#include "platform/Windows1252.h"
#include "reports/uClientDataSet.h"
#include "reports/uGetDataset.h"
#include "reports/uQevDataEmbedded.h"
#include "reports/uUserRoleDef.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

using namespace qev;
using namespace qev::reports;

namespace {

// Each test gets its own TQevAppInstances and a fresh temporary program folder; place ties
// GetDataset to that shared area, that folder and owner window 77, which published blocks then
// carry.
class SharedData : public qevtest::Test {
protected:
    void SetUp() override {
        qevtest::Test::SetUp();
        // Registered before any saved object is written or read, so the reads below recognise
        // these classes.
        RegisterSavedDataClasses();
        instances = std::make_unique<TQevAppInstances>();
        ASSERT_TRUE(instances->isValid());
        place.shared = instances.get();
        place.programFolder = program.path();
        place.ownerWindow = 77;
    }
    void TearDown() override {
        // The shared area is released before the base class tears down.
        instances.reset();
        qevtest::Test::TearDown();
    }
    // What ReadSharedData gives for one block: whether it exists, its bytes, the class name stored
    // with it and the owner window.
    struct Block {
        bool found;
        QByteArray data, className;
        WindowHandle owner;
    };
    Block block(const QString& name) {
        Block b{};
        qint64 size = 0;
        // Names are converted to Windows-1252 before the lookup; the size output is not checked.
        b.found =
            instances->ReadSharedData(ToWindows1252(name), b.data, b.className, size, b.owner);
        return b;
    }
    // A SQLite database with an ORDERS table and the delta-log tables, and
    // its connection data published as the main application would.
    QString makeDatabase() {
        // The database file lives in the test's temporary program folder.
        const QString path = program.filePath(QStringLiteral("suite.db"));
        {
            SqlConnection c(QStringLiteral("SQLite"), QString());
            c.setParameters({QStringLiteral("Database=") + path});
            c.open();
            QSqlQuery q(c.database());
            // ENTITY_LOG gives ORDERS the id 7, which the DELTA_LOG rows of the cache tests refer
            // to; DELTA_LOG starts empty.
            for (const char* sql :
                 {"CREATE TABLE ORDERS (ID INTEGER, NAME VARCHAR(20), AMOUNT DOUBLE)",
                  "INSERT INTO ORDERS VALUES (1, 'uno', 1.5)",
                  "INSERT INTO ORDERS VALUES (2, 'dos', 2.5)",
                  "CREATE TABLE ENTITY_LOG (ID_ENTITY_LOG INTEGER, ENTITY VARCHAR(40))",
                  "CREATE TABLE DELTA_LOG (ID_DELTA_LOG INTEGER, ENTITY INTEGER)",
                  "INSERT INTO ENTITY_LOG VALUES (7, 'ORDERS')"})
                EXPECT_TRUE(q.exec(QString::fromLatin1(sql))) << sql;
        }
        TQevConnectionData data;
        data.ConnectionDriverName = QStringLiteral("SQLite");
        data.ConnectionString = QStringLiteral("Database=") + path + QStringLiteral("\r\n");
        // Published under TQevConnectionData::key(), where CreateSharedConnection with an empty
        // name finds it; exec and the cache tests depend on this.
        EXPECT_TRUE(data.Write(*instances, TQevConnectionData::key()));
        return path;
    }
    void exec(const QString& sql) {
        // Each statement opens its own connection from the published connection data.
        auto c = CreateSharedConnection(*instances, program.path(), QString());
        c->open();
        QSqlQuery q(c->database());
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
    }
    static ClientDataSet fromPacket(const QByteArray& bytes) {
        ClientDataSet cds;
        cds.setPacket(bytes);
        return cds;
    }
    // The cache folder for ORDERS under the program folder; cacheFiles lists its .data files
    // sorted by name.
    QString cacheFolder() const {
        return DataSetCacheFolder(program.path(), QStringLiteral("ORDERS"));
    }
    QStringList cacheFiles() const {
        return QDir(cacheFolder()).entryList({QStringLiteral("*.data")}, QDir::Files, QDir::Name);
    }

    QTemporaryDir program;
    std::unique_ptr<TQevAppInstances> instances;
    SharedDataPlace place;
};

// Writes three saved classes and reads each back field by field.
TEST_F(SharedData, SavedObjectsComeBackFromTheirBlocks) {
    TQevCommonData common;
    common.name = QStringLiteral("Comun");
    // Values at edges: a user id above 65535, a negative code, the top bits of the modifiers and a
    // key of 0xFFFF, none of which may be cut or change sign on the way back.
    common.UserID = 70000;
    common.UserName = QStringLiteral("Señora Núñez");
    common.PersonalCode = -3;
    common.SQLMonitor = true;
    common.HotKeySearchMenuModifiers = 0xC0000000u;
    common.HotKeySearchMenuKey = 0xFFFF;
    // b, A, B read back as A, b: B counts as a duplicate of b, so duplicates are found regardless
    // of case and the first one is kept.
    common.Privileges.setLines({QStringLiteral("b"), QStringLiteral("A"), QStringLiteral("B")});
    TQevDataEmbeddedRecord module;
    module.displayName = QStringLiteral("Flota");
    module.menuOrder = 4;
    module.noCheckPrivileges = true;
    module.privileges = {{QStringLiteral("Ver"), QStringLiteral("Ver la flota"), false}};
    // The second module is default-constructed, checking that an empty record survives and the
    // count stays 2.
    common.Modules = {module, TQevDataEmbeddedRecord()};
    common.setDesignMode(true);
    // Written as "common", found as block "COMMON" and read as "Common": keys do not depend on
    // case.
    ASSERT_TRUE(common.Write(*instances, QStringLiteral("common")));
    // The block carries the writing class's name.
    EXPECT_EQ(block(QStringLiteral("COMMON")).className, QByteArray("TQevCommonData"));

    auto back = TQevSavedData::Read<TQevCommonData>(*instances, QStringLiteral("Common"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, QStringLiteral("Comun"));
    EXPECT_EQ(back->UserID, 70000);
    EXPECT_EQ(back->UserName, common.UserName);
    EXPECT_EQ(back->PersonalCode, -3);
    EXPECT_TRUE(back->SQLMonitor);
    EXPECT_EQ(back->HotKeySearchMenuModifiers, 0xC0000000u);
    EXPECT_EQ(back->HotKeySearchMenuKey, 0xFFFF);
    EXPECT_EQ(back->Privileges.lines(), QStringList({"A", "b"})); // sorted, duplicates ignored
    EXPECT_TRUE(back->designMode());
    ASSERT_EQ(back->Modules.size(), 2);
    EXPECT_EQ(back->Modules[0].displayName, QStringLiteral("Flota"));
    EXPECT_EQ(back->Modules[0].menuOrder, 4);
    EXPECT_TRUE(back->Modules[0].noCheckPrivileges);
    ASSERT_EQ(back->Modules[0].privileges.size(), 1);
    EXPECT_EQ(back->Modules[0].privileges[0].caption, QStringLiteral("Ver la flota"));
    EXPECT_FALSE(back->Modules[0].privileges[0].defaultValue);

    TSavedDataDeltaLog log;
    log.SavedDataDeltaLogKind = TSavedDataDeltaLogKind::sddlkSQLDirect;
    log.EntityName = QStringLiteral("ORDERS");
    // Binary data including zero bytes must come back byte for byte.
    log.Data = QByteArray("\x00\x01\x02", 3);
    ASSERT_TRUE(log.Write(*instances, QStringLiteral("log")));
    auto logBack = TQevSavedData::Read<TSavedDataDeltaLog>(*instances, QStringLiteral("log"));
    ASSERT_TRUE(logBack);
    EXPECT_EQ(logBack->SavedDataDeltaLogKind, TSavedDataDeltaLogKind::sddlkSQLDirect);
    EXPECT_EQ(logBack->EntityName, QStringLiteral("ORDERS"));
    EXPECT_EQ(logBack->Data, QByteArray("\x00\x01\x02", 3));
    EXPECT_TRUE(logBack->Delta.isNull()); // written with length 0: unassigned

    TSavedAppStorage storage;
    storage.Changed = true;
    // 70000 bytes, more than a 16-bit length can hold.
    storage.AppStorageData = QByteArray(70000, 'x');
    ASSERT_TRUE(storage.Write(*instances, QStringLiteral("storage")));
    auto storageBack = TQevSavedData::Read<TSavedAppStorage>(*instances, QStringLiteral("storage"));
    ASSERT_TRUE(storageBack);
    EXPECT_TRUE(storageBack->Changed);
    EXPECT_EQ(storageBack->AppStorageData, storage.AppStorageData);
}

// A block answers only to the class that wrote it, under any case of its key.
TEST_F(SharedData, TheBlockMustHoldTheClassAskedFor) {
    TRegisteredDataSet registered;
    registered.SQLStrings = QStringLiteral("SELECT 1");
    ASSERT_TRUE(registered.Write(*instances, QStringLiteral("k")));
    EXPECT_TRUE(TQevSavedData::Exists<TRegisteredDataSet>(*instances, QStringLiteral("K")));
    // Exists checks the class too: the key is there but holds TRegisteredDataSet.
    EXPECT_FALSE(TQevSavedData::Exists<TQevConnectionData>(*instances, QStringLiteral("k")));
    try {
        // Reading it as another class throws rather than answering none; the message names
        // TQevSavedData as the class asked for and the class found.
        TQevSavedData::Read<TQevConnectionData>(*instances, QStringLiteral("k"));
        FAIL() << "a block of another class was read";
    } catch (const SavedDataError& e) {
        EXPECT_EQ(e.text, QStringLiteral("Leyendo la clase \"TQevSavedData\" se ha leido "
                                         "\"TRegisteredDataSet\" al acceder a la memoria "
                                         "compartida"));
    }
    // Delete also checks the class: only the writing class removes the block, after which Read
    // answers none.
    EXPECT_FALSE(TQevConnectionData().Delete(*instances, QStringLiteral("k")));
    EXPECT_TRUE(registered.Delete(*instances, QStringLiteral("k")));
    EXPECT_FALSE(TQevSavedData::Read<TRegisteredDataSet>(*instances, QStringLiteral("k")));

    // Bytes that are no component, or a component of an unknown class: none.
    instances->WriteSharedData(0, "BAD", "TRegisteredDataSet", "TPF0\x05");
    // Unreadable bytes give none, not an exception, even when the block's class name matches.
    EXPECT_FALSE(TQevSavedData::Read<TRegisteredDataSet>(*instances, QStringLiteral("bad")));
    // Every cut of a saved object's bytes reads as none.
    const QByteArray whole = registered.saveToBuffer();
    ASSERT_TRUE(TQevSavedData::loadFromBuffer(whole));
    for (qsizetype n = 0; n < whole.size(); ++n)
        EXPECT_FALSE(TQevSavedData::loadFromBuffer(whole.left(n))) << n;
    StreamedComponent other;
    other.className = QStringLiteral("TSomethingElse");
    // The block names TRegisteredDataSet but the streamed component is TSomethingElse, so the
    // stream's own class is checked as well.
    instances->WriteSharedData(0, "ODD", "TRegisteredDataSet", writeComponent(other));
    EXPECT_FALSE(TQevSavedData::Read<TRegisteredDataSet>(*instances, QStringLiteral("odd")));
}

TEST(PrivilegeTexts, StandardPrivilegesAndPrivilegeItems) {
    TStandardPrivileges p;
    // "ND" leaves New and Delete off and Edit and Browse on, so the letters name the privileges
    // withheld, and toStr writes the same text back.
    p.fromStr(QStringLiteral("ND"));
    EXPECT_FALSE(p.New);
    EXPECT_TRUE(p.Edit);
    EXPECT_TRUE(p.Browse);
    EXPECT_FALSE(p.Delete);
    EXPECT_EQ(p.toStr(), QStringLiteral("ND"));

    // Fields are name, caption and an optional default: one field gives none, two give a privilege
    // that defaults to true, and "False" as third field turns the default off.
    EXPECT_FALSE(PrivilegeFromFields(SplitDelimited(QStringLiteral("Solo"), QLatin1Char(','))));
    auto withCaption = PrivilegeFromFields(SplitDelimited(QStringLiteral("Ver,Mirar"), ','));
    ASSERT_TRUE(withCaption);
    EXPECT_TRUE(withCaption->defaultValue);
    auto off = PrivilegeFromFields(SplitDelimited(QStringLiteral("Ver,Mirar,False"), ','));
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->defaultValue);

    const TPrivilegeDefArray list{
        {QStringLiteral("Alta"), QStringLiteral("Dar de alta"), true},
        {QStringLiteral("Baja"), QStringLiteral("Dar \"de\" baja"), false}};
    // Each item's fields are joined with ¬ and quoted as needed, then items are joined with ~ and
    // quoted again. For Dar "de" baja, field quoting doubles each quote and wraps the caption;
    // item quoting doubles every quote once more, so each original quote ends up as four.
    const QString text = PrivilegesToStr(list);
    EXPECT_EQ(text, QString::fromUtf8("\"Alta¬\"\"Dar de alta\"\"¬True\"~"
                                      "\"Baja¬\"\"Dar \"\"\"\"de\"\"\"\" baja\"\"¬False\""));
    // Reading the text back undoes both levels of quoting.
    const TPrivilegeDefArray back = PrivilegesFromStr(text);
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[1].caption, QStringLiteral("Dar \"de\" baja"));
    EXPECT_FALSE(back[1].defaultValue);
    // "Solo" has a name and no caption and is dropped; "Ver¬Mirar" has no default field and
    // defaults to true.
    const TPrivilegeDefArray partial = PrivilegesFromStr(QString::fromUtf8("Solo~Ver¬Mirar"));
    ASSERT_EQ(partial.size(), 1); // an item with a name only is dropped
    EXPECT_EQ(partial[0].caption, QStringLiteral("Mirar"));
    EXPECT_TRUE(partial[0].defaultValue);

    EXPECT_EQ(StandardPrivilegeCaptions()[0].second, std::string("Dar de alta nuevo"));
}

// Unquoted spaces separate items like commas, quotes keep spaces and turn "" into one quote, a
// trailing comma adds an empty item and blank text gives no items.
TEST(PrivilegeTexts, DelimitedTextSplitsAsCommaText) {
    const struct {
        const char* text;
        QStringList items;
    } cases[] = {
        {"a,b", {"a", "b"}}, {"a b, c", {"a", "b", "c"}}, {"\"a b\",c", {"a b", "c"}},
        {"a,", {"a", ""}},   {"\"x\"\"y\"", {"x\"y"}},    {"  ", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitDelimited(QString::fromUtf8(c.text), QLatin1Char(',')), c.items) << c.text;
    // DelimitedText quotes items holding a space or a quote, doubling the quote, and writes an
    // empty item as a pair of quotes.
    EXPECT_EQ(DelimitedText({"a b", "c", "d\"e"}, QLatin1Char(',')),
              QStringLiteral("\"a b\",c,\"d\"\"e\""));
    EXPECT_EQ(DelimitedText({""}, QLatin1Char(',')), QStringLiteral("\"\""));
}

TEST_F(SharedData, APublishedBlockAnswersWithoutTheDatabase) {
    // No connection data is published: reaching the database would fail.
    ClientDataSet cds;
    cds.setFieldDefs({{QStringLiteral("ID"), report::FieldType::Integer}});
    cds.createDataSet();
    cds.appendRecord({5});
    // The block is published by hand as DATASET.ORDERS with class olevariant, while no connection
    // data exists.
    instances->WriteSharedData(1, "DATASET.ORDERS", "olevariant", cds.packet());
    QByteArray data;
    // Asked in lower case, the published block answers although no database could be opened.
    GetDataset(place, nullptr, QStringLiteral("orders"), true, data);
    EXPECT_EQ(data, cds.packet());

    data = "stale";
    // An empty name empties data and answers nothing.
    GetDataset(place, nullptr, QString(), false, data);
    EXPECT_TRUE(data.isEmpty());

    try {
        // A name with no block needs the database, and with no connection data published that
        // fails with this message.
        GetDataset(place, nullptr, QStringLiteral("LINES"), false, data);
        FAIL() << "no connection data and still an answer";
    } catch (const SavedDataError& e) {
        EXPECT_EQ(e.text,
                  QStringLiteral("Error grave: No está ejecutándo la aplicación principal"));
    }
}

TEST_F(SharedData, TheDatabaseAnswersAndThePacketIsPublished) {
    makeDatabase();
    TRegisteredDataSet registered;
    // The registered SELECT picks two of the table's three columns.
    registered.SQLStrings = QStringLiteral("SELECT ID, NAME FROM ORDERS ORDER BY ID");
    ASSERT_TRUE(registered.Write(*instances, TRegisteredDataSet::keyFor(QStringLiteral("Orders"))));

    QByteArray data;
    // The answer is a packet with ID and NAME and both rows.
    GetDataset(place, nullptr, QStringLiteral("Orders"), false, data);
    ClientDataSet cds = fromPacket(data);
    ASSERT_EQ(cds.fieldCount(), 2);
    EXPECT_EQ(cds.fieldName(1), QStringLiteral("NAME"));
    cds.first();
    EXPECT_EQ(cds.value(QStringLiteral("NAME")).toString(), QStringLiteral("uno"));
    EXPECT_EQ(cds.recordCount(), 2);

    // The packet is published as DATASET.ORDERS with class olevariant and place's owner window 77;
    // it is looked up here in lower case.
    const Block published = block(QStringLiteral("dataset.orders"));
    ASSERT_TRUE(published.found);
    EXPECT_EQ(published.className, QByteArray("olevariant"));
    EXPECT_EQ(published.owner, 77);
    EXPECT_EQ(published.data, data);
    // With caching off no .data file is written.
    EXPECT_TRUE(cacheFiles().isEmpty()); // no cache asked for

    // Without a registered SELECT the whole table is read.
    GetDataset(place, nullptr, QStringLiteral("ORDERS"), false, data); // the block answers
    // Removing the DATASET. blocks and, below, the registered SELECT makes the next call read the
    // table through the given connection.
    instances->DeleteSharedData("DATASET.", false);
    // QSQLITE is the Qt driver name; the "SQLite" of makeDatabase reaches the same driver, as the
    // settings-file test shows.
    SqlConnection given(QStringLiteral("QSQLITE"), QString());
    given.setParameters(
        {QStringLiteral("Database=") + program.filePath(QStringLiteral("suite.db"))});
    instances->DeleteSharedData("REGISTERED_DATASET.ORDERS", true);
    GetDataset(place, &given, QStringLiteral("ORDERS"), false, data);
    // ID, NAME and AMOUNT: three fields from the whole table.
    EXPECT_EQ(fromPacket(data).fieldCount(), 3);
    EXPECT_TRUE(given.database().isOpen()); // a given connection is left to its owner

    try {
        // A name that is neither published nor a table throws this message, with a carriage return
        // before the name.
        GetDataset(place, &given, QStringLiteral("NOPE"), false, data);
        FAIL() << "an unknown table gave data";
    } catch (const SavedDataError& e) {
        EXPECT_EQ(e.text, QStringLiteral("No se han encontrado datos para: \rNOPE"));
    }
}

TEST_F(SharedData, TheCacheIsUsedOnlyWhileTheDeltaLogHasNotMovedOn) {
    makeDatabase();
    ClientDataSet cached;
    cached.setFieldDefs({{QStringLiteral("FROM_CACHE"), report::FieldType::String}});
    cached.createDataSet();
    const struct {
        int deltaLog;
        bool cacheUsed;
        QStringList filesAfter;
    } cases[] = {
        {120, true, {"120.data"}},
        {121, false, {"121.data"}},
        {0, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deltaLog);
        // Removing the block makes each case go past the shared area.
        instances->DeleteSharedData("DATASET.ORDERS", true);
        QDir().mkpath(cacheFolder());
        for (const QString& f : cacheFiles())
            QFile::remove(QDir(cacheFolder()).filePath(f));
        // The cached packet has one FROM_CACHE column, so it cannot be mistaken for a packet read
        // from ORDERS.
        QFile file(QDir(cacheFolder()).filePath(QStringLiteral("120.data")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(cached.packet());
        file.close();
        exec(QStringLiteral("DELETE FROM DELTA_LOG"));
        if (c.deltaLog)
            exec(QStringLiteral("INSERT INTO DELTA_LOG VALUES (%1, 7)").arg(c.deltaLog));

        QByteArray data;
        GetDataset(place, nullptr, QStringLiteral("ORDERS"), true, data);
        EXPECT_EQ(data == cached.packet(), c.cacheUsed);
        EXPECT_EQ(block(QStringLiteral("DATASET.ORDERS")).data, data); // published either way
        EXPECT_EQ(cacheFiles(), c.filesAfter);
        // A newly written file holds exactly the packet returned.
        if (!c.cacheUsed && !c.filesAfter.isEmpty()) {
            QFile written(QDir(cacheFolder()).filePath(c.filesAfter.first()));
            ASSERT_TRUE(written.open(QIODevice::ReadOnly));
            EXPECT_EQ(written.readAll(), data);
        }
    }
}

TEST_F(SharedData, DeltaLogQueriesAndCacheFolders) {
    // One entity: compared with =, upper-cased and its quote doubled, so o'brien becomes
    // 'O''BRIEN'.
    EXPECT_EQ(LastDeltaLogSql(QStringLiteral("o'brien")),
              QStringLiteral("SELECT MAX(ID_DELTA_LOG) FROM DELTA_LOG WHERE ENTITY = (SELECT "
                             "ENTITY_LOG.ID_ENTITY_LOG FROM ENTITY_LOG WHERE ENTITY_LOG.ENTITY = "
                             "'O''BRIEN')"));
    // A comma list gives IN with each name trimmed, upper-cased and quoted.
    EXPECT_EQ(LastDeltaLogSql(QStringLiteral("orders, lines")),
              QStringLiteral("SELECT MAX(ID_DELTA_LOG) FROM DELTA_LOG  WHERE ENTITY IN (SELECT "
                             "ENTITY_LOG.ID_ENTITY_LOG FROM ENTITY_LOG WHERE ENTITY_LOG.ENTITY IN "
                             "('ORDERS','LINES'))"));

    // Registered refresh events with two entities: the newest change of either.
    makeDatabase();
    exec(QStringLiteral("INSERT INTO ENTITY_LOG VALUES (8, 'LINES')"));
    // ORDERS (7) changed last at 5 and LINES (8) at 9, so both together answer 9, ORDERS alone 5
    // and an unknown entity 0.
    exec(QStringLiteral("INSERT INTO DELTA_LOG VALUES (5, 7)"));
    exec(QStringLiteral("INSERT INTO DELTA_LOG VALUES (9, 8)"));
    auto c = CreateSharedConnection(*instances, program.path(), QString());
    c->open();
    EXPECT_EQ(LastDeltaLogNumber(*c, QStringLiteral("orders,lines")), 9);
    EXPECT_EQ(LastDeltaLogNumber(*c, QStringLiteral("orders")), 5);
    EXPECT_EQ(LastDeltaLogNumber(*c, QStringLiteral("nothing")), 0);

    // Names with a path separator, "..", or nothing at all give no folder, so a name cannot lead
    // outside the cache.
    for (const char* bad : {"../x", "a/b", "a\\b", "..", ""})
        EXPECT_TRUE(DataSetCacheFolder(program.path(), QString::fromLatin1(bad)).isEmpty()) << bad;
    // A plain name gives Cache/<name>/ with a trailing slash.
    EXPECT_TRUE(DataSetCacheFolder(program.path(), QStringLiteral("ORDERS"))
                    .endsWith(QStringLiteral("/Cache/ORDERS/")));
}

TEST_F(SharedData, ConnectionSettingsFileServesWhenNothingIsPublished) {
    const QString db = makeDatabase();
    // With the published connection data gone, the named connection is built from
    // dbxconnections.ini in the program folder.
    instances->DeleteSharedData("CONNECTIONDATA", true);
    QFile ini(program.filePath(QStringLiteral("dbxconnections.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[Otra]\nDriverName=Nada\n[Flota]\nDriverName=SQLite\nDatabase=%1\n")
                  .arg(db)
                  .toUtf8());
    ini.close();
    // "flota" finds the [Flota] section, so section names match regardless of case; the other
    // section is ignored and DriverName SQLite becomes QSQLITE.
    auto c = CreateSharedConnection(*instances, program.path(), QStringLiteral("flota"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->database().driverName(), QStringLiteral("QSQLITE"));
    c->open();
    QSqlQuery q(c->database());
    EXPECT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM ORDERS")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 2);

    // Without the file the connection has only its name and the default driver.
    QFile::remove(ini.fileName());
    auto noFile = CreateSharedConnection(*instances, program.path(), QStringLiteral("flota"));
    EXPECT_EQ(noFile->database().driverName(), QStringLiteral("QIBASE"));
    // An empty name with nothing published has no connection to build and throws.
    EXPECT_THROW(CreateSharedConnection(*instances, program.path(), QString()), SavedDataError);
}

} // namespace
