// CrowdSimulation.h: the bound on received bytes against simulated crowds: peers that
// send at their paces into sockets of their own, a library that takes what the bound lets
// it take each call, and a caller with its habits, on a simulated clock. The decisions are
// the library's own (ReceiveBound); what surrounds them follows the network layer's passes:
// a header is taken while the connection's caller has room, the connection asks for room
// once its peer has sent bytes it cannot take, and a connection judged slow is closed only
// when nothing waits in its socket. Each crowd is drawn from one seed and checks the
// bound's promises at every step; a failure names its seed.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "QzWinNetBound.h"

namespace boundsim {

constexpr int64_t kMiB = 1024 * 1024;
// 1 MB/s, in bytes a millisecond: the slowest pace the bound serves in full.
constexpr double kHonestPace = 1000.0;

// What a peer does. Honest peers send every message at 1 MB/s or faster; streams send small
// messages on a schedule; the others are hostile: they stall at a point of a message (and
// stay, come back, close or reset), trickle below the floor, burst, or hold a pace between
// the floor and 1 MB/s (promised nothing, but may cost the others nothing more either).
enum class Kind { kHonest, kStream, kStaller, kTrickler, kBurst, kGrey, kLobby };
// What the caller does with a connection: reads each whole message once it is there (all
// that wait, or one a frame, asking for it whole until it is), reads each whole message
// once a length query shows it is there, reads every byte as it comes, reads the stream in
// pieces of one size larger than the receive hold (each once that much is there, asking for
// it until it is), or never reads.
enum class Habit { kWhole, kWholeOnePerFrame, kLengthQuery, kStream, kPieces, kNever };

struct Message {
    int64_t size;
    int64_t due;              // when its peer's program sends it (simulated ms)
    int64_t lastByteAt = -1;  // when its last byte went into the socket
    int64_t deliveredAt = -1; // when the caller had read it whole
};

struct Peer {
    Kind kind = Kind::kHonest;
    std::vector<Message> messages;
    double pace = 0;             // bytes a millisecond
    int64_t stallAt = -1;        // stream offset where it stops, -1: never
    int64_t resumeAt = -1;       // when it sends on, -1: never
    int endAtStall = 0;          // at the stall: 0 stays, 1 closes, 2 resets
    bool backWhenJudged = false; // a staller whose bytes come the moment the bound judges it
    int64_t burst = 0;           // bytes at each burst, and its period
    int64_t burstEvery = 0;
    int64_t breakEvery = 0;      // an honest peer's pause mid-message: after so many bytes,
    int64_t breakFor = 0;        // so many ms
    bool breakOnce = false;      // only the first such pause
    double fastFor = 0;          // an honest peer fast at first: this share of each message at
    double laterPace = 0;        // `pace`, the rest at this (over 1 MB/s from its first byte)
};

struct Crowd {
    uint64_t seed = 0;
    std::vector<Peer> peers;
    std::vector<Habit> habits;
    std::vector<char> autoClose;       // the caller closes a connection it sees lost
    // A caller of length queries peeks at a message's first bytes before it asks its length
    // (none where this is shorter than the peers).
    std::vector<char> peeksFirst;
    std::vector<int64_t> socketBytes;  // each socket's receive buffer
    double intakePace = 0;             // bytes a millisecond the library takes at most
    int64_t frame = 17;                // the caller's frame, ms
    int64_t frameJitter = 0;           // up to this much more, some frames
    int64_t pauseEvery = 0;            // the caller stops for pauseFor every so often
    int64_t pauseFor = 0;
    int64_t end = 0;                   // when the run stops at the latest
};

// What a run saw, for the checks after it.
struct Outcome {
    std::string failure;  // empty: every promise held
    int64_t endedAt = 0;
    int64_t mostCommitted = 0;
    int64_t closedByBound = 0;
    int64_t longestHonestWait = 0;  // the longest an honest request waited for room
    int64_t longestSmallWait = 0;   // the longest a stream's message took from its sending to its read
    int64_t longestFastWait = 0;    // the longest a request of an honest peer at full speed waited
    int64_t longestAfterLastByte = 0;  // the longest an honest message its caller reads came after its last byte
    bool fast = false;              // fast honest peers, a caller that keeps up, a fast machine
    uint64_t trace = 0;  // a hash of every decision, for replays
};

Crowd DrawCrowd(uint64_t seed);
Outcome Run(const Crowd& crowd);
std::string Describe(const Crowd& crowd);

}  // namespace boundsim
