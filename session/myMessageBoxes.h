#pragma once
// Spanish message boxes and the text input box. Types and results use the
// Windows numbering that every caller of the system knows.

#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

class QFont;

// Message box types.
constexpr int MB_OK = 0;          // "Aceptar"
constexpr int MB_YESNOCANCEL = 3; // "Sí", "No", "Cancelar"
constexpr int MB_YESNO = 4;       // "Sí", "No"
// Message box results.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// The input box refuses text beyond this length.
constexpr int kInputQueryMaxLength = 255;

// Shows text in a box titled caption with the buttons of type and returns the
// result: type 0 always 1; type 4 6 ("Sí"), 7 ("No") or 2 (closed otherwise);
// type 3 6, 7, 2 ("Cancelar" or closed). Any other type shows nothing: -1.
// Enter chooses the first button.
int MyMessageBox(const QString& text, const QString& caption, int type);

// Asks for a text: true and the edited text in value when confirmed, false and
// value unchanged otherwise.
bool MyInputQuery(const QString& caption, const QString& prompt, QString& value);

// Button texts of a message box type, left to right; empty for a type that
// shows nothing.
QStringList MessageBoxButtons(int type);
// The result of a box of type when button pressedButton closed it, or when it
// was closed without a button (nullopt).
int MessageBoxResult(int type, std::optional<int> pressedButton);

// Average size of a character of font: the width of the 52 letters A-Z and
// a-z divided by 52 (integer division), and their height.
QSize GetAverageCharSize(const QFont& font);
