// CrowdSimulation.cpp: draws crowds and runs them against the bound (see CrowdSimulation.h).
#include "CrowdSimulation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace boundsim {

namespace {

constexpr int64_t kHold = kNetWorkReceiveHold;
constexpr int64_t kHeader = kFrameHeaderSize;
// The most connections the network layer takes.
constexpr double kMostConnections = 4096;
// A pass moves one piece at least, however slow the machine: a socket call's bytes.
constexpr int64_t kPiece = 256 * 1024;
// What a caller of pieces reads at once: more than the receive hold.
constexpr int64_t kCallerPiece = 3 * kMiB;
// A pass's recv takes what its socket holds up to a piece: a peer's few kilobytes are not
// split over passes, however busy the machine.
constexpr int64_t kSmallestPiece = 64 * 1024;
// What a peer sends at once after it has waited (for its message, or for room in its
// socket): its pace's 100 ms, or this at least.
constexpr int64_t kBurst = 64 * 1024;

// splitmix64: one seed names one crowd on every machine and build.
class Draw {
public:
    explicit Draw(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }
    int64_t Range(int64_t lo, int64_t hi) { return lo + static_cast<int64_t>(Unit() * static_cast<double>(hi - lo + 1)); }
    // Spread evenly over the orders of magnitude between lo and hi.
    double Log(double lo, double hi) { return lo * std::pow(hi / lo, Unit()); }
    bool Chance(double p) { return Unit() < p; }
    template <typename T>
    T Pick(std::initializer_list<T> items) {
        return items.begin()[Range(0, static_cast<int64_t>(items.size()) - 1)];
    }

private:
    uint64_t state_;
};

int64_t MessageSize(Draw& d, int64_t most) { return std::clamp<int64_t>(static_cast<int64_t>(d.Log(1, static_cast<double>(most))), 1, most); }

}  // namespace

