// The fence-alert editor and its schedules against the stand-in: what is
// stored on "Aceptar", in which order, and what the schedule frame keeps.

#include "tests/fleet/FleetFixture.h"

#include "fleet/uFenceEditor.h"
#include "fleet/uVoiceNote.h"
#include "fleet/vFence.h"
#include "fleet/vSchedule.h"
#include "standin/StandinFences.h"
#include "webservice/uGPSWS.h"

#include <QApplication>
#include <QAudioDevice>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMediaDevices>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>

#include <cmath>

namespace ws = WebServiceGPS;

namespace {

// Adds to the common fixture helpers that build service values and find where an operation falls
// in the request log.
class FenceEditorTest : public fleettest::Fixture {
protected:
    // An area polygon of three points, all at the same coordinates, is used where the tests only
    // need some fence of area type.
    static ws::TPolygon Area() {
        ws::TPolygon polygon;
        polygon.Type_ = ws::PolygonType::PTArea;
        ws::TPoint p;
        p.Latitude = 40.5f;
        p.Longitude = -3.75f;
        polygon.Points = {p, p, p};
        return polygon;
    }
    // Each triple is {day, start, finish}. The day is cast straight to WeekDay and the times are
    // hhmm integers, so {4, 2200, 2400} is day 4 from 22:00 to 24:00.
    static ws::TSchedule Schedule(const QString& id, const QString& name,
                                  std::vector<std::array<int, 3>> intervals) {
        ws::TSchedule s;
        s.Id = id;
        s.Name_ = name;
        for (const auto& [day, from, to] : intervals) {
            ws::TTimeInterval i;
            i.Day = ws::WeekDay(day);
            i.StartHour = from;
            i.FinishHour = to;
            s.Intervals.push_back(i);
        }
        return s;
    }
    // Position of an operation in the request log, or -1.
    int position(const std::string& op) const {
        // Returns the first match, so when an operation repeats only its earliest request counts.
        const auto all = server_->requests();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].operation == op)
                return int(i);
        return -1;
    }
};

// A schedule still being created is saved during accept, before the alert. The alert then refers
// to the schedule by the id the server assigned, not by its name, and the schedule editor goes
// back to browsing.
TEST_F(FenceEditorTest, ANewScheduleIsStoredBeforeTheAlertThatNamesIt) {
    ScheduleEditor schedule;
    ASSERT_TRUE(schedule.load());
    dialogs_.answers.push_back(DialogAnswer::type(QStringLiteral("Mañanas")));
    ASSERT_TRUE(schedule.addSchedule());
    EXPECT_EQ(schedule.mode(), ScheduleEditor::Mode::NewSchedule);
    const int row = schedule.addInterval();
    ASSERT_EQ(row, 0);
    // The row is {day 2, 08:30, 14:15}. The stored interval shows that day index 2 becomes
    // WDWednesday.
    EXPECT_EQ(schedule.setRow(row, {2, 830, 1415}), 0);

    // The editor gets the fence and a starting colour. The colour in the form values is what gets
    // stored.
    FenceEditor editor(Area(), Qt::red);
    FenceFormValues values;
    values.name = QStringLiteral("Polígono norte");
    values.colour = QColor(0, 0, 255);
    server_->clearRequests();
    ASSERT_TRUE(editor.accept(values, schedule));

    // The first assertion is needed because -1 for a missing request would otherwise satisfy the
    // ordering check.
    ASSERT_GE(position("AddFenceAlertSchedule"), 0);
    EXPECT_LT(position("AddFenceAlertSchedule"), position("AddFenceAlert"));
    ws::ArrayOfTSchedule stored;
    ASSERT_TRUE(TGPSWS().SearchFenceAlertSchedules(stored));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].Name_, QStringLiteral("Mañanas"));
    ASSERT_EQ(stored[0].Intervals.size(), 1u);
    EXPECT_EQ(stored[0].Intervals[0].StartHour, 830);
    EXPECT_EQ(stored[0].Intervals[0].FinishHour, 1415);
    EXPECT_EQ(stored[0].Intervals[0].Day, ws::WeekDay::WDWednesday);

    ws::TFenceAlert alert;
    ASSERT_TRUE(TGPSWS().GetFenceAlert(editor.createdId(), alert));
    ASSERT_TRUE(alert.ActivationTimeInterval);
    EXPECT_EQ(alert.ActivationTimeInterval->Id, stored[0].Id);
    EXPECT_NE(stored[0].Id, QStringLiteral("Mañanas"));
    // Neither event checked: stored inactive.
    EXPECT_FALSE(alert.Active);
    EXPECT_EQ(alert.Fence->Color, 0xFF0000); // blue, as the service stores colours
    EXPECT_EQ(schedule.mode(), ScheduleEditor::Mode::Browsing);
}

