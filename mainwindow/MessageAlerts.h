#pragma once
// The desktop alerts of driver-message events: at most six at a time in
// slots up the screen's corner, the oldest closed when a seventh comes.

#include "mainwindow/uAlertText.h"
#include "webservice/WebServiceGPS.h"

#include <QObject>

class QWidget;
class TJvQEVDesktopAlert;

class MessageAlerts : public QObject {
    Q_OBJECT
public:
    // window: whose screen the alerts show on (not owned).
    explicit MessageAlerts(QWidget& window, QObject* parent = nullptr);
    ~MessageAlerts() override;

    // Builds, shows and keeps the alert of one event; the alert shown (it
    // frees itself once closed).
    TJvQEVDesktopAlert* show(const WebServiceGPS::msgGarmin& message);
    // The alert in a slot (0 is the oldest), nullptr for a free slot.
    TJvQEVDesktopAlert* at(int slot) const { return slots_.at(slot); }
    int count() const { return slots_.count(); }
    void closeAll();
    // The lifetime new alerts get; a test shortens it.
    void setLifetime(const AlertLifetime& lifetime) { lifetime_ = lifetime; }

signals:
    // The alert's button: the messages window for the event's direction.
    void messagesWanted(AlertButtonTarget target);

private:
    void keep(TJvQEVDesktopAlert* alert);
    void remove(TJvQEVDesktopAlert* alert);
    // Moves each alert to its slot's place on the screen.
    void place();

    QWidget& window_;
    AlertSlots<TJvQEVDesktopAlert> slots_;
    AlertLifetime lifetime_;
};
