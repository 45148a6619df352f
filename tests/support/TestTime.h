// TestTime.h: how long a test waits before it calls a wait a hang. Every such limit is a
// hang detector, not a speed check: it has a wide margin over a loaded two-core machine,
// and it grows with QZ_TEST_TIMEOUT_FACTOR (CTest sets it from the build's cache variable
// of the same name; the ThreadSanitizer preset's is 3), so a slower build or machine
// scales every limit at once.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace qztest {

// QZ_TEST_TIMEOUT_FACTOR of the environment, at least 1 (1 when unset or not a number).
inline int TimeoutFactor() {
    static const int factor = [] {
        const char* set = std::getenv("QZ_TEST_TIMEOUT_FACTOR");
        const int value = set != nullptr ? std::atoi(set) : 1;
        return value >= 1 ? value : 1;
    }();
    return factor;
}

// A limit of `base` (any unit) as this run scales it.
inline int64_t ScaledLimit(int64_t base) { return base * TimeoutFactor(); }

}  // namespace qztest
