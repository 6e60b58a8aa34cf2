// The report data pipeline: the server's answer cut into datasets, the files
// and "Schema.ini" written to the report folder, the report datasets built
// from them, the master-detail link and the column aliases of a query.

#include "tests/platform/report/ReportTestSupport.h"
#include "tests/reports/DialogTexts.h"
#include "tests/support/TestEnv.h"

#include "platform/report/Report.h"
#include "platform/report/ReportExport.h"
#include "reports/uCommonReportFunctions.h"
#include "session/IDialogs.h"

#include <QDir>
#include <QFile>
#include <QProcess>

using namespace qev;
using namespace qev::reports;

namespace {

// Returns the whole file, or the marker "<missing>" when it cannot be opened, so a comparison
// fails visibly instead of matching an empty expected content.
QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Text in the Windows code page: "§" is the byte 0xA7, "¨" 0xA8.
QByteArray Ansi(const char* utf8) {
    // Each UTF-16 unit is cut to its low byte, which gives the single-byte form only for
    // characters up to U+00FF; every text passed in here keeps to those.
    QByteArray bytes;
    for (const QChar c : QString::fromUtf8(utf8))
        bytes.append(char(c.unicode()));
    return bytes;
}

// Walks the dataset from its first record to eof and collects the field as text; the cursor is
// left at eof.
QStringList Column(report::DataSet& set, const QString& field) {
    QStringList values;
    // first() rewinds on every call, so calling Column twice while the same master row is current
    // gives the same list.
    for (set.first(); !set.eof(); set.next())
        values.append(set.value(field).toString());
    return values;
}

// Each test gets the report folder and a scripted dialog set that records every message;
// messages() turns the recorded calls into texts, so an empty list means nothing was shown.
class ReportPipelineTest : public qevtest::Test {
protected:
    void SetUp() override {
        qevtest::Test::SetUp();
        // The base SetUp runs first, before the report folder is asked for.
        folder = GetReportFolder();
    }
    QByteArray file(const QString& name) { return FileBytes(QDir(folder).filePath(name)); }
    QStringList messages() const { return DialogTexts(dialogs); }

    // Kept for the whole test, so calls pile up across the cases of one test unless cleared, as
    // the no-results test does.
    ScopedScriptedDialogs dialogs;
    QString folder;
};

// The folder must end with "/QEVTRAK/REP/" including the trailing slash, and must already exist
// when the fixture hands it over.
TEST_F(ReportPipelineTest, ReportFolderIsRepBelowQevtrakInTheCacheFolder) {
    EXPECT_TRUE(folder.endsWith(QStringLiteral("/QEVTRAK/REP/"))) << folder.toStdString();
    EXPECT_TRUE(QDir(folder).exists());
    // Equality with the base folder plus "REP/" holds only if GetReportBaseFolder itself ends with
    // a slash.
    EXPECT_EQ(GetReportBaseFolder() + QStringLiteral("REP/"), folder);
}

// The master is given "Matrícula§§Fecha": the empty middle name comes out as "Col2 Memo", so a
// column without a name is named after its position.
TEST_F(ReportPipelineTest, SchemaIniHoldsOneSectionPerFileInTheWindowsCodePage) {
    ASSERT_TRUE(WriteSchemaIni(folder, kMasterDataSet, QStringLiteral("Matrícula§§Fecha")));
    // An empty column list for a detail writes the fixed set of fifty TIXCOL columns instead.
    ASSERT_TRUE(WriteSchemaIni(folder, QStringLiteral("DSN_DetailData1"), QString()));
    // A section already there is left as it stands.
    ASSERT_TRUE(WriteSchemaIni(folder, kMasterDataSet, QStringLiteral("Otra")));

    // Because the later "Otra" call left the master section alone, Col1 is still "Matrícula"; the
    // bytes are compared in the single-byte form Ansi builds.
    QByteArray expected =
        Ansi("[DSN_MasterData.txt]\r\nFormat=Delimited(§)\r\nColNameHeader=True\r\n"
             "MaxScanRows=0\r\nCharacterSet=ANSI\r\nCol1=Matrícula Memo\r\n"
             "Col2=Col2 Memo\r\nCol3=Fecha Memo\r\n"
             "[DSN_DetailData1.txt]\r\nFormat=Delimited(§)\r\nColNameHeader=True\r\n"
             "MaxScanRows=0\r\nCharacterSet=ANSI\r\n");
    // Only the first four detail columns are text of width 255; columns 5 to 49 are memos.
    for (int n = 1; n <= 4; ++n)
        expected += "Col" + QByteArray::number(n) + "=TIXCOL_" + QByteArray::number(n) +
                    " Text Width 255\r\n";
    for (int n = 5; n <= 49; ++n)
        expected +=
            "Col" + QByteArray::number(n) + "=TIXCOL_" + QByteArray::number(n) + " Memo\r\n";
    // The fiftieth column is the only integer one, which ReadSchemaColumns reports below as
    // FieldType::Integer.
    expected += "Col50=TIXCOL_50 integer\r\n";
    EXPECT_EQ(file(QStringLiteral("Schema.ini")), expected);

    // Reading back is zero-based: index 3 is TIXCOL_4 and index 49 the integer column.
    const auto columns = ReadSchemaColumns(folder, QStringLiteral("DSN_DetailData1"));
    ASSERT_EQ(columns.size(), 50u);
    EXPECT_EQ(columns[3].name, QStringLiteral("TIXCOL_4"));
    EXPECT_EQ(columns[49].type, report::FieldType::Integer);
    // The master's second column reads back under its generated name "Col2", not as an empty name.
    EXPECT_EQ(ReadSchemaColumns(folder, kMasterDataSet)[1].name, QStringLiteral("Col2"));

    // After DeleteSchemaIni the file itself is gone, not just emptied.
    DeleteSchemaIni(folder);
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("Schema.ini"))));
}

