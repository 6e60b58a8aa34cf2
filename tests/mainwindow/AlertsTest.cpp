// Desktop alerts: what an alert about a driver-message event says and how it
// looks, the six slots, the placement and the lifetime as plain rules, then
// the alert windows the main window shows, keeps, reuses and closes.

#include "tests/session/ModalDriver.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WaitFor.h"

#include "mainwindow/JvQEVDesktopAlert.h"
#include "mainwindow/MessageAlerts.h"
#include "mainwindow/testing/RecordingMapPage.h"
#include "mainwindow/uAlertText.h"
#include "mainwindow/vMainQEVTRAK.h"

#include <QAction>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace ws = WebServiceGPS;
using Kind = ws::TypeMessageGarmin;
using Answer = ws::TypeMessageGarminClientToServer;

namespace {

// Builds one event whose Id joins plate and text, so each plate/text pair gets its own Id. The
// answer part is attached only when an answer is given; std::nullopt leaves ResponseGarmin_ unset,
// which is how the missing-answer case below is made.
ws::msgGarmin event(Kind kind, const QString& plate, const QString& text,
                    std::optional<Answer> answer = Answer::GarminClientToServerRead) {
    ws::msgGarmin m;
    m.Id = plate + text;
    m.Plate = plate;
    m.typemsggarmin_ = kind;
    m.bodytextplain = text;
    if (answer) {
        ws::ResponseGarmin r;
        r.status_response = *answer;
        m.ResponseGarmin_ = r;
    }
    return m;
}

} // namespace

// ---- The look of an alert ------------------------------------------------------

TEST(AlertLook, HeaderColourTextAndButtonFollowTheEventsKindAndAnswer) {
    const QColor white(255, 255, 255);
    // Each row pairs one event with the header, end colour, text and button it must produce. The
    // fields that never vary by event are checked once per row in the loop.
    struct Case {
        ws::msgGarmin message;
        QString header;
        QColor windowTo;
        QString text;
        AlertButtonTarget button;
    } cases[] = {
        {event(Kind::Garmin_TEXT_MESSAGE_OPEN_CLIENT_TO_SERVER, "1234 BCD", "Llego tarde"),
         "Enviado por: 1234 BCD", QColor(0xFB, 0xFA, 0xDB), "Llego tarde",
         AlertButtonTarget::MessagesFrom},
        {event(Kind::Garmin_TEXT_MESSAGE_ACKNOWLEDGEMENT, "5678 FGH", "Recibido"),
         "Contestación de: 5678 FGH", QColor(0x91, 0xC8, 0xFF), "Recibido",
         AlertButtonTarget::MessagesTo},
        {event(Kind::Garmin_TEXT_MESSAGE_D602_SERVER_TO_CLIENT_YES_NO, "5678 FGH", "¿Descargado?",
               Answer::GarminClientToServerYes),
         "Contestación de: 5678 FGH", QColor(0xDB, 0xFD, 0xE2), "¿Descargado?\nSI",
         AlertButtonTarget::MessagesTo},
        {event(Kind::Garmin_TEXT_MESSAGE_D602_SERVER_TO_CLIENT_YES_NO, "5678 FGH", "¿Descargado?",
               Answer::GarminClientToServerNo),
         "Contestación de: 5678 FGH", QColor(0xFF, 0xAA, 0xAA), "¿Descargado?\nNO",
         AlertButtonTarget::MessagesTo},
        {event(Kind::Garmin_TEXT_MESSAGE_D602_SERVER_TO_CLIENT_YES_NO, "5678 FGH", "¿Descargado?",
               Answer::GarminClientToServerUnRead),
         "Contestación de: 5678 FGH", QColor(0xFF, 0xAA, 0xAA), "¿Descargado?\nNO",
         AlertButtonTarget::MessagesTo},
        // A yes/no event without its answer part is still shown, as it stands.
        {event(Kind::Garmin_TEXT_MESSAGE_D602_SERVER_TO_CLIENT_YES_NO, "5678 FGH", "¿Descargado?",
               std::nullopt),
         "Contestación de: 5678 FGH", DefaultAlertWindowEnd(), "¿Descargado?",
         AlertButtonTarget::MessagesTo},
        {event(Kind::Garmin_TEXT_MESSAGE_STATUS, "9999 ZZZ", "<b>estado</b>"),
         "Contestación de: 9999 ZZZ", DefaultAlertWindowEnd(), "<b>estado</b>",
         AlertButtonTarget::MessagesTo},
    };
    // Whatever the kind or answer, windowFrom stays white, captionFrom black and captionTo light
    // grey. Only the header, windowTo, text and button follow the event.
    for (const Case& c : cases) {
        // Several rows share a header, so the trace adds the text to tell which row failed.
        SCOPED_TRACE(c.header.toStdString() + " / " + c.text.toStdString());
        // For example, a yes/no event answered Yes gives "¿Descargado?\nSI" on DB FD E2. Answered
        // No or UnRead it gives "¿Descargado?\nNO" on FF AA AA. The markup in the status row
        // passes through untouched.
        const MessageAlertLook look = MessageAlertLookFor(c.message);
        EXPECT_EQ(look.header, c.header);
        EXPECT_EQ(look.windowTo, c.windowTo);
        EXPECT_EQ(look.text, c.text);
        EXPECT_EQ(look.button, c.button);
        EXPECT_EQ(look.windowFrom, white);
        EXPECT_EQ(look.captionFrom, QColor(0, 0, 0));
        EXPECT_EQ(look.captionTo, QColor(0xC0, 0xC0, 0xC0));
    }
}

