// The areas: the two point texts exchanged with the map page, and the areas
// layer against the stand-in (drawings handed to the editor, geometry edited
// on the page stored, drawn areas kept across reloads).

#include "tests/mainwindow/FetchWait.h"
#include "tests/mainwindow/StandinSession.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WorkAway.h"

#include "mainwindow/AreasLayer.h"
#include "mainwindow/BackgroundFetch.h"
#include "mainwindow/PageCalls.h"
#include "mainwindow/PageScriptBatcher.h"
#include "mainwindow/testing/RecordingMapPage.h"
#include "mainwindow/uPolygonText.h"
#include "standin/StandinFences.h"
#include "webservice/uGPSWS.h"

#include <QLocale>
#include <QSignalSpy>

#include <memory>

namespace ws = WebServiceGPS;

namespace {

// Latitude comes first here, but page texts put x (longitude) first, so "x-8.25y43.4" reads as
// Point(43.4f, -8.25f).
ws::TPoint Point(float lat, float lon) {
    ws::TPoint p;
    p.Latitude = lat;
    p.Longitude = lon;
    return p;
}

// de_DE and es_ES use a decimal comma. Getting the same points in every locale shows that the
// reader ignores the default locale.
TEST(PolygonTextTest, PageTextsAreReadTheSameInEveryLocale) {
    struct Case {
        const char* text;
        std::vector<ws::TPoint> points;
    };
    const Case cases[] = {
        {"x-8.25y43.4;x-8.3y43.41;", {Point(43.4f, -8.25f), Point(43.41f, -8.3f)}},
        {"y43.4x-8.25", {}},              // not starting with x
        {"x-8.25", {}},                   // no y
        {"x1y", {}},                      // three characters or fewer
        {"x,5y1;x1,5y2;xay1;x1y2b", {}},  // numbers that cannot be read
        {"X1y2;x1Y2;x 1y2", {}},          // capitals, blanks
        {"x1e400y1;x1y2", {Point(2, 1)}}, // too large for a coordinate
        {"x-3.70379y40.41678", {Point(40.41678f, -3.70379f)}},
        {"", {}},
    };
    for (const char* locale : {"C", "de_DE", "es_ES"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        for (const Case& c : cases) {
            const ws::TPolygon polygon = TextToPolygon(QString::fromLatin1(c.text));
            EXPECT_EQ(polygon.Points, c.points) << c.text << " in " << locale;
            // Reading sets only the points; the kind stays PTNone.
            EXPECT_EQ(polygon.Type_, ws::PolygonType::PTNone);
        }
    }
    // The C locale is restored so that later tests do not run under es_ES.
    QLocale::setDefault(QLocale::c());
}

TEST(PolygonTextTest, TheProgramsTextShowsTheStoredValues) {
    // The writer is also checked under de_DE: it still writes '.' for decimals, lat|lon for each
    // point and ';' between points. 43.4f comes out as its widened value, 43.4000015258789, not as
    // the typed 43.4.
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    ws::TPolygon polygon;
    // A polygon with no points gives an empty text.
    EXPECT_EQ(PolygonToText(polygon), QString());
    polygon.Points = {Point(43.4f, -8.25f)};
    EXPECT_EQ(PolygonToText(polygon), QStringLiteral("43.4000015258789|-8.25"));
    polygon.Points.push_back(Point(40.5f, -3.75f));
    EXPECT_EQ(PolygonToText(polygon), QStringLiteral("43.4000015258789|-8.25;40.5|-3.75"));
    QLocale::setDefault(QLocale::c());

    EXPECT_EQ(PolygonKindLetter(ws::PolygonType::PTArea), QLatin1Char('A'));
    EXPECT_EQ(PolygonKindLetter(ws::PolygonType::PTPoint), QLatin1Char('P'));
    EXPECT_EQ(PolygonKindLetter(ws::PolygonType::PTRoute), QLatin1Char('R'));
    // Route and destination share the letter R.
    EXPECT_EQ(PolygonKindLetter(ws::PolygonType::PTDestination), QLatin1Char('R'));
}

// Map ready and not in place selection, so the dispatcher hands every message on to the layer's
// commands.
class Conditions : public IPageConditions {
public:
    bool mapReady() const override { return true; }
    bool placeSelectionMode() const override { return false; }
};

class AreasLayerTest : public qevtest::Test {
protected:
    void SetUp() override {
        qevtest::Test::SetUp();
        server_ = std::make_unique<standin::Server>();
        StartStandinSession(*server_, standin::createDemoData(server_->store(), 2));
    }
    void TearDown() override {
        server_.reset();
        EndStandinSession();
        qevtest::Test::TearDown();
    }
    ws::TFenceAlert storedAlert(const QString& id, const QString& name, int colour) {
        ws::TFenceAlert alert;
        alert.Id = id;
        alert.Name_ = name;
        alert.Active = true;
        alert.OnEnterEvent = true;
        ws::TPolygon fence;
        fence.Type_ = ws::PolygonType::PTArea;
        fence.Color = colour;
        fence.Points = {Point(40.5f, -3.75f), Point(40.6f, -3.7f), Point(40.5f, -3.6f)};
        alert.Fence = fence;
        standin::addFenceAlert(server_->store(), alert);
        return alert;
    }
    // Runs act and waits for the layer's signal that ends what it started.
    template <class Signal>
    static void waitFor(AreasLayer& layer, Signal signal, const std::function<void()>& act) {
        qevtest::WaitForSignal(layer, signal, act);
    }
    void stall(const char* operation) { StallNext(*server_, operation); }
    static void load(AreasLayer& layer, bool redraw = false) {
        // Returns only once alertsLoaded has fired, so the rows are filled when the test reads
        // them.
        waitFor(layer, &AreasLayer::alertsLoaded, [&] { layer.LoadFenceAlerts(redraw); });
    }
    // A new dispatcher is built for each message from the layer's page commands. Its Result says
    // whether a command took the message.
    PageMessageDispatcher::Result send(AreasLayer& layer, const QString& message) {
        PageMessageDispatcher dispatcher(conditions_);
        dispatcher.add(layer.pageCommands());
        return dispatcher.dispatch(message);
    }

    RetryRefusingDialogs dialogs_;
    std::unique_ptr<standin::Server> server_;
    RecordingMapPage page_;
    // The batcher is built from page_, which is declared above it and so already exists.
    PageScriptBatcher batcher_{page_};
    Conditions conditions_;
};

TEST_F(AreasLayerTest, AFinishedDrawingIsStoredDrawnAndTheTemporaryOneRemovedLast) {
    ws::TPolygon handed;
    QColor handedColour;
    FenceDialogs dialogs;
    // Stands in for the editor: it records what it is handed, stores alert A1 through the service
    // and returns the service's result. The colour 0x0000FF reaches the page as "#FF0000", so the
    // stored int holds blue in its high byte and red in its low byte.
    dialogs.showNew = [&](const ws::TPolygon& polygon, const QColor& colour, QString& id) {
        handed = polygon;
        handedColour = colour;
        ws::TFenceAlert alert;
        alert.Id = QStringLiteral("A1");
        alert.Name_ = QStringLiteral("Polígono");
        ws::TPolygon fence = polygon;
        fence.Color = 0x0000FF; // red
        alert.Fence = fence;
        id = alert.Id;
        return TGPSWS().AddFenceAlert(alert);
    };
    AreasLayer layer(batcher_, dialogs);
    QSignalSpy ended(&layer, &AreasLayer::drawingEnded);
    // Green is set as the drawing colour; handedColour checks that it reaches the editor.
    layer.setColour(QColor(0, 128, 0), false);
    page_.clearScripts();

    waitFor(layer, &AreasLayer::areaShown, [&] {
        EXPECT_EQ(send(layer, QStringLiteral("CIRCLE_ADDx-3.7y40.4;")),
                  PageMessageDispatcher::Result::Handled);
    });
    ASSERT_EQ(ended.count(), 1);
    EXPECT_EQ(ended.at(0).at(0).value<AreasLayer::Drawing>(), AreasLayer::Drawing::Circle);
    // A circle is handed over as a one-point PTPoint polygon.
    EXPECT_EQ(handed.Type_, ws::PolygonType::PTPoint);
    ASSERT_EQ(handed.Points.size(), 1u);
    EXPECT_EQ(handedColour, QColor(0, 128, 0));
    // The stored alert drawn in its colour (one script), then the page's own
    // drawing removed.
    const QStringList scripts = page_.scripts();
    ASSERT_EQ(scripts.size(), 3);
    EXPECT_EQ(scripts[0], QStringLiteral("stopNewCircleCreation()"));
    const auto colours =
        scripts[1].indexOf(QStringLiteral("defaultColorsAreas(\"#FF0000\", \"EB1414\")"));
    const auto area = scripts[1].indexOf(
        QStringLiteral("loadArea(\"A1\",\"40.4000015258789|-3.70000004768372\", false, \"P\")"));
    EXPECT_GE(colours, 0);
    // The colour is set before loadArea within the same script. The point is written lat|lon from
    // widened floats, as in 40.4000015258789.
    EXPECT_GT(area, colours);
    EXPECT_EQ(scripts[2], QStringLiteral("removeArea(\"NUEVA\")"));
    ASSERT_EQ(layer.rows().size(), 1u);
    EXPECT_TRUE(layer.rows()[0].shown);

    // An empty drawing only ends the drawing mode.
    page_.clearScripts();
    // No points, so no editor and no removal: only the drawing mode is stopped.
    send(layer, QStringLiteral("AREA_ADDED"));
    EXPECT_EQ(page_.scripts(), QStringList{QStringLiteral("stopNewAreaCreation()")});
}

TEST_F(AreasLayerTest, ACancelledEditorStoresNothingButRemovesTheDrawing) {
    FenceDialogs dialogs;
    dialogs.showNew = [](const ws::TPolygon&, const QColor&, QString&) { return false; };
    AreasLayer layer(batcher_, dialogs);
    page_.clearScripts();
    send(layer, QStringLiteral("PATH_ADDEDx-3.7y40.4;x-3.6y40.5"));
    // Even though nothing is stored, the page's temporary drawing is removed after the mode stops,
    // and no AddFenceAlert request is made.
    EXPECT_EQ(page_.scripts(), (QStringList{QStringLiteral("stopNewPathCreation()"),
                                            QStringLiteral("removeArea(\"NUEVA\")")}));
    EXPECT_TRUE(server_->requests("AddFenceAlert").empty());
}

TEST_F(AreasLayerTest, AnEditedGeometryReplacesTheStoredPoints) {
    storedAlert(QStringLiteral("F1"), QStringLiteral("Almacén"), 0xFF0000);
    AreasLayer layer(batcher_, {});
    // The requests are cleared so that only the edit's request is counted.
    server_->clearRequests();
    // The message carries the alert id, then /SEP/, then the new points in page form.
    waitFor(layer, &AreasLayer::geometryStored,
            [&] { send(layer, QStringLiteral("ARE_EDITEDF1/SEP/x-3.5y40.25;x-3.25y40.5;")); });
    const auto updates = server_->requests("UpdateFenceAlert");
    ASSERT_EQ(updates.size(), 1u);
    const std::string& body = updates[0].body;
    // The two new points, in order, and nothing of the old ones.
    const auto first = body.find("<Latitude>40.25</Latitude>");
    const auto second = body.find("<Latitude>40.5</Latitude>");
    ASSERT_NE(first, std::string::npos) << body;
    ASSERT_NE(second, std::string::npos) << body;
    EXPECT_LT(first, second);
    EXPECT_EQ(body.find("40.6"), std::string::npos);
    // The name sent unchanged shows that the whole alert is sent again, with only its points
    // replaced.
    EXPECT_NE(body.find("<Name>Almacén</Name>"), std::string::npos);

    ws::TFenceAlert stored;
    // Read back through the service, the stored fence holds exactly the two new points.
    ASSERT_TRUE(TGPSWS().GetFenceAlert(QStringLiteral("F1"), stored));
    ASSERT_EQ(stored.Fence->Points.size(), 2u);
    EXPECT_EQ(stored.Fence->Points[1].Longitude, -3.25f);

    // An empty geometry, and an unknown alert, change nothing.
    server_->clearRequests();
    // With nothing after /SEP/, no update request is sent.
    send(layer, QStringLiteral("ARE_EDITEDF1/SEP/"));
    EXPECT_TRUE(server_->requests("UpdateFenceAlert").empty());
}

TEST_F(AreasLayerTest, DrawnAreasStayMarkedAcrossReloadsAndAreDrawnAgain) {
    storedAlert(QStringLiteral("F2"), QStringLiteral("Zeta"), 0x00FF00);
    storedAlert(QStringLiteral("F1"), QStringLiteral("Alfa"), 0xFF0000);
    AreasLayer layer(batcher_, {});
    load(layer);
    ASSERT_EQ(layer.rows().size(), 2u);
    // Although Zeta/F2 was stored first, Alfa/F1 comes first in the rows.
    EXPECT_EQ(layer.rows()[0].name, QStringLiteral("Alfa"));
    page_.clearScripts();
    waitFor(layer, &AreasLayer::areaShown, [&] { layer.toggleShown(QStringLiteral("F2")); });
    EXPECT_TRUE(page_.scripts().last().contains(QStringLiteral("loadArea(\"F2\",")));
    page_.clearScripts();
    // The redraw reload keeps F2 marked shown at rows[1] and draws it again; F1 stays hidden.
    waitFor(layer, &AreasLayer::areaShown, [&] { layer.LoadFenceAlerts(true); });
    EXPECT_TRUE(layer.rows()[1].shown);
    EXPECT_FALSE(layer.rows()[0].shown);
    // One batch: the colour of the alert, then its area.
    ASSERT_EQ(page_.scripts().size(), 1u);
    EXPECT_TRUE(page_.scripts()[0].contains(QStringLiteral("defaultColorsAreas(\"#00FF00\"")));
    EXPECT_TRUE(page_.scripts()[0].contains(QStringLiteral("loadArea(\"F2\",")));
    page_.clearScripts();
    // Hiding needs no fetch, so the removal script is already there without any wait.
    layer.toggleShown(QStringLiteral("F2"));
    EXPECT_EQ(page_.scripts(), QStringList{QStringLiteral("removeArea(\"F2\")")});
}

TEST_F(AreasLayerTest, EditingAnAlertRedrawsItWhenItsColourChanged) {
    storedAlert(QStringLiteral("F1"), QStringLiteral("Alfa"), 0xFF0000);
    bool deleted = false;
    bool colourChanged = true;
    FenceDialogs dialogs;
    // Reports the deleted and colour-changed flags through the out parameters. The first pass
    // changes the colour but does not delete.
    dialogs.showEdit = [&](const ws::TFenceAlert& alert, bool& d, bool& c) {
        EXPECT_EQ(alert.Id, QStringLiteral("F1"));
        d = deleted;
        c = colourChanged;
    };
    AreasLayer layer(batcher_, dialogs);
    load(layer);
    waitFor(layer, &AreasLayer::areaShown, [&] { layer.toggleShown(QStringLiteral("F1")); });
    page_.clearScripts();
    // The edit draws the area again and reloads the list: both are this
    // step's, so the reload's end cannot be taken for the next step's.
    waitFor(layer, &AreasLayer::areaShown, [&] { layer.editAlert(QStringLiteral("F1")); });
    // Waits until the layer has nothing in flight, so the scripts counted below are complete.
    qevtest::WaitForWorkAway({&layer});
    ASSERT_EQ(page_.scripts().size(), 2u);
    EXPECT_EQ(page_.scripts()[0], QStringLiteral("removeArea(\"F1\")"));
    EXPECT_TRUE(page_.scripts()[1].contains(QStringLiteral("loadArea(\"F1\",")));

    // Once deleted, the area is only removed, and the step ends with the reload's alertsLoaded.
    deleted = true;
    page_.clearScripts();
    waitFor(layer, &AreasLayer::alertsLoaded, [&] { layer.editAlert(QStringLiteral("F1")); });
    EXPECT_EQ(page_.scripts(), QStringList{QStringLiteral("removeArea(\"F1\")")});
}

// The list and the areas come away from the window: the GUI thread's timers go
// on with no event loop of its own; a newer load's answer is the one taken, an
// area still on its way when the panel closes is not drawn, and a layer gone
// before its answer is told nothing.
TEST_F(AreasLayerTest, SlowFetchesLeaveTheWindowTurningAndLateAnswersAreDropped) {
    storedAlert(QStringLiteral("F1"), QStringLiteral("Alfa"), 0xFF0000);
    AreasLayer layer(batcher_, {});
    // The stall makes the next SearchFenceAlerts answer slow, which gives the GUI timers time to
    // run.
    stall("SearchFenceAlerts");
    {
        const qevtest::GuiTurns turns;
        load(layer);
        // At least 20 timer ticks with no nested loop show that the load waited without blocking
        // or spinning a loop of its own.
        EXPECT_GE(turns.ticks, 20);
        EXPECT_EQ(turns.deepestLoop, 0);
    }
    ASSERT_EQ(layer.rows().size(), 1u);

    stall("SearchFenceAlerts");
    QSignalSpy loaded(&layer, &AreasLayer::alertsLoaded);
    layer.LoadFenceAlerts(false);
    storedAlert(QStringLiteral("F2"), QStringLiteral("Beta"), 0x00FF00);
    // The first load is stalled; the second, issued after F2 is stored, answers quickly.
    layer.LoadFenceAlerts(false);
    // Both answers come back, the slow one last, and only one is taken.
    EXPECT_EQ(qevtest::WorkOnItsWay({&layer}), 2);
    qevtest::WaitForWorkAway({&layer});
    // Three requests: one from the first load of this test and the two just made.
    EXPECT_EQ(server_->requests("SearchFenceAlerts").size(), 3u);
    // The slow older answer is dropped: alertsLoaded fires once and both rows come from the newer
    // answer.
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(layer.rows().size(), 2u);

    stall("GetFenceAlert");
    page_.clearScripts();
    QSignalSpy shown(&layer, &AreasLayer::areaShown);
    layer.toggleShown(QStringLiteral("F1"));
    // The panel is hidden while the GetFenceAlert answer is still stalled. Its request is made,
    // but areaShown never fires and only removeAllAreas reaches the page.
    layer.panelHidden();
    qevtest::WaitForWorkAway({&layer});
    EXPECT_EQ(server_->requests("GetFenceAlert").size(), 1u);
    EXPECT_EQ(shown.count(), 0);
    EXPECT_EQ(page_.scripts(), QStringList{PageCalls::removeAllAreas()});

    stall("SearchFenceAlerts");
    server_->clearRequests();
    auto gone = std::make_unique<AreasLayer>(batcher_, FenceDialogs{});
    gone->LoadFenceAlerts(true);
    // The layer is destroyed while its stalled load is still out.
    gone.reset();
    // Its call still reaches the service; its answer, once back, is dropped.
    qevtest::SettleOrphanedWork(
        FetchPool(), [&] { return server_->requests("SearchFenceAlerts").size() == 1u; });
    EXPECT_EQ(server_->requests("SearchFenceAlerts").size(), 1u);
}

TEST(AreasHintsTest, TheActiveHintNamesTheEvents) {
    AreasLayer::Row row;
    // A default row is inactive. An active row with no events gets only the prefix, colon and
    // space included.
    EXPECT_EQ(AreasLayer::ActiveHint(row), QStringLiteral("Alerta desactivada"));
    row.active = true;
    EXPECT_EQ(AreasLayer::ActiveHint(row), QStringLiteral("Alerta activada: "));
    row.onEnter = row.onExit = true;
    EXPECT_EQ(AreasLayer::ActiveHint(row),
              QStringLiteral("Alerta activada: al entrar y al salir."));
    row.onEnter = false;
    EXPECT_EQ(AreasLayer::ActiveHint(row), QStringLiteral("Alerta activada: al salir."));
    EXPECT_EQ(AreasLayer::ShownHint(true), QStringLiteral("Ocultar"));
    EXPECT_EQ(AreasLayer::ShownHint(false), QStringLiteral("Mostrar en el mapa"));
}

} // namespace
