#pragma once
// What every export of the library shares: the library's modules made ready
// on first use (and a Qt application object when the host has none), the
// reading of the host's text arguments, the texts handed back to the host,
// and the guard that keeps every failure inside the library.

#include <QByteArray>
#include <QString>
#include <array>
#include <cstddef>
#include <exception>

namespace qevlib {

// The longest text argument accepted, in bytes (QEVTRAK_MAX_TEXT).
inline constexpr std::size_t kMaxTextBytes = 1024 * 1024;

// Runs the modules' start-up once per process and makes sure an application
// object exists: a QApplication when a user can see windows (a display, or a
// Qt platform other than offscreen or minimal), a QCoreApplication otherwise,
// so that a host without a display gets failure results instead of a Qt abort
// or a box nobody can answer; the boxes and the login window are then not
// shown. Either has the program's safety net (QevtrakApplication): a failure
// that a handler lets out is told and stays in the loop. Call on the host's
// thread before anything else of the library.
void EnsureLibraryReady();

// True when the library may show windows (boxes, the login) on this thread.
bool CanShowWindows();
// True when a message box can be answered: by the user or by the boxes a test
// put in place.
bool CanShowBoxes();

// A host's text argument: NULL is empty. False (and text empty) when it is
// longer than kMaxTextBytes; the export then fails without doing anything.
bool ArgText(const char* value, QString& text);

// Texts handed back to the host. Each slot keeps its text until the next
// call into the library replaces it; a failure is an empty text, never NULL.
enum class ReturnSlot { Result, SecondOutput, Count };
const char* ReturnText(ReturnSlot slot, const QString& text);

// Runs the export's work; any exception gives the failure result instead.
template <class Result, class Work>
Result Guarded(Result failure, Work&& work) noexcept {
    try {
        return work();
    } catch (...) {
        return failure;
    }
}

} // namespace qevlib
