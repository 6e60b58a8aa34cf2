#pragma once
// What a desktop alert about a driver-message event says and how it looks,
// where alerts go on the screen, the six slots that keep the alerts on screen
// (oldest first) and an alert's lifetime (fade in, stay, fade out). No widget
// here: the alert window and the main window only apply these decisions.

#include "webservice/WebServiceGPS.h"

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>

// The system's texts of the alerts.
inline const QString kAlertSentByPrefix = QStringLiteral("Enviado por: ");
inline const QString kAlertAnswerFromPrefix = QStringLiteral("Contestación de: ");
inline const QString kAlertYes = QStringLiteral("SI");
inline const QString kAlertNo = QStringLiteral("NO");
inline const QString kAlertButtonHint = QStringLiteral("Abrir la lista de mensajes");
// Pictures in the icons folder.
inline const QString kAlertPictureFile = QStringLiteral("mail_forward_16.bmp");
inline const QString kAlertButtonPictureFile = QStringLiteral("note_list_16.bmp");
// How long an alert stays on screen unless clicked or closed.
inline constexpr int kMessageAlertDisplayMs = 999999;

// A colour written the Windows way, $BBGGRR.
QColor WindowsColor(std::uint32_t bbggrr);

// The window gradient's end when the event's kind names none.
QColor DefaultAlertWindowEnd();

// The messages window the alert's button opens.
enum class AlertButtonTarget {
    MessagesFrom, // messages that drivers sent
    MessagesTo,   // messages sent to the drivers
};

struct MessageAlertLook {
    QString header;
    QString text;
    QColor windowFrom;
    QColor windowTo;
    QColor captionFrom;
    QColor captionTo;
    AlertButtonTarget button = AlertButtonTarget::MessagesTo;
};

// The alert for one event. A yes/no answer that arrives without its answer
// part is shown as an answer of unknown content (default colour, text as it
// stands) rather than dropped: the event is already flagged as notified on
// the server and would never come back.
MessageAlertLook MessageAlertLookFor(const WebServiceGPS::msgGarmin& message);

// ---- Placement ---------------------------------------------------------------

// Alerts stack upwards from the bottom right corner of the available screen
// area, slot 0 lowest.
inline constexpr int kAlertMargin = 8;
QPoint AlertSlotPosition(const QRect& available, const QSize& alertSize, int slot);

// ---- Slots ---------------------------------------------------------------------

inline constexpr int kAlertSlotCount = 6;

// The alerts on screen, packed from the first slot in the order they came.
// Holds pointers it does not own.
template <class T>
class AlertSlots {
public:
    int count() const { return count_; }
    bool full() const { return count_ == kAlertSlotCount; }
    // nullptr for a free slot.
    T* at(int slot) const {
        return slot >= 0 && slot < count_ ? slots_[std::size_t(slot)] : nullptr;
    }
    int indexOf(const T* alert) const {
        for (int i = 0; i < count_; ++i)
            if (slots_[std::size_t(i)] == alert)
                return i;
        return -1;
    }

    // Puts the alert into the first free slot. With every slot used the
    // oldest alert is taken out first and returned: the caller closes it.
    T* keep(T* alert) {
        T* pushedOut = nullptr;
        if (full()) {
            pushedOut = slots_[0];
            remove(pushedOut);
        }
        slots_[std::size_t(count_++)] = alert;
        return pushedOut;
    }

    // Empties every slot that holds the alert; the later ones move up.
    void remove(const T* alert) {
        auto end = std::remove(slots_.begin(), slots_.begin() + count_, alert);
        const int kept = int(end - slots_.begin());
        std::fill(end, slots_.end(), nullptr);
        count_ = kept;
    }

    // Empties the last used slot and returns its alert; nullptr when none.
    T* takeLast() {
        if (count_ == 0)
            return nullptr;
        T* last = slots_[std::size_t(--count_)];
        slots_[std::size_t(count_)] = nullptr;
        return last;
    }

private:
    std::array<T*, kAlertSlotCount> slots_{};
    int count_ = 0;
};

// ---- Lifetime ------------------------------------------------------------------

struct AlertLifetime {
    int fadeInMs = 250;
    int displayMs = kMessageAlertDisplayMs;
    int fadeOutMs = 1000;
};

enum class AlertPhase { FadingIn, Showing, FadingOut, Ended };

struct AlertMoment {
    AlertPhase phase = AlertPhase::FadingIn;
    double opacity = 0; // 0 transparent .. 1 opaque
};

// Where an alert shown elapsedMs ago is in its lifetime.
AlertMoment AlertMomentAt(const AlertLifetime& lifetime, std::int64_t elapsedMs);
