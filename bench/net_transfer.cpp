// What the network costs a user, against the plain machine doing the same work over
// loopback.
// Framed throughput: 64 MiB in 64 KiB messages from another process, which sends as fast
// as NetWorkSend lets it, to this one, which reads as it can; against the same bytes over
// a plain POSIX pair set up the same way (a forked blocking writer, a blocking framed
// reader). Both senders wait for a byte from the receiver, which it sends at the accept,
// and both are timed from there to the last byte; each figure is the median of seven
// runs. The peak bytes the two rings held are printed beside their bound.
// Download: a 64 MiB body from an HTTP server thread of the benchmark's own (the response
// held in memory) to a file, against curl --http1.0 from the same server to a file in the
// same folder, by curl's own transfer time (-w '%{time_total}'), not its process's.
// A game calls the network once a frame, so the longest single library call of each
// transfer (the sender's included) is measured too, in runs of their own.
// A game loop to a slow reader: 64 MiB in 64 KiB messages, pumping every 16 sends and
// never looking at a send's result, to a peer of the benchmark's own that reads 16 KiB at
// a time with a pause after each; printed with the refusals it met (a caller that queues
// no more than the largest message's worth meets none), its send ring's peak and its
// longest call.
// Many busy connections: peers on threads of the benchmark send 3 MiB messages as fast as
// they can (8 peers 40 messages each, 32 peers 10, and 128 peers 3 beside three that each
// announce a largest message, send all but the last 64 KiB and stall, so the committed
// bytes sit at the process bound and the bound decides who takes). The caller runs frames:
// a pump, then each connection's length, and a read of each message once it waits whole.
// Every call's thread processor time is measured (the peers' threads count apart), less,
// for a read, a plain copy of as many bytes made beside it; each message's length and a
// sample of its bytes are checked outside the calls.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchLockFolder.h"
#include "BenchRatios.h"
#include "QzApi.h"
#include "QzWinLock.h"
#include "QzWinMemory.h"
#include "QzWinMessage.h"
#include "QzWinNetHttp.h"
#include "QzWinNetWork.h"
#include "QzWinState.h"
#include "RingPeak.h"
#include "ScriptedPeer.h"
#include "platform/testing.h"

extern char** environ;

