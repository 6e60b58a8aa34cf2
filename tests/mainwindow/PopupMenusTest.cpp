// The map's popup menus: what each shows by privilege and messaging, the
// route link built from two entries, the list of several items, and a menu
// shown for real with a picture that is missing and one picture shared.

#include "tests/mainwindow/FetchWait.h"
#include "tests/mainwindow/LayersFixture.h"
#include "tests/support/WaitFor.h"

#include "mainwindow/PageCalls.h"
#include "mainwindow/VehiclesLayer.h"
#include "mainwindow/uMainWindowState.h"
#include "session/uCommonMenuFunctions.h"
#include "webservice/uGPSWS.h"

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

namespace ws = WebServiceGPS;
using UP = ws::UserPrivilege;

namespace {

// ParsePopupItems splits on '|' and skips pieces it cannot use. Here six pieces give four items:
// the two empty pieces are dropped, and so is "dx", whose id is not a number. A 'd' piece becomes
// a Place with a numeric id, and an 'm' piece becomes a voice note keyed without its letter. Other
// pieces keep their whole text as the key, so "v1234ABC" stays a Vehicle key.
TEST(PopupItems, TheListIsReadByEachItemsFirstCharacter) {
    const std::vector<PopupItem> items = ParsePopupItems("d17|m8F2A|v1234ABC||dx|1234 BCD");
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].kind, PopupItem::Kind::Place);
    EXPECT_EQ(items[0].placeId, 17);
    EXPECT_EQ(items[1].kind, PopupItem::Kind::VoiceNote);
    EXPECT_EQ(items[1].key, "8F2A");
    EXPECT_EQ(items[2].kind, PopupItem::Kind::Vehicle);
    EXPECT_EQ(items[2].key, "v1234ABC");
    EXPECT_EQ(items[3].key, "1234 BCD");
    // Empty text, and text made only of separators, both give an empty list rather than empty
    // items.
    EXPECT_TRUE(ParsePopupItems("").empty());
    EXPECT_TRUE(ParsePopupItems("||").empty());
}

// A route link is only built once start and end each have a nonzero latitude and longitude.
TEST(PopupRoute, TheLinkNeedsAllFourCoordinates) {
    RouteEnds ends;
    ends.setStart(40.41681, -3.70379);
    EXPECT_FALSE(ends.complete());
    ends.setEnd(40.5, 0); // a longitude of exactly 0 counts as unset
    EXPECT_FALSE(ends.complete());
    ends.setEnd(40.5, -3.6);
    EXPECT_TRUE(ends.complete());
    // The route link writes the start first and then the end, each as latitude then longitude; the
    // single-point link keeps its trailing space.
    EXPECT_EQ(ends.link(), "https://maps.google.com/?q=de 40.41681, -3.70379 a 40.5, -3.6");
    EXPECT_EQ(PointLink(40.5, -3.6), "https://maps.google.com/?q=40.5, -3.6 ");
}