Crowd DrawCrowd(uint64_t seed) {
    Draw d(seed);
    // Draws added since seeds were recorded come from their own stream, so that every seed
    // draws the crowd it drew before, and more.
    Draw more(seed ^ 0x6d6f7265ull);
    Crowd crowd;
    crowd.seed = seed;
    const double size = d.Unit();
    // Mostly a few peers, now and then as many as the layer takes.
    const int count = size < 0.75 ? static_cast<int>(d.Range(1, 16)) : size < 0.98 ? static_cast<int>(d.Range(17, 128))
                                                                     : static_cast<int>(d.Log(129, kMostConnections));
    const bool huge = count > 128;
    crowd.frame = huge ? d.Pick<int64_t>({17, 33, 100}) : d.Pick<int64_t>({5, 17, 17, 17, 33, 100});
    crowd.frameJitter = d.Chance(0.3) ? d.Range(0, 2 * crowd.frame) : 0;
    if (d.Chance(0.15)) {
        crowd.pauseEvery = d.Range(3000, 20000);
        crowd.pauseFor = d.Range(200, 3000);
    }
    crowd.intakePace = d.Pick<double>({5000, 30000, 200000, 1000000});
    int lobbies = 0;
    int64_t lastDue = 0;
    double honestBytes = 0, allBytes = 0;
    // A peer joins the crowd with its caller's habit and its socket.
    auto admit = [&](const Peer& p) {
        for (const Message& m : p.messages) lastDue = std::max(lastDue, m.due);
        for (const Message& m : p.messages) {
            if (p.kind == Kind::kHonest) honestBytes += static_cast<double>(m.size);
            if (p.kind != Kind::kLobby) allBytes += static_cast<double>(m.size);
        }
        crowd.peers.push_back(p);
        const double habit = d.Unit();
        Habit chosen = p.kind == Kind::kLobby ? Habit::kNever
                       : habit < 0.45                ? Habit::kWhole
                       : habit < 0.6                 ? Habit::kWholeOnePerFrame
                       : habit < 0.8                 ? Habit::kLengthQuery
                       : habit < 0.9                 ? Habit::kStream
                                                     : Habit::kPieces;
        // A caller of one message a frame keeps up with a stream of one every two frames at most.
        if (chosen == Habit::kWholeOnePerFrame && p.kind == Kind::kStream && p.messages.size() > 1 &&
            p.messages[1].due - p.messages[0].due < 2 * (crowd.frame + crowd.frameJitter))
            chosen = Habit::kWhole;
        // Small messages come within a second to a caller that reads them as they come: one
        // that waits for pieces larger than the hold holds them past the lane.
        if (chosen == Habit::kPieces && p.kind == Kind::kStream) chosen = Habit::kStream;
        crowd.habits.push_back(chosen);
        crowd.autoClose.push_back(d.Chance(0.8));
        crowd.socketBytes.push_back(d.Pick<int64_t>({256 * 1024, kMiB, 4 * kMiB, 6 * kMiB}));
    };
    for (int i = 0; i < count; ++i) {
        Peer p;
        const double kind = d.Unit();
        p.kind = kind < 0.3 ? Kind::kHonest : kind < 0.5 ? Kind::kStream : kind < 0.7 ? Kind::kStaller
               : kind < 0.8 ? Kind::kTrickler : kind < 0.85 ? Kind::kBurst : kind < 0.9 ? Kind::kGrey : Kind::kLobby;
        if (p.kind == Kind::kLobby && ++lobbies > 16) p.kind = Kind::kHonest;
        // Huge crowds send small messages, but for stallers of largest ones: hundreds of them.
        const int64_t largest = !huge || (p.kind == Kind::kStaller && d.Chance(0.5)) ? kMaxFrameLength : 64 * 1024;
        const int64_t start = d.Range(0, 5000);
        switch (p.kind) {
        case Kind::kHonest: {
            const int messages = static_cast<int>(d.Range(1, 3));
            const double pace = d.Unit();
            p.pace = pace < 0.5 ? 1e6 : pace < 0.65 ? d.Range(1000, 1200) : d.Log(kHonestPace, 3e5);
            // At full speed, in bursts with pauses of up to 4 s that keep 1 MB/s on average.
            if (p.pace == 1e6 && d.Chance(0.4)) {
                p.breakFor = d.Range(300, 4000);
                p.breakEvery = static_cast<int64_t>(kHonestPace * static_cast<double>(p.breakFor) * d.Log(1.2, 4));
            }
            int64_t due = start;
            for (int m = 0; m < messages; ++m, due += d.Range(0, 3000)) p.messages.push_back({MessageSize(d, largest), due});
            // Or fast at first and then slower, below the floor, yet over 1 MB/s from its first
            // byte: its pace is no window's but the whole message's.
            if (p.pace == 1e6 && p.breakEvery == 0 && more.Chance(0.25)) {
                p.fastFor = 0.5 + 0.4 * more.Unit();
                p.laterPace = std::max(1.0, 1.1 * kHonestPace * (1 - p.fastFor));
            }
            break;
        }
        case Kind::kStream: {
            const int64_t period = d.Range(10, 100);
            const int64_t most = huge ? 10 * 1000 : d.Pick<int64_t>({10 * 1000, 100 * 1000, 1000 * 1000, kHold});
            const int64_t length = d.Range(2000, huge ? 5000 : 20000);
            p.pace = 1e6;
            for (int64_t due = start; due < start + length; due += period) p.messages.push_back({d.Range(1, most), due});
            break;
        }
        case Kind::kStaller: {
            p.pace = d.Chance(0.5) ? 1e6 : d.Log(kHonestPace, 3e5);
            const int messages = static_cast<int>(d.Range(1, 2));
            for (int m = 0; m < messages; ++m) p.messages.push_back({MessageSize(d, largest), start});
            break;
        }
        case Kind::kTrickler:
            p.pace = d.Log(0.001, 350);
            p.messages.push_back({MessageSize(d, largest), start});
            break;
        case Kind::kBurst:
            p.burst = static_cast<int64_t>(d.Log(1024, 8.0 * kMiB));
            p.burstEvery = d.Range(500, 10000);
            p.messages.push_back({MessageSize(d, largest), start});
            break;
        case Kind::kGrey:
            p.pace = d.Range(450, 999);
            p.messages.push_back({MessageSize(d, largest), start});
            break;
        case Kind::kLobby: {
            p.pace = 1e6;
            const int64_t messages = d.Range(5, 100);
            for (int64_t m = 0; m < messages; ++m) p.messages.push_back({MessageSize(d, kHold), start});
            break;
        }
        }
        if (p.kind == Kind::kStaller) {
            // Anywhere in its stream: in a header, a byte in, half way, all but a few bytes.
            int64_t length = 0;
            for (const Message& m : p.messages) length += kHeader + m.size;
            const double at = d.Pick<double>({0.0, 0.5, 1.0, 2.0}) == 0.0 ? d.Unit() : d.Unit() < 0.5 ? 0.45 + d.Unit() * 0.1 : 1.0 - d.Unit() * 1e-4;
            p.stallAt = std::clamp<int64_t>(static_cast<int64_t>(at * static_cast<double>(length)), 1, length - 1);
            // Or just past a header.
            if (d.Chance(0.15)) p.stallAt = kHeader;
            const double then = d.Unit();
            p.endAtStall = then < 0.5 ? 0 : then < 0.7 ? 0 : then < 0.85 ? 1 : 2;
            if (then >= 0.5 && then < 0.7) p.resumeAt = start + d.Range(1000, huge ? 10000 : 30000);
        }
        admit(p);
    }
    // A crowd of its own instead of the one drawn.
    auto startOver = [&] {
        crowd.peers.clear();
        crowd.habits.clear();
        crowd.autoClose.clear();
        crowd.socketBytes.clear();
        lastDue = 0;
        honestBytes = allBytes = 0;
    };
    // Now and then a crowd of slower transfers of large messages, a few faster ones that ask
    // after them, and nobody hostile.
    if (!huge && more.Chance(0.08)) {
        startOver();
        for (int64_t i = d.Range(3, 16); i > 0; --i) {
            Peer p;
            p.kind = d.Chance(0.5) ? Kind::kGrey : Kind::kHonest;
            p.pace = p.kind == Kind::kGrey ? d.Range(450, 999) : d.Range(1000, 4000);
            for (int64_t m = d.Range(1, 2); m > 0; --m) p.messages.push_back({static_cast<int64_t>(d.Log(16.0 * kMiB, kMaxFrameLength)), 0});
            admit(p);
        }
        for (int64_t i = d.Range(1, 4); i > 0; --i) {
            Peer p;
            p.pace = 1e6;
            const int64_t start = d.Range(500, 5000);
            for (int64_t m = d.Range(1, 4); m > 0; --m) p.messages.push_back({MessageSize(d, 16 * kMiB), start});
            admit(p);
        }
    }
    // Now and then a flood of peers that trickle largest messages, or send them just above
    // the floor, to callers of length queries or pieces: their first holds fill the lane, and
    // the requests of the others wait with their bytes piling up in their sockets, beside a
    // few honest peers that come later to callers of the same habit. (Sockets that take a
    // second of a grey peer's bytes at least, so that looks can time it.)
    if (!huge && more.Chance(0.01)) {
        startOver();
        const Habit habit = more.Chance(0.5) ? Habit::kLengthQuery : Habit::kPieces;
        const bool grey = more.Chance(0.5);
        for (int64_t i = grey ? more.Range(40, 400) : more.Range(40, 120); i > 0; --i) {
            Peer p;
            p.kind = grey ? Kind::kGrey : Kind::kTrickler;
            p.pace = grey ? more.Range(400, 999) : more.Log(1, 350);
            p.messages.push_back({kMaxFrameLength, more.Range(0, 1000)});
            admit(p);
            crowd.habits.back() = habit;
            if (grey) crowd.socketBytes.back() = more.Pick<int64_t>({4 * kMiB, 6 * kMiB});
        }
        for (int64_t i = more.Range(1, 4); i > 0; --i) {
            Peer p;
            p.pace = 1e6;
            p.messages.push_back({MessageSize(more, kMaxFrameLength), more.Range(8000, 20000)});
            admit(p);
            crowd.habits.back() = habit;
        }
    }
    // Which callers of length queries peek first, drawn from `from`.
    auto drawPeeks = [&](Draw& from) {
        crowd.peeksFirst.clear();
        for (const Habit habit : crowd.habits) crowd.peeksFirst.push_back(habit == Habit::kLengthQuery && from.Chance(0.5));
    };
    drawPeeks(more);
    // Now and then honest peers that send the first part of a large message at full speed,
    // pause once for up to 4 s and send the rest slower, over 1 MB/s from its first byte
    // still, beside a few peers of largest messages at full speed that ask at once: the paused
    // ones give their room back while they look fast, and may turn slow before they ask again.
    // (A stream of its own, drawn after all the others, so that other crowds stay as drawn.)
    Draw turn(seed ^ 0x736c6f77ull);
    if (!huge && turn.Chance(0.02)) {
        startOver();
        const int64_t peers = turn.Range(8, 24);
        for (int64_t i = 0; i < peers; ++i) {
            Peer p;
            const int64_t bytes = turn.Range(32, 64) * kMiB;
            p.pace = 1e6;
            p.fastFor = static_cast<double>(turn.Range(4, 12) * kMiB) / static_cast<double>(bytes);
            p.breakFor = turn.Range(1000, 4000);
            p.breakEvery = kHeader + static_cast<int64_t>(p.fastFor * static_cast<double>(bytes));
            p.breakOnce = true;
            // Its rest in what is left of the time 1.05 MB/s takes for the whole.
            const double whole = static_cast<double>(bytes) / (1.05 * kHonestPace);
            p.laterPace = (1 - p.fastFor) * static_cast<double>(bytes) / (whole - static_cast<double>(p.breakFor));
            p.messages.push_back({bytes, 100 * i});
            admit(p);
        }
        for (int64_t i = turn.Range(1, 2); i > 0; --i) {
            Peer p;
            p.pace = 1e6;
            for (int64_t m = turn.Range(1, 8); m > 0; --m) p.messages.push_back({kMaxFrameLength, turn.Range(0, 300)});
            admit(p);
            // Sockets that take more than a step of bytes at 1 MB/s: their pace shows fast.
            crowd.socketBytes.back() = turn.Pick<int64_t>({4 * kMiB, 6 * kMiB});
        }
        drawPeeks(turn);
    }
    // Now and then largest messages beside streams of smaller ones at full speed that keep the
    // room past the lane busy for half a minute, to a caller that keeps up: each largest one
    // waits its patience and then holds the others back until it fits.
    Draw pass(seed ^ 0x70617373ull);
    if (!huge && pass.Chance(0.02)) {
        startOver();
        crowd.frame = 17;
        crowd.frameJitter = 0;
        crowd.pauseEvery = crowd.pauseFor = 0;
        crowd.intakePace = pass.Pick<double>({200000, 1000000});
        for (int64_t i = pass.Range(6, 16); i > 0; --i) {
            Peer p;
            p.pace = 1e6;
            const int64_t size = pass.Range(4, 32) * kMiB;
            for (int64_t due = 0; due < 30000; due += pass.Range(0, 200)) p.messages.push_back({size, due});
            admit(p);
            crowd.habits.back() = Habit::kWhole;
        }
        for (int64_t i = pass.Range(1, 2); i > 0; --i) {
            Peer p;
            p.pace = 1e6;
            for (int64_t m = pass.Range(1, 3); m > 0; --m) p.messages.push_back({kMaxFrameLength, pass.Range(1000, 15000)});
            admit(p);
            crowd.habits.back() = Habit::kWhole;
        }
        crowd.peeksFirst.assign(crowd.habits.size(), 0);
    }
    // Now and then peers that stall anywhere in largest messages and come back the moment the
    // bound judges them, beside honest peers of largest messages whose requests wait: the
    // bytes that come then excuse them.
    Draw back(seed ^ 0x6261636bull);
    if (!huge && back.Chance(0.02)) {
        startOver();
        for (int64_t i = back.Range(4, 48); i > 0; --i) {
            Peer p;
            p.kind = Kind::kStaller;
            p.pace = back.Chance(0.5) ? 1e6 : back.Log(kHonestPace, 3e5);
            p.messages.push_back({kMaxFrameLength, back.Range(0, 3000)});
            p.stallAt = kHeader + back.Range(1, kMaxFrameLength - 1);
            p.backWhenJudged = true;
            admit(p);
        }
        for (int64_t i = back.Range(1, 4); i > 0; --i) {
            Peer p;
            p.pace = 1e6;
            for (int64_t m = back.Range(1, 3); m > 0; --m) p.messages.push_back({MessageSize(back, kMaxFrameLength), back.Range(0, 8000)});
            admit(p);
        }
        drawPeeks(back);
    }
    // Long enough for every honest byte at 1 MB/s one after another, every byte at the
    // machine's pace, and the latest resume, each while the caller is there (sockets fill
    // while it is away).
    // A socket passes its bytes once a frame at most, and a pause is one frame.
    double slowestSocket = 0;
    const double away = crowd.pauseEvery > 0 ? static_cast<double>(crowd.pauseEvery + crowd.pauseFor) / static_cast<double>(crowd.pauseEvery) : 1;
    const double frame = static_cast<double>(crowd.frame + crowd.frameJitter) * away;
    for (size_t i = 0; i < crowd.peers.size(); ++i) {
        double bytes = 0;
        for (const Message& m : crowd.peers[i].messages) bytes += static_cast<double>(m.size);
        slowestSocket = std::max(slowestSocket, 2 * bytes * frame / static_cast<double>(std::min(crowd.socketBytes[i], kHold)));
    }
    crowd.end = lastDue + 240000 + static_cast<int64_t>((honestBytes / kHonestPace + 2 * allBytes / crowd.intakePace) * away + 2 * slowestSocket);
    return crowd;
}