// In an answer, "#COLUMN#" separates values, "#ROW#" records and "#DATASET#" result sets, and the
// text before the first "#ROW#" is the header; on disk values are joined by "§" and records by
// "\r\n".
TEST_F(ReportPipelineTest, EachResultSetBecomesTheFileOfItsDataSet) {
    // The expected header of a detail file written with no records: the TIX column list alone.
    const QString tix = TixColumnList();
    const struct {
        const char* answer;
        const char* file;
        const char* content; // "" for the header-only file of an absent dataset
    } cases[] = {
        // The master is named by its first record, after two characters.
        {"h1#COLUMN#h2#ROW#00DSN_MasterData#COLUMN#x", "DSN_MasterData.txt",
         "h1§h2\r\n00DSN_MasterData§x"},
        // A detail by the digit after the first "DSN_DetailData".
        {"a#COLUMN#b#ROW#DSN_DetailData12#COLUMN#1", "DSN_DetailData1.txt",
         "a§b\r\nDSN_DetailData12§1"},
        {"a#ROW#DSN_DetailData0", "DSN_DetailData0.txt", nullptr},
        {"a#ROW#DSN_DetailDataX", "DSN_DetailData1.txt", ""},
        // Empty records are dropped, an empty header line is kept.
        {"#ROW#xxDSN_MasterData#ROW##ROW#yy", "DSN_MasterData.txt", "\r\nxxDSN_MasterData\r\nyy"},
        // Line breaks and double quotes inside values.
        {"c#ROW#00DSN_MasterData#COLUMN#dos\r\nlíneas \"ya\"\nfin", "DSN_MasterData.txt",
         "c\r\n00DSN_MasterData§dos ¨líneas 'ya'¨fin"},
        // Several result sets.
        {"m#ROW#00DSN_MasterData#DATASET##DATASET#d#ROW#DSN_DetailData3", "DSN_DetailData3.txt",
         "d\r\nDSN_DetailData3"},
    };
    // Each case loads into a fresh ReportDataSets over the same folder, once written to disk and
    // once kept in memory.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        ReportDataSets sets(folder);
        sets.load(QString::fromUtf8(c.answer));
        const QString path = QDir(folder).filePath(QString::fromUtf8(c.file));
        // A null content means no such file may exist (DSN_DetailData0 is never a detail file), an
        // empty one means the header-only TIX file, anything else the exact bytes.
        if (!c.content)
            EXPECT_FALSE(QFile::exists(path));
        else if (!*c.content)
            EXPECT_EQ(FileBytes(path), Ansi(tix.toUtf8().constData()));
        else
            EXPECT_EQ(FileBytes(path), Ansi(c.content));
        // Kept in memory, the same reading makes the same file.
        ReportDataSets kept;
        // Built without a folder, the datasets keep each file in files(), keyed by file name, and
        // the bytes must equal what the folder version wrote.
        kept.load(QString::fromUtf8(c.answer));
        // For DSN_DetailData0 no entry may exist either, matching the absent file on disk.
        const auto file = kept.files().find(QString::fromUtf8(c.file));
        if (!c.content)
            EXPECT_TRUE(file == kept.files().end());
        else if (file == kept.files().end())
            ADD_FAILURE() << "not kept: " << c.file;
        else
            EXPECT_EQ(file->second, FileBytes(path));
    }
}

// Unlike the file, the values in memory keep "§" and "¨" as given; only "\r\n" becomes " \r", "\n"
// becomes "\r" and double quotes become single ones.
TEST_F(ReportPipelineTest, ValuesReachTheReportAsTheyWereOnlyLineBreaksAndQuotesChange) {
    ReportDataSets sets(folder);
    ASSERT_TRUE(sets.load(QStringLiteral("A#COLUMN#B#ROW#00DSN_MasterData#COLUMN#uno\r\ndos"
                                         "#ROW#00DSN_MasterData#COLUMN#a§b¨c \"d\"\ne")));
    report::MemoryDataSet* master = sets.find(kMasterDataSet);
    ASSERT_TRUE(master);
    // Field "B" exists because the header line names the columns; the first column holds the
    // dataset name "00DSN_MasterData".
    EXPECT_EQ(Column(*master, QStringLiteral("B")),
              (QStringList{QStringLiteral("uno \rdos"), QStringLiteral("a§b¨c 'd'\re")}));
    // A clean load shows no dialog at all.
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
}

// ReadShownValue chooses a type only when the whole text fits it: "-7" is an integer but "007"
// stays text, "322,00" reads as 322.0, dates and times must be real ones (31/02 and 25:00 stay
// text), and date-times come out in UTC.
TEST(ShownValues, ATextShowsTheTypeOfItsValue) {
    using T = report::FieldType;
    const struct Case {
        const char* text;
        T type;
        QVariant value;
    } cases[] = {
        {"104", T::Integer, qlonglong(104)},
        {"-7", T::Integer, qlonglong(-7)},
        {"0", T::Integer, qlonglong(0)},
        {"3.25", T::Float, 3.25},
        {"322,00", T::Float, 322.0},
        {"322,00 €", T::Currency, 322.0},
        {"$12.5", T::Currency, 12.5},
        {"TRUE", T::Boolean, true},
        {"2026-12-13", T::Date, QDate(2026, 12, 13)},
        {"13/12/2026", T::Date, QDate(2026, 12, 13)},
        {"13.12.2026,10:30", T::DateTime, QDateTime(QDate(2026, 12, 13), QTime(10, 30), Qt::UTC)},
        {"2026-12-13 10:30:15", T::DateTime,
         QDateTime(QDate(2026, 12, 13), QTime(10, 30, 15), Qt::UTC)},
        {"2026-12-13T10:30:15.250", T::DateTime,
         QDateTime(QDate(2026, 12, 13), QTime(10, 30, 15, 250), Qt::UTC)},
        {"08:05", T::Time, QTime(8, 5)},
        // Identifiers and what only looks like a value stay text.
        {"356938035643809", T::String, "356938035643809"}, // an IMEI
        {"007", T::String, "007"},
        {"1234ABC", T::String, "1234ABC"},
        {"1.234,56", T::String, "1.234,56"},
        {"31/02/2026", T::String, "31/02/2026"},
        {"25:00", T::String, "25:00"},
        {"12 €€", T::String, "12 €€"},
        {"", T::String, ""},
    };
    // Type and value are both checked, so an integer must arrive as qlonglong and a date-only text
    // as a QDate.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ShownValue v = ReadShownValue(QString::fromUtf8(c.text));
        EXPECT_EQ(v.type, c.type);
        EXPECT_EQ(v.value, c.value);
    }
}

