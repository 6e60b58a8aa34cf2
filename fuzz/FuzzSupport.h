#pragma once
// What the fuzz targets share: an object of any model class for the length of
// one input, and a check that stops the run when a property fails.

#include "webservice/SoapModel.h"

#include <cstdio>
#include <cstdlib>

namespace qevfuzz {

// Stops the run with a message: libFuzzer keeps the input that did it.
#define QEV_FUZZ_CHECK(condition)                                                                  \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__);    \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

class AnyObject {
public:
    explicit AnyObject(const WebServiceGPS::ClassInfo& info) : info_(info), obj_(info.create()) {}
    ~AnyObject() { info_.destroy(obj_); }
    AnyObject(const AnyObject&) = delete;
    AnyObject& operator=(const AnyObject&) = delete;
    void* get() const { return obj_; }

private:
    const WebServiceGPS::ClassInfo& info_;
    void* obj_;
};

} // namespace qevfuzz
