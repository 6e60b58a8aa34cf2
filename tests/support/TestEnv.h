#pragma once
// Test support shared by every test executable: a private world for each test
// (settings, runtime, cache and data folders) and paths of the build.

#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace qevtest {

// Points the user folders (XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR,
// XDG_DATA_HOME) at fresh subfolders of a temporary folder for as long as it
// lives, then puts the previous values back. Child processes started meanwhile
// inherit the same folders, so two-process tests share one world.
class ScopedUserFolders {
public:
    ScopedUserFolders();
    ~ScopedUserFolders();
    ScopedUserFolders(const ScopedUserFolders&) = delete;
    ScopedUserFolders& operator=(const ScopedUserFolders&) = delete;

    QString root() const;
    QString configDir() const;
    QString runtimeDir() const;
    QString cacheDir() const;
    QString dataDir() const;

private:
    QTemporaryDir dir_;
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

// Fixture base: every test gets its own user folders.
class Test : public ::testing::Test {
protected:
    void SetUp() override { folders_ = std::make_unique<ScopedUserFolders>(); }
    void TearDown() override { folders_.reset(); }
    const ScopedUserFolders& folders() const { return *folders_; }

private:
    std::unique_ptr<ScopedUserFolders> folders_;
};

QString sourceDir();                     // the checkout
QString binaryDir();                     // the build folder
QString executable(const QString& name); // a program built into the build's bin/

} // namespace qevtest