// A column takes a type only when all its non-empty values show that type: N holds 30, 104 and an
// empty value and is Integer, Km mixes 12.5, 3 and 0.5 and is Float, while Codigo turns String
// because of "007" and Mezcla because of "uno".
TEST_F(ReportPipelineTest, ColumnsTakeTheTypeAllTheirValuesShowAndTotalsUseIt) {
    using T = report::FieldType;
    // These names replace the header line's "o", "n", "k"…, which is why the values are looked up
    // below as "Fecha" and "Km".
    ASSERT_TRUE(WriteSchemaIni(folder, kMasterDataSet,
                               QStringLiteral("Origen§N§Km§Fecha§IMEI§Codigo§Vacio§Mezcla")));
    ReportDataSets sets(folder);
    ASSERT_TRUE(sets.load(QStringLiteral(
        "o#COLUMN#n#COLUMN#k#COLUMN#f#COLUMN#i#COLUMN#c#COLUMN#v#COLUMN#m"
        "#ROW#00DSN_MasterData#COLUMN#30#COLUMN#12.5#COLUMN#2026-12-13 10:00:00#COLUMN#"
        "356938035643809#COLUMN#12#COLUMN##COLUMN#1"
        "#ROW#00DSN_MasterData#COLUMN#104#COLUMN#3#COLUMN#2026-12-12#COLUMN#"
        "356938035643817#COLUMN#007#COLUMN##COLUMN#uno"
        "#ROW#00DSN_MasterData#COLUMN##COLUMN#0.5#COLUMN##COLUMN#"
        "356938035643825#COLUMN#3#COLUMN##COLUMN#2")));
    report::MemoryDataSet* master = sets.find(kMasterDataSet);
    ASSERT_TRUE(master);
    // Vacio holds only empty values and stays String; IMEI has fifteen digits and stays String
    // like the IMEI case above.
    const std::vector<T> types{T::String, T::Integer, T::Float,  T::DateTime,
                               T::String, T::String,  T::String, T::String};
    for (int f = 0; f < int(types.size()); ++f)
        EXPECT_EQ(master->fieldType(f), types[size_t(f)]) << master->fieldName(f).toStdString();
    master->first();
    EXPECT_EQ(master->value(QStringLiteral("Fecha")),
              QVariant(QDateTime(QDate(2026, 12, 13), QTime(10, 0), Qt::UTC)));
    EXPECT_EQ(master->value(QStringLiteral("Km")), QVariant(12.5));
    master->next();
    // A date-only value in a DateTime column becomes that date at midnight UTC.
    EXPECT_EQ(master->value(QStringLiteral("Fecha")),
              QVariant(QDateTime(QDate(2026, 12, 12), QTime(0, 0), Qt::UTC)));
    // In a Float column the integer text "3" arrives as the double 3.0.
    EXPECT_EQ(master->value(QStringLiteral("Km")), QVariant(3.0)); // among numbers
    EXPECT_EQ(master->value(QStringLiteral("Codigo")), QVariant(QStringLiteral("007")));
    master->next();
    // An empty value is a null variant, not 0 or an empty string.
    EXPECT_TRUE(master->value(QStringLiteral("N")).isNull()); // empty: no value

    // Totals and comparisons over the typed columns, as a report computes them.
    report::Report report;
    // Attached datasets are reachable under their names with an "frx" prefix, as the band's
    // DataSet attribute uses them.
    sets.attachTo(report);
    QString error;
    // The text is HTML-escaped because it holds quotes and angle brackets that would break the XML
    // attribute.
    ASSERT_TRUE(report.load(
        QStringLiteral(
            "<TfrxReport><TfrxReportPage Name=\"P\"><TfrxMasterData Name=\"M\" Height=\"20\" "
            "DataSet=\"frxDSN_MasterData\"/><TfrxReportSummary Name=\"S\" Top=\"40\" "
            "Height=\"20\"><TfrxMemoView Name=\"T\" Width=\"600\" Text=\"%1\"/>"
            "</TfrxReportSummary></TfrxReportPage></TfrxReport>")
            .arg(QStringLiteral("[Min(<frxDSN_MasterData.\"N\">, M)] [Max(<frxDSN_MasterData."
                                "\"N\">, M)] [Sum(<frxDSN_MasterData.\"Km\">, M)] "
                                "[Max(<frxDSN_MasterData.\"Fecha\">, M)]")
                     .toHtmlEscaped()),
        &error))
        << error.toStdString();
    ASSERT_TRUE(report.prepare()) << report.error().toStdString();
    QStringList texts;
    for (const report::PreparedPage& page : report.preparedPages())
        for (const report::DisplayItem& item : page.items)
            texts << item.text;
    // Typed totals: Min and Max of N give 30 and 104 (as texts "104" would sort first) with the
    // null row skipped, Sum of Km is 12.5 + 3 + 0.5 = 16, and Max of Fecha is the 13th at 10:00.
    EXPECT_EQ(texts, QStringList{QStringLiteral("30 104 16 13/12/2026 10:00:00")});
    // Detaching leaves the report without the datasets, as the lone-master test checks by name
    // count.
    sets.detachFrom(report);
}

