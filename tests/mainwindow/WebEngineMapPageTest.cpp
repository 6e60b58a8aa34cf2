// The real map page in a headless browser, through the same bridge the main
// window uses: the page reports itself ready through the web channel, every
// function the program calls exists in it, and texts written by the escapers
// come out of the page's JavaScript and HTML parsers unchanged.

#include "mainwindow/WebEngineMapPage.h"
#include "mainwindow/PageCalls.h"
#include "mainwindow/PageScriptBatcher.h"
#include "mainwindow/PageText.h"
#include "mainwindow/uVehicles.h"
#include "tests/mainwindow/EnglishDefaults.h"
#include "tests/mainwindow/RecordingHandler.h"
#include "tests/support/TestEnv.h"

#include <QColor>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTimer>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace {

// Runs a script in the page and returns its result, waiting at most 20 s.
QVariant evaluate(QWebEnginePage* page, const QString& script) {
    QVariant result;
    bool done = false;
    QEventLoop loop;
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    page->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
        loop.quit();
    });
    if (!done)
        loop.exec();
    EXPECT_TRUE(done) << "no answer from the page to: " << script.left(200).toStdString();
    return result;
}

// The page's marker canvas drawn afresh, straight (offscreen false) or through
// the offscreen canvas: [offscreen used, FNV-1a of its pixels, pixels painted,
// all pixels].
QVariantList captureCanvas(QWebEnginePage* page, bool offscreen) {
    const QString capture = QStringLiteral(
        "(function (offscreen) { var used = qevOffscreenMarkers(offscreen);"
        " var c = document.querySelector('.qev-canvas');"
        " var d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
        " var h = 2166136261, painted = 0;"
        " for (var i = 0; i < d.length; i++) { h = Math.imul(h ^ d[i], 16777619) >>> 0; }"
        " for (var j = 3; j < d.length; j += 4) { if (d[j] !== 0) { painted++; } }"
        " return [used, h, painted, c.width * c.height]; })(%1)");
    return evaluate(page, capture.arg(offscreen ? QStringLiteral("true") : QStringLiteral("false")))
        .toList();
}

