// The client dataset, the columns tables add (texts of long fields, tree
// positions), and the four report components with their script methods,
// their sources (shared blocks, forms, another application) and the data
// packet they exchange.

#include "Componentes/InterAppComm/uInterAppProvider.h"
#include "platform/WindowMessageData.h"
#include "platform/Windows1252.h"
#include "platform/report/Report.h"
#include "platform/report/vDesignerModel.h"
#include "reports/frxCDSComponents.h"
#include "reports/uCdsColumns.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtEndian>

using namespace qev;
using namespace qev::reports;
using report::FieldType;

namespace {

// ---- plain data

ClientDataSet treeOf(const std::vector<QVariantList>& rows, FieldType keyType = FieldType::String) {
    // ID and PARENT use keyType, and the integer ORDEN sets sibling order. A null PARENT marks a
    // root.
    ClientDataSet cds;
    cds.setFieldDefs({{QStringLiteral("ID"), keyType},
                      {QStringLiteral("PARENT"), keyType},
                      {QStringLiteral("ORDEN"), FieldType::Integer}});
    cds.createDataSet();
    for (const QVariantList& r : rows)
        cds.appendRecord(r);
    return cds;
}

// The tree columns of one row as AddTreeColumns wrote them.
struct TreeRow {
    QString id, posicion;
    int order, level;
};

// ID is read from column 0. The added columns are looked up by name because they come after the
// original fields.
std::vector<TreeRow> treeRows(ClientDataSet& cds) {
    std::vector<TreeRow> out;
    for (int row = 0; row < cds.recordCount(); ++row)
        out.push_back(
            {cds.rowValue(row, 0).toString(),
             cds.rowValue(row, cds.fieldIndex(QStringLiteral("TREE_POSICION"))).toString(),
             cds.rowValue(row, cds.fieldIndex(QStringLiteral("TREE_ORDER"))).toInt(),
             cds.rowValue(row, cds.fieldIndex(QStringLiteral("TREE_NIVEL"))).toInt()});
    return out;
}

// The roots are numbered before the child: B (ORDEN 1) gets 0, A (ORDEN 2) gets 1 and C gets 2. A
// position appends a dot and the node's two-digit number to its parent's position, so C is
// ".01.02" and its level, 2, is its number of segments.
TEST(CdsColumns, TreePositionsFollowTheWalk) {
    ClientDataSet cds = treeOf({{"A", QVariant(), 2}, {"B", QVariant(), 1}, {"C", "A", 1}});
    AddTreeColumns(cds, QStringLiteral("ID"), QStringLiteral("PARENT"), QStringLiteral("ORDEN"));
    const auto rows = treeRows(cds);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].order, 1); // A
    EXPECT_EQ(rows[1].order, 0); // B
    EXPECT_EQ(rows[2].order, 2); // C
    EXPECT_EQ(rows[0].level, 1);
    EXPECT_EQ(rows[2].level, 2);
    EXPECT_EQ(rows[0].posicion, QStringLiteral(".01"));
    EXPECT_EQ(rows[1].posicion, QStringLiteral(".00"));
    EXPECT_EQ(rows[2].posicion, QStringLiteral(".01.02"));
    // Each segment is a dot plus two digits here, so TREE_POSITION_SIZE is 3 in every row.
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(cds.rowValue(row, cds.fieldIndex(QStringLiteral("TREE_POSITION_SIZE"))).toInt(),
                  3);
}