// When the schedule save is refused, accept stops: no AddFenceAlert is sent, the schedule keeps
// its NewSchedule mode and no alert id is recorded.
TEST_F(FenceEditorTest, AFailedScheduleSaveStopsTheAccept) {
    ScheduleEditor schedule;
    schedule.load();
    dialogs_.answers.push_back(DialogAnswer::type(QStringLiteral("Tardes")));
    ASSERT_TRUE(schedule.addSchedule());
    refuse("AddFenceAlertSchedule");
    FenceEditor editor(Area(), Qt::red);
    server_->clearRequests();
    EXPECT_FALSE(editor.accept(FenceFormValues{}, schedule));
    EXPECT_TRUE(server_->requests("AddFenceAlert").empty());
    EXPECT_EQ(schedule.mode(), ScheduleEditor::Mode::NewSchedule);
    EXPECT_TRUE(editor.createdId().isEmpty());
}

// build sets Active exactly when at least one event is chosen. It keeps the user ids in the given
// order, always attaches a schedule, with an empty id when none is passed, and adds no media.
TEST_F(FenceEditorTest, EventsDecideWhetherTheAlertIsActive) {
    const FenceEditor editor(Area(), Qt::red);
    struct Case {
        bool enter, exit, active;
    };
    for (const Case c : {Case{false, false, false}, Case{true, false, true},
                         Case{false, true, true}, Case{true, true, true}}) {
        FenceFormValues v;
        v.onEnter = c.enter;
        v.onExit = c.exit;
        v.userIds = {QStringLiteral("u2"), QStringLiteral("u1")};
        const ws::TFenceAlert alert = editor.build(v, QString());
        EXPECT_EQ(alert.Active, c.active);
        EXPECT_EQ(alert.OnEnterEvent, c.enter);
        EXPECT_EQ(alert.OnExitEvent, c.exit);
        EXPECT_EQ(alert.UserIds, (ws::ArrayOfString{QStringLiteral("u2"), QStringLiteral("u1")}));
        EXPECT_TRUE(alert.ActivationTimeInterval && alert.ActivationTimeInterval->Id.isEmpty());
        EXPECT_TRUE(alert.FenceMedia_.empty());
    }
}

// The schedule list starts with "Sin horario" followed by the stored schedules. Selecting by id
// ignores case ("s1" finds "S1"), and intervals are shown sorted by day with 24:00 kept as it is.
TEST_F(FenceEditorTest, ScheduleNamesAreUniqueAndTheEndOfDayLoads) {
    standin::addFenceAlertSchedule(server_->store(),
                                   Schedule(QStringLiteral("S1"), QStringLiteral("Noches"),
                                            {{4, 2200, 2400}, {0, 1800, 2400}}));
    ScheduleEditor schedule;
    ASSERT_TRUE(schedule.load());
    ASSERT_EQ(schedule.items().size(), 2);
    // The first item is the no-schedule entry, so two items means one stored schedule.
    EXPECT_EQ(schedule.items()[0].name, QStringLiteral("Sin horario"));
    schedule.selectById(QStringLiteral("s1"));
    ASSERT_EQ(schedule.selectedId(), QStringLiteral("S1"));
    // Sorted by day; 2400 kept as it is.
    ASSERT_EQ(schedule.rows().size(), 2u);
    EXPECT_EQ(schedule.rows()[0], (ScheduleEditor::Row{0, 1800, 2400}));
    EXPECT_EQ(HhmmText(2400), QStringLiteral("24:00"));
    EXPECT_EQ(HhmmText(830), QStringLiteral("08:30"));

    // A taken name (any case) and the empty name are asked again.
    dialogs_.answers = {DialogAnswer::type(QStringLiteral("NOCHES")), DialogAnswer::enter(),
                        DialogAnswer::type(QString()), DialogAnswer::enter(),
                        DialogAnswer::close()};
    // The empty name gets the same message as a taken one. Closing the third prompt makes
    // addSchedule return false and leaves the mode at Browsing.
    EXPECT_FALSE(schedule.addSchedule());
    EXPECT_EQ(dialogs_.texts(),
              (QStringList{QStringLiteral("Introduzca un nombre para el horario:"),
                           QStringLiteral("Ya existe un horario con ese nombre."),
                           QStringLiteral("Introduzca un nombre para el horario:"),
                           QStringLiteral("Ya existe un horario con ese nombre."),
                           QStringLiteral("Introduzca un nombre para el horario:")}));
    EXPECT_EQ(schedule.mode(), ScheduleEditor::Mode::Browsing);

    // Deleting an interval changes the stored schedule on save, 2400 kept.
    schedule.deleteInterval(1);
    EXPECT_EQ(schedule.mode(), ScheduleEditor::Mode::IntervalsChanged);
    EXPECT_FALSE(schedule.select(0)); // no switching with changes pending
    ASSERT_TRUE(schedule.save());
    ws::ArrayOfTSchedule stored;
    ASSERT_TRUE(TGPSWS().SearchFenceAlertSchedules(stored));
    ASSERT_EQ(stored[0].Intervals.size(), 1u);
    EXPECT_EQ(stored[0].Intervals[0].FinishHour, 2400);
    EXPECT_TRUE(schedule.modified());

    // Deleting the selected schedule removes it from the server and leaves only the no-schedule
    // entry.
    ASSERT_TRUE(schedule.deleteSchedule());
    EXPECT_EQ(schedule.items().size(), 1);
    ASSERT_TRUE(TGPSWS().SearchFenceAlertSchedules(stored));
    EXPECT_TRUE(stored.empty());
}

