#pragma once
// The library's work over the fake service of the wrapper tests, with the
// login window and the program's start replaced by recording stand-ins.

#include "tests/webservice/gpsws/GpswsFixture.h"

#include "library/uLibrarySession.h"

#include <functional>

namespace librarytest {

using namespace gpswstest;

// Records each login asked for and answers with `succeeds` (taking `ticket`).
struct FakeLogin : qevlib::ILibraryLogin {
    int calls = 0;
    bool succeeds = false;
    QString ticket;
    bool logIn() override {
        ++calls;
        if (succeeds)
            qev::CurrentServiceSession().setTicket(ticket);
        return succeeds;
    }
};

// Records the programs started; runAndWait runs `whileRunning` as the
// program's life.
struct FakeLauncher : qevlib::IProgramLauncher {
    struct Start {
        QString program;
        QStringList arguments;
        bool waited = false;
    };
    std::vector<Start> starts;
    bool startable = true;
    std::function<void()> whileRunning;

    bool start(const QString& program, const QStringList& arguments) override {
        starts.push_back({program, arguments, false});
        return startable;
    }
    qev::ProcessOutcome runAndWait(const QString& program, const QStringList& arguments) override {
        starts.push_back({program, arguments, true});
        if (!startable)
            return {};
        if (whileRunning)
            whileRunning();
        qev::ProcessOutcome outcome;
        outcome.started = true;
        return outcome;
    }
};

class LibraryTest : public GpswsTest {
protected:
    void SetUp() override {
        GpswsTest::SetUp();
        previousLogin_ = qevlib::SetLibraryLogin(&login);
        previousLauncher_ = qevlib::SetProgramLauncher(&launcher);
        previousWait_ = qevlib::SetStartWait({2, std::chrono::milliseconds(1)});
        qev::CurrentServiceSession().setTicket({});
    }
    void TearDown() override {
        qevlib::SetStartWait(previousWait_);
        qevlib::SetProgramLauncher(previousLauncher_);
        qevlib::SetLibraryLogin(previousLogin_);
        GpswsTest::TearDown();
    }

    FakeLogin login;
    FakeLauncher launcher;

private:
    qevlib::ILibraryLogin* previousLogin_ = nullptr;
    qevlib::IProgramLauncher* previousLauncher_ = nullptr;
    qevlib::StartWait previousWait_;
};

} // namespace librarytest