class PopupMenusTest : public StandinLayersTest {
protected:
    // Each callback that would open a browser, run a window action or ask about messaging is
    // replaced by a lambda that records into a field. A test can then read what an entry did
    // without any real window.
    void SetUp() override {
        StandinLayersTest::SetUp();
        // A fatal failure in the base fixture would leave batcher_ and the page unusable, so the
        // wiring below is skipped.
        if (HasFatalFailure())
            return;
        // These privileges enable the edit, add-task and messaging entries; tests that want the
        // "(off)" captions clear them again.
        qev::CurrentServiceSession().setPrivileges({UP::UPAddTask, UP::UPAddDestination,
                                                    UP::UPSendMessages, UP::UPViewMessages,
                                                    UP::UPConfigureMessageList});
        places_.setDialogs(&dialogs_);
        popups_.setPresenter(&presenter_);
        popups_.setLinkOpener([this](const QString& link) {
            links_ << link;
            return true;
        });
        popups_.setActionRunner([this](MainAction a) { actions_.push_back(a); });
        popups_.setMessagingEnabled([this] { return messaging_; });
        ASSERT_TRUE(qevtest::Reload(vehicles_));
        ASSERT_TRUE(qevtest::LoadLastPositions(vehicles_));
        ASSERT_FALSE(vehicles_.lastPositions().empty());
        // plate_ must have a last position so the vehicle popup and the route end can find it;
        // other_ is taken from the plate list instead.
        plate_ = vehicles_.lastPositions().front().Plate;
        other_ = vehicles_.plates().back().Plate;
        // The two plates must differ, or the place's task list could not show two separate plate
        // rows.
        ASSERT_NE(other_, plate_);

        // A place with three pending tasks, two of them with plates.
        ws::Destination place;
        place.Description = "Muelle 3";
        place.Latitude = 40.45f;
        place.Longitude = -3.65f;
        ASSERT_TRUE(TGPSWS().InsertDestination(place, placeId_));
        // Listed by the server in this order (by their dates).
        qint64 minute = 0;
        // Three tasks go on the place: one for plate_, one with no plate ("T-NONE", "Tarea libre")
        // and one for other_.
        for (const QString& plate : {plate_, QString(), other_}) {
            ws::Route task = RouteCreate();
            task.Id = plate.isEmpty() ? "T-NONE" : "T-" + plate;
            task.Plate = plate;
            task.Description = "Tarea " + (plate.isEmpty() ? "libre" : plate);
            task.destination_->Id = placeId_;
            // ++minute puts the pending dates 1, 2 and 3 minutes from now, which fixes their
            // order; the place popup lists them newest first, so other_ comes first and plate_
            // last.
            task.DatePending = ws::TXSDateTime::fromUtcMSecs(QDateTime::currentMSecsSinceEpoch() +
                                                             60000 * ++minute);
            ASSERT_TRUE(TGPSWS().AddRoute(task));
        }
        // The layer only sees the new place and its tasks after this reload.
        ASSERT_TRUE(qevtest::Reload(places_));
    }
    // The menu's lines with the task dates written as "<date>".
    static QStringList lines(const PopupMenu& menu) {
        // Task dates are written as "dd/mm/yyyy hh:mm" at the start of a line; replacing them
        // keeps the expected lines independent of the current time.
        QStringList out = DescribePopup(menu);
        out.replaceInStrings(QRegularExpression("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d"), "<date>");
        return out;
    }
    // Returns the first entry with exactly this caption. Throwing makes a missing caption fail the
    // test instead of handing back an invalid reference.
    const PopupEntry& entry(const PopupMenu& menu, const QString& caption) {
        for (const PopupEntry& e : menu.entries)
            if (e.caption == caption)
                return e;
        throw std::runtime_error("no entry " + caption.toStdString());
    }

    FakePlaceDialogs dialogs_;
    RecordingPresenter presenter_;
    // vehicles_ and places_ are declared before popups_, so they are built first and popups_ can
    // take references to them.
    VehiclesLayer vehicles_{batcher_};
    PlacesLayer places_{batcher_, {}};
    PopupMenusLayer popups_{batcher_, places_, vehicles_};
    QStringList links_;
    std::vector<MainAction> actions_;
    // Read through the lambda each time a menu is built, so changing it mid-test affects only
    // menus built afterwards.
    bool messaging_ = true;
    QString plate_;
    QString other_;
    // Set by InsertDestination in SetUp.
    int placeId_ = 0;
};

TEST_F(PopupMenusTest, ThePlacePopupListsItsTasksLastFirstAndFollowsThePrivileges) {
    // Building the place menu also makes this place the selected one.
    const std::optional<PopupMenu> menu = popups_.BuildDestinationMenu(placeId_);
    ASSERT_TRUE(menu.has_value());
    ASSERT_NE(places_.selectedPlace(), nullptr);
    EXPECT_EQ(places_.selectedPlace()->Id, placeId_);
    const QStringList expected = {
        "== Muelle 3",
        "Editar información de lugar [gps_lugar_16.bmp]",
        "--",
        "Añadir nueva tarea [add2_16.bmp]",
        "--",
        "Google maps: Ruta desde aquí [transparent_destination.bmp]",
        "Google maps: Ruta hasta aquí [transparent_destination.bmp]",
        "Google maps: Mostrar este punto [transparent_destination.bmp]",
        "--",
        "Hacer zoom aquí [zoom_in_16.bmp]",
        "== Lista de tareas pendientes:",
        "<date> - " + other_ + " [flag_green_24.bmp] ~ Tarea " + other_,
        "--",
        "<date> - Sin asignar [flag_yellow_24.bmp] ~ Tarea libre",
        "--",
        "<date> - " + plate_ + " [flag_green_24.bmp] ~ Tarea " + plate_,
    };
    // Comparing one joined string gives a single readable diff when any line differs.
    EXPECT_EQ(lines(*menu).join('\n').toStdString(), expected.join('\n').toStdString());

    // Editing goes through the window's action, with this place selected.
    places_.clearSelectedPlace();
    entry(*menu, "Editar información de lugar").run();
    EXPECT_EQ(actions_, std::vector<MainAction>{MainAction::EditDestination});
    ASSERT_NE(places_.selectedPlace(), nullptr);
    EXPECT_EQ(places_.selectedPlace()->Id, placeId_);

    // Without privileges the edit and add entries are still listed, but marked "(off)" at the same
    // positions, 1 and 3.
    qev::CurrentServiceSession().setPrivileges({});
    const QStringList without = lines(*popups_.BuildDestinationMenu(placeId_));
    EXPECT_EQ(without[1], "Editar información de lugar [gps_lugar_16.bmp] (off)");
    EXPECT_EQ(without[3], "Añadir nueva tarea [add2_16.bmp] (off)");

    // A place that is not loaded opens nothing.
    EXPECT_FALSE(popups_.BuildDestinationMenu(987654).has_value());
}

