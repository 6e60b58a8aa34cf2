/*
 * Scans the platform's window list in the order EnumWindows returns it. The class-name search
 * stops at the first match, while the title searches keep overwriting, so the last match wins.
 */
#include "session/uFindWindow.h"

#include <optional>

namespace {

qev::WindowHandle lastWithTitle(const QString& title, const std::optional<QString>& className) {
    // 0 serves as "no window", the value IsWindowValid rejects.
    qev::WindowHandle found = 0;
    const auto windows = qev::EnumWindows();
    for (const qev::WindowInfo& w : windows)
        if (w.title == title && (!className || w.className == *className))
            found = w.handle;
    return found;
}

} // namespace

qev::WindowHandle FindWindowByClassName(const QString& className) {
    const auto windows = qev::EnumWindows();
    for (const qev::WindowInfo& w : windows)
        if (w.className == className)
            return w.handle;
    return 0;
}

qev::WindowHandle FindWindowByTitle(const QString& title) {
    return lastWithTitle(title, std::nullopt);
}

qev::WindowHandle FindWindowByTitleAndClass(const QString& title, const QString& className) {
    return lastWithTitle(title, className);
}

bool IsWindowValid(qev::WindowHandle handle) {
    return handle != 0 && qev::IsWindow(handle);
}
