// QzWinNetBound.h: the bound on received bytes: how many bytes each framed connection may
// take now, which request for room is granted next, and which connection holds room that
// others wait for while its peer sends too little to fill it. Decisions over counts and a
// clock its caller passes in, with no sockets and no time of its own: the network layer
// runs it on its connections (QzWinNetSocket.cpp), and the tests run it on simulated peers,
// callers and clocks. Under the library lock, as the network layer is.
#pragma once

#include <cstdint>
#include <vector>

#include "QzWinNetRing.h"

// The rule. Received bytes are taken only into room held for them, and the unread bytes
// and the room held of all connections together (the committed bytes) never pass
// kNetWorkProcessBound. A connection asks for room for the whole rest of its message where
// that fits in what its caller waits for (the receive hold, or more once the caller shows
// it waits for more), otherwise for what fits in the hold; while others wait, only once its
// peer has sent bytes it cannot take, and room given at once goes back when the connection
// finds nothing of the message in its socket. Requests are granted in the order asked, each once it fits: the
// committed bytes of connections that hold no more than the receive hold may fill
// kBoundLane, or else the bound less a largest message; those of the others, the bound less
// kBoundLane. A request that does not fit lets later ones pass until it has waited
// kBoundPatienceMilliseconds; then only those that fit beside it pass (in the lane, only
// beside the lane's). While a request waits, a connection that holds
// room must take kBoundFloorBytesPerSecond (a pause between the caller's calls counts as
// kBoundStepMilliseconds at most): it is closed for keeping the others waiting, when
// nothing waits in its socket, once it falls kBoundSlackBytes behind that floor over the
// time its socket is found empty (time it waits for its peer, not for this side), bytes it
// took counting up to kBoundSlackBytes ahead, or once its average since its socket was
// first found empty has stayed below the floor for kBoundAverageMilliseconds. A log line
// says so, its caller sees the connection lost, and the bytes of its unfinished message go
// with the room held for the rest.
//
// What holds (each with a test, in the simulation of crowds and through real sockets):
// - The committed bytes never pass kNetWorkProcessBound, nor those of connections that
//   hold more than the receive hold the bound less kBoundLane.
// - A message whose caller waits for it whole and whose peer sends it at the floor or
//   faster comes whole: it is granted its whole rest before it holds more than its hold,
//   and a grant is room nobody else takes. The oldest request that has waited its patience
//   is granted as soon as what the grants under way complete, and the caller reads, leaves
//   room for it; the requests after it pass only beside it.
// - A peer costs the others at most the bytes it sent, and those only until it is closed:
//   one that stalls while a request waits is closed once its socket has been found empty
//   for kBoundGraceMilliseconds, one that sends below the floor, at whatever rate, within
//   kBoundAverageMilliseconds, and its unfinished message goes. A peer at 1 MB/s or
//   faster is never closed for it. A request behind holders that stall waits for those
//   grace periods, up to three largest messages' holders at a time.
// - A request that keeps its connection within the receive hold waits for no larger one
//   once the lane has room for it: up to kBoundLane of such bytes pass whatever larger
//   requests wait.
// - Whole messages that a caller leaves unread hold their bytes and nothing more: a
//   connection asks for no room past what its caller waits for.
constexpr int64_t kNetWorkProcessBound = 256 * 1024 * 1024;
// The room that the bytes of connections holding no more than the receive hold keep,
// whatever larger requests wait: small messages pass beside largest ones whose peers are
// slow.
constexpr int64_t kBoundLane = 64 * 1024 * 1024;
// How long a request that does not fit lets later ones pass, in the bound's milliseconds.
constexpr int64_t kBoundPatienceMilliseconds = 1000;
// The floor on a holder's rate while others wait (three quarters of the rate of the slowest
// peers served in full, 1 MB/s, so that a peer at that rate is never closed for its jitter),
// and how far it may fall behind it, or count ahead of it: a stall is closed after
// kBoundGraceMilliseconds of its socket found empty.
constexpr int64_t kBoundFloorBytesPerSecond = 768 * 1024;
constexpr int64_t kBoundSlackBytes = 1536 * 1024;
constexpr int64_t kBoundGraceMilliseconds = kBoundSlackBytes * 1000 / kBoundFloorBytesPerSecond;
// How long a holder's average may stay below the floor: a peer just below the floor falls
// its slack behind only slowly.
constexpr int64_t kBoundAverageMilliseconds = 6000;
// The most one step of the caller's clock counts for the floor and the patience: time the
// caller spends away from the library cannot be a peer's.
constexpr int64_t kBoundStepMilliseconds = 100;

// The room a connection wants for the bytes its message has still to bring, beside the
// `unread` bytes it holds: the whole `rest` where that fits in what its caller waits for
// (`callerWaits`: the receive hold, or more once the caller shows it), else what fits in
// the hold, so that a connection holds more than its hold only for a whole rest.
int64_t RoomWanted(int64_t unread, int64_t rest, int64_t callerWaits);

