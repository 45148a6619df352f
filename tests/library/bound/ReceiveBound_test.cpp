// The bound on received bytes: its decisions at the scales its header names, the crowds of
// the cases that broke earlier rules, and thousands of drawn crowds, all on a simulated
// clock. QZ_BOUND_SEED=<seed> runs one drawn crowd and prints it; QZ_BOUND_CROWDS=<count>
// draws that many (half from seed 1 and half fresh, or all from QZ_BOUND_FIRST), so a soak of
// a hundred thousand is one command.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CrowdSimulation.h"
#include "QzWinNetBound.h"

// How many crowds a run draws: thousands where the build is optimized, fewer under the
// sanitizers.
#ifndef QZ_BOUND_CROWDS_DEFAULT
#define QZ_BOUND_CROWDS_DEFAULT 2000
#endif

namespace ReceiveBound_test {

namespace {

using boundsim::Crowd;
using boundsim::Habit;
using boundsim::Kind;
using boundsim::kMiB;
using boundsim::Message;
using boundsim::Peer;

constexpr int64_t kLargest = kMaxFrameLength;

int64_t EnvNumber(const char* name, int64_t otherwise) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoll(text, nullptr, 10) : otherwise;
}

// ---- the decisions alone ---------------------------------------------------------------

// A bound whose clock has moved `ms` in steps the bound counts whole.
void Wait(ReceiveBound& bound, int64_t* clock, int64_t ms) {
    for (int64_t t = 0; t < ms; t += kBoundStepMilliseconds) bound.Advance(*clock += kBoundStepMilliseconds);
}

// Connection `id`, its socket found empty, begins a message of `length` bytes, asks for
// `room`, takes `taken` bytes into what it is granted, and its socket is then found empty.
void Started(ReceiveBound& bound, int id, int64_t length, int64_t room, int64_t taken) {
    bound.PassEnded(id, PassEnd::kEmpty);
    bound.Begin(id, length);
    bound.Ask(id, room);
    bound.Take(id, taken);
    bound.PassEnded(id, PassEnd::kEmpty);
}

// Connection `id`'s peer sends `bytes`, which its passes take as they are granted room for
// them (a slow transfer's window at a time). The bytes it could not take.
int64_t Bring(ReceiveBound& bound, int id, int64_t bytes) {
    while (bytes > 0) {
        bound.Ask(id, std::max(bound.Room(id) + bound.Reserve(id), bytes));
        const int64_t n = std::min(bytes, bound.Room(id));
        if (n == 0) break;
        bound.Take(id, n);
        bytes -= n;
    }
    return bytes;
}

// Connections 0 to `count` - 1 begin largest messages whose first kilobyte comes over a
// second of their sockets found empty (slow transfers), and ask for their rests.
void SlowStarts(ReceiveBound& bound, int64_t* clock, int count) {
    for (int id = 0; id < count; ++id) {
        Started(bound, id, kLargest, kNetWorkReceiveHold, 1000);
    }
    Wait(bound, clock, 1000);
    bound.Review([](int) {});
    for (int id = 0; id < count; ++id) bound.Ask(id, kLargest - 1000);
}

// Connections 0 and 1 slow transfers holding their windows and the rest of their rests as
// reserves, and `holder` a largest message's room past the lane: past the lane, only the
// room the reserves hold is left, for transfers that may borrow it.
void OnlyReservesLeft(ReceiveBound& bound, int64_t* clock, int holder) {
    bound.Reset(*clock);
    SlowStarts(bound, clock, 2);
    bound.Ask(holder, kLargest);
    ASSERT_EQ(bound.Room(holder), kLargest);
}

TEST(ReceiveBoundTest, RoomIsForTheWholeRestWhileTheCallerWaitsForMoreThanTheHoldElseWithinIt) {
    struct Row {
        int64_t unread, rest, waits, want;
    };
    const int64_t hold = kNetWorkReceiveHold;
    for (const Row& row : std::vector<Row>{
             {0, 1000, hold, 1000},                     // a small message, whole
             {0, kLargest, hold, hold},                  // a large one, its hold at a time
             {0, kLargest, kLargest, kLargest},          // waited for whole
             {hold / 2, kLargest, hold, hold / 2},       // the rest of the hold
             {5 * kMiB, kLargest, kLargest, kLargest},   // ...beside unread messages
             {kLargest, 10, kLargest, 0},                // the caller has what it waits for
             {hold, 10 * kMiB, 3 * kMiB, 10 * kMiB},     // pieces of 3 MiB: the whole rest
             {3 * kMiB, 10 * kMiB, 3 * kMiB, 0},         // a piece waits to be read
             {hold, 10, hold, 0},                        // a full hold asks for nothing
             {hold - 10, 10, hold, 10},                  // a small rest that still fits
         }) {
        EXPECT_EQ(RoomWanted(row.unread, row.rest, row.waits), row.want)
            << row.unread << " unread, " << row.rest << " to come, waits for " << row.waits;
    }
}

// 128 connections ask for largest messages at once: the bound grants what fits, the
// committed bytes stay within it and within the lane's rule, and each read lets the next in.
TEST(ReceiveBoundTest, A128LargestRequestsAreGrantedInTheirOrderAsRoomFrees) {
    ReceiveBound bound(128);
    for (int id = 0; id < 128; ++id) bound.Ask(id, kLargest);
    // The bound less the lane takes three largest messages.
    std::vector<int> granted;
    for (int id = 0; id < 128; ++id)
        if (bound.Room(id) > 0) granted.push_back(id);
    EXPECT_EQ(granted, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(bound.Waiting(), 125);
    int next = 3;
    for (int round = 0; round < 125; ++round) {
        const int id = round;
        bound.Take(id, kLargest);
        bound.Read(id, kLargest);
        ASSERT_GT(bound.Room(next), 0) << "request " << next << " after " << id << " was read";
        ++next;
        ASSERT_LE(bound.Committed(), kNetWorkProcessBound);
        ASSERT_LE(bound.Past(), kNetWorkProcessBound - kBoundLane);
    }
    EXPECT_EQ(bound.Waiting(), 0);
}

// Small requests beside 32 waiting largest ones: those within their connections' first
// holds pass in the lane, even once the large ones have waited their patience.
TEST(ReceiveBoundTest, ThirtyTwoSmallRequestsPassBesideLargestOnesThatWait) {
    ReceiveBound bound(64);
    int64_t clock = 0;
    bound.Reset(clock);
    for (int id = 0; id < 32; ++id) bound.Ask(id, kLargest);
    Wait(bound, &clock, kBoundPatienceMilliseconds);
    bound.Grant();
    for (int id = 32; id < 64; ++id) {
        bound.Ask(id, kMiB);
        EXPECT_EQ(bound.Room(id), kMiB) << "small request " << id;
    }
    EXPECT_LE(bound.Lane(), kBoundLane + 3 * kNetWorkReceiveHold);
}

// A request that cannot fit lets smaller ones pass for its patience; then the room that
// frees is its own before theirs, so a stream of smaller requests keeps no larger one out:
// past it go only fast transfers' short rests, within kBoundShortRest in all, and only while
// it would not fit without the room they hold.
TEST(ReceiveBoundTest, AfterItsPatienceARequestIsPassedOnlyByShortRestsThatDoNotKeepItOut) {
    ReceiveBound bound(8);
    int64_t clock = 0;
    bound.Reset(clock);
    const int64_t pastRoom = kNetWorkProcessBound - kBoundLane;
    // Connection 0 holds all but 40 MiB of what connections past their hold may.
    bound.Ask(0, pastRoom - 40 * kMiB);
    ASSERT_GT(bound.Room(0), 0);
    bound.Take(0, bound.Room(0));
    bound.Ask(1, kLargest);  // waits
    EXPECT_EQ(bound.Room(1), 0);
    // A 20 MiB rest passes while 1 is patient...
    bound.Ask(2, 20 * kMiB);
    EXPECT_EQ(bound.Room(2), 20 * kMiB);
    bound.Take(2, bound.Room(2));
    bound.Read(2, bound.Unread(2));
    Wait(bound, &clock, kBoundPatienceMilliseconds);
    // ...but not once it has waited, though it fits in the room free; rests of 6 MiB do, as
    // long as they hold 16 MiB at most.
    bound.Ask(2, 20 * kMiB);
    EXPECT_EQ(bound.Room(2), 0);
    for (int id = 3; id <= 5; ++id) bound.Ask(id, 6 * kMiB);
    EXPECT_EQ(bound.Room(3), 6 * kMiB);
    EXPECT_EQ(bound.Room(4), 6 * kMiB);
    EXPECT_EQ(bound.Room(5), 0) << "past the short rests' room";
    EXPECT_EQ(bound.Passing(), 12 * kMiB);
    // Once 0 has freed so much that 1 would fit but for the short rests, none passes it.
    bound.Read(0, 26 * kMiB);
    EXPECT_EQ(bound.Room(1), 0);
    bound.Ask(6, 3 * kMiB);
    EXPECT_EQ(bound.Room(6), 0) << "a short rest that would keep the patient request out";
    // The short rests are whole and read: the room goes to 1 before the others.
    for (int id = 3; id <= 4; ++id) {
        bound.Take(id, 6 * kMiB);
        bound.Read(id, 6 * kMiB);
    }
    EXPECT_EQ(bound.Passing(), 0);
    EXPECT_EQ(bound.Room(1), kLargest);
    EXPECT_EQ(bound.Room(2), 0);
    EXPECT_EQ(bound.Room(5), 0);
    EXPECT_LE(bound.Past(), pastRoom);
}

// Sixteen slow transfers of largest messages (a kilobyte a second so far) and 32 fast ones
// of 8 MiB after them: the slow ones take two largest messages' room, leaving a largest
// message's to the fast ones, which are granted as it frees.
TEST(ReceiveBoundTest, SixteenSlowTransfersLeaveALargestMessageRoomToThirtyTwoFastOnes) {
    ReceiveBound bound(48);
    int64_t clock = 0;
    bound.Reset(clock);
    SlowStarts(bound, &clock, 16);
    std::vector<int> slow;
    for (int id = 0; id < 16; ++id)
        if (!bound.Asking(id)) slow.push_back(id);
    EXPECT_EQ(slow, (std::vector<int>{0, 1}));
    Wait(bound, &clock, kBoundPatienceMilliseconds);
    bound.Grant();
    // The fast ones, whose first holds come at once: eight at a time in the largest
    // message's room, each read in turn lets the next in, the slow ones' requests patient
    // all along.
    for (int id = 16; id < 48; ++id) {
        bound.Begin(id, 8 * kMiB);
        bound.Ask(id, kNetWorkReceiveHold);
        bound.Take(id, bound.Room(id));
        bound.Ask(id, 8 * kMiB - bound.Unread(id));
        EXPECT_EQ(bound.Asking(id), id >= 24) << "fast request " << id;
    }
    for (int id = 16; id < 48; ++id) {
        // Those whose first holds waited for the lane: their passes ask again, and the first
        // hold, taken at once, shows their pace.
        if (bound.Asking(id)) {
            bound.Ask(id, 8 * kMiB);
            bound.Take(id, bound.Room(id));
            bound.Ask(id, 8 * kMiB - bound.Unread(id));
        }
        ASSERT_FALSE(bound.Asking(id)) << "fast request " << id;
        bound.Take(id, bound.Room(id));
        bound.Read(id, 8 * kMiB);
        ASSERT_LE(bound.Past(), kNetWorkProcessBound - kBoundLane);
    }
    EXPECT_TRUE(bound.Asking(2));
    // A slow one whole and read: the next takes its room.
    ASSERT_EQ(Bring(bound, 0, kLargest - 1000), 0);
    bound.Read(0, kLargest);
    EXPECT_FALSE(bound.Asking(2));
    EXPECT_TRUE(bound.SlowTransfer(2));
    EXPECT_EQ(bound.Past() + bound.Reserves(), 2 * kLargest);
}

// Twenty-four first holds whose paces have not shown fast fill the lane's room for them and
// a 25th waits; one of the 24, its hold full, asks for its rest past the lane, which is held
// elsewhere. Once that room frees, the walk that grants the rest takes its first hold out of
// the lane, and the 25th is granted in the same walk, though the walk came to it first.
TEST(ReceiveBoundTest, LaneRoomThatAGrantPastTheLaneFreesGoesToTheFirstHoldsItPassedInTheSameWalk) {
    constexpr int kHolds = static_cast<int>((kBoundLane - kBoundSmallRoom - kBoundFastFirstHolds) / kNetWorkReceiveHold);
    constexpr int kWaiting = kHolds, kElsewhere = kHolds + 1;
    ReceiveBound bound(kHolds + 2);
    int64_t clock = 0;
    bound.Reset(clock);
    bound.Ask(kElsewhere, kNetWorkProcessBound - kBoundLane);
    ASSERT_EQ(bound.Room(kElsewhere), kNetWorkProcessBound - kBoundLane);
    for (int id = 0; id < kHolds; ++id) {
        bound.Begin(id, kLargest);
        bound.Ask(id, kNetWorkReceiveHold);
    }
    // Their bytes come over 10 s: 200 KB/s.
    Wait(bound, &clock, 10'000);
    for (int id = 0; id < kHolds; ++id) bound.Take(id, kNetWorkReceiveHold);
    bound.Begin(kWaiting, kLargest);
    bound.Ask(kWaiting, kNetWorkReceiveHold);
    ASSERT_TRUE(bound.Asking(kWaiting));
    bound.Ask(0, kLargest - kNetWorkReceiveHold);
    ASSERT_TRUE(bound.Asking(0));
    bound.Release(kElsewhere);
    EXPECT_FALSE(bound.Asking(0));
    EXPECT_EQ(bound.Room(kWaiting), kNetWorkReceiveHold);
}

// Connections 0 to `count` - 1 begin largest messages, their sockets found empty just
// before, and fill their first holds over 10 s (200 KB/s): paces that do not show fast.
void SlowerFirstHolds(ReceiveBound& bound, int64_t* clock, int count) {
    for (int id = 0; id < count; ++id) {
        bound.PassEnded(id, PassEnd::kEmpty);
        bound.Begin(id, kLargest);
        bound.Ask(id, kNetWorkReceiveHold);
        ASSERT_EQ(bound.Room(id), kNetWorkReceiveHold);
    }
    Wait(bound, clock, 10'000);
    for (int id = 0; id < count; ++id) bound.Take(id, kNetWorkReceiveHold);
}

// A connection begins a largest message and asks for its first hold, with `inSocket` bytes
// waiting in its socket, full (its window shut), which was found empty a frame before its
// header.
void FirstHoldAsked(ReceiveBound& bound, int64_t* clock, int id, int64_t inSocket) {
    bound.PassEnded(id, PassEnd::kEmpty);
    bound.Advance(*clock += 16);
    bound.Begin(id, kLargest);
    bound.PassBegins(id, false, [inSocket] { return inSocket; }, [] { return int64_t{0}; });
    bound.AskFor(id, kNetWorkReceiveHold, [] { return true; });
    if (bound.Asking(id)) bound.PassEnded(id, PassEnd::kNoRoom);
}

// Twenty-four first holds whose bytes came at 200 KB/s take the lane's room for first holds
// but the fast ones' part, and a 25th waits past its patience with 20 KB in its socket. A
// first hold whose socket is full again with 256 KiB a frame after it was found empty (its
// peer waits for this side) is granted in the fast ones' part at once; one whose full socket
// holds 64 KiB then (less than a step's bytes at the honest pace) waits with the slower ones,
// as the 25th still does.
TEST(ReceiveBoundTest, AFirstHoldWhoseSocketShowsTheHonestPacePassesSlowerOnesThatFillTheLane) {
    constexpr int kSlower = static_cast<int>((kBoundLane - kBoundSmallRoom - kBoundFastFirstHolds) / kNetWorkReceiveHold);
    constexpr int kWaiting = kSlower, kFast = kSlower + 1, kSlow = kSlower + 2;
    ReceiveBound bound(kSlower + 3);
    int64_t clock = 0;
    bound.Reset(clock);
    ASSERT_NO_FATAL_FAILURE(SlowerFirstHolds(bound, &clock, kSlower));
    FirstHoldAsked(bound, &clock, kWaiting, 20'000);
    ASSERT_TRUE(bound.Asking(kWaiting));
    Wait(bound, &clock, kBoundPatienceMilliseconds);
    bound.Grant();
    ASSERT_TRUE(bound.Patient(kWaiting));
    FirstHoldAsked(bound, &clock, kFast, 256 * 1024);
    EXPECT_EQ(bound.Room(kFast), kNetWorkReceiveHold);
    FirstHoldAsked(bound, &clock, kSlow, 64 * 1024);
    EXPECT_TRUE(bound.Asking(kSlow));
    EXPECT_TRUE(bound.Asking(kWaiting));
}

// A connection idle for 5 s begins a largest message whose first pass finds its socket full
// with 256 KiB, or holding the whole message: where the pass runs at the event of its first
// bytes since its socket was found empty, they came within a step or so, and its peer waits
// for this side; where the pass cannot tell when they came, only a whole message says so.
TEST(ReceiveBoundTest, APassAtTheEventOfItsFirstBytesSinceEmptyShowsWhetherItsPeerWaitsForThisSide) {
    struct Row {
        const char* name;
        bool byEvent;
        int64_t inSocket;
        bool waits;
    };
    for (const Row& row : std::vector<Row>{
             {"a full socket at its event", true, 256 * 1024, true},
             {"a full socket, when it filled unknown", false, 256 * 1024, false},
             {"the whole message, when it came unknown", false, kLargest, true},
             {"a full socket of less than a step's bytes at its event", true, 64 * 1024, false},
         }) {
        SCOPED_TRACE(row.name);
        ReceiveBound bound(2);
        int64_t clock = 86'400'000;
        bound.Reset(clock);
        bound.PassEnded(0, PassEnd::kEmpty);
        Wait(bound, &clock, 5000);
        bound.Begin(0, kLargest);
        bound.PassBegins(0, row.byEvent, [&] { return row.inSocket; }, [] { return int64_t{0}; });
        EXPECT_EQ(bound.FastFirstHold(0), row.waits);
    }
}

// Twenty-three first holds whose bytes came at 200 KB/s, and a 24th that took 200 KB over a
// second, which shows it slow: together they fill the slower ones' room. Once a fast first
// hold takes the fast ones' part, the slow one keeps only its 200 KB, and asks for the rest of
// its hold as a slower one: it waits.
TEST(ReceiveBoundTest, ASlowFirstHoldKeepsOnlyItsBytesWhileTheFastOnesPartOfTheLaneIsTaken) {
    constexpr int kSlower = static_cast<int>((kBoundLane - kBoundSmallRoom - kBoundFastFirstHolds) / kNetWorkReceiveHold);
    constexpr int kSlowHold = kSlower - 1, kFast = kSlower, kOther = kSlower + 1;
    constexpr int64_t kPart = 200'000;
    ReceiveBound bound(kSlower + 2);
    int64_t clock = 0;
    bound.Reset(clock);
    ASSERT_NO_FATAL_FAILURE(SlowerFirstHolds(bound, &clock, kSlowHold));
    bound.PassEnded(kSlowHold, PassEnd::kEmpty);
    bound.Begin(kSlowHold, kLargest);
    bound.Ask(kSlowHold, kNetWorkReceiveHold);
    ASSERT_EQ(bound.Room(kSlowHold), kNetWorkReceiveHold);
    Wait(bound, &clock, 1000);
    bound.Take(kSlowHold, kPart);
    bound.PassEnded(kSlowHold, PassEnd::kEmpty);
    bound.Review([](int) {});
    ASSERT_TRUE(bound.SlowTransfer(kSlowHold));
    // A request waits with its peer's bytes: the reviews judge.
    bound.Ask(kOther, kNetWorkProcessBound);
    bound.PassEnded(kOther, PassEnd::kNoRoom);
    ASSERT_TRUE(bound.Asking(kOther));
    FirstHoldAsked(bound, &clock, kFast, 256 * 1024);
    ASSERT_EQ(bound.Room(kFast), kNetWorkReceiveHold);
    bound.Take(kFast, 256 * 1024);
    bound.PassEnded(kFast, PassEnd::kBytesLeft);
    Wait(bound, &clock, kBoundStepMilliseconds);
    bound.Review([](int) {});
    EXPECT_EQ(bound.Room(kSlowHold), 0);
    EXPECT_EQ(bound.Unread(kSlowHold), kPart);
    bound.Ask(kSlowHold, kNetWorkReceiveHold - kPart);
    EXPECT_TRUE(bound.Asking(kSlowHold));
}

// Two slow transfers hold the slow ones' share and a third waits past its patience: the
// moment either of the two leaves the share (its message whole, or its pace picking up),
// the third is granted, before a fast request asked after it.
TEST(ReceiveBoundTest, APatientSlowRequestIsGrantedTheMomentASlowHolderLeavesItsShare) {
    struct Case {
        const char* name;
        int64_t taken;  // what connection 0 takes at once, of its rest
    };
    for (const Case& c : std::vector<Case>{{"whole", kLargest - 1000}, {"picking up", 16 * kMiB}}) {
        SCOPED_TRACE(c.name);
        ReceiveBound bound(4);
        int64_t clock = 0;
        bound.Reset(clock);
        SlowStarts(bound, &clock, 3);
        ASSERT_TRUE(bound.SlowTransfer(2));
        ASSERT_TRUE(bound.Asking(2));
        Wait(bound, &clock, kBoundPatienceMilliseconds);
        bound.Grant();
        ASSERT_EQ(Bring(bound, 0, c.taken), 0);
        EXPECT_FALSE(bound.SlowTransfer(0));
        EXPECT_FALSE(bound.Asking(2));
        bound.Begin(3, kLargest);
        bound.Ask(3, kNetWorkReceiveHold);
        bound.Take(3, kNetWorkReceiveHold);
        bound.Ask(3, kLargest - kNetWorkReceiveHold);
        EXPECT_TRUE(bound.Asking(3));
        EXPECT_EQ(bound.Past() + bound.Reserves(), kNetWorkProcessBound - kBoundLane);
    }
}

// Two slow transfers hold the slow ones' share and a third waits past its patience. A 16-MiB
// message whose connection's last one came at 2 MiB a second is slow by that pace, and waits
// behind the third. Once its whole rest waits in its socket it asks as a fast one, granted
// the whole rest as room beside the slow ones; where its own pace has shown in this message,
// it is granted its rest as a slow one, a window and a reserve, and stays so.
TEST(ReceiveBoundTest, ARestSlowByTheLastMessagesPaceAsksAsAFastOneOnceItWaitsWholeInItsSocket) {
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "its pace shown in this message" : "its pace not shown");
        ReceiveBound bound(4);
        int64_t clock = 0;
        bound.Reset(clock);
        SlowStarts(bound, &clock, 3);
        Wait(bound, &clock, kBoundPatienceMilliseconds);
        bound.Grant();
        ASSERT_TRUE(bound.Asking(2));
        Started(bound, 3, 2 * kMiB, 2 * kMiB, 1000);
        Wait(bound, &clock, 1000);
        bound.Review([](int) {});
        bound.Take(3, 2 * kMiB - 1000);
        bound.Read(3, 2 * kMiB);
        bound.Begin(3, 16 * kMiB);
        bound.Ask(3, kNetWorkReceiveHold);
        bound.Take(3, kNetWorkReceiveHold);
        if (shown) {
            bound.PassEnded(3, PassEnd::kEmpty);
            Wait(bound, &clock, 1000);
            bound.Review([](int) {});
        }
        bound.Ask(3, 14 * kMiB);
        ASSERT_TRUE(bound.SlowTransfer(3));
        EXPECT_EQ(bound.SlowRequest(3), !shown);
        const int64_t room = bound.Room(3), reserve = bound.Reserve(3);
        const bool asking = bound.Asking(3);
        bound.RestSent(3);
        bound.Grant();
        EXPECT_EQ(bound.SlowTransfer(3), shown);
        if (shown) {
            EXPECT_EQ(bound.Room(3), room);
            EXPECT_EQ(bound.Reserve(3), reserve);
            EXPECT_EQ(bound.Asking(3), asking);
        } else {
            EXPECT_TRUE(asking);
            EXPECT_FALSE(bound.Asking(3));
            EXPECT_EQ(bound.Room(3), 14 * kMiB);
            EXPECT_EQ(bound.Reserve(3), 0);
            EXPECT_TRUE(bound.Asking(2));
        }
    }
}

// 64 connections whose last messages came at 2 MiB a second ask for 14-MiB rests: those
// the slow ones' share cannot take wait, slow by their last pace alone. Each call looks at
// kBoundSocketLooks of their sockets at most, and two calls at every one.
TEST(ReceiveBoundTest, ACallLooksAtThirtyTwoWaitingRequestsAtMostTakingTheQueueInTurn) {
    constexpr int kConnections = 64;
    ReceiveBound bound(kConnections);
    int64_t clock = 0;
    bound.Reset(clock);
    for (int id = 0; id < kConnections; ++id) Started(bound, id, 2 * kMiB, 2 * kMiB, 1000);
    Wait(bound, &clock, 1000);
    bound.Review([](int) {});
    for (int id = 0; id < kConnections; ++id) {
        bound.Take(id, 2 * kMiB - 1000);
        bound.Read(id, 2 * kMiB);
        bound.Begin(id, 16 * kMiB);
        bound.Ask(id, kNetWorkReceiveHold);
        bound.Take(id, kNetWorkReceiveHold);
        bound.Ask(id, 14 * kMiB);
        bound.PassEnded(id, PassEnd::kNoRoom);
    }
    int waiting = 0;
    for (int id = 0; id < kConnections; ++id) waiting += bound.Asking(id) && bound.SlowRequest(id);
    ASSERT_GT(waiting, kBoundSocketLooks);
    std::vector<int> asked(kConnections);
    for (int call = 0; call < 2; ++call) {
        int calls = 0;
        bound.LookAtSockets([&](int id, int64_t rest) {
            EXPECT_GE(rest, 14 * kMiB);
            ++asked[static_cast<size_t>(id)];
            ++calls;
            return SocketLook{kMiB, 0};
        });
        EXPECT_EQ(calls, kBoundSocketLooks);
    }
    for (int id = 0; id < kConnections; ++id) EXPECT_TRUE(!bound.Asking(id) || asked[static_cast<size_t>(id)] >= 1) << id;
}

// Two slow transfers hold their windows as room and the rest of their rests as reserves,
// beside a holder of the other largest message's room past the lane. A fast transfer whose
// pace has shown borrows room the reserves hold, and keeps it while its peer pauses; one
// whose pace has not shown waits, until the holder's room frees. As the slow ones' bytes
// come, their windows are drawn from their reserves, and grow with their paces.
TEST(ReceiveBoundTest, ASlowTransferHoldsItsWindowAndAFastOneBorrowsItsReserve) {
    constexpr int kHolder = 2, kShown = 3, kUnshown = 4;
    ReceiveBound bound(5);
    int64_t clock = 0;
    bound.Reset(clock);
    SlowStarts(bound, &clock, 2);
    for (int id = 0; id < 2; ++id) {
        ASSERT_TRUE(bound.SlowTransfer(id));
        EXPECT_EQ(bound.Room(id), kNetWorkReceiveHold) << id;
        EXPECT_EQ(bound.Room(id) + bound.Reserve(id), kLargest - 1000) << id;
    }
    bound.Ask(kHolder, kLargest);
    ASSERT_EQ(bound.Room(kHolder), kLargest);
    Started(bound, kShown, 8 * kMiB, kNetWorkReceiveHold, 1000);
    Started(bound, kUnshown, 8 * kMiB, kNetWorkReceiveHold, kNetWorkReceiveHold);
    bound.Excuse(kUnshown);  // its first hold came with bytes left in its socket
    Wait(bound, &clock, kBoundStepMilliseconds);
    bound.Review([](int) {});
    // The rest of its first hold came within that step.
    bound.Take(kShown, kNetWorkReceiveHold - 1000);
    bound.PassEnded(kShown, PassEnd::kEmpty);
    bound.Ask(kUnshown, 6 * kMiB);
    bound.Ask(kShown, 6 * kMiB);
    EXPECT_EQ(bound.Room(kShown), 6 * kMiB);
    EXPECT_TRUE(bound.Borrowed(kShown));
    EXPECT_TRUE(bound.Asking(kUnshown));
    // Its peer pauses past its patience, while the slow ones' bytes wait in their sockets:
    // it keeps the borrowed room.
    for (int64_t t = 0; t < kBoundGraceMilliseconds - kBoundStepMilliseconds; t += kBoundStepMilliseconds) {
        Wait(bound, &clock, kBoundStepMilliseconds);
        bound.Review([](int) { FAIL() << "judged within its grace"; }, [](int id) { return id == kShown; });
    }
    EXPECT_EQ(bound.Room(kShown), 6 * kMiB);
    // The slow ones' bytes come a window at a time: 8 MiB over their sockets' 5.9 s found
    // empty makes a window of 5 s of it.
    for (int id = 0; id < 2; ++id) {
        EXPECT_EQ(Bring(bound, id, 8 * kMiB), 0) << id;
        EXPECT_GT(bound.Room(id), kNetWorkReceiveHold) << id;
        EXPECT_LT(bound.Room(id), 7 * kMiB) << id;
        EXPECT_EQ(bound.Room(id) + bound.Reserve(id), kLargest - 1000 - 8 * kMiB) << id;
    }
    EXPECT_EQ(Bring(bound, kShown, 6 * kMiB), 0);
    bound.Read(kShown, 8 * kMiB);
    EXPECT_TRUE(bound.Asking(kUnshown));
    bound.Release(kHolder);
    EXPECT_FALSE(bound.Asking(kUnshown));
    EXPECT_LE(bound.Past() + bound.Reserves(), kNetWorkProcessBound - kBoundLane);
}

// A transfer whose first hold fills as its socket is found empty asks for its rest where
// only the reserves' room is free: it borrows that room, kept until its message is whole,
// only where those bytes came over a step, not where they had piled in its socket for 8 s
// while it waited for room (2 MiB at 1 MB/s, so the rest would take a minute), nor where
// they are a burst of 64 KiB within 2 ms (what its peer had waiting says nothing of its
// pace: over a step, 655 KB/s).
TEST(ReceiveBoundTest, APileOrABurstTakenInAStepShowsNoPaceToBorrowOn) {
    constexpr int kHolder = 2, kAsker = 3;
    const struct Row {
        const char* name;
        bool piled;
        int64_t emptyMs;  // its socket found empty before the bytes came, or after a pile
        int64_t bytes;    // taken then
        bool borrows;
    } rows[] = {{"came over a step", false, kBoundStepMilliseconds, kNetWorkReceiveHold - 1000, true},
                {"piled for 8 s", true, kBoundStepMilliseconds, kNetWorkReceiveHold - 1000, false},
                {"a burst within 2 ms", false, 2, 64 * 1024, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReceiveBound bound(4);
        int64_t clock = 0;
        ASSERT_NO_FATAL_FAILURE(OnlyReservesLeft(bound, &clock, kHolder));
        Started(bound, kAsker, kLargest, kNetWorkReceiveHold, 1000);
        if (row.piled) {
            bound.PassEnded(kAsker, PassEnd::kNoRoom);
            Wait(bound, &clock, 8000);
        } else {
            bound.Advance(clock += row.emptyMs);
        }
        bound.Review([](int) {});
        bound.Take(kAsker, row.bytes);
        bound.PassEnded(kAsker, PassEnd::kEmpty);
        if (row.piled) {
            bound.Advance(clock += row.emptyMs);
            bound.Review([](int) {});
        }
        ASSERT_FALSE(bound.SlowTransfer(kAsker));
        const int64_t rest = kLargest - 1000 - row.bytes;
        bound.Ask(kAsker, rest);
        EXPECT_EQ(bound.Borrowed(kAsker), row.borrows);
        EXPECT_EQ(bound.Asking(kAsker), !row.borrows);
        // Once the holder's room is free, it is granted beside the reserves.
        bound.Release(kHolder);
        EXPECT_EQ(bound.Room(kAsker), rest);
    }
}

// A largest message this side takes a socket a 100-ms frame, 256 KiB (2.6 MB/s: its rest
// would take 25 s at that pace), is no slow transfer where each pass finds the socket its
// last one emptied full again: its peer waits for this side. Where the socket is not full
// (its window open), or holds less than a step's bytes at the honest pace, its pace is its
// peer's; and once its socket stays empty a second, its pace shows again.
TEST(ReceiveBoundTest, ATransferWhosePeerWaitsForThisSideIsNoSlowOne) {
    struct Row {
        const char* name;
        SocketLook found;
        bool slow;
    };
    for (const Row& row : std::vector<Row>{
             {"its socket full again", {256 * 1024, 0}, false},
             {"its window open", {256 * 1024, kBoundOpenWindow}, true},
             {"a socket full of less than a step's bytes", {64 * 1024, 0}, true},
         }) {
        SCOPED_TRACE(row.name);
        ReceiveBound bound(4);
        int64_t clock = 86'400'000;
        bound.Reset(clock);
        Started(bound, 0, kLargest, kLargest, row.found.waiting);
        ASSERT_EQ(bound.Room(0), kLargest - row.found.waiting);
        int looks = 0;
        for (int frame = 0; frame < 20; ++frame) {
            Wait(bound, &clock, 100);
            bound.Review([](int) {});
            bound.PassBegins(0, false, [&] { return ++looks, row.found.waiting; }, [&] { return row.found.window; });
            bound.Take(0, row.found.waiting);
            bound.PassEnded(0, PassEnd::kEmpty);
            if (frame > 0) {
                EXPECT_EQ(bound.SlowTransfer(0), row.slow) << "frame " << frame;
            }
        }
        EXPECT_EQ(looks, 20);
        // Its peer stops: a second on, its pace so far shows.
        for (int frame = 0; frame < 11; ++frame) {
            Wait(bound, &clock, 100);
            bound.Review([](int) {});
        }
        EXPECT_TRUE(bound.SlowTransfer(0));
        // A socket as full after a longer gap shows less than the honest pace over it.
        bound.PassBegins(0, false, [&] { return row.found.waiting; }, [&] { return row.found.window; });
        EXPECT_TRUE(bound.SlowTransfer(0));
    }
}

// A connection that no pass has found empty yet, its first message's header and 2 MiB
// found at once 8 s after the library started, asks for the whole rest where only the
// reserves' room is free: those bytes came any time since its start, so they show no pace to
// borrow on, whatever the machine's clock said when the library started.
TEST(ReceiveBoundTest, AFreshConnectionsFirstBytesShowNoPaceToBorrowOnWheneverTheLibraryStarted) {
    constexpr int kHolder = 2, kAsker = 3;
    const int64_t starts[] = {0, 86'400'000};
    for (const int64_t start : starts) {
        SCOPED_TRACE(testing::Message() << "the clock started at " << start);
        ReceiveBound bound(4);
        int64_t clock = start;
        ASSERT_NO_FATAL_FAILURE(OnlyReservesLeft(bound, &clock, kHolder));
        Wait(bound, &clock, 8000);
        bound.Review([](int) {});
        bound.Begin(kAsker, kLargest);
        bound.Ask(kAsker, kNetWorkReceiveHold);
        bound.Take(kAsker, kNetWorkReceiveHold);
        bound.PassEnded(kAsker, PassEnd::kEmpty);
        Wait(bound, &clock, kBoundStepMilliseconds);
        bound.Review([](int) {});
        bound.Ask(kAsker, kLargest - kNetWorkReceiveHold);
        EXPECT_FALSE(bound.Borrowed(kAsker));
        EXPECT_TRUE(bound.Asking(kAsker));
    }
}

// A connection whose last message (2 MiB) came while its socket had been found empty for a
// step asks for the whole of its next, a largest one, where only the reserves' room is free:
// it borrows it at once on that pace. One whose last message had piled in its socket while
// it waited for room, its socket then found empty for a step with its last kilobyte, waits
// for its own pace to show.
TEST(ReceiveBoundTest, ALastMessageThatPiledShowsNoPaceForTheNextToBorrowOn) {
    constexpr int kHolder = 2, kAsker = 3;
    for (const bool piled : {false, true}) {
        SCOPED_TRACE(piled ? "piled" : "came over a step");
        ReceiveBound bound(4);
        int64_t clock = 0;
        ASSERT_NO_FATAL_FAILURE(OnlyReservesLeft(bound, &clock, kHolder));
        Started(bound, kAsker, kNetWorkReceiveHold, kNetWorkReceiveHold, 1000);
        if (piled) {
            bound.PassEnded(kAsker, PassEnd::kNoRoom);
            Wait(bound, &clock, 2000);
            bound.Review([](int) {});
            bound.Take(kAsker, kNetWorkReceiveHold - 2000);
            bound.PassEnded(kAsker, PassEnd::kEmpty);
        }
        bound.Advance(clock += kBoundStepMilliseconds);
        bound.Review([](int) {});
        bound.Take(kAsker, piled ? 1000 : kNetWorkReceiveHold - 1000);
        bound.PassEnded(kAsker, PassEnd::kEmpty);
        bound.Read(kAsker, kNetWorkReceiveHold);
        bound.Begin(kAsker, kLargest);
        ASSERT_FALSE(bound.SlowTransfer(kAsker));
        bound.Ask(kAsker, kLargest);
        EXPECT_EQ(bound.Borrowed(kAsker), !piled);
        EXPECT_EQ(bound.Asking(kAsker), piled);
    }
}

// Transfers granted their rests as fast ones whose paces then show slow: one granted before
// its pace showed keeps its window of the room, the rest as its reserve; one that borrowed
// keeps its room while the reserves leave none for it, and joins the slow ones once they do.
TEST(ReceiveBoundTest, TransfersWhosePacesShowSlowOnceGrantedKeepTheirWindows) {
    constexpr int kUnshown = 0, kBorrower = 1, kHolder = 2;
    ReceiveBound bound(3);
    int64_t clock = 0;
    bound.Reset(clock);
    Started(bound, kUnshown, kLargest, kLargest, 1000);
    ASSERT_EQ(bound.Room(kUnshown), kLargest - 1000);
    // Room past the lane for the borrower's rest beside the window, not beside the reserve.
    bound.Ask(kHolder, 2 * kLargest - kNetWorkReceiveHold - 1000);
    Started(bound, kBorrower, kLargest, kNetWorkReceiveHold, 1000);
    Wait(bound, &clock, kBoundStepMilliseconds);
    bound.Review([](int) {});
    bound.Take(kBorrower, kNetWorkReceiveHold - 1000);
    bound.PassEnded(kBorrower, PassEnd::kEmpty);
    ASSERT_TRUE(bound.SlowTransfer(kUnshown));
    EXPECT_EQ(bound.Room(kUnshown), kNetWorkReceiveHold);
    EXPECT_EQ(bound.Reserve(kUnshown), kLargest - 1000 - kNetWorkReceiveHold);
    // 2 MiB in 100 ms: the rest within 5 s, fast. It borrows, the reserve holding the room.
    bound.Ask(kBorrower, kLargest - kNetWorkReceiveHold);
    ASSERT_EQ(bound.Room(kBorrower), kLargest - kNetWorkReceiveHold);
    ASSERT_TRUE(bound.Borrowed(kBorrower));
    Wait(bound, &clock, 1000);
    bound.Review([](int) {});
    ASSERT_TRUE(bound.SlowTransfer(kBorrower));
    EXPECT_TRUE(bound.Borrowed(kBorrower));
    EXPECT_EQ(bound.Room(kBorrower), kLargest - kNetWorkReceiveHold);
    bound.Release(kHolder);
    Wait(bound, &clock, kBoundStepMilliseconds);
    bound.Review([](int) {});
    EXPECT_FALSE(bound.Borrowed(kBorrower));
    EXPECT_LT(bound.Room(kBorrower), 10 * kMiB) << "5 s of 2 MiB in 1.1 s";
    EXPECT_EQ(bound.Room(kBorrower) + bound.Reserve(kBorrower), kLargest - kNetWorkReceiveHold);
}

// A slow transfer whose connection holds 16 MiB its caller left unread, beside one that
// holds a largest message's room: granted its rest, the slow ones would hold more than the
// bound past the lane less a largest message, so it waits, and a fast largest message asked
// after it is granted.
TEST(ReceiveBoundTest, ASlowTransferCountsTheBytesItHoldsAlreadyAgainstTheSlowOnesShare) {
    ReceiveBound bound(3);
    int64_t clock = 0;
    bound.Reset(clock);
    bound.Begin(1, 16 * kMiB);
    bound.Ask(1, 16 * kMiB);
    bound.Take(1, 16 * kMiB);
    // Each asks a kilobyte's room at first, so that 1 holds its 16 MiB with no room.
    for (int id = 0; id < 2; ++id) {
        Started(bound, id, kLargest, 1000, 1000);
    }
    Wait(bound, &clock, 1000);
    bound.Review([](int) {});
    for (int id = 0; id < 2; ++id) {
        bound.Ask(id, kLargest - 1000);
        ASSERT_TRUE(bound.SlowTransfer(id));
    }
    EXPECT_FALSE(bound.Asking(0));
    EXPECT_TRUE(bound.Asking(1));
    bound.Begin(2, kLargest);
    bound.Ask(2, kLargest);
    EXPECT_FALSE(bound.Asking(2));
}

// Two slow transfers hold the slow ones' share, and a holder of a 12-MiB message that went
// quiet 10 MiB in has given its room back: a largest request that waits its patience cannot
// fit before a slow one is whole, and holds back no later fast request meanwhile. Once the
// quiet one's peer sends again and it is granted its rest, the patient request fits beside
// the slow ones and holds back the next (past a short rest's size); it is granted once the
// fast ones are read.
TEST(ReceiveBoundTest, AFastRequestThatCannotFitBesideTheSlowTransfersHoldsBackNoOther) {
    ReceiveBound bound(7);
    int64_t clock = 0;
    bound.Reset(clock);
    SlowStarts(bound, &clock, 2);
    Started(bound, 2, 12 * kMiB, 12 * kMiB, 10 * kMiB);
    bound.Begin(3, kLargest);
    bound.Ask(3, kLargest);
    ASSERT_TRUE(bound.Asking(3));
    for (int64_t t = 0; t < kBoundPatienceMilliseconds; t += kBoundStepMilliseconds) {
        for (int id = 0; id < 2; ++id) {
            bound.Take(id, 10'000);
            bound.PassEnded(id, PassEnd::kEmpty);
        }
        Wait(bound, &clock, kBoundStepMilliseconds);
        bound.Review([](int) {});
    }
    bound.Grant();
    ASSERT_TRUE(bound.GaveBack(2));
    ASSERT_TRUE(bound.Asking(3));
    EXPECT_LT(bound.PastForFast(), kLargest);
    bound.Begin(4, 8 * kMiB);
    bound.Ask(4, 8 * kMiB);
    EXPECT_EQ(bound.Room(4), 8 * kMiB);
    bound.Ask(2, 2 * kMiB);
    ASSERT_EQ(bound.Room(2), 2 * kMiB);
    bound.Begin(5, kBoundShortRest + kMiB);
    bound.Ask(5, kBoundShortRest + kMiB);
    EXPECT_TRUE(bound.Asking(5));
    // A short rest passes it, as it would not fit even in the short rest's room (it waits for
    // room the reserves hold too).
    bound.Begin(6, 4 * kMiB);
    bound.Ask(6, 4 * kMiB);
    EXPECT_TRUE(bound.Passed(6));
    for (const int id : {2, 4, 6}) {
        bound.Take(id, bound.Room(id));
        bound.Read(id, bound.Unread(id));
    }
    EXPECT_EQ(bound.Room(3), kLargest);
    EXPECT_TRUE(bound.Asking(5));
}

// Three connections are granted the whole rests of largest messages before their paces
// show, take 3, 4 and 5 MiB at once and then 1 MB a second, slow transfers that hold the
// whole bound past the lane, while a largest request waits. The first review gives back the
// room of the one with the most unfilled; its part past its hold still counts with the slow
// ones, which then hold more than their share, and the next review gives back another's.
// The request is granted; the third keeps its room.
TEST(ReceiveBoundTest, SlowTransfersGiveBackWhileTheyAndThePartsOfThoseThatGaveBackPassTheirShare) {
    ReceiveBound bound(4);
    int64_t clock = 0;
    bound.Reset(clock);
    for (int id = 0; id < 3; ++id) {
        Started(bound, id, kLargest, kLargest, (3 + id) * kMiB);
    }
    bound.Begin(3, kLargest);
    bound.Ask(3, kLargest);
    ASSERT_TRUE(bound.Asking(3));
    int64_t t = 0;
    for (; t < 3000 && bound.Asking(3); t += kBoundStepMilliseconds) {
        for (int id = 0; id < 3; ++id) {
            bound.Take(id, 100'000);
            bound.PassEnded(id, PassEnd::kEmpty);
        }
        Wait(bound, &clock, kBoundStepMilliseconds);
        bound.Review([](int) { ADD_FAILURE() << "judged"; });
        bound.Grant();
    }
    EXPECT_EQ(bound.Room(3), kLargest) << t << " ms";
    EXPECT_TRUE(bound.GaveBack(0));
    EXPECT_TRUE(bound.GaveBack(1));
    EXPECT_FALSE(bound.GaveBack(2));
    EXPECT_GT(bound.Room(2), 0);
}

// Connections `first` and `first` + 1 ask for largest messages, the second waiting, while
// the other connections' sockets stay empty for their patience and a step.
void ALargestRequestWaitsPastThePatience(ReceiveBound& bound, int64_t* clock, int first) {
    for (const int id : {first, first + 1}) {
        bound.Begin(id, kLargest);
        bound.Ask(id, kLargest);
    }
    ASSERT_TRUE(bound.Asking(first + 1));
    for (int64_t t = 0; t <= kBoundPatienceMilliseconds + kBoundStepMilliseconds; t += kBoundStepMilliseconds) {
        Wait(bound, clock, kBoundStepMilliseconds);
        bound.Review([](int) {});
    }
}

TEST(ReceiveBoundTest, SlowTransfersLeaveALargestMessageRoomBesideTheSixteenPartsThatGaveBackTheirs) {
    ReceiveBound bound(21);
    int64_t clock = 0;
    bound.Reset(clock);
    // Sixteen holders past the lane have taken 4 MiB of 8-MiB messages when their peers stop,
    // while a largest request waits behind another: they give back their room, keeping 64 MiB.
    for (int id = 0; id < 16; ++id) Started(bound, id, 8 * kMiB, 8 * kMiB, 4 * kMiB);
    ASSERT_NO_FATAL_FAILURE(ALargestRequestWaitsPastThePatience(bound, &clock, 16));
    for (int id = 0; id < 16; ++id) ASSERT_TRUE(bound.GaveBack(id)) << id;
    bound.Grant();
    for (const int id : {16, 17}) {
        ASSERT_EQ(bound.Room(id), kLargest) << id;
        bound.Take(id, kLargest);
        bound.Read(id, kLargest);
    }
    // Two slow transfers ask for the rests of largest messages: one fits beside the parts in
    // the slow ones' share, and a fast transfer's largest message still has its room.
    for (const int id : {18, 19}) Started(bound, id, kLargest, kNetWorkReceiveHold, 1000);
    Wait(bound, &clock, 1000);
    bound.Review([](int) {});
    for (const int id : {18, 19}) bound.Ask(id, kLargest - 1000);
    ASSERT_TRUE(bound.SlowTransfer(18) && bound.SlowTransfer(19));
    EXPECT_GT(bound.Reserve(18), 0);
    EXPECT_TRUE(bound.Asking(19));
    EXPECT_GE(bound.PastForFast(), kLargest);
    bound.Begin(20, kLargest);
    bound.Ask(20, kLargest);
    EXPECT_EQ(bound.Room(20), kLargest);
}

// Three connections are granted the whole rests of largest messages before their paces
// show, and then take 3, 1 and 2 MB a second, slow transfers that hold the whole bound past
// the lane. While a request waits, the first review gives back the room of the one with the
// most unfilled, and no more: the two others fit in the slow ones' share. The request is
// granted, and the one that gave back waits for room in the share.
TEST(ReceiveBoundTest, TransfersGrantedBeforeTheirPaceShowedGiveBackWhatPassesTheSlowOnesShare) {
    ReceiveBound bound(4);
    int64_t clock = 0;
    bound.Reset(clock);
    for (int id = 0; id < 3; ++id) {
        bound.Begin(id, kLargest);
        bound.Ask(id, kLargest);
        ASSERT_EQ(bound.Room(id), kLargest);
    }
    bound.Begin(3, 8 * kMiB);
    bound.Ask(3, 8 * kMiB);
    ASSERT_TRUE(bound.Asking(3));
    const int64_t step[] = {300'000, 100'000, 200'000};
    for (int64_t t = 0; t < 2000; t += kBoundStepMilliseconds) {
        for (int id = 0; id < 3; ++id) {
            bound.Take(id, step[id]);
            bound.PassEnded(id, PassEnd::kEmpty);
        }
        Wait(bound, &clock, kBoundStepMilliseconds);
        bound.Review([](int) { ADD_FAILURE() << "judged"; });
        bound.Grant();
        for (int id = 0; id < 3; ++id) ASSERT_TRUE(bound.SlowTransfer(id)) << id;
        EXPECT_TRUE(bound.GaveBack(1)) << t << " ms";
        EXPECT_GT(bound.Room(0), 0) << t << " ms";
        EXPECT_GT(bound.Room(2), 0) << t << " ms";
        EXPECT_EQ(bound.Room(3), 8 * kMiB) << t << " ms";
    }
    bound.Ask(1, kLargest - bound.Unread(1));
    EXPECT_TRUE(bound.Asking(1));
}

// Sixteen holders of 12-MiB messages go quiet 10 MiB in while a largest request waits:
// after their patience the first twelve give back the room their bytes have not filled, and
// the last four, whose parts would leave a largest message no room past the lane, keep
// theirs. One of the twelve whose peer sends again is granted ahead of the largest request;
// once the four are whole and read the largest request is granted, and each of the other
// eleven that asks again is granted in turn as room frees.
TEST(ReceiveBoundTest, SixteenQuietHoldersGiveBackTheRoomTheirBytesHaveNotFilled) {
    constexpr int64_t kSize = 12 * kMiB, kIn = 10 * kMiB;
    ReceiveBound bound(17);
    int64_t clock = 0;
    bound.Reset(clock);
    for (int id = 0; id < 16; ++id) {
        Started(bound, id, kSize, kSize, kIn);
    }
    bound.Begin(16, kLargest);
    bound.Ask(16, kLargest);
    ASSERT_TRUE(bound.Asking(16));
    for (int64_t t = 0; t < kBoundPatienceMilliseconds; t += kBoundStepMilliseconds) {
        EXPECT_EQ(bound.Room(0), kSize - kIn) << t << " ms";
        Wait(bound, &clock, kBoundStepMilliseconds);
        bound.Review([](int) { ADD_FAILURE() << "judged"; });
    }
    bound.Grant();
    for (int id = 0; id < 16; ++id) EXPECT_EQ(bound.Room(id), id < 12 ? 0 : kSize - kIn) << "holder " << id;
    EXPECT_TRUE(bound.Asking(16));
    // One whose peer sends again asks ahead of the patient request, and fits at once.
    bound.Ask(0, kSize - kIn);
    EXPECT_EQ(bound.Room(0), kSize - kIn);
    for (int id = 12; id < 16; ++id) {
        bound.Take(id, kSize - kIn);
        bound.Read(id, kSize);
    }
    EXPECT_EQ(bound.Room(16), kLargest);
    for (int id = 0; id < 12; ++id) {
        bound.Ask(id, kSize - kIn);
        if (bound.Asking(id)) {
            bound.Take(16, kLargest);
            bound.Read(16, kLargest);
        }
        ASSERT_EQ(bound.Room(id), kSize - kIn) << "holder " << id;
        bound.Take(id, kSize - kIn);
        bound.Read(id, kSize);
    }
    EXPECT_EQ(bound.Committed(), bound.Unread(16) + bound.Room(16));
}

TEST(ReceiveBoundTest, SixteenQuietSlowTransfersGiveBackWhileTheirPartsLeaveOneOfThemRoomToFinish) {
    ReceiveBound bound(18);
    int64_t clock = 0;
    bound.Reset(clock);
    // Sixteen slow transfers of 8-MiB messages fill the slow ones' share, take 5 MiB each over
    // ten seconds, and their peers stop while a largest request waits.
    for (int id = 0; id < 16; ++id) Started(bound, id, 8 * kMiB, kNetWorkReceiveHold, 1000);
    Wait(bound, &clock, 10000);
    bound.Review([](int) {});
    for (int id = 0; id < 16; ++id) {
        bound.Ask(id, 8 * kMiB - 1000);
        ASSERT_EQ(Bring(bound, id, 5 * kMiB - 1000), 0) << id;
        bound.PassEnded(id, PassEnd::kEmpty);
        ASSERT_TRUE(bound.SlowTransfer(id)) << id;
    }
    ASSERT_NO_FATAL_FAILURE(ALargestRequestWaitsPastThePatience(bound, &clock, 16));
    // Twelve parts, 60 MiB, leave a largest message's rest room beside them in the slow ones'
    // share: any of them can finish once the others' peers send again. The other four keep
    // their room.
    int gaveBack = 0;
    for (int id = 0; id < 16; ++id) {
        gaveBack += bound.GaveBack(id);
        EXPECT_EQ(bound.Room(id) + bound.Reserve(id) > 0, !bound.GaveBack(id)) << id;
    }
    EXPECT_EQ(gaveBack, 12);
}

// Sixteen peers announce largest messages to a caller that waits for them whole, and each
// sends a kilobyte: three are granted their whole rests while nobody waits, and the rest ask.
// While a request waits after them (for more than the bound holds, so that it waits all
// along), once a review finds no byte came since the last, the three give back all but their
// kilobytes, and the requests are granted in turn, each given back as soon, until all
// sixteen hold their kilobytes and nothing more.
TEST(ReceiveBoundTest, SixteenPeersThatSentAKilobyteOfTheirRestsHoldTheKilobyteOnceOthersWait) {
    ReceiveBound bound(17);
    int64_t clock = 0;
    bound.Reset(clock);
    for (int id = 0; id < 16; ++id) {
        bound.Begin(id, kLargest);
        if (bound.AskFor(id, kLargest, [] { return true; }) && bound.Room(id) > 0) {
            bound.Take(id, 1000);
            bound.PassEnded(id, PassEnd::kEmpty);
        }
    }
    ASSERT_EQ(bound.Waiting(), 13);
    bound.Ask(16, kNetWorkProcessBound);
    for (int round = 0; round < 32; ++round) {
        Wait(bound, &clock, kBoundStepMilliseconds);
        bound.Review([](int) {});
        bound.Grant();
        // Those just granted take their kilobytes and find their sockets empty.
        for (int id = 0; id < 16; ++id)
            if (bound.Room(id) == kLargest && bound.Unread(id) == 0) {
                bound.Take(id, 1000);
                bound.PassEnded(id, PassEnd::kEmpty);
            }
    }
    for (int id = 0; id < 16; ++id) {
        EXPECT_EQ(bound.Unread(id), 1000) << "peer " << id;
        EXPECT_EQ(bound.Room(id), 0) << "peer " << id;
    }
    EXPECT_EQ(bound.Committed(), 16 * 1000);
}

// Sixteen peers send a kilobyte of largest messages their callers wait for whole, while the
// room past the lane is held, and stall: their requests must wait, and the kilobytes wait
// in their sockets. Each takes them into a first hold in the lane meanwhile and keeps only
// them once its socket is found empty; from then on its request holds back no later one,
// though it has waited its patience (one whose peer's bytes wait again does, until its
// socket is found empty again), and each is judged within its grace.
TEST(ReceiveBoundTest, SixteenPeersThatSentAKilobyteWhileTheirRequestsWaitAreJudgedByIt) {
    ReceiveBound bound(20);
    int64_t clock = 0;
    bound.Reset(clock);
    // 63 MiB free past the lane: a largest rest less its kilobyte and a first hold would fit.
    bound.Ask(0, kLargest);
    bound.Ask(1, kLargest + kMiB);
    for (int id = 2; id < 18; ++id) {
        bound.Begin(id, kLargest);
        ASSERT_TRUE(bound.AskFor(id, kLargest, [] { return true; }));
        ASSERT_TRUE(bound.Asking(id));
        bound.Take(id, std::min<int64_t>(1000, bound.Room(id)));
        bound.PassEnded(id, PassEnd::kEmpty);
        EXPECT_EQ(bound.Unread(id), 1000) << "peer " << id;
        EXPECT_EQ(bound.Room(id), 0) << "peer " << id;
    }
    Wait(bound, &clock, kBoundPatienceMilliseconds);
    bound.Grant();
    for (int id = 2; id < 18; ++id) EXPECT_TRUE(bound.Asking(id) && bound.Room(id) == 0) << "peer " << id;
    bound.Begin(18, 40 * kMiB);
    bound.Ask(18, 40 * kMiB);
    EXPECT_EQ(bound.Room(18), 40 * kMiB);
    bound.PassEnded(2, PassEnd::kNoRoom);
    bound.Begin(19, 20 * kMiB);
    bound.Ask(19, 20 * kMiB);
    EXPECT_EQ(bound.Room(19), 0) << "beside a patient request whose peer's bytes wait";
    bound.PassEnded(2, PassEnd::kEmpty);
    bound.Grant();
    EXPECT_EQ(bound.Room(19), 20 * kMiB);
    std::vector<int> judged;
    for (int64_t t = 0; t <= kBoundGraceMilliseconds + kBoundPatienceMilliseconds && judged.size() < 16; t += kBoundStepMilliseconds) {
        Wait(bound, &clock, kBoundStepMilliseconds);
        bound.Review([&](int id) {
            judged.push_back(id);
            bound.Abandon(id);
        });
    }
    EXPECT_EQ(judged.size(), 16u);
    EXPECT_EQ(bound.Committed(), 2 * kLargest + kMiB + 60 * kMiB);
}

// Connections 0 to 15 begin 16-MiB messages and ask for their rests behind three largest
// grants (16 to 18) that hold the room past the lane, their peers' bytes waiting in their
// sockets: those `holdsFirst(id)` names take their first holds before, the others nothing.
template <typename HoldsFirst>
void SixteenWaitBehindLargestGrants(ReceiveBound& bound, HoldsFirst holdsFirst) {
    for (int id = 16; id < 19; ++id) bound.Ask(id, kLargest);
    for (int id = 0; id < 16; ++id) {
        bound.Begin(id, 16 * kMiB);
        if (holdsFirst(id)) {
            ASSERT_TRUE(bound.AskFor(id, 16 * kMiB, [] { return true; }));
            bound.Take(id, kNetWorkReceiveHold);
        } else {
            bound.Ask(id, 16 * kMiB);
        }
        bound.PassEnded(id, PassEnd::kNoRoom);
        ASSERT_TRUE(bound.Asking(id) && bound.Room(id) == 0 && bound.Partial(id) == (holdsFirst(id) ? kNetWorkReceiveHold : 0)) << id;
    }
}

// Sixteen peers hold first holds of 16-MiB messages with more of their bytes in their sockets,
// their requests waiting behind three largest grants. Looks find some sending nothing into
// open windows: only those are idle, hold back no later request, and are closed past their
// grace with their bytes still in their sockets. A window filled, or one just short of
// kBoundOpenWindow, a socket whose bytes grow, or one that holds the whole rest is a peer
// waiting for this side, and never judged.
TEST(ReceiveBoundTest, SixteenPeersThatSendNothingIntoOpenWindowsAreFoundIdleAndJudged) {
    enum Case { kIdle, kWindowFilled, kJustShut, kSending, kRestThere };
    const Case cases[16] = {kIdle,     kIdle,     kIdle,      kIdle,      kWindowFilled, kWindowFilled, kWindowFilled, kJustShut,
                            kJustShut, kSending,  kSending,   kSending,   kRestThere,    kRestThere,    kIdle,         kWindowFilled};
    ReceiveBound bound(19);
    int64_t clock = 0;
    bound.Reset(clock);
    ASSERT_NO_FATAL_FAILURE(SixteenWaitBehindLargestGrants(bound, [](int) { return true; }));
    std::vector<int64_t> judgedAt(16, -1);
    int64_t sent = kMiB;
    for (int64_t t = 0; t <= 3 * kBoundGraceMilliseconds; t += kBoundStepMilliseconds) {
        Wait(bound, &clock, kBoundStepMilliseconds);
        sent += 64 * 1024;
        bound.LookAtSockets([&](int id, int64_t rest) {
            switch (cases[id]) {
            case kIdle: return SocketLook{kMiB, 4 * kMiB};
            case kWindowFilled: return SocketLook{kMiB, 0};
            case kJustShut: return SocketLook{kMiB, kBoundOpenWindow - 1};
            case kSending: return SocketLook{sent, 4 * kMiB};
            case kRestThere: return SocketLook{rest, 4 * kMiB};
            }
            return SocketLook{};
        });
        if (t == kBoundPatienceMilliseconds + kBoundStepMilliseconds) {
            for (int id = 0; id < 16; ++id) EXPECT_EQ(bound.Patient(id), cases[id] != kIdle) << id;
        }
        bound.Review([&](int id) {
            // Its bytes wait in its socket, and none can be taken.
            if (bound.Closes(id, [] { return true; }, [] {}, [] { return false; })) {
                judgedAt[static_cast<size_t>(id)] = bound.Now();
                bound.Abandon(id);
            }
        });
    }
    for (int id = 0; id < 16; ++id) {
        if (cases[id] != kIdle) {
            EXPECT_EQ(judgedAt[static_cast<size_t>(id)], -1) << id;
            continue;
        }
        EXPECT_GE(judgedAt[static_cast<size_t>(id)], kBoundGraceMilliseconds) << id;
        EXPECT_LE(judgedAt[static_cast<size_t>(id)], kBoundGraceMilliseconds + 2 * kBoundStepMilliseconds) << id;
        EXPECT_EQ(bound.Partial(id), 0) << id;
    }
}

// Sixteen peers of 16-MiB messages send into open windows while their requests wait behind
// three largest grants, half holding first holds, half nothing: looks measure their paces,
// and those below the floor are closed with their bytes in their sockets once the average's
// span shows it. One just above the floor, or one whose window is shut (this side keeps it
// waiting), is never judged.
TEST(ReceiveBoundTest, SixteenPeersBelowTheFloorWhoseBytesWaitBesideOpenWindowsAreJudged) {
    enum Case { kTrickle, kAboveFloor, kWindowShut, kTrickleShut };
    struct Peer {
        Case what;
        bool holds;  // a first hold taken before its request waits
    };
    std::vector<Peer> peers;
    for (const bool holds : {true, false})
        for (const Case what : {kTrickle, kTrickle, kTrickle, kAboveFloor, kAboveFloor, kWindowShut, kWindowShut, kTrickleShut})
            peers.push_back({what, holds});
    constexpr int64_t kTricklePace = 100;  // bytes a millisecond
    constexpr int64_t kAbovePace = kBoundFloorBytesPerSecond * 11 / 10000;
    ReceiveBound bound(19);
    int64_t clock = 0;
    bound.Reset(clock);
    ASSERT_NO_FATAL_FAILURE(SixteenWaitBehindLargestGrants(bound, [&](int id) { return peers[static_cast<size_t>(id)].holds; }));
    std::vector<int64_t> judgedAt(16, -1);
    for (int64_t t = kBoundStepMilliseconds; t <= 3 * kBoundAverageMilliseconds; t += kBoundStepMilliseconds) {
        Wait(bound, &clock, kBoundStepMilliseconds);
        bound.LookAtSockets([&](int id, int64_t) {
            switch (peers[static_cast<size_t>(id)].what) {
            case kTrickle: return SocketLook{kTricklePace * t, 4 * kMiB};
            case kAboveFloor: return SocketLook{kAbovePace * t, 4 * kMiB};
            case kWindowShut: return SocketLook{4 * kMiB, 0};
            case kTrickleShut: return SocketLook{kTricklePace * t, kBoundOpenWindow - 1};
            }
            return SocketLook{};
        });
        bound.Review([&](int id) {
            // Its bytes wait in its socket, and none can be taken.
            if (bound.Closes(id, [] { return true; }, [] {}, [] { return false; })) {
                judgedAt[static_cast<size_t>(id)] = bound.Now();
                const int64_t part = bound.Partial(id);
                EXPECT_EQ(bound.Abandon(id), part);
            }
        });
    }
    for (int id = 0; id < 16; ++id) {
        const Peer& p = peers[static_cast<size_t>(id)];
        SCOPED_TRACE(testing::Message() << "connection " << id << (p.holds ? ", holding its first hold" : ", holding nothing"));
        if (p.what != kTrickle) {
            EXPECT_EQ(judgedAt[static_cast<size_t>(id)], -1);
            continue;
        }
        EXPECT_GE(judgedAt[static_cast<size_t>(id)], kBoundAverageMilliseconds);
        EXPECT_LE(judgedAt[static_cast<size_t>(id)], kBoundAverageMilliseconds + 2 * kBoundStepMilliseconds);
        EXPECT_EQ(bound.Partial(id), 0);
    }
}

// A peer just above the floor fills its socket while its request waits, looks timing it,
// then waits there a minute and a half with its window shut, and its bytes are taken once
// its request is granted: the time looks counted for them is not counted again as their
// wait, so it is never judged, though the wait is long and its bytes many. (Counted twice,
// it came to 360 KB/s, and was closed.)
TEST(ReceiveBoundTest, BytesLooksTimedCountNoWaitAgainOnceTaken) {
    constexpr int64_t kPace = kBoundFloorBytesPerSecond * 11 / 10000;  // bytes a millisecond
    constexpr int64_t kSocket = 4 * kMiB;
    ReceiveBound bound(4);
    int64_t clock = 0;
    bound.Reset(clock);
    // The room past the lane, held elsewhere.
    bound.Ask(1, kNetWorkProcessBound - kBoundLane - kLargest);
    bound.Ask(2, kLargest);
    bound.Begin(0, kLargest);
    bound.Ask(0, kLargest);
    bound.PassEnded(0, PassEnd::kNoRoom);
    ASSERT_TRUE(bound.Asking(0));
    int64_t waiting = 0;
    auto take = [&] {
        const int64_t n = std::min(waiting, bound.Room(0));
        bound.Take(0, n);
        waiting -= n;
    };
    bool judged = false;
    for (int64_t t = kBoundStepMilliseconds; t <= 120'000 && !judged; t += kBoundStepMilliseconds) {
        Wait(bound, &clock, kBoundStepMilliseconds);
        if (t == 100'000) {
            // Its request is granted, and its pile taken, while another waits.
            bound.Leave(2);
            bound.Begin(3, kLargest);
            bound.Ask(3, kLargest);
            bound.PassEnded(3, PassEnd::kNoRoom);
            ASSERT_TRUE(bound.Room(0) > 0 && bound.Asking(3));
        }
        waiting = std::min(kSocket, waiting + kPace * kBoundStepMilliseconds);
        bound.LookAtSockets([&](int, int64_t) { return SocketLook{waiting, kSocket - waiting}; });
        bound.Review([&](int id) { judged = judged || (id == 0 && bound.Closes(0, [&] { return waiting > 0; }, take, [] { return false; })); });
        if (bound.Room(0) > 0) {
            take();
            bound.PassEnded(0, waiting > 0 ? PassEnd::kBytesLeft : PassEnd::kEmpty);
        }
    }
    EXPECT_FALSE(judged);
    EXPECT_GT(bound.Unread(0), kSocket / 2);
}

TEST(ReceiveBoundTest, SixteenWaitingRequestsShowTheirPacesToLooksOverASecondOfOpenWindow) {
    // What each peer sends while its request waits, and whether its rest is slow by it.
    enum Case { kAboveFloor, kFast, kWindowShut, kOpenBriefly };
    std::vector<Case> peers;
    for (int i = 0; i < 2; ++i)
        for (const Case what : {kAboveFloor, kAboveFloor, kAboveFloor, kFast, kFast, kWindowShut, kWindowShut, kOpenBriefly})
            peers.push_back(what);
    ReceiveBound bound(19);
    int64_t clock = 0;
    bound.Reset(clock);
    ASSERT_NO_FATAL_FAILURE(SixteenWaitBehindLargestGrants(bound, [](int id) { return id >= 8; }));
    for (int64_t t = kBoundStepMilliseconds; t <= 2000; t += kBoundStepMilliseconds) {
        Wait(bound, &clock, kBoundStepMilliseconds);
        bound.LookAtSockets([&](int id, int64_t) {
            switch (peers[static_cast<size_t>(id)]) {
            case kAboveFloor: return SocketLook{420 * t, 4 * kMiB};  // 420 KB/s: its rest takes half a minute
            case kFast: return SocketLook{std::min<int64_t>(20'000 * t, 12 * kMiB), 4 * kMiB};  // 20 MB/s
            case kWindowShut: return SocketLook{4 * kMiB, 0};
            case kOpenBriefly: return SocketLook{420 * std::min<int64_t>(t, 900), t < 900 ? 4 * kMiB : 0};
            }
            return SocketLook{};
        });
        for (int id = 0; id < 16; ++id) {
            SCOPED_TRACE(testing::Message() << "connection " << id << " at " << t << " ms");
            // Slow once looks have timed its peer a second with its window open; the others
            // are as fast as they have shown, or as the bytes waiting in their sockets.
            const bool slow = peers[static_cast<size_t>(id)] == kAboveFloor && t > 1000;
            EXPECT_EQ(bound.SlowTransfer(id), slow);
        }
    }
}

// Thirty-two holders of 6-MiB rests stall 64 KiB short of their holds while a request waits:
// their bytes go into the lane, with their room given back, only while they leave a first
// hold and the small messages their room there; the others keep their room (and their
// grace), and a small message still comes at once.
TEST(ReceiveBoundTest, ThirtyTwoPartsGoIntoTheLaneOnlyWhileTheyLeaveSmallMessagesTheirRoom) {
    constexpr int64_t kPart = kNetWorkReceiveHold - 64 * 1024;
    ReceiveBound bound(34);
    int64_t clock = 0;
    bound.Reset(clock);
    for (int id = 0; id < 32; ++id) {
        bound.Begin(id, 6 * kMiB);
        bound.Ask(id, 6 * kMiB);
        ASSERT_EQ(bound.Room(id), 6 * kMiB);
        bound.Take(id, kPart);
        bound.PassEnded(id, PassEnd::kEmpty);
    }
    bound.Ask(32, kNetWorkProcessBound);
    for (int review = 0; review < 3; ++review) {
        Wait(bound, &clock, kBoundStepMilliseconds);
        bound.Review([](int) {});
    }
    int gave = 0;
    for (int id = 0; id < 32; ++id) gave += bound.Room(id) == 0 ? 1 : 0;
    EXPECT_EQ(gave, (kBoundLane - kBoundSmallRoom - kNetWorkReceiveHold) / kPart);
    bound.Begin(33, kMiB);
    bound.Ask(33, kMiB);
    EXPECT_EQ(bound.Room(33), kMiB);
}

// A peer that sent a kilobyte of its rest, while another request waits: as long as bytes it
// sent wait in its socket for this side to take (a slow machine's passes late), it keeps its
// room, however many reviews find no byte taken; once its socket is empty it gives it back.
TEST(ReceiveBoundTest, RoomGoesBackOnlyWhereNoBytesWaitInTheSocket) {
    ReceiveBound bound(2);
    int64_t clock = 0;
    bound.Reset(clock);
    Started(bound, 0, kLargest, kLargest, 1000);
    bound.Ask(1, kNetWorkProcessBound);
    for (const bool empty : {false, true}) {
        for (int review = 0; review < 5; ++review) {
            Wait(bound, &clock, kBoundStepMilliseconds);
            bound.Review([](int) {}, [empty](int) { return empty; });
        }
        EXPECT_EQ(bound.Room(0) + bound.Reserve(0), empty ? 0 : kLargest - 1000) << (empty ? "empty" : "bytes wait");
    }
}

// What the passes decide for the caller: they hold for it between messages at what it waits
// for and within a message at its hold; a length query asked again while they hold, with no
// read between, shows it waits for more, as a read that finds less does.
TEST(ReceiveBoundTest, TheCallersCallsShowWhatItWaitsFor) {
    const int64_t hold = kNetWorkReceiveHold;
    struct Row {
        int64_t unread, rest, waits;
        bool holds;
    };
    for (const Row& row : std::vector<Row>{
             {hold, 0, hold, true},                     // between messages, at the hold
             {hold - 1, 0, hold, false},
             {hold, 3 * kMiB, hold, true},              // within a larger message, at the hold
             {hold, 3 * kMiB, 5 * kMiB, false},         // ...that the caller waits for whole
             {0, 5 * kMiB, 3 * kMiB, false},            // the hold's worth still to take
         }) {
        EXPECT_EQ(CallerHolds(row.unread, row.rest, row.waits), row.holds) << row.unread << " unread, " << row.rest << " to come";
    }
    CallerWait wait{};
    EXPECT_EQ(wait.Waits(), hold);
    wait.Read(3 * kMiB);  // a read of 3 MiB waits for as much again
    EXPECT_EQ(wait.Waits(), 3 * kMiB);
    // A 5-MiB message after it: more than the hold holds, so its whole rest is wanted.
    EXPECT_FALSE(CallerHolds(hold, 3 * kMiB, wait.Waits()));
    // After a read of 1 MiB, the passes take 2 MiB of it and hold; the caller's queries show it.
    wait.Read(kMiB);
    const bool held = CallerHolds(hold, 3 * kMiB, wait.Waits());
    ASSERT_TRUE(held);
    wait.Queried(held, false);
    wait.Answered(held, false);
    EXPECT_EQ(wait.Waits(), hold) << "one query shows nothing";
    wait.Queried(held, false);
    EXPECT_EQ(wait.Waits(), kNetWorkRingBound);
    wait.Read(5 * kMiB);
    wait.Queried(true, false);
    EXPECT_EQ(wait.Waits(), 5 * kMiB) << "a read between two queries";
    // Queries while the passes wait for room for the hold, before they hold: the caller waits
    // for a whole message all the same.
    wait.Read(kMiB);
    wait.Queried(false, false);
    wait.Answered(false, true);
    wait.Queried(false, true);
    EXPECT_EQ(wait.Waits(), kNetWorkRingBound);
    wait.Read(kMiB);
    wait.Answered(false, false);
    wait.Queried(false, true);
    EXPECT_EQ(wait.Waits(), hold) << "an answer given while the passes neither held nor waited";
    wait.ShortRead(9 * kMiB);
    EXPECT_EQ(wait.Waits(), 9 * kMiB);
}

// Sixteen holders of unfinished messages while a request waits, four of each: at twice the
// floor, stalled, at a quarter of the floor, and in bursts that pause 4 s and average 1 MB/s.
// The stalled ones are judged at their grace, the slow ones at the average's span, the others
// never, nor one whose peer waits for this side; and a pause of the caller counts one step.
TEST(ReceiveBoundTest, SixteenHoldersAreJudgedByTheirStallsAndTheirPace) {
    ReceiveBound bound(18);
    int64_t clock = 0;
    bound.Reset(clock);
    bound.Ask(17, kNetWorkProcessBound);  // can never fit: waits for good
    ASSERT_EQ(bound.Waiting(), 1);
    for (int id = 0; id < 17; ++id) {
        bound.Begin(id, kLargest);
        bound.Ask(id, 2 * kMiB);
        bound.Take(id, 1);
        bound.PassEnded(id, id < 16 ? PassEnd::kEmpty : PassEnd::kBytesLeft);  // the last one's peer waits for this side
    }
    std::vector<int> judged;
    std::vector<int64_t> judgedAt(17, -1);
    auto review = [&](int64_t t) {
        judged.clear();
        bound.Review([&](int id) {
            judged.push_back(id);
            if (judgedAt[id] < 0) judgedAt[id] = t;
            bound.Excuse(id);
            bound.PassEnded(id, PassEnd::kEmpty);
        });
    };
    const int64_t step = kBoundStepMilliseconds;
    for (int64_t t = step; t <= 3 * kBoundAverageMilliseconds; t += step) {
        Wait(bound, &clock, step);
        // The request that waits asks anew each step, so its patience never sets room aside.
        bound.Release(17);
        bound.Ask(17, kNetWorkProcessBound);
        for (int id = 0; id < 16; ++id) {
            int64_t bytes = 0;
            if (id < 4) bytes = 2 * kBoundFloorBytesPerSecond * step / 1000;
            if (id >= 8 && id < 12) bytes = kBoundFloorBytesPerSecond / 4 * step / 1000;
            // 4.4 MB at once, then 4 s of nothing: 1.1 MB/s.
            if (id >= 12 && (t + 1000 * (id - 12)) % 4000 == 0) bytes = 4400000;
            // Its caller reads as it goes, so it holds its room and the part in its hold.
            ASSERT_EQ(Bring(bound, id, bytes), 0);
            bound.Read(id, std::max<int64_t>(0, bound.Unread(id) - kNetWorkReceiveHold / 2));
            bound.PassEnded(id, PassEnd::kEmpty);
        }
        review(t);
    }
    for (int id = 0; id < 17; ++id) {
        SCOPED_TRACE(id);
        if (id >= 4 && id < 8) {
            EXPECT_GE(judgedAt[id], kBoundGraceMilliseconds);
            EXPECT_LE(judgedAt[id], kBoundGraceMilliseconds + step);
        } else if (id >= 8 && id < 12) {
            EXPECT_GE(judgedAt[id], kBoundAverageMilliseconds);
            EXPECT_LE(judgedAt[id], kBoundAverageMilliseconds + step);
        } else {
            EXPECT_EQ(judgedAt[id], -1);
        }
    }
    // A minute away from the library counts one step.
    bound.Resume(clock += 60000);
    EXPECT_EQ(bound.Now(), 3 * kBoundAverageMilliseconds + kBoundStepMilliseconds);
    bound.Advance(clock += 1000);
    EXPECT_EQ(bound.Now(), 3 * kBoundAverageMilliseconds + kBoundStepMilliseconds + 1000) << "the library's own second";
}

// Room held while nobody waits costs nobody: a holder whose peer sends nothing for half a
// minute is not judged, and is judged at the first review once a request waits (its message
// has come below the floor all that time).
// A peer's pace after a wait for room is its message's from its first byte: one that sent
// 40 MiB in its first second and then 380 KB/s (over 1 MB/s from its first byte, honest) is
// not judged for its later pace; one below the floor from its first byte is judged still,
// and so is one whose bytes piled in its socket for 20 s: they count as if they came at the
// honest pace, not at once.
TEST(ReceiveBoundTest, APaceAfterAWaitForRoomIsTheMessagesFromItsFirstByte) {
    struct Case {
        const char* name;
        int64_t first, firstMs, pile, waitMs, later;  // bytes, and bytes a 100 ms later on
        bool judged;
    };
    for (const Case& c : std::vector<Case>{
             {"honest, fast at first", 40 * kMiB, 1000, 6 * kMiB, 1500, 38000, false},
             {"below the floor", 100000, 2000, 50000, 12000, 35000, true},
             {"below the floor, with a pile", 400000, 2000, 4 * kMiB, 20000, 20000, true},
         }) {
        SCOPED_TRACE(c.name);
        ReceiveBound bound(2);
        int64_t clock = 0;
        bound.Reset(clock);
        Started(bound, 0, kLargest, c.first, c.first);
        Wait(bound, &clock, c.firstMs);
        bound.Review([](int) {});
        // Its room is full and its peer's bytes wait in its socket.
        bound.PassEnded(0, PassEnd::kNoRoom);
        Wait(bound, &clock, c.waitMs);
        bound.Review([](int) {});
        bound.Ask(0, kLargest - c.first);
        ASSERT_EQ(Bring(bound, 0, c.pile), 0);
        bound.PassEnded(0, PassEnd::kEmpty);
        // From now on another request waits beside it.
        bound.Ask(1, kNetWorkProcessBound);
        bool judged = false;
        for (int64_t t = 0; t < 2 * kBoundAverageMilliseconds && !judged; t += kBoundStepMilliseconds) {
            bound.Take(0, c.later);
            bound.PassEnded(0, PassEnd::kEmpty);
            Wait(bound, &clock, kBoundStepMilliseconds);
            bound.Review([&judged](int id) { judged = judged || id == 0; });
        }
        EXPECT_EQ(judged, c.judged);
    }
}

// A connection that leaves takes its pace with it: the next connection in its place is
// granted its first rest as any new one is, not as a slow transfer.
TEST(ReceiveBoundTest, AConnectionThatLeavesTakesItsPaceWithIt) {
    ReceiveBound bound(1);
    int64_t clock = 0;
    bound.Reset(clock);
    SlowStarts(bound, &clock, 1);
    ASSERT_TRUE(bound.SlowTransfer(0));
    ASSERT_EQ(Bring(bound, 0, kLargest - 1000), 0);
    bound.Leave(0);
    bound.Begin(0, kLargest);
    bound.Ask(0, kLargest);
    EXPECT_FALSE(bound.SlowTransfer(0));
    EXPECT_EQ(bound.Room(0), kLargest);
}

TEST(ReceiveBoundTest, NobodyIsJudgedWhileNobodyWaits) {
    ReceiveBound bound(2);
    int64_t clock = 0;
    bound.Reset(clock);
    Started(bound, 0, kLargest, kNetWorkReceiveHold, 1);
    int judged = 0;
    for (int i = 0; i < 300; ++i) {
        Wait(bound, &clock, kBoundStepMilliseconds);
        bound.Review([&](int) { ++judged; });
    }
    EXPECT_EQ(judged, 0);
    bound.Ask(1, kNetWorkProcessBound);
    Wait(bound, &clock, kBoundStepMilliseconds);
    bound.Review([&](int) { ++judged; });
    EXPECT_EQ(judged, 1);
}

// Sixteen connections take their holds of largest messages and ask for the rests (their
// callers wait for them whole): the lane holds the 16 parts, three whole rests fill the rest
// of the bound, and the other thirteen wait.
void SixteenPartsAskForTheirRests(ReceiveBound& bound) {
    for (int id = 0; id < 16; ++id) {
        bound.Begin(id, kLargest);
        bound.Ask(id, kNetWorkReceiveHold);
        bound.Take(id, kNetWorkReceiveHold);
        bound.Ask(id, kLargest - kNetWorkReceiveHold);
    }
    EXPECT_EQ(bound.Waiting(), 13);
}

// So, and their passes find their sockets empty, and stay so for their grace.
void SixteenPartsWaitTheirGraceWithSocketsEmpty(ReceiveBound& bound, int64_t* clock) {
    SixteenPartsAskForTheirRests(bound);
    for (int id = 0; id < 16; ++id) bound.PassEnded(id, PassEnd::kEmpty);
    Wait(bound, clock, kBoundGraceMilliseconds + kBoundStepMilliseconds);
}

// Sixteen connections hold only unread parts of their messages and wait for room past their
// holds: those whose sockets stay empty are judged at their grace, those whose peers wait for
// this side never; closing one frees its part.
TEST(ReceiveBoundTest, SixteenHoldersOfPartsAloneAreJudgedAndTheirPartsGo) {
    ReceiveBound bound(16);
    int64_t clock = 0;
    bound.Reset(clock);
    SixteenPartsAskForTheirRests(bound);
    for (int id = 0; id < 16; ++id) {
        if (bound.Room(id) > 0) bound.Release(id);
        bound.PassEnded(id, id % 2 == 0 ? PassEnd::kEmpty : PassEnd::kNoRoom);
    }
    std::vector<int> judged;
    Wait(bound, &clock, kBoundGraceMilliseconds + kBoundStepMilliseconds);
    bound.Review([&](int id) { judged.push_back(id); });
    ASSERT_EQ(judged.size(), 8u);
    for (const int id : judged) EXPECT_EQ(id % 2, 0);
    const int64_t committed = bound.Committed();
    EXPECT_EQ(bound.Abandon(judged.back()), kNetWorkReceiveHold);
    EXPECT_EQ(bound.Committed(), committed - kNetWorkReceiveHold);
    EXPECT_EQ(bound.Unread(judged.back()), 0);
}

// Sixteen connections hold parts of largest messages, three of them room for their rests,
// the others requests for theirs, and their sockets stay empty their grace: each is judged.
// Where its peer's bytes wait in its socket by the time it would be closed (none can be
// taken: it holds no room for them), the socket is no longer empty: it is excused, keeps its
// part, and is not judged again while its bytes wait. The others are closed.
TEST(ReceiveBoundTest, SixteenJudgedHoldersWhosePeersBytesNowWaitAreExcused) {
    ReceiveBound bound(16);
    int64_t clock = 0;
    bound.Reset(clock);
    SixteenPartsWaitTheirGraceWithSocketsEmpty(bound, &clock);
    std::vector<int> judged, closed;
    bound.Review([&](int id) {
        judged.push_back(id);
        const bool bytesWait = id % 2 == 1;
        if (bound.Closes(id, [&] { return bytesWait; }, [] {}, [] { return false; })) closed.push_back(id);
    });
    EXPECT_EQ(judged.size(), 16u);
    ASSERT_EQ(closed.size(), 8u);
    for (const int id : closed) {
        EXPECT_EQ(id % 2, 0);
        bound.Abandon(id);
    }
    for (int id = 1; id < 16; id += 2) EXPECT_EQ(bound.Partial(id), kNetWorkReceiveHold) << id;
    ASSERT_GT(bound.Waiting(), 0);
    for (int64_t t = 0; t < 2 * kBoundGraceMilliseconds; t += kBoundStepMilliseconds) {
        for (int id = 1; id < 16; id += 2) bound.PassEnded(id, PassEnd::kBytesLeft);
        Wait(bound, &clock, kBoundStepMilliseconds);
        bound.Review([&](int id) { ADD_FAILURE() << id << " judged again"; });
    }
}

// So again, all sixteen excused, each judged as its socket was found empty and its peer's
// bytes came just then, and no pass of its own runs after (it holds no room): the thirteen
// whose requests wait trickle on at 2 KB/s into windows left open. Looks measure them from
// their excuse, and each is closed below the floor within about its average's span.
TEST(ReceiveBoundTest, SixteenExcusedHoldersWhosePeersTrickleBelowTheFloorAreJudgedByLooks) {
    ReceiveBound bound(16);
    int64_t clock = 0;
    bound.Reset(clock);
    SixteenPartsWaitTheirGraceWithSocketsEmpty(bound, &clock);
    bound.Review([&](int id) { EXPECT_FALSE(bound.Closes(id, [] { return true; }, [] {}, [] { return false; })) << id; });
    std::vector<int64_t> waiting(16, 16 * 1024), closedAt(16, -1);
    const int64_t excusedAt = bound.Now();
    for (int64_t t = 0; t < 3 * kBoundAverageMilliseconds; t += kBoundStepMilliseconds) {
        Wait(bound, &clock, kBoundStepMilliseconds);
        for (int64_t& w : waiting) w += 2 * kBoundStepMilliseconds;
        bound.LookAtSockets([&](int id, int64_t) { return SocketLook{waiting[static_cast<size_t>(id)], 4 * kMiB}; });
        bound.Review([&](int id) {
            if (bound.Asking(id) && bound.Closes(id, [] { return true; }, [] {}, [] { return false; })) {
                closedAt[static_cast<size_t>(id)] = bound.Now() - excusedAt;
                bound.Abandon(id);
            }
        });
    }
    int closed = 0;
    for (int id = 0; id < 16; ++id) {
        if (closedAt[static_cast<size_t>(id)] < 0) continue;
        ++closed;
        EXPECT_LE(closedAt[static_cast<size_t>(id)], kBoundAverageMilliseconds + 2 * kBoundStepMilliseconds) << id;
    }
    EXPECT_EQ(closed, 13);
}

// ---- crowds ----------------------------------------------------------------------------

boundsim::Outcome ExpectHolds(const Crowd& crowd) {
    const boundsim::Outcome outcome = boundsim::Run(crowd);
    EXPECT_EQ(outcome.failure, "") << boundsim::Describe(crowd);
    return outcome;
}

Peer Honest(int64_t size, int messages, double pace, int64_t due = 0) {
    Peer p;
    p.pace = pace;
    for (int m = 0; m < messages; ++m) p.messages.push_back({size, due});
    return p;
}

Peer Staller(int64_t size, int64_t at, int end = 0) {
    Peer p = Honest(size, 1, 1e6);
    p.kind = Kind::kStaller;
    p.stallAt = kFrameHeaderSize + at;
    p.endAtStall = end;
    return p;
}

// A connection its caller never reads, sent a hundred 1-MiB messages: its hold takes two.
Peer Lobby() {
    Peer p = Honest(kMiB, 100, 1e6);
    p.kind = Kind::kLobby;
    return p;
}

// The stream beside: 4 peers of 100 kB every 20 ms, 4 of 10 kB every 10 ms, 4 of 1 MB
// every 100 ms, for 40 s from `start`.
void AddStream(Crowd* crowd, int64_t start = 0) {
    for (const auto& [size, period] : {std::pair<int64_t, int64_t>{100000, 20}, {10000, 10}, {1000000, 100}}) {
        for (int i = 0; i < 4; ++i) {
            Peer p;
            p.kind = Kind::kStream;
            p.pace = 1e6;
            for (int64_t due = start; due < start + 40000; due += period) p.messages.push_back({size, due});
            crowd->peers.push_back(p);
        }
    }
}

Crowd Finish(Crowd crowd, Habit habit = Habit::kWhole) {
    crowd.frame = 17;
    crowd.intakePace = 200000;
    crowd.end = 600000;
    for (const Peer& p : crowd.peers) {
        crowd.habits.push_back(p.kind == Kind::kLobby ? Habit::kNever : habit);
        crowd.autoClose.push_back(0);  // the caller never looks at the connections' state
        crowd.socketBytes.push_back(4 * kMiB);
    }
    return crowd;
}

TEST(ReceiveBoundCrowdTest, StalledPeersCostTheOthersOnlyWhatTheySentAndOnlyForAWhile) {
    struct Case {
        const char* name;
        int stallers;
        int64_t at;
    };
    for (const Case& c : std::vector<Case>{
             {"four at 45 %", 4, kLargest * 45 / 100},
             {"four at 49 %", 4, kLargest * 49 / 100},
             {"six at 47 %", 6, kLargest * 47 / 100},
             {"three at all but a few kB", 3, kLargest - 3000},
             {"four at a kilobyte", 4, 1024},
             {"sixteen at a header and a byte", 16, 1},
         }) {
        SCOPED_TRACE(c.name);
        Crowd crowd;
        for (int i = 0; i < c.stallers; ++i) crowd.peers.push_back(Staller(kLargest, c.at));
        for (int i = 0; i < 2; ++i) crowd.peers.push_back(Honest(kLargest, 2, 1e6, 2000));
        AddStream(&crowd);
        const boundsim::Outcome outcome = ExpectHolds(Finish(crowd));
        // Only stalled peers were closed, and only those that kept the others waiting.
        EXPECT_LE(outcome.closedByBound, c.stallers);
    }
}

// Sixteen connections whose caller never reads them, each sent a hundred 1-MB messages,
// beside three peers stalled at 60,000,000 bytes of a largest message, two honest peers
// of two largest messages each, and the stream.
TEST(ReceiveBoundCrowdTest, ConnectionsLeftUnreadCostOnlyTheirOwnBytes) {
    Crowd crowd;
    for (int i = 0; i < 16; ++i) crowd.peers.push_back(Lobby());
    for (int i = 0; i < 3; ++i) crowd.peers.push_back(Staller(kLargest, 60000000));
    for (int i = 0; i < 2; ++i) crowd.peers.push_back(Honest(kLargest, 2, 1e6, 2000));
    AddStream(&crowd);
    ExpectHolds(Finish(crowd));
}

// A caller slower than its peers, one whole message per connection a frame, and honest
// peers at 1 MB/s: nobody is held back for being slow.
TEST(ReceiveBoundCrowdTest, SlowCallersAndPeersAtOneMegabyteASecondGetEveryMessage) {
    Crowd crowd;
    for (int i = 0; i < 3; ++i) crowd.peers.push_back(Staller(kLargest, kLargest - 3000));
    for (int i = 0; i < 4; ++i) crowd.peers.push_back(Honest(kLargest, 2, 1e6, 2000));
    for (int i = 0; i < 4; ++i) crowd.peers.push_back(Honest(16 * kMiB, 2, boundsim::kHonestPace));
    AddStream(&crowd);
    Crowd slow = Finish(crowd, Habit::kWholeOnePerFrame);
    ExpectHolds(slow);
    // And on a machine that takes 5 MB/s, as a sanitizer build on two busy cores does.
    slow.intakePace = 5000;
    ExpectHolds(slow);
}

// The hostile soak: 24 peers paced or bursting below the floor, four that stall
// anywhere from a kilobyte to all but a few kilobytes of a largest message and then stay,
// close or reset, twelve honest peers of a kilobyte to a largest message at full speed, eight
// more of 8 to 64 MiB at 1.2 to 4 MB/s or at full speed with pauses of up to 3 s, their
// callers waiting by reads, one message a frame or length queries, and the stream: no honest
// message waits more than ten seconds past its last byte. (The drawn crowds' own check of
// that spares crowds with peers like these.)
TEST(ReceiveBoundCrowdTest, AHostileSoakKeepsEveryHonestMessageWithinTenSecondsOfItsLastByte) {
    Crowd crowd;
    for (int i = 0; i < 24; ++i) {
        // Paced from a byte a second to nine tenths of the floor, or in bursts below it.
        Peer p = Honest(kLargest / (1 + i % 4), 1, 0.001 + 0.9 * kBoundFloorBytesPerSecond / 1000.0 * i / 23);
        p.kind = i % 2 == 0 ? Kind::kTrickler : Kind::kBurst;
        if (p.kind == Kind::kBurst) {
            p.pace = 0;
            p.burst = 64 * 1024 * (1 + i % 3);
            p.burstEvery = 1000;
        }
        crowd.peers.push_back(p);
    }
    const int64_t stalls[] = {1024, kLargest / 3, kLargest * 2 / 3, kLargest - 3000};
    for (int i = 0; i < 4; ++i) crowd.peers.push_back(Staller(kLargest, stalls[i], i % 3));
    for (int i = 0; i < 12; ++i) crowd.peers.push_back(Honest(std::max<int64_t>(1000, kLargest >> (i * 2)), 3, 1e6, 1000 * i));
    for (int i = 0; i < 8; ++i) {
        Peer p = Honest((8 + 8 * i) * kMiB, 2, 1200 + 400 * i, 700 * i);
        if (i % 2 == 1) {
            p.pace = 1e6;
            p.breakFor = 1000 + 250 * i;
            p.breakEvery = p.breakFor * 1500;
        }
        crowd.peers.push_back(p);
    }
    AddStream(&crowd);
    crowd = Finish(crowd);
    const Habit habits[] = {Habit::kWhole, Habit::kWholeOnePerFrame, Habit::kLengthQuery};
    for (size_t i = 0; i < crowd.peers.size(); ++i)
        if (crowd.peers[i].kind == Kind::kHonest) crowd.habits[i] = habits[i % 3];
    EXPECT_LE(ExpectHolds(crowd).longestAfterLastByte, 10000);
}

// Twenty peers stall half way through largest messages ahead of two honest ones: each holds
// its half after its patience, four such halves at a time beside one holding the rest of the
// room, each closed after its grace, so the honest ones wait about a grace for every five
// before them.
TEST(ReceiveBoundCrowdTest, TwentyStallersAheadCostAGraceForEveryFive) {
    Crowd crowd;
    for (int i = 0; i < 20; ++i) crowd.peers.push_back(Staller(kLargest, kLargest / 2));
    for (int i = 0; i < 2; ++i) crowd.peers.push_back(Honest(kLargest, 1, 1e6, 500));
    const boundsim::Outcome outcome = ExpectHolds(Finish(crowd));
    EXPECT_GT(outcome.longestHonestWait, 0);
    EXPECT_LE(outcome.longestHonestWait, (20 / 5 + 1) * (kBoundGraceMilliseconds + 1000));
}

// A caller that waits for each whole message by length queries, of messages larger than the
// hold one after another with pauses between: every one comes, whatever the sizes before it.
TEST(ReceiveBoundCrowdTest, ACallerOfLengthQueriesGetsEveryMessageWhateverTheSizesBefore) {
    for (const std::vector<int64_t>& sizes : {std::vector<int64_t>{3 * kMiB, 5 * kMiB}, {1 * kMiB, 3 * kMiB, 5 * kMiB, 9 * kMiB}}) {
        Crowd crowd;
        Peer p = Honest(0, 0, 1e6);
        int64_t due = 0;
        for (const int64_t size : sizes) p.messages.push_back({size, due += 500});
        crowd.peers.push_back(p);
        ExpectHolds(Finish(crowd, Habit::kLengthQuery));
    }
}

// Honest peers that send 4 MB at full speed and then pause 3 s, beside a bound that stalled
// peers keep contended, and the same at 4 s: none is closed, and every message comes.
TEST(ReceiveBoundCrowdTest, HonestPeersThatPauseMidMessageAreNeverClosed) {
    for (const int64_t pause : {3000, 4000}) {
        Crowd crowd;
        for (int i = 0; i < 4; ++i) crowd.peers.push_back(Staller(kLargest, kLargest / 2));
        for (int i = 0; i < 6; ++i) {
            Peer p = Honest(48 * kMiB, 2, 1e6, 200 * i);
            p.breakEvery = 4000000;
            p.breakFor = pause;
            crowd.peers.push_back(p);
        }
        AddStream(&crowd);
        const boundsim::Outcome outcome = ExpectHolds(Finish(crowd));
        EXPECT_LE(outcome.closedByBound, 4);
    }
}

// Peers that send 8 MiB of a 48-MiB message at full speed, pause 3 s, then send the rest at
// 0.95 MB/s (1.07 MB/s from the first byte), beside two peers of largest messages at full
// speed: their parts go back while they pause, and they turn slow before they ask again,
// so that the parts alone may leave none of their rests room in the slow ones' share.
// Every message comes: where no slow transfer holds room, one of them takes its rest
// beside the share.
TEST(ReceiveBoundCrowdTest, PeersThatTurnSlowAfterGivingBackTheirRoomAllFinish) {
    for (const int peers : {12, 16, 20}) {
        SCOPED_TRACE(peers);
        Crowd crowd;
        for (int i = 0; i < peers; ++i) {
            Peer p = Honest(48 * kMiB, 1, 1e6, 100 * i);
            p.fastFor = 8.0 / 48;
            p.laterPace = 950;
            p.breakEvery = kFrameHeaderSize + 8 * kMiB;
            p.breakFor = 3000;
            p.breakOnce = true;
            crowd.peers.push_back(p);
        }
        for (int i = 0; i < 2; ++i) crowd.peers.push_back(Honest(kLargest, 8, 1e6, 200));
        ExpectHolds(Finish(crowd));
    }
}

// Ninety-six connections the caller leaves unread, each holding its hold of whole 1-MiB
// messages (192 MiB, all in the lane): the room they leave serves the stream, every small
// message within a second (from when their holds are in: filling 192 MiB takes the machine
// about a second of its own).
TEST(ReceiveBoundCrowdTest, RoomThatUnreadConnectionsLeaveServesTheOthers) {
    Crowd crowd;
    for (int i = 0; i < 96; ++i) crowd.peers.push_back(Lobby());
    AddStream(&crowd, 3000);
    EXPECT_LE(ExpectHolds(Finish(crowd)).longestSmallWait, 1000);
}

// A hundred peers send half a largest message and stall, staying or leaving, beside two
// honest largest messages and the stream, to a caller that waits for whole messages and
// never asks a connection's state: every honest message comes. (What came of a message
// whose peer left can never be whole: it goes after a grace, as a staller's part does.)
TEST(ReceiveBoundCrowdTest, AHundredStallersDeliverEveryHonestMessageWhetherTheyStayOrLeave) {
    for (const int end : {0, 1}) {
        SCOPED_TRACE(end == 0 ? "they stay" : "they leave");
        Crowd crowd;
        for (int i = 0; i < 100; ++i) crowd.peers.push_back(Staller(kLargest, kLargest / 2, end));
        for (int i = 0; i < 2; ++i) crowd.peers.push_back(Honest(kLargest, 1, 1e6, 500));
        AddStream(&crowd);
        const boundsim::Outcome outcome = ExpectHolds(Finish(crowd));
        EXPECT_LE(outcome.longestSmallWait, 1000);
        std::printf("a hundred stallers that %s: the honest ones waited up to %lld ms for room\n", end == 0 ? "stay" : "leave",
                    static_cast<long long>(outcome.longestHonestWait));
    }
}

// A thousand peers announce largest messages to a caller that waits for them whole, send a
// kilobyte and stall, beside two honest largest messages and the stream: each holds its
// kilobyte and no room once others wait, so the honest ones wait about two graces in all,
// and the small messages keep their second.
TEST(ReceiveBoundCrowdTest, AThousandPeersThatSentAKilobyteCostTheOthersAboutAGrace) {
    Crowd crowd;
    for (int i = 0; i < 1000; ++i) crowd.peers.push_back(Staller(kLargest, 1000));
    for (int i = 0; i < 2; ++i) crowd.peers.push_back(Honest(kLargest, 1, 1e6, 500));
    AddStream(&crowd);
    const boundsim::Outcome outcome = ExpectHolds(Finish(crowd));
    EXPECT_LE(outcome.longestHonestWait, 2 * (kBoundGraceMilliseconds + 1000));
    EXPECT_LE(outcome.longestSmallWait, 1000);
}

// 128 peers flood 3-MiB messages to a caller of length queries beside three peers stalled
// at all but 64 KiB of a largest message: the first holds of the flood fill the lane and wait
// there for their rests, and the requests of the others wait for the lane; the rests past the
// lane are granted all the same.
TEST(ReceiveBoundCrowdTest, AFloodOfFirstHoldsWaitingForTheLaneKeepsNoRestOut) {
    Crowd crowd;
    for (int i = 0; i < 3; ++i) crowd.peers.push_back(Staller(kLargest, kLargest - 64 * 1024));
    for (int i = 0; i < 128; ++i) crowd.peers.push_back(Honest(3 * kMiB, 3, 1e6));
    ExpectHolds(Finish(crowd, Habit::kLengthQuery));
}

// Forty peers stall in a 3-MiB message, once three others hold the room past the lane
// stalled at all but 64 KiB of a largest message, beside the stream and two honest largest
// messages: a hundred kilobytes past their first holds (which wait for their rests), or at
// their first holds' end (which then hold only their parts). The stalled first holds leave
// the small messages their own room in the lane, and those keep their second; each is
// judged at its grace, whether it holds room or only its part.
TEST(ReceiveBoundCrowdTest, StalledFirstHoldsLeaveSmallMessagesTheirRoomInTheLane) {
    for (const int64_t past : {int64_t{100000}, int64_t{0}}) {
        SCOPED_TRACE(past);
        Crowd crowd;
        for (int i = 0; i < 3; ++i) crowd.peers.push_back(Staller(kLargest, kLargest - 64 * 1024));
        for (int i = 0; i < 40; ++i) {
            crowd.peers.push_back(Staller(3 * kMiB, kNetWorkReceiveHold + past));
            crowd.peers.back().messages[0].due = 1000;
        }
        for (int i = 0; i < 2; ++i) crowd.peers.push_back(Honest(kLargest, 1, 1e6, 2000));
        AddStream(&crowd);
        // Their caller asks their lengths: each takes its first hold before it asks for its rest.
        Crowd finished = Finish(crowd);
        for (size_t i = 3; i < 43; ++i) finished.habits[i] = Habit::kLengthQuery;
        EXPECT_LE(ExpectHolds(finished).longestSmallWait, 1000);
    }
}

// Slower transfers of largest messages that asked first keep no transfer at full speed
// waiting: sixteen peers from 70 KiB/s to 4 MiB/s beside four that send eight 8-MiB messages
// each, and three peers at 800 KB/s beside two largest messages, and two more later; and
// forty-eight slower ones whose paces show only once their rests are granted.
TEST(ReceiveBoundCrowdTest, FastTransfersPassSlowerOnesThatAskedFirst) {
    Crowd sixteen;
    for (int i = 0; i < 16; ++i) {
        const double pace = 70 * 1.024 * std::pow(4 * 1024 / 70.0, i / 15.0);
        Peer p = Honest(kLargest, 2, pace);
        p.kind = pace < kBoundFloorBytesPerSecond / 1000.0 ? Kind::kTrickler : pace < boundsim::kHonestPace ? Kind::kGrey : Kind::kHonest;
        sixteen.peers.push_back(p);
    }
    for (int i = 0; i < 4; ++i) sixteen.peers.push_back(Honest(8 * kMiB, 8, 1e6, 1000));
    Crowd three;
    for (int i = 0; i < 3; ++i) {
        Peer p = Honest(kLargest, 10, 800);
        p.kind = Kind::kGrey;
        three.peers.push_back(p);
    }
    for (int i = 0; i < 2; ++i) three.peers.push_back(Honest(kLargest, 1, 1e6, 1000));
    // And two more once the slow ones' next messages have begun, slow from their last ones.
    for (int i = 0; i < 2; ++i) three.peers.push_back(Honest(kLargest, 1, 1e6, 90000));
    // Two honest peers that slow down once granted (half a largest message at full speed,
    // the rest at 600 KB/s) count with the slow transfers once their pace so far says so,
    // five seconds on: a slower one that asks after that waits for them, not in the room the
    // fast ones pass in.
    Crowd slowing;
    for (int i = 0; i < 2; ++i) {
        Peer p = Honest(kLargest, 1, 1e6);
        p.fastFor = 0.5;
        p.laterPace = 600;
        slowing.peers.push_back(p);
    }
    slowing.peers.push_back(Honest(16 * kMiB, 1, 1e6, 300));
    Peer grey = Honest(kLargest, 1, 800, 8000);
    grey.kind = Kind::kGrey;
    slowing.peers.push_back(grey);
    for (int i = 0; i < 2; ++i) slowing.peers.push_back(Honest(16 * kMiB, 1, 1e6, 10000 + 2000 * i));
    // Forty-eight peers from 70 to 540 KB/s whose callers wait for their messages whole, so
    // that their rests are asked for before their paces show (their first bytes pile up in
    // their sockets while they wait for the lane): each is granted its rest as a fast one.
    Crowd piled;
    for (int i = 0; i < 48; ++i) {
        Peer p = Honest(kLargest, 2, 70 + 10 * i);
        p.kind = p.pace < kBoundFloorBytesPerSecond / 1000.0 ? Kind::kTrickler : Kind::kGrey;
        piled.peers.push_back(p);
    }
    for (int i = 0; i < 4; ++i) piled.peers.push_back(Honest(8 * kMiB, 8, 1e6, 1000));
    // Every fast request within a few seconds, where the slow peers' messages take minutes.
    // The callers ask the slow peers' lengths, so that their first holds show their pace
    // before their rests are asked for, except in the piled crowd, whose callers all wait for
    // whole messages by reads, or all by length queries: there the fast first holds wait in
    // the lane for the tricklers' average's span too.
    // And the three beside one peer at full speed at a time that this side takes slower than
    // its rest's quick pace, a 256-KiB socket a 100-ms frame (2.6 MB/s): its peer waits for
    // this side, and its rest passes the slow ones' as a fast one's.
    Crowd taken = three;
    taken.peers.resize(3);
    for (const int64_t due : {1000, 40000, 80000}) taken.peers.push_back(Honest(kLargest, 1, 1e6, due));
    const struct {
        const Crowd* crowd;
        Habit habit;
        bool slowLengths;
        int64_t fastWait;
        int64_t frame = 17, fastSocket = 4 * kMiB;
    } cases[] = {{&sixteen, Habit::kWhole, true, 5000},
                 {&three, Habit::kWhole, true, 5000},
                 {&slowing, Habit::kWhole, true, 5000},
                 {&piled, Habit::kWhole, false, 5000},
                 {&piled, Habit::kLengthQuery, false, 10000},
                 {&taken, Habit::kWhole, true, 5000, 100, 256 * 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE("case " + std::to_string(&c - cases));
        Crowd finished = Finish(*c.crowd, c.habit);
        finished.frame = c.frame;
        for (size_t i = 0; i < finished.peers.size(); ++i) {
            const bool fast = finished.peers[i].kind == Kind::kHonest && finished.peers[i].pace >= 1e6;
            if (fast) finished.socketBytes[i] = c.fastSocket;
            if (c.slowLengths && !fast) finished.habits[i] = Habit::kLengthQuery;
        }
        EXPECT_LE(ExpectHolds(finished).longestFastWait, c.fastWait);
    }
}

// Sixty-four peers send bursts of 300 to 490 KB every 1.3 to 1.6 s, below the floor, beside
// a bound that stalled peers keep contended, to a caller of 100-ms frames: each is judged
// frame after frame, and closed only in a frame where no burst has just come into its socket.
TEST(ReceiveBoundCrowdTest, PeersBelowTheFloorInBurstsAreClosedOnlyWithTheirSocketsEmpty) {
    Crowd crowd;
    for (int i = 0; i < 3; ++i) crowd.peers.push_back(Staller(kLargest, kLargest / 2));
    for (int i = 0; i < 64; ++i) {
        Peer p = Honest(16 * kMiB, 1, 0);
        p.kind = Kind::kBurst;
        p.burst = 300000 + 3000 * i;
        p.burstEvery = 1300 + 5 * i;
        crowd.peers.push_back(p);
    }
    for (int i = 0; i < 2; ++i) crowd.peers.push_back(Honest(kLargest, 4, 1e6, 2000));
    Crowd finished = Finish(crowd);
    finished.frame = 100;
    EXPECT_GE(ExpectHolds(finished).closedByBound, 16);
}

// Drawn crowds that found faults of the order of grants, drawn again each run: the room set
// aside for a patient request past the lane without its lane bytes (20000209), a patient
// request that changed its amount keeping the old one aside (50104301, 2583 peers), and
// hundreds of patient first holds of stallers keeping small messages out of their own room
// in the lane (12009952, 3452 peers), room the slow transfers leave as one is whole kept
// from a patient slow request beside them (9066402, 9070018), and a fast peer's message
// taken for slow on what one frame's socket held (12071022), and a peer below the floor whose
// bytes piled up twice, before its first grant and once it had given its room back, checked
// against one pile (94023158), and peers of a few MB/s that borrowed on bytes of a next
// message that had come behind their last one, counted from its header (7015344, 7033119),
// and a walk that granted a lender its room, which left the slow ones' share room for a
// patient slow request it had passed, and went on to grant a later slow one (3305254), or
// for one after it, which held back none by the room the walk began with (3828588), and
// a borrower whose bytes left the room beside the reserves, which let a later request in
// at its ask past a patient one that now fitted (3105222), and the check of a peer below
// the floor, which did not count bytes that waited in its socket for a frame with no pass
// of their own (3978963).
// (Draws added later come from a stream of their own, so that these seeds keep their
// crowds.)
TEST(ReceiveBoundCrowdTest, CrowdsThatFoundFaultsKeepEveryPromise) {
    for (const uint64_t seed : {20000209ull, 50104301ull, 12009952ull, 9066402ull, 9070018ull, 12071022ull, 94023158ull, 7015344ull,
                                7033119ull, 3305254ull, 3105222ull, 3828588ull, 3978963ull, 8169561ull, 2465498696ull}) {
        const boundsim::Outcome outcome = boundsim::Run(boundsim::DrawCrowd(seed));
        EXPECT_EQ(outcome.failure, "") << "crowd " << seed << " (QZ_BOUND_SEED=" << seed << " runs it again and prints it)";
    }
}

TEST(ReceiveBoundCrowdTest, ACrowdReplaysFromItsSeed) {
    for (const uint64_t seed : {7ull, 1234ull}) {
        const Crowd crowd = boundsim::DrawCrowd(seed);
        const boundsim::Outcome a = boundsim::Run(crowd), b = boundsim::Run(boundsim::DrawCrowd(seed));
        EXPECT_EQ(a.trace, b.trace) << seed;
        EXPECT_EQ(a.endedAt, b.endedAt) << seed;
    }
}

TEST(ReceiveBoundCrowdTest, ThousandsOfDrawnCrowdsKeepEveryPromise) {
    if (const int64_t seed = EnvNumber("QZ_BOUND_SEED", 0); seed != 0) {
        const Crowd crowd = boundsim::DrawCrowd(static_cast<uint64_t>(seed));
        const boundsim::Outcome outcome = boundsim::Run(crowd);
        std::printf("%s  ended at %lld ms, %lld closed by the bound, most committed %lld\n", boundsim::Describe(crowd).c_str(),
                    static_cast<long long>(outcome.endedAt), static_cast<long long>(outcome.closedByBound),
                    static_cast<long long>(outcome.mostCommitted));
        EXPECT_EQ(outcome.failure, "");
        return;
    }
    // The same seeds every run, and as many fresh ones from a start drawn from the clock and
    // printed, so each run explores and every failure replays (QZ_BOUND_FIRST names a start
    // and draws from it alone).
    const int64_t count = EnvNumber("QZ_BOUND_CROWDS", QZ_BOUND_CROWDS_DEFAULT);
    std::vector<std::pair<int64_t, int64_t>> ranges;
    if (const int64_t first = EnvNumber("QZ_BOUND_FIRST", 0); first != 0) {
        ranges.push_back({first, count});
    } else {
        const int64_t fresh = 1000000 + static_cast<int64_t>(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000000) * 10;
        std::printf("fresh crowds from seed %lld (QZ_BOUND_FIRST=%lld draws them again)\n", static_cast<long long>(fresh),
                    static_cast<long long>(fresh));
        ranges = {{1, count / 2}, {fresh, count - count / 2}};
    }
    int failures = 0;
    for (const auto& [first, n] : ranges)
    for (int64_t seed = first; seed < first + n && failures < 5; ++seed) {
        const boundsim::Outcome outcome = boundsim::Run(boundsim::DrawCrowd(static_cast<uint64_t>(seed)));
        if (outcome.failure.empty()) continue;
        ++failures;
        ADD_FAILURE() << "crowd " << seed << ": " << outcome.failure << "\n(QZ_BOUND_SEED=" << seed
                      << " runs it again and prints it)";
    }
}

// Twenty hostile peers come back every 9 to 14 s for four minutes, whether or not their last
// connection was closed, each time stalling somewhere in a largest message and staying,
// leaving or resetting; beside twelve honest peers (four at 1.2 to 3.9 MB/s) and the stream,
// to callers that never ask a connection's state: nothing freezes, and every honest message
// comes.
TEST(ReceiveBoundCrowdTest, HostilePeersThatComeBackOnAScheduleFreezeNothing) {
    std::mt19937 draw(2);
    const auto range = [&](int64_t a, int64_t b) { return a + static_cast<int64_t>(draw() % static_cast<uint32_t>(b - a + 1)); };
    const int64_t stalls[] = {1000, 3 * kMiB, 5 * kMiB, kLargest / 2, kLargest - 3000};
    Crowd crowd;
    for (int slot = 0; slot < 20; ++slot) {
        for (int64_t at = range(0, 3000); at < 240000; at += range(9000, 14000)) {
            Peer p = Staller(kLargest, stalls[draw() % 5], static_cast<int>(draw() % 3));
            p.messages[0].due = at;
            crowd.peers.push_back(p);
        }
    }
    for (int i = 0; i < 12; ++i) {
        const int64_t size = std::max<int64_t>(1000, kLargest >> (i % 6 * 2));
        Peer p = Honest(0, 0, i < 4 ? 1200.0 + 900 * i : 1e6);
        for (int64_t due = 100 * i; due < 240000; due += size / 1000 + 1000) p.messages.push_back({size, due});
        crowd.peers.push_back(p);
    }
    for (int64_t start = 0; start < 240000; start += 40000) AddStream(&crowd, start);
    crowd = Finish(crowd);
    const Habit habits[] = {Habit::kWhole, Habit::kWholeOnePerFrame, Habit::kLengthQuery, Habit::kPieces};
    for (size_t i = 0; i < crowd.peers.size(); ++i)
        if (crowd.peers[i].kind == Kind::kHonest) crowd.habits[i] = habits[i % 4];
    EXPECT_LE(ExpectHolds(crowd).longestSmallWait, 1000);
}


// A flood of `count` peers of `kind` sending largest messages at 1 to 50 bytes a millisecond
// above `pace`, from the start, to callers of `habit`, beside four honest peers of three
// 16-MiB messages, two of a largest one, and the stream, all 3 s later and the honest ones to
// callers of the same habit.
boundsim::Outcome FloodBesideHonestOnes(Kind kind, int count, int messages, double pace, Habit habit, bool peeksFirst = false) {
    Crowd crowd;
    for (int i = 0; i < count; ++i) {
        Peer p = Honest(kLargest, messages, pace + 1.0 + i % 50);
        p.kind = kind;
        crowd.peers.push_back(p);
    }
    for (int i = 0; i < 4; ++i) crowd.peers.push_back(Honest(16 * kMiB, 3, 1e6, 3000));
    for (int i = 0; i < 2; ++i) crowd.peers.push_back(Honest(kLargest, 1, 1e6, 3000));
    AddStream(&crowd, 3000);
    Crowd finished = Finish(crowd, habit);
    for (size_t i = 0; i < finished.peers.size(); ++i) {
        if (finished.peers[i].kind == Kind::kStream) finished.habits[i] = Habit::kWhole;
        finished.peeksFirst.push_back(peeksFirst && finished.habits[i] == Habit::kLengthQuery);
    }
    return ExpectHolds(finished);
}

// A thousand peers trickle largest messages at 1 to 50 KB/s to callers that wait for them by
// length queries or in pieces, their requests waiting for the lane while their bytes pile up
// in their sockets, beside honest messages of 16 MiB and 64 MiB and the stream: looks measure
// the tricklers below the floor while they wait, so each is closed within about the average's
// span, and the honest ones wait about that long in all. (Judged only once granted room, they
// took their piles, worth seconds at the honest pace, and kept the lane for its span each:
// honest messages waited minutes, and with 400 tricklers to length queries never came.)
TEST(ReceiveBoundCrowdTest, AThousandTricklersWhoseBytesPileUpWhileTheyWaitCostTheOthersAboutASpan) {
    for (const Habit habit : {Habit::kLengthQuery, Habit::kPieces}) {
        SCOPED_TRACE(habit == Habit::kLengthQuery ? "length queries" : "pieces");
        const boundsim::Outcome outcome = FloodBesideHonestOnes(Kind::kTrickler, 1000, 1, 0, habit);
        EXPECT_LE(outcome.longestHonestWait, kBoundAverageMilliseconds + kBoundGraceMilliseconds);
        EXPECT_LE(outcome.longestSmallWait, 1000);
    }
}

// Four hundred peers just above the floor send largest messages from the start, to callers
// of length queries (with a peek at each message's first bytes, or not), of pieces or of
// whole reads; honest peers and the stream come 3 s later to callers of the same habit.
// Looks time the peers whose requests wait while their sockets fill (4 MiB each), so that
// their rests ask as slow ones; the parts of those granted rests before their paces showed
// leave a largest message room beside the slow ones; and where the slower ones' first holds
// fill the lane, waiting for their rests, the honest ones' take the part of it left to first
// holds whose peers wait for this side.
TEST(ReceiveBoundCrowdTest, FourHundredPeersJustAboveTheFloorKeepFastTransfersWaitingTenSecondsAtMost) {
    const struct {
        const char* name;
        Habit habit;
        bool peeksFirst;
    } cases[] = {{"length queries", Habit::kLengthQuery, false},
                 {"a peek, then length queries", Habit::kLengthQuery, true},
                 {"pieces", Habit::kPieces, false},
                 {"whole reads", Habit::kWhole, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const boundsim::Outcome outcome = FloodBesideHonestOnes(Kind::kGrey, 400, 3, 399, c.habit, c.peeksFirst);
        EXPECT_LE(outcome.longestFastWait, 10000);
        EXPECT_LE(outcome.longestSmallWait, 1000);
    }
}

}  // namespace

}  // namespace ReceiveBound_test

