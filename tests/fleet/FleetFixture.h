#pragma once
// The world of the fleet windows' tests: the stand-in service with a small
// demo fleet, logged in as its administrator, and scripted boxes that answer
// every retry box with No so that a failing call never waits.

#include "tests/mainwindow/StandinSession.h"
#include "tests/support/TestEnv.h"

#include "session/IDialogs.h"
#include "session/myMessageBoxes.h"
#include "standin/StandinDemo.h"
#include "standin/StandinServer.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace fleettest {

class TestDialogs : public RetryRefusingDialogs {
public:
    // The texts of the boxes and prompts shown, in order.
    QStringList texts() const {
        QStringList out;
        for (const DialogCall& c : calls)
            out << c.text;
        return out;
    }
};

class Fixture : public qevtest::Test {
protected:
    void SetUp() override {
        qevtest::Test::SetUp();
        server_ = std::make_unique<standin::Server>();
        login_ = standin::createDemoData(server_->store(), 4);
        StartStandinSession(*server_, login_);
        if (HasFatalFailure())
            return;
        server_->clearRequests();
    }
    void TearDown() override {
        server_.reset();
        EndStandinSession();
        qevtest::Test::TearDown();
    }

    std::vector<standin::LoggedRequest> requests(const std::string& op) const {
        return server_->requests(op);
    }
    // An operation's faulty answer: the server's error record with text.
    void refuse(const std::string& op, const std::string& text = "Rechazado") {
        standin::Fault fault;
        fault.mode = standin::FaultMode::ErrorRecord;
        fault.code = 1;
        fault.message = text;
        server_->setFault(op, fault);
    }

    TestDialogs dialogs_;
    std::unique_ptr<standin::Server> server_;
    standin::DemoLogin login_;
};

} // namespace fleettest
