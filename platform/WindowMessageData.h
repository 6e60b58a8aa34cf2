#pragma once
// Registered window messages and WM_COPYDATA over the session's window
// messages (WinMessages.h).
//
// A copy-data message carries a kind number and bytes to a window. The bytes
// travel in a shared block (SharedBlock.h) named "QEVCOPYDATA_<lParam>" that
// lives while the receiver's handler runs; the block's text is the kind
// (64-bit little-endian) followed by the bytes. wParam is the sending window.

#include "platform/WinMessages.h"

#include <QByteArray>
#include <optional>

namespace qev {

inline constexpr MessageId WM_COPYDATA = 0x004A;

// The message number registered under the name (compared without regard to
// case), the same in every process of the session, in 0xC000..0xFFFF; 0 on
// failure (empty or too long a name, no session folder).
MessageId RegisterWindowMessage(const QString& name);

struct CopyData {
    qint64 kind = 0;
    QByteArray bytes;
};

// Sends WM_COPYDATA with wParam `from` and waits until the window's handler
// has returned; true when it did within the time-out.
bool SendCopyDataMessage(WindowHandle window, WindowHandle from, const CopyData& data,
                         int timeoutMs = kDefaultSendTimeoutMs);

// In a handler of WM_COPYDATA: the record that lParam names; nothing when it
// cannot be read (not sent by SendCopyDataMessage, or the sender gave up).
std::optional<CopyData> ReadCopyData(LParam lParam);

} // namespace qev
