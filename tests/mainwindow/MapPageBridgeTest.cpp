// The bridge between the window and a recording page: logging, dispatch,
// the scale line after the ready message, load events, hidden pages,
// batched calls and calls sent in slices.

#include "mainwindow/PageCalls.h"
#include "mainwindow/testing/RecordingMapPage.h"
#include "tests/mainwindow/RecordingHandler.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

struct BridgeWorld {
    RecordingMapPage page;
    RecordingHandler handler;
    bool debug = false;
    // The lambda reads debug each time it is called, so a test can flip w.debug partway through
    // without rebuilding the bridge. The bridge is declared after page, handler and debug, so
    // those already exist when it is built from them.
    MapPageBridge bridge{page, handler, handler, [this] { return debug; }};
    // Registering the handler's rows with the dispatcher is what lets marked page messages turn
    // into recorded calls such as FinishInit().
    BridgeWorld() { bridge.dispatcher().add(handler.rows()); }
};

// The "QEVJS_" marker is stripped before logging and dispatch, and the ready message alone also
// makes the page receive showScaleLine().
TEST(MapPageBridge, ReadyMessageIsLoggedDispatchedAndGetsTheScaleLine) {
    BridgeWorld w;
    w.page.sendFromPage(QStringLiteral("QEVJS_FINISHINIT"));
    EXPECT_EQ(w.handler.log, QStringList{QStringLiteral("FINISHINIT")});
    EXPECT_EQ(w.handler.calls, QStringList{QStringLiteral("FinishInit()")});
    EXPECT_EQ(w.page.scripts(), QStringList{QStringLiteral("showScaleLine()")});
}

// The marker must match exactly, including case: a lowercase prefix or no prefix leaves log, calls
// and scripts all empty.
TEST(MapPageBridge, TextsWithoutTheMarkerAreNeitherLoggedNorDispatched) {
    BridgeWorld w;
    w.page.sendFromPage(QStringLiteral("qevjs_FINISHINIT"));
    w.page.sendFromPage(QStringLiteral("FINISHINIT"));
    EXPECT_TRUE(w.handler.log.isEmpty());
    EXPECT_TRUE(w.handler.calls.isEmpty());
    EXPECT_TRUE(w.page.scripts().isEmpty());
}

TEST(MapPageBridge, IgnoredMessagesAreStillLogged) {
    BridgeWorld w; // not ready
    // The whole text after the marker is logged, numbers included, even though no handler call
    // follows.
    w.page.sendFromPage(QStringLiteral("QEVJS_MAP__POPUP120 45 40.4167 -3.7037"));
    w.page.sendFromPage(QStringLiteral("QEVJS_SOMETHING_"));
    EXPECT_EQ(w.handler.log, (QStringList{QStringLiteral("MAP__POPUP120 45 40.4167 -3.7037"),
                                          QStringLiteral("SOMETHING_")}));
    EXPECT_TRUE(w.handler.calls.isEmpty());
}

TEST(MapPageBridge, LoadErrorsAndConsoleLinesReachTheLogOnlyInDebugMode) {
    BridgeWorld w;
    // Load start and failure are dispatched whether or not debug is on, so the calls list fills
    // while the log stays empty.
    w.page.startLoad();
    w.page.failLoad(QStringLiteral("file:///opt/qevtrak/ol.html"), QStringLiteral("not found"));
    w.page.logToConsole(QStringLiteral("ol.html"), 12, QStringLiteral("boom"));
    EXPECT_EQ(w.handler.calls,
              (QStringList{QStringLiteral("LoadStarted()"), QStringLiteral("LoadFailed()")}));
    EXPECT_TRUE(w.handler.log.isEmpty());

    w.debug = true;
    w.page.failLoad(QStringLiteral("file:///opt/qevtrak/ol.html"), QStringLiteral("not found"));
    w.page.logToConsole(QStringLiteral("ol.html"), 12, QStringLiteral("boom"));
    // In debug mode a failed load logs its address, then its message. A console line logs two
    // entries: "Error en: " with the source, and "Línea " with the line number and text.
    EXPECT_EQ(
        w.handler.log,
        (QStringList{QStringLiteral("file:///opt/qevtrak/ol.html"), QStringLiteral("not found"),
                     QStringLiteral("Error en: ol.html"), QStringLiteral("Línea 12: boom")}));
}

TEST(MapPageBridge, CallsToAHiddenPageAreDropped) {
    BridgeWorld w;
    w.page.setShown(false);
    // Both a single call and the calls inside a batch are checked, so closing a batch on a hidden
    // page must not send the collected calls either.
    w.bridge.runPageScript(PageCalls::clearGPSReads());
    {
        PageScriptBatch batch(w.bridge.batcher());
        w.bridge.runPageScript(PageCalls::clearDestinations());
        w.bridge.runPageScript(PageCalls::clearActualPositions());
    }
    EXPECT_TRUE(w.page.scripts().isEmpty());
    w.page.setShown(true);
    w.bridge.runPageScript(PageCalls::clearGPSReads());
    EXPECT_EQ(w.page.scripts(), QStringList{QStringLiteral("clearGPSReads()")});
}