// With 180 records the numbers reach three digits, and padding must widen so that string order of
// TREE_POSICION still gives the depth-first walk. The last row by position is R59a: its root got
// 59 and it got 179, giving ".059.179" and a segment size of 4.
TEST(CdsColumns, AHundredAndMoreRecordsStillSortAsTheWalk) {
    // 60 roots with two children each: orders up to 179.
    std::vector<QVariantList> rows;
    for (int i = 0; i < 60; ++i) {
        rows.push_back({QStringLiteral("R%1").arg(i), QVariant(), i});
        rows.push_back({QStringLiteral("R%1a").arg(i), QStringLiteral("R%1").arg(i), 1});
        rows.push_back({QStringLiteral("R%1b").arg(i), QStringLiteral("R%1").arg(i), 0});
    }
    ClientDataSet cds = treeOf(rows);
    AddTreeColumns(cds, QStringLiteral("ID"), QStringLiteral("PARENT"), QStringLiteral("ORDEN"));
    auto sorted = treeRows(cds);
    std::sort(sorted.begin(), sorted.end(),
              [](const TreeRow& a, const TreeRow& b) { return a.posicion < b.posicion; });
    // Depth-first: each root, then its children in their order.
    QStringList walk;
    for (int i = 0; i < 60; ++i)
        walk << QStringLiteral("R%1").arg(i) << QStringLiteral("R%1b").arg(i)
             << QStringLiteral("R%1a").arg(i);
    QStringList got;
    for (const TreeRow& r : sorted)
        got << r.id;
    EXPECT_EQ(got, walk);
    EXPECT_EQ(sorted.back().posicion, QStringLiteral(".059.179"));
    EXPECT_EQ(cds.rowValue(0, cds.fieldIndex(QStringLiteral("TREE_POSITION_SIZE"))).toInt(), 4);
}

// Each case closes a loop in the parent chain, either directly or through a repeated key, and
// AddTreeColumns must throw DataSetError. The last check names a parent field that does not exist.
TEST(CdsColumns, CyclesAndMissingFieldsAreRefused) {
    const struct {
        const char* name;
        std::vector<QVariantList> rows;
    } cases[] = {
        {"two records that are each other's parent", {{"X", "Y", 0}, {"Y", "X", 0}}},
        {"a record that is its own parent", {{"R", QVariant(), 0}, {"S", "S", 0}}},
        {"a key met again below itself", {{"1", QVariant(), 0}, {"2", "1", 0}, {"1", "2", 1}}},
    };
    for (const auto& c : cases) {
        ClientDataSet cds = treeOf(c.rows);
        EXPECT_THROW(AddTreeColumns(cds, QStringLiteral("ID"), QStringLiteral("PARENT"),
                                    QStringLiteral("ORDEN")),
                     DataSetError)
            << c.name;
    }
    ClientDataSet cds = treeOf({{"A", QVariant(), 0}});
    EXPECT_THROW(
        AddTreeColumns(cds, QStringLiteral("ID"), QStringLiteral("NOPE"), QStringLiteral("ORDEN")),
        DataSetError);
}

// A quote inside a key must not break the lookup of its children. Root 0 and child 1 give
// ".00.01".
TEST(CdsColumns, KeysWithQuotesAndNumericKeysFindTheirChildren) {
    ClientDataSet cds = treeOf({{"O'Brien", QVariant(), 0}, {"hijo", "O'Brien", 0}});
    AddTreeColumns(cds, QStringLiteral("ID"), QStringLiteral("PARENT"), QStringLiteral("ORDEN"));
    EXPECT_EQ(treeRows(cds)[1].posicion, QStringLiteral(".00.01"));
    EXPECT_EQ(treeRows(cds)[1].level, 2);

    // Numeric keys compare as numbers.
    ClientDataSet numbers = treeOf({{1, QVariant(), 0}, {2, 1, 0}}, FieldType::Integer);
    AddTreeColumns(numbers, QStringLiteral("ID"), QStringLiteral("PARENT"),
                   QStringLiteral("ORDEN"));
    EXPECT_EQ(treeRows(numbers)[1].posicion, QStringLiteral(".00.01"));
}

// Each memo field listed gains an upper-case STR_ column after the original fields. The list is
// split on semicolons with spaces trimmed. The 9000-character text is cut to 8192 characters, the
// short one is copied whole, and an unknown field name throws.
TEST(CdsColumns, MemoTextColumns) {
    ClientDataSet cds;
    cds.setFieldDefs({{QStringLiteral("Notes"), FieldType::String, 0, true},
                      {QStringLiteral("Remarks"), FieldType::String, 0, true}});
    cds.createDataSet();
    cds.appendRecord({QString(9000, QLatin1Char('n')), QStringLiteral("corto")});
    AddMemoTextColumns(cds, QStringLiteral("Notes; Remarks"));
    ASSERT_EQ(cds.fieldCount(), 4);
    EXPECT_EQ(cds.fieldName(2), QStringLiteral("STR_NOTES"));
    EXPECT_EQ(cds.fieldName(3), QStringLiteral("STR_REMARKS"));
    cds.first();
    EXPECT_EQ(cds.value(2).toString().size(), 8192);
    EXPECT_EQ(cds.value(3).toString(), QStringLiteral("corto"));
    EXPECT_THROW(AddMemoTextColumns(cds, QStringLiteral("Missing")), DataSetError);
}

