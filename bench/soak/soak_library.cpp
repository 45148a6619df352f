// soak_library.cpp: the library's side of net_soak: its start and end, and each call the
// soak's caller makes, as an entry point makes it (under the library lock) and timed. A file
// of its own because the library's socket header and the POSIX ones, which the peers use,
// cannot meet in one translation unit; soak_library.h declares what net_soak.cpp calls here.
#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../BenchLockFolder.h"
#include "QzApi.h"
#include "QzWinLock.h"
#include "QzWinMessage.h"
#include "QzWinNetWork.h"
#include "QzWinState.h"
#include "platform/testing.h"
#include "soak_library.h"

namespace soaklib {

namespace {

double Milliseconds(clockid_t clock) {
    timespec now;
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

template <typename Call>
int Timed(Timing* timing, bool reads, Call call) {
    // Two more system calls a call: only when asked for.
    static const bool counted = std::getenv("SOAK_FAULTS") != nullptr;
    // The lock is taken before either clock is read, so time spent waiting for it counts in
    // neither figure; only the call itself is measured.
    EnterLibraryLock();
    rusage before{}, after{};
    if (counted) getrusage(RUSAGE_THREAD, &before);
    // Both clocks are read in milliseconds just before the call, and each figure is the later
    // reading minus this one.
    const double cpu = Milliseconds(CLOCK_THREAD_CPUTIME_ID), wall = Milliseconds(CLOCK_MONOTONIC);
    const int result = call();
    timing->cpuMs = Milliseconds(CLOCK_THREAD_CPUTIME_ID) - cpu;
    timing->wallMs = Milliseconds(CLOCK_MONOTONIC) - wall;
    // Without SOAK_FAULTS, or if the second getrusage fails, faults and preempted keep whatever
    // the caller's Timing held. The header's defaults are -1. Faults sum minor and major: 10 and 1
    // before, 13 and 1 after, gives 3.
    if (counted && getrusage(RUSAGE_THREAD, &after) == 0) {
        timing->faults = after.ru_minflt - before.ru_minflt + after.ru_majflt - before.ru_majflt;
        timing->preempted = after.ru_nivcsw - before.ru_nivcsw;
    }
    // A read that failed copied nothing, and left the figure of an earlier one.
    timing->copyMs = reads && result == 0 ? static_cast<double>(g_netWork.lastReadCopyMicroseconds) / 1e3 : 0;
    LeaveLibraryLock();
    return result;
}

}  // namespace

int Start() {
    // With overwrite 0, a QZ_BACKEND already in the environment is kept.
    setenv("QZ_BACKEND", "null", 0);
    qzbench::TakeOwnLockFolder();
    // No mixing in the pump: its passes then cost what the network costs.
    ptest::PullAudio(0);
    // A failed library start returns -1 before the lock is ever taken.
    if (ApiInitializeLibrary() != 0) return -1;
    EnterLibraryLock();
    // The pump then serves the network whatever the focus.
    g_windowSystem.runAlways = 1;
    // A failed network start also gives -1; otherwise the result of OpenNetWorkListener is
    // returned.
    const int port = InitializeNetWorkSystem(nullptr) == 0 ? OpenNetWorkListener(0) : -1;
    LeaveLibraryLock();
    return port;
}

double EndNetwork() {
    // The clock starts before the lock is taken, so the result also includes any wait for the
    // lock.
    const double from = Milliseconds(CLOCK_MONOTONIC);
    EnterLibraryLock();
    TerminateNetWorkSystem();
    LeaveLibraryLock();
    return Milliseconds(CLOCK_MONOTONIC) - from;
}

void End() { ApiTerminateLibrary(); }

int64_t Committed() {
    EnterLibraryLock();
    // This is read under the lock, so the pump cannot change the figure while it is being read.
    const int64_t committed = g_receiveBound.Committed();
    LeaveLibraryLock();
    return committed;
}

int64_t PassBudgetMicroseconds() { return kPassBudgetMicroseconds; }

Memory MemoryNow() {
    Memory m;
    EnterLibraryLock();
    // Null entries in the table have no connection and are skipped. Each connection adds both of
    // its rings: stored is the bytes held, reserved is the storage behind them.
    for (const NetWorkData* data : g_netWork.table) {
        if (data == nullptr) continue;
        for (const RingBuffer* ring : {&data->receiveBuffer, &data->sendBuffer}) {
            m.ringBytes += ring->stored;
            m.ringStorage += ring->reserved;
        }
    }
    LeaveLibraryLock();
    // The heap is sampled after the lock is released; fordblks is the bytes malloc holds free.
    const struct mallinfo2 heap = mallinfo2();
    m.heapFree = static_cast<int64_t>(heap.fordblks);
    return m;
}

namespace {

// One receive ring and its connection's account in the bound, on a line.
void DescribeRing(std::FILE* out, const NetWorkData* data) {
    // The slot is the handle's low 16 bits: handle 0x30005 gives slot 5.
    const int slot = data->listNode.handle & 0xFFFF;
    int place = -1;
    // The queue is a copy. Place is the last index whose id is this slot, or -1 if it has none, in
    // which case asking prints 0.0.
    const std::vector<ReceiveBound::Request> queue = g_receiveBound.Queue();
    for (size_t i = 0; i < queue.size(); ++i)
        if (queue[i].id == slot) place = static_cast<int>(i);
    std::fprintf(out,
                 "  ring %d (MiB): stored %.1f, storage %.1f, room %.1f, reserve %.1f; asking %.1f (place %d of %zu), patient %d, "
                 "slow %d, gave back %d, borrowed %d; message %d B, %lld B of it unread; the caller waits for %.1f; held %d\n",
                 slot, data->receiveBuffer.stored / 1048576.0, data->receiveBuffer.reserved / 1048576.0,
                 g_receiveBound.Room(slot) / 1048576.0, g_receiveBound.Reserve(slot) / 1048576.0,
                 place >= 0 ? queue[static_cast<size_t>(place)].asking / 1048576.0 : 0.0, place, queue.size(), g_receiveBound.Patient(slot),
                 g_receiveBound.SlowTransfer(slot), g_receiveBound.GaveBack(slot), g_receiveBound.Borrowed(slot),
                 static_cast<int>(g_receiveBound.MessageLength(slot)), static_cast<long long>(g_receiveBound.Partial(slot)),
                 CallerWaits(data) / 1048576.0, data->receiveHeld);
}

}  // namespace

void DumpRings(std::FILE* out) {
    EnterLibraryLock();
    for (const NetWorkData* data : g_netWork.table)
        if (data != nullptr && data->receiveBuffer.reserved >= 4 * 1024 * 1024) DescribeRing(out, data);
    LeaveLibraryLock();
}

void DumpConnection(std::FILE* out, int handle) {
    EnterLibraryLock();
    // The bound's totals are printed even when the handle matches no connection; DescribeRing runs
    // only when FindNetWorkData finds one.
    std::fprintf(out, "  the bound (MiB): committed %.1f, lane %.1f, past %.1f, for fast %.1f, reserves %.1f, passing %.1f; %d waiting\n",
                 g_receiveBound.Committed() / 1048576.0, g_receiveBound.Lane() / 1048576.0, g_receiveBound.Past() / 1048576.0,
                 g_receiveBound.PastForFast() / 1048576.0, g_receiveBound.Reserves() / 1048576.0, g_receiveBound.Passing() / 1048576.0,
                 g_receiveBound.Waiting());
    if (const NetWorkData* data = FindNetWorkData(handle)) DescribeRing(out, data);
    // Every waiting request is listed, with the bound's current time beside the time it asked, so
    // its age can be read off.
    for (const ReceiveBound::Request& r : g_receiveBound.Queue())
        std::fprintf(out, "    request of %d: %.1f MiB, asked at %lld (now %lld), patient %d, slow %d\n", r.id, r.asking / 1048576.0,
                     static_cast<long long>(r.askedAt), static_cast<long long>(g_receiveBound.Now()), g_receiveBound.Patient(r.id),
                     g_receiveBound.SlowTransfer(r.id));
    LeaveLibraryLock();
}

int ProcessMessage(Timing* t) {
    // The :: prefix calls the library's global function rather than this same-named wrapper, which
    // would otherwise call itself.
    return Timed(t, false, [] { return ::ProcessMessage(); });
}
int GetNextAcceptedNetWork(Timing* t) {
    return Timed(t, false, [] { return ::GetNextAcceptedNetWork(); });
}
int NetWorkRecv(int handle, void* destination, int size, Timing* t) {
    // Only the two reads pass true, so they alone take a copy time; every other wrapper gets
    // copyMs 0.
    return Timed(t, true, [&] { return ::NetWorkRecv(handle, destination, size); });
}
int NetWorkRecvToPeek(int handle, void* destination, int size, Timing* t) {
    return Timed(t, true, [&] { return ::NetWorkRecvToPeek(handle, destination, size); });
}
int GetNetWorkDataLength(int handle, Timing* t) {
    return Timed(t, false, [&] { return ::GetNetWorkDataLength(handle); });
}
int GetNetWorkAcceptState(int handle, Timing* t) {
    return Timed(t, false, [&] { return ::GetNetWorkAcceptState(handle); });
}
int DisconnectSocket(int handle, Timing* t) {
    return Timed(t, false, [&] { return ::DisconnectSocket(handle); });
}

}  // namespace soaklib
