#pragma once
// Spanish texts for Qt's own standard dialogs and buttons ("OK", "Cancel",
// "&Yes", "Yes to &All", ...) and the rest of Qt's own texts, for the whole
// process. Only the program installs
// them; the library lives inside a host process and leaves its texts alone.

#include <QString>
#include <QTranslator>
#include <utility>
#include <vector>

// The standard texts and the Spanish ones shown in their place.
const std::vector<std::pair<QString, QString>>& StandardDialogTexts();

// The Spanish text shown for a standard text; a null QString when it has none
// (then Qt keeps its own).
QString SpanishStandardText(const QString& source);

// Translator that answers the standard texts of Qt's own classes (contexts
// starting with "Q", such as QPlatformTheme, QMessageBox or QDialogButtonBox).
class TdmTranslate : public QTranslator {
    Q_OBJECT
public:
    explicit TdmTranslate(QObject* parent = nullptr);
    ~TdmTranslate() override;

    QString translate(const char* context, const char* sourceText,
                      const char* disambiguation = nullptr, int n = -1) const override;
    bool isEmpty() const override { return false; }
};

// The process's translator, between CreateDmTranslate and FreeDmTranslate.
extern TdmTranslate* dmTranslate;

// Installs the Spanish standard texts for the whole process, over Qt's own
// Spanish catalogue (when the system has it), and makes Spanish (Spain) the
// default locale whatever the system's language; needs the application
// object, and must run before the first window is shown.
void CreateDmTranslate();
// Removes them again and restores the locale (at shutdown).
void FreeDmTranslate();

// From now on the standard text source reads as text, for the whole process
// (used where the translator is installed).
void HookResourceString(const QString& source, const QString& text);
