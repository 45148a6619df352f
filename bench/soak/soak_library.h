// soak_library.h: the library's side of net_soak (soak_library.cpp): its start and end, and
// each call the soak's caller makes, as an entry point makes it (under the library lock) and
// timed. Plain types only, so that net_soak.cpp, which uses the POSIX socket headers, can
// include it beside them.
#pragma once

#include <cstdint>
#include <cstdio>

namespace soaklib {

// A call's thread processor time and real time, and, for a read that took bytes, the
// copy into its caller's buffer as the library measured it. With SOAK_FAULTS set, also the
// page faults the call's thread took and the times it was preempted (-1 otherwise).
struct Timing {
    double cpuMs = 0, wallMs = 0, copyMs = 0;
    long faults = -1, preempted = -1;
};
// Where the memory is: the rings' bytes and their storage, and what the C heap keeps freed.
struct Memory {
    int64_t ringBytes = 0, ringStorage = 0, heapFree = 0;
};

// Starts the library headless in the working folder and opens its listener: the port, or -1.
int Start();
double EndNetwork();  // TerminateNetWorkSystem; the milliseconds it took
void End();           // the library
int64_t Committed();  // the bound's committed bytes
int64_t PassBudgetMicroseconds();
Memory MemoryNow();
// Each receive ring of 4 MiB or more of storage: its bytes, and its connection's account.
void DumpRings(std::FILE* out);
// The bound, the connection's ring and account, and every request that waits.
void DumpConnection(std::FILE* out, int handle);
int ProcessMessage(Timing* t);
int GetNextAcceptedNetWork(Timing* t);
int NetWorkRecv(int handle, void* destination, int size, Timing* t);
int NetWorkRecvToPeek(int handle, void* destination, int size, Timing* t);
int GetNetWorkDataLength(int handle, Timing* t);
int GetNetWorkAcceptState(int handle, Timing* t);
int DisconnectSocket(int handle, Timing* t);

}  // namespace soaklib
