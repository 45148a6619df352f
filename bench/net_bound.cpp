// What the bound on received bytes costs a call with every connection the layer takes
// asking: 4096 connections of largest messages whose caller waits for them whole, three
// granted and the rest queued and patient. A small message's request on one more
// connection, granted and read (what a busy connection's pass and its caller's read cost);
// a read that frees nothing, which walks the queue; the upkeep's review of 4096 holders of
// unfinished messages, and its looks at waiting requests' sockets. No peer: the figures are
// the calls' own, against the network layer's budget of a millisecond a call.
#include <benchmark/benchmark.h>

#include "QzWinNetBound.h"

namespace {

constexpr int kQueued = 4096;
constexpr int kSmall = kQueued;  // the connection of small messages

// A bound with every connection asking for a largest message's whole rest, patient.
ReceiveBound Crowded() {
    ReceiveBound bound(kQueued + 1);
    int64_t clock = 0;
    bound.Reset(clock);
    for (int id = 0; id < kQueued; ++id) {
        bound.Begin(id, kMaxFrameLength);
        bound.Ask(id, kMaxFrameLength);
    }
    bound.Advance(clock += 2 * kBoundPatienceMilliseconds);
    bound.Grant();
    return bound;
}

void BM_SmallRequestBesideThousandsQueued(benchmark::State& state) {
    ReceiveBound bound = Crowded();
    for (auto _ : state) {
        bound.Begin(kSmall, 1000);
        bound.Ask(kSmall, 1000);
        bound.Take(kSmall, 1000);
        bound.Read(kSmall, 1000);
    }
    state.counters["queued"] = bound.Waiting();
}
BENCHMARK(BM_SmallRequestBesideThousandsQueued);

void BM_ReadWithThousandsQueued(benchmark::State& state) {
    ReceiveBound bound = Crowded();
    for (auto _ : state) bound.Read(kSmall, 0);
    state.counters["queued"] = bound.Waiting();
}
BENCHMARK(BM_ReadWithThousandsQueued);

void BM_ReviewOf4096Holders(benchmark::State& state) {
    ReceiveBound bound(kQueued);
    int64_t clock = 0;
    bound.Reset(clock);
    for (int id = 0; id < kQueued; ++id) {
        bound.Begin(id, 1000);
        bound.Ask(id, 1000);
        bound.Take(id, 1);
        bound.PassEnded(id, PassEnd::kBytesLeft);
    }
    int judged = 0;
    for (auto _ : state) {
        bound.Advance(clock += 1);
        bound.Review([&](int) { ++judged; });
    }
    benchmark::DoNotOptimize(judged);
}
BENCHMARK(BM_ReviewOf4096Holders);

// A call's looks at the sockets of waiting requests, with 4096 queued whose peers' bytes
// wait: kBoundSocketLooks of them, in turn, each found idle beside an open window.
void BM_LooksWithThousandsQueued(benchmark::State& state) {
    ReceiveBound bound = Crowded();
    for (int id = 0; id < kQueued; ++id) bound.PassEnded(id, PassEnd::kNoRoom);
    int64_t clock = 2 * kBoundPatienceMilliseconds;
    for (auto _ : state) {
        bound.Advance(clock += 1);
        bound.LookAtSockets([](int, int64_t) { return SocketLook{1000, kBoundOpenWindow}; });
    }
    state.counters["queued"] = bound.Waiting();
}
BENCHMARK(BM_LooksWithThousandsQueued);

}  // namespace
