#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

// Whether this is CI's run (CI=true), where a test that needs a display must not pass by being
// skipped: a CI machine without its virtual display would otherwise be green.
inline bool ciRun() {
    const char* ci = std::getenv("CI");
    return ci && std::strcmp(ci, "true") == 0;
}

// Ends a test that needs a display when there is none: a failure in CI, a skip elsewhere.
#define REQUIRE_DISPLAY(available)                                                       \
    do {                                                                                 \
        if (!(available)) {                                                              \
            if (ciRun()) FAIL() << "no display in a CI run (CI=true): is Xvfb missing?"; \
            GTEST_SKIP() << "no display";                                                \
        }                                                                                \
    } while (0)
