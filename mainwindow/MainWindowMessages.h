#pragma once
// The window messages the main window answers (numbers from WM_USER); the
// companion library and the program's own windows send them.

#include "platform/WinMessages.h"

inline constexpr qev::MessageId WM_GOTOPLATE = WM_USER + 11;
inline constexpr qev::MessageId WM_RELOADPLATES = WM_USER + 12;
inline constexpr qev::MessageId WM_RELOADDESTINATIONS = WM_USER + 14;
inline constexpr qev::MessageId WM_GOTODESTINATION = WM_USER + 15;
inline constexpr qev::MessageId WM_CALCROUTE = WM_USER + 22;
inline constexpr qev::MessageId WM_RECREATETASKLIST = WM_USER + 106;
inline constexpr qev::MessageId WM_STORETICKET = WM_USER + 107;
