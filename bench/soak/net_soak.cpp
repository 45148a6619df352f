// net_soak: a soak of the network layer's bound on received bytes, run for minutes.
//
//   net_soak mix|stallers|unread|kbstallers|abovefloor|turnslow [seconds, default 300] [log file]
//   SOAK_LATE=1 adds a line for each honest message delivered more than 10 s after its
//   last byte was sent (SOAK_LATE_MS=<ms>: more than that); SOAK_LATE=2 also prints, once a
//   message has waited 8 s past its last byte, the bound's state, its connection's account
//   and every waiting request (and each 10 s while one has waited 20 s from its first, its
//   last not sent, the bound's state and every ring of 4 MiB or more).
//   SOAK_PEER_CPUS=<first>-<last> moves the peers to those cores, so the kernel's work on
//   their sends (which an interrupt may charge to whichever thread runs on their core) is
//   not counted in the library's calls. SOAK_RINGS=1 prints, at each new peak of resident
//   memory beyond the committed bytes after the first 10 s, every receive ring of 4 MiB or
//   more of storage and its connection's account in the bound. SOAK_FAULTS=1 counts each
//   call's page faults and preemptions, for the log's line on each call over 5 ms, and the
//   time the machine's host took its core from it meanwhile (steal, as /proc/stat counts
//   it, in 10-ms ticks): a thread's processor time counts that time too.
//
// This process is the game: the library started headless, and one thread running frames
// (ProcessMessage, the accepts, then each connection's caller by its habit, napping a
// millisecond after a frame with nothing to do). A child forked before the library starts
// is its peers: plain POSIX sockets to the listener, a thread each, honest or hostile as
// the scenario says. For every message a peer writes, into shared memory, the times the
// sends of its first and of its last byte completed; the caller that gets the message
// whole takes its delay from them and checks every byte of it (each byte follows from the
// peer, the message's number and its offset, so the peers make their bytes as they go and
// never hold a whole message). The committed bytes, the process's resident memory and
// each library call's thread processor time are kept for the summary at the end.
//
// Honest peers send each message at 1 MB/s or more on average from its first byte and
// never pause 4 s within one; the bound promises never to close them. Hostile peers stall,
// trickle, send below or just above the bound's floor, or send a header only, and come
// back 1-3 s after they are closed or done. Who closed a connection is told by its peer:
// it sees the close while it sends or waits, or ends the connection itself.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "QzWinNetBound.h"
#include "soak_library.h"


