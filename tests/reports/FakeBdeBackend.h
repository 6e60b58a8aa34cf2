/*
 * An in-memory BdeBackend for tests. Each override reads or writes the public maps and lists
 * below, so a test seeds machine settings, files, configuration records, drivers and aliases
 * directly, then checks what the code under test left behind: the file contents, the deleted
 * files, the freed sessions and the counts of initialize and shutdown calls. When failInitialize
 * is set, initialize throws BdeError after counting the call and leaves isInitialized as it was.
 * The session argument of the alias calls is ignored, so every session shares one alias list.
 */
#pragma once
// A BDE kept in memory: machine settings, files, the configuration records,
// sessions and aliases, with what was asked of it.

#include "reports/BDEConfig.h"

#include <QSet>

namespace rdtest {

using namespace qev::reports;

class FakeBdeBackend : public BdeBackend {
public:
    struct Alias {
        QString name;
        QString driver;
        QMap<QString, QString> params;
    };
    // machineKeyExists is true for any listed key, even one with no values. machineValue gives
    // nullopt when either the key or the name is missing.
    QMap<QString, QMap<QString, QString>> machine; // a key exists when listed
    QMap<QString, QStringList> files;
    QSet<QString> folders;
    // Per path, ordered name/value records. setConfigRecord changes only the names already
    // present, every record bearing that name, and never adds a new one.
    QMap<QString, std::vector<std::pair<QString, QString>>> config;
    bool isInitialized = false;
    bool failInitialize = false;
    int initializeCalls = 0;
    int shutdownCalls = 0;
    // Fixed answers for clientCount and userCount, whatever the session.
    int clients = 1;
    int users = 1;
    // A session never set reads as inactive, because QMap::value returns false for a missing key.
    QMap<QString, bool> active;
    QMap<QString, QString> netDir, privateDir;
    QMap<QString, QMap<QString, QString>> drivers;
    std::vector<Alias> aliases;
    QStringList deletedFiles;
    QStringList freedSessions;

    bool available() const override { return true; }
    bool machineKeyExists(const QString& key) const override { return machine.contains(key); }
    std::optional<QString> machineValue(const QString& key, const QString& name) const override {
        if (!machine.contains(key) || !machine[key].contains(name))
            return std::nullopt;
        return machine[key][name];
    }
    bool fileExists(const QString& path) const override { return files.contains(path); }
    bool folderExists(const QString& path) const override { return folders.contains(path); }
    std::optional<QStringList> readLines(const QString& path) const override {
        if (!files.contains(path))
            return std::nullopt;
        return files[path];
    }
    void writeLines(const QString& path, const QStringList& lines) override { files[path] = lines; }
    // Only the exact path is recorded; its parent folders are not added.
    void makeFolders(const QString& path) override { folders.insert(path); }
    void deleteFile(const QString& path) override {
        files.remove(path);
        deletedFiles << path;
    }
    bool initialized() const override { return isInitialized; }
    void initialize() override {
        ++initializeCalls;
        // The call is counted before the throw, so a failed start still shows in initializeCalls.
        if (failInitialize)
            throw BdeError(QStringLiteral("no se puede iniciar"));
        isInitialized = true;
    }
    void shutdown() override {
        ++shutdownCalls;
        isInitialized = false;
    }
    int clientCount() const override { return clients; }
    std::vector<std::pair<QString, QString>> configRecords(const QString& path) const override {
        return config.value(path);
    }
    void setConfigRecord(const QString& path, const QString& name, const QString& value) override {
        for (auto& record : config[path])
            if (record.first == name)
                record.second = value;
    }
    bool sessionActive(const QString& s) const override { return active.value(s); }
    void setSessionActive(const QString& s, bool on) override { active[s] = on; }
    void setNetDir(const QString& s, const QString& f) override { netDir[s] = f; }
    void setPrivateDir(const QString& s, const QString& f) override { privateDir[s] = f; }
    void freeSession(const QString& s) override { freedSessions << s; }
    QMap<QString, QString> driverParams(const QString& d) const override {
        return drivers.value(d);
    }
    void setDriverParams(const QString& d, const QMap<QString, QString>& p) override {
        drivers[d] = p;
    }
    QStringList aliasNames(const QString&) const override {
        QStringList names;
        for (const Alias& a : aliases)
            names << a.name;
        return names;
    }
    QString aliasDriver(const QString&, const QString& alias) const override {
        for (const Alias& a : aliases)
            if (a.name == alias)
                return a.driver;
        return {};
    }
    QMap<QString, QString> aliasParams(const QString&, const QString& alias) const override {
        for (const Alias& a : aliases)
            if (a.name == alias)
                return a.params;
        return {};
    }
    void deleteAlias(const QString&, const QString& alias) override {
        // Removes every alias with that name, so duplicates go too.
        std::erase_if(aliases, [&](const Alias& a) { return a.name == alias; });
    }
    void addStandardAlias(const QString&, const QString& alias, const QString& path,
                          const QString& driver) override {
        // An added alias always has the driver STANDARD, and its params hold the path and the
        // default driver.
        aliases.push_back(
            {alias,
             QStringLiteral("STANDARD"),
             {{QStringLiteral("PATH"), path}, {QStringLiteral("DEFAULT DRIVER"), driver}}});
    }
    int userCount(const QString&) const override { return users; }
};

} // namespace rdtest
