#pragma once
// Windows and messages between the processes of the user's session, shaped
// like the Windows calls the program was built around, so that a Win32
// backend can take the place of the local one behind the same declarations.
//
// A MessageWindow is what a window (or any object that wants messages) holds
// to be reachable: it gets a handle, a positive 32-bit number that is never
// given again in the user's session, and carries a title and a class name.
// Messages are (message, wParam, lParam) triples. A posted message is queued
// and the call returns at once; a sent message returns after the receiver's
// handler has returned, or after a time-out so that a sender never hangs.
// Handlers run on the thread that created the MessageWindow (the GUI thread),
// from its event loop.

#include <QList>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>

#ifndef WM_USER
// First message number that a program may give its own messages.
inline constexpr quint32 WM_USER = 0x0400;
#endif

namespace qev {

using WindowHandle = qint32; // 0: no window
using MessageId = quint32;
using WParam = quint64;
using LParam = qint64;
using MessageHandler = std::function<void(MessageId message, WParam wParam, LParam lParam)>;

// How long a SendMessage waits for the receiver's handler by default.
inline constexpr int kDefaultSendTimeoutMs = 5000;
// A SendMessage time-out that waits until the handler returned or the window
// went (its process ended), however long the receiver is busy.
inline constexpr int kWaitForever = -1;

struct WindowInfo {
    WindowHandle handle = 0;
    QString title;
    QString className;
    qint64 processId = 0;
};

// A window reachable by handle, title and class from every process of the
// session, for as long as the object lives. Create and destroy it on the
// thread whose event loop is to run the handler.
class MessageWindow {
public:
    MessageWindow(const QString& title, const QString& className, MessageHandler handler);
    ~MessageWindow();
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    // The window's handle; 0 when it could not be registered (no usable
    // session folder), and then nothing reaches it.
    WindowHandle handle() const;
    QString title() const;
    void setTitle(const QString& title);
    QString className() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Queues the message for the window; true when it was handed over.
bool PostMessage(WindowHandle window, MessageId message, WParam wParam, LParam lParam);
// Delivers the message and waits until the window's handler has returned;
// true when it did within the time-out (kWaitForever: for as long as the
// window lives). A message to a window of the calling thread runs its handler
// at once.
bool SendMessage(WindowHandle window, MessageId message, WParam wParam, LParam lParam,
                 int timeoutMs = kDefaultSendTimeoutMs);
// True when the handle names a window that exists now.
bool IsWindow(WindowHandle window);
// Title, class and process of an existing window.
std::optional<WindowInfo> GetWindowInfo(WindowHandle window);
// The session's windows, oldest first. Windows whose process has ended are
// removed on the way.
QList<WindowInfo> EnumWindows();
// The oldest window of the calling process with that class name (compared
// exactly); 0 when none.
WindowHandle FindOwnWindowByClass(const QString& className);

} // namespace qev
