// The message-menu editor: sequences of edits and the orders and texts they
// leave, the move buttons, the available messages, and saving and switching
// vehicles against the stand-in service.

#include "tests/fleet/FleetFixture.h"

#include "fleet/uMenuEditor.h"
#include "fleet/vMenu.h"
#include "webservice/uGPSWS.h"

#include <QAction>
#include <QComboBox>
#include <QTreeWidget>

namespace ws = WebServiceGPS;
using A = ws::MenuAction;
using fleettest::Fixture;

namespace {

// Builds a pending task for a vehicle; its place becomes the text of that task's entries, and the
// pending date makes the task's rows carry a date.
ws::Route Task(const QString& id, const QString& plate, const QString& place) {
    // Starts from RouteCreate(), whose destination_ is written through two lines below.
    ws::Route task = RouteCreate();
    task.Id = id;
    task.Plate = plate;
    task.destination_->Description = place;
    task.DatePending = ws::TXSDateTime::fromDayCount(46000.5);
    return task;
}

// "order:text" of each entry in the order shown.
QStringList Shown(const MenuEditor& editor) {
    QStringList out;
    // displayOrder holds indices into entries() in the order shown, so storage and display can
    // differ; the Order field is printed rather than the position, so renumbering shows up.
    for (int i : editor.displayOrder())
        out << QString::number(editor.entries()[size_t(i)].Order) + ":" +
                   editor.entries()[size_t(i)].Body;
    return out;
}

QString IdShownAt(const MenuEditor& editor, int position) {
    // Maps a 0-based display position to the Id of the entry shown there, since DeleteEntry takes
    // an Id.
    return editor.entries()[size_t(editor.displayOrder()[size_t(position)])].Id;
}

} // namespace

class MenuEditorTest : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        ws::ArrayOfPlateInfo fleet;
        // The fixture's demo fleet has four vehicles, so fleet[0] and fleet[1] exist.
        ASSERT_TRUE(TGPSWS().ListPlates(fleet));
        plate_ = fleet[0].Plate;
        other_ = fleet[1].Plate;
        // Two tasks for plate_ (T1 and T3) and one for other_; T1's long place name exercises the
        // cut to 47 characters.
        routes_ = {Task("T1", plate_, "Almacén central de la zona industrial norte de Madrid"),
                   Task("T2", other_, "Mercado"), Task("T3", plate_, "Puerto")};
        // The editor reads the routes through this pointer at each SelectPlate, so clearing
        // routes_ later changes what it offers; editor_ is declared after routes_ and is destroyed
        // first.
        editor_.SetRoutes(&routes_);
    }
    QString plate_, other_;
    ws::ArrayOfRoute routes_;
    MenuEditor editor_;
};

TEST_F(MenuEditorTest, AvailableMessagesAreTheGenericOnesAndThreePerTaskOfTheVehicle) {
    ASSERT_TRUE(editor_.SelectPlate(plate_));
    const auto& rows = editor_.available();
    // Two generic rows plus three per task of plate_: 2 + 3 × 2 = 8, with T1 at rows 2 to 4 and T3
    // at rows 5 to 7.
    ASSERT_EQ(rows.size(), 2u + 6u);
    EXPECT_EQ(rows[0].action, A::MAFuelAndKm);
    EXPECT_EQ(rows[1].action, A::MAIncident);
    EXPECT_TRUE(rows[1].taskId.isEmpty());
    EXPECT_FALSE(rows[1].date);
    EXPECT_EQ(rows[2].taskId, "T1");
    // Row 4 is T1's third row: the same incident action as row 1, but tied to a task.
    EXPECT_EQ(rows[4].action, A::MAIncident);
    EXPECT_EQ(rows[7].description, "Puerto");
    EXPECT_TRUE(rows[7].date);

    // With no routes left, selecting other_ offers only the two generic rows, even though T2
    // belonged to it.
    routes_.clear();
    ASSERT_TRUE(editor_.SelectPlate(other_));
    EXPECT_EQ(editor_.available().size(), 2u);
}