TEST_F(PopupMenusTest, AVehiclePopupEntryEditsItsTaskAndTheVehiclePopupFollowsMessaging) {
    // BuildVehicleMenu works on the selected plate.
    vehicles_.SelectPlate(plate_, false);
    PopupMenu menu = popups_.BuildVehicleMenu();
    QStringList l = lines(menu);
    // Guards the mid(0, 5) comparison below against a shorter menu.
    ASSERT_GE(l.size(), 5);
    EXPECT_EQ(l.mid(0, 5), QStringList({"== " + plate_, "Enviar mensaje [mail_forward_16.bmp]",
                                        "Configurar mensajes predefinidos del vehículo "
                                        "[text_code_16.bmp]",
                                        "Últimos mensajes recibidos del vehículo [import1_16.bmp]",
                                        "Últimos mensajes enviados al vehículo [export2_16.bmp]"}));
    EXPECT_TRUE(l.contains("<date> - Muelle 3 [flag_green_24.bmp] ~ Tarea " + plate_));

    // The task entry opens the task dialog on a copy of the task.
    for (const PopupEntry& e : menu.entries)
        if (e.hint == "Tarea " + plate_)
            e.run();
    // The task dialog opens asynchronously, so the test waits for it before reading tasksShown.
    ASSERT_TRUE(dialogs_.waitForTasks(1));
    ASSERT_EQ(dialogs_.tasksShown.size(), 1u);
    EXPECT_EQ(dialogs_.tasksShown[0].Id, "T-" + plate_);

    entry(menu, "Enviar mensaje").run();
    EXPECT_EQ(actions_, std::vector<MainAction>{MainAction::SendMessage});

    // With messaging off and no privileges, the four message entries go away and the GPS-reading
    // entries follow the title directly.
    messaging_ = false;
    qev::CurrentServiceSession().setPrivileges({});
    l = lines(popups_.BuildVehicleMenu());
    EXPECT_EQ(l.mid(0, 4),
              QStringList({"== " + plate_, "Lecturas GPS de hoy [clock_16.bmp]",
                           "Abrir buscador de lecturas [fecha_desde_hasta_16.bmp]", "--"}));
}

