// FastDraws.h: what the drawing tests draw thousands of cases with, compiled with the
// build's optimisation. The test programs compile unoptimised, where std::mt19937's
// template and a bit-by-bit CRC were most of a kernel test's own time.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <random>

namespace qztest {

// std::mt19937's numbers, seed for seed, drawn out of line.
class Mt19937 {
public:
    using result_type = uint32_t;
    explicit Mt19937(uint32_t seed = std::mt19937::default_seed);
    uint32_t operator()();
    static constexpr uint32_t min() { return 0; }
    static constexpr uint32_t max() { return 0xFFFFFFFFu; }

private:
    std::mt19937 engine_;
};

// The CRC-32 of `n` bytes, going on from `crc` (0 to start).
inline uint32_t Crc32(uint32_t crc, const void* data, size_t n) {
    return static_cast<uint32_t>(::crc32_z(crc, static_cast<const Bytef*>(data), n));
}

}  // namespace qztest