TEST_F(MenuEditorTest, EditSequencesLeaveOrdersAndTexts) {
    struct Step {
        // Available takes a row of available(), Free the text typed in the prompt, DeleteAt a
        // 0-based display position, and Up and Down a 1-based Order.
        enum Kind { Available, Free, DeleteAt, Up, Down } kind;
        int arg = 0;
        QString text = {};
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        QStringList shown;
    } cases[] = {
        {"generic and task entries once each, free texts repeated",
         {{Step::Available, 0},
          {Step::Available, 0},
          {Step::Available, 1},
          {Step::Available, 1},
          {Step::Available, 2},
          {Step::Available, 2},
          {Step::Free, 0, "Voy"},
          {Step::Free, 0, "Voy"}},
         {"1:Kilómetros y litros (km.) (l.) (EUR)", "2:Incidencia",
          "3:Carga: Almacén central de la zona industrial no", "4:Voy", "5:Voy"}},
        {"the same action for another task is no duplicate",
         {{Step::Available, 4}, {Step::Available, 7}, {Step::Available, 1}},
         {"1:Incidencia: Almacén central de la zona industri", "2:Incidencia: Puerto",
          "3:Incidencia"}},
        {"a deletion after moves keeps the order shown",
         {{Step::Free, 0, "a"},
          {Step::Free, 0, "b"},
          {Step::Free, 0, "c"},
          {Step::Free, 0, "d"},
          {Step::Up, 4},
          {Step::Up, 3},
          {Step::DeleteAt, 0}},
         {"1:d", "2:b", "3:c"}},
        {"moves past either end do nothing",
         {{Step::Free, 0, "a"},
          {Step::Free, 0, "b"},
          {Step::Up, 1},
          {Step::Down, 2},
          {Step::Down, 1}},
         {"1:b", "2:a"}},
        {"a long free text is cut to 47 characters",
         {{Step::Free, 0, QString(60, 'x')}},
         {"1:" + QString(47, 'x')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the menu stored for plate_, since answering No at the reselect
        // that ends every case throws its edits away.
        ASSERT_TRUE(editor_.SelectPlate(plate_));
        for (const Step& s : c.steps) {
            switch (s.kind) {
            case Step::Available:
                editor_.AddAvailable(s.arg);
                break;
            case Step::Free:
                dialogs_.answers = {DialogAnswer::type(s.text)};
                // AddFreeText takes its text from the one scripted answer.
                EXPECT_TRUE(editor_.AddFreeText());
                break;
            case Step::DeleteAt:
                EXPECT_TRUE(editor_.DeleteEntry(IdShownAt(editor_, s.arg)));
                break;
            case Step::Up:
            case Step::Down:
                // Trace of the third case: a, b, c, d have orders 1 to 4; up 4 gives a, b, d, c;
                // up 3 gives a, d, b, c; deleting position 0 removes a and the rest are renumbered
                // 1:d, 2:b, 3:c.
                editor_.MoveEntry(s.arg, s.kind == Step::Up);
                break;
            }
        }
        EXPECT_EQ(Shown(editor_), c.shown);
        // Drop the edits before the next case.
        dialogs_.answers = {DialogAnswer::press(1)};
        editor_.SelectPlate(plate_);
    }
}

TEST_F(MenuEditorTest, MoveButtonsFollowThePosition) {
    ASSERT_TRUE(editor_.SelectPlate(plate_));
    for (const char* text : {"a", "b", "c"}) {
        dialogs_.answers = {DialogAnswer::type(text)};
        editor_.AddFreeText();
    }
    struct Case {
        int order;
        bool up, down;
    } cases[] = {{1, false, true}, {2, true, true}, {3, true, false}, {0, false, false}};
    // Order 0 lies outside 1 to 3, so neither move is possible for it.
    for (const Case& c : cases) {
        EXPECT_EQ(editor_.CanMove(c.order, true), c.up) << c.order;
        EXPECT_EQ(editor_.CanMove(c.order, false), c.down) << c.order;
    }
}

TEST_F(MenuEditorTest, SaveSendsTheMenuAndAFailedSaveKeepsEditsIdsAndFlag) {
    ASSERT_TRUE(editor_.SelectPlate(plate_));
    // The fuel row gets order 1 and the free text order 2; moving order 2 up puts "Libre" first on
    // display, while entries() still holds fuel at index 0 and Libre at index 1.
    editor_.AddAvailable(0);
    dialogs_.answers = {DialogAnswer::type("Libre")};
    editor_.AddFreeText();
    editor_.MoveEntry(2, true);
    // A copy with its Ids, so the check below can show that a failed save leaves every entry as it
    // was.
    const auto before = editor_.entries();

    refuse("UpdateMenus");
    // The refused call shows one retry box, which the fixture's dialogs answer with No, so Save
    // gives up at once.
    EXPECT_FALSE(editor_.Save());
    EXPECT_EQ(dialogs_.retryBoxes.size(), 1);
    EXPECT_TRUE(editor_.hasPendingChanges());
    EXPECT_EQ(editor_.entries(), before);

    server_->clearFaults();
    ASSERT_TRUE(editor_.Save());
    EXPECT_FALSE(editor_.hasPendingChanges());
    EXPECT_EQ(Shown(editor_), QStringList({"1:Libre", "2:Kilómetros y litros (km.) (l.) (EUR)"}));
    // Read back with the ids the save gave.
    EXPECT_NE(editor_.entries()[0].Id, before[1].Id);
    ws::ArrayOfMsgGarminMenu stored;
    ASSERT_TRUE(TGPSWS().SearchMenus(plate_, stored));
    // What the server now stores equals the editor's entries, so after a save the editor holds the
    // menu as it was read back.
    EXPECT_EQ(stored, editor_.entries());
}

TEST_F(MenuEditorTest, SwitchingWithChangesAsksYesNoAndAFailedSaveKeepsTheVehicle) {
    ASSERT_TRUE(editor_.SelectPlate(plate_));
    editor_.AddAvailable(1);
    refuse("UpdateMenus");
    // Yes to the unsaved-changes question tries to save; the refused save keeps plate_ and its
    // edits.
    dialogs_.answers = {DialogAnswer::press(0)};
    EXPECT_FALSE(editor_.SelectPlate(other_));
    EXPECT_EQ(dialogs_.calls[0].type, MB_YESNO);
    EXPECT_EQ(dialogs_.calls[0].caption, "Atención");
    EXPECT_EQ(editor_.plate(), plate_);
    EXPECT_TRUE(editor_.hasPendingChanges());

    server_->clearFaults();
    dialogs_.answers = {DialogAnswer::press(1)}; // No: dropped
    EXPECT_TRUE(editor_.SelectPlate(other_));
    EXPECT_FALSE(editor_.hasPendingChanges());
    EXPECT_TRUE(editor_.entries().empty());
    // Answering No sends nothing, so the only UpdateMenus is the refused one.
    EXPECT_TRUE(requests("UpdateMenus").size() == 1u); // only the refused attempt
}

TEST_F(MenuEditorTest, WindowDeletesFocusesAndEnablesItsButtons) {
    QStringList plates{plate_, other_};
    TfMenu window;
    window.FillPlates(plates);
    window.SetRoutes(&routes_);
    window.SelectPlate(plate_);
    EXPECT_EQ(window.windowTitle(), "Menú - Vehículo " + plate_);
    EXPECT_EQ(window.cbPlates->currentText(), plate_);
    // The task list shows the same eight rows that the editor offers for plate_.
    EXPECT_EQ(window.cxtlTasks->topLevelItemCount(), 8);
    // Save and delete-all start disabled, before any change and with no entries.
    EXPECT_FALSE(window.acSave->isEnabled());
    EXPECT_FALSE(window.acDeleteAll->isEnabled());
    for (const char* text : {"a", "b", "c"}) {
        dialogs_.answers = {DialogAnswer::type(text)};
        window.acAdd->trigger();
    }
    EXPECT_TRUE(window.acSave->isEnabled());
    // focusOrder takes a 1-based Order; order 1 cannot move up and order 3 cannot move down.
    window.focusOrder(1);
    EXPECT_FALSE(window.acMoveUp->isEnabled());
    EXPECT_TRUE(window.acMoveDown->isEnabled());
    window.focusOrder(3);
    EXPECT_FALSE(window.acMoveDown->isEnabled());
    window.acDelete->trigger(); // the last one: the new last is focused
    // Deleting order 3 of a, b, c moves focus to the new last entry, order 2, whose text is "b".
    EXPECT_EQ(window.focusedOrder(), 2);
    EXPECT_EQ(window.cxtlMenu->currentItem()->text(1), "b");

    // A text edited in the list is cut and saved.
    window.cxtlMenu->currentItem()->setText(1, QString(50, 'z'));
    // The edit lands in entries()[1], the stored "b", cut to 47 characters as free texts are.
    EXPECT_EQ(window.editor().entries()[1].Body, QString(47, 'z'));

    // Choosing another vehicle asks; No switches.
    dialogs_.answers = {DialogAnswer::press(1)};
    // Changing the combo runs the switch with its question; other_ has no menu yet, so the list is
    // empty.
    window.cbPlates->setCurrentIndex(1);
    EXPECT_EQ(window.editor().plate(), other_);
    EXPECT_EQ(window.cxtlMenu->topLevelItemCount(), 0);
    EXPECT_EQ(window.windowTitle(), "Menú - Vehículo " + other_);
}