namespace {

struct Segment {
    size_t message;
    int64_t bytes;
};

// A connection's receive ring as its bytes and storage alone: it grows as the library's ring
// does, and an empty one past the storage a ring keeps frees it. A close drops and fits it
// with the library's own code (DropUnfinished), so that a close that keeps the storage of
// what it dropped fails.
struct CountedRing {
    int64_t stored = 0, storage = 0;
};
// What a ring's storage may be past its bytes once fitted: twice their size and the slack,
// or the storage any ring keeps.
bool Fitted(const CountedRing& ring) { return ring.storage <= std::max<int64_t>(kRingKeptSize, 2 * ring.stored + kRingSlack); }

void Store(CountedRing* ring, int64_t bytes) {
    ring->stored += bytes;
    if (ring->stored > ring->storage) ring->storage = std::max(2 * ring->storage, ring->stored + kRingSlack);
}
void Unstore(CountedRing* ring, int64_t bytes) {
    ring->stored -= bytes;
    if (ring->stored == 0 && ring->storage > kRingKeptSize) ring->storage = 0;
}
void DropRingBufferTail(CountedRing* ring, int bytes) { Unstore(ring, std::min<int64_t>(bytes, ring->stored)); }
// Storage for its bytes, or what any ring keeps: within what a fit of the library's leaves.
void FitRingBuffer(CountedRing* ring) { ring->storage = std::max(ring->stored, std::min<int64_t>(ring->storage, kRingKeptSize)); }

struct Connection {
    const Peer* peer = nullptr;
    Habit habit = Habit::kWhole;
    bool autoClose = true;
    bool peeksFirst = false;
    int64_t socketBytes = 0;
    std::vector<int64_t> ends;  // stream offset past each message
    int64_t length = 0;
    // The peer's side.
    int64_t pushed = 0;
    int64_t pushedAt = 0;  // when it last put bytes into the socket
    double credit = 0;
    int64_t nextBurst = 0;
    int64_t nextBreak = 0;   // stream offset of the next pause, and when the pause ends
    int64_t breakUntil = 0;
    size_t due = 0;   // messages due so far
    size_t sent = 0;  // messages whose last byte is in the socket
    bool peerClosed = false;
    bool stalledForGood = false;
    bool back = false;  // it came back as it was judged
    int64_t stalledAt = -1;  // the bound's clock when it stopped for good
    // The socket, and when it last dropped what its peer sent (a probe of its shut window):
    // the stack shows no window for it for kDropExcuse after, as the platform's does.
    int64_t kernel = 0;
    int64_t droppedAt = -1;
    // The library's side.
    size_t receiving = 0;
    int64_t headerTaken = 0;
    int64_t payloadTaken = 0;
    CallerWait wait{};
    bool ended = false;
    bool closedByBound = false;
    bool gone = false;
    int64_t holdingFrom = -1;  // the bound's clock when it last began to hold room or a part
    int restSentChecks = 0;    // checks in a row that found its whole rest in the socket, asked for as slow
    int64_t emptyWhileHolding = 0;  // the time its socket was empty while it held room others waited for
    // The time no byte of its message came while it held room past the lane that others
    // waited for, and where its message stood at the last check.
    int64_t quietPastHold = 0;
    // The time it stalled for good within its hold with its request waiting and none of its
    // bytes taken, while others waited and the lane had room for a first hold.
    int64_t stalledAsking = 0;
    // The time it stalled for good with its request waiting, holding a part, bytes in its
    // socket and its window open, while every such request was looked at each step.
    int64_t idleAsking = 0;
    // The time its peer, below the floor, sent into an open window while its request waited
    // with bytes in its socket and others waited.
    int64_t slowAsking = 0;
    int64_t lookRounds = 0;
    bool borrowed = false;  // it held borrowed room at the last check
    std::pair<size_t, int64_t> progress{0, 0};
    int64_t askingFrom = -1;   // when its request began to wait, and the longest wait
    int64_t longestAsking = 0;
    // Whether bytes waited in its socket for this side as its last pass, or its last frame's
    // passes, ended (no room held for them, the call's budget spent, or no pass of its own in
    // the frame), and the bytes of its message so taken after waiting for this side.
    bool starved = false;
    int64_t piled = 0;
    CountedRing ring;
    // The caller's side.
    std::deque<Segment> unread;
    int64_t unreadBytes = 0;
    size_t nextRead = 0;
    int64_t readOfNext = 0;
    int64_t readBytes = 0;  // of the payloads, by a caller of pieces
    std::vector<int64_t> delivered, lastByte;

    bool Up() const { return !closedByBound && !ended && !gone; }
};

const char* KindName(Kind kind) {
    switch (kind) {
    case Kind::kHonest: return "honest";
    case Kind::kStream: return "stream";
    case Kind::kStaller: return "staller";
    case Kind::kTrickler: return "trickler";
    case Kind::kBurst: return "burst";
    case Kind::kGrey: return "grey";
    case Kind::kLobby: return "lobby";
    }
    return "?";
}

const char* HabitName(Habit habit) {
    switch (habit) {
    case Habit::kWhole: return "whole";
    case Habit::kWholeOnePerFrame: return "one-a-frame";
    case Habit::kLengthQuery: return "length";
    case Habit::kStream: return "stream";
    case Habit::kPieces: return "pieces";
    case Habit::kNever: return "never";
    }
    return "?";
}

bool Honest(Kind kind) { return kind == Kind::kHonest || kind == Kind::kStream; }
// A peer that sends at its pace whenever its socket takes it, with no pause nor change of pace.
bool SteadyPace(const Peer& p) {
    return p.kind == Kind::kGrey || p.kind == Kind::kTrickler || (p.kind == Kind::kHonest && p.breakEvery == 0 && p.fastFor == 0);
}
// A peer below the floor by its own pace: a trickler, or one whose bursts average below it.
bool BelowFloor(const Peer& p) {
    if (p.kind == Kind::kTrickler) return p.pace * 1000 < kBoundFloorBytesPerSecond;
    return p.kind == Kind::kBurst && p.burst * 1000 < kBoundFloorBytesPerSecond * p.burstEvery;
}

// What the caller's clock says as a crowd starts: the machine's milliseconds after a day up,
// as the library passes them, so that whatever the bound measures is in its own.
constexpr int64_t kClockAtStart = 86'400'000;

class Simulation {
public:
    explicit Simulation(const Crowd& crowd) : crowd_(crowd), bound_(static_cast<int>(crowd.peers.size())) {
        bound_.Reset(kClockAtStart);
        // A machine that takes twice the crowd's bytes in the time they are sent over: where it
        // takes less, its own backlog, not the bound, keeps messages waiting, and what it
        // cannot take at once counts for their peers.
        double crowdBytes = 0;
        int64_t lastDue = 0;
        for (const Peer& p : crowd.peers)
            for (const Message& m : p.messages) {
                crowdBytes += static_cast<double>(m.size);
                lastDue = std::max(lastDue, m.due);
            }
        machineKeepsUp_ = 2 * crowdBytes / crowd.intakePace <= static_cast<double>(lastDue);
        connections_.resize(crowd.peers.size());
        for (size_t i = 0; i < connections_.size(); ++i) {
            Connection& c = connections_[i];
            c.peer = &crowd.peers[i];
            c.habit = crowd.habits[i];
            c.autoClose = crowd.autoClose[i] != 0;
            c.peeksFirst = i < crowd.peeksFirst.size() && crowd.peeksFirst[i] != 0;
            c.socketBytes = crowd.socketBytes[i];
            for (const Message& m : c.peer->messages) c.ends.push_back(c.length += kHeader + m.size);
            c.delivered.assign(c.peer->messages.size(), -1);
            c.lastByte.assign(c.peer->messages.size(), -1);
            c.nextBurst = c.peer->messages.empty() ? 0 : c.peer->messages[0].due;
            c.nextBreak = c.peer->breakEvery;
        }
    }

    Outcome Go() {
        Draw jitter(crowd_.seed ^ 0x5eedull);
        int64_t nextPause = crowd_.pauseEvery;
        while (now_ < crowd_.end && outcome_.failure.empty()) {
            int64_t step = crowd_.frame + (crowd_.frameJitter > 0 && jitter.Chance(0.2) ? jitter.Range(0, crowd_.frameJitter) : 0);
            if (crowd_.pauseEvery > 0 && now_ >= nextPause) {
                step += crowd_.pauseFor;
                nextPause = now_ + step + crowd_.pauseEvery;
            }
            Frame(step);
            if (Finished()) break;
        }
        outcome_.endedAt = now_;
        if (outcome_.failure.empty()) CheckAfter();
        return outcome_;
    }

private:
    void Fail(const std::string& what) {
        if (outcome_.failure.empty()) outcome_.failure = "at " + std::to_string(now_) + " ms: " + what;
    }