// ---- Slots, placement, lifetime -------------------------------------------------

TEST(AlertSlotsRule, SeventhPushesOutTheOldestAndClosedSlotsArePackedAndReused) {
    // Only the addresses matter and the ints are never read. Six fill the slots, the seventh
    // overflows them, and the eighth refills the slot that the removal frees.
    int alerts[8] = {};
    AlertSlots<int> kept;
    // While a slot is free, keep pushes nothing out and returns nullptr.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(kept.keep(&alerts[i]), nullptr);
    EXPECT_TRUE(kept.full());
    // The seventh: the oldest goes, the new one takes the last slot.
    EXPECT_EQ(kept.keep(&alerts[6]), &alerts[0]);
    // After the overflow the count stays at 6 and every pointer moves down one place. That leaves
    // [1,2,3,4,5,6], so at(0) is alerts[1] and at(5) is alerts[6].
    EXPECT_EQ(kept.count(), 6);
    EXPECT_EQ(kept.at(0), &alerts[1]);
    EXPECT_EQ(kept.at(5), &alerts[6]);
    // One closes in the middle: the later ones move up, the last slot frees.
    kept.remove(&alerts[3]);
    // Removing alerts[3] from [1,2,3,4,5,6] leaves [1,2,4,5,6,null].
    EXPECT_EQ(kept.count(), 5);
    EXPECT_EQ(kept.at(1), &alerts[2]);
    EXPECT_EQ(kept.at(2), &alerts[4]);
    EXPECT_EQ(kept.at(5), nullptr);
    kept.remove(&alerts[3]); // not there any more: nothing changes
    EXPECT_EQ(kept.count(), 5);
    // With one slot free, keep pushes nothing out and places alerts[7] in the first free slot,
    // index 5.
    EXPECT_EQ(kept.keep(&alerts[7]), nullptr);
    EXPECT_EQ(kept.indexOf(&alerts[7]), 5);
    // takeLast returns the last kept pointer and drops it, so the count goes back from 6 to 5.
    EXPECT_EQ(kept.takeLast(), &alerts[7]);
    EXPECT_EQ(kept.count(), 5);
}

TEST(AlertSlotsRule, SlotsStackUpwardsFromTheBottomRightCorner) {
    // With a 1920x1040 screen and a 330x110 alert, slot 0 sits at x = 1920 - kAlertMargin - 330
    // and y = 1040 - 110 - kAlertMargin. Each later slot keeps that x and rises by 110 +
    // kAlertMargin. The GE check proves that all kAlertSlotCount slots stay on screen at this
    // size.
    const QRect screen(0, 0, 1920, 1040);
    const QSize size(330, 110);
    const QPoint first = AlertSlotPosition(screen, size, 0);
    EXPECT_EQ(first, QPoint(1920 - kAlertMargin - 330, 1040 - 110 - kAlertMargin));
    for (int slot = 1; slot < kAlertSlotCount; ++slot) {
        const QPoint p = AlertSlotPosition(screen, size, slot);
        EXPECT_EQ(p.x(), first.x());
        EXPECT_EQ(p.y(), first.y() - slot * (110 + kAlertMargin));
        EXPECT_GE(p.y(), 0);
    }
}

