#pragma once
// One layer of the map: some of the fleet lists the page shows, the page
// commands and window messages it answers, and its page calls. A layer has no
// widget dependency; it tells the window (and through the window's wiring,
// other layers) what they need by its signals instead of calling them.
//
// Adding a layer: write the unit, then one line in the main window's wiring
// (addLayer), which adds its rows to the page's command table and offers it
// the window messages.

#include "mainwindow/PageMessages.h"
#include "platform/WinMessages.h"

#include <vector>

class IMapLayer {
public:
    virtual ~IMapLayer() = default;

    // Its rows of the page's command table.
    virtual std::vector<PageCommand> pageCommands() = 0;
    // Fetches its lists into a copy; only when that succeeded it takes them
    // over and redraws. False when the fetch failed: the lists shown stay. A
    // layer that fetches away from the window starts the fetch, returns true
    // at once and tells the end by a signal of its own.
    virtual bool reload() = 0;
    // Its page calls for the lists it holds, into the caller's batch.
    virtual void redraw() = 0;
    // Forgets its lists (the page keeps what it shows).
    virtual void clear() = 0;
    // A window message for the main window: true when the layer answered it.
    virtual bool windowMessage(qev::MessageId message, qev::WParam wParam, qev::LParam lParam) = 0;
};