// The details of each master row in their own order (TIXCOL_3), with their
// place in the detail's file (the 50th column numbers them).
TEST_F(ReportPipelineTest, DetailsFollowTheirMaster) {
    // Each case gives one list of TIXCOL_3 values and one of TIXCOL_50 record numbers per master
    // row, in master order.
    const struct {
        const char* why;
        const char* masterColumns; // the query's aliases, written first when given
        const char* answer;
        QString key; // the master's fourth column, which the details name
        report::FieldType keyType;
        QList<QStringList> details, numbers; // for each master row
    } cases[] = {
        {"by a date",
         nullptr,
         "o#COLUMN#d#COLUMN#n#COLUMN#k"
         "#ROW#00DSN_MasterData#COLUMN#x#COLUMN#2#COLUMN#2026-12-13"
         "#DATASET#o#COLUMN#k#COLUMN#t"
         "#ROW#DSN_DetailData1#COLUMN#2026-12-13#COLUMN#a"
         "#ROW#DSN_DetailData1#COLUMN#2026-12-14#COLUMN#b",
         QStringLiteral("k"),
         report::FieldType::Date,
         {{"a"}},
         {{"1"}}},
        {"by column position when the master has aliases",
         "Origen§Nombre§Fecha§Matricula",
         "o#COLUMN#n#COLUMN#f#COLUMN#p"
         "#ROW#00DSN_MasterData#COLUMN#Uno#COLUMN#1#COLUMN#1111AAA"
         "#ROW#00DSN_MasterData#COLUMN#Dos#COLUMN#2#COLUMN#2222BBB"
         "#DATASET#o#COLUMN#p#COLUMN#v"
         "#ROW#DSN_DetailData1#COLUMN#2222BBB#COLUMN#b1"
         "#ROW#DSN_DetailData1#COLUMN#1111AAA#COLUMN#a1"
         "#ROW#DSN_DetailData1#COLUMN#2222BBB#COLUMN#b2",
         QStringLiteral("Matricula"),
         report::FieldType::String,
         {{"a1"}, {"b1", "b2"}},
         {{"2"}, {"1", "3"}}},
    };
    // In both cases the master's fourth column is matched against the detail's second: a date in
    // the first, a plate under an alias in the second, where the detail header calls that column
    // "p".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Removing Schema.ini first keeps the second case's aliases from naming the first case's
        // master, which must fall back to the header name "k".
        QFile::remove(QDir(folder).filePath(QStringLiteral("Schema.ini")));
        if (c.masterColumns) {
            ASSERT_TRUE(WriteSchemaIni(folder, kMasterDataSet, QString::fromUtf8(c.masterColumns)));
        }
        ReportDataSets sets(folder);
        ASSERT_TRUE(sets.load(QString::fromUtf8(c.answer)));
        report::MemoryDataSet* master = sets.find(kMasterDataSet);
        report::MemoryDataSet* detail = sets.find(QStringLiteral("DSN_DetailData1"));
        ASSERT_TRUE(master && detail);
        // With aliases the fourth name is "Matricula" even though the answer's header says "p";
        // without them it is the header's "k".
        EXPECT_EQ(master->fieldName(3), c.key);
        EXPECT_EQ(master->fieldType(3), c.keyType);
        // One expected list per master row, so a wrong row count would make the indexing below run
        // out of range.
        ASSERT_EQ(master->recordCount(), c.details.size());
        int row = 0;
        // Moving the master changes which detail records Column sees; the 2026-12-14 detail of the
        // first case matches no master row and never appears.
        for (master->first(); !master->eof(); master->next(), ++row) {
            EXPECT_EQ(Column(*detail, QStringLiteral("TIXCOL_3")), c.details[row]) << row;
            EXPECT_EQ(Column(*detail, QStringLiteral("TIXCOL_50")), c.numbers[row]) << row;
        }
        // The detail's file is described too, so other readers see its columns.
        EXPECT_EQ(ReadSchemaColumns(folder, QStringLiteral("DSN_DetailData1")).size(), 50u);
        // The link and the typing must not show any dialog.
        EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
    }
}

// The items of the report prepared over the run's datasets: a master band
// M with the master's views, a detail band D under it with the detail's, and
// a summary with the views given last (each view: its name and its text).
std::vector<report::DisplayItem> Prepared(const ReportDataSets& sets,
                                          const std::vector<std::pair<QString, QString>>& master,
                                          const std::vector<std::pair<QString, QString>>& detail,
                                          const std::vector<std::pair<QString, QString>>& summary) {
    // Each view is placed 160 units right of the previous one and is 150 wide, so the views of a
    // band never overlap; texts are HTML-escaped for the attribute.
    const auto views = [](const std::vector<std::pair<QString, QString>>& list) {
        QString out;
        double left = 0;
        for (const auto& [name, text] : list) {
            out += QStringLiteral("<TfrxMemoView Name=\"%1\" Left=\"%2\" Width=\"150\" "
                                  "Height=\"18\" Text=\"%3\"/>")
                       .arg(name)
                       .arg(left)
                       .arg(text.toHtmlEscaped());
            left += 160;
        }
        return out;
    };
    // EXPECT rather than ASSERT is used in this helper because a gtest ASSERT needs a function
    // returning void.
    report::Report report;
    // Attached before load, so the "frxDSN_MasterData" and "frxDSN_DetailData1" names in the XML
    // name attached datasets.
    sets.attachTo(report);
    QString error;
    EXPECT_TRUE(report.load(
        QStringLiteral(
            "<TfrxReport><TfrxReportPage Name=\"P\"><TfrxMasterData Name=\"M\" Height=\"20\" "
            "DataSet=\"frxDSN_MasterData\">%1</TfrxMasterData><TfrxDetailData Name=\"D\" "
            "Top=\"30\" Height=\"20\" DataSet=\"frxDSN_DetailData1\">%2</TfrxDetailData>"
            "<TfrxReportSummary Name=\"S\" Top=\"60\" Height=\"20\">%3</TfrxReportSummary>"
            "</TfrxReportPage></TfrxReport>")
            .arg(views(master), views(detail), views(summary)),
        &error))
        << error.toStdString();
    // Band D sits under M at Top 30, and the summary at Top 60 after both.
    EXPECT_TRUE(report.prepare()) << report.error().toStdString();
    std::vector<report::DisplayItem> items;
    for (const report::PreparedPage& page : report.preparedPages())
        items.insert(items.end(), page.items.begin(), page.items.end());
    // The items are copied out before detaching, then returned as one list across all prepared
    // pages.
    sets.detachFrom(report);
    return items;
}