TEST(AlertLifetimeRule, FadesInStaysAndFadesOut) {
    // The case table shows the lifetime as fade-in 100 ms, display 1000 ms and fade-out 200 ms.
    // The fade-in runs from 0 to 100 and the display lasts until 1100. The fade-out ends at 1300,
    // so at 1250 the opacity is 1 - 150/200 = 0.25. A time before 0 is held at the start of the
    // fade-in.
    const AlertLifetime life{100, 1000, 200};
    struct Case {
        std::int64_t at;
        AlertPhase phase;
        double opacity;
    } cases[] = {
        {0, AlertPhase::FadingIn, 0.0},     {50, AlertPhase::FadingIn, 0.5},
        {100, AlertPhase::Showing, 1.0},    {1099, AlertPhase::Showing, 1.0},
        {1100, AlertPhase::FadingOut, 1.0}, {1250, AlertPhase::FadingOut, 0.25},
        {1300, AlertPhase::Ended, 0.0},     {-5, AlertPhase::FadingIn, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        const AlertMoment m = AlertMomentAt(life, c.at);
        EXPECT_EQ(m.phase, c.phase);
        EXPECT_DOUBLE_EQ(m.opacity, c.opacity);
    }
    // A default AlertMoment carries the same phase as time 0 of a default lifetime.
    EXPECT_EQ(AlertMoment{}.phase, AlertMomentAt(AlertLifetime{}, 0).phase);
    // A default lifetime is still Showing at kMessageAlertDisplayMs itself.
    EXPECT_EQ(AlertMomentAt(AlertLifetime{}, kMessageAlertDisplayMs).phase, AlertPhase::Showing);
}

// ---- Alert windows of the main window -------------------------------------------

class AlertsWindowTest : public qevtest::Test {
protected:
    void SetUp() override {
        qevtest::Test::SetUp();
        // The window draws on page_. Because page_ is declared before window_, the page outlives
        // the window.
        window_ = std::make_unique<TfMainQEVTRAK>(QStringList{}, &page_);
    }
    void TearDown() override {
        // The window goes before the base TearDown, so its alerts close while the test environment
        // still stands.
        window_.reset();
        qevtest::Test::TearDown();
    }
    QAction* action(const char* name) const {
        return window_->findChild<QAction*>(QLatin1String(name));
    }

    RecordingMapPage page_;
    std::unique_ptr<TfMainQEVTRAK> window_;
};

TEST_F(AlertsWindowTest, AnAlertShowsItsLookTakesNoFocusAndItsButtonOpensTheMessages) {
    TfMainQEVTRAK& w = *window_;
    // The actions follow the window's enabling rules; here they are on.
    action("acShowMessagesFrom")->setEnabled(true);
    action("acShowMessagesTo")->setEnabled(true);
    // The spies tell which of the two message lists an alert button opened.
    QSignalSpy from(action("acShowMessagesFrom"), &QAction::triggered);
    QSignalSpy to(action("acShowMessagesTo"), &QAction::triggered);

    // The first alert shown takes slot 0 and is returned to the caller.
    TJvQEVDesktopAlert* driver = w.alerts().show(
        event(Kind::Garmin_TEXT_MESSAGE_OPEN_CLIENT_TO_SERVER, "1234 BCD", "<i>Llego</i>"));
    ASSERT_NE(driver, nullptr);
    EXPECT_TRUE(driver->isVisible());
    EXPECT_EQ(w.alerts().at(0), driver);
    EXPECT_EQ(driver->headerText(), "Enviado por: 1234 BCD");
    EXPECT_EQ(driver->messageText(), "<i>Llego</i>");
    // The markup is kept as literal text, and the label is PlainText, so the tags show as written
    // instead of formatting the message.
    EXPECT_EQ(driver->findChild<QLabel*>("alertMessage")->textFormat(), Qt::PlainText);
    EXPECT_EQ(driver->windowTo(), QColor(0xFB, 0xFA, 0xDB));
    // Frameless, on top, refusing focus and shown without activating: an alert appears without
    // taking focus from the window in use.
    const Qt::WindowFlags flags = driver->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(driver->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(driver->lifetime().displayMs, 999999);
    ASSERT_EQ(driver->buttonCount(), 1);
    EXPECT_EQ(driver->button(0)->toolTip(), "Abrir la lista de mensajes");

    // Each click opens the modal messages window, closed here at once.
    const auto clickClosingMessages = [](QToolButton* button) {
        // The closer closes the modal window as soon as it appears, so the click returns. ran()
        // proves that a modal was actually opened.
        qevtest::ModalDriver closer([](QWidget* modal) { modal->close(); });
        button->click();
        EXPECT_TRUE(closer.ran());
    };
    clickClosingMessages(driver->button(0));
    // An event from the client opens the "from" list. The acknowledgement below opens the "to"
    // list, as in the look table.
    EXPECT_EQ(from.count(), 1);
    EXPECT_EQ(to.count(), 0);
    TJvQEVDesktopAlert* answer =
        w.alerts().show(event(Kind::Garmin_TEXT_MESSAGE_ACKNOWLEDGEMENT, "5678 FGH", "Vale"));
    clickClosingMessages(answer->button(0));
    EXPECT_EQ(from.count(), 1);
    EXPECT_EQ(to.count(), 1);
    // The newer alert sits above the older one.
    EXPECT_LT(answer->y(), driver->y());
    EXPECT_EQ(answer->x(), driver->x());
}

TEST_F(AlertsWindowTest, SixSlotsTheSeventhPushesOutTheOldestAndClosedSlotsAreReused) {
    TfMainQEVTRAK& w = *window_;
    // QPointer entries turn null when their alert is deleted, so the waits below can test for
    // deletion without dangling pointers.
    QList<QPointer<TJvQEVDesktopAlert>> shown;
    for (int i = 0; i < 7; ++i)
        shown.append(w.alerts().show(
            event(Kind::Garmin_TEXT_MESSAGE_OPEN_CLIENT_TO_SERVER, QString::number(i), "texto")));
    // Of seven alerts, six are kept. The first is pushed out and hidden.
    EXPECT_EQ(w.alerts().count(), 6);
    EXPECT_FALSE(shown[0]->isVisible());
    EXPECT_EQ(w.alerts().at(0), shown[1]);
    EXPECT_EQ(w.alerts().at(5), shown[6]);

    // Clicked: closed at once, the later ones move up on screen too.
    const QPoint secondPlace = shown[2]->pos();
    // A left click on the body of the alert closes it, just as its close button does.
    QTest::mouseClick(shown[1], Qt::LeftButton, {}, QPoint(100, 60));
    EXPECT_EQ(w.alerts().count(), 5);
    EXPECT_EQ(w.alerts().at(0), shown[2]);
    // The alert in the old second slot moves into the freed one, so its position changes.
    EXPECT_NE(shown[2]->pos(), secondPlace);
    // Closed by its button: same.
    shown[4]->findChild<QToolButton*>("alertClose")->click();
    EXPECT_EQ(w.alerts().count(), 4);
    EXPECT_EQ(w.alerts().at(2), shown[5]);
    // A new alert takes the first free slot.
    TJvQEVDesktopAlert* next =
        w.alerts().show(event(Kind::Garmin_TEXT_MESSAGE_OPEN_CLIENT_TO_SERVER, "nuevo", "texto"));
    // After two closures four alerts remain, so the new one goes to index 4 and slot 5 stays
    // empty.
    EXPECT_EQ(w.alerts().at(4), next);
    EXPECT_EQ(w.alerts().at(5), nullptr);
    // Every freed alert goes away once events run.
    QEV_WAIT_TRUE(shown[0].isNull() && shown[1].isNull() && shown[4].isNull(), 5000);

    // Destruction closes the rest.
    window_.reset();
    QEV_WAIT_TRUE(shown[2].isNull() && shown[6].isNull(), 5000);
}

TEST_F(AlertsWindowTest, AnAlertFadesInStaysAndClosesByItselfFreeingItsSlot) {
    TfMainQEVTRAK& w = *window_;
    // The lifetime is set before show, so this alert gets the short one: fade-in 100 ms, display
    // 1000 ms, fade-out 200 ms.
    w.alerts().setLifetime(AlertLifetime{100, 1000, 200});
    TJvQEVDesktopAlert* alert =
        w.alerts().show(event(Kind::Garmin_TEXT_MESSAGE_OPEN_CLIENT_TO_SERVER, "1", "texto"));
    std::int64_t now = 0;
    // advance() reads this clock, so the test sets the times itself instead of waiting for real
    // time.
    alert->setClock([&now] { return now; });
    // Execute starts the lifetime at now = 0, so the alert begins fully transparent.
    alert->Execute();
    QSignalSpy closed(alert, &TJvQEVDesktopAlert::closed);
    EXPECT_EQ(alert->phase(), AlertPhase::FadingIn);
    EXPECT_DOUBLE_EQ(alert->windowOpacity(), 0.0);
    // 500 lies between 100 and 1100, so the alert is Showing at full opacity.
    now = 500;
    alert->advance();
    EXPECT_EQ(alert->phase(), AlertPhase::Showing);
    EXPECT_DOUBLE_EQ(alert->windowOpacity(), 1.0);
    // 1200 falls inside the fade-out from 1100 to 1300; the alert is still kept in its slot.
    now = 1200;
    alert->advance();
    EXPECT_EQ(alert->phase(), AlertPhase::FadingOut);
    EXPECT_EQ(w.alerts().count(), 1);
    // At 1300 the fade-out ends: the alert emits closed once and its slot frees.
    now = 1300;
    alert->advance();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(w.alerts().count(), 0);
}