// Round trip through packet(). The String field of size 10 keeps only its first 10 characters, the
// all-null record stays null, and encoding again gives identical bytes.
TEST(ClientDataSetTest, PacketsRoundTripAndBrokenOnesAreRefused) {
    ClientDataSet cds;
    cds.setFieldDefs({{QStringLiteral("N"), FieldType::Integer},
                      {QStringLiteral("T"), FieldType::String, 10},
                      {QStringLiteral("F"), FieldType::Float},
                      {QStringLiteral("B"), FieldType::Boolean},
                      {QStringLiteral("D"), FieldType::DateTime}});
    cds.createDataSet();
    const QDateTime when(QDate(2026, 12, 12), QTime(10, 30));
    cds.appendRecord({7, QStringLiteral("ñandú y más de diez"), 1.25, true, when});
    cds.appendRecord({QVariant(), QVariant(), QVariant(), QVariant(), QVariant()});
    const QByteArray packet = cds.packet();

    ClientDataSet back;
    back.setPacket(packet);
    back.first();
    EXPECT_EQ(back.value(0).toLongLong(), 7);
    EXPECT_EQ(back.value(1).toString(), QStringLiteral("ñandú y má")); // cut to its size
    EXPECT_EQ(back.value(2).toDouble(), 1.25);
    EXPECT_TRUE(back.value(3).toBool());
    EXPECT_EQ(back.value(4).toDateTime(), when);
    back.next();
    EXPECT_TRUE(back.value(0).isNull());
    EXPECT_EQ(back.packet(), packet);

    // Every cut of the packet is refused and leaves the dataset as it was.
    for (qsizetype n = 0; n < packet.size(); ++n)
        EXPECT_THROW(back.setPacket(packet.left(n)), DataSetError) << n;
    // One trailing byte beyond a valid packet is also refused.
    EXPECT_THROW(back.setPacket(packet + "x"), DataSetError);
    EXPECT_EQ(back.recordCount(), 2);
}

// Indexed on K, the records iterate in key order 1, 3, 5, 9.
TEST(ClientDataSetTest, IndexKeysRangesAndEditing) {
    ClientDataSet cds;
    cds.setFieldDefs({{QStringLiteral("K"), FieldType::Integer}, {QStringLiteral("V")}});
    cds.createDataSet();
    for (int k : {5, 1, 3, 9})
        cds.appendRecord({k, QStringLiteral("v%1").arg(k)});
    cds.setIndexFieldNames(QStringLiteral("K"));
    QStringList order;
    for (cds.first(); !cds.eof(); cds.next())
        order << cds.value(1).toString();
    EXPECT_EQ(order, QStringList({"v1", "v3", "v5", "v9"}));

    EXPECT_TRUE(cds.findKey({5}));
    EXPECT_EQ(cds.value(1).toString(), QStringLiteral("v5"));
    EXPECT_FALSE(cds.findKey({4}));
    // findNearest on the missing key 4 lands on the next larger key, 5.
    cds.findNearest({4});
    EXPECT_EQ(cds.value(1).toString(), QStringLiteral("v5"));
    // Both ends of the range are inclusive: keys 3 and 5 remain visible.
    cds.setRange({3}, {5});
    EXPECT_EQ(cds.visibleCount(), 2);
    cds.cancelRange();
    EXPECT_EQ(cds.visibleCount(), 4);

    cds.first();
    cds.edit();
    // Changing key 1 to 10 moves the record after 9. After post, the cursor is still on that
    // record, reported as recNo 3 of four.
    cds.setFieldValue(QStringLiteral("K"), 10); // moves to the end of the index
    cds.post();
    EXPECT_EQ(cds.value(1).toString(), QStringLiteral("v1"));
    EXPECT_EQ(cds.recNo(), 3);
    // The appended record with K 0 sorts first in the index, and the count rises to 5.
    cds.append();
    cds.setFieldValue(0, 0);
    cds.post();
    cds.first();
    EXPECT_EQ(cds.value(0).toInt(), 0);
    EXPECT_EQ(cds.recordCount(), 5);
    // An unknown operator in the filter throws.
    EXPECT_THROW(cds.setFilter(QStringLiteral("K >< 3")), DataSetError);
}

