/*
 * Gives each test its own set of user folders. It points the four XDG variables at subfolders of
 * one temporary folder, then restores them on destruction. It also finds the checkout, the build
 * folder and the programs built into it. The constructor records each variable's previous value in
 * Saved before overwriting it, and the destructor walks the same indexes back, so kVariables and
 * kFolders must stay in the same order. The build paths prefer QEV_SOURCE_DIR and QEV_BINARY_DIR
 * whenever they are set and not empty.
 */
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <cstdlib>
#include <optional>

namespace qevtest {

namespace {
// Paired by index with kFolders: the i-th variable points at the i-th subfolder, and the folder
// getters below hard-code the same names, so all three must change together.
constexpr std::array<const char*, 4> kVariables = {"XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                                   "XDG_RUNTIME_DIR", "XDG_DATA_HOME"};
constexpr std::array<const char*, 4> kFolders = {"config", "cache", "runtime", "data"};
} // namespace

struct ScopedUserFolders::Saved {
    // An empty optional marks a variable that was unset before, so the destructor unsets it rather
    // than setting it to an empty value.
    std::array<std::optional<QByteArray>, kVariables.size()> values;
};

ScopedUserFolders::ScopedUserFolders() : saved_(std::make_unique<Saved>()) {
    if (!dir_.isValid())
        ADD_FAILURE() << "cannot create a temporary folder";
    for (size_t i = 0; i < kVariables.size(); ++i) {
        if (qEnvironmentVariableIsSet(kVariables[i]))
            saved_->values[i] = qgetenv(kVariables[i]);
        const QString path = dir_.path() + "/" + kFolders[i];
        // The owner-only mode below is applied to all four subfolders, not only the runtime one.
        QDir().mkpath(path);
        // The runtime folder must be private, as on a real session.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner);
        qputenv(kVariables[i], QFile::encodeName(path));
    }
}

ScopedUserFolders::~ScopedUserFolders() {
    for (size_t i = 0; i < kVariables.size(); ++i) {
        if (saved_->values[i])
            qputenv(kVariables[i], *saved_->values[i]);
        else
            qunsetenv(kVariables[i]);
    }
}

QString ScopedUserFolders::root() const {
    return dir_.path();
}
QString ScopedUserFolders::configDir() const {
    return dir_.path() + "/config";
}
QString ScopedUserFolders::cacheDir() const {
    return dir_.path() + "/cache";
}
QString ScopedUserFolders::runtimeDir() const {
    return dir_.path() + "/runtime";
}
QString ScopedUserFolders::dataDir() const {
    return dir_.path() + "/data";
}

// The environment variable wins when it is not empty. Otherwise the folder fixed at build time is
// used, and without one, the working folder.
QString sourceDir() {
    const QString fromEnv = qEnvironmentVariable("QEV_SOURCE_DIR");
    if (!fromEnv.isEmpty())
        return fromEnv;
#ifdef QEV_TEST_SOURCE_DIR
    return QStringLiteral(QEV_TEST_SOURCE_DIR);
#else
    return QDir::currentPath();
#endif
}

// Without the variable, it is the parent of the executable's folder, so a test in <build>/bin
// gives <build>.
QString binaryDir() {
    const QString fromEnv = qEnvironmentVariable("QEV_BINARY_DIR");
    if (!fromEnv.isEmpty())
        return fromEnv;
    // Test executables live in the build's bin/ folder.
    return QFileInfo(QCoreApplication::applicationDirPath()).dir().path();
}

// Built on binaryDir, so setting QEV_BINARY_DIR also moves where every program is looked for.
QString executable(const QString& name) {
    return binaryDir() + "/bin/" + name;
}

} // namespace qevtest
