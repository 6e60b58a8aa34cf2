// The task and place dialogs with the stand-in's demo designs: the results
// the caller acts on, the variables the designs read, the edits the designs
// make to the caller's object, and one dialog of each kind at a time.

#include "tests/reports/StandinDesignFixture.h"

#include "reports/uCxToFrxControls.h"
#include "reports/uScriptFunctions.h"
#include "reports/vDestination.h"
#include "reports/vRoute.h"
#include "reports/vRuntimeFRF.h"
#include "webservice/uScriptModel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>

using namespace qev;
using namespace qev::reports;
namespace ws = WebServiceGPS;

namespace {

// Looks up a child of the dialog by the object name its design gives the control. A null dialog
// gives null instead of a call through a null pointer, so a missing dialog fails at the ASSERT
// that follows.
template <class T>
T* find(QWidget* dialog, const char* name) {
    return dialog ? dialog->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

// Runs `act` on the dialog once its modal loop runs.
void whenShown(std::function<void()> act) {
    // The zero-delay timer fires only when the event loop next runs. That loop is the modal loop
    // of the Show call that follows, so the act sees the dialog open.
    QTimer::singleShot(0, qApp, std::move(act));
}

// Sends one Escape press synchronously through sendEvent, so the dialog has handled it before the
// test's next line; no key release is sent.
void pressEscape(QWidget* w) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    QApplication::sendEvent(w, &press);
}

// Builds a fresh sample task and place on each call, so every case of a loop starts from unedited
// objects.
class TaskDialogsTest : public StandinDesignFixture {
protected:
    // Task T-17 on plate 1234BCD with an embedded destination. The task design shows that
    // destination's description in its Lugar label.
    ws::Route task() {
        ws::Route r;
        r.Id = QStringLiteral("T-17");
        r.Plate = QStringLiteral("1234BCD");
        r.Description = QStringLiteral("Recoger palés");
        r.destination_ = ws::Destination{};
        r.destination_->Description = QStringLiteral("Almacén norte");
        return r;
    }
    // Place 5 with a classification and coordinates; the cases below check that the caller's Id
    // survives every way of closing.
    ws::Destination place() {
        ws::Destination d;
        d.Id = 5;
        d.Description = QStringLiteral("Almacén norte");
        d.Clasification = QStringLiteral("Cliente");
        d.Latitude = 40.4168f;
        d.Longitude = -3.7038f;
        return d;
    }
};

// Runs the stored task design end to end. Inside the modal loop it checks the title, the fixed
// size and the plate list, edits the plate and description, and presses Guardar. After return, the
// caller's task holds the edits.
TEST_F(TaskDialogsTest, TheDemoTaskDesignShowsAndSavesTheTask) {
    ws::Route t = task();
    QString shownPlace;
    whenShown([&] {
        TfRoute* d = TfRoute::current();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Tarea"));
        // The window is the design's page, and not resizable.
        EXPECT_EQ(d->size(), QSize(400, 262));
        EXPECT_EQ(d->minimumSize(), d->maximumSize());
        auto* plates = find<QComboBox>(d, "Matricula");
        ASSERT_NE(plates, nullptr);
        // One entry for each plate passed to ShowTaskDialog. The default plate 1234BCD is the one
        // selected.
        EXPECT_EQ(plates->count(), 2);
        EXPECT_EQ(plates->currentText(), QStringLiteral("1234BCD"));
        shownPlace = find<QLabel>(d, "Lugar")->text();
        // findText gives the index of 5678FGH, so the save must copy the combo's current text back
        // into t.Plate.
        plates->setCurrentIndex(plates->findText(QStringLiteral("5678FGH")));
        find<QPlainTextEdit>(d, "Descripcion")->setPlainText(QStringLiteral("Entregar cajas"));
        find<QAbstractButton>(d, "Guardar")->click();
    });
    // Returns only after the modal loop ends; the Guardar click in the timer ends it with
    // kDialogSave.
    EXPECT_EQ(ShowTaskDialog(nullptr, &t, {QStringLiteral("1234BCD"), QStringLiteral("5678FGH")},
                             QStringLiteral("1234BCD")),
              kDialogSave);
    EXPECT_EQ(shownPlace, QStringLiteral("Almacén norte"));
    EXPECT_EQ(t.Plate, QStringLiteral("5678FGH"));
    EXPECT_EQ(t.Description, QStringLiteral("Entregar cajas"));
    // The save is expected to give the task a pending date, which task() itself never sets.
    EXPECT_TRUE(t.DatePending.has_value());
    // current() is cleared once the dialog has closed, so a later Show is not refused as a second
    // dialog of the same kind.
    EXPECT_EQ(TfRoute::current(), nullptr);
    // The flow must raise nothing through the fixture's RetryRefusingDialogs member.
    EXPECT_TRUE(dialogs.calls.empty());
}

// Each case opens a fresh place dialog and ends it a different way. Three ways give kDialogCancel;
// only Borrar gives kDialogDelete.
TEST_F(TaskDialogsTest, ResultsComeFromTheButtonsEscapeAndTheCloseBox) {
    struct Case {
        const char* what;
        std::function<void(QWidget*)> act;
        int result;
    };
    const std::vector<Case> cases{
        {"cancel button", [](QWidget* d) { find<QAbstractButton>(d, "Cancelar")->click(); },
         kDialogCancel},
        {"escape", [](QWidget* d) { pressEscape(d); }, kDialogCancel},
        {"close box", [](QWidget* d) { d->close(); }, kDialogCancel},
        {"delete button", [](QWidget* d) { find<QAbstractButton>(d, "Borrar")->click(); },
         kDialogDelete},
    };
    for (const Case& c : cases) {
        ws::Destination p = place();
        // c lives through the whole call, because the timer fires inside ShowPlaceDialog's modal
        // loop, before the iteration ends.
        whenShown([&] { c.act(TfDestination::current()); });
        EXPECT_EQ(ShowPlaceDialog(nullptr, &p, true), c.result) << c.what;
        EXPECT_EQ(p.Id, 5) << c.what; // the caller keeps its object
    }
}

// A result carried out before the dialog closes: while it is under way the
// pages are disabled and nothing else closes the dialog or starts it again; a
// failure leaves the dialog open with what was typed, a success closes it.
TEST_F(TaskDialogsTest, TheDialogWaitsOpenForItsSaveAndKeepsTheInputWhenItFails) {
    ws::Route t = task();
    std::vector<std::function<void(bool)>> pending;
    std::vector<int> results;
    // The hook records each result and keeps its completion callback without answering, so the
    // test decides when and how each save ends. It also checks that the dialog is still visible
    // when the hook runs.
    const TfRuntimeFRF::ResultCommit commit = [&](int result, QObject& window,
                                                  std::function<void(bool)> ended) {
        auto* dialog = qobject_cast<TfRuntimeFRF*>(&window);
        EXPECT_TRUE(dialog && dialog->isVisible());
        results.push_back(result);
        pending.push_back(std::move(ended));
    };
    bool disabledWhileSaving = false, openAfterRefusals = false, openAfterFailure = false,
         enabledAfterFailure = false;
    QString kept;
    whenShown([&] {
        TfRoute* d = TfRoute::current();
        find<QPlainTextEdit>(d, "Descripcion")->setPlainText(QStringLiteral("Entregar cajas"));
        find<QAbstractButton>(d, "Guardar")->click();
        // Right after the click the save is under way: the page container is disabled and
        // committing() is true.
        disabledWhileSaving = !d->pcAdditional()->isEnabled() && d->committing();
        // A second Guardar through done, an Escape and the close box must all be ignored while the
        // save is pending.
        d->done(kDialogSave); // a second press
        pressEscape(d);
        d->close();
        openAfterRefusals = d->isVisible() && TfRoute::current() == d;
        // Exactly one hook call so far proves that none of the three attempts above started
        // another save.
        ASSERT_EQ(pending.size(), 1u);
        // Answering false reports a failed save. The dialog must stay open and enabled, and keep
        // the typed description.
        pending[0](false);
        openAfterFailure = d->isVisible();
        enabledAfterFailure = d->pcAdditional()->isEnabled() && !d->committing();
        kept = find<QPlainTextEdit>(d, "Descripcion")->toPlainText();
        // The retry starts a second commit; answering true then ends the modal loop with
        // kDialogSave.
        find<QAbstractButton>(d, "Guardar")->click();
        ASSERT_EQ(pending.size(), 2u);
        pending[1](true);
    });
    EXPECT_EQ(ShowTaskDialog(nullptr, &t, {}, QString(), commit), kDialogSave);
    // Two results, both kDialogSave: one for the failed try and one for the retry.
    EXPECT_EQ(results, (std::vector<int>{kDialogSave, kDialogSave}));
    EXPECT_TRUE(disabledWhileSaving);
    EXPECT_TRUE(openAfterRefusals);
    EXPECT_TRUE(openAfterFailure);
    EXPECT_TRUE(enabledAfterFailure);
    EXPECT_EQ(kept, QStringLiteral("Entregar cajas"));
    EXPECT_EQ(t.Description, QStringLiteral("Entregar cajas"));
    // An answer after the dialog went is dropped.
    pending[0](true);

    // Cancel never waits; an owner that goes while a save is under way takes
    // the dialog with it, and the late answer reaches nobody.
    ws::Destination p = place();
    whenShown([] { find<QAbstractButton>(TfDestination::current(), "Cancelar")->click(); });
    // Cancel ends the dialog without calling the hook, so pending stays at two.
    EXPECT_EQ(ShowPlaceDialog(nullptr, &p, true, commit), kDialogCancel);
    EXPECT_EQ(pending.size(), 2u);
    // An owner widget that the test destroys while a save is pending.
    auto owner = std::make_unique<QWidget>();
    whenShown([&] {
        find<QAbstractButton>(TfDestination::current(), "Guardar")->click();
        // This second zero-delay timer runs after the Guardar click has started the commit, so the
        // owner goes mid-save.
        QTimer::singleShot(0, qApp, [&] { owner.reset(); });
    });
    // Losing the owner takes the dialog with it, and ShowPlaceDialog reports kDialogNotShown
    // instead of a button result.
    EXPECT_EQ(ShowPlaceDialog(owner.get(), &p, true, commit), kDialogNotShown);
    EXPECT_EQ(TfDestination::current(), nullptr);
    ASSERT_EQ(pending.size(), 3u);
    pending[2](true);
}

// The stored FRF_TASK text replaces the demo design for this test only, because SetUp builds fresh
// data for each test.
TEST_F(TaskDialogsTest, EscapeCancelsADesignWithoutButtons) {
    storeDesign("FRF_TASK",
                QStringLiteral("<TfrxReport><TfrxDialogPage Name=\"P\" ClientWidth=\"200\" "
                               "ClientHeight=\"80\"><TfrxcxLabel Name=\"L\" "
                               "Caption=\"Solo texto\"/></TfrxDialogPage></TfrxReport>"));
    ws::Route t = task();
    whenShown([] { pressEscape(TfRoute::current()); });
    EXPECT_EQ(ShowTaskDialog(nullptr, &t, {}, QString()), kDialogCancel);
}

// The design's OnShow script joins ROUTE_ID, PLATES, DEFAULT_PLATE and the Plate of the ROUTE
// object into label L. The label's text then shows every value the dialog hands the script.
TEST_F(TaskDialogsTest, TheVariablesTheDesignsRead) {
    storeDesign(
        "FRF_TASK",
        QStringLiteral(
            "<TfrxReport ScriptText=\"var S: string;&#10;procedure PShow(Sender: "
            "TfrxDialogPage);&#10;begin S := '[' + &lt;ROUTE_ID&gt; + '|' + &lt;PLATES&gt; + "
            "'|' + &lt;DEFAULT_PLATE&gt; + '|' + Route(&lt;ROUTE&gt;).Plate + ']'; L.Caption "
            ":= S; end;&#10;begin end.\"><TfrxDialogPage Name=\"P\" ClientWidth=\"200\" "
            "ClientHeight=\"80\" OnShow=\"PShow\"><TfrxcxLabel Name=\"L\"/>"
            "</TfrxDialogPage></TfrxReport>"));
    struct Case {
        QStringList plates;
        QString shown;
    };
    // PLATES joins the list with semicolons: no plates give an empty field, two give
    // 1111AAA;2222BBB. DEFAULT_PLATE is the 9999ZZZ passed in, while ROUTE still reports the
    // task's own 1234BCD.
    const std::vector<Case> cases{
        {{}, QStringLiteral("[T-17||9999ZZZ|1234BCD]")},
        {{QStringLiteral("1111AAA")}, QStringLiteral("[T-17|1111AAA|9999ZZZ|1234BCD]")},
        {{QStringLiteral("1111AAA"), QStringLiteral("2222BBB")},
         QStringLiteral("[T-17|1111AAA;2222BBB|9999ZZZ|1234BCD]")},
    };
    for (const Case& c : cases) {
        ws::Route t = task();
        QString shown;
        whenShown([&] {
            shown = find<QLabel>(TfRoute::current(), "L")->text();
            TfRoute::current()->close();
        });
        ShowTaskDialog(nullptr, &t, c.plates, QStringLiteral("9999ZZZ"));
        EXPECT_EQ(shown, c.shown);
    }

    // The place dialog tells whether deleting may be offered.
    for (const bool offer : {true, false}) {
        ws::Destination p = place();
        // Starts opposite to the expected answer, so a timer that never ran fails the check.
        bool visible = !offer;
        whenShown([&] {
            // isVisibleTo asks whether Borrar shows within its dialog, whatever the dialog's own
            // state on screen.
            visible = find<QAbstractButton>(TfDestination::current(), "Borrar")
                          ->isVisibleTo(TfDestination::current());
            TfDestination::current()->close();
        });
        ShowPlaceDialog(nullptr, &p, offer);
        EXPECT_EQ(visible, offer);
    }
}

// While a task dialog is open, a second task dialog is refused at once with kDialogNotShown. A
// place dialog still opens, runs its own nested modal loop and closes with kDialogCancel.
TEST_F(TaskDialogsTest, OneDialogOfEachKindAtATime) {
    ws::Route t = task(), other = task();
    ws::Destination p = place();
    int again = -1, placeResult = -1;
    whenShown([&] {
        again = ShowTaskDialog(nullptr, &other, {}, QString()); // returns at once
        // Queued before ShowPlaceDialog, so it fires inside that nested loop and closes the place
        // dialog.
        whenShown([&] { TfDestination::current()->close(); });
        placeResult = ShowPlaceDialog(nullptr, &p, false); // another kind opens
        // Runs only after the nested place dialog has returned; closing the task dialog makes the
        // outer call return kDialogCancel.
        TfRoute::current()->close();
    });
    EXPECT_EQ(ShowTaskDialog(nullptr, &t, {}, QString()), kDialogCancel);
    EXPECT_EQ(again, kDialogNotShown);
    EXPECT_EQ(placeResult, kDialogCancel);
    // other keeps its plate, so the refused call never touched it.
    EXPECT_EQ(other.Plate, QStringLiteral("1234BCD"));
}

// A design read beforehand is shown as given and the dialog reads none of its
// own; none given (a failed read, an empty text) leaves the built-in design.
TEST_F(TaskDialogsTest, ADesignReadBeforehandIsShownWithoutReadingAgain) {
    // The stored designs are captured before being blanked, so the only designs with pages are the
    // ones passed in through ReadDesign.
    const QString placeDesign = QString::fromStdString(storedDesign("FRF_DESTINATION"));
    const QString taskDesign = QString::fromStdString(storedDesign("FRF_TASK"));
    ASSERT_FALSE(placeDesign.isEmpty());
    storeDesign("FRF_TASK", QString());
    storeDesign("FRF_DESTINATION", QString());
    // Counts the GetConfig requests the server has received; the test expects none, for a given
    // design and for an empty one alike.
    const auto reads = [&] { return server_->requests("GetConfig").size(); };
    for (const bool given : {true, false}) {
        ws::Route t = task();
        ws::Destination p = place();
        int taskSheets = -1, placeSheets = -1;
        whenShown([&] {
            taskSheets = TfRoute::current()->pcAdditional()->count();
            TfRoute::current()->close();
        });
        // When given is false, an empty optional is passed and the dialog falls back to its
        // built-in design, which embeds no sheets.
        ShowTaskDialog(nullptr, &t, {}, QString(), {},
                       ReadDesign{given ? std::optional(taskDesign) : std::nullopt});
        whenShown([&] {
            placeSheets = TfDestination::current()->pcAdditional()->count();
            TfDestination::current()->close();
        });
        ShowPlaceDialog(nullptr, &p, true, {},
                        ReadDesign{given ? std::optional(placeDesign) : std::nullopt});
        // Sheets appear in pcAdditional only when a design was given.
        EXPECT_EQ(taskSheets > 0, given);
        EXPECT_EQ(placeSheets > 0, given);
    }
    EXPECT_EQ(reads(), 0u);
}

// With a null task the dialog still opens and cancels, but it embeds none of the design's pages.
TEST_F(TaskDialogsTest, WithoutATaskNothingIsEmbedded) {
    int sheets = -1;
    whenShown([&] {
        sheets = TfRoute::current()->pcAdditional()->count();
        TfRoute::current()->close();
    });
    EXPECT_EQ(ShowTaskDialog(nullptr, nullptr, {}, QString()), kDialogCancel);
    EXPECT_EQ(sheets, 0);
}

// A window of the base class with the task list's design and the functions
// and values the task list gives it.
class TaskListProbe : public TfRuntimeFRF {
public:
    // Declares the two script functions, then creates the form and embeds the design's pages. The
    // window keeps a reference to tasks, so the vector must outlive it.
    explicit TaskListProbe(ArrayOfRouteWithAdditionalInfo& tasks) : tasks_(tasks) {
        frxReport1().declareFunction(
            QStringLiteral("function  GetTask(index: integer): RouteWithAdditionalInfo"));
        frxReport1().declareFunction(
            QStringLiteral("procedure SetAdditionalColumnsTitles(titles: string)"));
        FormCreate();
        EmbedPages();
    }
    QString titles;

protected:
    // Reads the FRF_INS_LIST design in place of the base window's own.
    void LoadFRF() override { LoadDesign(QStringLiteral("FRF_INS_LIST")); }
    std::optional<script::Value> UserFunction(const QString& name,
                                              const script::ValueList& args) override {
        // Names arrive in upper case, which is why these comparisons differ from the mixed-case
        // declarations.
        if (name == QLatin1String("GETTASK")) {
            const int64_t i = args.at(0).toInt();
            // An index outside 0 to size-1 returns an empty value instead of reading past tasks_.
            // For example, GetTask(2) with two tasks is empty.
            if (i < 0 || i >= int64_t(tasks_.size()))
                return script::Value();
            // Each call lends a new wrapper around the task and keeps it in lent_ for the window's
            // life. The script's writes through that wrapper reach the caller's vector.
            lent_.push_back(std::make_unique<LentObject>(tasks_[size_t(i)]));
            return lent_.back()->value();
        }
        if (name == QLatin1String("SETADDITIONALCOLUMNSTITLES")) {
            titles = args.at(0).toString();
            return script::Value();
        }
        // Any other name falls through to the base window's functions.
        return TfRuntimeFRF::UserFunction(name, args);
    }
    // TASKSCOUNT answers the current task count; other names go to the base window.
    std::optional<script::Value> GetValue(const QString& name) override {
        if (name == QLatin1String("TASKSCOUNT"))
            return script::Value(int64_t(tasks_.size()));
        return TfRuntimeFRF::GetValue(name);
    }

private:
    // The caller's vector, which the script edits in place through GetTask.
    ArrayOfRouteWithAdditionalInfo& tasks_;
    std::vector<std::unique_ptr<LentObject>> lent_;
};

// Two copies of the sample task with different observations. The second already has one extra
// line, which AddAdditionalInfo replaces instead of appending to.
TEST_F(TaskDialogsTest, TheTaskListDesignShowsItsPanelAndFillsTheTasksExtraLines) {
    ArrayOfRouteWithAdditionalInfo tasks(2, RouteWithAdditionalInfo(task()));
    tasks[0].destination_->Observation = QStringLiteral("Muelle 3");
    tasks[1].destination_->Observation = QStringLiteral("Llamar antes");
    tasks[1].additionalInfo = {QStringLiteral("de antes")};
    TaskListProbe window(tasks);
    ASSERT_EQ(window.pcAdditional()->count(), 1);
    EXPECT_EQ(window.pcAdditional()->tabText(0), QStringLiteral("Resumen"));
    auto* summary = find<QLabel>(window.pcAdditional(), "Resumen");
    ASSERT_NE(summary, nullptr);
    // The summary label reads TASKSCOUNT, here 2.
    EXPECT_EQ(summary->text(), QStringLiteral("Tareas en la lista: 2"));

    // The window calls it after each search, before it rebuilds its grid.
    ASSERT_TRUE(window.frxReport1().engine()->call(QStringLiteral("AddAdditionalInfo")))
        << window.frxReport1().engine()->error().message.toStdString();
    // The script reports its extra column title through SetAdditionalColumnsTitles.
    EXPECT_EQ(window.titles, QStringLiteral("Observaciones"));
    EXPECT_EQ(tasks[0].additionalInfo, ws::ArrayOfString({QStringLiteral("Muelle 3")}));
    EXPECT_EQ(tasks[1].additionalInfo, ws::ArrayOfString({QStringLiteral("Llamar antes")}));
}

} // namespace

namespace {

// The place dialog opens with the keyboard at the design's first field, so
// that what the user types at once lands there (not on the sheets around it).
TEST_F(TaskDialogsTest, ThePlaceDialogOpensAtItsFirstField) {
    ws::Destination p;
    p.Latitude = 40.4f;
    p.Longitude = -3.7f;
    QString focused;
    whenShown([&] {
        QWidget* d = TfDestination::current();
        focused = d->focusWidget() ? d->focusWidget()->objectName() : QStringLiteral("<none>");
        d->close();
    });
    ShowPlaceDialog(nullptr, &p, false);
    EXPECT_EQ(focused, QStringLiteral("Nombre"));
}

} // namespace
