#pragma once
// Drives the real modal windows from inside their own event loop: the action
// runs on the first modal widget that shows up while the driver lives,
// however late, and a watchdog closes any modal window still open after a
// minute so that a broken test fails instead of hanging. A loaded machine may
// show a box seconds late; only a box that never comes meets the watchdog.

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace qevtest {

class ModalDriver {
public:
    using Action = std::function<void(QWidget* modal)>;

    // Runs action on the next modal window. Call before the call that shows it.
    explicit ModalDriver(Action action, int watchdogMs = 60000)
        : state_(std::make_shared<State>()) {
        state_->action = std::move(action);
        poll(state_);
        std::weak_ptr<State> weak = state_;
        QTimer::singleShot(watchdogMs, [weak] {
            auto state = weak.lock();
            if (!state)
                return;
            state->timedOut = true;
            while (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
    }

    bool ran() const { return state_->ran; }
    bool timedOut() const { return state_->timedOut; }
    // What the modal window looked like when the action ran.
    QWidget* seen() const { return state_->seen; }

private:
    struct State {
        Action action;
        bool ran = false;
        bool timedOut = false;
        QPointer<QWidget> seen;
    };

    // Looks for a modal window every 10 ms of the event loop, until one
    // came or the driver went.
    static void poll(const std::shared_ptr<State>& state) {
        std::weak_ptr<State> weak = state;
        QTimer::singleShot(10, [weak] {
            auto state = weak.lock();
            if (!state || state->ran)
                return;
            if (QWidget* modal = QApplication::activeModalWidget()) {
                state->ran = true;
                state->seen = modal;
                state->action(modal);
            } else {
                poll(state);
            }
        });
    }

    std::shared_ptr<State> state_;
};

// The widget that key presses reach in the modal window.
inline QWidget* KeyTarget(QWidget* modal) {
    QWidget* focus = QApplication::focusWidget();
    return focus && modal->isAncestorOf(focus) ? focus : modal;
}

} // namespace qevtest