// Keeps the texts of one view, in the order the pages list them, one per printed band.
QStringList Texts(const std::vector<report::DisplayItem>& items, const QString& source) {
    QStringList texts;
    for (const report::DisplayItem& item : items)
        if (item.source == source)
            texts.append(item.text);
    return texts;
}

TEST_F(ReportPipelineTest, AClockTimeWrittenWithoutSecondsPrintsAsWrittenInEveryColumn) {
    // Hours in a master column the query names, and in a detail's third and
    // fifth columns; the sixth has seconds. The details follow their master
    // by the master's fourth column.
    ASSERT_TRUE(WriteSchemaIni(folder, kMasterDataSet, QStringLiteral("Origen§Nombre§Hora§Clave")));
    // Master Hora holds "10:10" and "09:05"; detail TIXCOL_3 holds times, TIXCOL_4 numbers and
    // TIXCOL_5 and TIXCOL_6 times with empty values in the last row.
    ReportDataSets sets(folder);
    ASSERT_TRUE(sets.load(QStringLiteral(
        "o#COLUMN#n#COLUMN#h#COLUMN#k"
        "#ROW#00DSN_MasterData#COLUMN#Uno#COLUMN#10:10#COLUMN#2026-12-13"
        "#ROW#00DSN_MasterData#COLUMN#Dos#COLUMN#09:05#COLUMN#2026-12-14"
        "#DATASET#o#COLUMN#k#COLUMN#h#COLUMN#c#COLUMN#h5#COLUMN#s"
        "#ROW#DSN_DetailData1#COLUMN#2026-12-13#COLUMN#10:10#COLUMN#12.50#COLUMN#9:05"
        "#COLUMN#10:10:15"
        "#ROW#DSN_DetailData1#COLUMN#2026-12-13#COLUMN#23:59#COLUMN#3#COLUMN#10:30"
        "#COLUMN#08:00:00"
        "#ROW#DSN_DetailData1#COLUMN#2026-12-14#COLUMN#00:00#COLUMN#7#COLUMN##COLUMN#")));
    report::MemoryDataSet* master = sets.find(kMasterDataSet);
    report::MemoryDataSet* detail = sets.find(QStringLiteral("DSN_DetailData1"));
    ASSERT_TRUE(master && detail);
    using T = report::FieldType;
    // A time written as hh:mm makes a Time column, both under a query alias and in a detail's
    // TIXCOL position.
    EXPECT_EQ(master->fieldType(2), T::Time);
    for (const int f : {2, 4, 5})
        EXPECT_EQ(detail->fieldType(f), T::Time) << f;
    EXPECT_EQ(detail->fieldType(1), T::Date);
    EXPECT_EQ(detail->fieldType(3), T::Float);

    // Indexes given to fieldType above are zero-based, while the TIXCOL names here count from 1:
    // TIXCOL_3 is field 2.
    const QString d = QStringLiteral("frxDSN_DetailData1.\"TIXCOL_%1\"");
    const auto items =
        Prepared(sets, {{"MHora", "[frxDSN_MasterData.\"Hora\"]"}},
                 {{"D3", "[" + d.arg(3) + "]"},
                  {"D5", "[" + d.arg(5) + "]"},
                  {"D6", "[" + d.arg(6) + "]"},
                  {"Texto", "a las [" + d.arg(3) + "], [VarToStr(<" + d.arg(5) + ">) + ' h']"}},
                 // Compared as times: 10:30 comes after 9:05.
                 {{"Tope", "[Max(<" + d.arg(5) + ">, D)] [Min(<" + d.arg(3) + ">, D)]"}});
    // Printed as written: "09:05" keeps its leading zero and "9:05" stays without one, and seconds
    // appear only where the value had them.
    EXPECT_EQ(Texts(items, "MHora"), (QStringList{"10:10", "09:05"}));
    EXPECT_EQ(Texts(items, "D3"), (QStringList{"10:10", "23:59", "00:00"}));
    // An empty time prints as an empty text, not as midnight.
    EXPECT_EQ(Texts(items, "D5"), (QStringList{"9:05", "10:30", ""}));
    EXPECT_EQ(Texts(items, "D6"), (QStringList{"10:10:15", "08:00:00", ""}));
    // VarToStr of the empty value gives "", which leaves two blanks in "a las 00:00,  h".
    EXPECT_EQ(Texts(items, "Texto"),
              (QStringList{"a las 10:10, 9:05 h", "a las 23:59, 10:30 h", "a las 00:00,  h"}));
    // Max over TIXCOL_5 is 10:30 because the values compare as times (as texts "9:05" would win),
    // and Min over TIXCOL_3 is 00:00.
    EXPECT_EQ(Texts(items, "Tope"), QStringList{"10:30 00:00"});
    // A spreadsheet's cell of the hour is a time shown as the page shows it.
    for (const report::DisplayItem& item : items)
        if (item.source == QLatin1String("D3") || item.source == QLatin1String("MHora")) {
            // Checked on every printed item of D3 and MHora, one per row.
            EXPECT_EQ(item.valueType, report::DisplayItem::Date) << item.text.toStdString();
            EXPECT_EQ(item.formatKind, 2) << item.text.toStdString();
            EXPECT_EQ(item.format, QStringLiteral("hh:nn")) << item.text.toStdString();
        }
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
}

