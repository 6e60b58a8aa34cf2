// Undo and redo of design edits.

#include "ReportTestSupport.h"

#include "platform/report/ReportHistory.h"

using namespace qev::report;

namespace {

TEST(ReportHistory, UndoAndRedoGiveBackEachRecordedDesign) {
    Report report;
    ASSERT_TRUE(report.load(QStringLiteral("<TfrxReport><TfrxReportPage Name='P'><TfrxReportTitle "
                                           "Name='T'/></TfrxReportPage></TfrxReport>")));
    const QString original = report.save();
    // With no copy recorded yet there is nothing to undo.
    DesignHistory history(report, 2);
    EXPECT_FALSE(history.undo());

    // Each record() comes before its change, so it keeps the design as it stands then, and undo
    // returns to it.
    history.record(); // add a text
    auto memo = ReportObject::create(QStringLiteral("TfrxMemoView"), QStringLiteral("M"));
    report.root().find(QStringLiteral("T"))->insertChild(std::move(memo));
    const QString withMemo = report.save();
    history.record(); // edit it
    report.root()
        .find(QStringLiteral("M"))
        ->setValue(QStringLiteral("Text"), QStringLiteral("hola"));
    const QString edited = report.save();

    // Undos come back newest first: the design with the bare memo, then the empty title.
    ASSERT_TRUE(history.undo());
    EXPECT_EQ(report.save(), withMemo);
    ASSERT_TRUE(history.undo());
    EXPECT_EQ(report.save(), original);
    EXPECT_FALSE(history.canUndo());
    // Two redos go back past the design with the bare memo to the edited one, the state before the
    // first undo.
    ASSERT_TRUE(history.redo());
    ASSERT_TRUE(history.redo());
    EXPECT_EQ(report.save(), edited);
    EXPECT_FALSE(history.canRedo());

    // A new edit drops what could be redone; the oldest copies go past the limit.
    ASSERT_TRUE(history.undo());
    history.record();
    EXPECT_FALSE(history.canRedo());
    history.record();
    history.record();
    // Four copies are recorded in all, yet only two undos succeed, the limit given at
    // construction.
    int undos = 0;
    while (history.undo())
        ++undos;
    EXPECT_EQ(undos, 2);
}

} // namespace
