// HangWatch.h: ends the process, naming what it watches, when that has not come back
// within its limit: a call that waits for good would otherwise hold the run until CTest's
// own time-out, and say nothing of where. A hang detector: give it a scaled limit (see
// TestTime.h) with a wide margin.
#pragma once

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>

#include "ScriptedPeer.h"

namespace qztest {

class HangWatch {
public:
    HangWatch(std::string what, int64_t limitMs) : what_(std::move(what)), thread_([this, limitMs] { Watch(limitMs); }) {}
    ~HangWatch() {
        done_ = true;
        thread_.join();
    }
    HangWatch(const HangWatch&) = delete;
    HangWatch& operator=(const HangWatch&) = delete;

private:
    void Watch(int64_t limitMs) {
        const int64_t deadline = RealMilliseconds() + limitMs;
        const timespec tick = {0, 10 * 1000 * 1000};
        while (!done_) {
            if (RealMilliseconds() > deadline) {
                std::fprintf(stderr, "%s: still running after %lld ms\n", what_.c_str(), static_cast<long long>(limitMs));
                std::fflush(stderr);
                _exit(1);
            }
            nanosleep(&tick, nullptr);
        }
    }

    std::atomic<bool> done_{false};
    const std::string what_;
    std::thread thread_;
};

}  // namespace qztest
