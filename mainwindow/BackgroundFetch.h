#pragma once
// Service calls made away from the window. A worker thread makes the call
// (and prepares whatever is built from its answer) while the GUI thread goes
// on with its other events: painting, timers, page messages. The user's input
// waits meanwhile, so whatever the user does still comes after the call, as
// it would after a call made in place. No box can be asked on the worker: a
// call that fails there is made once more on the GUI thread, where the
// service wrapper reports the failure and offers its retry; or, asking at
// once, the wrapper's retry box of that failure comes first.

#include <functional>

// Runs work on a worker thread while the calling GUI thread handles its
// events other than the user's input, and returns work's result. Anywhere
// else (another thread, no application) work runs in place.
bool RunAwayFromTheWindow(const std::function<bool()>& work);

// fetch away from the window; when that fails, once more in place, where a
// failure is reported. Off the GUI thread a single attempt is made.
bool FetchAwayFromTheWindow(const std::function<bool()>& fetch);

// fetch away from the window; when a service call in it fails, the wrapper's
// retry box for that failure at once, and fetch again on the worker for each
// retry: one request per answer. A failure the wrapper did not report is
// tried once more in place, where it is. Off the GUI thread a single attempt.
bool FetchAwayFromTheWindowAskingAtOnce(const std::function<bool()>& fetch);