namespace {

static_assert(std::endian::native == std::endian::little, "the payload's words are laid out little-endian");

constexpr int64_t kLargest = kMaxFrameLength;
constexpr int64_t kLateMilliseconds = 10'000;
constexpr int64_t kProgressMilliseconds = 10'000;
constexpr double kSlowCallMilliseconds = 5;
// Messages one connection's caller takes in one frame at most, as a game's loop would.
constexpr int kMessagesPerFrame = 16;
// The bytes one send of a peer asks for, and what a peer's thread makes them in.
constexpr int kChunk = 256 * 1024;
// Each message begins with its peer, its number and its length, 4 bytes each.
constexpr int kPayloadHeader = 12;
constexpr int kMostPeers = 128;
// Stamps kept per peer: a stamp is reused that many messages later, long after it was read.
constexpr uint32_t kStampsPerPeer = 1 << 16;

int64_t NowNanoseconds(clockid_t clock = CLOCK_MONOTONIC) {
    timespec now;
    clock_gettime(clock, &now);
    return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}
double Milliseconds(int64_t nanoseconds) { return static_cast<double>(nanoseconds) / 1e6; }
double MiB(int64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// ---- the scenarios ---------------------------------------------------------------------------

enum class Kind : uint8_t {
    Honest,       // messages back to back, by its pace
    Stream,       // the small stream: a message of a fixed size every period
    Unread,       // 1-MB messages at full speed that its caller never reads
    Staller,      // a random part of a message of up to 64 MiB, then nothing
    Trickler,     // 10-100 KB/s
    BelowFloor,   // 200 KB/s
    AboveFloor,   // 400-500 KB/s
    HeaderOnly,   // a frame header, then nothing
    DeepStaller,  // 1 kB to all but a few kB of a 64-MiB message, then nothing
    HalfStaller,  // 32 MiB of a 64-MiB message, then nothing; never comes back
    KbStaller,    // 1 kB of a 64-MiB message, then nothing; never comes back
};
constexpr const char* kKindNames[] = {
    "honest", "stream", "unread", "staller", "trickler", "below-floor", "above-floor", "header-only", "deep-staller", "half-staller", "kb-staller",
};
constexpr int kKinds = sizeof kKindNames / sizeof kKindNames[0];
const char* NameOf(Kind kind) { return kKindNames[static_cast<int>(kind)]; }
bool IsHonest(Kind kind) { return kind == Kind::Honest || kind == Kind::Stream; }

// Full speed; 1.2-4 MB/s; bursts with pauses of 1-3 s; or 8 MiB at full speed, a pause of
// 3 s, and the rest at 0.95 MB/s (1.07 MB/s from the first byte of a 48-MiB message).
enum class Pace : uint8_t { Full, Paced, Bursts, TurnSlow };

// How the caller waits for a message whose length a peek of its first bytes told:
// length queries until it is all there, then one read; reads of the whole length until
// one succeeds; peeks of the whole length until one succeeds, then the read; reads of
// pieces of kCallerPiece bytes (the last what is left), each until it succeeds; or never.
enum class Habit : uint8_t { Length, Whole, Peek, Pieces, Never };
constexpr const char* kHabitNames[] = {"length", "whole", "peek", "pieces", "never"};
// Larger than the receive hold, as a caller of large messages reads them.
constexpr int kCallerPiece = 3 * 1024 * 1024;
const char* NameOf(Habit habit) { return kHabitNames[static_cast<int>(habit)]; }

struct PeerPlan {
    Kind kind;
    Habit habit;
    Pace pace = Pace::Full;
    int64_t size = 0;  // a fixed message length; 0: drawn for each message
    int periodMs = 0;  // the small stream's
    bool returns = true;  // connects again once closed or done
};

struct Scenario {
    std::string name;
    std::vector<PeerPlan> peers;
    bool HasLargestHonest() const {
        for (const PeerPlan& p : peers)
            if (p.kind == Kind::Honest && p.size == kLargest) return true;
        return false;
    }
};

// Honest peers take the caller habits in turn, hostile ones too; the small stream is read
// by whole reads.
class PlanBuilder {
public:
    void Honest(int count, Pace pace, int64_t size = 0) {
        for (int i = 0; i < count; ++i) peers.push_back({Kind::Honest, NextHabit(honest_), pace, size});
    }
    void Hostile(int count, Kind kind, bool returns = true) {
        for (int i = 0; i < count; ++i) peers.push_back({kind, NextHabit(hostile_), Pace::Full, 0, 0, returns});
    }
    void Unread(int count) {
        for (int i = 0; i < count; ++i) peers.push_back({Kind::Unread, Habit::Never, Pace::Full, 1'000'000});
    }
    void SmallStream() {
        const struct {
            int size, periodMs;
        } streams[] = {{100'000, 20}, {10'000, 10}, {1'000'000, 100}};
        for (const auto& s : streams)
            for (int i = 0; i < 4; ++i) peers.push_back({Kind::Stream, Habit::Whole, Pace::Full, s.size, s.periodMs});
    }
    std::vector<PeerPlan> peers;

private:
    static Habit NextHabit(int& turn) { return static_cast<Habit>(turn++ % 4); }
    int honest_ = 0, hostile_ = 0;
};

bool MakeScenario(std::string_view name, Scenario* out) {
    PlanBuilder b;
    if (name == "mix") {
        b.Honest(8, Pace::Full);
        b.Honest(2, Pace::Paced);
        b.Honest(2, Pace::Bursts);
        for (Kind kind : {Kind::Staller, Kind::Trickler, Kind::BelowFloor, Kind::AboveFloor, Kind::HeaderOnly}) b.Hostile(4, kind);
        b.Hostile(4, Kind::DeepStaller);
        b.SmallStream();
    } else if (name == "stallers" || name == "kbstallers") {
        b.Hostile(100, name == "stallers" ? Kind::HalfStaller : Kind::KbStaller, false);
        b.Honest(2, Pace::Full, kLargest);
        b.SmallStream();
    } else if (name == "abovefloor") {
        // A hundred peers just above the floor send largest messages to callers of length
        // queries, beside honest ones whose callers wait the same way.
        for (int i = 0; i < 100; ++i) b.peers.push_back({Kind::AboveFloor, Habit::Length, Pace::Full, kLargest});
        for (const int64_t size : {kLargest, kLargest, int64_t{16} << 20, int64_t{16} << 20}) b.peers.push_back({Kind::Honest, Habit::Length, Pace::Full, size});
        b.SmallStream();
    } else if (name == "turnslow") {
        // Twenty peers whose messages turn slow after a pause, beside honest ones at full speed.
        b.Honest(20, Pace::TurnSlow, int64_t{48} << 20);
        b.Honest(2, Pace::Full, kLargest);
        b.SmallStream();
    } else if (name == "unread") {
        b.Unread(96);
        b.SmallStream();
    } else {
        return false;
    }
    out->name = name;
    out->peers = std::move(b.peers);
    return static_cast<int>(out->peers.size()) <= kMostPeers;
}

// ---- what both processes share ---------------------------------------------------------------

// A message's times, in nanoseconds of CLOCK_MONOTONIC (0: not yet): the sends of its first
// and of its last byte completed. `seq` says which message of the peer's they belong to.
struct Stamp {
    std::atomic<uint32_t> seq;
    std::atomic<int64_t> firstByte;
    std::atomic<int64_t> lastByte;
};
static_assert(std::atomic<int64_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free,
              "atomics in shared memory must not need a lock");

// A peer's own account of its connections.
struct PeerBook {
    std::atomic<int32_t> connections;
    std::atomic<int32_t> closedByServer;  // it saw the close while it sent or waited
    std::atomic<int32_t> endedByItself;   // it was done and closed
    std::atomic<int64_t> messagesSent;
    // The last close it saw: the message then in progress, the bytes of it sent, and when.
    std::atomic<uint32_t> closedSeq;
    std::atomic<int64_t> closedSent;
    std::atomic<int64_t> closedAt;
};

struct Shared {
    std::atomic<int32_t> port;  // the listener's, once the library listens
    std::atomic<int32_t> stop;
    PeerBook books[kMostPeers];
    Stamp stamps[];  // kStampsPerPeer per peer
};

class SharedMemory {
public:
    // Made before the fork: the child inherits the mapping.
    bool Create(int peers) {
        name_ = "/netsoak_" + std::to_string(getpid());
        const int fd = shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd == -1) return false;
        size_ = sizeof(Shared) + sizeof(Stamp) * kStampsPerPeer * static_cast<size_t>(peers);
        void* at = ftruncate(fd, static_cast<off_t>(size_)) == 0 ? mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                                                                  : MAP_FAILED;
        close(fd);
        if (at == MAP_FAILED) {
            Remove();
            return false;
        }
        shared_ = static_cast<Shared*>(at);
        return true;
    }
    void Remove() {
        if (!name_.empty()) shm_unlink(name_.c_str());
        name_.clear();
    }
    Shared* get() const { return shared_; }
    Stamp& StampOf(int peer, uint32_t seq) const {
        return shared_->stamps[static_cast<size_t>(peer) * kStampsPerPeer + (seq % kStampsPerPeer)];
    }

private:
    std::string name_;
    size_t size_ = 0;
    Shared* shared_ = nullptr;
};

// ---- the payload -----------------------------------------------------------------------------

struct MessageId {
    uint32_t peer, seq, length;
};

uint64_t Mix(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The payload after the header is a stream of words keyed by (peer, seq): any byte can be
// made, or checked, on its own.
class Pattern {
public:
    explicit Pattern(MessageId id) : id_(id), key_(Mix((uint64_t{id.peer} << 32 | id.seq) + 0x5EED)) {}
    uint8_t Byte(int64_t offset) const {
        if (offset < kPayloadHeader) {
            const uint32_t fields[] = {id_.peer, id_.seq, id_.length};
            return static_cast<uint8_t>(fields[offset / 4] >> (8 * (offset % 4)));
        }
        return static_cast<uint8_t>(Word(offset >> 3) >> (8 * (offset & 7)));
    }
    uint64_t Word(int64_t index) const { return Mix(key_ + static_cast<uint64_t>(index) * 0x9E3779B97F4A7C15ull); }

    // The payload bytes [from, from + n).
    void Fill(uint8_t* out, int64_t from, int64_t n) const {
        int64_t at = from;
        const int64_t end = from + n;
        for (; at < end && (at < kPayloadHeader || (at & 7) != 0); ++at) *out++ = Byte(at);
        for (; at + 8 <= end; at += 8, out += 8) {
            const uint64_t word = Word(at >> 3);
            std::memcpy(out, &word, 8);
        }
        for (; at < end; ++at) *out++ = Byte(at);
    }
    // The wire bytes [from, from + n): the 4-byte little-endian frame length, then the payload.
    void FillWire(uint8_t* out, int64_t from, int64_t n) const {
        for (; n > 0 && from < kFrameHeaderSize; --n, ++from) *out++ = static_cast<uint8_t>(id_.length >> (8 * from));
        if (n > 0) Fill(out, from - kFrameHeaderSize, n);
    }
    // How many of the message's bytes differ from what its peer sent: of all of them, or of
    // the n from `from` on, which `in` holds.
    int64_t WrongBytes(const uint8_t* in) const { return WrongBytes(in, 0, id_.length); }
    int64_t WrongBytes(const uint8_t* in, int64_t from, int64_t n) const {
        int64_t wrong = 0, at = from;
        const int64_t end = from + n;
        for (; at < end && (at < kPayloadHeader || (at & 7) != 0); ++at) wrong += in[at - from] != Byte(at);
        for (; at + 8 <= end; at += 8) {
            uint64_t word;
            std::memcpy(&word, in + (at - from), 8);
            if (const uint64_t differs = word ^ Word(at >> 3); differs != 0)
                for (int b = 0; b < 8; ++b) wrong += ((differs >> (8 * b)) & 0xFF) != 0;
        }
        for (; at < end; ++at) wrong += in[at - from] != Byte(at);
        return wrong;
    }

private:
    MessageId id_;
    uint64_t key_;
};

volatile sig_atomic_t g_interrupted = 0;
void OnInterrupt(int) { g_interrupted = 1; }

// ---- the peers' process ----------------------------------------------------------------------

class Peer {
public:
    Peer(int id, const PeerPlan& plan, const SharedMemory& memory)
        : id_(id), plan_(plan), memory_(memory), book_(memory.get()->books[id]),
          random_(0x50AC0000ull + static_cast<uint64_t>(id) * 7919), chunk_(kChunk) {}

    void Run() {
        for (;;) {
            if (Stopped()) return;
            fd_ = Connect(memory_.get()->port.load());
            if (fd_ == -1) {
                if (WaitUntil(NowNanoseconds() + 100'000'000) == Waited::Stopped) return;
                continue;
            }
            book_.connections.fetch_add(1);
            const Outcome outcome = Converse();
            close(fd_);
            fd_ = -1;
            if (outcome == Outcome::Stopped) return;
            if (outcome == Outcome::Closed) book_.closedByServer.fetch_add(1);
            if (outcome == Outcome::Ended) book_.endedByItself.fetch_add(1);
            if (!plan_.returns) return;
            const int64_t back = Draw(1'000, 3'000) * 1'000'000;
            if (WaitUntil(NowNanoseconds() + back) == Waited::Stopped) return;
        }
    }

private:
    enum class Outcome { Done, Ended, Closed, Stopped };
    enum class Waited { Due, Closed, Stopped };

    struct Outgoing {
        MessageId id;
        int64_t sent = 0;  // wire bytes, the frame header's included
        int64_t Wire() const { return kFrameHeaderSize + int64_t{id.length}; }
    };

    static int Connect(int port) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd == -1) return -1;
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    bool Stopped() const { return memory_.get()->stop.load(std::memory_order_relaxed) != 0; }
    int64_t Draw(int64_t low, int64_t high) { return std::uniform_int_distribution<int64_t>(low, high)(random_); }
    int64_t DrawLog(int64_t low, int64_t high) {
        const double e = std::uniform_real_distribution<double>(std::log(static_cast<double>(low)), std::log(static_cast<double>(high)))(random_);
        return std::clamp<int64_t>(std::llround(std::exp(e)), low, high);
    }

    // Sleeps until `until` (nanoseconds), waking for the stop; with a connection, ends early
    // when the server closes it (the server never sends, so anything readable is its close).
    Waited WaitUntil(int64_t until) {
        for (;;) {
            if (Stopped()) return Waited::Stopped;
            const int64_t left = until - NowNanoseconds();
            if (left <= 0) return Waited::Due;
            const int ms = static_cast<int>(std::min<int64_t>(left / 1'000'000 + 1, 200));
            if (fd_ == -1) {
                usleep(static_cast<useconds_t>(ms) * 1000);
                continue;
            }
            pollfd one = {fd_, POLLIN | POLLRDHUP, 0};
            if (poll(&one, 1, ms) > 0 && one.revents != 0) return Waited::Closed;
        }
    }

    Outcome Closed(const Outgoing& m) {
        book_.closedSeq.store(m.id.seq);
        book_.closedSent.store(m.sent);
        book_.closedAt.store(NowNanoseconds());
        return Outcome::Closed;
    }

    Outgoing Begin(int64_t length) { return {{static_cast<uint32_t>(id_), seq_++, static_cast<uint32_t>(length)}}; }

    // Sends the message's wire bytes up to `upTo`: at `rate` bytes a second from its first
    // byte (0: as fast as the socket takes them), with pauses of 1-3 s between bursts where
    // `bursts` says, each only once the message is far enough ahead of 1 MB/s to keep above
    // it after the pause. Stamps the first byte's send and, once all is sent, the last's.
    Outcome Send(Outgoing& m, int64_t upTo, double rate = 0, bool bursts = false) {
        const Pattern pattern(m.id);
        Stamp& stamp = memory_.StampOf(id_, m.id.seq);
        int64_t firstAt = 0;
        // A rate counts from this call's first send: a message may go on at another.
        int64_t paceFrom = 0;
        const int64_t sentBefore = m.sent;
        int pauses = 0;
        int64_t pause = Draw(1'000, 3'000) * 1'000'000;
        while (m.sent < upTo) {
            if (Stopped()) return Outcome::Stopped;
            int64_t n = std::min<int64_t>(upTo - m.sent, kChunk);
            if (rate > 0) {
                n = std::min<int64_t>(n, std::max<int64_t>(1024, static_cast<int64_t>(rate / 50)));
                if (paceFrom != 0) {
                    const int64_t due = paceFrom + static_cast<int64_t>(static_cast<double>(m.sent - sentBefore) / rate * 1e9);
                    if (const Waited w = WaitUntil(due); w != Waited::Due) return w == Waited::Closed ? Closed(m) : Outcome::Stopped;
                }
            }
            pattern.FillWire(chunk_.data(), m.sent, n);
            for (int64_t done = 0; done < n;) {
                const ssize_t sent = send(fd_, chunk_.data() + done, static_cast<size_t>(n - done), MSG_NOSIGNAL);
                if (sent < 0 && errno == EINTR) continue;
                if (sent <= 0) return Closed(m);
                if (m.sent == 0 && done == 0) {
                    firstAt = NowNanoseconds();
                    stamp.lastByte.store(0);
                    stamp.firstByte.store(firstAt);
                    stamp.seq.store(m.id.seq, std::memory_order_release);
                }
                if (paceFrom == 0) paceFrom = m.sent == 0 ? firstAt : NowNanoseconds();
                done += sent;
            }
            m.sent += n;
            if (bursts && pauses < 3 && m.sent < upTo) {
                const double secondsAfterPause = Milliseconds(NowNanoseconds() - firstAt + pause) / 1e3;
                if (static_cast<double>(m.sent) >= 1.25e6 * secondsAfterPause) {
                    if (const Waited w = WaitUntil(NowNanoseconds() + pause); w != Waited::Due)
                        return w == Waited::Closed ? Closed(m) : Outcome::Stopped;
                    ++pauses;
                    pause = Draw(1'000, 3'000) * 1'000'000;
                }
            }
        }
        if (m.sent == m.Wire()) {
            stamp.lastByte.store(NowNanoseconds());
            book_.messagesSent.fetch_add(1);
        }
        return Outcome::Done;
    }

    // Sends `part` payload bytes of the message (its header whole), then waits for the close.
    Outcome SendAndStall(int64_t length, int64_t part) {
        Outgoing m = Begin(length);
        if (const Outcome o = Send(m, kFrameHeaderSize + part); o != Outcome::Done) return o;
        const Waited w = WaitUntil(INT64_MAX);
        return w == Waited::Closed ? Closed(m) : Outcome::Stopped;
    }

    Outcome SendWhole(int64_t length, double rate = 0, bool bursts = false) {
        Outgoing m = Begin(length);
        return Send(m, m.Wire(), rate, bursts);
    }

    Outcome SendTurningSlow(int64_t length) {
        Outgoing m = Begin(length);
        if (const Outcome o = Send(m, std::min<int64_t>(m.Wire(), int64_t{8} << 20)); o != Outcome::Done) return o;
        if (const Waited w = WaitUntil(NowNanoseconds() + 3'000'000'000); w != Waited::Due) return w == Waited::Closed ? Closed(m) : Outcome::Stopped;
        return Send(m, m.Wire(), 950'000);
    }

    // One connection, as the peer's kind behaves on it.
    Outcome Converse() {
        switch (plan_.kind) {
        case Kind::Honest:
        case Kind::Unread:
            for (;;) {
                const int64_t length = plan_.size > 0 ? plan_.size : DrawLog(1'000, kLargest);
                if (plan_.pace == Pace::TurnSlow) {
                    if (const Outcome o = SendTurningSlow(length); o != Outcome::Done) return o;
                    continue;
                }
                const double rate = plan_.pace == Pace::Paced ? static_cast<double>(Draw(1'200'000, 4'000'000)) : 0;
                if (const Outcome o = SendWhole(length, rate, plan_.pace == Pace::Bursts); o != Outcome::Done) return o;
            }
        case Kind::Stream: {
            const int64_t from = NowNanoseconds();
            for (int64_t k = 0;; ++k) {
                if (const Waited w = WaitUntil(from + k * plan_.periodMs * 1'000'000); w != Waited::Due)
                    return w == Waited::Closed ? Closed(Outgoing{{static_cast<uint32_t>(id_), seq_, static_cast<uint32_t>(plan_.size)}})
                                               : Outcome::Stopped;
                if (const Outcome o = SendWhole(plan_.size); o != Outcome::Done) return o;
            }
        }
        case Kind::Staller: {
            const int64_t length = DrawLog(1'000, kLargest);
            return SendAndStall(length, Draw(kPayloadHeader, length - 1));
        }
        case Kind::Trickler:
        case Kind::BelowFloor:
        case Kind::AboveFloor: {
            const double rate = plan_.kind == Kind::Trickler  ? static_cast<double>(Draw(10'000, 100'000))
                                : plan_.kind == Kind::BelowFloor ? 200'000.0
                                                                 : static_cast<double>(Draw(400'000, 500'000));
            const Outcome o = SendWhole(plan_.size > 0 ? plan_.size : DrawLog(1'000, kLargest), rate);
            return o == Outcome::Done ? Outcome::Ended : o;
        }
        case Kind::HeaderOnly: return SendAndStall(DrawLog(1'000, kLargest), 0);
        case Kind::DeepStaller: {
            const int64_t shortBy = Draw(2'000, 8'000);
            return SendAndStall(kLargest, Draw(1'000, kLargest - shortBy));
        }
        case Kind::HalfStaller: return SendAndStall(kLargest, kLargest / 2);
        case Kind::KbStaller: return SendAndStall(kLargest, 1'024);
        }
        return Outcome::Stopped;
    }

    const int id_;
    const PeerPlan& plan_;
    const SharedMemory& memory_;
    PeerBook& book_;
    std::mt19937_64 random_;
    std::vector<uint8_t> chunk_;
    int fd_ = -1;
    uint32_t seq_ = 0;
};

// The child: a thread a peer, once the listener's port is there. It ends with its parent.
[[noreturn]] void RunPeers(const Scenario& scenario, const SharedMemory& memory, pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
    if (const char* cpus = std::getenv("SOAK_PEER_CPUS")) {
        int first = 0, last = 0;
        if (std::sscanf(cpus, "%d-%d", &first, &last) == 2 && first >= 0 && first <= last && last < CPU_SETSIZE) {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int cpu = first; cpu <= last; ++cpu) CPU_SET(cpu, &set);
            sched_setaffinity(0, sizeof set, &set);
        }
    }
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_DFL);
    while (memory.get()->port.load() == 0) {
        if (memory.get()->stop.load() != 0) _exit(0);
        usleep(1000);
    }
    std::vector<std::thread> threads;
    for (int id = 0; id < static_cast<int>(scenario.peers.size()); ++id)
        threads.emplace_back([&scenario, &memory, id] { Peer(id, scenario.peers[static_cast<size_t>(id)], memory).Run(); });
    for (std::thread& t : threads) t.join();
    _exit(0);
}

// ---- the game's side -------------------------------------------------------------------------

class Report {
public:
    explicit Report(const char* path) : file_(path != nullptr ? std::fopen(path, "w") : nullptr) {}
    ~Report() {
        if (file_ != nullptr) std::fclose(file_);
    }
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;
    bool failed(const char* path) const { return path != nullptr && file_ == nullptr; }

    // To the log file, and to standard output unless `logOnly`.
    void __attribute__((format(printf, 3, 4))) Line(bool logOnly, const char* format, ...) {
        char text[1024];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        if (!logOnly) {
            std::printf("%s\n", text);
            std::fflush(stdout);
        }
        if (file_ != nullptr) {
            std::fprintf(file_, "%s\n", text);
            std::fflush(file_);
        }
    }

private:
    std::FILE* file_;
};

enum CallKind { kPump, kAccept, kRecv, kPeek, kLength, kState, kDisconnect, kCallKinds };
constexpr const char* kCallNames[] = {"ProcessMessage",      "GetNextAcceptedNetWork", "NetWorkRecv",     "NetWorkRecvToPeek",
                                      "GetNetWorkDataLength", "GetNetWorkAcceptState",  "DisconnectSocket"};

// A kind of call's record: its longest in the thread's processor time and in real time, and
// for reads the longest beyond the copy into the caller's buffer (as the library measured
// that copy); and how many took over kSlowCallMilliseconds.
struct CallBook {
    int64_t calls = 0;
    double cpu = 0, wall = 0, beyondCopy = 0;
    int64_t over = 0, overBeyondCopy = 0;
};

struct Connection {
    int handle = -1;
    int peer = -1;  // known from the first message's header
    Habit habit = Habit::Peek;
    MessageId next{};  // next.length 0: not peeked yet
    int64_t acceptedAt = 0;
    int64_t messages = 0;
    int64_t lastSeq = -1;
    // A caller of pieces: the bytes of the next message read so far, and the wrong ones.
    int64_t pieceAt = 0, pieceWrong = 0;
};

struct Delivered {
    int peer;
    uint32_t seq;
    double fromFirst, fromLast;  // ms
};

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t at = static_cast<size_t>(std::ceil(p * static_cast<double>(values.size()))) - (p > 0 ? 1 : 0);
    return values[std::min(at, values.size() - 1)];
}

// With SOAK_FAULTS set: what the host took of the caller's core (the steal that /proc/stat
// counts), sampled every 2 ms by a thread on another core, so that a slow call's line can
// say how much of its processor time was not the process's.
class StealWatch {
public:
    StealWatch() {
        if (std::getenv("SOAK_FAULTS") == nullptr) return;
        cpu_ = sched_getcpu();
        if (cpu_ < 0 || Read() < 0) return;
        thread_ = std::thread([this] { Watch(); });
    }
    ~StealWatch() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
    }
    StealWatch(const StealWatch&) = delete;
    StealWatch& operator=(const StealWatch&) = delete;

    // The steal ticks counted on the caller's core from before `from` to after `to`
    // (nanoseconds of CLOCK_MONOTONIC), waiting up to 10 ms for a sample past `to`; -1 when
    // not watched or no sample brackets them.
    int64_t TicksBetween(int64_t from, int64_t to) const {
        if (!thread_.joinable()) return -1;
        for (int waited = 0; waited < 10 && last_.load() < to; ++waited) usleep(1000);
        int64_t before = -1, after = -1;
        for (const Sample& sample : samples_) {
            // A sample rewritten while read is skipped.
            const int64_t at = sample.at.load(), ticks = sample.ticks.load();
            if (at == 0 || sample.at.load() != at) continue;
            if (at <= from && (before < 0 || ticks > before)) before = ticks;
            if (at >= to && (after < 0 || ticks < after)) after = ticks;
        }
        return before >= 0 && after >= 0 ? after - before : -1;
    }

private:
    struct Sample {
        std::atomic<int64_t> at{0}, ticks{0};
    };
    // The core's steal ticks, or -1.
    int64_t Read() const {
        std::FILE* stat = std::fopen("/proc/stat", "r");
        if (stat == nullptr) return -1;
        char line[512];
        const std::string name = "cpu" + std::to_string(cpu_) + " ";
        int64_t steal = -1;
        while (std::fgets(line, sizeof line, stat) != nullptr) {
            if (std::strncmp(line, name.c_str(), name.size()) != 0) continue;
            long long f[8];
            if (std::sscanf(line + name.size(), "%lld %lld %lld %lld %lld %lld %lld %lld", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6],
                            &f[7]) == 8)
                steal = f[7];
            break;
        }
        std::fclose(stat);
        return steal;
    }
    void Watch() {
        // Anywhere but the caller's core, which it would take time from.
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu = 0; cpu < std::min(CPU_SETSIZE, static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN))); ++cpu)
            if (cpu != cpu_) CPU_SET(cpu, &set);
        sched_setaffinity(0, sizeof set, &set);
        for (size_t next = 0; !stop_.load(); next = (next + 1) % kSamples) {
            const int64_t ticks = Read();
            const int64_t at = NowNanoseconds();
            samples_[next].at.store(0);
            samples_[next].ticks.store(ticks);
            samples_[next].at.store(at);
            last_.store(at);
            usleep(2000);
        }
    }
    static constexpr size_t kSamples = 64;
    int cpu_ = -1;
    std::array<Sample, kSamples> samples_;
    std::atomic<int64_t> last_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class Soak {
public:
    Soak(const Scenario& scenario, const SharedMemory& memory, Report& report, int64_t seconds)
        : scenario_(scenario), memory_(memory), report_(report), seconds_(seconds), buffer_(static_cast<size_t>(kLargest)),
          reportLate_(std::getenv("SOAK_LATE") != nullptr && std::string_view(std::getenv("SOAK_LATE")) != "0"),
          lastDelivered_(scenario.peers.size(), -1) {}

    // Runs frames for the scenario's time, or until interrupted; false when the peers' process
    // ended first (it has been waited for).
    bool Run(pid_t peers) {
        from_ = NowNanoseconds();
        const int64_t end = from_ + seconds_ * 1'000'000'000;
        int64_t nextProgress = from_ + kProgressMilliseconds * 1'000'000, nextSample = 0, nextLateCheck = 0;
        int64_t frameFrom = NowNanoseconds();
        while (!g_interrupted && NowNanoseconds() < end) {
            Frame();
            const int64_t now = NowNanoseconds();
            if (now >= nextSample) {
                SampleMemory();
                nextSample = now + 10'000'000;
            }
            if (dumpLate_ && now >= nextLateCheck) {
                DumpLate(now);
                DumpStarved(now);
                nextLateCheck = now + 500'000'000;
            }
            if (now >= nextProgress) {
                Progress();
                nextProgress += kProgressMilliseconds * 1'000'000;
                if (waitpid(peers, nullptr, WNOHANG) == peers) {
                    report_.Line(false, "the peers' process ended early");
                    ran_ = NowNanoseconds() - from_;
                    return false;
                }
            }
            // A frame quicker than a pass's budget found nothing left to go on with: nap.
            if (NowNanoseconds() - frameFrom < soaklib::PassBudgetMicroseconds() * 1000) usleep(1000);
            frameFrom = NowNanoseconds();
        }
        ran_ = NowNanoseconds() - from_;
        return true;
    }

    void Final(double endMilliseconds) {
        // The peers' own books, as they stood when the run ended.
        int64_t closedByKind[kKinds] = {}, endedByKind[kKinds] = {};
        int64_t hostileClosed = 0, peerSawHonestClosed = 0, connections = 0;
        for (int id = 0; id < static_cast<int>(scenario_.peers.size()); ++id) {
            const PeerBook& book = memory_.get()->books[id];
            const Kind kind = scenario_.peers[static_cast<size_t>(id)].kind;
            closedByKind[static_cast<int>(kind)] += book.closedByServer.load();
            endedByKind[static_cast<int>(kind)] += book.endedByItself.load();
            connections += book.connections.load();
            if (IsHonest(kind)) {
                peerSawHonestClosed += book.closedByServer.load();
                if (book.closedByServer.load() > 0)
                    report_.Line(false, "HONEST CLOSED (as its peer saw it) peer=%d kind=%s closes=%d last: seq=%u sent=%lld B at %.1f s",
                                 id, NameOf(kind), book.closedByServer.load(), book.closedSeq.load(),
                                 static_cast<long long>(book.closedSent.load()), Milliseconds(book.closedAt.load() - from_) / 1e3);
            } else {
                hostileClosed += book.closedByServer.load();
            }
        }
        std::string byKind, endedText;
        for (int k = 0; k < kKinds; ++k) {
            if (!IsHonest(static_cast<Kind>(k)) && closedByKind[k] > 0)
                byKind += std::string(byKind.empty() ? "" : ", ") + kKindNames[k] + " " + std::to_string(closedByKind[k]);
            if (endedByKind[k] > 0)
                endedText += std::string(endedText.empty() ? "" : ", ") + kKindNames[k] + " " + std::to_string(endedByKind[k]);
        }
        std::string lostText;
        for (int k = 0; k <= kKinds; ++k)
            if (lost_[k] > 0)
                lostText += std::string(lostText.empty() ? "" : ", ") + (k == kKinds ? "before its first header" : kKindNames[k]) +
                            " " + std::to_string(lost_[k]);

        Report& r = report_;
        r.Line(false, "==== FINAL %s %.0f s: %lld frames, %lld connections made by the peers", scenario_.name.c_str(),
               Milliseconds(ran_) / 1e3, static_cast<long long>(frames_), static_cast<long long>(connections));
        r.Line(false, "honest messages delivered: %zu (%lld bytes), small stream %zu; hostile peers' messages delivered whole: %lld",
               honestDelays_.size(), static_cast<long long>(honestBytes_), streamDelays_.size(), static_cast<long long>(hostileDelivered_));
        r.Line(false, "late (>10 s after the last byte): %lld", static_cast<long long>(late_));
        OldestWaiting();
        r.Line(false, "delay from the last byte, honest: p50 %.1f ms, p99 %.1f ms, max %.1f ms", Percentile(honestDelays_, 0.5),
               Percentile(honestDelays_, 0.99), Percentile(honestDelays_, 1));
        r.Line(false, "small stream delay: max %.1f ms (p50 %.1f ms, p99 %.1f ms)", Percentile(streamDelays_, 1),
               Percentile(streamDelays_, 0.5), Percentile(streamDelays_, 0.99));
        if (scenario_.HasLargestHonest()) {
            std::vector<double> first, last;
            for (const Delivered& d : largest_) {
                first.push_back(d.fromFirst / 1e3);
                last.push_back(d.fromLast);
            }
            if (largest_.empty())
                r.Line(false, "64-MiB honest messages delivered: 0");
            else
                r.Line(false, "64-MiB honest messages delivered: %zu; from their first byte: min %.2f s, p50 %.2f s, max %.2f s; from the last: max %.1f ms",
                       largest_.size(), Percentile(first, 0), Percentile(first, 0.5), Percentile(first, 1), Percentile(last, 1));
        }
        r.Line(false, "hostile closed: %lld (by the library, as their peers saw it: %s)", static_cast<long long>(hostileClosed),
               byKind.empty() ? "none" : byKind.c_str());
        r.Line(false, "  peers that ended their own connections: %s; connections the caller found lost: %s",
               endedText.empty() ? "none" : endedText.c_str(), lostText.empty() ? "none" : lostText.c_str());
        r.Line(false, "honest closed: %lld (caller's view), %lld (peers' view)", static_cast<long long>(honestLost_),
               static_cast<long long>(peerSawHonestClosed));
        r.Line(false, "wrong bytes: %lld (in %lld messages); bad headers %lld; messages out of order %lld; refused reads %lld",
               static_cast<long long>(wrongBytes_), static_cast<long long>(wrongMessages_), static_cast<long long>(badHeaders_),
               static_cast<long long>(outOfOrder_), static_cast<long long>(refusedReads_));
        r.Line(false, "max committed: %lld B (%.1f MiB) of %lld (%.0f MiB)%s", static_cast<long long>(maxCommitted_), MiB(maxCommitted_),
               static_cast<long long>(kNetWorkProcessBound), MiB(kNetWorkProcessBound),
               maxCommitted_ <= kNetWorkProcessBound ? "" : "  OVER THE BOUND");
        r.Line(false, "peak resident: %.1f MiB, %.1f MiB at the start; beyond the start and the committed bytes: peak %.1f MiB, mean %.1f MiB",
               MiB(peakResident_), MiB(startResident_), MiB(peakBeyondCommitted_),
               MiB(memorySamples_ > 0 ? beyondCommittedSum_ / memorySamples_ : 0));
        if (peakBeyondCommitted_ > 0)
            r.Line(false, "  at that peak (%.1f s): committed %.1f MiB, rings %.1f MiB of bytes in %.1f MiB of storage, heap free %.1f MiB",
               atPeakSecond_, MiB(atPeakCommitted_), MiB(atPeak_.ringBytes), MiB(atPeak_.ringStorage), MiB(atPeak_.heapFree));
        r.Line(false, "longest single call, thread processor time (and real time); calls over %.0f ms:", kSlowCallMilliseconds);
        for (int k = 0; k < kCallKinds; ++k) {
            const CallBook& c = calls_[k];
            const bool reads = k == kRecv || k == kPeek;
            char beyond[128] = "";
            if (reads)
                std::snprintf(beyond, sizeof beyond, "; beyond its copy %.2f ms, over %.0f ms %lld", c.beyondCopy, kSlowCallMilliseconds,
                              static_cast<long long>(c.overBeyondCopy));
            r.Line(false, "  %-22s %10lld calls, longest %7.2f ms (%7.2f ms), over %lld%s", kCallNames[k], static_cast<long long>(c.calls),
                   c.cpu, c.wall, static_cast<long long>(c.over), beyond);
        }
        r.Line(false, "the end: TerminateNetWorkSystem took %.1f ms", endMilliseconds);
    }

private:
    // One library call (a soaklib one, given its Timing), counted with its kind.
    template <typename Call>
    int Timed(CallKind kind, Call call) {
        soaklib::Timing t;
        const int64_t start = NowNanoseconds();
        const int result = call(&t);
        if (t.cpuMs - t.copyMs > kSlowCallMilliseconds) {
            const int64_t end = NowNanoseconds();
            report_.Line(true, "SLOW CALL %s at %.1f s (monotonic %.6f s): %.2f ms processor, %.2f ms real, of which its copy %.2f ms; "
                               "page faults %ld, preempted %ld, host's steal on its core %lld ticks of 10 ms (-1: SOAK_FAULTS unset)",
                         kCallNames[kind], Milliseconds(end - from_) / 1e3, static_cast<double>(end) / 1e9, t.cpuMs, t.wallMs, t.copyMs,
                         t.faults, t.preempted, static_cast<long long>(steal_.TicksBetween(start, end)));
        }
        CallBook& book = calls_[kind];
        ++book.calls;
        book.cpu = std::max(book.cpu, t.cpuMs);
        book.wall = std::max(book.wall, t.wallMs);
        book.beyondCopy = std::max(book.beyondCopy, t.cpuMs - t.copyMs);
        book.over += t.cpuMs > kSlowCallMilliseconds;
        book.overBeyondCopy += t.cpuMs - t.copyMs > kSlowCallMilliseconds;
        return result;
    }

    void Frame() {
        ++frames_;
        Timed(kPump, [](auto* t) { return soaklib::ProcessMessage(t); });
        for (int handle; (handle = Timed(kAccept, [](auto* t) { return soaklib::GetNextAcceptedNetWork(t); })) != -1;)
            connections_.push_back({handle, -1, Habit::Peek, {}, NowNanoseconds()});
        for (Connection& c : connections_) Serve(c);
        std::erase_if(connections_, [](const Connection& c) { return c.handle == -1; });
        committed_ = soaklib::Committed();
        maxCommitted_ = std::max(maxCommitted_, committed_);
    }

    // The caller of one connection for one frame: the messages its habit finds whole, and,
    // where none came, a look at whether the connection is still up.
    void Serve(Connection& c) {
        int taken = 0;
        while (taken < kMessagesPerFrame && TakeOne(c)) ++taken;
        if (taken > 0 || c.handle == -1) return;
        if (Timed(kState, [&](auto* t) { return soaklib::GetNetWorkAcceptState(c.handle, t); }) == 1) return;
        // Lost: the whole messages that came before the loss are still there to read.
        while (TakeOne(c)) {
        }
        if (c.handle == -1) return;
        Timed(kDisconnect, [&](auto* t) { return soaklib::DisconnectSocket(c.handle, t); });
        NoteLost(c);
        c.handle = -1;
    }

    // One message by the connection's habit: true when it was taken.
    bool TakeOne(Connection& c) {
        if (c.next.length == 0) {
            if (c.peer >= 0 && c.habit == Habit::Never) return false;
            uint8_t head[kPayloadHeader];
            if (Timed(kPeek, [&](auto* t) { return soaklib::NetWorkRecvToPeek(c.handle, head, kPayloadHeader, t); }) != 0) return false;
            MessageId id;
            std::memcpy(&id, head, sizeof id);
            if (id.peer >= scenario_.peers.size() || id.length < kPayloadHeader || id.length > kLargest || (c.peer >= 0 && int(id.peer) != c.peer)) {
                ++badHeaders_;
                report_.Line(false, "BAD HEADER on a connection of peer %d: peer=%u seq=%u len=%u; the caller drops it", c.peer, id.peer,
                             id.seq, id.length);
                Timed(kDisconnect, [&](auto* t) { return soaklib::DisconnectSocket(c.handle, t); });
                c.handle = -1;
                return false;
            }
            c.peer = static_cast<int>(id.peer);
            c.habit = scenario_.peers[id.peer].habit;
            c.next = id;
            if (c.habit == Habit::Never) return false;
        }
        const int length = static_cast<int>(c.next.length);
        bool got = false;
        switch (c.habit) {
        case Habit::Length:
            if (Timed(kLength, [&](auto* t) { return soaklib::GetNetWorkDataLength(c.handle, t); }) >= length) got = Read(c, length);
            break;
        case Habit::Whole: got = Timed(kRecv, [&](auto* t) { return soaklib::NetWorkRecv(c.handle, buffer_.data(), length, t); }) == 0; break;
        case Habit::Peek:
            if (Timed(kPeek, [&](auto* t) { return soaklib::NetWorkRecvToPeek(c.handle, buffer_.data(), length, t); }) == 0) got = Read(c, length);
            break;
        case Habit::Pieces:
            // Each piece is checked as it comes: the buffer is every connection's.
            while (!got) {
                const int size = static_cast<int>(std::min<int64_t>(kCallerPiece, length - c.pieceAt));
                if (Timed(kRecv, [&](auto* t) { return soaklib::NetWorkRecv(c.handle, buffer_.data(), size, t); }) != 0) break;
                c.pieceWrong += Pattern(c.next).WrongBytes(buffer_.data(), c.pieceAt, size);
                c.pieceAt += size;
                got = c.pieceAt == length;
            }
            break;
        case Habit::Never: break;
        }
        if (!got) return false;
        Deliver(c, c.habit == Habit::Pieces ? c.pieceWrong : Pattern(c.next).WrongBytes(buffer_.data()));
        c.next = {};
        c.pieceAt = c.pieceWrong = 0;
        return true;
    }

    // The read after a length query or a peek found the message whole.
    bool Read(Connection& c, int length) {
        if (Timed(kRecv, [&](auto* t) { return soaklib::NetWorkRecv(c.handle, buffer_.data(), length, t); }) == 0) return true;
        ++refusedReads_;
        return false;
    }

    // The message taken whole, `wrong` of its bytes not what its peer sent.
    void Deliver(Connection& c, int64_t wrong) {
        const int64_t now = NowNanoseconds();
        const MessageId id = c.next;
        const PeerPlan& plan = scenario_.peers[id.peer];
        if (wrong > 0) {
            wrongBytes_ += wrong;
            ++wrongMessages_;
            report_.Line(false, "WRONG BYTES peer=%u seq=%u len=%u: %lld differ, habit=%s", id.peer, id.seq, id.length,
                         static_cast<long long>(wrong), NameOf(c.habit));
        }
        if (c.lastSeq >= 0 && id.seq != c.lastSeq + 1) ++outOfOrder_;
        c.lastSeq = id.seq;
        lastDelivered_[id.peer] = id.seq;
        ++c.messages;
        if (!IsHonest(plan.kind)) {
            ++hostileDelivered_;
            return;
        }
        const Stamp& stamp = memory_.StampOf(static_cast<int>(id.peer), id.seq);
        int64_t first = 0, last = 0;
        if (stamp.seq.load(std::memory_order_acquire) == id.seq) {
            first = stamp.firstByte.load();
            last = stamp.lastByte.load();
        }
        // A send that has not returned yet has not stamped its time: no delay to count.
        const double fromLast = last > 0 ? Milliseconds(now - last) : 0;
        const double fromFirst = first > 0 ? Milliseconds(now - first) : 0;
        if (plan.kind == Kind::Stream) {
            streamDelays_.push_back(fromLast);
            mostStreamDelay_ = std::max(mostStreamDelay_, fromLast);
        } else {
            honestDelays_.push_back(fromLast);
            mostHonestDelay_ = std::max(mostHonestDelay_, fromLast);
            honestBytes_ += id.length;
        }
        if (fromLast > kLateMilliseconds) ++late_;
        if (reportLate_ && fromLast > lateReportedFrom_)
            report_.Line(false, "SLOW peer=%u seq=%u len=%u delay=%.0fms habit=%s pace=%d", id.peer, id.seq, id.length, fromLast,
                         NameOf(c.habit), static_cast<int>(plan.pace));
        if (plan.kind == Kind::Honest && id.length == kLargest) {
            largest_.push_back({static_cast<int>(id.peer), id.seq, fromFirst, fromLast});
            report_.Line(true, "64-MiB message peer=%u seq=%u at %.1f s: %.0f ms from its first byte, %.1f ms from its last, habit=%s",
                         id.peer, id.seq, Milliseconds(now - from_) / 1e3, fromFirst, fromLast, NameOf(c.habit));
        }
    }

    // The number of the peer's next message not delivered yet, and its stamp where the peer
    // has begun it (else null: the slot still holds an older message's).
    const Stamp* Undelivered(int peer, uint32_t* next) const {
        *next = static_cast<uint32_t>(lastDelivered_[static_cast<size_t>(peer)] + 1);
        const Stamp& stamp = memory_.StampOf(peer, *next);
        return stamp.seq.load() == *next ? &stamp : nullptr;
    }

    // A starved honest peer delivers nothing, so nothing of it is late: the oldest honest
    // message begun and not delivered when the run ended says so.
    // Each honest message that has waited 8 s since its last byte, once: where its connection stands.
    void DumpLate(int64_t now) {
        for (const Connection& c : connections_) {
            if (c.handle == -1 || c.peer < 0 || !IsHonest(scenario_.peers[static_cast<size_t>(c.peer)].kind)) continue;
            uint32_t next;
            const Stamp* stamp = Undelivered(c.peer, &next);
            const int64_t last = stamp != nullptr ? stamp->lastByte.load() : 0;
            if (last <= 0 || now - last < 8'000'000'000 || (c.peer == lateDumpedPeer_ && next == lateDumpedSeq_)) continue;
            lateDumpedPeer_ = c.peer;
            lateDumpedSeq_ = next;
            std::fprintf(stderr, "at %.1f s, peer %d (%s) message %u waits %.1f s past its last byte; %lld of it read\n",
                         Milliseconds(now - from_) / 1e3, c.peer, NameOf(c.habit), next, Milliseconds(now - last) / 1e3,
                         static_cast<long long>(c.pieceAt));
            soaklib::DumpConnection(stderr, c.handle);
        }
    }

    // An honest message whose peer this side keeps from sending its last byte has no
    // connection known to be its (a connection learns its peer from a whole message): once
    // one has waited 20 s from its first byte, the bound's state and its large rings, each 10 s.
    void DumpStarved(int64_t now) {
        if (now < nextStarvedDump_) return;
        for (int id = 0; id < static_cast<int>(scenario_.peers.size()); ++id) {
            if (!IsHonest(scenario_.peers[static_cast<size_t>(id)].kind)) continue;
            uint32_t next;
            const Stamp* stamp = Undelivered(id, &next);
            const int64_t first = stamp != nullptr && stamp->lastByte.load() <= 0 ? stamp->firstByte.load() : 0;
            if (first <= 0 || now - first < 20'000'000'000) continue;
            std::fprintf(stderr, "at %.1f s, peer %d's message %u has waited %.1f s from its first byte, its last not sent\n",
                         Milliseconds(now - from_) / 1e3, id, next, Milliseconds(now - first) / 1e3);
            soaklib::DumpConnection(stderr, -1);
            soaklib::DumpRings(stderr);
            nextStarvedDump_ = now + 10'000'000'000;
            return;
        }
    }

    void OldestWaiting() {
        const int64_t end = from_ + ran_;
        int oldest = -1;
        uint32_t oldestSeq = 0;
        int64_t oldestFirst = 0, oldestLast = 0;
        for (int id = 0; id < static_cast<int>(scenario_.peers.size()); ++id) {
            if (!IsHonest(scenario_.peers[static_cast<size_t>(id)].kind)) continue;
            uint32_t next;
            const Stamp* stamp = Undelivered(id, &next);
            const int64_t first = stamp != nullptr ? stamp->firstByte.load() : 0;
            if (first > 0 && first < end && (oldest == -1 || first < oldestFirst)) {
                oldest = id;
                oldestSeq = next;
                oldestFirst = first;
                oldestLast = stamp->lastByte.load();
            }
        }
        if (oldest == -1) {
            report_.Line(false, "oldest honest message begun and not delivered at the end: none");
            return;
        }
        report_.Line(false, "oldest honest message begun and not delivered at the end: peer=%d seq=%u, %.1f s since its first byte (%s)",
                     oldest, oldestSeq, Milliseconds(end - oldestFirst) / 1e3,
                     oldestLast > 0 && oldestLast < end ? "all of it sent" : "still being sent");
    }

    void NoteLost(const Connection& c) {
        if (c.peer < 0) {
            ++lost_[kKinds];
            return;
        }
        const Kind kind = scenario_.peers[static_cast<size_t>(c.peer)].kind;
        ++lost_[static_cast<int>(kind)];
        if (!IsHonest(kind)) return;
        ++honestLost_;
        report_.Line(false, "HONEST CLOSED peer=%d kind=%s habit=%s at %.1f s: connection of %.1f s, %lld messages on it, next seq=%u len=%u",
                     c.peer, NameOf(kind), NameOf(c.habit), Milliseconds(NowNanoseconds() - from_) / 1e3,
                     Milliseconds(NowNanoseconds() - c.acceptedAt) / 1e3, static_cast<long long>(c.messages), c.next.seq, c.next.length);
    }

    void SampleMemory() {
        long pages = 0, resident = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
            std::fclose(statm);
        }
        const int64_t bytes = int64_t{resident} * sysconf(_SC_PAGESIZE);
        // What the process held before any peer sent (the library started, the caller's
        // buffer of a largest message) is no bound's.
        if (startResident_ < 0) startResident_ = bytes;
        peakResident_ = std::max(peakResident_, bytes);
        if (bytes - startResident_ - committed_ > peakBeyondCommitted_) {
            peakBeyondCommitted_ = bytes - startResident_ - committed_;
            // Where the memory was at the peak (rare once the run has warmed up).
            atPeak_ = soaklib::MemoryNow();
            atPeakCommitted_ = committed_;
            atPeakSecond_ = Milliseconds(NowNanoseconds() - from_) / 1e3;
            if (std::getenv("SOAK_RINGS") && atPeakSecond_ > 10) {
                std::fprintf(stderr, "peak %.1f MiB at %.1f s\n", MiB(peakBeyondCommitted_), atPeakSecond_);
                soaklib::DumpRings(stderr);
            }
        }
        beyondCommittedSum_ += bytes - startResident_ - committed_;
        ++memorySamples_;
        resident_ = bytes;
    }

    void Progress() {
        // (Walked here only: the heap's count walks its free lists.)
        memoryNow_ = soaklib::MemoryNow();
        int64_t hostileClosed = 0;
        for (int id = 0; id < static_cast<int>(scenario_.peers.size()); ++id)
            if (!IsHonest(scenario_.peers[static_cast<size_t>(id)].kind)) hostileClosed += memory_.get()->books[id].closedByServer.load();
        report_.Line(false,
                     "[%4.0f s] honest %zu, stream %zu, late %lld, max delay %.0f ms (stream %.0f ms) | committed %.1f MiB (max %.1f) | "
                     "resident %.0f MiB (rings %.0f MiB of bytes in %.0f MiB, heap free %.0f MiB) | open %zu | hostile closed %lld, "
                     "honest closed %lld | wrong bytes %lld | frames %lld",
                     Milliseconds(NowNanoseconds() - from_) / 1e3, honestDelays_.size(), streamDelays_.size(), static_cast<long long>(late_),
                     mostHonestDelay_, mostStreamDelay_, MiB(committed_), MiB(maxCommitted_), MiB(resident_),
                     MiB(memoryNow_.ringBytes), MiB(memoryNow_.ringStorage), MiB(memoryNow_.heapFree),
                     connections_.size(), static_cast<long long>(hostileClosed), static_cast<long long>(honestLost_),
                     static_cast<long long>(wrongBytes_), static_cast<long long>(frames_));
    }

    const Scenario& scenario_;
    const SharedMemory& memory_;
    Report& report_;
    const int64_t seconds_;
    std::vector<uint8_t> buffer_;  // one whole message, the largest
    const bool reportLate_;
    const double lateReportedFrom_ = std::getenv("SOAK_LATE_MS") ? std::atof(std::getenv("SOAK_LATE_MS")) : kLateMilliseconds;
    // SOAK_LATE=2: where a late message's connection stands, once it has waited 8 s.
    const bool dumpLate_ = std::getenv("SOAK_LATE") != nullptr && std::string_view(std::getenv("SOAK_LATE")) == "2";
    int64_t nextStarvedDump_ = 0;
    const StealWatch steal_;
    int lateDumpedPeer_ = -1;
    uint32_t lateDumpedSeq_ = 0;
    std::vector<Connection> connections_;
    int64_t from_ = 0, ran_ = 0, frames_ = 0;
    CallBook calls_[kCallKinds];
    std::vector<double> honestDelays_, streamDelays_;  // ms, for the summary's percentiles
    double mostHonestDelay_ = 0, mostStreamDelay_ = 0;
    std::vector<Delivered> largest_;
    int64_t honestBytes_ = 0, hostileDelivered_ = 0, late_ = 0;
    int64_t wrongBytes_ = 0, wrongMessages_ = 0, badHeaders_ = 0, outOfOrder_ = 0, refusedReads_ = 0;
    int64_t lost_[kKinds + 1] = {};  // by kind; the last: before the peer was known
    std::vector<int64_t> lastDelivered_;  // each peer's last message taken, by its number
    int64_t honestLost_ = 0;
    int64_t committed_ = 0, maxCommitted_ = 0, resident_ = 0, peakResident_ = 0, peakBeyondCommitted_ = 0;
    int64_t startResident_ = -1, beyondCommittedSum_ = 0, memorySamples_ = 0;
    soaklib::Memory atPeak_;
    int64_t atPeakCommitted_ = 0;
    double atPeakSecond_ = 0;
    soaklib::Memory memoryNow_;
};

// A working folder of the run's own: the library writes its log where it starts.
class WorkFolder {
public:
    WorkFolder() {
        path_ = "/tmp/netsoak_" + std::to_string(getpid()) + "_XXXXXX";
        if (mkdtemp(path_.data()) == nullptr || chdir(path_.c_str()) != 0) path_.clear();
    }
    ~WorkFolder() {
        if (path_.empty()) return;
        unlink((path_ + "/AppLog.txt").c_str());
        if (chdir("/") == 0) rmdir(path_.c_str());
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    bool made() const { return !path_.empty(); }
    // Keeps the library's log beside the soak's own.
    void KeepLog(const std::string& to) const {
        std::ifstream in(path_ + "/AppLog.txt", std::ios::binary);
        std::ofstream out(to, std::ios::binary);
        if (in && out) out << in.rdbuf();
    }

private:
    std::string path_;
};

int Usage() {
    std::fprintf(stderr, "usage: net_soak mix|stallers|unread|kbstallers|abovefloor|turnslow [seconds, default 300] [log file]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Scenario scenario;
    if (argc < 2 || !MakeScenario(argv[1], &scenario)) return Usage();
    const int64_t seconds = argc >= 3 ? std::atoll(argv[2]) : 300;
    if (seconds <= 0) return Usage();
    const char* logPath = argc >= 4 ? argv[3] : nullptr;

    struct sigaction interrupt = {};
    interrupt.sa_handler = OnInterrupt;
    sigaction(SIGINT, &interrupt, nullptr);
    sigaction(SIGTERM, &interrupt, nullptr);
    signal(SIGPIPE, SIG_IGN);

    SharedMemory memory;
    if (!memory.Create(static_cast<int>(scenario.peers.size()))) {
        std::perror("net_soak: shared memory");
        return 1;
    }
    // The peers' process starts while this one has a single thread, before the library.
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t peers = fork();
    if (peers == 0) RunPeers(scenario, memory, parent);
    if (peers == -1) {
        memory.Remove();
        std::perror("net_soak: fork");
        return 1;
    }

    int status = 0;
    {
        Report report(logPath);
        // Named before the library's folder becomes the working one.
        std::string libraryLog;
        if (logPath != nullptr) {
            char here[4096];
            libraryLog = std::string(logPath[0] == '/' || getcwd(here, sizeof here) == nullptr ? "" : std::string(here) + "/") + logPath + ".applog";
        }
        WorkFolder folder;
        const bool ready = !report.failed(logPath) && folder.made();
        const int port = ready ? soaklib::Start() : -1;
        bool peersGone = false;
        if (port > 0) {
            report.Line(false, "net_soak %s: %zu peers, %lld s, listening on 127.0.0.1:%d", scenario.name.c_str(), scenario.peers.size(),
                        static_cast<long long>(seconds), port);
            memory.get()->port.store(port);
            Soak soak(scenario, memory, report, seconds);
            peersGone = !soak.Run(peers);
            memory.get()->stop.store(1);
            if (!peersGone) kill(peers, SIGKILL);
            waitpid(peers, nullptr, 0);
            peersGone = true;
            // The peers are gone: each connection's close finds its peer's reset, not a stall.
            soak.Final(soaklib::EndNetwork());
            if (!libraryLog.empty()) folder.KeepLog(libraryLog);
        } else {
            std::fprintf(stderr, "net_soak: %s\n", !ready ? "no log file or working folder" : "the library did not start headless and listen");
            status = 1;
        }
        if (!peersGone) {
            memory.get()->stop.store(1);
            kill(peers, SIGKILL);
            waitpid(peers, nullptr, 0);
        }
        soaklib::End();
    }
    memory.Remove();
    return status;
}