TEST_F(PopupMenusTest, RouteFromAMapPointToAVehicleOpensOneLinkAndClearsBothEnds) {
    // The map menu goes to the presenter, which records both the menu and the screen point it was
    // shown at.
    popups_.showMapMenu(10, 20, 40.41, -3.71);
    ASSERT_EQ(presenter_.menus.size(), 1u);
    EXPECT_EQ(presenter_.points[0], QPoint(10, 20));
    page_.clearScripts();
    // Only the start is set here, so the start marker moves (longitude first) but no link opens
    // yet.
    entry(presenter_.menus[0], "Google maps: Ruta desde aquí").run();
    EXPECT_EQ(page_.scripts(), QStringList{PageCalls::moveRouteFromMarker(-3.71, 40.41)});
    EXPECT_TRUE(links_.isEmpty());

    vehicles_.SelectPlate(plate_, false);
    const ws::msgGps* last = FindLastPosition(vehicles_.lastPositions(), plate_);
    ASSERT_NE(last, nullptr);
    page_.clearScripts();
    // Setting the end completes the route. The end marker moves, the route calculation is cleared,
    // exactly one link opens, and both ends are reset to zero.
    entry(popups_.BuildVehicleMenu(), "Google maps: Ruta hasta aquí").run();
    EXPECT_EQ(page_.scripts(),
              QStringList({PageCalls::moveRouteToMarker(last->Longitude, last->Latitude),
                           PageCalls::clearRouteCalc()}));
    ASSERT_EQ(links_.size(), 1);
    EXPECT_EQ(links_[0], RouteLink(40.41f, -3.71f, last->Latitude, last->Longitude));
    EXPECT_FALSE(popups_.routeEnds().complete());
    EXPECT_EQ(popups_.routeEnds().startLat(), 0);

    // The point link of the map popup, and its zoom.
    entry(presenter_.menus[0], "Google maps: Mostrar este punto").run();
    EXPECT_EQ(links_.last(), "https://maps.google.com/?q=40.41, -3.71 ");
    page_.clearScripts();
    entry(presenter_.menus[0], "Hacer zoom aquí").run();
    // Zooming jumps to the menu's point at level 14.
    EXPECT_EQ(page_.scripts(), QStringList{PageCalls::jumpTo(-3.71, 40.41, 14)});
}

TEST_F(PopupMenusTest, TheMapPopupMovesPlacesAndMakesThemAtItsPoint) {
    popups_.showMapMenu(0, 0, 40.3, -3.8);
    const PopupMenu& menu = presenter_.menus.at(0);
    // The move-place submenu has one child per loaded place, and each child's tag holds the place
    // id.
    const PopupEntry& movePlace = entry(menu, "Reposicionar aquí el lugar");
    ASSERT_EQ(movePlace.children.size(), places_.places().size());
    const auto it = std::find_if(movePlace.children.begin(), movePlace.children.end(),
                                 [this](const PopupEntry& e) { return e.tag == placeId_; });
    ASSERT_NE(it, movePlace.children.end());
    // Moving a place updates the server and then reloads the layer asynchronously, so the test
    // waits for placesLoaded.
    qevtest::WaitForSignal(places_, &PlacesLayer::placesLoaded, [&] { it->run(); });
    // Exactly one UpdateDestination call is expected, so the move must not be sent twice.
    EXPECT_EQ(count("UpdateDestination"), 1);
    ASSERT_TRUE(qevtest::Reload(places_));
    EXPECT_FLOAT_EQ(FindDestinationById(places_.places(), placeId_)->Latitude, 40.3f);
    EXPECT_EQ(entry(menu, "Reposicionar aquí la matrícula").children.size(),
              vehicles_.plates().size());

    // The queued answer checks that the dialog was given the menu's latitude, then names the place
    // and saves it.
    dialogs_.placeAnswers.push_back([](ws::Destination& p) {
        EXPECT_FLOAT_EQ(p.Latitude, 40.3f);
        p.Description = "Nuevo";
        return kPlaceDialogSave;
    });
    qevtest::WaitForSignal(places_, &PlacesLayer::placesLoaded,
                           [&] { entry(menu, "Añadir lugar en este punto").run(); });
    EXPECT_NE(places_.FindDestinationByDescription("Nuevo"), nullptr);
}

