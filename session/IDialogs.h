#pragma once
// The modal boxes of the system behind one small interface: the real one shows
// Qt windows, the scripted one answers at once from a list prepared by a test
// and keeps every question it was asked. MyMessageBox, MyInputQuery,
// InputQueryRadioGroup and InputQueryButtons go through the current one.

#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <vector>

class IDialogs {
public:
    virtual ~IDialogs() = default;

    // Message box of the given type; the result numbers of MyMessageBox.
    virtual int messageBox(const QString& text, const QString& caption, int type) = 0;
    // True and the edited text in value when confirmed; value unchanged otherwise.
    virtual bool inputQuery(const QString& caption, const QString& prompt, QString& value) = 0;
    // True and the chosen option's index in index when confirmed.
    virtual bool inputQueryRadioGroup(const QString& caption, const QString& prompt,
                                      const QStringList& items, int& index) = 0;
    // True and the pressed button's index in index; false when closed without one.
    virtual bool inputQueryButtons(const QString& caption, const QString& prompt,
                                   const QStringList& items, int& index) = 0;
};

// The implementation in use; the Qt windows until another is set.
IDialogs& CurrentDialogs();
// Makes dialogs the current implementation (not owned; nullptr puts the Qt
// windows back) and returns the previous one.
IDialogs* SetCurrentDialogs(IDialogs* dialogs);

// Shows the real Qt windows.
class QtDialogs : public IDialogs {
public:
    int messageBox(const QString& text, const QString& caption, int type) override;
    bool inputQuery(const QString& caption, const QString& prompt, QString& value) override;
    bool inputQueryRadioGroup(const QString& caption, const QString& prompt,
                              const QStringList& items, int& index) override;
    bool inputQueryButtons(const QString& caption, const QString& prompt, const QStringList& items,
                           int& index) override;
};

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
};

// Answers without any window: each call records a DialogCall and takes the
// first of `answers`; with none left the window counts as closed (Esc).
// A message box of a type that shows nothing is neither recorded nor answered.
class ScriptedDialogs : public IDialogs {
public:
    std::deque<DialogAnswer> answers;
    std::vector<DialogCall> calls;

    int messageBox(const QString& text, const QString& caption, int type) override;
    bool inputQuery(const QString& caption, const QString& prompt, QString& value) override;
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
