// Preparing reports: band layouts over memory datasets compared as lists of
// display items, and the script binding (objects, events, host functions,
// values, errors, the budget).

#include "ReportTestSupport.h"

#include "platform/report/Report.h"

#include <cmath>

using namespace qev::report;
using qev::script::Value;
using qev::script::ValueList;

namespace {

// The text items of the prepared pages as "page y text", y rounded, in order.
QStringList textLines(const Report& r) {
    // Pages are numbered from 1 because the counter is raised before each page's items are read.
    // Only Text items are kept, so lines and shapes never appear, and y is rounded to the nearest
    // whole pixel.
    QStringList out;
    int page = 0;
    for (const PreparedPage& p : r.preparedPages()) {
        ++page;
        for (const DisplayItem& it : p.items)
            if (it.kind == DisplayItem::Text)
                out << QStringLiteral("%1 %2 %3")
                           .arg(page)
                           .arg(std::lround(it.rect.top()))
                           .arg(it.text);
    }
    return out;
}

// Builds a memo view 300 wide and 20 high at the band's origin. The text is HTML-escaped so the
// quotes and angle brackets of expressions such as <DS."N"> fit inside the attribute. extra is
// pasted raw, so it must already be escaped, as the callers' &quot; shows.
QString memo(const char* name, const char* text, const char* extra = "") {
    return QStringLiteral("<TfrxMemoView Name=\"%1\" Left=\"0\" Top=\"0\" Width=\"300\" "
                          "Height=\"20\" Text=\"%2\" %3/>")
        .arg(QLatin1String(name), QString::fromUtf8(text).toHtmlEscaped(), QLatin1String(extra));
}

QString band(const char* cls, const char* name, int top, const QString& content,
             const char* extra = "") {
    // The first arg call fills both %1 slots with the class, so the closing tag matches the
    // opening one. Then %3 takes top, and %4 and %5 take the raw extra attributes and the content.
    return QStringLiteral("<%1 Name=\"%2\" Top=\"%3\" Height=\"20\" %4>%5</%1>")
        .arg(QLatin1String(cls), QLatin1String(name))
        .arg(top)
        .arg(QLatin1String(extra), content);
}

// A report page 100 mm high with 10 mm margins: the body runs from y 38 to
// 340, less the page footer's 20 when there is one.
QString design(const QString& bands, const QString& script = QStringLiteral("begin end."),
               const QString& more = QString()) {
    // Escapes the script into the ScriptText attribute and writes its line breaks as &#10;. A raw
    // newline inside an XML attribute is read back as a space, which would put the whole script on
    // one line and change the line numbers that errors name. more lands before the report page;
    // tests put variables, dialog pages and data pages there.
    return QStringLiteral("<TfrxReport ScriptText=\"%1\">%2<TfrxReportPage Name=\"Page1\" "
                          "PaperWidth=\"210\" PaperHeight=\"100\">%3</TfrxReportPage></TfrxReport>")
        .arg(script.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("&#10;")), more,
             bands);
}

// Each test gets a fresh fixture. DS has Id, Grupo and N, and DET has Master and Linea, both
// registered under the names the expressions use. Every message passed to the report's error
// handler is collected, so tests can check that none arrived.
class ReportPrepare : public ::testing::Test {
protected:
    void SetUp() override {
        ds.addField(QStringLiteral("Id"), FieldType::Integer);
        ds.addField(QStringLiteral("Grupo"));
        ds.addField(QStringLiteral("N"), FieldType::Integer);
        det.addField(QStringLiteral("Master"), FieldType::Integer);
        det.addField(QStringLiteral("Linea"));
        report.addDataSet(QStringLiteral("DS"), &ds);
        report.addDataSet(QStringLiteral("DET"), &det);
        report.setErrorHandler([this](const QString& m) { errors << m; });
    }
    // Record i holds Id i, the i-th group name (empty past the list's end, since
    // QStringList::value returns a default) and N = 10 × i. For example, rows(3, {"A","A","B"})
    // gives (1,A,10), (2,A,20), (3,B,30). Records are appended, so a second call adds to those
    // already there.
    void rows(int n, const QStringList& groups = {}) {
        for (int i = 1; i <= n; ++i)
            ds.appendRecord({i, groups.value(i - 1), i * 10});
    }
    // The load error goes into the failure message. As with any gtest ASSERT inside a helper, a
    // failure returns only from this helper, and the test goes on.
    void load(const QString& text) {
        QString error;
        ASSERT_TRUE(report.load(text, &error)) << error.toStdString();
    }
    // On failure the message shows both the report's own error and every message the error handler
    // collected.
    void prepare() {
        ASSERT_TRUE(report.prepare())
            << report.error().toStdString() << errors.join(QLatin1Char('\n')).toStdString();
    }

    MemoryDataSet ds, det;
    Report report;
    QStringList errors;
};