// Waits (bounded) until the handler has received a call.
bool waitForCall(RecordingHandler& handler, const QString& call, int ms) {
    QDeadlineTimer deadline(ms);
    while (!handler.calls.contains(call) && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return handler.calls.contains(call);
}

// The built page in a shown view, bridged to a recording handler.
class RealMapPage : public ::testing::Test {
protected:
    // Before the browser starts with the first view.
    static void SetUpTestSuite() {
        if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    }
    void SetUp() override {
        if (!QFileInfo::exists(pagePath))
            GTEST_SKIP() << "the map page has not been built: " << pagePath.toStdString();
        view.resize(800, 600);
        view.show();
        bridge.dispatcher().add(handler.rows());
    }

    const QString pagePath = qevtest::binaryDir() + QStringLiteral("/bin/ol.html");
    QWebEngineView view;
    WebEngineMapPage page{&view};
    RecordingHandler handler;
    MapPageBridge bridge{page, handler, handler, [] { return true; }};
};

TEST_F(RealMapPage, AnswersTheBridge) {
    QSignalSpy console(&page, &IMapPage::consoleMessage);

    page.loadPage(pagePath);
    ASSERT_TRUE(waitForCall(handler, QStringLiteral("FinishInit()"), 60000))
        << "the page never reported itself ready; log: "
        << handler.log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(handler.log.contains(QStringLiteral("FINISHINIT")));
    EXPECT_FALSE(handler.calls.contains(QStringLiteral("LoadFailed()")));

    // Every function the program calls, and those its popups call, exist. A
    // name that is surely missing proves the check itself reports.
    QStringList literals;
    for (const QString& name : PageCalls::functionNames() + PageCalls::popupFunctionNames())
        literals.append(JsString(name));
    literals.append(JsString(QStringLiteral("qevNoSuchFunction")));
    const QVariant missing = evaluate(
        page.webPage(),
        QStringLiteral("[%1].filter(function (n) { try { return typeof eval(n) !== 'function'; }"
                       " catch (e) { return true; } })")
            .arg(literals.join(QLatin1Char(','))));
    EXPECT_EQ(missing.toStringList(), QStringList{QStringLiteral("qevNoSuchFunction")})
        << "functions missing from the page";

    // Texts come back unchanged from a JavaScript literal, and from HTML as
    // text without making an element.
    const QString tricky[] = {
        QStringLiteral("</script><script>alert(1)</script>"),
        QStringLiteral("\");alert(1);//"),
        QStringLiteral("back\\slash 'single' \"double\""),
        QStringLiteral("line\r\nbreak") + QChar(0x2028) + QStringLiteral("sep") + QChar(0x2029),
        QStringLiteral("<img src=x onerror=\"alert(1)\"> & Camión ñ"),
    };
    for (const QString& text : tricky) {
        EXPECT_EQ(evaluate(page.webPage(), JsString(text)).toString(), text);
        const QVariantList html =
            evaluate(page.webPage(),
                     QStringLiteral(
                         "(function () { var d = document.createElement('div');"
                         " d.innerHTML = %1; return [d.childElementCount, d.textContent]; })()")
                         .arg(JsString(HtmlEscape(text))))
                .toList();
        ASSERT_EQ(html.size(), 2);
        EXPECT_EQ(html[0].toInt(), 0);
        // HTML parsing itself turns CR LF into LF.
        EXPECT_EQ(html[1].toString(),
                  QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    }

    // A call of a batch that throws stops only itself; the error reaches the console.
    console.clear();
    {
        PageScriptBatch batch(bridge.batcher());
        bridge.runPageScript(QStringLiteral("window.__qevA = 1"));
        bridge.runPageScript(QStringLiteral("noSuchFunction()"));
        bridge.runPageScript(QStringLiteral("window.__qevB = 2"));
    }
    EXPECT_EQ(evaluate(page.webPage(), QStringLiteral("[window.__qevA, window.__qevB]")).toList(),
              (QVariantList{1, 2}));
    EXPECT_TRUE(console.count() > 0 || console.wait(5000));
    EXPECT_TRUE(handler.log.filter(QStringLiteral("noSuchFunction")).size() > 0)
        << handler.log.join(QLatin1Char('\n')).toStdString();

    // A message the page sends travels through the channel to the handler.
    bridge.runPageScript(
        QStringLiteral("sendMsgToQEVTRAK(%1)").arg(JsString(QStringLiteral("SELE_PLATEAB.12 X"))));
    EXPECT_TRUE(waitForCall(handler, QStringLiteral("SelePlate(AB.12 X)"), 10000));

    // Without tiles the page shows land outlines: at the start view (centred
    // on Madrid) the land canvas holds the land colour in the middle, and the
    // tiles' attribution shows only when a tile has loaded.
    const QVariantList outlines =
        evaluate(
            page.webPage(),
            QStringLiteral(
                "(function () { var c = document.querySelector('.leaflet-qevLand-pane canvas');"
                " if (!c) { return []; }"
                " var p = c.getContext('2d').getImageData(c.width / 2, c.height / 2, 1, 1).data;"
                " var tiles = document.querySelectorAll('.leaflet-tile-loaded').length;"
                " var credit = document.querySelector('.leaflet-control-attribution');"
                " return [p[0], p[1], p[2], tiles > 0,"
                " !!credit && credit.textContent.indexOf('OpenStreetMap') >= 0]; })()"))
            .toList();
    ASSERT_EQ(outlines.size(), 5) << "no land canvas in the page";
    EXPECT_EQ(QColor(outlines[0].toInt(), outlines[1].toInt(), outlines[2].toInt()),
              QColor(0xF1, 0xEF, 0xE6));
    EXPECT_EQ(outlines[4].toBool(), outlines[3].toBool())
        << "attribution without tiles, or none with them";

    // A hidden view drops calls.
    view.hide();
    bridge.runPageScript(QStringLiteral("window.__qevC = 3"));
    view.show();
    EXPECT_EQ(evaluate(page.webPage(), QStringLiteral("typeof window.__qevC")).toString(),
              QStringLiteral("undefined"));
}

// What the page shows, its buttons' titles and a popup's close button
// included, holds none of Leaflet's English texts.
TEST_F(RealMapPage, EveryTextOfThePageIsSpanish) {
    page.loadPage(pagePath);
    ASSERT_TRUE(waitForCall(handler, QStringLiteral("FinishInit()"), 60000));
    bridge.runPageScript(PageCalls::moveCreateDestinationMarker(
        -3.70, 40.42, QStringLiteral("<b>Aquí</b>"), QString()));
    const QStringList texts =
        evaluate(
            page.webPage(),
            QStringLiteral("(function () { var out = [document.body.innerText];"
                           " document.querySelectorAll('*').forEach(function (e) {"
                           " ['title', 'aria-label', 'alt', 'placeholder'].forEach(function (a) {"
                           " var v = e.getAttribute(a); if (v) { out.push(v); } }); });"
                           " out.push(String(document.querySelectorAll('.leaflet-popup').length));"
                           " return out; })()"))
            .toStringList();
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts.last(), QStringLiteral("1")) << "the popup did not open";
    for (const QString& text : texts)
        EXPECT_TRUE(englishdefaults::FoundIn(text).isEmpty()) << text.toStdString();
}

// The vehicle markers drawn through the offscreen canvas show exactly the
// pixels drawn straight onto the page's canvas: icons, the highlight ring and
// the plates written under them.
TEST_F(RealMapPage, OffscreenMarkerCanvasShowsTheSamePixels) {
    page.loadPage(pagePath);
    ASSERT_TRUE(waitForCall(handler, QStringLiteral("FinishInit()"), 60000));

    // Vehicles over the start view and beyond it (pictures that do not load
    // are drawn by the page), one of them highlighted; few enough that every
    // plate is written.
    QStringList calls{PageCalls::clearActualPositions()};
    for (int i = 0; i < 600; ++i) {
        const QString plate = QStringLiteral("P%1").arg(i);
        calls.append(PageCalls::addActualPosition(plate, -12.0 + (i % 40) * 0.45,
                                                  35.0 + (i / 40) * 0.7, QStringLiteral("<b>x</b>"),
                                                  QStringLiteral("qevtest-missing.png")));
    }
    calls.append(PageCalls::highlightPlate(QStringLiteral("P217")));
    evaluate(page.webPage(), PageScriptBatcher::join(calls) + QStringLiteral("\n0"));

    const QVariantList direct = captureCanvas(page.webPage(), false);
    const QVariantList offscreen = captureCanvas(page.webPage(), true);
    ASSERT_EQ(direct.size(), 4);
    ASSERT_EQ(offscreen.size(), 4);
    EXPECT_FALSE(direct[0].toBool());
    EXPECT_TRUE(offscreen[0].toBool()) << "the browser has no offscreen canvas";
    // Something was drawn, and not everywhere.
    EXPECT_GT(direct[2].toLongLong(), 600 * 100);
    EXPECT_LT(direct[2].toLongLong(), direct[3].toLongLong());
    EXPECT_EQ(offscreen[1].toLongLong(), direct[1].toLongLong()) << "the pixels differ";
    EXPECT_EQ(offscreen[2].toLongLong(), direct[2].toLongLong());
}

// A fleet sent in runs (addActualPositions) shows exactly the pixels of the
// same fleet sent vehicle by vehicle with its popups (addActualPosition): the
// pictures, the plates written and the selected vehicle's ring; a vehicle
// shown alone too.
TEST_F(RealMapPage, AFleetSentInRunsIsDrawnAsTheSameVehiclesSentOneByOne) {
    page.loadPage(pagePath);
    ASSERT_TRUE(waitForCall(handler, QStringLiteral("FinishInit()"), 60000));

    namespace ws = WebServiceGPS;
    VehicleDrawing drawing;
    ws::ArrayOfPlateTramaGPS positions;
    for (int i = 0; i < 700; ++i) {
        ws::PlateTramaGPS entry;
        entry.Plate = QStringLiteral("P%1").arg(i);
        // Some vehicles with no read, one with two.
        for (int r = 0; r < (i % 50 == 7 ? 0 : i == 300 ? 2 : 1); ++r) {
            ws::msgGps read;
            read.Longitude = -12.0 + (i % 40) * 0.45 + r * 0.01;
            read.Latitude = 35.0 + (i / 40) * 0.7;
            entry.trama.push_back(read);
        }
        positions.push_back(std::move(entry));
    }
    drawing.selectedPlate = QStringLiteral("P217");
    const auto draw = [&](const QStringList& scripts) {
        for (const QString& script : scripts)
            evaluate(page.webPage(), script + QStringLiteral("\n0"));
        evaluate(page.webPage(), PageCalls::highlightPlate(drawing.selectedPlate));
        const QVariantList pixels = captureCanvas(page.webPage(), true);
        return QVariantList{pixels.value(1), pixels.value(2),
                            evaluate(page.webPage(), QStringLiteral("qevPageState().vehicles"))};
    };
    for (const bool only : {false, true}) {
        drawing.onlySelectedPlate = only;
        const QVariantList oneByOne =
            draw({PageScriptBatcher::join(LastPositionsCalls(positions, drawing))});
        const QVariantList inRuns = draw(VehicleSliceScripts(positions, drawing, 97));
        ASSERT_EQ(oneByOne.size(), 3);
        EXPECT_EQ(oneByOne[2].toInt(), 700 - 14 + 1) << "only " << only;
        EXPECT_GT(oneByOne[1].toLongLong(), only ? 200 : 600 * 100) << "only " << only;
        EXPECT_EQ(inRuns, oneByOne) << "only " << only;
    }
}

// A read of a track sent in stretches is found by its identifier: going to it
// opens its popup, which asks the program for its content with the read's
// row, and the content sent for that identifier shows in the popup.
TEST_F(RealMapPage, AReadSentInAStretchIsFoundByItsIdentifier) {
    std::vector<std::pair<int, qint64>> asked;
    bridge.dispatcher().add(
        {PageCommands::readPopup([&asked](int row, qint64 id) { asked.emplace_back(row, id); })});
    page.loadPage(pagePath);
    ASSERT_TRUE(waitForCall(handler, QStringLiteral("FinishInit()"), 60000));
    handler.ready = true;

    const QStringList pictures{QStringLiteral("/icons/marker_rounded_light_blue.png")};
    const PageCalls::TrackRead reads[] = {{-3.70, 40.40, 1700000000001, 0},
                                          {-3.71, 40.41, 1700000000002, 0},
                                          {-3.72, 40.42, 1700000000003, 0}};
    evaluate(
        page.webPage(),
        PageScriptBatcher::join(
            {PageCalls::clearGPSReads(),
             PageCalls::addGPSReads(QStringLiteral("R1"), pictures, 0, std::span(reads, 2)),
             PageCalls::addGPSReads(QStringLiteral("R1"), pictures, 2, std::span(reads + 2, 1)),
             PageCalls::printRouteLine()}) +
            QStringLiteral("\n0"));
    EXPECT_EQ(evaluate(page.webPage(), QStringLiteral("qevPageState().reads")).toInt(), 3);

    evaluate(page.webPage(), PageCalls::gotoGPSRead(1700000000003) + QStringLiteral("\n0"));
    QDeadlineTimer deadline(10000);
    while (asked.empty() && !deadline.hasExpired())
        evaluate(page.webPage(), QStringLiteral("0"));
    EXPECT_EQ(asked, (std::vector<std::pair<int, qint64>>{{2, 1700000000003}}));

    evaluate(page.webPage(),
             PageCalls::setGPSReadPopup(1700000000003, QStringLiteral("<b>Lectura GPS 3</b>")) +
                 QStringLiteral("\n0"));
    EXPECT_EQ(evaluate(page.webPage(),
                       QStringLiteral("(function () { var p = document.querySelector('.qev-popup');"
                                      " return p ? p.textContent : ''; })()"))
                  .toString(),
              QStringLiteral("Lectura GPS 3"));
}

} // namespace