class ReceiveBound {
public:
    explicit ReceiveBound(int connections);

    // Starts over with every connection empty and the clock at `now` (milliseconds).
    void Reset(int64_t now);
    // Moves the bound's clock to `now` (any millisecond clock; a step counts at most
    // kBoundStepMilliseconds, a step back nothing).
    void Advance(int64_t now);

    // Bytes the connection may take now: the room held for it.
    int64_t Room(int id) const { return accounts_[id].room; }
    int64_t Unread(int id) const { return accounts_[id].unread; }
    bool Asking(int id) const { return accounts_[id].asking > 0; }

    // The connection wants to hold room for `want` bytes not yet taken: what it holds
    // already stays; the rest is asked for, keeping the request's place if it has one, and
    // granted at once where it fits. A want no larger than its room withdraws the request.
    void Ask(int id, int64_t want);
    // Bytes taken into the connection's room (at most its room), and bytes its caller read.
    void Take(int id, int64_t bytes);
    void Read(int id, int64_t bytes);
    // The room held for bytes not taken yet goes, and so does a request: nothing more comes.
    void Release(int id);
    // Bytes taken and not read that go unread (an unfinished message of a closed connection,
    // or all of a connection that closes).
    void Drop(int id, int64_t bytes);

    // Grants the requests that fit, in their order (see the rule). Ask, Read, Release and
    // Drop run it; a caller that moves the clock runs it for the patience.
    void Grant();
    // Judges the connections that hold room while a request waits: calls `slow(id)` for
    // each that has fallen its slack behind the floor, or whose average has stayed below
    // it (see the rule). The caller closes it (Release and Drop) where nothing waits in its
    // socket, or else Excuse.
    template <typename Slow>
    void Review(Slow slow);
    // It starts again, with its slack: the bytes its peer sent wait for this side to take.
    void Excuse(int id);
    // Whether the connection's last pass left its socket empty (it waits for its peer) or
    // stopped with bytes still there (its peer waits for this side): only the time it waits
    // for its peer counts against it.
    void Drained(int id, bool drained) { accounts_[id].drained = drained; }

    int64_t Now() const { return now_; }
    int64_t Committed() const { return committed_; }
    // The committed bytes of the connections that hold no more than the receive hold, and
    // of the others.
    int64_t Lane() const { return lane_; }
    int64_t Past() const { return committed_ - lane_; }
    int Waiting() const { return waiting_; }

private:
    struct Account {
        int64_t unread;
        int64_t room;
        int64_t asking;  // room asked for and not granted yet; 0: not queued
        int64_t askedAt;
        int64_t credit;  // bytes ahead of the floor, at most the slack; judged below 0
        // Since its socket was first found empty after it was given room (while a request
        // waited): the time, and the bytes it took. What waited in its socket before is no
        // measure of its peer's pace.
        int64_t heldTime;
        int64_t heldTaken;
        bool drained;
        bool emptySeen;
        int next, prev;  // the queue of requests, oldest first; -1 at its ends
    };
    // What a request would add: to the committed bytes, and to the lane's (less where it
    // takes its connection out of the lane).
    struct Cost {
        int64_t all, lane;
    };
    Cost CostOf(const Account& a, int64_t bytes) const;
    bool Fits(Cost cost, Cost aside) const;
    // Moves a connection's unread bytes and room to new values, keeping the totals.
    void Set(Account& a, int64_t unread, int64_t room);
    void Unqueue(int id);

    std::vector<Account> accounts_;
    int first_ = -1, last_ = -1;
    int waiting_ = 0;
    int64_t committed_ = 0, lane_ = 0;
    int64_t now_ = 0, clock_ = 0, reviewed_ = 0;
    bool waitedSinceReview_ = false;  // a request waited at some time since the last review
};

template <typename Slow>
void ReceiveBound::Review(Slow slow) {
    const int64_t elapsed = now_ - reviewed_;
    reviewed_ = now_;
    const bool waited = waitedSinceReview_;
    waitedSinceReview_ = waiting_ > 0;
    const int count = static_cast<int>(accounts_.size());
    for (int id = 0; id < count; ++id) {
        Account& a = accounts_[id];
        if (a.room == 0) continue;
        // With nobody waiting since the last review, room held costs nobody anything: the
        // floor counts from when a request begins to wait.
        if (!waited) {
            Excuse(id);
            continue;
        }
        if (a.emptySeen) a.heldTime += elapsed;
        if (a.drained) {
            a.credit -= kBoundFloorBytesPerSecond * elapsed / 1000;
            a.emptySeen = true;
        }
        if (a.credit < 0 || (a.heldTime >= kBoundAverageMilliseconds && a.heldTaken * 1000 < kBoundFloorBytesPerSecond * a.heldTime))
            slow(id);
    }
}
