// GoogleTest entry for every test executable: a QApplication on the offscreen
// platform, and user folders private to this process for tests that do not
// take a fixture of their own. Stand-in services, in this process or started
// by it, hash passwords at libsodium's lowest cost: the tests log in
// thousands of times.

#include "tests/support/TestEnv.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QEV_STANDIN_PASSWORD_COST", "low");
    ::testing::InitGoogleTest(&argc, argv);
    qevtest::ScopedUserFolders folders;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
