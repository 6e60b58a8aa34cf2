#pragma once
// The modal boxes of the system behind one small interface, with no widget
// dependency: the real one (QtDialogs, myMessageBoxes.h) shows Qt windows, the
// scripted one answers at once from a list prepared by a test and keeps every
// question it was asked. MyMessageBox, MyInputQuery, InputQueryRadioGroup and
// InputQueryButtons go through the current one. Types and results use the
// Windows numbering that every caller of the system knows.

#include <QMutex>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

// Message box types.
constexpr int MB_OK = 0;          // "Aceptar"
constexpr int MB_YESNOCANCEL = 3; // "Sí", "No", "Cancelar"
constexpr int MB_YESNO = 4;       // "Sí", "No"
// Message box results.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// The input box refuses text beyond this length, unless asked for less.
constexpr int kInputQueryMaxLength = 255;

class IDialogs {
public:
    virtual ~IDialogs() = default;

    // Whether a box can be put before the user now (the Qt windows need a
    // widget application); a caller answers a box that cannot be shown itself.
    virtual bool canShow() const = 0;

    // Message box of the given type; the result numbers of MyMessageBox.
    virtual int messageBox(const QString& text, const QString& caption, int type) = 0;
    // True and the edited text in value when confirmed; value unchanged
    // otherwise. The box takes at most maxLength characters.
    virtual bool inputQuery(const QString& caption, const QString& prompt, QString& value,
                            int maxLength) = 0;
    // True and the chosen option's index in index when confirmed.
    virtual bool inputQueryRadioGroup(const QString& caption, const QString& prompt,
                                      const QStringList& items, int& index) = 0;
    // True and the pressed button's index in index; false when closed without one.
    virtual bool inputQueryButtons(const QString& caption, const QString& prompt,
                                   const QStringList& items, int& index) = 0;
};

// The implementation in use: the one set by SetCurrentDialogs, else the
// default. Until a default is set (the program sets the Qt windows, see
// UseQtDialogs) no box shows: canShow() is false and every box answers as
// closed.
IDialogs& CurrentDialogs();
// Makes dialogs the current implementation (not owned; nullptr puts the
// default back) and returns the previous one.
IDialogs* SetCurrentDialogs(IDialogs* dialogs);
// The implementation used while none is current (not owned; it must outlive
// its use).
void SetDefaultDialogs(IDialogs* dialogs);

// Shows text in a box titled caption with the buttons of type and returns the
// result: type 0 always 1; type 4 6 ("Sí"), 7 ("No") or 2 (closed otherwise);
// type 3 6, 7, 2 ("Cancelar" or closed). Any other type shows nothing: -1.
// Enter chooses the first button.
int MyMessageBox(const QString& text, const QString& caption, int type);

// Asks for a text: true and the edited text in value when confirmed, false and
// value unchanged otherwise. The box takes at most maxLength characters (a
// field the server holds shorter asks for its own length).
bool MyInputQuery(const QString& caption, const QString& prompt, QString& value,
                  int maxLength = kInputQueryMaxLength);

// A message box (MB_OK) shown in a later turn of the application's event loop,
// whoever asks for it and on whichever thread: for notices raised deep inside
// an operation (a setting read, a failure that reached the event loop), where
// a box must not open in the middle of the caller. It waits for a running
// event loop (QEventLoop::exec, a box's or the program's), so start-up code
// that handles pending events itself does not stop in it. The lines added until the
// box shows go into one box (compose makes its text from them); lines added
// while it is up wait for the next one, so no box of the notice opens over
// another. Without an application object nothing shows. Keep the object for as
// long as the application's loop runs (a static, typically).
class DeferredNotice {
public:
    using Compose = std::function<QString(const QStringList& lines)>;
    DeferredNotice(QString caption, Compose compose);
    DeferredNotice(const DeferredNotice&) = delete;
    DeferredNotice& operator=(const DeferredNotice&) = delete;

    void add(const QString& line);

private:
    void scheduleLocked();
    void show();

    QMutex mutex_;
    const QString caption_;
    const Compose compose_;
    QStringList lines_;
    bool scheduled_ = false;
    bool showing_ = false;
};

// Button texts of a message box type, left to right; empty for a type that
// shows nothing.
QStringList MessageBoxButtons(int type);
// The result of a box of type when button pressedButton closed it, or when it
// was closed without a button (nullopt).
int MessageBoxResult(int type, std::optional<int> pressedButton);

// What the user does with the next window, for ScriptedDialogs.
struct DialogAnswer {
    enum class Kind {
        Press,  // presses button (or picks option) `index` and confirms
        Enter,  // confirms what the window shows: first button, preselected option, text as given
        Close,  // Esc or the window's close box
        Type,   // types `text` into an input box (cut at its length limit) and confirms
        Result, // a message box answers `result` directly (IDYES, IDNO, ...)
    };
    Kind kind = Kind::Close;
    int index = 0;
    int result = 0;
    QString text;

    static DialogAnswer press(int index) { return {Kind::Press, index, 0, {}}; }
    static DialogAnswer enter() { return {Kind::Enter, 0, 0, {}}; }
    static DialogAnswer close() { return {Kind::Close, 0, 0, {}}; }
    static DialogAnswer type(const QString& text) { return {Kind::Type, 0, 0, text}; }
    static DialogAnswer messageResult(int result) { return {Kind::Result, 0, result, {}}; }
};

// One question put to ScriptedDialogs.
struct DialogCall {
    enum class Kind { MessageBox, InputQuery, RadioGroup, Buttons };
    Kind kind = Kind::MessageBox;
    QString caption;
    QString text;      // the message or the prompt
    int type = 0;      // message boxes: the type asked for
    QStringList items; // the buttons of a message box, or the options
    int index = -1;    // index passed in (choices)
    QString value;     // value passed in (input box)
    // Input box: the most characters it takes.
    int maxLength = kInputQueryMaxLength;
};

// Answers without any window: each call records a DialogCall and takes the
// first of `answers`; with none left the window counts as closed (Esc).
// A message box of a type that shows nothing is neither recorded nor answered.
class ScriptedDialogs : public IDialogs {
public:
    std::deque<DialogAnswer> answers;
    std::vector<DialogCall> calls;

    bool canShow() const override { return true; }
    int messageBox(const QString& text, const QString& caption, int type) override;
    bool inputQuery(const QString& caption, const QString& prompt, QString& value,
                    int maxLength) override;
    bool inputQueryRadioGroup(const QString& caption, const QString& prompt,
                              const QStringList& items, int& index) override;
    bool inputQueryButtons(const QString& caption, const QString& prompt, const QStringList& items,
                           int& index) override;

private:
    DialogAnswer next();
    // The index an answer confirms among items (onEnter for Enter), or
    // nullopt when it closes the window.
    static std::optional<int> chosenIndex(const DialogAnswer& answer, const QStringList& items,
                                          std::optional<int> onEnter);
};

// Makes a ScriptedDialogs current for as long as it lives.
class ScopedScriptedDialogs : public ScriptedDialogs {
public:
    ScopedScriptedDialogs() : previous_(SetCurrentDialogs(this)) {}
    ~ScopedScriptedDialogs() override { SetCurrentDialogs(previous_); }
    ScopedScriptedDialogs(const ScopedScriptedDialogs&) = delete;
    ScopedScriptedDialogs& operator=(const ScopedScriptedDialogs&) = delete;

private:
    IDialogs* previous_;
};
