/*
 * Out-of-line helpers of the batch editors: ASCII-only upper-casing for comparing names, fresh ids
 * from NewGuidText, and the question about pending changes.
 */
#include "fleet/uBatchEditor.h"

#include "session/uMessaging.h"

QString UpperAsciiLetters(const QString& text) {
    QString upper = text;
    for (QChar& c : upper)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - u'a' + u'A');
    return upper;
}

bool SameAdministrationName(const QString& a, const QString& b) {
    return UpperAsciiLetters(a) == UpperAsciiLetters(b);
}

QString BatchEditorNewId() {
    return NewGuidText();
}

bool AskPendingChanges(const char* caption, int type, const std::function<bool()>& save,
                       const std::function<void()>& drop) {
    switch (MyMessageBox(QString::fromUtf8(kPendingChangesQuestion), QString::fromUtf8(caption),
                         type)) {
    case IDYES:
        return save();
    case IDNO:
        if (drop)
            drop();
        return true;
    // Cancel, or any answer other than Yes or No, returns false so the caller stops; No with an
    // empty drop just returns true.
    default:
        return false;
    }
}
