// The driver of the real modal windows that the window tests use: a box that
// shows seconds late, as on a loaded machine, is still driven, and a box
// left open is closed by the watchdog so that the test ends.

#include "tests/session/ModalDriver.h"

#include <QDialog>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(ModalDriver, ABoxThatShowsLateIsStillDriven) {
    qevtest::ModalDriver driver([](QWidget* modal) { static_cast<QDialog*>(modal)->done(7); });
    int result = -1;
    // A slow machine: the box shows three seconds after the driver was made.
    QTimer::singleShot(3000, [&result] {
        QDialog box;
        result = box.exec();
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return result != -1; }, 120000));
    EXPECT_TRUE(driver.ran());
    EXPECT_FALSE(driver.timedOut());
    EXPECT_EQ(result, 7);
}

TEST(ModalDriver, TheWatchdogClosesABoxLeftOpen) {
    qevtest::ModalDriver driver([](QWidget*) {}, 100);
    QDialog box;
    EXPECT_EQ(box.exec(), QDialog::Rejected);
    EXPECT_TRUE(driver.ran());
    EXPECT_TRUE(driver.timedOut());
}

} // namespace