TEST_F(ReportPipelineTest, NumbersInAnyColumnOfADetailAreNumbers) {
    // The same numbers in the detail's third, fourth and fifth columns.
    ReportDataSets sets(folder);
    // The detail values are in the third, fourth and fifth columns; only the fourth holds "30,5".
    ASSERT_TRUE(sets.load(
        QStringLiteral("o#COLUMN#d#COLUMN#n#COLUMN#k"
                       "#ROW#00DSN_MasterData#COLUMN#x#COLUMN#2#COLUMN#1111AAA"
                       "#DATASET#o#COLUMN#k#COLUMN#a#COLUMN#b#COLUMN#c"
                       "#ROW#DSN_DetailData1#COLUMN#1111AAA#COLUMN#104#COLUMN#104#COLUMN#104"
                       "#ROW#DSN_DetailData1#COLUMN#1111AAA#COLUMN#999#COLUMN#999#COLUMN#999"
                       "#ROW#DSN_DetailData1#COLUMN#1111AAA#COLUMN#30#COLUMN#30,5#COLUMN#30")));
    report::MemoryDataSet* detail = sets.find(QStringLiteral("DSN_DetailData1"));
    ASSERT_TRUE(detail);
    using T = report::FieldType;
    // 104, 999 and 30 make an Integer column, while the comma decimal "30,5" makes TIXCOL_4 Float.
    EXPECT_EQ(detail->fieldType(2), T::Integer);
    EXPECT_EQ(detail->fieldType(3), T::Float);
    EXPECT_EQ(detail->fieldType(4), T::Integer);

    const QString d = QStringLiteral("<frxDSN_DetailData1.\"TIXCOL_%1\">");
    std::vector<std::pair<QString, QString>> totals;
    for (int n = 3; n <= 5; ++n)
        totals.push_back({QStringLiteral("T%1").arg(n),
                          QStringLiteral("Max=[Max(%1, D)] Min=[Min(%1, D)]").arg(d.arg(n))});
    const auto items =
        Prepared(sets, {}, {{"D3", "[" + d.arg(3) + "]"}, {"D4", "[" + d.arg(4) + "]"}}, totals);
    // Numeric comparison gives Min 30; as texts "104" would come before "30".
    EXPECT_EQ(Texts(items, "T3"), QStringList{"Max=999 Min=30"});
    // The minimum prints as written, "30,5", with its comma.
    EXPECT_EQ(Texts(items, "T4"), QStringList{"Max=999 Min=30,5"});
    EXPECT_EQ(Texts(items, "T5"), QStringList{"Max=999 Min=30"});

    // In a spreadsheet they are number cells.
    std::vector<report::PreparedPage> pages(1);
    pages[0].size = QSizeF(794, 1123);
    for (const report::DisplayItem& item : items)
        if (item.source.startsWith(QLatin1Char('D')))
            pages[0].items.push_back(item);
    const QString xlsx = QDir(folder).filePath(QStringLiteral("numeros.xlsx"));
    QString error;
    // exportPages writes the xlsx file from the given pages and puts the reason into error when it
    // fails.
    ASSERT_TRUE(report::exportPages(pages, u"xlsx", xlsx, &error)) << error.toStdString();
    // The workbook is read back with openpyxl, printing each cell's data type and value per row;
    // "n" is openpyxl's numeric type.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, openpyxl\n"
                                 "for row in openpyxl.load_workbook(sys.argv[1]).active"
                                 ".iter_rows():\n"
                                 "    print(' '.join(f'{c.data_type}:{c.value}' for c in row))\n"),
                  xlsx});
    // Fails the test if python3 does not finish within 60000 ms.
    ASSERT_TRUE(python.waitForFinished(60000));
    // Each row holds TIXCOL_3 and TIXCOL_4 side by side; "30,5" arrives as the number 30.5, and
    // stderr is printed if the rows differ.
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
              (QStringList{"n:104 n:104", "n:999 n:999", "n:30 n:30.5"}))
        << python.readAllStandardError().toStdString();
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
}

// With only a master in the answer, each of DSN_DetailData1 to DSN_DetailData9 still exists with
// kTixColumns fields and no records.
TEST_F(ReportPipelineTest, AMasterAloneStillGivesTheNineEmptyDetails) {
    ReportDataSets sets(folder);
    ASSERT_TRUE(sets.load(QStringLiteral("A#ROW#00DSN_MasterData")));
    for (int n = 1; n <= 9; ++n) {
        report::MemoryDataSet* detail = sets.find(kDetailDataSet + QString::number(n));
        ASSERT_TRUE(detail) << n;
        EXPECT_EQ(detail->fieldCount(), kTixColumns);
        EXPECT_EQ(detail->fieldName(49), QStringLiteral("TIXCOL_50"));
        EXPECT_EQ(detail->recordCount(), 0);
    }
    report::Report report;
    sets.attachTo(report);
    // Ten names after attaching: the master and the nine details.
    EXPECT_EQ(report.dataSetNames().size(), 10);
    EXPECT_TRUE(report.dataSet(QStringLiteral("frxDSN_DetailData9")));
    sets.detachFrom(report);
    EXPECT_TRUE(report.dataSetNames().isEmpty());
}

