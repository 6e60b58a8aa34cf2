#pragma once
// What a service call asks of the user and the screen: the retry box, the
// one-button boxes, the hour-glass cursor, and whether debug mode adds detail
// to the texts. The wrapper knows nothing of windows; the program's GUI
// adapter (session/ServiceDialogs) implements this over its dialogs and
// settings. Where none is installed, nothing is ever asked (every retry box
// counts as No), no cursor changes and debug mode is off.
//
// canAsk, askRetry, tell, beginWait and endWait are called on the thread that
// makes the call; an implementation answers canAsk false where it cannot show
// a box (off the GUI thread), and the wrapper then asks nothing.

#include <QString>

#include <atomic>

namespace qev {

class IServiceUi {
public:
    virtual ~IServiceUi() = default;
    // True when a box can be shown on this thread now.
    virtual bool canAsk() const = 0;
    // The Sí/No box with text and the caption "Error": true for a retry (Sí,
    // or the box closed any other way), false for No.
    virtual bool askRetry(const QString& text) = 0;
    // A box with one button.
    virtual void tell(const QString& text, const QString& caption) = 0;
    // The hour-glass cursor from beginWait to the matching endWait (nested
    // pairs allowed).
    virtual void beginWait() = 0;
    virtual void endWait() = 0;
    // Debug mode: the retry box and the server texts carry their detail.
    virtual bool debugMode() const = 0;
};

// The adapter calls use; nullptr while none is installed. Set by the program's
// GUI layer when its dialogs are chosen, before any call runs.
inline std::atomic<IServiceUi*>& InstalledServiceUi() {
    static std::atomic<IServiceUi*> installed{nullptr};
    return installed;
}

} // namespace qev
