#pragma once
// Tests of report-designed windows against the stand-in fleet service: its
// demo data, a session logged in to it, and window designs stored as its
// settings so that the windows read them through GetConfig.

#include "tests/mainwindow/StandinSession.h"
#include "tests/support/TestEnv.h"

#include "standin/StandinServer.h"
#include "standin/StandinStore.h"

#include <memory>

class StandinDesignFixture : public qevtest::Test {
protected:
    void SetUp() override {
        qevtest::Test::SetUp();
        server_ = std::make_unique<standin::Server>();
        login_ = standin::createDemoData(server_->store(), 3);
        StartStandinSession(*server_, login_);
    }
    void TearDown() override {
        server_.reset();
        EndStandinSession();
        qevtest::Test::TearDown();
    }
    void storeDesign(const char* key, const QString& text) {
        server_->store().setConfig(key, text.toStdString());
    }
    std::string storedDesign(const char* key) { return server_->store().config(key).value_or(""); }

    RetryRefusingDialogs dialogs;
    std::unique_ptr<standin::Server> server_;
    standin::DemoLogin login_;
};