// ---- components in reports

class TestEnvironment : public CdsEnvironment {
public:
    // The environment the components consult for shared data, forms and SQL connections. Each test
    // fills only the fields it needs.
    SharedDataPlace where;
    QObject* active = nullptr;
    QObject* main = nullptr;
    QList<QObject*> all;
    QObject* owner = nullptr;
    QString database; // the SQLite file queries use
    SharedDataPlace place() override { return where; }
    QObject* activeForm() override { return active; }
    QObject* mainForm() override { return main; }
    QList<QObject*> forms() override { return all; }
    QList<QObject*> dataModules() override { return {}; }
    QObject* ownerForm(const report::Report&) override { return owner; }
    // Every query gets a new SQLite connection to the file in database. The name argument is
    // ignored.
    std::unique_ptr<SqlConnection> queryConnection(const QString&) override {
        auto c = std::make_unique<SqlConnection>(QStringLiteral("QSQLITE"), QString());
        c->setParameters({QStringLiteral("Database=") + database});
        return c;
    }
};

// Forms are known by their class name.
class FormA : public QObject {
    Q_OBJECT
};
// FormA and FormB differ only in class name, so a FormName holding a class name can select the
// FormB instance.
class FormB : public QObject {
    Q_OBJECT
};

// Joins with '|' the text items of every prepared page in order, so a run reduces to a string such
// as "Ana|Luis".
QString textsOf(const report::Report& r) {
    QStringList out;
    for (const auto& p : r.preparedPages())
        for (const auto& it : p.items)
            if (it.kind == report::DisplayItem::Text)
                out << it.text;
    return out.join(QLatin1Char('|'));
}

class CdsComponents : public qevtest::Test {
protected:
    // Registers the components, opens the shared instances and installs the environment that
    // points at them. TearDown uninstalls it and clears the report before destroying the
    // instances.
    void SetUp() override {
        qevtest::Test::SetUp();
        RegisterCdsComponents();
        instances = std::make_unique<TQevAppInstances>();
        ASSERT_TRUE(instances->isValid());
        env.where.shared = instances.get();
        env.where.programFolder = program.path();
        SetCdsEnvironment(&env);
        // Errors from the report and its scripts are collected here.
        report.setErrorHandler([this](const QString& e) { errors << e; });
    }
    void TearDown() override {
        SetCdsEnvironment(nullptr);
        report.clear();
        instances.reset();
        qevtest::Test::TearDown();
    }
    // IDs start at 1 in the order of names, so the third name gets ID 3, as the Locate cases
    // expect.
    static QByteArray people(const QStringList& names) {
        ClientDataSet cds;
        cds.setFieldDefs({{QStringLiteral("ID"), FieldType::Integer}, {QStringLiteral("NAME")}});
        cds.createDataSet();
        int id = 0;
        for (const QString& n : names)
            cds.appendRecord({++id, n});
        return cds.packet();
    }
    // A report listing NAME of dataset T (a component given by its XML), with a script.
    bool run(const QString& component, const QString& script = QStringLiteral("begin end."),
             const QString& text = QStringLiteral("[T.\"NAME\"]")) {
        // The script goes into an XML attribute, so it is HTML-escaped and its newlines are
        // written as &#10;. The component XML is inserted unescaped into the data page. The memo
        // prints field NAME of dataset T unless text overrides it.
        const QString design =
            QStringLiteral("<TfrxReport ScriptText=\"%1\"><TfrxDataPage Name=\"Data\">%2"
                           "</TfrxDataPage><TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" "
                           "PaperHeight=\"297\"><TfrxMasterData Name=\"M\" Top=\"0\" Height=\"20\" "
                           "DataSet=\"T\"><TfrxMemoView Name=\"X\" Left=\"0\" Top=\"0\" "
                           "Width=\"300\" Height=\"20\" Text=\"%3\"/></TfrxMasterData>"
                           "</TfrxReportPage></TfrxReport>")
                .arg(script.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("&#10;")),
                     component, text.toHtmlEscaped());
        QString error;
        EXPECT_TRUE(report.load(design, &error)) << error.toStdString();
        // Returns whether preparing succeeded. A load failure only marks the test as failed.
        return report.prepare();
    }

    QTemporaryDir program;
    std::unique_ptr<TQevAppInstances> instances;
    TestEnvironment env;
    report::Report report;
    QStringList errors;
};