// With no master records, the master file is written from the Schema.ini names alone, with no line
// break after the header, and load still returns true.
TEST_F(ReportPipelineTest, AMissingMasterIsWrittenWithItsHeaderOnly) {
    ASSERT_TRUE(WriteSchemaIni(folder, kMasterDataSet, QStringLiteral("Matricula§Fecha")));
    ReportDataSets sets(folder);
    ASSERT_TRUE(sets.load(QStringLiteral("x#ROW#DSN_DetailData1")));
    EXPECT_EQ(file(QStringLiteral("DSN_MasterData.txt")), Ansi("Matricula§Fecha"));
    ASSERT_TRUE(sets.find(kMasterDataSet));
    // The in-memory master takes the same names, so field 1 is "Fecha".
    EXPECT_EQ(sets.find(kMasterDataSet)->fieldName(1), QStringLiteral("Fecha"));
    // The detail came before any master.
    EXPECT_EQ(messages(), QStringList{QStringLiteral("No se encuentra el dataset maestro: "
                                                     "cdsDSN_MasterData")});
}

// An empty answer, a header without records and a record naming no dataset each make load return
// false with the single message "No hay resultados.".
TEST_F(ReportPipelineTest, AnAnswerWithoutDataSaysThereAreNoResults) {
    for (const char* answer : {"", "a#COLUMN#b", "a#ROW#sin nombre"}) {
        SCOPED_TRACE(answer);
        // Cleared on every pass because the fixture's dialogs live through all three answers.
        dialogs.calls.clear();
        ReportDataSets sets(folder);
        EXPECT_FALSE(sets.load(QString::fromUtf8(answer)));
        EXPECT_EQ(messages(), QStringList{QStringLiteral("No hay resultados.")});
    }
}