// Layout on page 1: the title is 30 high at 38, the header is at 68, then rows follow every 20
// pixels from 88. Row 11 ends at 308, and a 12th would end at 328, past the footer at 320. Page 2
// repeats the header at 38 and puts rows 12 to 15 at 58 to 118. The summary comes at 138, with the
// Sum of N 10 + 20 + … + 150 = 1200 over 15 rows. Both footers show the final page count of 2.
TEST_F(ReportPrepare, TitleHeadersFootersOnEachPageAndSummaryTotals) {
    rows(15);
    load(design(
        band("TfrxReportTitle", "Title", 0, memo("T", "Informe de flota"), "Height=\"30\"") +
        band("TfrxPageHeader", "Header", 40, memo("H", "Id")) +
        band("TfrxMasterData", "Master", 80, memo("M", "[DS.\"Id\"] [<DS.\"N\">]"),
             "DataSet=\"DS\"") +
        band("TfrxReportSummary", "Sum", 120,
             memo("S", "Total: [Sum(<DS.\"N\">, Master)] en [Count(Master)]")) +
        band("TfrxPageFooter", "Footer", 160, memo("F", "Página [Page#] de [TotalPages#]"))));
    prepare();
    QStringList expected = {"1 38 Informe de flota", "1 68 Id"};
    // Eleven rows fit under the title and header on page 1, the rest on page 2.
    for (int i = 1; i <= 11; ++i)
        expected << QStringLiteral("1 %1 %2 %3").arg(88 + 20 * (i - 1)).arg(i).arg(i * 10);
    expected << "1 320 Página 1 de 2"
             << "2 38 Id";
    for (int i = 12; i <= 15; ++i)
        expected << QStringLiteral("2 %1 %2 %3").arg(58 + 20 * (i - 12)).arg(i).arg(i * 10);
    expected << "2 138 Total: 1200 en 15"
             << "2 320 Página 2 de 2";
    EXPECT_EQ(textLines(report), expected);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    // The page's own bands are known as such (spreadsheets keep them once).
    QStringList bands;
    // Each item of page 2 is written as its source object and the number of its pageBand. The
    // header H gives 1, the data and summary items give 0, and the footer F gives 2.
    for (const DisplayItem& it : report.preparedPages()[1].items)
        bands << QStringLiteral("%1 %2").arg(it.source).arg(int(it.pageBand));
    EXPECT_EQ(bands, QStringList({"H 1", "M 0", "M 0", "M 0", "M 0", "S 0", "F 2"}));
}

// Page 1 starts rows at 58 under the header. Thirteen rows end at 318, and a 14th would end at
// 338, past the footer's top of 320. So page 1's footer shows 910 = 10 + … + 130, 13 rows, min 10
// and max 130. Page 2's footer covers N of 140, 150 and 5: sum 295, count 3, min 5, max 150. This
// shows the totals restart on each page.
TEST_F(ReportPrepare, PageFooterTotalsCountTheRowsOfTheirOwnPage) {
    rows(15);
    ds.appendRecord({16, QString(), 5}); // the least value comes last, on page 2
    load(
        design(band("TfrxPageHeader", "Header", 0, memo("H", "Id")) +
               band("TfrxMasterData", "Master", 40, memo("M", "[DS.\"Id\"]"), "DataSet=\"DS\"") +
               band("TfrxPageFooter", "Footer", 160,
                    memo("F", "[Sum(<DS.\"N\">, Master)] [Count(Master)] [Min(<DS.\"N\">, Master)] "
                              "[Max(<DS.\"N\">, Master)] / [TotalPages#]"))));
    prepare();
    const QStringList lines = textLines(report);
    // Page 1 holds rows 1 to 13 (10 to 130), page 2 rows 14 to 16; the total
    // of pages, known at the end, leaves each page's totals as they were.
    ASSERT_TRUE(lines.contains("1 58 1") && lines.contains("1 298 13") && lines.contains("2 58 14"))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("1 320 910 13 10 130 / 2")) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("2 320 295 3 5 150 / 2")) << lines.join('\n').toStdString();
}

