#pragma once
// The script functions, objects and classes every report and window design of
// the program sees, on top of the widget-free common library of the script
// engine: shell execution, the user's settings, window messages, time-zone
// conversion, the legacy BDE functions, the screen's cursor and the
// web-service data classes. Also the engine's message boxes on the program's.

#include "platform/WinMessages.h"
#include "platform/script/ScriptEngine.h"

#include <QByteArray>
#include <optional>

namespace qev::reports {

// Opens documents and programs the way the desktop does; a test puts its own.
class ShellOpener {
public:
    virtual ~ShellOpener() = default;
    // Opens file with the desktop's program for it (params go to a program
    // started directly). False when nothing opened it.
    virtual bool open(const QString& file, const QString& params) = 0;
};

// The opener in use (the desktop's unless one was set); nullptr puts the
// desktop's back. Answers the previous one.
ShellOpener* SetShellOpener(ShellOpener* opener);

// Registers the program's script functions, classes and objects with engine.
void RegisterScriptFunctions(script::Engine& engine);
// Makes every engine created afterwards carry them (with the common library).
void InstallScriptFunctions();

// ShellExecute: opens the file; when nothing opens it, tells the user so.
void ShellExecuteFile(const QString& file, const QString& params);

// The text a script reads from the user's settings: the text value name under
// key, or defaultValue when there is none (or it holds a number). Reading
// never creates a key.
QString ReadStringFromSettings(const QString& key, const QString& name,
                               const QString& defaultValue);

// The number of a registered window message: the same for a name (any case)
// in every process of the session, in 0xC000..0xFFFF; 0 for an unusable name.
MessageId RegisterWindowMessageName(const QString& name);

// WM_COPYDATA: a data number and a block of bytes handed to another window.
// The bytes travel in a shared block whose number is the message's lParam;
// it lives until the receiver's handler has returned.
inline constexpr MessageId WM_COPYDATA = 0x004A;
struct CopyData {
    qint32 id = 0;
    QByteArray data;
};
// Sends the block and waits for the window to handle it; false when it was
// not delivered.
bool SendCopyData(WindowHandle window, qint32 id, const QByteArray& data);
// The block of a WM_COPYDATA received; nothing when it cannot be read.
std::optional<CopyData> ReadCopyData(LParam lParam);

// The script engine's ShowMessage and MessageDlg as the program's message boxes.
class ScriptMessageBoxes : public script::Dialogs {
public:
    void showMessage(const QString& text) override;
    int messageDlg(const QString& text, int type, unsigned buttons) override;
    // The one every report and window design uses.
    static ScriptMessageBoxes& instance();
};

} // namespace qev::reports