    void Frame(int64_t step) {
        for (int64_t t = 0; t < step; t += crowd_.frame) Push(std::min(crowd_.frame, step - t));
        now_ += step;
        bound_.Resume(kClockAtStart + now_);
        bound_.LookAtSockets([&](int id, int64_t) {
            const Connection& c = connections_[static_cast<size_t>(id)];
            return SocketLook{c.kernel, Window(c)};
        });
        bound_.Review([&](int id) { Judged(id); }, [&](int id) { return connections_[static_cast<size_t>(id)].kernel == 0; });
        bound_.HoldWaitingBytes();
        CheckedGrant();
        Intake(step);
        // A connection whose socket the passes left empty waits for its peer; one whose bytes
        // they left, its pass or not, waits for this side.
        for (Connection& c : connections_) {
            if (!c.Up()) continue;
            bound_.PassEnded(Id(c), End(c));
            c.starved = c.kernel > 0;
        }
        Caller();
        Check();
    }

    // Each peer puts what its pace, its schedule and its socket let it into the socket.
    void Push(int64_t dt) {
        const int64_t at = now_ + dt;
        for (Connection& c : connections_) {
            const Peer& p = *c.peer;
            if (c.peerClosed || !c.Up() || at < c.breakUntil) continue;
            while (c.due < p.messages.size() && p.messages[c.due].due <= at) ++c.due;
            int64_t limit = c.due == 0 ? 0 : c.ends[c.due - 1];
            const bool stalled = p.stallAt >= 0 && (p.resumeAt < 0 || at < p.resumeAt) && !c.back;
            if (stalled) limit = std::min(limit, p.stallAt);
            if (p.breakEvery > 0) limit = std::min(limit, c.nextBreak);
            double pace = p.pace;
            if (p.fastFor > 0 && c.sent < p.messages.size()) {
                const int64_t begun = c.sent == 0 ? 0 : c.ends[c.sent - 1];
                if (static_cast<double>(c.pushed - begun - kHeader) >= p.fastFor * static_cast<double>(p.messages[c.sent].size)) pace = p.laterPace;
            }
            c.credit += pace * static_cast<double>(dt);
            if (p.burst > 0 && c.due > 0)
                for (; c.nextBurst <= at; c.nextBurst += p.burstEvery) c.credit += static_cast<double>(p.burst);
            c.credit = std::min(c.credit, std::max({pace * 100.0, static_cast<double>(p.burst), static_cast<double>(kBurst)}));
            const int64_t n = std::max<int64_t>(0, std::min({static_cast<int64_t>(c.credit), c.socketBytes - c.kernel, limit - c.pushed}));
            if (c.kernel == c.socketBytes && c.credit >= 1 && limit > c.pushed) c.droppedAt = at;
            c.pushed += n;
            c.kernel += n;
            if (n > 0) c.pushedAt = at;
            c.credit -= static_cast<double>(n);
            for (; c.sent < c.ends.size() && c.ends[c.sent] <= c.pushed; ++c.sent) c.lastByte[c.sent] = at;
            if (p.breakEvery > 0 && c.pushed >= c.nextBreak) {
                c.breakUntil = at + p.breakFor;
                c.nextBreak = p.breakOnce ? INT64_MAX : c.nextBreak + p.breakEvery;
            }
            if (stalled && c.pushed >= p.stallAt && !c.stalledForGood) {
                if (p.resumeAt < 0) c.stalledForGood = true;
                if (p.endAtStall == 1) c.peerClosed = true;
                if (p.endAtStall == 2) {
                    // A reset: what waited in the socket is lost, and the receiver sees it.
                    c.peerClosed = true;
                    c.kernel = 0;
                    SeeEnd(c);
                }
            }
        }
    }

    int Id(const Connection& c) const { return static_cast<int>(&c - connections_.data()); }
    static constexpr int64_t kDropExcuse = 3000;
    int64_t Window(const Connection& c) const {
        return c.droppedAt >= 0 && now_ - c.droppedAt < kDropExcuse ? 0 : c.socketBytes - c.kernel;
    }

    // How the connection's pass ended: its socket empty, or bytes left with room to take
    // them (the machine's pace ran out) or without.
    PassEnd End(const Connection& c) const {
        if (c.kernel == 0) return PassEnd::kEmpty;
        return bound_.Room(Id(c)) > 0 ? PassEnd::kBytesLeft : PassEnd::kNoRoom;
    }

    void SeeEnd(Connection& c) {
        if (c.ended) return;
        c.ended = true;
        bound_.End(Id(c));
    }

    // The library's passes, a piece at a time round the connections from where the last call
    // stopped, within what the machine takes in the frame's time (one piece at least).
    void Intake(int64_t step) {
        int64_t budget = std::max<int64_t>(kPiece, static_cast<int64_t>(crowd_.intakePace * static_cast<double>(std::min<int64_t>(step, 100))));
        const size_t count = connections_.size();
        for (bool moved = true; moved && budget > 0;) {
            moved = false;
            // Every connection with bytes waiting has its event, and its pass, in each call.
            int64_t busy = 0;
            for (const Connection& c : connections_) busy += c.Up() && c.kernel > 0;
            const int64_t share = std::clamp<int64_t>(budget / std::max<int64_t>(busy, 1), kSmallestPiece, kPiece);
            for (size_t i = 0; i < count && budget > 0; ++i) {
                Connection& c = connections_[(next_ + i) % count];
                if (!c.Up()) continue;
                int64_t piece = std::min(share, budget);
                const int64_t before = piece;
                Pass(c, &piece);
                budget -= before - piece;
                moved = moved || piece < before;
                if (budget <= 0) next_ = (next_ + i + 1) % count;
            }
        }
    }

    void Pass(Connection& c, int64_t* budget) {
        const int id = Id(c);
        const Peer& p = *c.peer;
        const int64_t waits = c.wait.Waits();
        bool begun = false;
        while (c.receiving < p.messages.size()) {
            if (c.headerTaken < kHeader) {
                if (c.unreadBytes >= waits) break;
                const int64_t n = std::min(kHeader - c.headerTaken, c.kernel);
                c.headerTaken += n;
                c.kernel -= n;
                if (c.headerTaken < kHeader) break;
                c.payloadTaken = 0;
                c.piled = 0;
                bound_.Begin(id, p.messages[c.receiving].size);
            }
            const int64_t rest = p.messages[c.receiving].size - c.payloadTaken;
            if (rest > 0 && !begun) {
                begun = true;
                bound_.PassBegins(id, false, [&] { return c.kernel; }, [&] { return Window(c); });
            }
            if (rest > 0) {
                // While others wait, only once its peer has sent bytes; past its peer's close,
                // a piece at a time.
                int64_t want = RoomWanted(c.unreadBytes, rest, waits);
                if (c.peerClosed) want = std::min(want, kPiece);
                // A slow rest with no reserve that waits whole in the socket asks as a fast one.
                if (want > bound_.Room(id) && bound_.SlowRequest(id) && c.kernel >= rest) bound_.RestSent(id);
                // A new request given room at once passes no patient one of its kind.
                const int kind = KindOf(id, want - bound_.Room(id));
                // (One that gave its room back asks ahead of those that wait.)
                const bool queued = bound_.Asking(id) || bound_.GaveBack(id);
                const int64_t passed = bound_.Passed(id);
                if (bound_.AskFor(id, want, [&] { return c.kernel > 0; }) && !bound_.Asking(id) && !queued) CheckPassed(id, kind, passed);
                const int64_t n = std::min({bound_.Room(id), c.kernel, *budget});
                if (n <= 0) break;
                if (c.starved) c.piled += n;
                c.starved = false;
                bound_.Take(id, n);
                c.kernel -= n;
                c.payloadTaken += n;
                *budget -= n;
                c.unreadBytes += n;
                Store(&c.ring, n);
                if (!c.unread.empty() && c.unread.back().message == c.receiving)
                    c.unread.back().bytes += n;
                else
                    c.unread.push_back({c.receiving, n});
                trace_ = trace_ * 1099511628211ull ^ static_cast<uint64_t>(n + id);
                if (c.payloadTaken < p.messages[c.receiving].size) break;
            }
            ++c.receiving;
            c.headerTaken = 0;
        }
        // A header and nothing of its message: the room goes back until its bytes come.
        bound_.PassEnded(id, End(c));
        c.starved = c.kernel > 0;
        // The peer's close is seen once what it sent before it is in.
        if (c.peerClosed && c.kernel == 0) SeeEnd(c);
    }

