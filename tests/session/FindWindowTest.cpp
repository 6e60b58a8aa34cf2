// Finding windows by title and by class across processes: exact comparison,
// which window wins when several match, and handles of windows that are gone.

#include "session/uFindWindow.h"
#include "tests/helpers/msgpeer/MsgPeer.h"

#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

class FindWindowTest : public qevtest::Test {
protected:
    // Each peer runs the qevtest-msgpeer helper with its own numbered log file, so several peers
    // in one test do not share a log.
    std::unique_ptr<msgpeer::PeerWindow> peer(const QString& title, const QString& className) {
        return std::make_unique<msgpeer::PeerWindow>(
            qevtest::executable("qevtest-msgpeer"), title, className,
            folders().root() + "/peer" + QString::number(++peers_) + ".log");
    }

private:
    int peers_ = 0;
};

TEST_F(FindWindowTest, TitlesAndClassesMatchExactlyInEveryProcess) {
    // One window belongs to this process and one to a peer process; the table shows that a title
    // never matches by class and a class never matches by title.
    qev::MessageWindow own("Qevtrak", "TfMainQEVTRAK", {});
    auto other = peer("Qevtrak - Mapa", "TMapa");
    ASSERT_GT(other->handle(), 0);

    const struct {
        const char* text;
        qev::WindowHandle byTitle;
        qev::WindowHandle byClass;
    } cases[] = {
        {"Qevtrak", own.handle(), 0},
        {"qevtrak", 0, 0},
        {"Qevtrak ", 0, 0},
        {"Qevtrak - Mapa", other->handle(), 0},
        {"Qevtrak - mapa", 0, 0},
        {"TfMainQEVTRAK", 0, own.handle()},
        {"TFMAINQEVTRAK", 0, 0},
        {"TMapa", 0, other->handle()},
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindWindowByTitle(c.text), c.byTitle) << c.text;
        EXPECT_EQ(FindWindowByClassName(c.text), c.byClass) << c.text;
    }
}

TEST_F(FindWindowTest, ByTitleTheNewestWinsByClassTheOldest) {
    // Three windows share the title "Same" and are created oldest to newest; only the oldest and
    // the middle share the class "Same class".
    auto oldest = peer("Same", "Same class");
    qev::MessageWindow middle("Same", "Same class", {});
    auto newest = peer("Same", "Other class");
    ASSERT_GT(oldest->handle(), 0);
    ASSERT_GT(newest->handle(), 0);
    // A title search returns the newest window, a class search the oldest, and a search on both
    // returns the one window that matches both.
    EXPECT_EQ(FindWindowByTitle("Same"), newest->handle());
    EXPECT_EQ(FindWindowByClassName("Same class"), oldest->handle());
    EXPECT_EQ(FindWindowByTitleAndClass("Same", "Same class"), middle.handle());
    EXPECT_EQ(FindWindowByTitleAndClass("Same", "same class"), 0);
}

TEST_F(FindWindowTest, OnlyExistingWindowsAreValid) {
    auto other = peer("T", "C");
    const qev::WindowHandle h = other->handle();
    ASSERT_GT(h, 0);
    EXPECT_TRUE(IsWindowValid(h));
    // 0 and a handle that no window uses are not valid.
    EXPECT_FALSE(IsWindowValid(0));
    EXPECT_FALSE(IsWindowValid(h + 1000));
    // After the peer process is killed, its handle stops being valid and neither search finds its
    // window.
    other->kill();
    EXPECT_FALSE(IsWindowValid(h));
    EXPECT_EQ(FindWindowByTitle("T"), 0);
    EXPECT_EQ(FindWindowByClassName("C"), 0);
}

} // namespace
