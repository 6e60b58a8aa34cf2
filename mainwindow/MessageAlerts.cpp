/*
 * Shows one desktop alert for each driver-message event and keeps the open alerts in slots_, which
 * decides which alert drops out when all slots are full. After every keep or remove, place() moves
 * each kept alert to its slot's position on the window's screen. An alert's closed signal calls
 * remove, which keeps the slots in step with the alerts that are open. The destructor closes
 * whatever is still kept.
 */
#include "mainwindow/MessageAlerts.h"

#include "mainwindow/JvQEVDesktopAlert.h"
#include "session/uCommonFunctions.h"

#include <QGuiApplication>
#include <QScreen>
#include <QToolButton>
#include <QWidget>

MessageAlerts::MessageAlerts(QWidget& window, QObject* parent) : QObject(parent), window_(window) {}

MessageAlerts::~MessageAlerts() {
    closeAll();
}

TJvQEVDesktopAlert* MessageAlerts::show(const WebServiceGPS::msgGarmin& message) {
    const MessageAlertLook look = MessageAlertLookFor(message);
    auto* alert = new TJvQEVDesktopAlert;
    alert->setLifetime(lifetime_);
    alert->setHeaderText(look.header);
    alert->setMessageText(look.text);
    alert->setWindowColors(look.windowFrom, look.windowTo);
    alert->setCaptionColors(look.captionFrom, look.captionTo);
    // A missing picture leaves the alert without it; the event still shows.
    const QString icons = GetIconsFolder();
    alert->setPicture(QPixmap(icons + kAlertPictureFile));
    QPixmap buttonPicture(icons + kAlertButtonPictureFile);
    // Black pixels of the button picture are masked out so they show as transparent; a picture
    // that failed to load is left as it is.
    if (!buttonPicture.isNull())
        buttonPicture.setMask(buttonPicture.createMaskFromColor(Qt::black));
    const int index = alert->addButton(buttonPicture);
    alert->ButtonHints.insert(index, kAlertButtonHint);
    // The messages window opens on the vehicle selected in the main window.
    connect(alert, &TJvQEVDesktopAlert::buttonClicked, this,
            [this, target = look.button] { emit messagesWanted(target); });
    connect(alert, &TJvQEVDesktopAlert::messageClicked, this,
            [](TJvQEVDesktopAlert* clicked) { clicked->CloseNow(); });
    connect(alert, &TJvQEVDesktopAlert::closed, this, &MessageAlerts::remove);
    alert->Execute();
    keep(alert);
    return alert;
}

void MessageAlerts::keep(TJvQEVDesktopAlert* alert) {
    // slots_.keep hands back the alert it pushed out, if there is one, and that alert is closed
    // here; the remaining alerts are then placed again.
    if (TJvQEVDesktopAlert* oldest = slots_.keep(alert))
        oldest->CloseNow();
    place();
}

void MessageAlerts::remove(TJvQEVDesktopAlert* alert) {
    slots_.remove(alert);
    place();
}

void MessageAlerts::closeAll() {
    // takeLast empties slots_ from the newest alert down, and the loop stops once it returns
    // nullptr.
    while (TJvQEVDesktopAlert* alert = slots_.takeLast())
        alert->CloseNow();
}

void MessageAlerts::place() {
    // The window's own screen is used first and the primary screen otherwise; if there is no
    // screen at all, no alert is moved.
    const QScreen* where = window_.screen() ? window_.screen() : QGuiApplication::primaryScreen();
    if (!where)
        return;
    const QRect available = where->availableGeometry();
    for (int slot = 0; slot < slots_.count(); ++slot) {
        TJvQEVDesktopAlert* alert = slots_.at(slot);
        alert->move(AlertSlotPosition(available, alert->size(), slot));
    }
}