    // A connection the bound found below its floor: closed unless bytes wait in its socket.
    void Judged(int id) {
        Connection& c = connections_[static_cast<size_t>(id)];
        // A peer that comes back just now, its socket empty till then: no look can have found
        // it idle beside bytes, so what this side cannot take of them excuses it.
        const bool cameBack = c.peer->backWhenJudged && !c.back && c.kernel == 0 && c.stalledForGood && c.Up() && !c.peerClosed;
        if (cameBack) {
            c.back = true;
            c.stalledForGood = false;
            c.stalledAt = -1;
            const int64_t n = std::min(c.socketBytes, c.length - c.pushed);
            c.pushed += n;
            c.kernel += n;
            c.pushedAt = now_;
            for (; c.sent < c.ends.size() && c.ends[c.sent] <= c.pushed; ++c.sent) c.lastByte[c.sent] = now_;
        }
        // What waits in its socket is taken first: only a socket left empty counts.
        int64_t piece = kPiece;
        const bool closes =
            bound_.Closes(id, [&] { return c.kernel > 0; }, [&] { Pass(c, &piece); }, [&] { return c.closedByBound || c.gone; });
        if (!closes) return;
        if (cameBack && c.kernel > 0) Fail("connection " + std::to_string(id) + " was closed as its peer's bytes came" + State(c));
        // Bytes in its socket excuse it, unless its peer sent nothing for its grace into the
        // window they left open, or sends below the floor, or has stalled (and come back).
        const bool stalled = c.peer->kind == Kind::kStaller && c.pushed >= c.peer->stallAt;
        if (c.kernel > 0 && !BelowFloor(*c.peer) && !stalled && (now_ - c.pushedAt < kBoundGraceMilliseconds || Window(c) < kBoundOpenWindow))
            Fail("connection " + std::to_string(id) + " (" + KindName(c.peer->kind) + ") was closed with bytes in its socket" + State(c));
        if (Honest(c.peer->kind)) Fail("an honest peer (connection " + std::to_string(id) + ") was closed");
        // Its unfinished message goes, with the room held for its rest.
        const int64_t partial = Part(c);
        while (!c.unread.empty() && c.unread.back().message == c.receiving && c.headerTaken == kHeader) c.unread.pop_back();
        c.unreadBytes -= partial;
        if (DropUnfinished(bound_, id, c.ring) != partial || c.ring.stored != c.unreadBytes)
            Fail("connection " + std::to_string(id) + " dropped other bytes than its part");
        // What it dropped, the process frees.
        if (!Fitted(c.ring)) Fail("connection " + std::to_string(id) + " kept the storage of the part it dropped" + State(c));
        c.closedByBound = true;
        ++outcome_.closedByBound;
        trace_ = trace_ * 1099511628211ull ^ static_cast<uint64_t>(id) ^ 0xc105edull;
    }

    // The unread bytes of the message under way.
    static int64_t Part(const Connection& c) {
        if (c.headerTaken != kHeader || c.unread.empty() || c.unread.back().message != c.receiving) return 0;
        return c.unread.back().bytes;
    }

    std::string State(const Connection& c) const {
        const int id = Id(c);
        return ": room " + std::to_string(bound_.Room(id)) + ", reserve " + std::to_string(bound_.Reserve(id)) + ", part " + std::to_string(bound_.Partial(id)) + ", unread " +
               std::to_string(bound_.Unread(id)) + (bound_.Asking(id) ? ", asking" : "") + ", " + std::to_string(c.kernel) +
               " in its socket, " + std::to_string(c.payloadTaken) + " taken of message " + std::to_string(c.receiving) + ", " +
               std::to_string(bound_.Waiting()) + " waiting, committed " + std::to_string(bound_.Committed()) + ", idle " + std::to_string(bound_.IdleFor(id));
    }

    // Whether the passes take nothing more until the caller reads or shows it waits for more.
    bool HeldForCaller(const Connection& c) const {
        const auto& messages = c.peer->messages;
        const bool within = c.headerTaken == kHeader && c.receiving < messages.size();
        return CallerHolds(c.unreadBytes, within ? messages[c.receiving].size - c.payloadTaken : 0, c.wait.Waits());
    }

    void Read(Connection& c, int64_t bytes) {
        bound_.Read(Id(c), bytes);
        c.unreadBytes -= bytes;
        Unstore(&c.ring, bytes);
    }

    // Reads `bytes` of the first unread segment (at most all of it); the bytes read.
    int64_t ReadFront(Connection& c, int64_t bytes) {
        Segment& s = c.unread.front();
        Read(c, bytes);
        if (s.message != c.nextRead) c.nextRead = s.message, c.readOfNext = 0;
        c.readOfNext += bytes;
        if (c.readOfNext == c.peer->messages[s.message].size) {
            if (c.delivered[s.message] < 0) c.delivered[s.message] = now_;
            ++c.nextRead;
            c.readOfNext = 0;
        }
        s.bytes -= bytes;
        if (s.bytes == 0) c.unread.pop_front();
        return bytes;
    }

    void Caller() {
        for (Connection& c : connections_) {
            if (c.gone) continue;
            const auto& messages = c.peer->messages;
            switch (c.habit) {
            case Habit::kNever: break;
            case Habit::kWhole:
            case Habit::kWholeOnePerFrame:
            case Habit::kLengthQuery: {
                // A length query's passes ran in the frame's intake: what it sees before them is
                // what the last one left. (One that peeks first asks once bytes are there.)
                const bool queries = c.habit == Habit::kLengthQuery && (!c.peeksFirst || c.unreadBytes > 0);
                if (queries) c.wait.Queried(HeldForCaller(c), bound_.Asking(Id(c)));
                while (c.nextRead < messages.size()) {
                    const int64_t size = messages[c.nextRead].size;
                    if (c.unread.empty() || c.unread.front().message != c.nextRead || c.unread.front().bytes < size) {
                        // A read that finds less than it asks for shows what the caller waits for.
                        if (c.habit != Habit::kLengthQuery) c.wait.ShortRead(size);
                        break;
                    }
                    Read(c, size);
                    c.unread.pop_front();
                    c.delivered[c.nextRead++] = now_;
                    c.wait.Read(size);
                    if (c.habit == Habit::kWholeOnePerFrame) break;
                }
                if (queries) c.wait.Answered(HeldForCaller(c), bound_.Asking(Id(c)));
                break;
            }
            case Habit::kStream:
                while (!c.unread.empty()) ReadFront(c, c.unread.front().bytes);
                break;
            case Habit::kPieces: {
                // Pieces of one size, the last what is left of the payloads.
                const int64_t payloads = c.length - kHeader * static_cast<int64_t>(messages.size());
                while (c.readBytes < payloads) {
                    const int64_t size = std::min(kCallerPiece, payloads - c.readBytes);
                    if (c.unreadBytes < size) {
                        c.wait.ShortRead(size);
                        break;
                    }
                    for (int64_t left = size; left > 0;) left -= ReadFront(c, std::min(left, c.unread.front().bytes));
                    c.readBytes += size;
                    c.wait.Read(size);
                }
                // A message whole in the ring is there for it, though its piece waits for the next.
                for (size_t m = c.nextRead; m < c.receiving; ++m)
                    if (c.delivered[m] < 0) c.delivered[m] = now_;
                break;
            }
            }
            // A caller that closes lost connections does so once it sees them lost.
            if (!c.Up() && c.autoClose && (c.closedByBound || c.ended)) {
                bound_.Leave(Id(c));
                c.unreadBytes = 0;
                c.ring = {};
                c.unread.clear();
                c.gone = true;
            }
        }
    }

    // Requests are granted in the order asked, each once it fits; one that has waited its
    // patience is passed only by requests that fit beside it: so a walk never grants a request
    // asked after a patient one of its kind (past the lane, a larger message's first hold, a
    // small message's) that still waits.
    // A request's kind: past the lane (a fast transfer, or a slow one, or a fast one that
    // cannot fit beside the slow transfers and the parts that gave their room back); a larger
    // message's first hold; a small one; a window from a reserve (owed, it passes and holds
    // back as room allows); a fast one whose pace has shown, which may borrow the reserves'
    // room (it passes one that may not); a larger message's first hold whose peer waits for
    // this side (it passes the others').
    int KindOf(int id, int64_t asking) const {
        if (bound_.Reserve(id) > 0) return 5;
        const int64_t past = bound_.PastCost(id, asking);
        if (past > 0) {
            if (bound_.SlowTransfer(id)) return 3;
            if (bound_.MayBorrow(id)) return past > bound_.PastForFast() + bound_.Reserves() ? 4 : 6;
            return past > bound_.PastForFast() ? 4 : 0;
        }
        if (bound_.MessageLength(id) <= kHold) return 2;
        return bound_.FastFirstHold(id) ? 7 : 1;
    }
    // Whether a request of one kind may be granted while a patient one of another waits: not
    // of its own kind, and a slow transfer not past a fast one (a fast one passes a slow one
    // that does not fit beside the slow holders); any passes a fast one that cannot fit
    // beside them.
    static bool MayPass(int kind, int patient) {
        if (kind == 5 || patient == 5 || patient == 4) return true;
        return kind != patient && !((kind == 3 || kind == 0) && patient == 6) && !(kind == 3 && patient == 0);
    }