namespace {

constexpr int64_t kTotal = 64 << 20;
constexpr int kMessage = 65536;
constexpr char kSenderFlag[] = "--framed-sender";
constexpr char kManyPeersFlag[] = "--many-peers";

// The longest single library call of a run, in milliseconds: in real time, which a busy
// machine stretches when it takes the processor away, and in the thread's processor
// time, which is the library's own work.
struct Longest {
    double wall = 0;
    double processor = 0;
};
std::map<std::string, Longest> g_longestCalls;

// The most the rings of a run held.
using qztest::RingPeak;
RingPeak g_receivePeak, g_sendPeak;

double Milliseconds(clockid_t clock) {
    timespec now;
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Runs one library call and, unless `longest` is null, keeps its times where they are the
// longest so far. Timing costs clock reads of its own, so the throughput runs go without.
template <typename Call>
auto Timed(Longest* longest, Call call) {
    if (longest == nullptr) return call();
    const double wall = Milliseconds(CLOCK_MONOTONIC);
    const double processor = Milliseconds(CLOCK_THREAD_CPUTIME_ID);
    auto result = call();
    longest->wall = std::max(longest->wall, Milliseconds(CLOCK_MONOTONIC) - wall);
    longest->processor = std::max(longest->processor, Milliseconds(CLOCK_THREAD_CPUTIME_ID) - processor);
    return result;
}

struct Library {
    bool started = false;
    int listenPort = 0;
    explicit Library(bool listen) {
        setenv("QZ_BACKEND", "null", 0);
        qzbench::TakeOwnLockFolder();
        ptest::CaptureDebugOutput(true);
        // The sender runs beside the benchmark's own library, which would count as a
        // second start.
        if (!listen) g_windowSystem.doubleStartAllowed = 1;
        if (ApiInitializeLibrary() != 0) return;
        EnterLibraryLock();
        g_windowSystem.runAlways = 1;
        ptest::SetResolverTable({{"localhost", "127.0.0.1"}});
        if (listen) listenPort = OpenNetWorkListener(0);
        LeaveLibraryLock();
        started = !listen || listenPort > 0;
    }
};

Library& TheLibrary(bool listen = true) {
    static Library library(listen);
    return library;
}

// ---- the sending process ------------------------------------------------------------------

// The sender, in a process of its own started with kSenderFlag: sends kTotal bytes in
// kMessage messages to the port as fast as NetWorkSend takes them, waits for its queue
// to empty, and prints its send ring's peak and its longest call. Its log goes to a
// folder of its own.
int RunFramedSender(int port, bool timeCalls) {
    char folder[] = "/tmp/qz_net_sender_XXXXXX";
    if (mkdtemp(folder) == nullptr || chdir(folder) != 0) return 1;
    if (!TheLibrary(false).started) return 1;
    const std::string payload(kMessage, 'p');
    Longest longest;
    Longest* timed = timeCalls ? &longest : nullptr;
    RingPeak peak;
    EnterLibraryLock();
    const int handle = ConnectSocket(static_cast<int>(inet_addr("127.0.0.1")), port);
    int status = handle == -1 ? 1 : 0;
    // Nothing goes before the receiver's go, so both sides start from the accept.
    char go = 0;
    const double deadline = Milliseconds(CLOCK_MONOTONIC) + qztest::kPatienceMs;
    while (status == 0 && NetWorkRecv(handle, &go, 1) != 0)
        if (FindNetWorkData(handle) == nullptr || Milliseconds(CLOCK_MONOTONIC) > deadline) status = 1;
    for (int64_t sent = 0; status == 0 && sent < kTotal;) {
        if (Timed(timed, [&] { return NetWorkSend(handle, payload.data(), kMessage); }) == 0) sent += kMessage;
        const NetWorkData* data = FindNetWorkData(handle);
        if (data == nullptr) status = 1;
        else peak.Note(data->sendBuffer);
    }
    for (;;) {
        const NetWorkData* data = FindNetWorkData(handle);
        if (status != 0 || data == nullptr || GetRingBufferDataLength(&data->sendBuffer) == 0) break;
        Timed(timed, [] { return ProcessMessage(); });
    }
    if (handle != -1) DisconnectSocket(handle);
    LeaveLibraryLock();
    std::printf("%d %d %.3f %.3f\n", peak.stored, peak.capacity, longest.wall, longest.processor);
    std::fflush(stdout);
    ApiTerminateLibrary();
    unlink("AppLog.txt");
    if (chdir("/") == 0) rmdir(folder);
    return status;
}

// Starts this program as the sender; its standard output comes through *output.
pid_t SpawnSender(int port, bool timeCalls, int* output) {
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    const std::string portText = std::to_string(port);
    const char* argv[] = {"/proc/self/exe", kSenderFlag, portText.c_str(), timeCalls ? "timed" : "plain", nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    *output = pipeEnds[0];
    return pid;
}

// The sender's line and its exit; false when it failed.
bool FinishSender(pid_t pid, int output, RingPeak* peak, Longest* longest) {
    std::string line;
    char buffer[256];
    for (ssize_t got; (got = read(output, buffer, sizeof buffer)) > 0;) line.append(buffer, static_cast<size_t>(got));
    close(output);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           std::sscanf(line.c_str(), "%d %d %lf %lf", &peak->stored, &peak->capacity, &longest->wall, &longest->processor) == 4;
}

// ---- framed throughput ----------------------------------------------------------------------

// Another process's library to this one's, read as it comes.
void LibraryFramed(benchmark::State& state, bool timeCalls) {
    Library& library = TheLibrary();
    std::vector<char> sink(1 << 20);
    Longest receiving, sending;
    Longest* timed = timeCalls ? &receiving : nullptr;
    for (auto _ : state) {
        int output = -1;
        const pid_t sender = SpawnSender(library.listenPort, timeCalls, &output);
        if (sender == -1) {
            state.SkipWithError("the sender did not start");
            return;
        }
        EnterLibraryLock();
        // The sender's start is not timed: the clock runs from the accept.
        int accepted = -1;
        const double deadline = Milliseconds(CLOCK_MONOTONIC) + qztest::kPatienceMs;
        while ((accepted = GetNextAcceptedNetWork()) == -1 && Milliseconds(CLOCK_MONOTONIC) < deadline) ProcessMessage();
        if (accepted != -1) NetWorkSend(accepted, "g", 1);
        const double start = Milliseconds(CLOCK_MONOTONIC);
        int64_t got = 0;
        while (accepted != -1 && got < kTotal && Milliseconds(CLOCK_MONOTONIC) < deadline + 4 * qztest::kPatienceMs) {
            const int waiting = Timed(timed, [&] { return GetNetWorkDataLength(accepted); });
            if (waiting > 0) {
                const int take = std::min(waiting, static_cast<int>(sink.size()));
                Timed(timed, [&] { return NetWorkRecv(accepted, sink.data(), take); });
                got += take;
            }
            if (const NetWorkData* data = FindNetWorkData(accepted)) g_receivePeak.Note(data->receiveBuffer);
        }
        const double elapsed = Milliseconds(CLOCK_MONOTONIC) - start;
        if (accepted != -1) DisconnectSocket(accepted);
        LeaveLibraryLock();
        RingPeak sent;
        Longest sendCalls;
        if (!FinishSender(sender, output, &sent, &sendCalls) || got < kTotal) {
            const std::string error = "the transfer failed: " + std::to_string(got) + " bytes came" +
                                      (accepted == -1 ? ", nothing was accepted" : "");
            state.SkipWithError(error.c_str());
            return;
        }
        g_sendPeak.stored = std::max(g_sendPeak.stored, sent.stored);
        g_sendPeak.capacity = std::max(g_sendPeak.capacity, sent.capacity);
        sending.wall = std::max(sending.wall, sendCalls.wall);
        sending.processor = std::max(sending.processor, sendCalls.processor);
        state.SetIterationTime(elapsed / 1e3);
    }
    if (timeCalls) {
        g_longestCalls["framed, receiver"] = receiving;
        g_longestCalls["framed, sender"] = sending;
    }
    state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_PosixFramed(benchmark::State& state) {
    for (auto _ : state) {
        qztest::PosixFramedReceiver receiver;
        qztest::StreamProcess sender(receiver.port(), kTotal, kMessage, false, true);
        if (!sender.started() || !receiver.Accept() || !receiver.Go()) {
            state.SkipWithError("no connection");
            return;
        }
        const double start = Milliseconds(CLOCK_MONOTONIC);
        const bool read = receiver.Read(kTotal);
        state.SetIterationTime((Milliseconds(CLOCK_MONOTONIC) - start) / 1e3);
        if (!read || !sender.Finish()) state.SkipWithError("socket error");
    }
    state.SetBytesProcessed(state.iterations() * kTotal);
}

// ---- a game loop to a slow reader ------------------------------------------------------------

struct SlowLoop {
    int refusals = 0;
    RingPeak sendPeak;
    Longest longest;
    // The longest step of a plain loop over the same span, no library call in it: on a
    // virtual machine whose host stops it now and then, the thread's processor time counts
    // the stop, so a call's figure is only the library's work where this one is small.
    Longest plainStep;
};
SlowLoop g_slowLoop;

// Runs steps of a few hundred additions for `span` milliseconds, each step timed as a
// library call is.
void TimePlainSteps(Longest* longest, double span) {
    volatile unsigned sum = 0;
    for (const double end = Milliseconds(CLOCK_MONOTONIC) + span; Milliseconds(CLOCK_MONOTONIC) < end;)
        Timed(longest, [&sum] {
            for (unsigned i = 0; i < 500; ++i) sum = sum + i;
            return 0;
        });
}

void LibraryLoopToSlowReader(benchmark::State& state) {
    TheLibrary();
    const std::string payload(kMessage, 's');
    for (auto _ : state) {
        // The reader takes 16 KiB, then pauses a quarter of a millisecond: about 60 MB/s.
        std::atomic<int64_t> read{0};
        qztest::ScriptedPeer peer;
        peer.Accept()
            .Do([&read](int fd) {
                // Frames: each header, then its payload 16 KiB at a time.
                std::vector<char> buffer(16 << 10);
                for (;;) {
                    unsigned char header[4];
                    for (size_t have = 0; have < 4;) {
                        const ssize_t got = ::read(fd, header + have, 4 - have);
                        if (got <= 0) return;
                        have += static_cast<size_t>(got);
                    }
                    int64_t left = header[0] | header[1] << 8 | header[2] << 16 | static_cast<int64_t>(header[3]) << 24;
                    while (left > 0) {
                        const ssize_t got = ::read(fd, buffer.data(), static_cast<size_t>(std::min<int64_t>(left, 16 << 10)));
                        if (got <= 0) return;
                        left -= got;
                        read += got;
                        usleep(250);
                    }
                }
            })
            .Start();
        EnterLibraryLock();
        const int handle = ConnectSocket(static_cast<int>(inet_addr("127.0.0.1")), peer.port());
        const double start = Milliseconds(CLOCK_MONOTONIC);
        for (int i = 0; handle != -1 && i < kTotal / kMessage; ++i) {
            if (Timed(&g_slowLoop.longest, [&] { return NetWorkSend(handle, payload.data(), kMessage); }) != 0)
                ++g_slowLoop.refusals;
            if (const NetWorkData* data = FindNetWorkData(handle)) g_slowLoop.sendPeak.Note(data->sendBuffer);
            if (i % 16 == 15) Timed(&g_slowLoop.longest, [] { return ProcessMessage(); });
        }
        const double deadline = Milliseconds(CLOCK_MONOTONIC) + 4 * qztest::kPatienceMs;
        for (const NetWorkData* data; (data = FindNetWorkData(handle)) != nullptr &&
                                      GetRingBufferDataLength(&data->sendBuffer) > 0 && Milliseconds(CLOCK_MONOTONIC) < deadline;)
            Timed(&g_slowLoop.longest, [] { return ProcessMessage(); });
        const double elapsed = Milliseconds(CLOCK_MONOTONIC) - start;
        if (handle != -1) DisconnectSocket(handle);
        LeaveLibraryLock();
        // The peer reads to the close: every send that was taken arrives.
        const bool whole = peer.Finish() && read == kTotal - static_cast<int64_t>(g_slowLoop.refusals) * kMessage;
        if (handle == -1 || !whole) {
            state.SkipWithError("the loop's bytes did not all arrive");
            return;
        }
        state.SetIterationTime(elapsed / 1e3);
        state.PauseTiming();
        TimePlainSteps(&g_slowLoop.plainStep, elapsed);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kTotal);
}

// ---- many busy connections -------------------------------------------------------------------

constexpr int kManyMessage = 3 << 20;
// A stalled peer's bytes short of the largest message it announced.
constexpr int kStallShort = 64 << 10;
constexpr double kCallGoalMs = 5;
// The bytes of a flooding peer's messages in a many-connection row: `size`, or, for a row of
// tiny messages (size 0), 10 to 100 by the peer's place.
int ManyMessageSize(int size, int peer, int flooding) { return size > 0 ? size : 10 + 90 * peer / std::max(flooding - 1, 1); }

// A row's calls: the longest by processor time beyond the copy the caller asked for, with
// its name, and how many passed the goal.
struct ManyCalls {
    Longest longest;
    double beyondCopy = 0;
    const char* longestName = "";
    int calls = 0;
    int over = 0;
    std::vector<double> copies;       // each read's copy, as the library measured it
    std::vector<double> plainCopies;  // a plain copy of as many bytes beside each read
    double seconds = 0;
    int64_t stalledHeld = 0;
};
std::map<std::string, ManyCalls> g_manyRows;
std::vector<std::string> g_manyOrder;

// A read's copy into its caller's buffer, which the goal leaves out, is taken as the
// library measured it (its wall time, which the processor's time of a copy is); other
// calls copy nothing for their callers.
template <typename Call>
auto Counted(ManyCalls* row, const char* name, bool reads, Call call) {
    Longest one;
    auto result = Timed(&one, call);
    ++row->calls;
    const double copy = reads ? static_cast<double>(g_netWork.lastReadCopyMicroseconds) / 1e3 : 0;
    if (reads) row->copies.push_back(copy);
    const double beyond = one.processor - copy;
    if (beyond > kCallGoalMs) ++row->over;
    if (beyond > row->beyondCopy) {
        row->beyondCopy = beyond;
        row->longest = one;
        row->longestName = name;
    }
    return result;
}

// A plain copy of as many bytes as a read of a whole message copies, of bytes that just came
// through the kernel (a pipe, as a socket's bytes do), made just before the read under the
// same load (the peers' threads share the cores): printed beside the library's own copies.
// On some virtual machines the library's copy of bytes that waited in its ring takes ten
// times as long, and that is the machine's memory, not the library's work.
class PlainCopy {
public:
    PlainCopy() : from_(kManyMessage), to_(kManyMessage) {
        if (pipe2(ends_, O_CLOEXEC) != 0) ends_[0] = ends_[1] = -1;
        writer_ = std::thread([this] {
            const std::vector<char> bytes(1 << 20, 'c');
            for (bool going = ends_[1] != -1; going;)
                for (size_t at = 0; going && at < bytes.size();) {
                    const ssize_t sent = write(ends_[1], bytes.data() + at, bytes.size() - at);
                    going = sent > 0;
                    at += going ? static_cast<size_t>(sent) : 0;
                }
        });
    }
    // The writer stops at the closed end (main ignores SIGPIPE).
    ~PlainCopy() {
        if (ends_[0] != -1) close(ends_[0]);
        writer_.join();
        if (ends_[1] != -1) close(ends_[1]);
    }
    PlainCopy(const PlainCopy&) = delete;
    PlainCopy& operator=(const PlainCopy&) = delete;
    double Take() {
        for (size_t got = 0; ends_[0] != -1 && got < from_.size();) {
            const ssize_t n = read(ends_[0], from_.data() + got, from_.size() - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        const double start = Milliseconds(CLOCK_THREAD_CPUTIME_ID);
        std::memcpy(to_.data(), from_.data(), kManyMessage);
        benchmark::DoNotOptimize(to_.data());
        return Milliseconds(CLOCK_THREAD_CPUTIME_ID) - start;
    }

private:
    int ends_[2] = {-1, -1};
    std::vector<char> from_, to_;
    std::thread writer_;
};

struct ManyPeer {
    int port = 0;
    int handle = -1;
    bool stalled = false;
    int received = 0;
    int waiting = 0;
};

// The peers of a many-connection row, in a process of their own started with
// kManyPeersFlag, as a game's peers are: threads of the caller's process would make every
// change of its mappings (a ring's growth) wait for the other cores' address caches to be
// cleared, which a game never pays. The stalled peers come first. It prints their ports on
// one line, lets the flooding ones send once a byte comes on its standard input, and at the
// end of that input releases them all and prints 1 if every flooding peer sent all it had.
int RunManyPeers(int flooding, int messages, int stalling, int size) {
    const int64_t until = qztest::RealMilliseconds() + 2 * qztest::kPatienceMs;
    int hardLimit = 0;
    qztest::RaiseDescriptorLimit(4 * (flooding + stalling) + 64, &hardLimit);
    std::vector<std::unique_ptr<qztest::ScriptedPeer>> peers;
    std::string ports;
    for (int i = 0; i < stalling + flooding; ++i) {
        peers.push_back(std::make_unique<qztest::ScriptedPeer>());
        if (i < stalling)
            peers.back()->Accept().SendMessageStart(kMaxFrameLength, kMaxFrameLength - kStallShort, until);
        else
        {
            const int bytes = ManyMessageSize(size, i - stalling, flooding);
            peers.back()->Accept().WaitForTest().Flood(2 * qztest::kPatienceMs, static_cast<int64_t>(messages) * bytes, bytes, bytes);
        }
        peers.back()->Start();
        ports += std::to_string(peers.back()->port()) + " ";
    }
    std::printf("%s\n", ports.c_str());
    std::fflush(stdout);
    char byte = 0;
    if (read(0, &byte, 1) == 1)
        for (int i = stalling; i < stalling + flooding; ++i) peers[static_cast<size_t>(i)]->Release();
    while (read(0, &byte, 1) == 1) {
    }
    bool sent = true;
    for (int i = 0; i < stalling + flooding; ++i) {
        qztest::ScriptedPeer& peer = *peers[static_cast<size_t>(i)];
        peer.Release();
        if (i >= stalling)
            sent = sent && peer.Finish() && !peer.Failed() &&
                   peer.FloodSent() == static_cast<int64_t>(messages) * ManyMessageSize(size, i - stalling, flooding);
    }
    std::printf("%d\n", sent ? 1 : 0);
    std::fflush(stdout);
    return 0;
}

// The caller's side of that process: its ports, its go, and its end.
class ManyPeersProcess {
public:
    ManyPeersProcess(int flooding, int messages, int stalling, int size) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0) return;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string counts[] = {std::to_string(flooding), std::to_string(messages), std::to_string(stalling), std::to_string(size)};
        const char* argv[] = {"/proc/self/exe", kManyPeersFlag, counts[0].c_str(), counts[1].c_str(),
                              counts[2].c_str(),  counts[3].c_str(), nullptr};
        if (posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
        const std::string line = ReadLine();
        for (const char* at = line.c_str(); pid_ != -1 && *at != '\0';) {
            char* end = nullptr;
            const long port = std::strtol(at, &end, 10);
            if (end == at) break;
            ports.push_back(static_cast<int>(port));
            at = end;
        }
    }
    ~ManyPeersProcess() { Finish(); }
    ManyPeersProcess(const ManyPeersProcess&) = delete;
    ManyPeersProcess& operator=(const ManyPeersProcess&) = delete;
    void Go() {
        if (in_ != -1 && write(in_, "g", 1) != 1) Close(&in_);
    }
    // Ends the peers; true when every flooding one sent all it had.
    bool Finish() {
        Close(&in_);
        const bool sent = out_ != -1 && ReadLine() == "1";
        Close(&out_);
        int status = 0;
        if (pid_ != -1) waitpid(pid_, &status, 0);
        pid_ = -1;
        return sent;
    }
    std::vector<int> ports;

private:
    std::string ReadLine() {
        line_.clear();
        for (char byte; out_ != -1 && read(out_, &byte, 1) == 1 && byte != '\n';) line_ += byte;
        return line_;
    }
    static void Close(int* fd) {
        if (*fd != -1) close(*fd);
        *fd = -1;
    }
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string line_;
};

void LibraryManyConnections(benchmark::State& state) {
    TheLibrary();
    const int flooding = static_cast<int>(state.range(0));
    const int messages = static_cast<int>(state.range(1));
    const int stalling = static_cast<int>(state.range(2));
    const int size = static_cast<int>(state.range(3));
    std::string label = std::to_string(flooding) + " x " + std::to_string(messages);
    if (size != kManyMessage) label += size > 0 ? " of " + std::to_string(size) + " B" : " of 10-100 B";
    if (stalling > 0) label += " + " + std::to_string(stalling) + " stalled";
    int hardLimit = 0;
    qztest::RaiseDescriptorLimit(4 * (flooding + stalling) + 64, &hardLimit);
    ManyCalls row;
    std::vector<char> message(kManyMessage);
    PlainCopy plainCopy;
    for (auto _ : state) {
        const int64_t until = qztest::RealMilliseconds() + 2 * qztest::kPatienceMs;
        ManyPeersProcess process(flooding, messages, stalling, size);
        std::vector<ManyPeer> peers(static_cast<size_t>(stalling + flooding));
        bool connected = process.ports.size() == peers.size();
        EnterLibraryLock();
        for (size_t i = 0; connected && i < peers.size(); ++i) {
            ManyPeer& p = peers[i];
            p.port = process.ports[i];
            p.stalled = static_cast<int>(i) < stalling;
            p.handle = Counted(&row, "ConnectSocket", false,
                               [&] { return ConnectSocket(static_cast<int>(inet_addr("127.0.0.1")), p.port); });
            connected = connected && p.handle != -1;
        }
        // A frame: the pump, each connection's length, and a read of each message waiting whole.
        int left = flooding * messages;
        bool whole = true;
        auto frame = [&] {
            Counted(&row, "ProcessMessage", false, [] { return ProcessMessage(); });
            for (ManyPeer& p : peers) {
                if (p.handle == -1) continue;
                p.waiting = Counted(&row, "GetNetWorkDataLength", false, [&] { return GetNetWorkDataLength(p.handle); });
                const int bytes = ManyMessageSize(size, static_cast<int>(&p - peers.data()) - stalling, flooding);
                for (; !p.stalled && p.received < messages && p.waiting >= bytes; p.waiting -= bytes) {
                    if (bytes == kManyMessage) row.plainCopies.push_back(plainCopy.Take());
                    const int read = Counted(&row, "NetWorkRecv", true, [&] { return NetWorkRecv(p.handle, message.data(), bytes); });
                    whole = whole && read == 0 &&
                            qztest::StreamSampleMatches(message.data(), bytes, static_cast<int64_t>(p.received) * bytes);
                    ++p.received;
                    --left;
                }
            }
        };
        // The stalled peers fill their share first, so the flood meets the bound; these
        // frames' calls count with the row's.
        const int64_t stallHeld = static_cast<int64_t>(stalling) * (kMaxFrameLength - kStallShort);
        const int64_t fillEnd = qztest::RealMilliseconds() + 10'000;
        while (connected && stalling > 0 && qztest::RealMilliseconds() < fillEnd) {
            frame();
            int64_t held = 0;
            for (const ManyPeer& p : peers)
                if (p.stalled) held += std::max(p.waiting, 0);
            row.stalledHeld = held;
            if (held >= stallHeld) break;
        }
        process.Go();
        const double start = Milliseconds(CLOCK_MONOTONIC);
        while (connected && whole && left > 0 && qztest::RealMilliseconds() < until) frame();
        const double elapsed = Milliseconds(CLOCK_MONOTONIC) - start;
        for (ManyPeer& p : peers)
            if (p.handle != -1) Counted(&row, "DisconnectSocket", false, [&] { return DisconnectSocket(p.handle); });
        LeaveLibraryLock();
        const bool sent = process.Finish();
        if (!connected || !whole || left > 0 || !sent) {
            const std::string error = label + ": " + (!connected ? "a connection failed" : !whole ? "a message came wrong" :
                                                      left > 0 ? std::to_string(left) + " messages did not come" :
                                                                 "a peer did not send all");
            state.SkipWithError(error.c_str());
            return;
        }
        row.seconds = elapsed / 1e3;
        state.SetIterationTime(elapsed / 1e3);
    }
    g_manyRows[label] = row;
    g_manyOrder.push_back(label);
    state.SetBytesProcessed(state.iterations() * flooding * messages * static_cast<int64_t>(kManyMessage));
}

// ---- downloads ------------------------------------------------------------------------------

const std::string& Response() {
    static const std::string response =
        "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(kTotal) + "\r\n\r\n" + std::string(kTotal, 'd');
    return response;
}

// One download to a file through the library's pump, timed from its start to its end.
void LibraryDownload(benchmark::State& state, bool timeCalls) {
    TheLibrary();
    Longest longest;
    Longest* timed = timeCalls ? &longest : nullptr;
    for (auto _ : state) {
        qztest::ScriptedPeer server;
        server.ServeHttp(Response()).Start();
        const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/big";
        EnterLibraryLock();
        const double start = Milliseconds(CLOCK_MONOTONIC);
        const int slot = Timed(timed, [&] {
            return StartHttpDownload(kHttpGet, url.c_str(), 0, "net_bench.bin", nullptr, nullptr, 0);
        });
        HttpDownloadStatus status{};
        while (slot != -1 && GetHttpDownloadStatus(slot, &status) == 0 && status.state == -1)
            Timed(timed, [] { return ProcessMessage(); });
        const double elapsed = Milliseconds(CLOCK_MONOTONIC) - start;
        CloseHttpDownload(slot);
        LeaveLibraryLock();
        if (slot == -1 || status.state != 0) {
            state.SkipWithError("the download failed");
            break;
        }
        state.SetIterationTime(elapsed / 1e3);
    }
    unlink("net_bench.bin");
    if (timeCalls) g_longestCalls["download"] = longest;
    state.SetBytesProcessed(state.iterations() * kTotal);
}

// curl's own transfer time in seconds, or -1.
double RunCurl(const std::string& url, const char* out) {
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    const char* argv[] = {"curl", "-s", "--http1.0", "-o", out, "-w", "%{time_total}", url.c_str(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "curl", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string text;
    char buffer[128];
    for (ssize_t got; pid != -1 && (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(got));
    close(pipeEnds[0]);
    if (pid == -1) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::strtod(text.c_str(), nullptr);
}

void BM_CurlDownload(benchmark::State& state) {
    for (auto _ : state) {
        qztest::ScriptedPeer server;
        server.ServeHttp(Response()).Start();
        const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/big";
        const double seconds = RunCurl(url, "curl_bench.bin");
        if (seconds <= 0) {
            state.SkipWithError("curl failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    unlink("curl_bench.bin");
    state.SetBytesProcessed(state.iterations() * kTotal);
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    if (argc >= 4 && std::strcmp(argv[1], kSenderFlag) == 0)
        return RunFramedSender(std::atoi(argv[2]), std::strcmp(argv[3], "timed") == 0);
    if (argc >= 6 && std::strcmp(argv[1], kManyPeersFlag) == 0)
        return RunManyPeers(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    if (!TheLibrary().started) {
        std::fprintf(stderr, "bench_net_transfer: the library did not start headless\n");
        return 1;
    }
    Response();
    // Each transfer is a run of its own, and the median of seven is compared: on a shared
    // machine single runs of either side vary by a factor of two.
    auto repeated = [](benchmark::internal::Benchmark* b) {
        b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true);
    };
    repeated(benchmark::RegisterBenchmark("BM_LibraryFramed", LibraryFramed, false));
    repeated(benchmark::RegisterBenchmark("BM_PosixFramed", BM_PosixFramed));
    repeated(benchmark::RegisterBenchmark("BM_LibraryDownload", LibraryDownload, false));
    repeated(benchmark::RegisterBenchmark("BM_CurlDownload", BM_CurlDownload));
    // The same transfers again, every library call timed.
    benchmark::RegisterBenchmark("BM_LibraryFramedCalls", LibraryFramed, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark("BM_LibraryDownloadCalls", LibraryDownload, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark("BM_LibraryLoopToSlowReader", LibraryLoopToSlowReader)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    // Flooding peers, messages each, stalled peers, message bytes (0: 10 to 100 by the peer).
    benchmark::RegisterBenchmark("BM_LibraryManyConnections", LibraryManyConnections)
        ->Args({8, 40, 0, kManyMessage})
        ->Args({32, 10, 0, kManyMessage})
        ->Args({64, 5, 0, kManyMessage})
        ->Args({128, 3, 3, kManyMessage})
        ->Args({128, 20'000, 0, 0})
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::Initialize(&argc, argv);
    qzbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // The figures a game cares about, beside their goals.
    const double framed = reporter.Time("BM_LibraryFramed/iterations:1/repeats:7/manual_time");
    const double posix = reporter.Time("BM_PosixFramed/iterations:1/repeats:7/manual_time");
    const double download = reporter.Time("BM_LibraryDownload/iterations:1/repeats:7/manual_time");
    const double curl = reporter.Time("BM_CurlDownload/iterations:1/repeats:7/manual_time");
    if (framed > 0 && posix > 0)
        std::printf("goal  framed 64 MiB in 64 KiB messages between processes, library time / POSIX pair's %6.2f  (goal: at most 1.25)\n",
                    framed / posix);
    // A sender queues at most the bound; a receiver whose caller reads as it goes takes
    // payload up to its hold, one socket call's bytes at a time. A ring's storage is its
    // capacity, at most twice what it has held and the slack.
    const int queueBound = kNetWorkRingBound;
    const int receiveBound = kNetWorkReceiveHold + kBytesPerSocketCall;
    std::printf("goal  peak ring bytes: receive %d stored in %d, send %d stored in %d  (goal: receive at most %d, send at most %d, "
                "storage at most twice that and %d)\n",
                g_receivePeak.stored, g_receivePeak.capacity, g_sendPeak.stored, g_sendPeak.capacity, receiveBound, queueBound,
                kRingSlack);
    if (download > 0 && curl > 0)
        std::printf("goal  64 MiB download to a file, library speed / curl's (its -w time_total)   %6.2f  (goal: at least 0.90)\n",
                    curl / download);
    std::printf("goal  64 MiB loop to a slow reader: %d sends refused, send ring peak %d stored in %d  (goal: none refused, "
                "at most %d stored)\n",
                g_slowLoop.refusals, g_slowLoop.sendPeak.stored, g_slowLoop.sendPeak.capacity, queueBound);
    if (g_slowLoop.longest.wall > 0) g_longestCalls["loop, slow reader"] = g_slowLoop.longest;
    for (const char* transfer : {"framed, receiver", "framed, sender", "download", "loop, slow reader"}) {
        if (g_longestCalls.count(transfer) == 0) continue;
        const Longest& longest = g_longestCalls[transfer];
        std::printf("goal  longest single call, %-16s %6.2f ms processor, %6.2f ms real  (goal: under 5 ms)\n", transfer,
                    longest.processor, longest.wall);
    }
    for (const std::string& label : g_manyOrder) {
        const ManyCalls& row = g_manyRows[label];
        std::printf("goal  longest call beyond its copy, %-22s %-20s %6.2f ms processor (%6.2f beyond), %6.2f ms real; "
                    "%d of %d calls over %.0f ms; flood %.2f s  (goal: under 5 ms)\n",
                    label.c_str(), row.longestName, row.longest.processor, row.beyondCopy, row.longest.wall, row.over,
                    row.calls, kCallGoalMs, row.seconds);
        std::vector<double> copies = row.copies, plain = row.plainCopies;
        std::sort(copies.begin(), copies.end());
        std::sort(plain.begin(), plain.end());
        if (!copies.empty() && !plain.empty())
            std::printf("      %s: a read's copy of a whole message, counted apart: median %.2f ms, longest %.2f (a plain copy of "
                        "bytes just through the kernel: median %.2f, longest %.2f)",
                        label.c_str(), copies[copies.size() / 2], copies.back(), plain[plain.size() / 2], plain.back());
        if (row.stalledHeld > 0)
            std::printf("; the stalled peers held %.1f MiB unread as the flood began", static_cast<double>(row.stalledHeld) / (1 << 20));
        std::printf("\n");
    }
    if (g_slowLoop.plainStep.wall > 0)
        std::printf("      longest step of a plain loop over the slow reader's span, no library call  %6.2f ms processor, %6.2f ms "
                    "real  (the machine's own stalls)\n",
                    g_slowLoop.plainStep.processor, g_slowLoop.plainStep.wall);
    // Ended here, not by the static's destructor: at exit the platform's per-thread state
    // is already gone.
    ApiTerminateLibrary();
    benchmark::Shutdown();
    return 0;
}
