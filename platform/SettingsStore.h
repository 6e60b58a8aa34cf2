#pragma once
// The current user's settings store: named values of three kinds (text, 32-bit
// integer, floating point) grouped under key paths such as
// "\SOFTWARE\qev\qevtrak\", kept in one file under the user's configuration
// folder ($XDG_CONFIG_HOME/qev/qevtrak.conf).
//
// A store object only names its file: every read parses the file afresh and
// every change is made under an exclusive lock on the file's companion
// ".lock" file, merged into what is on disk at that moment and put in place
// by an atomic rename. So a value written by one process is seen by the next
// read in any other, and processes that write different values at the same
// time lose none of them. The file is readable by its owner only.
//
// Key paths and value names are compared without regard to case, as the
// Windows registry does; the spelling of the first write is kept.
//
// File layout (one section per key, one value per line):
//   [SOFTWARE\qev\qevtrak]
//   password="text, with \" \\ \n \r \t escaped"
//   debug=int:1
//   searchFromDate=float:-700000
// A value written by hand without quotes and without a kind is text.

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <utility>
#include <variant>

namespace qev {

// A stored value keeps its kind: QString (text), qint32 (integer) or double.
using SettingValue = std::variant<QString, qint32, double>;

// The store's content in memory: the file's text read into keys and values,
// changed, and written back as the file's text. The store reads and changes
// its file through it.
class SettingsDocument {
public:
    // The keys and values of a file's text (UTF-8), as a hand editor may
    // have left it; lines it cannot read are skipped.
    explicit SettingsDocument(const QByteArray& text = {});
    // The file's text, every key and value as it reads back.
    QByteArray text() const;

    std::optional<SettingValue> value(const QString& key, const QString& name) const;
    bool hasKey(const QString& key) const;
    // Each change returns whether it altered the document. A key that no
    // line of the file could hold is refused: storableKey.
    bool setValue(const QString& key, const QString& name, const SettingValue& value);
    bool remove(const QString& key, const QString& name);
    bool createKey(const QString& key);
    static bool storableKey(const QString& key);

private:
    struct Section {
        QString key;
        QList<std::pair<QString, SettingValue>> values;
    };
    // The section of a key already normalised.
    Section* findSection(const QString& key);
    const Section* findSection(const QString& key) const;

    QList<Section> sections_;
};

class SettingsStore {
public:
    // The store of the current user, at the configuration folder that the
    // environment names right now.
    static SettingsStore currentUser();
    // The file of the current user's store, resolved now.
    static QString currentUserFile();

    // A store kept in the given file.
    explicit SettingsStore(QString filePath);

    const QString& filePath() const { return file_; }

    // The value, or nothing when it (or its key) does not exist or the file
    // cannot be read.
    std::optional<SettingValue> value(const QString& key, const QString& name) const;
    // Writes one value, creating the key and the file when missing. False
    // when the store cannot be written; nothing is changed then.
    bool setValue(const QString& key, const QString& name, const SettingValue& value);
    // Removes one value; true when the store no longer holds it.
    bool remove(const QString& key, const QString& name);

    bool hasKey(const QString& key) const;
    // Creates an empty key when missing; true when the key exists afterwards.
    bool createKey(const QString& key);

private:
    QString file_;
};

} // namespace qev