// The four component classes must all appear in the palette of both data pages and dialog pages.
TEST_F(CdsComponents, TheDesignerOffersThemOnDataAndDialogPages) {
    for (auto role : {report::Role::DataPage, report::Role::DialogPage}) {
        QStringList offered;
        for (const auto& group : report::DesignerModel::palette(role))
            for (const report::ClassInfo* c : group)
                offered << c->name;
        for (const char* name :
             {"TfrxCDSTable", "TfrxCDSQuery", "TfrxCDSMemoyTable", "TfrxDlgClientDataSet"})
            EXPECT_TRUE(offered.contains(QLatin1String(name))) << name;
    }
}

// Fields are listed from a memory table's FieldDefs (lines of name;type;size), from a published
// packet, or not at all for a query without SQL. Changing FieldDefs through the model updates the
// list, and a later preview must leave it as it is.
TEST_F(CdsComponents, TheDesignersDataTreeListsTheFieldsTheyGive) {
    instances->WriteSharedData(0, "DATASET.GENTE", "olevariant", people({"Ana", "Luis"}));
    ASSERT_TRUE(run(QStringLiteral("<TfrxCDSMemoyTable Name=\"T\" "
                                   "FieldDefs=\"Zona;String;20&#10;Km;Integer\"/>"
                                   "<TfrxCDSTable Name=\"G\" DataSetName=\"gente\"/>"
                                   "<TfrxCDSQuery Name=\"Q\"/>")));
    report::DesignerModel m(report);
    const auto listed = [&] {
        QStringList out;
        for (const auto& node : m.dataSets())
            out << node.name + QLatin1Char(':') + node.fields.join(QLatin1Char(','));
        return out;
    };
    // The query has no SQL yet: no fields.
    EXPECT_EQ(listed(), (QStringList{"T:Zona,Km", "G:ID,NAME", "Q:"}));
    // A changed definition lists anew; a preview changes nothing.
    ASSERT_TRUE(m.setProperty(report.root().find(QStringLiteral("T")), QStringLiteral("FieldDefs"),
                              QStringLiteral("Zona;String;20\nKm;Integer\nFecha;DateTime")));
    QString error;
    ASSERT_TRUE(m.preview(&error)) << error.toStdString();
    EXPECT_EQ(listed(), (QStringList{"T:Zona,Km,Fecha", "G:ID,NAME", "Q:"}));
}

TEST_F(CdsComponents, TableReadsAPublishedDataset) {
    // Published under an upper-case key. The table below asks for it in lower case and still finds
    // it.
    instances->WriteSharedData(0, "DATASET.GENTE", "olevariant", people({"Ana", "Luis"}));
    ASSERT_TRUE(run(QStringLiteral("<TfrxCDSTable Name=\"T\" DataSetName=\"gente\"/>")))
        << report.error().toStdString();
    EXPECT_EQ(textsOf(report), QStringLiteral("Ana|Luis"));

    // Nothing published and no connection data: the report says why.
    EXPECT_FALSE(run(QStringLiteral("<TfrxCDSTable Name=\"T\" DataSetName=\"otra\"/>")));
    EXPECT_EQ(report.error(),
              QStringLiteral("Error grave: No está ejecutándo la aplicación principal"));
    // A DataSetField that names a field of the same table is refused.
    EXPECT_FALSE(run(QStringLiteral("<TfrxCDSTable Name=\"T\" DataSetField=\"T.LINEAS\"/>")));
    EXPECT_EQ(report.error(),
              QStringLiteral("El datasetfield no puede ser un campo de la misma tabla"));
}

