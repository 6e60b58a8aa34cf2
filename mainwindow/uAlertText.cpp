/*
 * Works out from plain values how a desktop alert for a message event looks, where the alert in a
 * given slot sits on screen, and its phase and opacity at a moment of its life; the alert window
 * only applies these results.
 */
#include "mainwindow/uAlertText.h"

namespace ws = WebServiceGPS;

// The low byte is red: 0x0000FF gives QColor(255, 0, 0).
QColor WindowsColor(std::uint32_t bbggrr) {
    return QColor(int(bbggrr & 0xFF), int((bbggrr >> 8) & 0xFF), int((bbggrr >> 16) & 0xFF));
}

QColor DefaultAlertWindowEnd() {
    return WindowsColor(0xE7CDB4);
}

// Starts from the answer look (answer header, messages-to button, default window end) and lets the
// switch override it per event kind; unlisted kinds keep it.
MessageAlertLook MessageAlertLookFor(const ws::msgGarmin& message) {
    MessageAlertLook look;
    look.text = message.bodytextplain;
    look.windowFrom = WindowsColor(0xFFFFFF);
    look.windowTo = DefaultAlertWindowEnd();
    look.captionFrom = WindowsColor(0x000000);
    look.captionTo = WindowsColor(0xC0C0C0);
    look.header = kAlertAnswerFromPrefix + message.Plate;
    look.button = AlertButtonTarget::MessagesTo;
    switch (message.typemsggarmin_) {
    case ws::TypeMessageGarmin::Garmin_TEXT_MESSAGE_OPEN_CLIENT_TO_SERVER:
        look.header = kAlertSentByPrefix + message.Plate;
        look.windowTo = WindowsColor(0xDBFAFB);
        look.button = AlertButtonTarget::MessagesFrom;
        break;
    case ws::TypeMessageGarmin::Garmin_TEXT_MESSAGE_ACKNOWLEDGEMENT:
        look.windowTo = WindowsColor(0xFFC891);
        break;
    case ws::TypeMessageGarmin::Garmin_TEXT_MESSAGE_D602_SERVER_TO_CLIENT_YES_NO:
        if (!message.ResponseGarmin_)
            break;
        if (message.ResponseGarmin_->status_response ==
            ws::TypeMessageGarminClientToServer::GarminClientToServerYes) {
            look.windowTo = WindowsColor(0xE2FDDB);
            look.text += QLatin1Char('\n') + kAlertYes;
        } else {
            look.windowTo = WindowsColor(0xAAAAFF);
            look.text += QLatin1Char('\n') + kAlertNo;
        }
        break;
    default:
        break;
    }
    return look;
}

// For an available area at (0,0) of 1920x1040 and a 300x100 alert, slot 0 sits at x = 1920-8-300 =
// 1612, y = 1040-108 = 932, and slot 1 at y = 824.
QPoint AlertSlotPosition(const QRect& available, const QSize& alertSize, int slot) {
    const int x = available.right() + 1 - kAlertMargin - alertSize.width();
    const int y = available.bottom() + 1 - (slot + 1) * (alertSize.height() + kAlertMargin);
    return {x, y};
}

// Negative durations clamp to 0, so that phase is skipped and its division is never reached. With
// the defaults, 125 ms gives FadingIn at 0.5, and 250+999999+500 ms gives FadingOut at 0.5.
AlertMoment AlertMomentAt(const AlertLifetime& lifetime, std::int64_t elapsedMs) {
    const std::int64_t fadeIn = std::max(0, lifetime.fadeInMs);
    const std::int64_t display = std::max(0, lifetime.displayMs);
    const std::int64_t fadeOut = std::max(0, lifetime.fadeOutMs);
    if (elapsedMs < 0)
        elapsedMs = 0;
    if (elapsedMs < fadeIn)
        return {AlertPhase::FadingIn, double(elapsedMs) / double(fadeIn)};
    elapsedMs -= fadeIn;
    if (elapsedMs < display)
        return {AlertPhase::Showing, 1.0};
    elapsedMs -= display;
    if (elapsedMs < fadeOut)
        return {AlertPhase::FadingOut, 1.0 - double(elapsedMs) / double(fadeOut)};
    return {AlertPhase::Ended, 0.0};
}