TEST_F(ReportPipelineTest, AFileThatCannotBeWrittenIsReportedAndTheOthersGoOn) {
    // A folder in the master file's place.
    ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("DSN_MasterData.txt")));
    ReportDataSets sets(folder);
    // load still returns true when one file cannot be opened for writing, and the other datasets
    // are filled.
    EXPECT_TRUE(sets.load(QStringLiteral("a#ROW#00DSN_MasterData#DATASET#b#ROW#DSN_DetailData2")));
    // Two dialogs are expected; only the first, with its "Error" caption and the text naming the
    // table, is checked here.
    ASSERT_EQ(dialogs.calls.size(), 2u);
    EXPECT_TRUE(dialogs.calls[0].text.startsWith(
        QStringLiteral("Error al abrir la tabla \"DSN_MasterData.txt\": \r\r")));
    EXPECT_EQ(dialogs.calls[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(sets.find(QStringLiteral("DSN_DetailData2"))->recordCount(), 1);
}

// Only an "AS" at the outer level of the select list names a column: "AS int" inside CAST does
// not, "from" inside a name or a quoted text does not end the list, quotes and brackets are taken
// off, and blanks are trimmed.
TEST(SelectAliases, OnlyTheOuterSelectListsAliasesCount) {
    const struct {
        const char* sql;
        QStringList aliases;
    } cases[] = {
        {"SELECT a AS Uno, b FROM t", {"Uno"}},
        {"select count(x) as Total, max(y) AS Mayor from t", {"Total", "Mayor"}},
        {"SELECT (SELECT max(v) FROM w WHERE w.k = t.k) AS Ultimo, t.k AS Clave FROM t",
         {"Ultimo", "Clave"}},
        {"SELECT a AS Desde_fromage, b AS Dos FROM t", {"Desde_fromage", "Dos"}},
        {"SELECT date_from AS Inicio, 'from' AS Texto, b AS Dos\r\nFROM t",
         {"Inicio", "Texto", "Dos"}},
        {"SELECT CAST(a AS int) AS Numero FROM t", {"Numero"}},
        {"SELECT a AS \"Fecha de hoy\", b AS [Dos] FROM t", {"Fecha de hoy", "Dos"}},
        {"SELECT a AS Sin_from", {"Sin_from"}},
        // Blanks inside the quotes name no column of their own.
        {"SELECT a AS \" Uno \", b AS \"  \", c AS Tres FROM t", {"Uno", "Tres"}},
        {"SELECT a, b FROM t", {}},
        {"", {}},
    };
    // A query without aliases, and the empty text, give an empty list.
    for (const auto& c : cases)
        EXPECT_EQ(GetSelectAliases(QString::fromUtf8(c.sql)), c.aliases) << c.sql;
}

// QueryColumnsOf returns the aliases of the statement whose literal names the dataset, splitting
// statements at ";" only outside quoted texts.
TEST(SelectAliases, EachDatasetsColumnsComeFromTheStatementThatNamesIt) {
    // A ";" inside a quoted text does not end the statement.
    const QString sql = QStringLiteral(
        "SELECT '00DSN_MasterData' AS Origen, 'a;b' AS Texto, plate AS Matricula FROM v;\n"
        "SELECT 'DSN_DetailData2' AS Origen, plate AS Matricula, speed AS Velocidad FROM r");
    QStringList names;
    for (const QueryColumn& c : QueryColumnsOf(sql, QStringLiteral("DSN_DetailData2")))
        names << c.name;
    EXPECT_EQ(names, (QStringList{"Origen", "Matricula", "Velocidad"}));
    // A dataset named by no statement gives no columns.
    EXPECT_TRUE(QueryColumnsOf(sql, QStringLiteral("DSN_DetailData1")).empty());
    // Only details are listed; the statement naming the master is left out.
    EXPECT_EQ(DetailDataSetsNamed(sql), QStringList{"DSN_DetailData2"});
}

// Numbers where the expression alone makes them numbers, whatever the
// tables hold; a table's column or anything else stays a text.
TEST(SelectColumns, TheQueryTellsTheTypeOfCountsSumsCastsAndNumbers) {
    using report::FieldType;
    // Nested and bracketed calls take the type of what they wrap: MAX(COUNT(*)) and (COUNT(*)) are
    // Integer and ISNULL(SUM(...), 0) is Float, but any operator between two parts or an OVER
    // clause gives String.
    const struct {
        const char* expression;
        FieldType type;
    } cases[] = {
        {"COUNT(*)", FieldType::Integer},
        {"count(DISTINCT r.plate)", FieldType::Integer},
        {"DATEDIFF(minute, a, b)", FieldType::Integer},
        {"year(r.fecha)", FieldType::Integer},
        {"42", FieldType::Integer},
        {"-7", FieldType::Integer},
        {"SUM(r.speed)", FieldType::Float},
        {"Avg (r.speed)", FieldType::Float},
        {"ROUND(SUM(a) / 1000, 2)", FieldType::Float},
        {"12.5", FieldType::Float},
        {"CAST(r.speed AS int)", FieldType::Integer},
        {"CAST(r.speed AS DECIMAL(10, 2))", FieldType::Float},
        {"CONVERT(float, r.km)", FieldType::Float},
        {"ISNULL(SUM(r.km), 0)", FieldType::Float},
        {"MAX(COUNT(*))", FieldType::Integer},
        {"(COUNT(*))", FieldType::Integer},
        // Not known from the query alone, or not a number.
        {"r.speed", FieldType::String},
        {"MAX(r.speed)", FieldType::String},
        {"CAST(r.fecha AS date)", FieldType::String},
        {"CAST(r.speed AS varchar(10))", FieldType::String},
        {"'12'", FieldType::String},
        {"1234567890123", FieldType::String}, // an identifier's digits
        {"COUNT(a) + SUM(b)", FieldType::String},
        {"(a) + (b)", FieldType::String},
        {"SUM(a) OVER (PARTITION BY b)", FieldType::String},
        {"", FieldType::String},
    };
    // Both type and expression text are shown on a mismatch.
    for (const auto& c : cases)
        EXPECT_EQ(SelectExpressionType(QString::fromUtf8(c.expression)), c.type) << c.expression;
    // In a query: each aliased column with its expression's type.
    const auto columns =
        GetSelectColumns(QStringLiteral("SELECT v.plate AS Matricula,\r\n  COUNT(*) AS Lecturas, "
                                        "SUM(r.km) AS Km, 'a, b' AS Texto FROM v"));
    // The comma inside 'a, b' does not split the list, so there are four columns, not five.
    ASSERT_EQ(columns.size(), 4u);
    EXPECT_EQ(columns[0].type, FieldType::String);
    EXPECT_EQ(columns[1].type, FieldType::Integer);
    EXPECT_EQ(columns[2].type, FieldType::Float);
    EXPECT_EQ(columns[3].type, FieldType::String);
}

// The report card's designer: the master's columns as the query names and
// types them, a detail's TIXCOL columns captioned and typed by place, the last
// the record number.
TEST(DesignDataSet, TakesTheQuerysColumnsWithTheirTypes) {
    using report::FieldType;
    // The master design dataset takes exactly these columns with their names and types.
    const std::vector<QueryColumn> columns{{QStringLiteral("Matricula"), FieldType::String},
                                           {QStringLiteral("Lecturas"), FieldType::Integer}};
    const auto master = CreateDesignDataSet(columns);
    ASSERT_EQ(master->fieldCount(), 2);
    EXPECT_EQ(master->fieldName(1), QStringLiteral("Lecturas"));
    EXPECT_EQ(master->fieldType(1), FieldType::Integer);
    // A detail design dataset always has kTixColumns fields named TIXCOL_n; the query columns give
    // captions and types by position, columns past them are String, and the last is Integer.
    const auto detail = CreateDesignDataSet(columns, true);
    ASSERT_EQ(detail->fieldCount(), kTixColumns);
    EXPECT_EQ(detail->fieldName(1), QStringLiteral("TIXCOL_2"));
    EXPECT_EQ(detail->fieldCaption(1), QStringLiteral("Lecturas"));
    EXPECT_EQ(detail->fieldType(1), FieldType::Integer);
    EXPECT_EQ(detail->fieldType(2), FieldType::String);
    EXPECT_EQ(detail->fieldType(kTixColumns - 1), FieldType::Integer);
    // With no query columns even a master design dataset gets the full TIX set, with empty
    // captions.
    const auto untold = CreateDesignDataSet({});
    ASSERT_EQ(untold->fieldCount(), kTixColumns);
    EXPECT_EQ(untold->fieldCaption(0), QString());
}

// A null text gives no pieces, and empty pieces in the middle are kept, as Schema.ini needs for
// "Matrícula§§Fecha".
TEST(SplitColumnList, KeepsEmptyPiecesButTheLast) {
    const QString s = QStringLiteral("§");
    EXPECT_EQ(SplitColumnList(QString(), s), QStringList());
    EXPECT_EQ(SplitColumnList(QStringLiteral("a§§b"), s),
              (QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")}));
    // Only the last empty piece is dropped, so a trailing separator adds no column.
    EXPECT_EQ(SplitColumnList(QStringLiteral("a§b§"), s),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // A lone separator yields one empty piece: the piece before it is kept, the empty one after it
    // dropped.
    EXPECT_EQ(SplitColumnList(QStringLiteral("§"), s), QStringList{QString()});
    EXPECT_EQ(SplitColumnList(QStringLiteral("a#!b"), QStringLiteral("#!")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

} // namespace