TEST_F(CdsComponents, TablesAndDialogDataSetsFindTheirForms) {
    FormA active, main, other;
    FormB byClass;
    // Each form holds a cdsGente dataset with one record, the form's label, so the printed text
    // shows which form was chosen.
    for (auto [form, name] : std::vector<std::pair<QObject*, const char*>>{
             {&active, "activa"}, {&main, "principal"}, {&other, "otra"}, {&byClass, "clase"}}) {
        // The holder's parent is the form, so Qt destroys it with the form at the end of the test.
        auto* holder = new ClientDataSetObject(QStringLiteral("cdsGente"), form);
        holder->data.setPacket(people({QString::fromLatin1(name)}));
    }
    env.active = &active;
    env.main = &main;
    env.all = {&other, &byClass};
    env.owner = &other;
    const struct {
        const char* component;
        const char* printed;
    } cases[] = {
        {"<TfrxCDSTable Name=\"T\" FormName=\"MainForm\" CDSName=\"cdsgente\"/>", "activa"},
        {"<TfrxCDSTable Name=\"T\" FormName=\"cualquiera.MainForm\" CDSName=\"cdsGente\"/>",
         "principal"},
        {"<TfrxCDSTable Name=\"T\" FormName=\"Unidad.FORMB\" CDSName=\"cdsGente\"/>", "clase"},
        {"<TfrxDlgClientDataSet Name=\"T\" FormName=\"MainForm\" DataSetName=\"cdsGente\"/>",
         "principal"},
        {"<TfrxDlgClientDataSet Name=\"T\" FormName=\"ActiveForm\" DataSetName=\"cdsGente\"/>",
         "activa"},
        {"<TfrxDlgClientDataSet Name=\"T\" FormName=\"OwnerForm\" DataSetName=\"cdsGente\"/>",
         "otra"},
        {"<TfrxDlgClientDataSet Name=\"T\" FormName=\"formb\" DataSetName=\"cdsGente\"/>", "clase"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(run(QString::fromUtf8(c.component)))
            << c.component << report.error().toStdString();
        EXPECT_EQ(textsOf(report), QString::fromLatin1(c.printed)) << c.component;
    }

    // The dialog dataset uses the form's own dataset: the script moves its cursor.
    ASSERT_TRUE(run(QStringLiteral("<TfrxDlgClientDataSet Name=\"T\" FormName=\"MainForm\" "
                                   "DataSetName=\"cdsGente\"/>"),
                    QStringLiteral("begin T.Data := T.Data; end.")));
    // Looked up in upper case, the main form's dataset must be active after the script has used
    // it.
    EXPECT_TRUE(FormClientDataSet(&main, QStringLiteral("CDSGENTE"))->active());
    // No form holds a dataset with this name, so the run fails.
    EXPECT_FALSE(run(QStringLiteral("<TfrxDlgClientDataSet Name=\"T\" FormName=\"FormA\" "
                                    "DataSetName=\"nada\"/>")));
}

// Each script stores in R whether the call succeeded and the ID of the current record. A miss
// leaves the cursor on ID 1. Case-sensitive 'luis' misses, and loDoNothing alone behaves like no
// option. Partial keys stop at Luis, the first name that starts with the text. FindKey searches
// the ID index.
TEST_F(CdsComponents, LocateOptionsAndKeySearchesFromScripts) {
    instances->WriteSharedData(0, "DATASET.GENTE", "olevariant", people({"Ana", "Luis", "Luisa"}));
    const struct {
        const char* call;
        const char* found;
    } cases[] = {
        {"T.Locate('NAME', 'luis', [loCaseInsensitive])", "True 2"},
        {"T.Locate('NAME', 'luis', loDoNothing)", "False 1"},
        {"T.Locate('NAME', 'luis')", "False 1"},
        {"T.Locate('NAME', 'Luisa', [])", "True 3"},
        {"T.Locate('NAME', 'Lu', [loPartialKey])", "True 2"},
        {"T.Locate('NAME', 'LU', [loCaseInsensitive, loPartialKey])", "True 2"},
        {"T.FindKey([3])", "True 3"},
        {"T.FindKey([7])", "False 1"},
    };
    for (const auto& c : cases) {
        const QString script =
            QStringLiteral("var R: string;\nbegin\n  if %1 then R := 'True ' else R := 'False ';\n"
                           "  R := R + IntToStr(<T.\"ID\">);\nend.")
                .arg(QLatin1String(c.call));
        ASSERT_TRUE(run(QStringLiteral("<TfrxCDSTable Name=\"T\" DataSetName=\"gente\" "
                                       "IndexFieldNames=\"ID\"/>"),
                        script))
            << c.call << " " << report.error().toStdString();
        EXPECT_EQ(report.engine()->variable(QStringLiteral("R")).toString(),
                  QString::fromLatin1(c.found))
            << c.call;
    }

    // The range [2, 3] prints IDs 2 and 3, and CancelRange brings back all three.
    ASSERT_TRUE(run(QStringLiteral("<TfrxCDSTable Name=\"T\" DataSetName=\"gente\" "
                                   "IndexFieldNames=\"ID\"/>"),
                    QStringLiteral("begin T.SetRange([2], [3]); end.")));
    EXPECT_EQ(textsOf(report), QStringLiteral("Luis|Luisa"));
    ASSERT_TRUE(run(QStringLiteral("<TfrxCDSTable Name=\"T\" DataSetName=\"gente\" "
                                   "IndexFieldNames=\"ID\"/>"),
                    QStringLiteral("begin T.SetRange([2], [3]); T.CancelRange; end.")));
    EXPECT_EQ(textsOf(report), QStringLiteral("Ana|Luis|Luisa"));
}

TEST_F(CdsComponents, MemoryTablesAreEditedAndDataTravelsBetweenTables) {
    instances->WriteSharedData(0, "DATASET.GENTE", "olevariant", people({"Ana", "Luis"}));
    // The memory table gets its two fields from FieldDefs, and G reads the published dataset.
    const QString tables =
        QStringLiteral("<TfrxCDSMemoyTable Name=\"T\" FieldDefs=\"ID;Integer&#10;NAME;String;20\"/>"
                       "<TfrxCDSTable Name=\"G\" DataSetName=\"gente\"/>");
    // A closed table ignores the methods; a created one takes records.
    ASSERT_TRUE(run(tables, QStringLiteral("begin T.Append; T.Post; T.Append; T.Post; end.")))
        << report.error().toStdString();
    report::ReportObject* table = report.root().find(QStringLiteral("T"));
    ASSERT_TRUE(table && ComponentDataSet(*table));
    EXPECT_EQ(ComponentDataSet(*table)->recordCount(), 2);
    // Assigning G.Data copies the published packet into the memory table.
    ASSERT_TRUE(run(tables, QStringLiteral("begin T.Data := G.Data; end.")));
    EXPECT_EQ(textsOf(report), QStringLiteral("Ana|Luis"));
    // CreateDataSet after the assignment leaves the table empty, so nothing is printed.
    ASSERT_TRUE(run(tables, QStringLiteral("begin T.Data := G.Data; T.CreateDataSet; end.")));
    EXPECT_EQ(textsOf(report), QString());
    // A string that is not a packet makes the run fail.
    EXPECT_FALSE(run(tables, QStringLiteral("begin T.Data := 'no es un paquete'; end.")));
}

TEST_F(CdsComponents, TreeAndMemoColumnsThroughTheTable) {
    // The published dataset has no tree columns. The table adds them and STR_ID on loading, and
    // indexing on TREE_POSICION prints B .00, A .01 and C .01.02.
    ClientDataSet cds = treeOf({{"A", QVariant(), 2}, {"B", QVariant(), 1}, {"C", "A", 1}});
    instances->WriteSharedData(0, "DATASET.ARBOL", "olevariant", cds.packet());
    ASSERT_TRUE(
        run(QStringLiteral("<TfrxCDSTable Name=\"T\" DataSetName=\"arbol\" TreeData=\"True\" "
                           "TreeID=\"ID\" TreeParent=\"PARENT\" TreeOrder=\"ORDEN\" "
                           "MemosToString=\"ID\" IndexFieldNames=\"TREE_POSICION\"/>"),
            QStringLiteral("begin end."), QStringLiteral("[T.\"STR_ID\"][T.\"TREE_POSICION\"]")))
        << report.error().toStdString();
    EXPECT_EQ(textsOf(report), QStringLiteral("B.00|A.01|C.01.02"));
}

TEST_F(CdsComponents, QueriesRunTheirSql) {
    // The database is filled through a connection limited to this block. The query then opens its
    // own connection to the same file through the environment.
    env.database = program.filePath(QStringLiteral("q.db"));
    {
        SqlConnection c(QStringLiteral("QSQLITE"), QString());
        c.setParameters({QStringLiteral("Database=") + env.database});
        c.open();
        QSqlQuery q(c.database());
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE P (NAME VARCHAR(10))")));
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO P VALUES ('zeta'), ('alfa')")));
    }
    ASSERT_TRUE(run(QStringLiteral("<TfrxCDSQuery Name=\"T\" SQL=\"SELECT NAME FROM P\" "
                                   "IndexFieldNames=\"NAME\"/>")))
        << report.error().toStdString();
    // The index on NAME prints alfa before zeta, whatever the insert order.
    EXPECT_EQ(textsOf(report), QStringLiteral("alfa|zeta"));
    EXPECT_FALSE(run(QStringLiteral("<TfrxCDSQuery Name=\"T\" SQL=\"SELECT * FROM NADA\"/>")));
    // A missing table makes the run fail with a message that starts with the query's name.
    EXPECT_TRUE(report.error().startsWith(QStringLiteral("Error en la consulta T: ")));
}

// ---- data from another application

// Answers dataset requests as the suite's main application would: the bytes
// of a variant array of bytes holding the packet.
class AnsweringApplication {
public:
    // The message window uses the inter-app class name, and every message it receives goes to
    // handle().
    explicit AnsweringApplication(TQevAppInstances& instances, QByteArray packet)
        : instances_(instances), packet_(std::move(packet)),
          window_(QString(), kInterAppWindowClass,
                  [this](MessageId m, WParam w, LParam l) { handle(m, w, l); }) {}
    QByteArray asked;

private:
    // Ignores everything except a request. It keeps the request bytes in asked and replies with a
    // 16-byte header followed by the packet. The header holds 0x2011 in the first two bytes and
    // the packet length at offset 8, both little-endian. The reply goes to the window whose handle
    // arrived in w.
    void handle(MessageId m, WParam w, LParam l) {
        if (TQevAppInstances::GetCopyDataKind(m, w, l, window_.handle()) != kCopyDataRequest)
            return;
        asked = TQevAppInstances::GetCopyDataBytes(m, l);
        QByteArray answer(16, '\0');
        qToLittleEndian<quint16>(0x2011, answer.data());
        qToLittleEndian<quint32>(quint32(packet_.size()), answer.data() + 8);
        instances_.SendCopyData(kInterAppWindowClass, kCopyDataAnswer, answer + packet_,
                                window_.handle(), WindowHandle(w));
    }
    TQevAppInstances& instances_;
    QByteArray packet_;
    MessageWindow window_;
};

TEST_F(CdsComponents, AnotherApplicationAnswersThroughTheProvider) {
    // This process stands for the registered main application.
    {
        auto region = SharedRegion::open(QStringLiteral("QEV__Map"), 612354);
        ASSERT_TRUE(region);
        // Writes 1 at offset 0 and this process's id at offset 2, both little-endian.
        qToLittleEndian<quint16>(1, region->data());
        qToLittleEndian<quint32>(quint32(QCoreApplication::applicationPid()), region->data() + 2);
    }
    AnsweringApplication app(*instances, people({"Remoto"}));
    TInterAppProvider provider(*instances);
    provider.AppFormName = QStringLiteral("frmFlota");
    provider.DataSetName = QStringLiteral("cdsGente");
    const QVariant answer = provider.GetRecords();
    // The request carries the form name and the dataset name, each followed by CR LF. The answer
    // is the packet alone, without the header.
    EXPECT_EQ(app.asked, QByteArray("frmFlota\r\ncdsGente\r\n"));
    ASSERT_EQ(answer.typeId(), QMetaType::QByteArray);
    EXPECT_EQ(answer.toByteArray(), people({"Remoto"}));

    // A table with a form name no form of this program has asks the others.
    ASSERT_TRUE(run(QStringLiteral("<TfrxCDSTable Name=\"T\" FormName=\"frmFlota\" "
                                   "CDSName=\"cdsGente\"/>")))
        << report.error().toStdString();
    EXPECT_EQ(textsOf(report), QStringLiteral("Remoto"));

    // No names, or design mode: nobody is asked.
    TInterAppProvider unnamed(*instances);
    // With no names set, GetRecords returns an invalid QVariant.
    EXPECT_FALSE(unnamed.GetRecords().isValid());
    // The second argument, true, puts the provider in design mode. The check below shows that
    // nothing is sent even with both names set.
    TInterAppProvider designing(*instances, true);
    designing.AppFormName = QStringLiteral("a");
    designing.DataSetName = QStringLiteral("b");
    app.asked.clear();
    EXPECT_FALSE(designing.GetRecords().isValid());
    EXPECT_TRUE(app.asked.isEmpty());
}

} // namespace

#include "CdsComponentsTest.moc"
