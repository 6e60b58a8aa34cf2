#pragma once
// Finding the session's windows by class name or by title, and testing a
// handle. Titles and class names are compared exactly, letter case included.

#include "platform/WinMessages.h"

#include <QString>

// The first window, oldest first, whose class name equals className; 0 when none.
qev::WindowHandle FindWindowByClassName(const QString& className);
// The window whose title equals title; when several do, the last one met
// (the newest). 0 when none.
qev::WindowHandle FindWindowByTitle(const QString& title);
// FindWindowByTitle among the windows of one class only.
qev::WindowHandle FindWindowByTitleAndClass(const QString& title, const QString& className);
// True when the handle is not 0 and names a window that exists.
bool IsWindowValid(qev::WindowHandle handle);