TEST(PageScriptBatcher, JoinsABatchIntoOneScriptInOrder) {
    RecordingMapPage page;
    PageScriptBatcher batcher(page);
    batcher.run(QStringLiteral("a()"));
    {
        PageScriptBatch outer(batcher);
        batcher.run(QStringLiteral("b()"));
        {
            PageScriptBatch inner(batcher); // nested: still one script at the outer end
            batcher.run(QStringLiteral("c()"));
        }
        // While the outer batch is open, only a() has gone out; the end of the inner batch does
        // not send anything.
        EXPECT_EQ(page.scripts().size(), 1);
        batcher.run(QStringLiteral("d()"));
    }
    batcher.run(QStringLiteral("e()"));
    // Expected: a(), then b(), c() and d() joined into one script, then e() on its own after the
    // batch ends.
    ASSERT_EQ(page.scripts().size(), 3);
    EXPECT_EQ(page.scripts()[0], QStringLiteral("a()"));
    EXPECT_EQ(page.scripts()[2], QStringLiteral("e()"));
    const QString joined = page.scripts()[1];
    EXPECT_EQ(joined, PageScriptBatcher::join(
                          {QStringLiteral("b()"), QStringLiteral("c()"), QStringLiteral("d()")}));
    const qsizetype b = joined.indexOf(QStringLiteral("b()"));
    const qsizetype c = joined.indexOf(QStringLiteral("c()"));
    const qsizetype d = joined.indexOf(QStringLiteral("d()"));
    // If the order is wrong, the joined script is printed to show why.
    EXPECT_TRUE(b >= 0 && b < c && c < d) << joined.toStdString();
    // Each call stands in its own try block, so one that throws stops only itself.
    EXPECT_EQ(joined.count(QStringLiteral("try{")), 3);
}

TEST(PageScriptBatcher, ABatchOfOneIsSentAsItIsAndAnEmptyBatchSendsNothing) {
    RecordingMapPage page;
    PageScriptBatcher batcher(page);
    { PageScriptBatch batch(batcher); }
    EXPECT_TRUE(page.scripts().isEmpty());
    {
        PageScriptBatch batch(batcher);
        // A batch holding one call sends that call as it is, not in the joined try form.
        batcher.run(PageCalls::printRouteLine());
    }
    EXPECT_EQ(page.scripts(), QStringList{QStringLiteral("printRouteLine()")});
}

TEST(PageSlices, OneSlicePerTurnInOrderAndANewerDrawingDropsWhatIsLeft) {
    RecordingMapPage page;
    PageScriptBatcher batcher(page);
    PageSlices slices(batcher);
    int done = 0;
    slices.send({QStringLiteral("a()"), QStringLiteral("b()"), QStringLiteral("c()")},
                [&done] { ++done; });
    // The first at once, the next after the events that came meanwhile.
    EXPECT_EQ(page.scripts(), QStringList{QStringLiteral("a()")});
    EXPECT_FALSE(slices.isDone());
    // A call run directly between slices goes out at once, ahead of b(). This shows that later
    // slices wait for an event loop turn.
    batcher.run(QStringLiteral("other()"));
    // One turn of the event loop sends exactly one slice, b().
    QCoreApplication::processEvents();
    EXPECT_EQ(page.scripts(), (QStringList{QStringLiteral("a()"), QStringLiteral("other()"),
                                           QStringLiteral("b()")}));
    // A newer drawing: c() never goes, nor does the first drawing's end.
    slices.send({QStringLiteral("x()"), QStringLiteral("y()")}, [&done] { done += 10; });
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // mid(3) skips a(), other() and b(). done equal to 10 shows that only the newer drawing's end
    // ran.
    EXPECT_EQ(page.scripts().mid(3), (QStringList{QStringLiteral("x()"), QStringLiteral("y()")}));
    EXPECT_TRUE(slices.isDone());
    EXPECT_EQ(done, 10);
    // Cancelled: nothing more, no end.
    page.clearScripts();
    slices.send({QStringLiteral("p()"), QStringLiteral("q()")}, [&done] { ++done; });
    // send already put p() out, so cancelling stops only q(). The end callback never runs, so done
    // stays 10.
    slices.cancel();
    QCoreApplication::processEvents();
    EXPECT_EQ(page.scripts(), QStringList{QStringLiteral("p()")});
    EXPECT_TRUE(slices.isDone());
    EXPECT_EQ(done, 10);
}

TEST(PageSlices, InsideABatchEverySliceJoinsItAtOnce) {
    RecordingMapPage page;
    PageScriptBatcher batcher(page);
    PageSlices slices(batcher);
    bool done = false;
    {
        PageScriptBatch batch(batcher);
        slices.send({QStringLiteral("a()"), QStringLiteral("b()")}, [&done] { done = true; });
        // Inside a batch, send hands every slice to the batch at once and calls the end callback
        // at once.
        EXPECT_TRUE(slices.isDone());
        EXPECT_TRUE(done);
    }
    EXPECT_EQ(page.scripts(),
              QStringList{PageScriptBatcher::join({QStringLiteral("a()"), QStringLiteral("b()")})});
    QCoreApplication::processEvents();
    // Nothing was left for a later turn, so processing events adds no script after the joined one.
    EXPECT_EQ(page.scripts().size(), 1);
}

} // namespace