// The dialog is modal, so its checks run from a zero-delay timer inside the dialog's own loop. A
// point fence shows the radius box, an active alert shows the ON icon, and with no media there is
// no play button. Cancelling after a colour pick reports the colour change without updating the
// alert.
TEST_F(FenceEditorTest, TheEditorShowsTheAlertAndReportsAColourChangeOnCancel) {
    standin::addFenceAlertSchedule(
        server_->store(),
        Schedule(QStringLiteral("S1"), QStringLiteral("Noches"), {{4, 2200, 2400}}));
    ws::TFenceAlert alert;
    alert.Id = QStringLiteral("F1");
    alert.Name_ = QStringLiteral("Almacén");
    alert.OnExitEvent = true;
    alert.Active = true;
    ws::TPolygon fence = Area();
    fence.Type_ = ws::PolygonType::PTPoint;
    alert.Fence = fence;
    alert.Radius = 150;
    // A schedule with only its id set is enough for the dialog to select the stored "Noches".
    alert.ActivationTimeInterval = Schedule(QStringLiteral("S1"), {}, {});
    standin::addFenceAlert(server_->store(), alert);

    bool shown = false;
    // An ASSERT here returns only from the lambda. The shown flag lets the test body confirm that
    // the lambda actually ran.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TfFence*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        shown = true;
        EXPECT_EQ(dialog->edName->text(), QStringLiteral("Almacén"));
        EXPECT_TRUE(dialog->ckExit->isChecked());
        EXPECT_FALSE(dialog->iActiveON->isHidden());
        EXPECT_TRUE(dialog->iActiveOFF->isHidden());
        EXPECT_FALSE(dialog->seRadius->isHidden());
        EXPECT_EQ(dialog->schedule()->GetSelectedScheduleId(), QStringLiteral("S1"));
        EXPECT_TRUE(dialog->btnPlay->isHidden()); // no media
        // The vehicles' pictures show black as transparent, as in every list.
        ASSERT_GT(dialog->platesGrid->topLevelItemCount(), 0);
        for (int i = 0; i < dialog->platesGrid->topLevelItemCount(); ++i) {
            const QIcon icon = dialog->platesGrid->topLevelItem(i)->icon(1);
            ASSERT_FALSE(icon.isNull()) << i;
            // The corner pixel of each icon must be fully transparent.
            EXPECT_EQ(qAlpha(icon.pixmap(20, 20).toImage().pixel(0, 0)), 0) << i;
        }
        dialog->setColourChooser([](const QColor&) { return QColor(Qt::green); });
        dialog->cbColorColorButtonClick();
        dialog->reject();
    });
    // Starts as true so that the check afterwards proves the dialog set it to false.
    bool deleted = true;
    bool colourChanged = false;
    ShowEditFenceDialog(alert, deleted, colourChanged);
    EXPECT_TRUE(shown);
    EXPECT_FALSE(deleted);
    EXPECT_TRUE(colourChanged);
    EXPECT_TRUE(server_->requests("UpdateFenceAlert").empty());
}