TEST_F(PopupMenusTest, SeveralItemsListOnlyWhatIsLoadedAndNothingOpensForNone) {
    // The lookup only knows "8F2A"; for "GONE" it returns nullopt, so that note counts as not
    // loaded.
    popups_.setVoiceNotes(
        [](const QString& id) -> std::optional<QDateTime> {
            if (id == "8F2A")
                return QDateTime(QDate(2026, 3, 1), QTime(9, 30));
            return std::nullopt;
        },
        {});
    // Five items are asked for: the place, a known note, an unknown note, an unknown place and a
    // plate. Only three are loaded, so the menu has a title plus three lines.
    const QString items = "d" + QString::number(placeId_) + "|m8F2A|mGONE|d987654|" + plate_;
    const std::optional<PopupMenu> menu = popups_.BuildMultipleItemsMenu(items);
    ASSERT_TRUE(menu.has_value());
    EXPECT_EQ(menu->sideStrip, 40);
    const QStringList l = DescribePopup(*menu);
    ASSERT_EQ(l.size(), 4);
    EXPECT_EQ(l[0], "== Seleccione un elemento");
    EXPECT_TRUE(l[1].startsWith("Muelle 3")) << l[1].toStdString();
    EXPECT_TRUE(l[2].startsWith("Nota de voz ")) << l[2].toStdString();
    EXPECT_TRUE(l[3].startsWith(plate_)) << l[3].toStdString();
    // Index 0 is the title, so index 2 is the voice-note entry, which carries the note's id.
    EXPECT_EQ(menu->entries[2].id, "8F2A");

    // The place entry opens the place's own popup.
    menu->entries[1].run();
    ASSERT_EQ(presenter_.menus.size(), 1u);
    EXPECT_EQ(presenter_.menus[0].entries[0].caption, "Muelle 3");
    EXPECT_FALSE(presenter_.points[0].has_value());

    // An empty list, a list where nothing is loaded, and an unknown note each show nothing, so the
    // count stays at one.
    popups_.showMultipleItemsMenu(1, 1, "");
    popups_.showMultipleItemsMenu(1, 1, "mGONE|d987654");
    popups_.showVoiceNoteMenu(1, 1, "GONE");
    EXPECT_EQ(presenter_.menus.size(), 1u);
    popups_.showVoiceNoteMenu(1, 1, "8F2A");
    ASSERT_EQ(presenter_.menus.size(), 2u);
    EXPECT_TRUE(DescribePopup(presenter_.menus[1]).at(0).startsWith("== Nota de voz "));
}

TEST_F(PopupMenusTest, AShownMenuRunsTheChosenEntryAndAMissingPictureDoesNotStopIt) {
    RecordingMapPage page;
    page.setOrigin(QPoint(100, 50));
    QWidget parent;
    MenuPopupPresenter presenter(&parent, page);
    bool ran = false;
    PopupMenu menu;
    menu.entries.push_back(
        PopupEntry{PopupEntry::Kind::Title, "Título", {}, {}, true, 0, {}, {}, {}});
    PopupEntry missing;
    missing.caption = "Con dibujo que falta";
    missing.picture = "/no/such/picture.bmp";
    missing.run = [&ran] { ran = true; };
    menu.entries.push_back(missing);
    // The vehicles of a submenu that show the same picture share one icon.
    const QString picture = folders().root() + "/camion.bmp";
    ASSERT_TRUE(QImage(4, 4, QImage::Format_RGB32).save(picture, "BMP"));
    PopupEntry vehicles;
    vehicles.kind = PopupEntry::Kind::Submenu;
    vehicles.caption = "Vehículos";
    for (const char* plate : {"1", "2"}) {
        PopupEntry e;
        e.caption = plate;
        e.picture = picture;
        vehicles.children.push_back(e);
    }
    menu.entries.push_back(vehicles);
    menu.sideStrip = 40;
    // open returns while the menu is still shown, so the test can inspect it as the active popup.
    presenter.open(menu, QPoint(5, 5));

    auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(shown, nullptr);
    // MenuSideStripWidth takes the menu's strip width while it is shown and returns to 26 once it
    // has closed.
    EXPECT_EQ(MenuSideStripWidth, 40);
    ASSERT_EQ(shown->actions().size(), 3);
    // The title becomes a separator that carries its caption as a status tip.
    EXPECT_TRUE(shown->actions()[0]->isSeparator());
    EXPECT_EQ(shown->actions()[0]->statusTip(), "Título");
    // A picture that cannot be loaded leaves the action without an icon, but the entry is still
    // added.
    EXPECT_TRUE(shown->actions()[1]->icon().isNull());
    ASSERT_NE(shown->actions()[2]->menu(), nullptr);
    const QList<QAction*> sub = shown->actions()[2]->menu()->actions();
    ASSERT_EQ(sub.size(), 2);
    ASSERT_FALSE(sub[0]->icon().isNull());
    // Equal cache keys show that both actions use one icon, loaded once.
    EXPECT_EQ(sub[0]->icon().cacheKey(), sub[1]->icon().cacheKey());
    // QPointer becomes null when the menu is deleted, which lets the test wait for that.
    QPointer<QMenu> gone(shown);
    // The chosen entry is deferred: it runs from the event loop after the menu has closed, not
    // inside trigger().
    shown->actions()[1]->trigger();
    shown->close();
    EXPECT_FALSE(ran) << "runs once the menu has closed";
    QEV_WAIT_TRUE(ran, 5000);
    EXPECT_EQ(MenuSideStripWidth, 26);
    QEV_WAIT_TRUE(gone.isNull(), 5000);
}

} // namespace
