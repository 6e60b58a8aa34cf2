#pragma once
// A stand-in fleet service for a test, started on a free port of the
// loopback.

#include "standin/StandinDemo.h"
#include "standin/StandinServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qevtest {

// Starts a stand-in service; given login, it first holds the demo fleet of
// `vehicles` vehicles and login is its user. Empty, with the reason added to
// the test's failures, when it could not start.
inline std::unique_ptr<standin::Server> StartStandin(standin::DemoLogin* login = nullptr,
                                                     int vehicles = 0) {
    auto server = std::make_unique<standin::Server>();
    if (login)
        *login = standin::createDemoData(server->store(), vehicles);
    std::string error;
    if (!server->start(&error)) {
        ADD_FAILURE() << "the stand-in service did not start: " << error;
        server.reset();
    }
    return server;
}

} // namespace qevtest
