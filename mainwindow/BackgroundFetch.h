#pragma once
// Service calls made away from the window. A worker thread makes the call
// (and prepares whatever is built from its answer) while the GUI thread goes
// on with its other events: painting, timers, page messages. The user's input
// waits meanwhile, so whatever the user does still comes after the call, as
// it would after a call made in place. No box can be asked on the worker: the
// wrapper's retry box for a failure there is asked on the GUI thread when the
// worker is done, and each "Sí" makes the fetch once more.

#include <functional>

// Runs work on a worker thread while the calling GUI thread handles its
// events other than the user's input, and returns work's result. Anywhere
// else (another thread, no application) work runs in place.
bool RunAwayFromTheWindow(const std::function<bool()>& work);

// fetch away from the window; when a service call in it fails, the wrapper's
// retry box for that failure, and fetch again on the worker for each retry:
// one request per answer. A failure the wrapper would not have asked about
// ends with false. Off the GUI thread a single attempt.
bool FetchAwayFromTheWindow(const std::function<bool()>& fetch);