    // A request granted at its ask: no patient request of its kind waits, unless it was granted
    // as a short rest that passes them (what the connection holds so grew from `passedBefore`).
    void CheckPassed(int id, int kind, int64_t passedBefore) {
        if (bound_.Passed(id) > passedBefore) return;
        for (const ReceiveBound::Request& r : bound_.Queue())
            if (bound_.Patient(r.id) && !MayPass(kind, KindOf(r.id, r.asking)))
                Fail("connection " + std::to_string(id) + " was given room at its ask past a patient request of its kind" + State(connections_[static_cast<size_t>(id)]));
    }

    void CheckedGrant() {
        const std::vector<ReceiveBound::Request> queue = bound_.Queue();
        // Requests wait in the order asked, those for room they are owed ahead of the others.
        for (size_t i = 1; i < queue.size(); ++i) {
            const ReceiveBound::Request &before = queue[i - 1], &r = queue[i];
            if ((r.owed && !before.owed) || (!r.owed && !before.owed && r.askedAt < before.askedAt))
                Fail("connection " + std::to_string(r.id) + "'s request waits behind a later one, connection " + std::to_string(before.id));
        }
        std::vector<int> kinds;
        std::vector<int64_t> passedBefore;
        for (const ReceiveBound::Request& r : queue) {
            kinds.push_back(KindOf(r.id, r.asking));
            passedBefore.push_back(bound_.Passed(r.id));
        }
        // A request that has waited its patience but whose socket its last pass found empty
        // holds back none: the walk without it grants no other request (the first such one, in
        // crowds small enough to copy the bound each step).
        int parked = -1;
        for (const ReceiveBound::Request& r : queue)
            if (parked < 0 && bound_.Now() - r.askedAt >= kBoundPatienceMilliseconds && !bound_.Patient(r.id)) parked = r.id;
        // (Each walks twice, the second with the request withdrawn or not: a walk may grant
        // what the one before it made fit.)
        std::optional<ReceiveBound> with, without;
        if (parked >= 0 && connections_.size() <= 256) {
            with.emplace(bound_);
            with->Grant();
            without.emplace(*with);
            with->Grant();
            without->Ask(parked, without->Room(parked));
            without->Grant();
        }
        bound_.Grant();
        if (with && with->Asking(parked))
            for (const ReceiveBound::Request& r : queue)
                if (r.id != parked && with->Asking(r.id) && !without->Asking(r.id))
                    Fail("connection " + std::to_string(parked) + ", its socket found empty, held back connection " + std::to_string(r.id) +
                         State(connections_[static_cast<size_t>(parked)]));
        bool patientWaits[8] = {};
        for (size_t i = 0; i < queue.size(); ++i) {
            const ReceiveBound::Request& r = queue[i];
            if (!bound_.Asking(r.id)) {
                // (A short rest granted past them may pass them; see the rule.)
                bool passed = false;
                for (int k = 0; k < 8; ++k) passed = passed || (patientWaits[k] && !MayPass(kinds[i], k));
                if (passed && bound_.Passed(r.id) <= passedBefore[i])
                    Fail("connection " + std::to_string(r.id) + " was granted room past a patient request of its kind" + State(connections_[static_cast<size_t>(r.id)]));
            } else if (bound_.Patient(r.id)) {
                patientWaits[kinds[i]] = true;
            }
        }
    }

