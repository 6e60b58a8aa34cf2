#pragma once
// Messages to the program's main window and to the separate map window,
// identifiers as GUID texts, and shared blocks that hand a text (a data
// object's XML) to another process.

#include "platform/SharedBlock.h"
#include "platform/WinMessages.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <utility>

// The main window registers with this class name. A message for the main
// window goes only to a window of this class, so a handle that outlived its
// window can never hand it to another program.
inline const QString kMainWindowClassName = QStringLiteral("TfMainQEVTRAK");
// The title searched when the stored handle does not name the main window.
inline const QString kMainWindowTitle = QStringLiteral("Qevtrak");
// The separate map window, an outside program.
inline const QString kMapWindowTitle = QStringLiteral("Qevtrak - Mapa");
// The global atom a main window holds while it has its initial data; the
// library tests it to know whether the program runs.
inline const QString kRunningAtomName = QStringLiteral("QEVTRAKRUNNING");
// Shared blocks are named this followed by their number in decimal.
inline const QString kSharedBlockPrefix = QStringLiteral("QEVTRAK_");

// A new GUID as 32 upper-case hexadecimal digits.
QString NewGuidText();

// The main window's handle: set by the main window when it is created and by
// every SendToMainWindow to the handle it resolved.
qev::WindowHandle MainWindowHandle();
void SetMainWindowHandle(qev::WindowHandle handle);

// Delivers a message to the main window: this process's own main window when
// it has one, else the window named by the setting "Handle" when it is a main
// window, else the newest main window titled "Qevtrak". With wait the call
// returns once the window has handled it (or the send timed out), else at
// once; timeoutMs bounds that wait (qev::kWaitForever: until the window
// handled it or went). False when no main window was found or the delivery
// failed; the message is then dropped.
bool SendToMainWindow(qev::MessageId message, qev::WParam wParam, qev::LParam lParam, bool wait,
                      int timeoutMs = qev::kDefaultSendTimeoutMs);
// The same for the window titled "Qevtrak - Mapa", found once and searched
// again only when it has gone.
bool SendToMapWindow(qev::MessageId message, qev::WParam wParam, qev::LParam lParam, bool wait);

// Creates the shared block of that name holding text (see SharedBlock.h for
// the layout); nothing when it cannot be made.
std::unique_ptr<qev::SharedBlock> CreateSharedBlock(const QString& name, const QByteArray& text);
// Publishes text in a new block named kSharedBlockPrefix + its number and
// returns the number, 0 when it failed. The number comes from the system's
// millisecond tick count (kept in 1..2^31-1), moved on while a block of that
// name exists. The block lives until FreeSharedBlocks or the end of the process.
int ShareText(const QByteArray& text8bit);
// ShareText of an XML text in the Windows code page (Windows-1252); characters
// that code page lacks are written as XML character references.
int ShareXml(const QString& xml);
// Publishes a data object's XML text: xmlOf(object) gives it (RemotableToXML).
// 0 when anything failed, a failing xmlOf included.
template <class Object, class XmlOf>
int ShareRemotable(const Object& object, XmlOf&& xmlOf) {
    try {
        return ShareXml(std::forward<XmlOf>(xmlOf)(object));
    } catch (...) {
        return 0;
    }
}
// Lets every block published by this process go (at the end of the process
// this happens by itself).
void FreeSharedBlocks();

// text in the Windows code page, with character references for the rest.
QByteArray XmlToWindowsCodePage(const QString& xml);
