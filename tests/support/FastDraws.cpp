/*
 * Forwards each draw to a held std::mt19937, narrowed to 32 bits.
 */
#include "FastDraws.h"

namespace qztest {

Mt19937::Mt19937(uint32_t seed) : engine_(seed) {}

uint32_t Mt19937::operator()() { return static_cast<uint32_t>(engine_()); }

}  // namespace qztest