    // The promises that hold at every step.
    void Check() {
        const int64_t committed = bound_.Committed();
        outcome_.mostCommitted = std::max(outcome_.mostCommitted, committed);
        if (committed > kNetWorkProcessBound) Fail("committed " + std::to_string(committed) + " past the bound");
        if (bound_.Passing() > kBoundShortRest) Fail("short rests hold " + std::to_string(bound_.Passing()) + " past patient requests");
        if (bound_.Past() > kNetWorkProcessBound - kBoundLane) Fail("bytes past the holds " + std::to_string(bound_.Past()));
        int64_t sum = 0;
        if (bound_.Waiting() == 0) waitingFrom_ = -1;
        else if (waitingFrom_ < 0) waitingFrom_ = bound_.Now();
        // The bytes of connections that hold parts and no room, past their holds and within them,
        // and those of slow transfers past their holds.
        int64_t parts = 0, laneParts = 0, slowParts = 0;
        int looked = 0;  // the requests a step's looks take in turn
        // Whether the lane has room for a first hold beside the patient requests in it (for a
        // slower one, less the fast ones' part).
        bool laneRoom = bound_.Lane() + kHold <= kBoundLane - kBoundSmallRoom;
        const bool slowerRoom = bound_.Lane() + kHold <= kBoundLane - kBoundSmallRoom - kBoundFastFirstHolds;
        for (const ReceiveBound::Request& r : bound_.Queue())
            laneRoom = laneRoom && !(bound_.PastCost(r.id, r.asking) == 0 && bound_.Patient(r.id));
        for (const Connection& c : connections_) {
            if (bound_.Room(Id(c)) == 0 && bound_.Partial(Id(c)) > 0) {
                const int64_t unread = bound_.Unread(Id(c));
                (unread > kHold ? parts : laneParts) += unread;
                if (unread > kHold && bound_.SlowTransfer(Id(c))) slowParts += unread;
            }
            looked += bound_.Asking(Id(c)) && c.kernel > 0;
        }
        for (Connection& c : connections_) {
            const int id = Id(c);
            // A slow rest with no reserve that waits whole in its socket asks as a fast one
            // within a step, while a step's looks reach every waiting request.
            const bool restSent = c.receiving < c.peer->messages.size() && c.headerTaken == kHeader &&
                                  c.kernel >= static_cast<int64_t>(c.peer->messages[c.receiving].size) - c.payloadTaken;
            c.restSentChecks = bound_.Asking(id) && bound_.SlowRequest(id) && restSent && looked <= kBoundSocketLooks ? c.restSentChecks + 1 : 0;
            if (c.restSentChecks > 1) Fail("connection " + std::to_string(id) + " asks as a slow transfer for a rest that waits whole in its socket" + State(c));
            if (bound_.Unread(id) != c.unreadBytes) Fail("connection " + std::to_string(id) + " unread bytes differ");
            // Borrowed room is kept until the message is whole: a peer of a steady pace borrows it
            // only where it sends its rest within kBoundQuickMilliseconds (twice that, for what a
            // step's bytes may miss) at its pace and a step's burst (what it sends at once after
            // waiting), where the bound's clock keeps real time.
            if (bound_.Borrowed(id) && !c.borrowed && SteadyPace(*c.peer) && crowd_.pauseEvery == 0 &&
                crowd_.frame + crowd_.frameJitter <= kBoundStepMilliseconds && c.receiving < c.ends.size()) {
                const int64_t rest = std::max<int64_t>(0, c.ends[c.receiving] - c.pushed);
                const double shown = c.peer->pace + static_cast<double>(kBurst) / kBoundStepMilliseconds;
                if (static_cast<double>(rest) > shown * 2 * kBoundQuickMilliseconds)
                    Fail("connection " + std::to_string(id) + " borrowed room for a rest its peer sends in " +
                         std::to_string(static_cast<int64_t>(static_cast<double>(rest) / c.peer->pace)) + " ms" + State(c));
            }
            c.borrowed = bound_.Borrowed(id);
            // A peer that sent a header and nothing of its message holds no room.
            if (c.Up() && c.headerTaken == kHeader && c.payloadTaken == 0 && c.kernel == 0 && bound_.Room(id) + bound_.Reserve(id) > 0 &&
                c.receiving < c.peer->messages.size() && c.peer->messages[c.receiving].size > 0)
                Fail("connection " + std::to_string(id) + " holds room for a message whose peer sent only its header" + State(c));
            if (bound_.Room(id) < 0 || c.unreadBytes < 0) Fail("negative room or unread");
            sum += bound_.Unread(id) + bound_.Room(id);
            // Room or a part held since the last step, however it came (an ask, or a grant at a read).
            const bool holds = bound_.Room(id) > 0 || bound_.Reserve(id) > 0 || bound_.Partial(id) > 0;
            if (!holds) c.holdingFrom = -1;
            else if (c.holdingFrom < 0) c.holdingFrom = bound_.Now();
            if (!bound_.Asking(id)) {
                c.askingFrom = -1;
            } else if (c.askingFrom < 0) {
                c.askingFrom = now_;
            } else {
                c.longestAsking = std::max(c.longestAsking, now_ - c.askingFrom);
            }
            // A peer that stopped for good holds no room past its grace while others wait,
            // from when this side has taken what it sent.
            if (c.stalledForGood && c.kernel == 0 && c.stalledAt < 0) c.stalledAt = bound_.Now();
            // A peer below the floor holds none past the average's span of its socket found
            // empty, time after time, while others wait (with a caller whose frames are within
            // a step, on a machine of 30 MB/s or more: what a peer sends while the caller is
            // away longer, or while the machine cannot take it at once, counts for it).
            if (!holds || waitingFrom_ < 0 || c.kernel > 0) c.emptyWhileHolding = 0;
            else c.emptyWhileHolding += bound_.Now() - checkedAt_;
            // Bytes that piled up in its socket while it held no room, taken once it had room
            // again, count for it too, as if they came at the honest pace: for as long as its own
            // pace takes to bring its average down to the floor from there.
            int64_t pile = 0;
            if (c.peer->pace * 1000 < kBoundFloorBytesPerSecond) {
                const double aboveFloor = 1.0 - static_cast<double>(kBoundFloorBytesPerSecond) / kBoundHonestBytesPerSecond;
                pile = static_cast<int64_t>(static_cast<double>(c.piled) * aboveFloor * 1000 / (kBoundFloorBytesPerSecond - c.peer->pace * 1000));
            }
            if (c.peer->kind == Kind::kTrickler && crowd_.pauseEvery == 0 && crowd_.frame + crowd_.frameJitter <= kBoundStepMilliseconds &&
                crowd_.intakePace >= 30000 && machineKeepsUp_ &&
                c.emptyWhileHolding > kBoundAverageMilliseconds + 5 * kBoundStepMilliseconds + pile)
                Fail("a peer below the floor (connection " + std::to_string(id) + ") held room while others waited" + State(c));
            // A holder of room past the lane whose peer sends nothing holds only its bytes while
            // others wait, at once where they are within its hold and past its patience beyond
            // it, while such parts leave a largest message room past the lane (and those of slow
            // transfers a largest message's rest room beside them in the slow ones' share), or
            // small messages and a first hold theirs in it.
            const std::pair<size_t, int64_t> progress{c.receiving, c.payloadTaken};
            const int64_t unread = bound_.Unread(id);
            const int64_t pastLessLargest = kNetWorkProcessBound - kBoundLane - kMaxFrameLength;
            const bool partsFit = unread > kHold ? parts + unread <= pastLessLargest &&
                                                       (!bound_.SlowTransfer(id) || slowParts + unread <= pastLessLargest - kMaxFrameLength)
                                                 : laneParts + unread <= kBoundLane - kBoundSmallRoom - kHold;
            // (Borrowed room is kept until the message is whole: its part would stand in room the
            // reserves are owed.)
            const int64_t room = bound_.Room(id) + bound_.Reserve(id);
            if (room > 0 && bound_.Partial(id) > 0 && unread + room > kHold && waitingFrom_ >= 0 && c.kernel == 0 &&
                progress == c.progress && partsFit && !bound_.Borrowed(id))
                c.quietPastHold += bound_.Now() - checkedAt_;
            else
                c.quietPastHold = 0;
            const bool moved = progress != c.progress;
            c.progress = progress;
            if (c.quietPastHold > (unread > kHold ? kBoundPatienceMilliseconds : 0) + 3 * kBoundStepMilliseconds)
                Fail("a quiet holder (connection " + std::to_string(id) + ") kept room its bytes had not filled while others waited" + State(c));
            // (Its part as this side sees it: what came of a message its peer left can never be
            // whole, whatever the bound counts it as.)
            if (c.stalledForGood && (holds || Part(c) > 0) && c.kernel == 0 && waitingFrom_ >= 0) {
                const int64_t from = std::max({waitingFrom_, c.stalledAt, c.holdingFrom});
                if (bound_.Now() - from > kBoundGraceMilliseconds + 2 * kBoundStepMilliseconds)
                    Fail("a stalled peer (connection " + std::to_string(id) + ") held room while others waited" + State(c));
            }
            // One whose request waits, with what it sent and its caller has not read within its
            // hold, takes that into a first hold and is judged by it: it keeps no place in the
            // queue past its grace from its last byte taken.
            if (c.stalledForGood && bound_.Asking(id) && c.kernel + bound_.Unread(id) <= kHold && waitingFrom_ >= 0 && laneRoom &&
                (slowerRoom || bound_.FastFirstHold(id)) && !moved)
                c.stalledAsking += bound_.Now() - checkedAt_;
            else
                c.stalledAsking = 0;
            if (c.stalledAsking > kBoundGraceMilliseconds + 5 * kBoundStepMilliseconds)
                Fail("a stalled peer (connection " + std::to_string(id) + ") kept its place in the queue while others waited" + State(c));
            // One whose bytes wait in its socket beside an open window, short of its message's
            // rest, is found idle by the looks, and holds its part no longer than its grace
            // from then.
            if (c.stalledForGood && bound_.Asking(id) && bound_.Partial(id) > 0 && c.kernel > 0 && !restSent &&
                Window(c) >= kBoundOpenWindow && looked <= kBoundSocketLooks && !moved)
                c.idleAsking += bound_.Now() - checkedAt_;
            else
                c.idleAsking = 0;
            if (c.idleAsking > kBoundGraceMilliseconds + 3 * kBoundStepMilliseconds)
                Fail("a stalled peer (connection " + std::to_string(id) + ") held its part beside an open window while others waited" + State(c));
            // One below the floor whose bytes wait in its socket beside an open window, its
            // request waiting, is measured by the looks, and keeps its place no longer than its
            // average's span of that (and what its earlier piles count for it), and a step for
            // every kBoundSocketLooks such requests (as many as the looks took in turn
            // meanwhile, at most), with the caller of the checks above on a machine of 30 MB/s
            // or more.
            if (c.peer->kind == Kind::kTrickler && BelowFloor(*c.peer) && bound_.Asking(id) && c.kernel > 0 && !restSent &&
                Window(c) >= kBoundOpenWindow && waitingFrom_ >= 0 && crowd_.pauseEvery == 0 &&
                crowd_.frame + crowd_.frameJitter <= kBoundStepMilliseconds && crowd_.intakePace >= 30000) {
                c.slowAsking += bound_.Now() - checkedAt_;
                c.lookRounds = std::max<int64_t>(c.lookRounds, (looked + kBoundSocketLooks - 1) / kBoundSocketLooks);
            } else {
                c.slowAsking = c.lookRounds = 0;
            }
            if (c.slowAsking > kBoundAverageMilliseconds + (5 + 2 * c.lookRounds) * kBoundStepMilliseconds + pile)
                Fail("a peer below the floor (connection " + std::to_string(id) + ") kept its request beside an open window while others waited" +
                     State(c));
        }
        if (sum != committed) Fail("the committed bytes are not the connections' sum");
        checkedAt_ = bound_.Now();
        trace_ = trace_ * 1099511628211ull ^ static_cast<uint64_t>(committed);
    }

    // Whether everything a promise covers is done: every honest message the caller reads.
    bool Finished() const {
        for (const Connection& c : connections_) {
            if (c.peer->kind == Kind::kLobby || c.habit == Habit::kNever) continue;
            if (Honest(c.peer->kind) && c.nextRead < c.peer->messages.size()) return false;
            // A stalled peer that comes back is served too: wait for its resume.
            if (c.Up() && c.peer->resumeAt > now_) return false;
        }
        return true;
    }

    // The connections that hold the most, for a failure's text.
    std::string Holders() const {
        std::vector<int> ids;
        for (const Connection& c : connections_)
            if (bound_.Unread(Id(c)) + bound_.Room(Id(c)) > 0) ids.push_back(Id(c));
        std::sort(ids.begin(), ids.end(), [&](int a, int b) { return bound_.Unread(a) + bound_.Room(a) > bound_.Unread(b) + bound_.Room(b); });
        std::string text = "; holding most:";
        for (size_t i = 0; i < ids.size() && i < 8; ++i) {
            const Connection& c = connections_[static_cast<size_t>(ids[i])];
            text += " " + std::to_string(ids[i]) + " (" + KindName(c.peer->kind) + ", " + HabitName(c.habit) + (c.Up() ? "" : c.gone ? ", gone" : ", lost") +
                    ", unread " + std::to_string(bound_.Unread(ids[i])) + ", room " + std::to_string(bound_.Room(ids[i])) + ")";
        }
        return text;
    }

