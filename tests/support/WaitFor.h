#pragma once
// Waiting in a GoogleTest test until a condition holds, handling events
// meanwhile. Qt's QTRY_ macros cannot be used here: outside a Qt Test run
// their failure only returns from the function, and the test passes.

#include <QTest>
#include <gtest/gtest.h>

// Handles events until expr holds; the test fails (and goes on) when it did
// not within ms milliseconds.
#define QEV_WAIT_TRUE(expr, ms)                                                                    \
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(expr); }, ms)) << "waited for: " #expr

// Handles events until actual equals expected; the test fails with both
// values (and goes on) when it did not within ms milliseconds.
#define QEV_WAIT_EQ(actual, expected, ms)                                                          \
    do {                                                                                           \
        (void)QTest::qWaitFor([&] { return (actual) == (expected); }, ms);                         \
        EXPECT_EQ(actual, expected);                                                               \
    } while (false)
