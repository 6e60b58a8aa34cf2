#pragma once
// The legacy BDE settings of the suite's Paradox database, for report scripts
// that still work with it: where the database lives (a machine setting naming
// a file next to it), the configuration file "BDECONFIG.INI" beside it, the
// BDE session's network and private folders, its aliases and stale lock
// files, and the machine-wide BDE system settings taken from the locale.
//
// The BDE itself is reached through BdeBackend. No BDE exists on this
// platform: MissingBdeBackend says so, and FakeBdeBackend (tests) keeps
// everything in memory.

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace qev::reports {

// An error of the BDE or of its configuration, with the text the user sees.
class BdeError : public std::runtime_error {
public:
    explicit BdeError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

// What the BDE and the machine give. Calls that fail raise BdeError.
class BdeBackend {
public:
    virtual ~BdeBackend() = default;
    // False when there is no BDE to work with.
    virtual bool available() const = 0;

    // ---- machine settings (the registry's local machine)
    virtual bool machineKeyExists(const QString& key) const = 0;
    virtual std::optional<QString> machineValue(const QString& key, const QString& name) const = 0;

    // ---- files where the database lives (names as the machine writes them)
    virtual bool fileExists(const QString& path) const = 0;
    virtual bool folderExists(const QString& path) const = 0;
    virtual std::optional<QStringList> readLines(const QString& path) const = 0;
    virtual void writeLines(const QString& path, const QStringList& lines) = 0;
    virtual void makeFolders(const QString& path) = 0;
    virtual void deleteFile(const QString& path) = 0;
    // The network (UNC) form of a path on a mapped drive; the path otherwise.
    virtual QString expandUnc(const QString& path) const { return path; }

    // ---- the engine
    virtual bool initialized() const = 0; // asking for its system information works
    virtual void initialize() = 0;
    virtual void shutdown() = 0;
    virtual int clientCount() const = 0;
    // The persistent configuration records of a path: name and value in order.
    virtual std::vector<std::pair<QString, QString>> configRecords(const QString& path) const = 0;
    virtual void setConfigRecord(const QString& path, const QString& name,
                                 const QString& value) = 0;

    // ---- sessions: "" is the default session; others are created on demand
    virtual bool sessionActive(const QString& session) const = 0;
    virtual void setSessionActive(const QString& session, bool active) = 0;
    virtual void setNetDir(const QString& session, const QString& folder) = 0;
    virtual void setPrivateDir(const QString& session, const QString& folder) = 0;
    virtual void freeSession(const QString& session) = 0;
    virtual QMap<QString, QString> driverParams(const QString& driver) const = 0;
    virtual void setDriverParams(const QString& driver, const QMap<QString, QString>& params) = 0;
    virtual QStringList aliasNames(const QString& session) const = 0;
    virtual QString aliasDriver(const QString& session, const QString& alias) const = 0;
    virtual QMap<QString, QString> aliasParams(const QString& session,
                                               const QString& alias) const = 0;
    virtual void deleteAlias(const QString& session, const QString& alias) = 0;
    virtual void addStandardAlias(const QString& session, const QString& alias, const QString& path,
                                  const QString& driver) = 0;
    // Users sharing the network control file.
    virtual int userCount(const QString& session) const = 0;
};

// The backend where the BDE is not installed: every call of the engine fails.
class MissingBdeBackend : public BdeBackend {
public:
    bool available() const override { return false; }
    bool machineKeyExists(const QString&) const override { return false; }
    std::optional<QString> machineValue(const QString&, const QString&) const override {
        return std::nullopt;
    }
    bool fileExists(const QString&) const override { return false; }
    bool folderExists(const QString&) const override { return false; }
    std::optional<QStringList> readLines(const QString&) const override { return std::nullopt; }
    void writeLines(const QString&, const QStringList&) override { missing(); }
    void makeFolders(const QString&) override { missing(); }
    void deleteFile(const QString&) override { missing(); }
    bool initialized() const override { return false; }
    void initialize() override { missing(); }
    void shutdown() override {}
    int clientCount() const override { return 0; }
    std::vector<std::pair<QString, QString>> configRecords(const QString&) const override {
        missing();
    }
    void setConfigRecord(const QString&, const QString&, const QString&) override { missing(); }
    bool sessionActive(const QString&) const override { return false; }
    void setSessionActive(const QString&, bool) override { missing(); }
    void setNetDir(const QString&, const QString&) override { missing(); }
    void setPrivateDir(const QString&, const QString&) override { missing(); }
    void freeSession(const QString&) override {}
    QMap<QString, QString> driverParams(const QString&) const override { missing(); }
    void setDriverParams(const QString&, const QMap<QString, QString>&) override { missing(); }
    QStringList aliasNames(const QString&) const override { missing(); }
    QString aliasDriver(const QString&, const QString&) const override { missing(); }
    QMap<QString, QString> aliasParams(const QString&, const QString&) const override { missing(); }
    void deleteAlias(const QString&, const QString&) override { missing(); }
    void addStandardAlias(const QString&, const QString&, const QString&, const QString&) override {
        missing();
    }
    int userCount(const QString&) const override { return 0; }

    static const QString& missingText();

private:
    [[noreturn]] static void missing() { throw BdeError(missingText()); }
};

// The locale values the BDE system settings follow; nothing for a value
// that cannot be read (its entry is then left alone).
struct BdeLocale {
    std::optional<QString> centuryFlag;    // "1": four-digit years
    std::optional<QString> dayLeadingZero; // "1": leading zero
    std::optional<QString> monthLeadingZero;
    std::optional<QString> longDateOrder;  // "0" m-d-y, "1" d-m-y, "2" y-m-d
    std::optional<QString> timeFormat;     // the locale's time format text
    std::optional<QString> hour24Flag;     // "1": 24-hour clock
    std::optional<QString> fractionDigits; // number of decimals
    std::optional<QString> numberLeadingZero;
    QString dateSeparator = QStringLiteral("/");
    QString amString = QStringLiteral("AM");
    QString pmString = QStringLiteral("PM");
    QString decimalSeparator = QStringLiteral(",");
    QString thousandSeparator = QStringLiteral(".");
    bool localShareFalse = false; // a program parameter LOCALSHARE=FALSE

    // The user's locale and the program's parameters.
    static BdeLocale current();
};

class TBDEConfig {
public:
    // Makes the private folder: tempFolder + "BDEPRIVGPS_" + instanceId.
    TBDEConfig(BdeBackend& backend, const QString& tempFolder, const QString& instanceId);
    // Deletes the private folders of instances that no longer run.
    ~TBDEConfig();
    TBDEConfig(const TBDEConfig&) = delete;
    TBDEConfig& operator=(const TBDEConfig&) = delete;

    QString RootKey = QStringLiteral("HKEY_LOCAL_MACHINE");
    QString AppKey = QStringLiteral("\\Software\\Qev, S.L.\\");
    QString ValueName = QStringLiteral("BDEConfigFilePath");
    QStringList DefaultIni;
    QString RutaDefecto;

    const QString& fileName() const { return fileName_; }
    // Sets the file and the default lines' network folder and alias path.
    void setFileName(const QString& fileName);
    const QString& privateDir() const { return privateDir_; }

    // Finds the database folder and makes sure its configuration file exists;
    // answers the message for the user, empty on success.
    QString LoadSettings();
    void EnsureConfigFile(const QString& folder);
    // The file's lines; BdeError "No existe fichero de configuración del BDE: "
    // when it is missing.
    QStringList ReadConfigFile() const;
    void ConfigureSession(const QString& session);
    void DeleteLockFiles(const QString& session);
    int CountBdeUsers(const QString& session) const;

private:
    BdeBackend& backend_;
    QString fileName_;
    QString tempFolder_;
    QString privateDir_;
    struct Lock;
    std::unique_ptr<Lock> lock_;
};

// One configuration entry "path;name".
QString GetBdeConfigValue(const BdeBackend& backend, const QString& spec);
void SetBdeConfigValue(BdeBackend& backend, const QString& spec, const QString& value);

// The system set-up: answers the change report (empty when nothing changed or
// the BDE was initialized already).
QString AdjustBdeSystemConfig(BdeBackend& backend, const BdeLocale& locale);

// The value of key in lines of the form "key=value" (case ignored); empty
// when none.
QString IniValue(const QStringList& lines, const QString& key);

// The program's BDE state: one config object for the run, the system set-up
// at most once.
class BdeRuntime {
public:
    BdeRuntime(std::unique_ptr<BdeBackend> backend, const QString& tempFolder,
               const QString& instanceId, BdeLocale locale = BdeLocale::current());
    BdeBackend& backend() { return *backend_; }
    TBDEConfig& config() { return *config_; }
    // "function GetAliasNames: string"
    QString GetAliasNames();
    // "function QevTrans_BDEInit: string"
    QString QevTrans_BDEInit();
    bool systemSetupDone() const { return systemSetupDone_; }
    const QString& lastChangeReport() const { return changeReport_; }

private:
    std::unique_ptr<BdeBackend> backend_;
    std::unique_ptr<TBDEConfig> config_;
    BdeLocale locale_;
    bool systemSetupDone_ = false;
    QString changeReport_;
};

// The program's runtime: created at start-up (CreateBdeRuntime), freed at exit.
BdeRuntime* CurrentBdeRuntime();
void CreateBdeRuntime(); // the missing backend, the system temporary folder
void SetBdeRuntime(std::unique_ptr<BdeRuntime> runtime);

} // namespace qev::reports