    void CheckAfter() {
        // Honest peers at full speed: their sockets, passed once a frame, fill again within
        // each step, whatever their messages' sizes.
        for (const Connection& c : connections_) {
            const Peer& p = *c.peer;
            const bool fast = p.kind == Kind::kHonest && p.pace >= 1e6 && p.breakEvery == 0 && p.fastFor == 0;
            if (fast) outcome_.longestFastWait = std::max(outcome_.longestFastWait, c.longestAsking);
        }
        // Whether the crowd is within what the latency promises cover: streams the machine
        // keeps up with, a caller that reads every frame, few lobbies, and honest peers fast.
        double streamPace = 0;
        bool slowHolders = false, streamsFast = false;
        for (const Peer& p : crowd_.peers) {
            if (p.kind == Kind::kStream) {
                int64_t bytes = 0;
                for (const Message& m : p.messages) bytes += m.size;
                const double pace = static_cast<double>(bytes) / static_cast<double>(std::max<int64_t>(1, p.messages.back().due - p.messages.front().due));
                streamPace += pace;
                // A connection passes a socket's bytes a frame at most, and a receive hold while
                // its caller reads as it goes.
                const size_t i = static_cast<size_t>(&p - crowd_.peers.data());
                const double frameBytes = static_cast<double>(std::min(crowd_.socketBytes[i], kHold));
                if (pace * 2 * static_cast<double>(crowd_.frame + crowd_.frameJitter) > frameBytes) streamsFast = true;
            }
            if (p.kind == Kind::kGrey || (p.kind == Kind::kHonest && (p.pace < 20000 || p.fastFor > 0)) ||
                (p.kind == Kind::kBurst && static_cast<double>(p.burst) / static_cast<double>(p.burstEvery) * 1000.0 >= kBoundFloorBytesPerSecond / 2))
                slowHolders = true;
            if (p.kind == Kind::kStaller && (p.resumeAt >= 0 || p.backWhenJudged)) slowHolders = true;
        }
        const bool steadyCaller = crowd_.pauseEvery == 0 && crowd_.frame + crowd_.frameJitter <= 100;
        // The bytes the caller's own habits keep: connections it never reads, and the whole
        // messages of lost ones it never closes (what came of a message whose peer left is
        // judged as any part). A message they leave no room for waits for the caller, as it
        // must.
        int64_t kept = 0;
        for (const Connection& c : connections_)
            if (c.habit == Habit::kNever || (!c.Up() && !c.gone)) kept += c.unreadBytes - (c.habit == Habit::kNever ? 0 : Part(c));
        // A machine that takes less than 30 MB/s (a sanitizer build) serves every message,
        // but promises no latency beside bulk transfers.
        const bool streamsFit = streamPace * 4 <= crowd_.intakePace && crowd_.intakePace >= 30000 && crowd_.peers.size() <= 128 && !streamsFast;
        for (const Connection& c : connections_) {
            if (!Honest(c.peer->kind) || c.habit == Habit::kNever) continue;
            const auto& messages = c.peer->messages;
            for (size_t m = 0; m < messages.size(); ++m) {
                auto which = [&] {
                    return "connection " + std::to_string(Id(c)) + " message " + std::to_string(m) + " (" + std::to_string(messages[m].size) + " bytes)";
                };
                // (A message within the hold has the whole bound; a larger one, what is past the lane.)
                if (c.delivered[m] < 0 && kept + messages[m].size > kNetWorkProcessBound - (messages[m].size > kHold ? kBoundLane : 0)) continue;
                if (c.delivered[m] < 0) {
                    const int id = Id(c);
                    Fail("an honest message never came: " + which() + "; its connection holds " + std::to_string(bound_.Unread(id)) +
                         " unread, room " + std::to_string(bound_.Room(id)) + (bound_.Asking(id) ? ", asking" : "") + ", " +
                         std::to_string(c.kernel) + " in its socket, receiving message " + std::to_string(c.receiving) + " (" +
                         std::to_string(c.payloadTaken) + " taken), committed " + std::to_string(bound_.Committed()) + ", " +
                         std::to_string(bound_.Waiting()) + " waiting; its peer pushed " + std::to_string(c.pushed) + " of " +
                         std::to_string(c.length) + ", " + std::to_string(c.due) + " messages due" + (c.Up() ? "" : ", lost") + Holders());
                    return;
                }
                // Small messages within a second of their sending.
                if (c.peer->kind == Kind::kStream && steadyCaller && streamsFit && machineKeepsUp_ && c.delivered[m] - messages[m].due > 1000)
                    Fail("a small message came " + std::to_string(c.delivered[m] - messages[m].due) + " ms after its sending: " + which());
                outcome_.longestAfterLastByte = std::max(outcome_.longestAfterLastByte, c.delivered[m] - c.lastByte[m]);
                // In a crowd of fast honest peers, no message waits 10 s past its last byte.
                if (!slowHolders && steadyCaller && machineKeepsUp_ && c.delivered[m] - c.lastByte[m] > 10000)
                    Fail("an honest message came " + std::to_string(c.delivered[m] - c.lastByte[m]) + " ms after its last byte: " + which());
            }
        }
        // Beside honest and slower transfers alone, a request at full speed waits no more
        // than about ten seconds, however slow the transfers that asked before it (but for
        // those fast at first and slower after a pause: not promised).
        bool hostile = false, turnSlow = false;
        for (const Peer& p : crowd_.peers) {
            hostile = hostile || !(Honest(p.kind) || p.kind == Kind::kGrey);
            turnSlow = turnSlow || (p.fastFor > 0 && p.breakEvery > 0);
        }
        if (!hostile && !turnSlow && steadyCaller && crowd_.intakePace >= 200000 && kept == 0 && outcome_.longestFastWait > 10000)
            return Fail("a request at full speed waited " + std::to_string(outcome_.longestFastWait) + " ms for room");
        outcome_.trace = trace_;
        outcome_.fast = !slowHolders && steadyCaller && crowd_.intakePace >= 200000;
        for (const Connection& c : connections_)
            if (Honest(c.peer->kind)) outcome_.longestHonestWait = std::max(outcome_.longestHonestWait, c.longestAsking);
        for (const Connection& c : connections_)
            if (c.peer->kind == Kind::kStream && c.habit != Habit::kNever)
                for (size_t m = 0; m < c.peer->messages.size(); ++m)
                    if (c.delivered[m] >= 0)
                        outcome_.longestSmallWait = std::max(outcome_.longestSmallWait, c.delivered[m] - c.peer->messages[m].due);
    }

    const Crowd& crowd_;
    ReceiveBound bound_;
    std::vector<Connection> connections_;
    int64_t now_ = 0;
    size_t next_ = 0;
    bool machineKeepsUp_ = false;
    int64_t waitingFrom_ = -1;
    int64_t checkedAt_ = 0;
    uint64_t trace_ = 14695981039346656037ull;
    Outcome outcome_;
};

}  // namespace

Outcome Run(const Crowd& crowd) { return Simulation(crowd).Go(); }

std::string Describe(const Crowd& crowd) {
    char line[400];
    std::snprintf(line, sizeof line, "crowd %llu: %zu peers, frame %lld ms (+%lld), pauses %lld/%lld ms, intake %.0f B/ms\n",
                  static_cast<unsigned long long>(crowd.seed), crowd.peers.size(), static_cast<long long>(crowd.frame),
                  static_cast<long long>(crowd.frameJitter), static_cast<long long>(crowd.pauseFor),
                  static_cast<long long>(crowd.pauseEvery), crowd.intakePace);
    std::string text = line;
    for (size_t i = 0; i < crowd.peers.size() && i < 256; ++i) {
        const Peer& p = crowd.peers[i];
        int64_t bytes = 0;
        for (const Message& m : p.messages) bytes += m.size;
        std::snprintf(line, sizeof line,
                      "  %3zu %-8s %-11s %s %zu messages %lld bytes, pace %.3f B/ms, stall %lld resume %lld end %d, burst %lld/%lld, "
                      "pause %lld ms every %lld, fast for %.2f then %.0f B/ms\n",
                      i, KindName(p.kind), i < crowd.peeksFirst.size() && crowd.peeksFirst[i] ? "length+peek" : HabitName(crowd.habits[i]),
                      crowd.autoClose[i] ? "auto" : "keep", p.messages.size(),
                      static_cast<long long>(bytes), p.pace, static_cast<long long>(p.stallAt), static_cast<long long>(p.resumeAt),
                      p.endAtStall, static_cast<long long>(p.burst), static_cast<long long>(p.burstEvery),
                      static_cast<long long>(p.breakFor), static_cast<long long>(p.breakEvery), p.fastFor, p.laterPace);
        text += line;
    }
    return text;
}

}  // namespace boundsim
