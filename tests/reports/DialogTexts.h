#pragma once
// The texts of the boxes a test's scripted dialogs were asked to show, in order.

#include "session/IDialogs.h"

#include <QStringList>

inline QStringList DialogTexts(const ScriptedDialogs& dialogs) {
    QStringList texts;
    for (const DialogCall& call : dialogs.calls)
        texts.append(call.text);
    return texts;
}
