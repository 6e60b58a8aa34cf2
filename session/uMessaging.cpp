/*
 * Window messages are sent or posted through deliver. The main window's handle is resolved again
 * on every send, while the map window's handle is cached as long as it stays valid. Shared text
 * blocks are named by a number taken from the boot-time millisecond clock. They are kept in a
 * process-wide list, guarded by a mutex, until FreeSharedBlocks clears it. Text to be shared is
 * first converted to Windows-1252, and characters that code page lacks become character
 * references.
 */
#include "session/uMessaging.h"

#include "platform/Windows1252.h"
#include "session/uFindWindow.h"
#include "session/uMyRegistry.h"

#include <QUuid>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <ctime>
#include <mutex>
#include <vector>

namespace {

// Atomic so handles cached and read from different threads do not race; 0 means none.
std::atomic<qev::WindowHandle> mainWindowHandle{0};
std::atomic<qev::WindowHandle> mapWindowHandle{0};

// The blocks this process published; they stay until the process ends.
std::mutex blocksMutex;
std::vector<std::unique_ptr<qev::SharedBlock>>& blocks() {
    static std::vector<std::unique_ptr<qev::SharedBlock>> list;
    return list;
}

bool deliver(qev::WindowHandle h, qev::MessageId message, qev::WParam wParam, qev::LParam lParam,
             bool wait, int timeoutMs = qev::kDefaultSendTimeoutMs) {
    // A handle of zero or below means no window was found, so nothing is sent.
    if (h <= 0)
        return false;
    return wait ? qev::SendMessage(h, message, wParam, lParam, timeoutMs)
                : qev::PostMessage(h, message, wParam, lParam);
}

bool isMainWindow(qev::WindowHandle h) {
    const auto info = qev::GetWindowInfo(h);
    // The class check rejects a stored handle that now names some other program's window.
    return info && info->className == kMainWindowClassName;
}

qev::WindowHandle storedMainWindowHandle() {
    return ReadReg(RegValues::Handle);
}

// Milliseconds since the system started, kept within 1..INT_MAX.
int tickNumber() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const qint64 ms = qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    // Masking keeps the low 31 bits, so the count wraps instead of going negative: 2^31+5 ms gives
    // 5, and exactly 2^31 gives 0, which becomes 1 because 0 means failure to ShareText's callers.
    const int number = int(ms & INT_MAX);
    return number == 0 ? 1 : number;
}

} // namespace

QString NewGuidText() {
    return QUuid::createUuid().toString(QUuid::Id128).toUpper();
}

qev::WindowHandle MainWindowHandle() {
    return mainWindowHandle;
}
void SetMainWindowHandle(qev::WindowHandle handle) {
    mainWindowHandle = handle;
}

bool SendToMainWindow(qev::MessageId message, qev::WParam wParam, qev::LParam lParam, bool wait,
                      int timeoutMs) {
    // A message this program sends to itself belongs to its own main window,
    // whatever instance the setting names.
    qev::WindowHandle h = qev::FindOwnWindowByClass(kMainWindowClassName);
    // The stored handle and the title search are tried only when this process has no main window.
    if (h == 0) {
        h = storedMainWindowHandle();
        if (h <= 0 || !isMainWindow(h))
            h = FindWindowByTitleAndClass(kMainWindowTitle, kMainWindowClassName);
    }
    // Cached even when the result is 0.
    mainWindowHandle = h;
    return deliver(h, message, wParam, lParam, wait, timeoutMs);
}

bool SendToMapWindow(qev::MessageId message, qev::WParam wParam, qev::LParam lParam, bool wait) {
    qev::WindowHandle h = mapWindowHandle;
    // The search runs only after the cached window has gone.
    if (!IsWindowValid(h)) {
        h = FindWindowByTitle(kMapWindowTitle);
        mapWindowHandle = h;
    }
    return deliver(h, message, wParam, lParam, wait);
}

std::unique_ptr<qev::SharedBlock> CreateSharedBlock(const QString& name, const QByteArray& text) {
    return qev::SharedBlock::create(name, text);
}

int ShareText(const QByteArray& text8bit) {
    int number = tickNumber();
    // Up to 1000 consecutive numbers are tried: if block 100 exists, 101 is tried next.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString name = kSharedBlockPrefix + QString::number(number);
        if (auto block = CreateSharedBlock(name, text8bit)) {
            std::lock_guard guard(blocksMutex);
            blocks().push_back(std::move(block));
            return number;
        }
        // A name that is not in use means creation failed for another reason, and trying other
        // names would not help.
        if (!qev::SharedBlock::exists(name))
            return 0; // the system refused, not a name in use
        // Wraps from INT_MAX to 1, skipping 0.
        number = number == INT_MAX ? 1 : number + 1;
    }
    return 0;
}

QByteArray XmlToWindowsCodePage(const QString& xml) {
    QByteArray out;
    out.reserve(xml.size());
    // toUcs4 yields whole code points, so a character outside the basic plane gets one reference
    // with its full value: U+1F600 becomes "&#128512;", and U+0141 becomes "&#321;".
    for (const char32_t c : xml.toUcs4()) {
        if (const auto byte = qev::UnicodeToWindows1252(c))
            out.append(char(*byte));
        else
            out.append("&#" + QByteArray::number(quint32(c)) + ';');
    }
    return out;
}

int ShareXml(const QString& xml) {
    return ShareText(XmlToWindowsCodePage(xml));
}

void FreeSharedBlocks() {
    std::lock_guard guard(blocksMutex);
    // Clearing the list destroys every published block at once.
    blocks().clear();
}
