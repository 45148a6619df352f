// The most a connection's rings held over a run, bytes stored and storage each at its peak:
// the network bounds' tests and the transfer benchmark both check them against the bounds.
#pragma once

#include <algorithm>

#include "QzWinNetRing.h"

namespace qztest {

struct RingPeak {
    int stored = 0;
    int capacity = 0;
    void Note(const RingBuffer& ring) {
        stored = std::max(stored, ring.stored);
        capacity = std::max(capacity, ring.capacity);
    }
};

}  // namespace qztest
