#pragma once
// Spanish message boxes and the text input box as Qt windows; the interface
// they implement, and the functions that show a box, are in IDialogs.h.

#include "session/IDialogs.h"

#include <QSize>

class QFont;

// Shows the real Qt windows.
class QtDialogs : public IDialogs {
public:
    // A widget application on the GUI thread.
    bool canShow() const override;
    int messageBox(const QString& text, const QString& caption, int type) override;
    bool inputQuery(const QString& caption, const QString& prompt, QString& value,
                    int maxLength) override;
    bool inputQueryRadioGroup(const QString& caption, const QString& prompt,
                              const QStringList& items, int& index) override;
    bool inputQueryButtons(const QString& caption, const QString& prompt, const QStringList& items,
                           int& index) override;
};

// Makes the Qt windows the default dialogs (SetDefaultDialogs); the program
// does this at start.
void UseQtDialogs();

// text with each carriage return, line feed and CR LF pair made one line
// break ("\n"): the service's and the texts table's messages use all three.
QString WithLineBreaks(const QString& text);

// Average size of a character of font: the width of the 52 letters A-Z and
// a-z divided by 52 (integer division), and their height.
QSize GetAverageCharSize(const QFont& font);