// A circle drawn on the map comes as its centre and a point on its rim: the
// editor opens with that distance as the radius, and the alert stores it.
TEST_F(FenceEditorTest, ADrawnCircleOpensWithItsRadiusAndStoresIt) {
    ws::TPolygon circle;
    circle.Type_ = ws::PolygonType::PTPoint;
    ws::TPoint centre;
    centre.Latitude = 40.4168f;
    centre.Longitude = -3.7038f;
    // 250 m east along the parallel, as the page puts the rim point.
    ws::TPoint rim = centre;
    // One degree of longitude spans R·π/180·cos(latitude) metres, about 111195 × 0.7613 ≈ 84650 m
    // here. So 250 m adds about 0.00295 degrees to the longitude.
    rim.Longitude =
        float(-3.7038 + 250.0 / (6371000.0 * M_PI / 180.0 * std::cos(40.4168 * M_PI / 180.0)));
    circle.Points = {centre, rim};

    bool shown = false;
    // Fills the name, checks entry and accepts, so that the radius taken from the drawing is the
    // one sent.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TfFence*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        shown = true;
        EXPECT_FALSE(dialog->seRadius->isHidden());
        EXPECT_EQ(dialog->seRadius->value(), 250);
        dialog->edName->setText(QStringLiteral("Puerta del Sol"));
        dialog->ckEnter->setChecked(true);
        dialog->btnAccept->click();
    });
    QString id;
    EXPECT_TRUE(ShowNewFenceDialog(circle, QColor(Qt::red), id));
    EXPECT_TRUE(shown);
    const auto added = server_->requests("AddFenceAlert");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_NE(added[0].body.find("<Radius>250</Radius>"), std::string::npos) << added[0].body;
}

} // namespace

// The note is the AMR file header followed by 20 frames of 32 bytes. The test only runs on
// machines with no audio output, and then playback returns false and shows the message.
TEST_F(FenceEditorTest, AVoiceNoteWithoutASoundOutputIsReportedNotPlayed) {
    // The machine's own converter and player; a note of a few AMR frames.
    if (!QMediaDevices::audioOutputs().isEmpty())
        GTEST_SKIP() << "this machine has a sound output";
    QByteArray amr("#!AMR\n");
    for (int frame = 0; frame < 20; ++frame)
        amr += QByteArray(1, '\x3c') + QByteArray(31, '\x11');
    EXPECT_FALSE(PlayVoiceNoteAudio(amr));
    EXPECT_EQ(
        dialogs_.texts(),
        QStringList{"No se pudo reproducir la nota de voz: no hay ninguna salida de sonido."});
}

// A plain file where the cache folder's "qevtrak" folder belongs stops the note from being saved.
// The counting fakes prove that neither conversion nor playback was tried.
TEST_F(FenceEditorTest, AVoiceNoteWithoutATemporaryFolderIsReportedNotPlayed) {
    // Something that is not a folder where the temporary folder belongs.
    QFile blocker(folders().cacheDir() + "/qevtrak");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // One object implements both interfaces and counts every use, and each call fails.
    struct Refused : IAudioConverter, IAudioPlayer {
        int used = 0;
        bool convert(const QString&, const QString&, QString&) override {
            ++used;
            return false;
        }
        void stop() override {}
        bool play(const QString&, QString&) override {
            ++used;
            return false;
        }
    } audio;
    SetAudioConverter(&audio);
    SetAudioPlayer(&audio);
    const bool played = PlayVoiceNoteAudio("#!AMR\n");
    // Uninstalled right after the call, before any check, so no pointer to the local object is
    // left installed after the test.
    SetAudioConverter(nullptr);
    SetAudioPlayer(nullptr);
    EXPECT_FALSE(played);
    EXPECT_EQ(audio.used, 0);
    EXPECT_EQ(dialogs_.texts(),
              QStringList{"No se pudo guardar la nota de voz: No es posible crear la carpeta " +
                          folders().cacheDir() + "/qevtrak/"});
}