TEST_F(ReportPrepare, BandLayouts) {
    // Each case is a band layout and the text lines it must give. Group footer sums with no band
    // named add only the group's own rows: A is 10 + 20 = 30 and B is 30. A data footer's Sum over
    // all masters gives 60.
    const struct Case {
        const char* name;
        QString bands;
        QStringList expected;
    } cases[] = {
        {"master-detail: details of each master under it",
         band("TfrxMasterData", "Master", 0, memo("M", "M[DS.\"Id\"]"), "DataSet=\"DS\"") +
             band("TfrxDetailData", "Detail", 30, memo("D", "  [DET.\"Linea\"] [Line#]"),
                  "DataSet=\"DET\""),
         {"1 38 M1", "1 58   a 1", "1 78   b 2", "1 98 M2", "1 118 M3", "1 138   c 1"}},
        {"groups with footers and their own totals",
         band("TfrxGroupHeader", "GH", 0, memo("G", "Grupo [<DS.\"Grupo\">]"),
              "Condition=\"&lt;DS.&quot;Grupo&quot;&gt;\"") +
             band("TfrxMasterData", "Master", 30, memo("M", "[DS.\"Id\"]"), "DataSet=\"DS\"") +
             band("TfrxGroupFooter", "GF", 60,
                  memo("F", "Fin [<DS.\"Grupo\">]: [Sum(<DS.\"N\">)] ([Count(Master)])")),
         {"1 38 Grupo A", "1 58 1", "1 78 2", "1 98 Fin A: 30 (2)", "1 118 Grupo B", "1 138 3",
          "1 158 Fin B: 30 (1)"}},
        {"a group that starts a new page",
         band("TfrxGroupHeader", "GH", 0, memo("G", "Grupo [<DS.\"Grupo\">]"),
              "StartNewPage=\"True\" Condition=\"DS.&quot;Grupo&quot;\"") +
             band("TfrxMasterData", "Master", 30, memo("M", "[DS.\"Id\"]"), "DataSet=\"DS\""),
         {"1 38 Grupo A", "1 58 1", "1 78 2", "2 38 Grupo B", "2 58 3"}},
        {"rows without a dataset and a child band",
         band("TfrxMasterData", "Master", 0, memo("M", "fila [Line#]"),
              "RowCount=\"2\" Child=\"Extra\"") +
             band("TfrxChild", "Extra", 30, memo("C", "hija")),
         {"1 38 fila 1", "1 58 hija", "1 78 fila 2", "1 98 hija"}},
        {"a data header and footer around all the records of the band they go with",
         band("TfrxHeader", "DH", 0, memo("H", "Cabecera")) +
             band("TfrxMasterData", "Master", 30, memo("M", "M[DS.\"Id\"]"), "DataSet=\"DS\"") +
             band("TfrxFooter", "DF", 60, memo("F", "Total [Sum(<DS.\"N\">)]")) +
             band("TfrxDetailData", "Detail", 90, memo("D", "  [DET.\"Linea\"]"),
                  "DataSet=\"DET\""),
         {"1 38 Cabecera", "1 58 M1", "1 78   a", "1 98   b", "1 118 M2", "1 138 M3", "1 158   c",
          "1 178 Total 60"}},
        {"a detail's header and footer only where it has records",
         band("TfrxMasterData", "Master", 0, memo("M", "M[DS.\"Id\"]"), "DataSet=\"DS\"") +
             band("TfrxHeader", "DH", 30, memo("H", "Lineas:")) +
             band("TfrxDetailData", "Detail", 60, memo("D", "  [DET.\"Linea\"]"),
                  "DataSet=\"DET\"") +
             band("TfrxFooter", "DF", 90, memo("F", "[Count(Detail)] lineas")),
         {"1 38 M1", "1 58 Lineas:", "1 78   a", "1 98   b", "1 118 2 lineas", "1 138 M2",
          "1 158 M3", "1 178 Lineas:", "1 198   c", "1 218 1 lineas"}},
    };
    // Clearing both datasets first keeps earlier cases' records out. Every case then starts from
    // masters 1, 2, 3 in groups A, A, B.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ds.clearRecords();
        det.clearRecords();
        rows(3, {"A", "A", "B"});
        // Details are appended out of key order, (1,a), (3,c), (1,b). The expected lines show a
        // and b under master 1 in insertion order, nothing under master 2 and c under master 3.
        det.appendRecord({1, "a"});
        det.appendRecord({3, "c"});
        det.appendRecord({1, "b"});
        // Links DET to DS so that a detail belongs to the current DS record whose Id equals its
        // Master field.
        det.setMaster(&ds, {QStringLiteral("Master")}, {QStringLiteral("Id")});
        load(design(c.bands));
        prepare();
        EXPECT_EQ(textLines(report), c.expected);
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// Outline entries: a group header's at the top, its masters' under it, the
// details' under their master; each on the page its band printed on, where
// the band starts.
TEST_F(ReportPrepare, BandsWithAnOutlineTextMakeNestedOutlineEntries) {
    // The same data as the band layouts: masters 1 and 2 in group A, 3 in group B, detail a under
    // master 1 and c under master 3.
    rows(3, {"A", "A", "B"});
    det.appendRecord({1, "a"});
    det.appendRecord({3, "c"});
    det.setMaster(&ds, {QStringLiteral("Master")}, {QStringLiteral("Id")});
    // The group header has no views and is 150 high, so it spans 38 to 188 and its masters start
    // at 188. OutlineText is evaluated as an expression: 'Grupo ' + Grupo gives "Grupo A", and the
    // master's Id gives 1, 2 and 3.
    load(design(QStringLiteral("<TfrxGroupHeader Name=\"GH\" Top=\"0\" Height=\"150\" "
                               "Condition=\"&lt;DS.&quot;Grupo&quot;&gt;\" "
                               "OutlineText=\"'Grupo ' + &lt;DS.&quot;Grupo&quot;&gt;\"/>") +
                band("TfrxMasterData", "Master", 160, memo("M", "M[DS.\"Id\"]"),
                     "DataSet=\"DS\" OutlineText=\"&lt;DS.&quot;Id&quot;&gt;\"") +
                band("TfrxDetailData", "Detail", 190, memo("D", "  [DET.\"Linea\"]"),
                     "DataSet=\"DET\" OutlineText=\"DET.&quot;Linea&quot;\"")));
    prepare();
    // Entries read "page y level text", with level 0 for a group, 1 for a master and 2 for a
    // detail. Master 2 ends at 248, and group B's header would end at 248 + 150 = 398, past the
    // body's end at 340.
    QStringList entries;
    int page = 0;
    for (const PreparedPage& p : report.preparedPages()) {
        ++page;
        for (const OutlineEntry& e : p.outline)
            entries << QStringLiteral("%1 %2 %3 %4")
                           .arg(page)
                           .arg(std::lround(e.y))
                           .arg(e.level)
                           .arg(e.text);
    }
    // Group B's header (150 high) no longer fits under group A on page 1.
    EXPECT_EQ(entries, (QStringList{"1 38 0 Grupo A", "1 188 1 1", "1 208 2 a", "1 228 1 2",
                                    "2 38 0 Grupo B", "2 188 1 3", "2 208 2 c"}));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(ReportPrepare, StretchedBandsGrowWithTheirTextsAndBreakWhole) {
    // Three lines of text in a box of one: the texts' own measure.
    DisplayItem probe;
    probe.text = QStringLiteral("a\nb\nc");
    probe.rect = QRectF(0, 0, 300, 20);
    probe.fontFamily = QStringLiteral("Arial");
    // The expected heights come from textHeight rather than fixed numbers, so they hold for
    // whatever font metrics the platform gives.
    const double grown = textHeight(probe);
    // Three lines must need more than twice the 20-pixel box. This keeps the band over 60 pixels,
    // which the one-page check at the end relies on.
    ASSERT_GT(grown, 40);
    // The band grows by exactly its tallest text's growth: its height is 40 + (grown − 20).
    const double growth = grown - 20;
    const double bandHeight = 40 + growth;
    // As many bands as fit the first page's body (80 mm from 10 mm), and one more.
    const double bodyTop = 10 * kPixelsPerMm;
    // Integer division rounds down, so perPage bands fit whole and record perPage + 1 is the first
    // that does not. At least two are needed so the loop checks positions after the first band.
    const int perPage = int(80 * kPixelsPerMm / bandHeight);
    ASSERT_GE(perPage, 2);
    for (int i = 1; i <= perPage + 1; ++i)
        ds.appendRecord({i, QStringLiteral("a\nb\nc"), i});
    // A stretches to its text's height, and B sits under A, pushed down by A's growth. C, at the
    // right (Left 320) with smMaxHeight, reaches down to the grown band's bottom.
    const QString views =
        memo("A", "[DS.\"Grupo\"]", "StretchMode=\"smActualHeight\"") +
        QStringLiteral("<TfrxMemoView Name=\"B\" Left=\"0\" Top=\"20\" Width=\"300\" "
                       "Height=\"20\" Text=\"fin [DS.&quot;Id&quot;]\"/>"
                       "<TfrxMemoView Name=\"C\" Left=\"320\" Top=\"0\" Width=\"100\" "
                       "Height=\"10\" StretchMode=\"smMaxHeight\" Text=\"[DS.&quot;Id&quot;]\"/>");
    load(design(band("TfrxMasterData", "Master", 0, views,
                     "DataSet=\"DS\" Height=\"40\" Stretched=\"True\"")));
    prepare();
    const auto& pages = report.preparedPages();
    ASSERT_EQ(pages.size(), 2u);
    // Each band gives exactly three items in the order A, B, C, which the indexing below relies
    // on.
    ASSERT_EQ(pages[0].items.size(), size_t(3 * perPage));
    for (int row = 0; row < perPage; ++row) {
        const double top = bodyTop + row * bandHeight;
        const DisplayItem& a = pages[0].items[size_t(row * 3)];
        const DisplayItem& b = pages[0].items[size_t(row * 3 + 1)];
        const DisplayItem& c = pages[0].items[size_t(row * 3 + 2)];
        EXPECT_NEAR(a.rect.top(), top, 0.01) << row;
        EXPECT_NEAR(a.rect.height(), grown, 0.01) << row;
        EXPECT_NEAR(b.rect.top(), top + 20 + growth, 0.01) << row; // pushed down
        EXPECT_NEAR(b.rect.height(), 20, 0.01) << row;
        EXPECT_NEAR(c.rect.bottom(), top + bandHeight, 0.01) << row; // to the band's bottom
    }
    // The last goes whole to the next page.
    ASSERT_EQ(pages[1].items.size(), 3u);
    EXPECT_NEAR(pages[1].items[0].rect.top(), bodyTop, 0.01);
    EXPECT_EQ(pages[1].items[1].text, QStringLiteral("fin %1").arg(perPage + 1));

    // Without Stretched the band keeps its height and the text its box.
    load(design(band("TfrxMasterData", "Master", 0, views, "DataSet=\"DS\" Height=\"40\"")));
    prepare();
    ASSERT_EQ(report.preparedPages().size(), 1u);
    const auto& items = report.preparedPages()[0].items;
    EXPECT_NEAR(items[0].rect.height(), 20, 0.01);
    // items[3] is the second band's A, one unstretched band height of 40 below the first.
    EXPECT_NEAR(items[3].rect.top(), bodyTop + 40, 0.01);
}

TEST_F(ReportPrepare, DataBandsFlowDownPageColumnsAndBandsAcrossGoUnderThem) {
    rows(33);
    // The page needs a Columns attribute, so the report element is written by hand, without
    // ScriptText.
    load(QStringLiteral("<TfrxReport><TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" "
                        "PaperHeight=\"100\" Columns=\"2\">%1</TfrxReportPage></TfrxReport>")
             .arg(band("TfrxMasterData", "Master", 0, memo("M", "[DS.\"Id\"]"), "DataSet=\"DS\"") +
                  band("TfrxReportSummary", "Sum", 40, memo("S", "Total [Count(Master)]"))));
    prepare();
    // "page column y text": 15 rows of 20 pixels fill a column of the 302-pixel body.
    QStringList got;
    int page = 0;
    // Each column is 95 mm wide, half of the 190 mm between the 10 mm side margins. So (left −
    // margin) / column rounds to 0 in the first column and 1 in the second.
    const double left = 10 * kPixelsPerMm, column = 95 * kPixelsPerMm;
    for (const PreparedPage& p : report.preparedPages()) {
        ++page;
        for (const DisplayItem& it : p.items)
            got << QStringLiteral("%1 %2 %3 %4")
                       .arg(page)
                       .arg(std::lround((it.rect.left() - left) / column))
                       .arg(std::lround(it.rect.top()))
                       .arg(it.text);
    }
    QStringList expected;
    // A page takes 30 rows, 15 per column. slot is the row's place on its page, slot / 15 is its
    // column and slot % 15 is its row. Row 17 has slot 16, column 1 and y 58; row 31 starts page 2
    // at slot 0.
    for (int i = 1; i <= 33; ++i) {
        const int slot = (i - 1) % 30;
        expected << QStringLiteral("%1 %2 %3 %4")
                        .arg(i <= 30 ? 1 : 2)
                        .arg(slot / 15)
                        .arg(38 + 20 * (slot % 15))
                        .arg(i);
    }
    // The summary goes under the last data band, in column 0 of page 2. Rows 31 to 33 take 38, 58
    // and 78, so it lands at 98.
    expected << "2 0 98 Total 33";
    EXPECT_EQ(got, expected);
}

TEST_F(ReportPrepare, AMasterKeptTogetherWithItsDetailsStartsWhereAllOfItFits) {
    // Each master is 20 pixels of M plus three 20-pixel details, 80 in all, so masters 1 to 3 take
    // 38 to 278.
    rows(4);
    for (int m = 1; m <= 4; ++m)
        for (const char* line : {"x", "y", "z"})
            det.appendRecord({m, line});
    det.setMaster(&ds, {QStringLiteral("Master")}, {QStringLiteral("Id")});
    // keep is the master band's whole extra attribute text, so it must carry DataSet as well as
    // any KeepTogether.
    auto bands = [](const char* keep) {
        return band("TfrxMasterData", "Master", 0, memo("M", "M[DS.\"Id\"]"), keep) +
               band("TfrxDetailData", "Detail", 30, memo("D", "[DET.\"Linea\"]"),
                    "DataSet=\"DET\"");
    };
    // Three masters of 80 pixels fill 240 of the 302; the fourth would break.
    load(design(bands("DataSet=\"DS\"")));
    prepare();
    QStringList lines = textLines(report);
    // The first 12 lines are masters 1 to 3 and their details. Without keeping, M4, x and y fit
    // down to 338, and only z moves to page 2.
    EXPECT_EQ(lines.mid(12), QStringList({"1 278 M4", "1 298 x", "1 318 y", "2 38 z"}));
    load(design(bands("DataSet=\"DS\" KeepTogether=\"True\"")));
    prepare();
    lines = textLines(report);
    // With KeepTogether all of master 4 moves to page 2, since 80 pixels from 278 would end at
    // 358, past 340. The first master's block is unchanged.
    EXPECT_EQ(lines.mid(12), QStringList({"2 38 M4", "2 58 x", "2 78 y", "2 98 z"}));
    EXPECT_EQ(lines.mid(0, 4), QStringList({"1 38 M1", "1 58 x", "1 78 y", "1 98 z"}));
}

TEST_F(ReportPrepare, DisplayItemsCarryGeometryStyleAndFormat) {
    // One row with N = 10, so the memo's expression gives 10 × 1.5 = 15.
    rows(1);
    load(design(band("TfrxMasterData", "Master", 0,
                     memo("M", "[<DS.\"N\"> * 1.5]",
                          "Left=\"10\" Font.Style=\"1\" Font.Size=\"12\" HAlign=\"haRight\" "
                          "Color=\"clYellow\" Frame.Typ=\"15\" DisplayFormat.Kind=\"fkNumeric\" "
                          "DisplayFormat.FormatStr=\"#,##0.00\"") +
                         "<TfrxLineView Name=\"L\" Left=\"0\" Top=\"19\" Width=\"500\" "
                         "Height=\"0\" Frame.Width=\"2\"/>"
                         "<TfrxShapeView Name=\"E\" Shape=\"skEllipse\" Left=\"400\" Width=\"10\" "
                         "Height=\"10\"/>",
                     "DataSet=\"DS\"")));
    prepare();
    ASSERT_EQ(report.preparedPages().size(), 1u);
    const PreparedPage& page = report.preparedPages()[0];
    EXPECT_NEAR(page.size.width(), 210 * kPixelsPerMm, 0.01);
    // Items follow the band's design order: the memo, the line, then the ellipse.
    ASSERT_EQ(page.items.size(), 3u);
    const DisplayItem& t = page.items[0];
    EXPECT_EQ(t.kind, DisplayItem::Text);
    // The numeric display format writes 15 with two decimals, while value keeps the plain number
    // 15.
    EXPECT_EQ(t.text, QStringLiteral("15,00"));
    // The memo's Left of 10 is added to the 10 mm page margin.
    EXPECT_NEAR(t.rect.left(), 10 * kPixelsPerMm + 10, 0.01);
    EXPECT_EQ(t.fontStyle, 1);
    EXPECT_EQ(t.fontSize, 12);
    // haRight maps to 1 here, and haCenter maps to 2 in the colour test below. The Font.Style and
    // Frame.Typ numbers pass through unchanged.
    EXPECT_EQ(t.hAlign, 1);
    EXPECT_EQ(t.fill, QColor(Qt::yellow));
    EXPECT_EQ(t.frameSides, 15);
    EXPECT_EQ(t.source, QStringLiteral("M"));
    // The value shown, in its own type, with the display format.
    EXPECT_EQ(t.valueType, DisplayItem::Number);
    EXPECT_EQ(t.value, 15);
    EXPECT_EQ(t.formatKind, 1);
    EXPECT_EQ(t.format, QStringLiteral("#,##0.00"));
    EXPECT_EQ(t.pageBand, DisplayItem::Body);
    EXPECT_EQ(page.items[1].kind, DisplayItem::Line);
    EXPECT_NEAR(page.items[1].rect.width(), 500, 0.01);
    EXPECT_EQ(page.items[1].frameWidth, 2);
    EXPECT_EQ(page.items[2].kind, DisplayItem::Ellipse);
}

TEST_F(ReportPrepare, ScriptSeesObjectsEventsHostFunctionsAndValues) {
    rows(3);
    // The declared host function is reached through the user function handler. The handler
    // receives the name upper-cased, as asked shows, and here returns true only for the argument
    // 9.
    report.declareFunction(
        QStringLiteral("function userHasPrivilege(aPrivilege: Integer): boolean"),
        QStringLiteral("Qevtrak"));
    QStringList asked;
    report.setUserFunctionHandler([&](const QString& name, const ValueList& args) {
        asked << name;
        return Value(args.at(0).toInt() == 9);
    });
    // Only ROUTE_ID, in any letter case, is answered; nullopt leaves every other name unanswered
    // by this handler.
    report.setGetValueHandler([](const QString& name) -> std::optional<Value> {
        if (name.compare(QLatin1String("ROUTE_ID"), Qt::CaseInsensitive) == 0)
            return Value(QStringLiteral("R-7"));
        return std::nullopt;
    });
    // The value set includes its double quotes, and they come through into the title's text.
    report.setVariable(QStringLiteral("PLATES"), QStringLiteral("\"1234ABC\""));
    // The main block runs once before the bands and sets Seen to 'main'. MBefore runs before each
    // of the 3 master rows, appends the sender's name M and replaces M's text before it prints.
    // Row 1 gets '[Twice(<DS."N">)]', giving 2 × 10 = 20; row 2 gets 'cambiado'; row 3 gives 2 ×
    // 30 = 60.
    const QString script = QStringLiteral(
        "var Seen: string;\n"
        "function Twice(x: Integer): Integer;\nbegin\n  Result := x * 2;\nend;\n"
        "procedure MBefore(Sender: TfrxComponent);\nbegin\n"
        "  Seen := Seen + Sender.Name;\n"
        "  if <Line#> = 2 then M.Text := 'cambiado' else M.Text := '[Twice(<DS.\"N\">)]';\n"
        "end;\n"
        "begin\n  Seen := 'main';\n  if userHasPrivilege(9) then Titulo.Text := <ROUTE_ID> + "
        "<PLATES>;\nend.");
    // The design's own text for M is never printed, because MBefore sets M.Text on every row
    // first.
    load(design(band("TfrxReportTitle", "Title", 0, memo("Titulo", "sin cambiar")) +
                    band("TfrxMasterData", "Master", 30,
                         memo("M", "[Twice(<DS.\"N\">)] [Nombre]", "OnBeforePrint=\"MBefore\""),
                         "DataSet=\"DS\""),
                script,
                QStringLiteral("<TfrxVariable Name=\"Nombre\" Expression=\"'Flota ' + "
                               "IntToStr(Twice(2))\"/>")));
    prepare();
    EXPECT_EQ(textLines(report),
              QStringList({"1 38 R-7\"1234ABC\"", "1 58 20", "1 78 cambiado", "1 98 60"}));
    // The host function was called once, from the main block, which also took the branch that set
    // the title.
    EXPECT_EQ(asked, QStringList({"USERHASPRIVILEGE"}));
    // The script's global variable can still be read through the engine after preparation.
    EXPECT_EQ(report.engine()->variable(QStringLiteral("Seen")).toString(),
              QStringLiteral("mainMMM"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    // A design variable through a text.
    load(design(
        band("TfrxReportTitle", "Title", 0, memo("T", "[Nombre] [<Nombre>]")),
        QStringLiteral(
            "function Twice(x: Integer): Integer; begin Result := x * 2; end;\nbegin end."),
        QStringLiteral(
            "<TfrxVariable Name=\"Nombre\" Expression=\"'Flota ' + IntToStr(Twice(2))\"/>")));
    prepare();
    EXPECT_EQ(textLines(report), QStringList({"1 38 Flota 4 Flota 4"}));
}

TEST_F(ReportPrepare, ScriptsKnowTheNamedColoursAndTheNamedValuesOfProperties) {
    rows(1);
    // The checks below expect fsBold + fsUnderline to be 1 | 4, ftLeft or ftTop to be 1 | 4,
    // haCenter 2 and vaBottom 1. The final if shows a colour read back compares equal to clRed.
    const QString script = QStringLiteral("procedure MBeforePrint(Sender: TfrxComponent);\n"
                                          "begin\n"
                                          "  M.Font.Color := clRed;\n"
                                          "  M.Color := clYellow;\n"
                                          "  M.Font.Style := fsBold + fsUnderline;\n"
                                          "  M.HAlign := haCenter;\n"
                                          "  M.VAlign := vaBottom;\n"
                                          "  M.Frame.Typ := ftLeft or ftTop;\n"
                                          "  if M.Font.Color = clRed then M.Text := 'rojo';\n"
                                          "end;\n"
                                          "begin end.");
    load(design(band("TfrxMasterData", "Master", 0,
                     memo("M", "x", "OnBeforePrint=\"MBeforePrint\""), "DataSet=\"DS\""),
                script));
    qev::script::ErrorInfo info;
    // checkScript accepts the script on its own, before any preparation.
    EXPECT_TRUE(report.checkScript(script, &info)) << info.message.toStdString();
    prepare();
    ASSERT_EQ(report.preparedPages().size(), 1u);
    const DisplayItem& t = report.preparedPages()[0].items.at(0);
    EXPECT_EQ(t.text, QStringLiteral("rojo"));
    EXPECT_EQ(t.textColor, QColor(Qt::red));
    EXPECT_EQ(t.fill, QColor(Qt::yellow));
    EXPECT_EQ(t.fontStyle, 1 | 4);
    EXPECT_EQ(t.hAlign, 2);
    EXPECT_EQ(t.vAlign, 1);
    EXPECT_EQ(t.frameSides, 1 | 4);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(ReportPrepare, TheFirstFailingEventEndsThePreparationWithItsObjectEventAndLine) {
    // One failure, told once by the host from error(): the run does not go on
    // to fail again at every record.
    rows(2);
    // raise is on the script's third line, which is the line the error message names.
    const QString script = QStringLiteral("procedure Boom(Sender: TfrxComponent);\nbegin\n"
                                          "  raise Exception.Create('fallo');\nend;\nbegin end.");
    load(design(band("TfrxMasterData", "Master", 0,
                     memo("M", "[DS.\"Id\"]", "OnBeforePrint=\"Boom\""), "DataSet=\"DS\""),
                script));
    // A script failure is not a cancel: prepare fails with cancelled() false. The message reaches
    // the caller only through error(), never through the error handler.
    EXPECT_FALSE(report.prepare());
    EXPECT_FALSE(report.cancelled());
    EXPECT_EQ(report.error(),
              QStringLiteral("Error en el evento OnBeforePrint de M (línea 3): fallo"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    // A runaway event is stopped by the budget once, at the first record.
    rows(48);
    int calls = 0;
    report.declareFunction(QStringLiteral("procedure Entered"));
    report.setUserFunctionHandler([&](const QString&, const ValueList&) {
        ++calls;
        return Value();
    });
    report.setScriptBudget(200);
    load(design(band("TfrxMasterData", "Master", 0, memo("M", "[DS.\"Id\"]"),
                     "DataSet=\"DS\" OnAfterPrint=\"Loop\""),
                QStringLiteral("procedure Loop(Sender: TfrxComponent);\nbegin\n  Entered;\n"
                               "  while True do ;\nend;\nbegin end.")));
    EXPECT_FALSE(report.prepare());
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(report.error().startsWith(QStringLiteral(
        "Error en el evento OnAfterPrint de Master (línea 4): Ejecución interrumpida")))
        << report.error().toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    // So is a runaway expression, in a text, a total or a group's condition.
    const QString spin = QStringLiteral("function Spin(n: Integer): Integer;\nbegin\n  Entered;\n"
                                        "  while True do ;\nend;\nbegin end.");
    // Three places an expression can run: a memo text, a summary total and a group header's
    // condition. Each calls Spin, which loops until the budget stops it.
    const QString runaways[] = {
        band("TfrxMasterData", "Master", 0, memo("M", "[Spin(<DS.\"Id\">)]"), "DataSet=\"DS\""),
        band("TfrxMasterData", "Master", 0, memo("M", "[DS.\"Id\"]"), "DataSet=\"DS\"") +
            band("TfrxReportSummary", "Sum", 0, memo("T", "[Sum(Spin(1), Master)]")),
        band("TfrxGroupHeader", "G", 0, memo("H", "g"), "Condition=\"Spin(1)\"") +
            band("TfrxMasterData", "Master", 0, memo("M", "[DS.\"Id\"]"), "DataSet=\"DS\""),
    };
    for (const QString& bands : runaways) {
        SCOPED_TRACE(bands.toStdString());
        calls = 0;
        load(design(bands, spin));
        EXPECT_FALSE(report.prepare());
        EXPECT_FALSE(report.cancelled());
        EXPECT_EQ(calls, 1);
        // Expression errors are named by the expression itself, between « and », rather than by an
        // event and an object.
        EXPECT_TRUE(report.error().startsWith(QStringLiteral("Error en la expresión «")) &&
                    report.error().contains(QStringLiteral("Ejecución interrumpida")))
            << report.error().toStdString();
    }

    // Compile errors stop the preparation and say where; a bad expression names itself.
    const struct {
        QString script, text, expected;
    } bad[] = {
        {QStringLiteral("begin\n  x := ;\nend."), QStringLiteral("a"),
         QStringLiteral("Error del guion en la línea 2")},
        {QStringLiteral("begin end."), QStringLiteral("[1 +* 2]"),
         QStringLiteral("Error en la expresión «1 +* 2»")},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.text.toStdString());
        // memo takes a const char*. The temporary byte array from toUtf8 lasts until the whole
        // call ends, and memo copies it into a QString.
        load(design(band("TfrxReportTitle", "Title", 0, memo("M", b.text.toUtf8().constData())),
                    b.script));
        EXPECT_FALSE(report.prepare());
        EXPECT_TRUE(report.error().startsWith(b.expected)) << report.error().toStdString();
    }
    // Reading a design never runs its script; preparing it does.
    QStringList ran;
    // Mark is called only from the main block, so ran tells whether that block has run. The
    // handler records the name upper-cased, as MARK.
    report.declareFunction(QStringLiteral("function Mark(n: Integer): boolean"),
                           QStringLiteral("Qevtrak"));
    report.setUserFunctionHandler([&](const QString& name, const ValueList&) {
        ran << name;
        return Value(true);
    });
    load(design(band("TfrxReportTitle", "Title", 0, memo("M", "t")),
                QStringLiteral("var Marked: boolean;\nbegin\n  Marked := Mark(1);\nend.")));
    EXPECT_TRUE(ran.isEmpty()) << ran.join(' ').toStdString();
    prepare();
    EXPECT_EQ(ran, QStringList({"MARK"}));
}

TEST_F(ReportPrepare, TheWaitingWindowHasItsTurnWhileAScriptRunsAndItsCancelStopsIt) {
    // The budget is far away: only the cancel can end this run soon.
    rows(3);
    bool entered = false;
    int turnsInScript = 0;
    report.declareFunction(QStringLiteral("procedure Entered"));
    report.setUserFunctionHandler([&](const QString&, const ValueList&) {
        entered = true;
        return Value();
    });
    report.setScriptBudget(20000);
    // The same loop runs from a memo's OnBeforePrint and from the report's OnStartReport. The
    // second is set on the report element itself, which design() cannot do.
    for (const char* event : {"OnBeforePrint", "OnStartReport"}) {
        SCOPED_TRACE(event);
        entered = false;
        turnsInScript = 0;
        const QString loop =
            QStringLiteral("procedure Loop(Sender: TfrxComponent);\nbegin\n  Entered;\n"
                           "  while True do ;\nend;\nbegin end.");
        if (QLatin1String(event) == QLatin1String("OnStartReport"))
            load(QStringLiteral("<TfrxReport ScriptText=\"%1\" OnStartReport=\"Loop\">"
                                "<TfrxReportPage Name=\"Page1\">%2</TfrxReportPage></TfrxReport>")
                     .arg(loop.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("&#10;")),
                          band("TfrxMasterData", "Master", 0, memo("M", "x"), "DataSet=\"DS\"")));
        else
            load(design(band("TfrxMasterData", "Master", 0,
                             memo("M", "[DS.\"Id\"]", "OnBeforePrint=\"Loop\""), "DataSet=\"DS\""),
                        loop));
        // The user presses cancel at the waiting window's second turn in the script.
        int finished = -1;
        report.setProgressHandler([&](int pages) {
            finished = pages;
            // Returning false from the progress handler is the cancel. Before Entered the handler
            // always returns true; once inside the script, its first turn returns true and its
            // second returns false, so exactly 2 turns are counted.
            return !(entered && ++turnsInScript >= 2);
        });
        EXPECT_FALSE(report.prepare());
        // Clears the handler, which refers to finished, a local of this loop pass, before that
        // local goes out of scope.
        report.setProgressHandler({});
        EXPECT_TRUE(report.cancelled());
        EXPECT_EQ(turnsInScript, 2);
        EXPECT_EQ(finished, 0); // still on the first page
        EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    }
}

// A dialog runner for tests. It records each page it is asked to show, runs that page's OnShow
// event through the report and returns the fixed answer. The test below shows 1 lets the
// preparation go on and 2 cancels it.
class AnsweringRunner : public DialogRunner {
public:
    QStringList shown;
    int answer = 1;
    int showModal(Report& report, ReportObject& page) override {
        shown << page.name();
        report.runEvent(page, QStringLiteral("OnShow"));
        return answer;
    }
};

TEST_F(ReportPrepare, DialogPagesRunInOrderBeforeTheBandsAndCancelStopsIt) {
    rows(1);
    AnsweringRunner runner;
    report.setDialogRunner(&runner);
    // D1 and D2 share D1Show, which appends the sender's name, so Filtro becomes "D1D2". The page
    // marked Visible="False" is never shown.
    load(design(band("TfrxReportTitle", "Title", 0, memo("M", "[Filtro]")),
                QStringLiteral("var Filtro: string;\nprocedure D1Show(Sender: TfrxComponent);\n"
                               "begin Filtro := Filtro + Sender.Name; end;\nbegin end."),
                QStringLiteral("<TfrxDialogPage Name=\"D1\" OnShow=\"D1Show\"/>"
                               "<TfrxDialogPage Name=\"Hidden\" Visible=\"False\"/>"
                               "<TfrxDialogPage Name=\"D2\" OnShow=\"D1Show\"/>")));
    prepare();
    EXPECT_EQ(runner.shown, QStringList({"D1", "D2"}));
    EXPECT_EQ(textLines(report), QStringList({"1 38 D1D2"}));

    // The second run reuses the loaded design and runner. Answering cancel at D1 stops before D2
    // and before any band, leaving no prepared pages.
    runner.shown.clear();
    runner.answer = 2; // mrCancel
    EXPECT_FALSE(report.prepare());
    EXPECT_TRUE(report.cancelled());
    EXPECT_EQ(runner.shown, QStringList({"D1"}));
    EXPECT_TRUE(report.preparedPages().empty());
}

TEST_F(ReportPrepare, ProgramClassesBringTheirScriptMethodsAndFunctionsAreListed) {
    // ClassInfo describes a report class by name and ancestor, with its script methods, each a
    // declaration and a callback.
    ClassInfo c;
    c.name = QStringLiteral("TfrxTestTable");
    c.ancestor = QStringLiteral("TfrxCustomTable");
    c.scriptMethods.push_back(
        {QStringLiteral(
             "function Locate(const KeyFields: string; const KeyValues: Variant): Boolean"),
         [this](ReportObject& o, ValueList& args) {
             // The callback looks up the dataset named by the object's TableName, DS here, and
             // returns false when there is none. The found record becomes current, so the script's
             // <DS."N"> then reads 20, the N of Id 2.
             DataSet* set = report.dataSet(o.text(QStringLiteral("TableName")));
             return Value(set && set->locate({args[0].toString()}, {args[1].toString()}));
         }});
    // The registry is one shared instance, so the class is unregistered after use to keep it out
    // of other tests.
    ASSERT_TRUE(ClassRegistry::instance().registerClass(c));
    rows(3);
    load(
        design(band("TfrxReportTitle", "Title", 0, memo("T", "[Found]")),
               QStringLiteral("var Found: string;\nbegin\n  if Tabla.Locate('Id', 2) then Found := "
                              "IntToStr(<DS.\"N\">);\nend."),
               QStringLiteral("<TfrxDataPage><TfrxTestTable Name=\"Tabla\" TableName=\"DS\"/>"
                              "</TfrxDataPage>")));
    prepare();
    EXPECT_EQ(textLines(report), QStringList({"1 38 20"}));
    ClassRegistry::instance().unregisterClass(c.name);

    // The third argument is a description. availableFunctions then lists the function with its
    // category, and the check below compares its name case-insensitively.
    report.declareFunction(QStringLiteral("function plates: string"), QStringLiteral("Qevtrak"),
                           QStringLiteral("Las matrículas"));
    bool listed = false;
    for (const auto& f : report.availableFunctions())
        listed = listed || (f.name.compare(QLatin1String("plates"), Qt::CaseInsensitive) == 0 &&
                            f.category == QLatin1String("Qevtrak"));
    EXPECT_TRUE(listed);
    qev::script::ErrorInfo error;
    // checkScript accepts the declared host function and the design's band names. An unknown name
    // fails, and the error holds its line, 2.
    EXPECT_TRUE(
        report.checkScript(QStringLiteral("begin Title.Visible := plates <> ''; end."), &error));
    EXPECT_FALSE(report.checkScript(QStringLiteral("begin\n  Nope := 1;\nend."), &error));
    EXPECT_EQ(error.line, 2);
}

// Exercises MemoryDataSet on its own, without a report.
TEST(ReportData, MasterDetailLocateAndBookmarks) {
    MemoryDataSet m, d;
    m.addField(QStringLiteral("K"));
    d.addField(QStringLiteral("MK"));
    d.addField(QStringLiteral("V"));
    for (const char* k : {"a", "b", "c"})
        m.appendRecord({QString::fromLatin1(k)});
    for (const auto& [k, v] :
         std::vector<std::pair<const char*, const char*>>{{"a", "1"}, {"c", "2"}, {"a", "3"}})
        d.appendRecord({QString::fromLatin1(k), QString::fromLatin1(v)});
    // Field names match case-insensitively here: "k" finds K, and below "v" finds V.
    d.setMaster(&m, {QStringLiteral("MK")}, {QStringLiteral("k")});
    QStringList seen;
    // With the master set, each pass over the detail sees only rows whose MK equals the current
    // master's K. So a gives 1 and 3, b gives nothing and c gives 2.
    for (m.first(); !m.eof(); m.next()) {
        QString s = m.value(0).toString() + QLatin1Char(':');
        for (d.first(); !d.eof(); d.next())
            s += d.value(QStringLiteral("v")).toString();
        seen << s;
    }
    EXPECT_EQ(seen, QStringList({"a:13", "b:", "c:2"}));

    // The third argument holds two flags. With {false, true}, "B" finds "b"; the default flags
    // fail and leave the cursor where it was.
    EXPECT_TRUE(m.locate({QStringLiteral("K")}, {QStringLiteral("B")}, {false, true}));
    EXPECT_EQ(m.value(0).toString(), QStringLiteral("b"));
    EXPECT_FALSE(m.locate({QStringLiteral("K")}, {QStringLiteral("B")}));
    EXPECT_EQ(m.value(0).toString(), QStringLiteral("b")); // stays put
    // With {true, false} an empty value matches, and the later check shows the cursor on "a", the
    // first record.
    EXPECT_TRUE(m.locate({QStringLiteral("K")}, {QStringLiteral("")}, {true, false}));
    // An unknown field name makes locate return false.
    EXPECT_FALSE(m.locate({QStringLiteral("nope")}, {1}));
    // recNo and setRecNo act as a bookmark: the position is saved, the cursor moved, and the saved
    // record restored.
    const int mark = m.recNo();
    m.next();
    m.setRecNo(mark);
    EXPECT_EQ(m.value(0).toString(), QStringLiteral("a"));
}

} // namespace
