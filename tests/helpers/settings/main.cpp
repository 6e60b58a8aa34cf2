// qevtest-settings: a second process on the current user's settings store.
//   qevtest-settings set NAME text|int|float VALUE   writes one value
//   qevtest-settings get NAME                        prints KIND:VALUE or "missing"
//   qevtest-settings set-many PREFIX COUNT           writes PREFIX0..PREFIX<COUNT-1> = 0..COUNT-1
// Values live under the program's key. Exit status 0 on success.

#include "platform/SettingsStore.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

namespace {

// Reads the arguments after the program's own path, picks one of three commands by name and exact
// argument count, and reads or writes the current user's settings through qev::SettingsStore,
// always under kKey. A malformed command, an unknown kind or a number that does not parse ends in
// usage and exit 2, while a failed store write ends in exit 1, so a caller can tell the two apart.
const QString kKey = QStringLiteral("\\SOFTWARE\\qev\\qevtrak\\");

int usage() {
    std::fputs("usage: qevtest-settings set NAME text|int|float VALUE | get NAME | set-many PREFIX "
               "COUNT\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // mid(1) drops the program path, so args[0] is the command and args[1] the value's name.
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    qev::SettingsStore store = qev::SettingsStore::currentUser();
    const QString command = args[0];

    // Exactly four words are needed, for example "set n int 5"; "set n int" has three and falls
    // through to usage.
    if (command == QLatin1String("set") && args.size() == 4) {
        const QString& kind = args[2];
        const QString& text = args[3];
        // ok starts true so the text kind, which parses nothing, passes the check below.
        bool ok = true;
        qev::SettingValue value;
        if (kind == QLatin1String("text"))
            value = text;
        else if (kind == QLatin1String("int"))
            value = qint32(text.toInt(&ok));
        else if (kind == QLatin1String("float"))
            value = text.toDouble(&ok);
        else
            return usage();
        // For example "set n int abc": toInt gives 0 with ok false, so nothing is written and the
        // exit is 2.
        if (!ok)
            return usage();
        return store.setValue(kKey, args[1], value) ? 0 : 1;
    }
    if (command == QLatin1String("get") && args.size() == 2) {
        const std::optional<qev::SettingValue> value = store.value(kKey, args[1]);
        QString out = QStringLiteral("missing");
        if (value) {
            // Alternatives are tried as text, then int; the last branch reads the value as double,
            // printed with 17 significant digits so it reads back as the same double.
            if (const auto* t = std::get_if<QString>(&*value))
                out = QStringLiteral("text:") + *t;
            else if (const auto* i = std::get_if<qint32>(&*value))
                out = QStringLiteral("int:%1").arg(*i);
            else
                out = QStringLiteral("float:") + QString::number(std::get<double>(*value), 'g', 17);
        }
        // No newline is written, so the caller compares the whole output.
        std::fputs(out.toUtf8().constData(), stdout);
        return 0;
    }
    if (command == QLatin1String("set-many") && args.size() == 3) {
        // A non-number gives 0, and zero or a negative count runs no loop, so both exit 0 having
        // written nothing; "set-many k 3" writes k0=0, k1=1, k2=2.
        const int count = args[2].toInt();
        // The first failed write ends the loop with exit 1, and the values already written stay in
        // the store.
        for (int i = 0; i < count; ++i)
            if (!store.setValue(kKey, args[1] + QString::number(i), qint32(i)))
                return 1;
        return 0;
    }
    return usage();
}
