/*
 * Prepares a legacy database engine environment through an abstract BdeBackend. TBDEConfig finds
 * the configuration file's folder from a machine registry value and writes default alias lines
 * when the file is missing. It then points a session's net folder, private folder, driver settings
 * and aliases at that file, and deletes stale lock files when only one user is left.
 * AdjustBdeSystemConfig aligns the engine's format and init entries with the locale that
 * BdeLocale::current reads, returning a report of what it changed. BdeRuntime owns the backend,
 * one TBDEConfig and that locale, and QevTrans_BDEInit runs those steps in order. A process-wide
 * slot holds the current runtime.
 */
#include "reports/BDEConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QLockFile>

namespace qev::reports {

namespace {

// CR separates the lines of messages shown to the user. CRLF separates the lines of the change
// report.
const QString CR = QStringLiteral("\r");
const QString CRLF = QStringLiteral("\r\n");
// The marker table of the suite's database.
const QString kMarkerTable = QStringLiteral("DU_DEREC.DB");
const QString kConfigFileName = QStringLiteral("BDECONFIG.INI");
// The prefix plus the instance id names each instance's private folder. The destructor finds the
// other instances' folders by matching prefix*.
const QString kPrivatePrefix = QStringLiteral("BDEPRIVGPS_");
// Held in a private folder while its instance runs.
const QString kOwnerLock = QStringLiteral(".owner.lock");
const QString kAliasSession = QStringLiteral("QEVTRAK");
const QString kDefaultSession;

// The folder of a file name, without the name; a drive root keeps nothing
// after its colon and reports that it is one.
QString fileFolder(const QString& fileName, bool* root) {
    // "C:\\BDECONFIG.INI" gives "C:" and root is true. "D:\\Data\\X.INI" gives "D:\\Data" and root
    // is false. A name without a backslash gives an empty folder. root must not be null.
    const qsizetype at = fileName.lastIndexOf(QLatin1Char('\\'));
    QString folder = at < 0 ? QString() : fileName.left(at);
    *root = folder.size() == 2 && folder[1] == QLatin1Char(':');
    return folder;
}

QString withBackslash(const QString& folder) {
    // The result ends in exactly one added backslash, so "C:\\Data" becomes "C:\\Data\\", ready
    // for a file name.
    return folder.endsWith(QLatin1Char('\\')) ? folder : folder + QLatin1Char('\\');
}

// The four lines written when the configuration file is missing.
QStringList defaultLines(const QString& folder, bool root) {
    // At a drive root, a folder of "C:" yields NET FILE DIR=C:\\NET and a PATH of "C:\\" rather
    // than a bare "C:".
    return {QStringLiteral("NET FILE DIR=") + folder + QStringLiteral("\\NET"),
            QStringLiteral("ALIASNAME1=REDOZEZ"),
            QStringLiteral("REDOZEZ PATH=") + folder + (root ? QStringLiteral("\\") : QString()),
            QStringLiteral("REDOZEZ DEFAULT DRIVER=PARADOX")};
}

// The first line whose key matches, ignoring case, is replaced in place with the caller's spelling
// of the key. If no line matches, the pair is appended at the end.
void setIniValue(QStringList& lines, const QString& key, const QString& value) {
    const QString prefix = key + QLatin1Char('=');
    for (QString& line : lines)
        if (line.startsWith(prefix, Qt::CaseInsensitive)) {
            line = prefix + value;
            return;
        }
    lines << prefix + value;
}

QString flagText(const std::optional<QString>& localeValue, bool invert) {
    // Callers pass only an engaged optional, because the flag lambda checks it first. A value
    // starting with '1' is set: with invert false, "1" gives "True"; with invert true, "1" gives
    // "False".
    const bool one = localeValue->startsWith(QLatin1Char('1'));
    return (one != invert) ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace

const QString& MissingBdeBackend::missingText() {
    // The text is built once, on the first call, and the same string is returned after that.
    static const QString text = QStringLiteral("Información") + CR + CR +
                                QStringLiteral("El BDE no está instalado en este equipo: las "
                                               "funciones de BDE no están disponibles.");
    return text;
}

// The first line whose key matches, ignoring case, wins. Its value is everything after the key and
// '=', so "NET FILE DIR=C:\\NET" gives "C:\\NET". A missing key gives an empty string.
QString IniValue(const QStringList& lines, const QString& key) {
    const QString prefix = key + QLatin1Char('=');
    for (const QString& line : lines)
        if (line.startsWith(prefix, Qt::CaseInsensitive))
            return line.mid(prefix.size());
    return {};
}

// ---------------------------------------------------------------------------

struct TBDEConfig::Lock {
    explicit Lock(const QString& path) : file(path) {}
    QLockFile file;
};

TBDEConfig::TBDEConfig(BdeBackend& backend, const QString& tempFolder, const QString& instanceId)
    : backend_(backend), tempFolder_(tempFolder) {
    privateDir_ = QDir(tempFolder).filePath(kPrivatePrefix + instanceId);
    QDir().mkpath(privateDir_);
    // The lock belongs to this object and is held for its whole lifetime. That is how other
    // instances' destructors see the private folder as in use.
    lock_ = std::make_unique<Lock>(QDir(privateDir_).filePath(kOwnerLock));
    lock_->file.tryLock(0);
}

TBDEConfig::~TBDEConfig() {
    // Another instance's folder goes only when nobody holds its lock any more:
    // a running instance keeps its own.
    const QDir temp(tempFolder_);
    const QString own = QDir(privateDir_).dirName();
    for (const QString& name :
         temp.entryList({kPrivatePrefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        // This instance's own folder is skipped here. It can be removed only by another instance's
        // destructor after this lock is released.
        if (name == own)
            continue;
        const QString folder = temp.filePath(name);
        QLockFile other(QDir(folder).filePath(kOwnerLock));
        // A lock that can be taken at once means no running instance holds it. The lock is
        // released before the folder is removed.
        if (!other.tryLock(0))
            continue;
        other.unlock();
        QDir(folder).removeRecursively();
    }
}

void TBDEConfig::setFileName(const QString& fileName) {
    // An unchanged name returns early. Otherwise only the two folder lines of DefaultIni are
    // rewritten: "C:\\Data\\BDECONFIG.INI" gives NET FILE DIR=C:\\Data\\NET and REDOZEZ
    // PATH=C:\\Data.
    if (fileName == fileName_)
        return;
    fileName_ = fileName;
    bool root = false;
    const QString folder = fileFolder(fileName, &root);
    setIniValue(DefaultIni, QStringLiteral("NET FILE DIR"), folder + QStringLiteral("\\NET"));
    setIniValue(DefaultIni, QStringLiteral("REDOZEZ PATH"),
                folder + (root ? QStringLiteral("\\") : QString()));
}

// Returns an empty string on success and a user message otherwise. The checks run in order: the
// key exists, the value exists, the value is non-empty, then the derived folder holds the marker
// table.
QString TBDEConfig::LoadSettings() {
    if (!backend_.machineKeyExists(AppKey))
        // The two last parts had lost the space between them.
        return QStringLiteral("Aviso") + CR +
               QStringLiteral("Error grave accediendo al registro.") + CR +
               QStringLiteral("No se ha encontrado \\Software\\QEV, S.L.") +
               QStringLiteral(" en HKEY_LOCAL_MACHINE");
    const std::optional<QString> value = backend_.machineValue(AppKey, ValueName);
    if (!value)
        return QStringLiteral("Atención: No existe la clave del registro de Windows: ") + CR +
               QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\QEV, S.L.\\BdeConfigFilePath");
    if (value->isEmpty())
        return QStringLiteral("Atención: La variable del registro BDEConfigFilePath está vacía.");
    const qsizetype at = value->lastIndexOf(QLatin1Char('\\'));
    // "C:\\Data\\CFG.INI" keeps "C:\\Data\\", including the backslash, before UNC expansion. A
    // value without a backslash passes an empty folder.
    RutaDefecto = withBackslash(backend_.expandUnc(at < 0 ? QString() : value->left(at + 1)));
    if (backend_.folderExists(RutaDefecto) && backend_.fileExists(RutaDefecto + kMarkerTable)) {
        EnsureConfigFile(RutaDefecto);
        return {};
    }
    return QStringLiteral("Revise la configuración: No se ha encontrado la base de datos.");
}

void TBDEConfig::EnsureConfigFile(const QString& folder) {
    setFileName(folder + kConfigFileName);
    // An existing file is left untouched. Only a missing file replaces DefaultIni wholesale with
    // the four default lines and writes them out.
    if (backend_.fileExists(fileName_))
        return;
    bool root = false;
    const QString dir = fileFolder(fileName_, &root);
    DefaultIni = defaultLines(dir, root);
    backend_.writeLines(fileName_, DefaultIni);
}

QStringList TBDEConfig::ReadConfigFile() const {
    if (const auto lines = backend_.readLines(fileName_))
        return *lines;
    // Thrown when the backend cannot read the file. ConfigureSession restores the session state
    // before letting it propagate.
    throw BdeError(QStringLiteral("No existe fichero de configuración del BDE: ") + CR + fileName_);
}

void TBDEConfig::ConfigureSession(const QString& session) {
    // The session is deactivated while it changes. Its earlier state is restored on both the
    // normal path and the exception path.
    const bool wasActive = backend_.sessionActive(session);
    backend_.setSessionActive(session, false);
    try {
        const QStringList lines = ReadConfigFile();
        const QString netDir = IniValue(lines, QStringLiteral("NET FILE DIR"));
        if (!backend_.folderExists(netDir))
            backend_.makeFolders(netDir);
        backend_.setNetDir(session, netDir);
        backend_.setPrivateDir(session, privateDir_);
        // The driver keeps its other parameters. Only NET DIR is set to the same folder as the
        // session's net directory.
        QMap<QString, QString> params = backend_.driverParams(QStringLiteral("PARADOX"));
        params.insert(QStringLiteral("NET DIR"), netDir);
        backend_.setDriverParams(QStringLiteral("PARADOX"), params);
        for (const QString& line : lines) {
            // Any line containing "ALIASNAME", matched case-sensitively, names an alias after its
            // first '='. "ALIASNAME1=REDOZEZ" gives alias REDOZEZ, whose path and driver come from
            // the "REDOZEZ PATH" and "REDOZEZ DEFAULT DRIVER" lines. A line with no '=' gives the
            // whole line as the alias.
            if (!line.contains(QStringLiteral("ALIASNAME")))
                continue;
            const QString alias = line.mid(line.indexOf(QLatin1Char('=')) + 1);
            // An alias of the same name, matched ignoring case, is deleted first, so the alias is
            // always re-added with the file's current values.
            if (backend_.aliasNames(session).contains(alias, Qt::CaseInsensitive))
                backend_.deleteAlias(session, alias);
            backend_.addStandardAlias(session, alias,
                                      IniValue(lines, alias + QStringLiteral(" PATH")),
                                      IniValue(lines, alias + QStringLiteral(" DEFAULT DRIVER")));
        }
    } catch (...) {
        backend_.setSessionActive(session, wasActive);
        throw;
    }
    backend_.setSessionActive(session, wasActive);
}

int TBDEConfig::CountBdeUsers(const QString& session) const {
    return backend_.userCount(session);
}

void TBDEConfig::DeleteLockFiles(const QString& session) {
    const bool wasActive = backend_.sessionActive(session);
    // The session is activated for the user count and restored to its earlier state afterwards,
    // even when an exception is thrown.
    backend_.setSessionActive(session, true);
    try {
        // Lock files are removed only when at most one user, presumably this one, is connected.
        // Aliases without a PATH are skipped.
        if (CountBdeUsers(session) <= 1)
            for (const QString& alias : backend_.aliasNames(session)) {
                const QString path =
                    backend_.aliasParams(session, alias).value(QStringLiteral("PATH"));
                if (path.isEmpty())
                    continue;
                for (const char* lockName : {"PARADOX.LCK", "PDOXUSRS.LCK"}) {
                    const QString file = withBackslash(path) + QLatin1String(lockName);
                    if (backend_.fileExists(file))
                        backend_.deleteFile(file);
                }
            }
    } catch (...) {
        backend_.setSessionActive(session, wasActive);
        throw;
    }
    backend_.setSessionActive(session, wasActive);
}

// ---------------------------------------------------------------------------

namespace {

std::pair<QString, QString> splitSpec(const QString& spec) {
    // The spec splits at the first ';': "\\SYSTEM\\INIT\\;LOCAL SHARE" gives that path and the
    // entry "LOCAL SHARE". A spec without ';' throws.
    const qsizetype at = spec.indexOf(QLatin1Char(';'));
    if (at < 0)
        throw BdeError(QStringLiteral("Invalid parameter passed to function.  There must ") +
                       QStringLiteral("be a semi-colon delimited sting passed"));
    return {spec.left(at), spec.mid(at + 1)};
}

} // namespace

QString GetBdeConfigValue(const BdeBackend& backend, const QString& spec) {
    const auto [path, entry] = splitSpec(spec);
    // The entry name must match exactly, including case. The first matching record wins, and no
    // match gives an empty string.
    for (const auto& [name, value] : backend.configRecords(path))
        if (name == entry)
            return value;
    return {};
}

// Only an entry that already exists is written. A missing entry throws, which aborts the whole
// adjustment in AdjustBdeSystemConfig.
void SetBdeConfigValue(BdeBackend& backend, const QString& spec, const QString& value) {
    const auto [path, entry] = splitSpec(spec);
    for (const auto& record : backend.configRecords(path))
        if (record.first == entry) {
            backend.setConfigRecord(path, entry, value);
            return;
        }
    throw BdeError(spec + QStringLiteral(" entry was not found in configuration file"));
}

QString AdjustBdeSystemConfig(BdeBackend& backend, const BdeLocale& locale) {
    // The adjustment runs only when the backend is not yet initialized, and otherwise returns an
    // empty report. Once it initializes the backend, every exit path shuts the backend down.
    if (backend.initialized())
        return {};
    backend.initialize();
    QString changes;
    enum class Compare { IgnoreCase, Exactly, Upper, AtLeast };
    // Writes target when the current value differs and notes it.
    const auto adjust = [&](const QString& spec, const QString& target, Compare how,
                            const QString& line) {
        const QString current = GetBdeConfigValue(backend, spec);
        bool same = false;
        switch (how) {
        case Compare::IgnoreCase:
            same = current.compare(target, Qt::CaseInsensitive) == 0;
            break;
        case Compare::Exactly:
            same = current == target;
            break;
        case Compare::Upper:
            same = current.toUpper() == target;
            break;
        case Compare::AtLeast:
            // Entries are compared as integers, so a current "200" against "300" is rewritten
            // while "512" stays. Non-numeric text reads as 0 and is rewritten.
            same = current.toLongLong() >= target.toLongLong();
            break;
        }
        if (same)
            return;
        SetBdeConfigValue(backend, spec, target);
        // Each change becomes one report line ending in CRLF, for example "Formato de fechas:
        // SEPARATOR = /".
        changes += line + CRLF;
    };
    const auto entry = [&](const QString& path, const QString& name, const QString& kind,
                           const QString& target, Compare how) {
        adjust(path + QLatin1Char(';') + name, target, how,
               kind + name + QStringLiteral(" = ") + target);
    };
    const QString date = QStringLiteral("\\SYSTEM\\FORMATS\\DATE");
    const QString time = QStringLiteral("\\SYSTEM\\FORMATS\\TIME");
    const QString number = QStringLiteral("\\SYSTEM\\FORMATS\\NUMBER");
    const QString init = QStringLiteral("\\SYSTEM\\INIT\\");
    const QString dateKind = QStringLiteral("Formato de fechas: ");
    const QString timeKind = QStringLiteral("Formato de hora: ");
    const QString numberKind = QStringLiteral("Formato numérico: ");
    try {
        // LOCAL SHARE is TRUE unless the command line carried LOCALSHARE=FALSE.
        const QString share =
            locale.localShareFalse ? QStringLiteral("FALSE") : QStringLiteral("TRUE");
        adjust(init + QStringLiteral(";LOCAL SHARE"), share, Compare::IgnoreCase,
               QStringLiteral("LOCALSHARE = ") + share);
        const auto flag = [&](const QString& path, const QString& name, const QString& kind,
                              const std::optional<QString>& value, bool invert = false) {
            // Locale values that are absent leave their entry alone. The separators and the AM and
            // PM strings are always compared.
            if (value)
                entry(path, name, kind, flagText(value, invert), Compare::IgnoreCase);
        };
        flag(date, QStringLiteral("FOURDIGITYEAR"), dateKind, locale.centuryFlag);
        flag(date, QStringLiteral("LEADINGZEROD"), dateKind, locale.dayLeadingZero);
        flag(date, QStringLiteral("LEADINGZEROM"), dateKind, locale.monthLeadingZero);
        if (locale.longDateOrder)
            entry(date, QStringLiteral("MODE"), dateKind, *locale.longDateOrder, Compare::Exactly);
        entry(date, QStringLiteral("SEPARATOR"), dateKind, locale.dateSeparator, Compare::Exactly);
        entry(time, QStringLiteral("AMSTRING"), timeKind, locale.amString, Compare::Exactly);
        entry(time, QStringLiteral("PMSTRING"), timeKind, locale.pmString, Compare::Exactly);
        if (locale.timeFormat) {
            const auto has = [&](char c) {
                // For "HH:mm:ss", SECONDS becomes TRUE and MILSECONDS becomes FALSE.
                return locale.timeFormat->contains(QLatin1Char(c)) ? QStringLiteral("TRUE")
                                                                   : QStringLiteral("FALSE");
            };
            entry(time, QStringLiteral("SECONDS"), timeKind, has('s'), Compare::Upper);
            entry(time, QStringLiteral("MILSECONDS"), timeKind, has('t'), Compare::Upper);
        }
        // The flag is inverted: a 24-hour format ('H' present, flag "1") writes TWELVEHOUR =
        // False.
        flag(time, QStringLiteral("TWELVEHOUR"), timeKind, locale.hour24Flag, true);
        if (locale.fractionDigits)
            entry(number, QStringLiteral("DECIMALDIGITS"), numberKind, *locale.fractionDigits,
                  Compare::Exactly);
        entry(number, QStringLiteral("DECIMALSEPARATOR"), numberKind, locale.decimalSeparator,
              Compare::Exactly);
        flag(number, QStringLiteral("LEADINGZERON"), numberKind, locale.numberLeadingZero);
        entry(number, QStringLiteral("THOUSANDSEPARATOR"), numberKind, locale.thousandSeparator,
              Compare::Exactly);
        adjust(init + QStringLiteral(";MAXFILEHANDLES"), QStringLiteral("300"), Compare::AtLeast,
               QStringLiteral("Número máximo de archivos: MAXFILEHANDLES = 300"));
        adjust(init + QStringLiteral(";MEMSIZE"), QStringLiteral("32"), Compare::AtLeast,
               QStringLiteral("Tamaño de memoria: MEMSIZE = 32"));
        adjust(init + QStringLiteral(";SHAREDMEMSIZE"), QStringLiteral("4096"), Compare::AtLeast,
               QStringLiteral("Tamaño de memoria compartida: SHAREDMEMSIZE = 4096"));
        // The heading is prepended only when something changed. The advice to restart other
        // applications is added only when more than one client is connected.
        if (!changes.isEmpty()) {
            changes.prepend(QStringLiteral("El programa ha modificado los siguientes parámetros "
                                           "de la configuración del sistema:") +
                            CRLF + CRLF);
            if (backend.clientCount() > 1)
                changes += CRLF +
                           QStringLiteral("Si tiene alguna otra aplicación en funcionamiento, es "
                                          "conveniente que salga de") +
                           CRLF + QStringLiteral("ella y vuelva a ponerla en marcha.");
        }
    } catch (...) {
        // The exception propagates after shutdown. QevTrans_BDEInit catches it and turns it into a
        // mild warning.
        backend.shutdown();
        throw;
    }
    backend.shutdown();
    return changes;
}

// ---------------------------------------------------------------------------

BdeLocale BdeLocale::current() {
    BdeLocale l;
    const QLocale locale = QLocale::system();
    const QString shortDate = locale.dateFormat(QLocale::ShortFormat);
    const QString longDate = locale.dateFormat(QLocale::LongFormat);
    const QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // A short format of "dd/MM/yyyy" sets the century, day and month flags all to "1".
    l.centuryFlag =
        shortDate.contains(QStringLiteral("yyyy")) ? QStringLiteral("1") : QStringLiteral("0");
    l.dayLeadingZero =
        shortDate.contains(QStringLiteral("dd")) ? QStringLiteral("1") : QStringLiteral("0");
    l.monthLeadingZero =
        shortDate.contains(QStringLiteral("MM")) ? QStringLiteral("1") : QStringLiteral("0");
    const qsizetype d = longDate.indexOf(QLatin1Char('d'));
    const qsizetype m = longDate.indexOf(QLatin1Char('M'));
    const qsizetype y = longDate.indexOf(QLatin1Char('y'));
    // "yyyy-MM-dd" gives "2", "MMMM d, yyyy" gives "0" and "d 'de' MMMM 'de' yyyy" gives "1". If
    // any of the three letters is missing, MODE is not written.
    if (d >= 0 && m >= 0 && y >= 0)
        l.longDateOrder = (y < m && y < d) ? QStringLiteral("2")
                          : (m < d)        ? QStringLiteral("0")
                                           : QStringLiteral("1");
    l.timeFormat = timeFormat;
    l.hour24Flag =
        timeFormat.contains(QLatin1Char('H')) ? QStringLiteral("1") : QStringLiteral("0");
    l.fractionDigits = QStringLiteral("2");
    l.numberLeadingZero = QStringLiteral("1");
    // The first non-letter in the short format, such as '/', is taken as the separator. With no
    // such character, the field keeps its initial value.
    for (const QChar c : shortDate)
        if (!c.isLetter()) {
            l.dateSeparator = c;
            break;
        }
    l.amString = locale.amText();
    l.pmString = locale.pmText();
    l.decimalSeparator = locale.decimalPoint();
    l.thousandSeparator = locale.groupSeparator();
    // Arguments are read only when an application object exists, and the program name is skipped.
    const QStringList args =
        QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
    for (const QString& a : args.mid(1))
        if (a.compare(QStringLiteral("LOCALSHARE=FALSE"), Qt::CaseInsensitive) == 0)
            l.localShareFalse = true;
    return l;
}

BdeRuntime::BdeRuntime(std::unique_ptr<BdeBackend> backend, const QString& tempFolder,
                       const QString& instanceId, BdeLocale locale)
    : backend_(std::move(backend)),
      config_(std::make_unique<TBDEConfig>(*backend_, tempFolder, instanceId)),
      locale_(std::move(locale)) {}

QString BdeRuntime::GetAliasNames() {
    // An unavailable backend gives an empty list. Otherwise only aliases whose driver is STANDARD
    // are joined with ';', and the alias session is freed on both paths.
    if (!backend_->available())
        return {};
    QStringList standard;
    try {
        for (const QString& alias : backend_->aliasNames(kAliasSession))
            if (backend_->aliasDriver(kAliasSession, alias) == QStringLiteral("STANDARD"))
                standard << alias;
    } catch (...) {
        backend_->freeSession(kAliasSession);
        throw;
    }
    backend_->freeSession(kAliasSession);
    return standard.join(QLatin1Char(';'));
}

QString BdeRuntime::QevTrans_BDEInit() {
    if (!backend_->available())
        return MissingBdeBackend::missingText();
    QString result;
    // The flag is set before the attempt, so a failed adjustment is not retried for this runtime.
    // Its failure becomes a mild warning, but that warning also stops the session setup below.
    if (!systemSetupDone_) {
        systemSetupDone_ = true;
        try {
            changeReport_ = AdjustBdeSystemConfig(*backend_, locale_);
        } catch (...) {
            result = QStringLiteral("Información") + CR + CR +
                     QStringLiteral("Detectado error leve en configuración BDE.") + CR +
                     QStringLiteral("la aplicación continuará sin problemas.");
        }
    }
    // Setup runs only while the default session is inactive, and the session stays active even
    // when LoadSettings reports a problem. A LoadSettings message replaces any earlier warning.
    if (!backend_->sessionActive(kDefaultSession)) {
        backend_->setSessionActive(kDefaultSession, true);
        const QString message = config_->LoadSettings();
        if (!message.isEmpty())
            result = message;
        if (result.isEmpty()) {
            config_->ConfigureSession(kDefaultSession);
            config_->DeleteLockFiles(kDefaultSession);
        }
    }
    return result;
}

namespace {
std::unique_ptr<BdeRuntime>& runtimeSlot() {
    // A function-local static holds the one runtime for the whole process.
    static std::unique_ptr<BdeRuntime> runtime;
    return runtime;
}
} // namespace

BdeRuntime* CurrentBdeRuntime() {
    return runtimeSlot().get();
}

void CreateBdeRuntime() {
    // The runtime built here uses MissingBdeBackend. The process id keeps each process's private
    // folder under the temp path distinct.
    runtimeSlot() =
        std::make_unique<BdeRuntime>(std::make_unique<MissingBdeBackend>(), QDir::tempPath(),
                                     QString::number(QCoreApplication::applicationPid()));
}

void SetBdeRuntime(std::unique_ptr<BdeRuntime> runtime) {
    // Replacing the runtime destroys the previous one, whose TBDEConfig then clears other
    // instances' unlocked folders. Passing null leaves no current runtime.
    runtimeSlot() = std::move(runtime);
}

} // namespace qev::reports
