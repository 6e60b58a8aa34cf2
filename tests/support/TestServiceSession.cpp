// Compiled into every test executable that links the service wrapper (either
// variant): the executable's own service session, current for the whole run,
// as the program and the library each make theirs. A test that needs none
// current puts a ScopedServiceSession of nullptr in place.

#include "webservice/ServiceSession.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class CurrentServiceSession : public ::testing::Environment {
public:
    void SetUp() override { session_ = std::make_unique<qev::OwnedServiceSession>(); }
    void TearDown() override { session_.reset(); }

private:
    std::unique_ptr<qev::OwnedServiceSession> session_;
};

[[maybe_unused]] const ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new CurrentServiceSession);

} // namespace