namespace {

// A vehicle's hover tip goes once the map moves elsewhere: the tip named what
// was under the pointer, and it is not there any more.
TEST_F(RealMapPage, AVehiclesTipGoesWhenTheMapMovesAway) {
    page.loadPage(pagePath);
    ASSERT_TRUE(waitForCall(handler, QStringLiteral("FinishInit()"), 60000));
    evaluate(page.webPage(), PageCalls::jumpTo(-3.70, 40.40, 12) + QStringLiteral("\n0"));
    evaluate(page.webPage(), PageCalls::addActualPosition(QStringLiteral("9932 RHV"), -3.70, 40.40,
                                                          QString(), QString()) +
                                 QStringLiteral("\n0"));
    const QString tip =
        QStringLiteral("(function () { var t = document.querySelector('.qev-tip');"
                       " return t.style.display === 'block' ? t.textContent : ''; })()");
    // The pointer over the vehicle; the tip follows in the page's next frame.
    const QString hover = QStringLiteral(
        "(function () { var ll = L.latLng(40.40, -3.70);"
        " map.fire('mousemove', { latlng: ll, containerPoint: map.latLngToContainerPoint(ll) });"
        " return 0; })()");
    evaluate(page.webPage(), hover);
    QDeadlineTimer deadline(10000);
    while (evaluate(page.webPage(), tip).toString().isEmpty() && !deadline.hasExpired())
        evaluate(page.webPage(), hover);
    ASSERT_EQ(evaluate(page.webPage(), tip).toString(), QStringLiteral("9932 RHV"));
    // Frames run in order: once this one has, no hover of the loop is pending.
    evaluate(page.webPage(), QStringLiteral("window.__qevFrame = false;"
                                            " requestAnimationFrame(function () {"
                                            " window.__qevFrame = true; }); 0"));
    deadline.setRemainingTime(10000);
    while (!evaluate(page.webPage(), QStringLiteral("window.__qevFrame")).toBool() &&
           !deadline.hasExpired()) {
    }
    ASSERT_EQ(evaluate(page.webPage(), tip).toString(), QStringLiteral("9932 RHV"));

    evaluate(page.webPage(), PageCalls::jumpTo(2.17, 41.38, 12) + QStringLiteral("\n0"));
    EXPECT_EQ(evaluate(page.webPage(), tip).toString(), QString());
}

} // namespace
