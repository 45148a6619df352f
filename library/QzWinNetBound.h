// QzWinNetBound.h: the bound on received bytes: how many bytes each framed connection may
// take now, which request for room is granted next, and which connection keeps others
// waiting on bytes its peer does not send; and the receive passes' own decisions that go
// with it (what a connection asks for, when it asks, when its caller holds it, what the
// caller's calls show it waits for). Decisions over counts and a clock its caller passes
// in, with no sockets and no time of its own: the network layer runs them on its
// connections (QzWinNetSocket.cpp), and the tests run the same code on simulated peers,
// callers and clocks. Under the library lock, as the network layer is.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "QzWinNetRing.h"

// The rule. Received bytes are taken only into room held for them, and the unread bytes and
// the room held of all connections together (the committed bytes) never pass
// kNetWorkProcessBound. A connection asks for room for what fits in its receive hold, or,
// while its caller waits for more than that and than it holds, for its message's whole
// rest; requests are granted in the order asked as they fit, and one that has waited
// kBoundPatienceMilliseconds with its peer's bytes waiting is passed only by those that fit
// beside it. Messages within the hold, and the first holds of larger ones, share kBoundLane;
// rests share the bound past it, where transfers whose rests would take longer than
// kBoundQuickMilliseconds at their pace (slow transfers) leave, with the parts of those that
// gave their room back, a largest message room to the others, and hold as room only what
// they fill in kBoundQuickMilliseconds (their windows), the rest of their rests in reserve.
// While any request waits, a holder whose peer sends nothing gives back the room its bytes
// have not filled, keeping them; and a connection that holds room or unread bytes of an
// unfinished message is closed once its peer has sent nothing for kBoundGraceMilliseconds
// (its socket found empty, or its window found open and unused), or once its message has
// come slower than kBoundFloorBytesPerSecond over kBoundAverageMilliseconds of the time that
// counts against it (its socket found empty or its window open, and the time its bytes
// waited for this side as if they came at kBoundHonestBytesPerSecond). The log says why, its
// caller sees the connection lost, and its unfinished message goes with its storage.
// (QzWinNetBound.cpp spells out each of these decisions.)
//
// Honest, as a caller can check it: a peer that sends each message at 1 MB/s or more on
// average from its first byte, never pausing 4 s or more within one. An honest peer is
// never closed, however slow this side, since only time its socket is found empty, or its
// window open, counts against it, each moment once, and time its bytes waited for this side
// only as if they came at 1 MB/s: its pace is its message's bytes over that time, from its
// first byte, which its pauses cannot bring below half of 1 MB/s.
//
// What holds (each with a check in the simulation of crowds; the grants' order and patience
// at every walk and every ask):
// - The committed bytes never pass kNetWorkProcessBound, nor those past the lane's
//   connections the bound less kBoundLane.
// - The short rests that pass requests past the lane once those have waited their patience
//   hold no more than kBoundShortRest there.
// - Every message whose caller waits for it whole (by reads, peeks or length queries) and
//   whose peer is honest comes, unless unread bytes the caller leaves fill the bound.
// - A holder of room past the lane whose peer sends nothing holds only its bytes while
//   others wait: within a step or two where they are within its hold, past its patience
//   beyond it as long as such parts leave a largest message room past the lane, and those
//   of slow transfers a largest message's rest room beside them in the slow ones' share (so
//   one of them can always finish); borrowed room is kept, for its grace at most.
// - A stalled peer holds nothing past its grace while others wait, and one below the
//   floor nothing past its average's span, wherever it stalls, whether it holds room or
//   only a part of its message, and whether it stays or leaves. (What a peer sends while
//   the caller is away from the library longer than kBoundStepMilliseconds, or while this
//   side cannot take it at once, counts for it, the latter as if it came at
//   kBoundHonestBytesPerSecond.)
// - No honest peer is closed.
// - A connection the bound closes keeps storage for its whole messages alone: what it drops
//   goes with its storage at once.
// - Whole messages a caller leaves unread hold their bytes and nothing more, and a peer
//   that sent only a header holds no room.
// - A stalled peer whose request waits, with what it sent and its caller has not read within
//   its hold, takes that into a first hold while the lane has room for one of its kind, and
//   keeps no place in the queue past its grace from its last byte taken.
// - A waiting request whose socket its last pass found empty, or whose peer looks find
//   idle, holds back no other.
// - A slow transfer's request with no reserve asks as a fast one within a step of its whole
//   rest waiting in its socket, and a stalled peer whose request waits, holding a part, with
//   bytes in its socket short of its rest and kBoundOpenWindow of its window open, holds
//   nothing past its grace while others wait, while no more than kBoundSocketLooks requests
//   wait with bytes in their sockets; a peer below the floor whose request so waits, holding
//   anything or nothing, keeps its place no longer than its average's span of that, and a
//   step for every kBoundSocketLooks such requests.
// - A transfer at full speed (its peer sends as fast as this side takes its socket, once a
//   frame) waits for no slower one: beside honest and slower peers, its request waits no
//   more than about ten seconds, however slow those that asked before it, and whether or
//   not their paces showed before their rests were granted (unless their parts alone fill
//   the slow ones' share, as below); and beside
//   hundreds of peers just above the floor sending largest messages to callers of length
//   queries or pieces, where their sockets take a second of their bytes at least, or to
//   callers that peek at a message's first bytes before they wait for it whole, where a
//   faster peer's socket takes more than a step of bytes at kBoundHonestBytesPerSecond.
//
// Not promised:
// - Stalled peers whose bytes fill their windows, as an honest peer's do while it waits for
//   this side, are found only as fast as the bound can hold, each for its grace, what they
//   hold once they stall: the bytes they sent, or the hold they asked for where their
//   caller waits for no more (none is closed sooner, since an honest peer may pause nearly
//   as long), or borrowed room. Peers below the floor whose bytes fill their windows before
//   looks have measured them over the average's span wait, as peers this side keeps
//   waiting, until room frees for their requests.
// - A slow transfer that was granted its rest and keeps sending keeps its reserve until it
//   is whole, within the slow ones' share, so slow ones wait for each other, two largest
//   messages at a time; its window may wait for borrowed room to be whole. Transfers that
//   gave their room back while fast and turned slow before they asked again may leave their
//   parts in that share with no room for their rests: they then finish one at a time beside
//   it, and faster ones may wait for each.
// - Transfers fast at first that pause and turn slower count at their messages' pace so far,
//   which their start keeps high: beside many such, faster ones may wait for them for
//   minutes.
// - A transfer counts as fast until its pace shows (its socket found empty, or its last
//   message's), so that a slow one whose whole rest is asked for before any of its bytes
//   came is granted it as a fast one (and its request, while it waits, holds back others as
//   a fast one's would).
// - The first holds of larger messages whose peers do not wait for this side share the lane
//   less kBoundSmallRoom and kBoundFastFirstHolds. Beside more slower transfers than that
//   takes (24) whose callers wait for less than whole messages (a peek at a message's first
//   bytes included) or whose sockets fill before looks have timed them a second, a faster
//   one's first hold whose socket holds less than a step's bytes at
//   kBoundHonestBytesPerSecond, or its request as a fast one, waits for theirs as their
//   rests are granted (slow ones two largest messages at a time, so for minutes where they
//   are just above the floor). Slower peers that fill their sockets so in a burst take the
//   fast ones' part of the lane while they come, and keep their bytes there until their
//   rests are granted.
// - A peer whose socket holds less than a step's bytes at kBoundHonestBytesPerSecond counts
//   at the pace this side takes it, and, where its rest would take longer than
//   kBoundQuickMilliseconds at that, waits in the slow ones' share.
// - A stalled peer whose caller's unread whole messages leave no hold for what it sent (a
//   caller waiting for a piece larger than the hold) keeps its request's place until room
//   frees for the request, and is judged from then on as any holder.
constexpr int64_t kNetWorkProcessBound = 256 * 1024 * 1024;
// The room that the bytes of connections within their hold keep, whatever larger requests
// wait: small messages pass beside largest ones whose peers are slow. The first holds of
// larger messages, whose parts wait there for their rests, leave kBoundSmallRoom of it to
// messages within the hold.
constexpr int64_t kBoundLane = 64 * 1024 * 1024;
constexpr int64_t kBoundSmallRoom = 8 * 1024 * 1024;
// Of the lane's room for first holds, what only those whose peers wait for this side may
// take (four first holds): a fast transfer's first hold waits for no slower ones'.
constexpr int64_t kBoundFastFirstHolds = 8 * 1024 * 1024;
// How long a request that does not fit lets later ones pass, in the bound's milliseconds.
constexpr int64_t kBoundPatienceMilliseconds = 1000;
// The room past the lane that fast transfers' short rests may take past requests that have
// waited their patience, while the first of those would not fit without it: a message of a
// few megabytes waits for no largest one that asked first and waits for room held by others.
constexpr int64_t kBoundShortRest = 16 * 1024 * 1024;
// How many waiting requests' sockets a call looks at, at most (see LookAtSockets): a socket
// query or two each.
constexpr int kBoundSocketLooks = 32;
// The window open to a peer, advertised and unfilled, in which it could send a whole segment
// (a loopback one too): one whose looks find such a window unused sends nothing it has, and
// pauses.
constexpr int64_t kBoundOpenWindow = 64 * 1024;
// The floor on a holder's pace while others wait: below the half of 1 MB/s that an honest
// peer keeps from its first byte, its pauses included, so that it is never closed for this
// side's lateness in seeing its bytes.
constexpr int64_t kBoundFloorBytesPerSecond = 384 * 1024;
// The pace an honest peer keeps: bytes that waited for this side count for their peer as if
// they came at it, at best, so that a pile in a socket makes no slow peer look fast, and an
// honest one's pauses beside such piles still leave it half of it.
constexpr int64_t kBoundHonestBytesPerSecond = 1000 * 1000;
// How long a holder's socket may stay empty while others wait: past the 4-s pauses an
// honest peer may make.
constexpr int64_t kBoundGraceMilliseconds = 5000;
// A rest its peer sends within this, at its message's pace so far, is a fast transfer's:
// slower ones leave a largest message room past the lane for such.
constexpr int64_t kBoundQuickMilliseconds = 5000;
// The span of found-empty time over which a holder's pace is judged against the floor.
constexpr int64_t kBoundAverageMilliseconds = 8000;
// The most a gap between the caller's calls counts: time the caller spends away from the
// library cannot be a peer's. Time in the library's own calls counts whole.
constexpr int64_t kBoundStepMilliseconds = 100;

// ---- the receive passes' decisions -----------------------------------------------------

// The room a connection wants for the bytes its message has still to bring, beside the
// `unread` bytes it holds: the whole `rest` while its caller waits for more than the hold
// and than it holds (`callerWaits`: a whole message, or a piece larger than the hold), else
// what fits in the hold, so that a connection holds more than its hold only for a whole
// rest.
int64_t RoomWanted(int64_t unread, int64_t rest, int64_t callerWaits);
// Whether the passes take nothing more until the caller reads or shows it waits for more:
// between messages (rest 0) at what it waits for, within one at its hold.
bool CallerHolds(int64_t unread, int64_t rest, int64_t callerWaits);

// What a connection's caller has shown it waits for: the receive hold, or more once a read
// or peek finds less than it asks for, or a length query is asked again while the passes
// hold for the caller, or wait for room, with no read between (a length query shows only
// whole messages: one asked again shows the caller waits for a whole one). A read waits for
// as much again as it took.
// All zero to start (waiting for the hold), as a record's zeroed memory is.
struct CallerWait {
    int64_t wanted;
    bool queriedWhileHeld;

    int64_t Waits() const { return std::max<int64_t>(wanted, kNetWorkReceiveHold); }
    void ShortRead(int64_t size) { wanted = std::max<int64_t>(wanted, std::min<int64_t>(size, kNetWorkRingBound)); }
    void Read(int64_t size) {
        wanted = std::clamp<int64_t>(size, kNetWorkReceiveHold, kNetWorkRingBound);
        queriedWhileHeld = false;
    }
    // A length query, before its passes (`held`: whether the passes hold for the caller;
    // `asking`: whether they wait for room), and once answered.
    void Queried(bool held, bool asking) {
        if (queriedWhileHeld && (held || asking)) wanted = kNetWorkRingBound;
    }
    void Answered(bool held, bool asking) { queriedWhileHeld = held || asking; }
};

// ---- the bound ---------------------------------------------------------------------------

// What a look at a connection's socket finds: the bytes waiting in it, and the window its
// peer may use now (0 where the stack does not say, or where its peer may be waiting out a
// retransmission of what the socket dropped).
struct SocketLook {
    int64_t waiting, window;
};

// How a receive pass ended: its socket empty (the connection waits for its peer), with bytes
// left for the next pass (its call's budget or count ran out), or with bytes left and no room
// to take them into (it waits for the bound or for its caller).
enum class PassEnd : uint8_t { kEmpty, kBytesLeft, kNoRoom };

class ReceiveBound {
public:
    explicit ReceiveBound(int connections);

    // Starts over with every connection empty and the clock at `now` (milliseconds).
    void Reset(int64_t now);
    // A call of the caller's begins at `now`: the gap since the last counts up to
    // kBoundStepMilliseconds.
    void Resume(int64_t now);
    // Moves the clock to `now` within the library's own work: the step counts whole.
    void Advance(int64_t now);

    // Bytes the connection may take now: the room held for it.
    int64_t Room(int id) const { return accounts_[id].room; }
    // Room past the lane held for a slow transfer's rest beyond its window: the others' grants
    // count it, but a fast one may borrow it until the window draws it (see the rule).
    int64_t Reserve(int id) const { return accounts_[id].deferred; }
    // Whether the connection holds borrowed room: it keeps it until its message is whole.
    bool Borrowed(int id) const { return accounts_[id].borrowed; }
    int64_t Unread(int id) const { return accounts_[id].unread; }
    // Unread bytes of the connection's unfinished message.
    int64_t Partial(int id) const { return PartOf(accounts_[id]); }
    bool Asking(int id) const { return accounts_[id].asking > 0; }

    // A pass that wants `want` bytes of room, more than it holds (with a reserve, once its
    // window is half drawn), asks for them: while nobody waits, at once (unless it gave its
    // room back); else only once its peer has sent bytes it cannot take (`bytesWait()`,
    // asked at most once, and only then). A request that must wait stays only while such
    // bytes wait: a connection whose peer sent nothing more holds no place. Whether the
    // connection now asks or was given the room.
    template <typename BytesWait>
    bool AskFor(int id, int64_t want, BytesWait bytesWait) {
        const Account& a = accounts_[id];
        if (want <= a.room || (a.deferred > 0 && Drawn(a) == 0)) return false;
        int known = -1;
        auto waits = [&] { return known < 0 ? (known = bytesWait() ? 1 : 0) : known; };
        if ((waiting_ > 0 || a.lent) && !waits()) return false;
        Ask(id, want);
        if (Asking(id) && !waits()) {
            Ask(id, Room(id));
            return false;
        }
        if (Asking(id)) HoldWhileWaiting(accounts_[id]);
        return true;
    }

    // A message of `length` payload bytes begins (its header is in).
    void Begin(int id, int64_t length);
    // The connection wants to hold room for `want` bytes not yet taken: what it holds
    // already stays; the rest is asked for, keeping the request's place if it has one, and
    // granted at once where it fits. A want no larger than its room withdraws the request.
    void Ask(int id, int64_t want);
    // Bytes taken into the connection's room (at most its room), and bytes its caller read.
    void Take(int id, int64_t bytes);
    void Read(int id, int64_t bytes);
    // The room held for bytes not taken yet goes, and so does a request.
    void Release(int id);
    // Nothing more can come: the room and the request go, and its socket is empty for good.
    // What came of the message in progress stays readable, and is judged as any part.
    void End(int id);
    // The message in progress goes (its connection is closed): the room and the request
    // too. The unread bytes dropped, which the caller drops from its ring (DropUnfinished).
    int64_t Abandon(int id);
    // All the connection's unread bytes go, with its room: the connection is gone.
    void Leave(int id);
    // A connection takes the place: its socket is empty from now.
    void Arrive(int id);

    // Grants the requests that fit, in their order (see the rule). Read, Release, End,
    // Abandon and Leave run it; a caller that moves the clock runs it for the patience.
    void Grant();
    // Judges, while a request waits, the connections that hold room or an unfinished
    // message, and those whose requests this call's looks found below the floor: calls
    // `slow(id)` for each whose socket has stayed empty its grace or whose peer looks found
    // idle as long, or whose message has come below the floor (see the rule). The caller
    // decides with Closes. Room its bytes have not filled goes back only where its socket is
    // empty still (`socketEmpty(id)`): bytes this side has not taken yet are no peer's pause.
    template <typename Slow, typename SocketEmpty>
    void Review(Slow slow, SocketEmpty socketEmpty);
    // With every socket as its last pass left it.
    template <typename Slow>
    void Review(Slow slow) {
        Review(slow, [](int) { return true; });
    }
    // Whether a connection judged slow is closed. Bytes its peer sent that wait in its socket
    // (`bytesWait()`) are taken first (`take()`); where bytes still wait then (unless this
    // call's look found its peer idle past its grace, or below the floor), or the connection
    // is gone (`over()`), or its message is no longer under way, it is excused and starts
    // again; else the caller closes it (DropUnfinished). A peer that left mid-message is
    // closed so: its part can never be whole.
    template <typename BytesWait, typename TakeWaiting, typename Over>
    bool Closes(int id, BytesWait bytesWait, TakeWaiting take, Over over) {
        if (bytesWait()) take();
        const Account& a = accounts_[id];
        // Bytes that wait excuse it, unless this call's look found its peer idle beside them
        // its grace, or below the floor.
        const bool excused = over() || (bytesWait() && !IdlePastGrace(id) && !BelowFloorLooked(id));
        if (!excused && a.taken < a.length) return true;
        Excuse(id);
        return false;
    }
    // Bytes its peer sent wait for this side to take: its quiet time starts again.
    void Excuse(int id);
    // The whole rest of the connection's message waits in its socket: where it holds no
    // reserve, the rest is a fast transfer's, whatever its pace so far or its last message's.
    void RestSent(int id);
    // Looks at the sockets (`look(id, rest)`, a SocketLook) of up to kBoundSocketLooks waiting
    // requests a call whose last passes left bytes in them, taking the queue in turn from
    // where the last call stopped (see Looked).
    template <typename LookAt>
    void LookAtSockets(LookAt look);
    // What a look at a waiting request's socket found: its whole rest there, it asks as a fast
    // one (RestSent); else a peer that sent nothing since the last look, its window open, is
    // idle from that look on, and its request holds back no other meanwhile, and the time
    // since the last look counts for its pace where both found its window open (see the rule):
    // over a second of such time, what its peer sent shows its pace where its socket has not.
    void Looked(int id, SocketLook found);
    // How long looks have found the connection's peer idle, its request waiting.
    int64_t IdleFor(int id) const { return accounts_[id].asking > 0 ? looks_[id].idleFor : 0; }
    // Gives the requests that wait with bytes their peers sent waiting in their sockets (their
    // last passes found room for none), where their connections hold less than their holds,
    // the rest of their holds as first holds in the lane, in the queue's order while the lane
    // has room: what their peers sent is taken and judged.
    void HoldWaitingBytes();
    // A pass begins to take its message's bytes: whether its peer waits for this side (see
    // SlowRest). It does where the bytes in its socket (`bytesWaiting()`) are its whole rest,
    // or, its window shut (`window()`, asked only then), came at kBoundHonestBytesPerSecond
    // or more over the time since a pass found the socket empty, a step at least, or over a
    // step where this pass runs at the event of its first bytes since (`byEvent`); and, once
    // found, while its passes leave bytes in it. Asked only of a pass that holds no room, or
    // whose rest its pace alone makes slow.
    template <typename BytesWaiting, typename OpenWindow>
    void PassBegins(int id, bool byEvent, BytesWaiting bytesWaiting, OpenWindow window);
    // How the connection's last pass ended: only the time its socket is found empty counts
    // against it. A pass that finds nothing of a begun message gives its room back: a peer
    // that sends a header and nothing more holds none.
    void PassEnded(int id, PassEnd end);

    // For checks of the rule: the requests that wait, in their order (those for room they
    // are owed ahead of the others, newest first; the others oldest first), and the part of a
    // request's bytes that goes past the lane.
    struct Request {
        int id;
        int64_t asking, askedAt;
        bool owed;
    };
    std::vector<Request> Queue() const;
    int64_t PastCost(int id, int64_t bytes) const { const Cost c = CostOf(accounts_[id], bytes); return c.all - c.lane; }
    int64_t MessageLength(int id) const { return accounts_[id].length; }
    bool SlowTransfer(int id) const { return accounts_[id].slow; }
    // Whether a waiting request has waited its patience with its peer's bytes waiting (see
    // the rule): only such a one holds back later ones.
    bool Patient(int id) const { return accounts_[id].asking > 0 && Patient(accounts_[id]); }
    // Whether it is a slow transfer with no reserve: one whose rest, once it waits whole in its
    // socket, asks as a fast one (see RestSent).
    bool SlowRequest(int id) const { return accounts_[id].slow && accounts_[id].deferred == 0; }
    // Whether the connection gave back its room, keeping its bytes (see the rule).
    bool GaveBack(int id) const { return accounts_[id].lent; }
    // The room past the lane that the slow transfers and the parts that gave their room back
    // leave: what the fast transfers' grants free there.
    int64_t PastForFast() const { return kNetWorkProcessBound - kBoundLane - Share(); }
    // Whether the connection's request may borrow room the reserves hold (see the rule), and
    // the reserves' room.
    bool MayBorrow(int id) const { return MayBorrow(accounts_[id]); }
    // Whether its peer waits for this side (see PassBegins): its first hold may take the fast
    // ones' part of the lane.
    bool FastFirstHold(int id) const { return FastFirstHold(accounts_[id]); }
    int64_t Reserves() const { return deferred_; }
    // The room past the lane of transfers granted past patient requests (see the rule), in
    // all and of one connection.
    int64_t Passing() const { return passing_; }
    int64_t Passed(int id) const { return accounts_[id].passed; }

    int64_t Now() const { return now_; }
    int64_t Committed() const { return committed_; }
    // The committed bytes of the lane's connections, and of the others.
    int64_t Lane() const { return lane_; }
    int64_t Past() const { return committed_ - lane_; }
    int Waiting() const { return waiting_; }

private:
    // (What a walk of the queue reads comes first, in its first 64 bytes.)
    struct Account {
        int next, prev;  // the queue of requests, oldest first; -1 at its ends
        int64_t unread;
        int64_t room;
        int64_t deferred;  // its reserve: room granted past the lane beyond its window
        int64_t asking;  // room asked for and not granted yet; 0: not queued
        // When its request has waited its patience, from which it holds back later ones, with
        // kParked added while its socket is found empty (see SetEnd).
        int64_t patientFrom;
        // The message in progress: its length, and the bytes taken of it (`taken`, below;
        // equal once whole).
        int32_t length;
        // Of its bytes past the lane, those granted past patient requests (see ShortRest): at most
        // kBoundShortRest.
        int32_t passed;
        PassEnd end;    // how its last pass ended
        bool slow;      // the rest of its message comes slowly (see SlowRest)
        bool lent;      // it holds its bytes with no room since its socket went quiet (see GiveBack)
        bool borrowed;  // its bytes past the lane stand in room the reserves hold (see Give)
        // The time counted for its peer as bytes that waited for this side came: at most what
        // they take at the honest pace (see kBoundHonestBytesPerSecond), so that a message's
        // bytes come to seconds, not years.
        int32_t pileTime;
        int64_t taken;  // of the message in progress (see `length`)
        // Time its socket was found empty while it held room or part of its message, and
        // that time in a row while others waited.
        int64_t peerTime;
        int64_t quiet;
        // Since when its peer's bytes have waited for this side (its socket not found empty)
        // and not been counted for it; -1 while they do not.
        int64_t backlogFrom;
        int64_t paceBefore;   // its last message's pace in bytes a second, for its next one's start; 0: none
    };
    // What looks at a connection's socket found while its request waits (apart from its
    // account, which the walks read): the bytes its peer had sent at the last look (taken and
    // in its socket; -1: none yet), and since which look, and for how long to the last, looks
    // have found it sending nothing with its window open (-1, 0: not so); and when the last
    // look was, and whether it found the window open.
    struct Look {
        int64_t seen = -1;
        int64_t idleFrom = -1;
        int64_t idleFor = 0;
        int64_t at = -1;
        bool open = false;
    };
    // What a peer sent between looks that both found its window open, over that time: its pace
    // (see Looked). Apart from the looks, which each call walks.
    struct Paced {
        int32_t bytes = 0, time = 0;
    };
    // What looks found belongs to a request, and goes with its bytes' excuse or whole rest.
    void ForgetLooks(int id) {
        looks_[id] = Look{};
        paced_[id] = Paced{};
    }
    // An account with nothing held, asked or measured: a connection's, before its first byte.
    static Account Fresh() {
        Account a{};
        a.end = PassEnd::kBytesLeft;
        a.next = a.prev = -1;
        a.backlogFrom = -1;
        return a;
    }
    // What a request would add: to the committed bytes, and to the lane's (less where it
    // takes its connection out of the lane).
    struct Cost {
        int64_t all, lane;
    };
    static Cost CostOf(const Account& a, int64_t bytes) {
        // Room drawn from a reserve stays where the reserve counts.
        if (a.deferred > 0) [[unlikely]]
            return {bytes, Total(a) <= kNetWorkReceiveHold ? bytes : 0};
        const int64_t held = a.unread + a.room;
        return {bytes, InLane(held + bytes) - InLane(held)};
    }
    // A connection's committed bytes count in the lane while they are no more than its hold.
    static int64_t InLane(int64_t held) { return held <= kNetWorkReceiveHold ? held : 0; }
    // The room set aside for patient requests: in all; in the lane, of small messages and of
    // larger messages' first holds (which small messages pass within their own room); and
    // past the lane.
    struct Aside {
        int64_t all = 0, lane = 0, firstHolds = 0, past = 0, slow = 0;
        int64_t fastFirstHolds = 0;  // of the first holds, those whose peers wait for this side
        int64_t pastAll = 0;  // what the requests set aside past the lane add to the committed bytes
    };
    // Whether a request fits beside what is set aside (in every walk, for every request).
    [[gnu::always_inline]] bool Fits(const Account& a, Cost cost, const Aside& aside) const;
    // Whether it fits beside the reserves too, as all but windows and borrowers must.
    [[gnu::always_inline]] bool BesideReserves(const Account& a, Cost cost, const Aside& aside) const;
    // A request that does not fit beside what is set aside may pass it where it is a fast
    // transfer's short rest that fits in the room free now, while what such ones hold stays
    // within kBoundShortRest (ShortRest), and the first patient request past the lane (as the
    // last walk found it) would not fit even in their room (HeadKeptOut).
    bool ShortRest(const Account& a, Cost cost) const;
    bool HeadKeptOut() const;
    // Grants the short rests that may pass (see ShortRest), after a walk that set aside room
    // past the lane.
    [[gnu::noinline]] void PassShortRests();
    // Moves a connection's unread bytes, room and reserve to new values, keeping the totals.
    void Set(Account& a, int64_t unread, int64_t room, int64_t deferred);
    // Adds the connection's bytes to the totals (`sign` 1), or takes them away (-1).
    void Count(const Account& a, int64_t sign);
    void SetBorrowed(Account& a, bool borrowed);
    // Counts `past` bytes past the lane granted to a connection past patient requests, until
    // they are read.
    void AddPassed(Account& a, int64_t past);
    // Grants a request: a slow transfer's rest past the lane as its window and a reserve, a
    // window from a reserve, or room.
    void Give(Account& a, int64_t more);
    // What a connection's peer sends in kBoundQuickMilliseconds at its pace, at least its
    // hold: the room a slow transfer holds of its rest. A fast one's is its whole rest.
    static int64_t Window(const Account& a);
    // What a transfer draws of its reserve: up to its window, once it has filled half of it.
    static int64_t Drawn(const Account& a) {
        if (a.deferred == 0) return 0;
        const int64_t window = Window(a);
        return a.room * 2 >= window ? 0 : std::min(a.deferred, window - a.room);
    }
    // A connection's bytes, room and reserve: what says whether it stands in the lane.
    static int64_t Total(const Account& a) { return a.unread + a.room + a.deferred; }
    // Its committed bytes past the lane.
    static int64_t PastOf(const Account& a) { return Total(a) > kNetWorkReceiveHold ? a.unread + a.room : 0; }
    // Whether the rest of the connection's message would take its peer longer than
    // kBoundQuickMilliseconds at its pace so far, its peer not waiting for this side (kept in
    // the account, measured again as its bytes and time come); the bytes past the lane it
    // counts with the slow transfers' while it holds room for such a rest.
    bool SlowRest(const Account& a) const;
    // Whether its rest would take that long at its pace so far alone.
    static bool SlowPace(const Account& a);
    bool Patient(const Account& a) const { return now_ >= a.patientFrom; }
    // Added to a request's patientFrom while its socket is found empty: a time the clock never
    // reaches, so the walk's one comparison finds it not patient.
    static constexpr int64_t kParked = int64_t{1} << 62;
    static int64_t AskedAt(const Account& a) {
        return (a.patientFrom >= kParked ? a.patientFrom - kParked : a.patientFrom) - kBoundPatienceMilliseconds;
    }
    // How the connection's last pass ended, or that its bytes wait again (Excuse): a waiting
    // request holds back none while its socket is found empty or looks find its peer idle,
    // and once it has waited its patience, the others again from when its bytes wait.
    void SetEnd(int id, PassEnd end);
    void Repark(int id);
    bool Parked(int id) const { return accounts_[id].end == PassEnd::kEmpty || IdleFor(id) > 0; }
    // Whether looks have found its peer idle its grace, to one in this call: a look of an
    // earlier call may miss bytes sent since.
    bool IdlePastGrace(int id) const {
        const Look& l = looks_[id];
        return accounts_[id].asking > 0 && l.idleFor >= kBoundGraceMilliseconds && l.idleFrom + l.idleFor == now_;
    }
    // Whether a look in this call found its peer's message, what it has sent of it, below the
    // floor over the average's span (see the rule): bytes in its socket do not excuse it then.
    bool BelowFloorLooked(int id) const {
        const Account& a = accounts_[id];
        const Look& l = looks_[id];
        const int64_t time = a.peerTime + a.pileTime;
        return a.asking > 0 && l.at == now_ && time >= kBoundAverageMilliseconds &&
               std::max(a.taken, l.seen) * 1000 < kBoundFloorBytesPerSecond * time;
    }
    // The time over which a pace says something: a socket's found-empty time, or looks' time
    // with its window open.
    static constexpr int64_t kPaceShows = 1000;
    // Whether its pace has shown: its socket found empty, or its last message's.
    static bool PaceShown(const Account& a) { return a.peerTime > 0 || a.paceBefore > 0; }
    // Borrowed room is kept until the message is whole: the pace that lets a transfer borrow is
    // its message's bytes over the time since a pass last found its socket empty before its
    // first byte (sinceEmpty_), which they all came within, so that neither a pile taken
    // within a step nor a burst shows more than its peer sent; or so at its last message's end.
    bool MayBorrow(const Account& a) const { return !a.slow && a.deferred == 0 && PaceShown(a) && FastSinceEmpty(a); }
    [[gnu::noinline]] bool FastSinceEmpty(const Account& a) const;
    [[gnu::noinline]] bool FastFirstHold(const Account& a) const;
    bool WaitsForThisSide(const Account& a) const { return sinceEmpty_[static_cast<size_t>(&a - accounts_.data())].waitsForThisSide; }
    // Bytes a second of `bytes` over `time` milliseconds, a step at least.
    static int64_t SincePace(int64_t bytes, int64_t time) { return bytes * 1000 / std::max(time, kBoundStepMilliseconds); }
    static bool Counted(const Account& a) { return a.slow && !a.borrowed && a.room + a.deferred > 0; }
    // Where no slow transfer holds room, none of the parts in the slow ones' share can finish
    // but by a grant past it: the first slow one that gave its room back may take its rest
    // from the room past the lane beside the share, as a slow transfer's window and reserve.
    bool LastResort(const Account& a) const { return a.lent && slowPast_ == 0; }
    // Whether it goes beside the share so: the first slow one a walk sets aside, if any.
    bool LastResort(const Account& a, const Aside& aside) const { return aside.slow == 0 && LastResort(a); }
    static int64_t SlowPast(const Account& a);
    // What a grant of `past` bytes past the lane adds to the slow ones' share: with the bytes
    // it holds already, where it held no room for them and did not give it back (the parts of
    // those that did count there already).
    static int64_t SlowCost(const Account& a, int64_t past) { return past + (a.room + a.deferred > 0 || a.lent ? 0 : PastLane(a.unread)); }
    // The bytes past the lane of the slow transfers and of the parts held there with no room:
    // what leaves a largest message room to the fast transfers.
    int64_t Share() const { return slowPast_ + lentPast_; }
    // Whether a quiet holder may give back its room (see GiveBack), and whether a slow transfer
    // over the slow ones' share may: where its part goes into the lane, while it stays within
    // the slower first holds' room there, as the part of a slower one.
    bool MayGiveBack(const Account& a) const;
    bool OverShareGivesBack(const Account& a) const {
        return MayGiveBack(a) && (PastLane(a.unread) > 0 || lane_ + a.unread <= kSlowerFirstHolds);
    }
    // A request past the lane that must wait, of a connection that holds less than its hold:
    // the rest of its hold as a first hold in the lane, where one fits, so that the bytes
    // its peer sent meanwhile are taken and judged (see PassEnded).
    void HoldWhileWaiting(Account& a);
    // A quiet holder past its hold gives back the room its bytes have not filled, keeping them,
    // while such parts leave a largest message room past the lane: one of them can always finish.
    void GiveBack(Account& a);
    // Whether the connection holds room for a larger message's first hold, none past the lane.
    static bool HoldsFirstHoldRoom(const Account& a) {
        return a.room > 0 && a.deferred == 0 && a.length > kNetWorkReceiveHold && Total(a) <= kNetWorkReceiveHold;
    }
    // A first hold keeps only its bytes: its request, or its next pass's, asks for the room again.
    void KeepFirstHoldBytes(Account& a) {
        if (a.asking > 0) a.asking += a.room;
        Set(a, a.unread, 0, 0);
        rewalk_ = true;
    }
    void Unlend(Account& a) {
        if (a.lent) CountLent(a.slow, a.unread, -1);
        a.lent = false;
    }
    // The count of lenders' bytes that `unread` bytes belong to: past the lane, or in it.
    int64_t& Lent(int64_t unread) { return unread > kNetWorkReceiveHold ? lentPast_ : lentLane_; }
    // Adds a lender's bytes to the counts they belong to (`sign` 1), or takes them away (-1).
    void CountLent(bool slow, int64_t unread, int64_t sign) {
        Lent(unread) += sign * unread;
        if (slow) lentSlow_ += sign * PastLane(unread);
    }
    static int64_t PastLane(int64_t held) { return held <= kNetWorkReceiveHold ? 0 : held; }
    void Measure(Account& a);
    void Unqueue(int id);
    static int64_t PartOf(const Account& a) { return a.taken < a.length ? std::min(a.taken, a.unread) : 0; }
    static bool Held(const Account& a) { return a.room > 0 || a.deferred > 0 || PartOf(a) > 0; }

    // The lane's room for the first holds whose peers do not wait for this side: the rest of
    // it is left to fast transfers' first holds.
    static constexpr int64_t kSlowerFirstHolds = kBoundLane - kBoundSmallRoom - kBoundFastFirstHolds;
    // The room past the lane less a largest message's: what the slow transfers may hold there,
    // and what the parts held there with no room may.
    static constexpr int64_t kPastLessLargest = kNetWorkProcessBound - kBoundLane - kMaxFrameLength;

    std::vector<Account> accounts_;
    int first_ = -1, last_ = -1;
    int waiting_ = 0;
    int64_t committed_ = 0, lane_ = 0;
    int64_t slowPast_ = 0;  // the bytes past the lane of slow transfers that hold room
    int64_t lentPast_ = 0, lentLane_ = 0;  // the bytes of holders that gave their room back (see GiveBack)
    int64_t lentSlow_ = 0;                 // those of slow transfers past the lane
    int64_t deferred_ = 0;                 // the reserves
    int64_t passing_ = 0;                  // the bytes past the lane of those granted past patient requests
    int64_t borrowedPast_ = 0;             // the bytes past the lane of those that borrowed room
    int64_t now_ = 0, clock_ = 0, reviewed_ = 0;
    // The last request LookAtSockets looked at, and when it asked.
    int looksCursor_ = -1;
    int64_t looksAskedAt_ = 0;
    bool waitedSinceReview_ = false;  // a request waited at some time since the last review
    // From the last walk of the queue: the room set aside for patient requests, and whether
    // a request past the lane waits. A request asked between walks fits beside them.
    Aside aside_;
    int64_t patienceEnds_ = INT64_MAX;  // when the next waiting request's patience runs out
    // The first patient request past the lane, where the last walk let short rests pass it
    // (see HeadKeptOut); else -1.
    int head_ = -1;
    bool rewalk_ = false;  // what the last walk set aside has changed: walk again
    // Out of the walks' way: what looks found of each connection, and the requests whose
    // peers this call's looks found idle past their grace or below the floor, for the review.
    std::vector<Look> looks_;
    // Of each connection's message, the bytes (taken or in its socket) whose time looks have
    // counted: they came within time that counts for it already. Apart from the accounts, so
    // that the walks' stride stays as it was.
    std::vector<int64_t> timed_;
    // Whether each waiting request was queued ahead of the others, for room it is owed (see
    // Ask), for checks of the order.
    std::vector<char> owed_;
    // Of each connection: when a pass last found its socket empty (before any, when the one
    // before it in its place left, or the bound started: its socket was empty by then); the
    // time so before its message's first byte (or its last message's, where none was found
    // empty between them), and the bytes taken since; and its pace so at its last message's
    // end, or from looks or a whole rest sent (see MayBorrow).
    struct SinceEmpty {
        int64_t emptyAt, since, bytes, before;
        // Its peer waits for this side (see PassBegins): its rest comes as fast as this side
        // takes it, whatever its pace so far.
        bool waitsForThisSide;
    };
    std::vector<SinceEmpty> sinceEmpty_;
    // A connection's, its socket empty now.
    SinceEmpty EmptyNow() const { return SinceEmpty{now_, now_, 0, 0, false}; }
    std::vector<Paced> paced_;
    std::vector<int> idle_;
};

// A connection the bound closes: its unfinished message goes from the books and from its
// ring, and with it the storage the ring no longer needs, at once. The bytes dropped. (Any
// ring that DropRingBufferTail and FitRingBuffer take: the simulation's counts storage.)
template <typename Ring>
int64_t DropUnfinished(ReceiveBound& bound, int id, Ring& ring) {
    const int64_t dropped = bound.Abandon(id);
    DropRingBufferTail(&ring, static_cast<int>(dropped));
    FitRingBuffer(&ring);
    return dropped;
}

template <typename LookAt>
void ReceiveBound::LookAtSockets(LookAt look) {
    // From the request after the last one looked at (or, where that one left the queue, the
    // first asked no sooner than it), to the queue's end, then from its start.
    int start = first_;
    if (looksCursor_ >= 0 && accounts_[looksCursor_].asking > 0) {
        start = accounts_[looksCursor_].next;
    } else {
        while (start >= 0 && AskedAt(accounts_[start]) < looksAskedAt_) start = accounts_[start].next;
    }
    int looks = 0;
    idle_.clear();
    for (int round = 0; round < 2; ++round) {
        for (int id = round == 0 ? start : first_; id >= 0 && (round == 0 || id != start); id = accounts_[id].next) {
            if (accounts_[id].end == PassEnd::kEmpty) continue;
            if (looks++ == kBoundSocketLooks) return;
            looksCursor_ = id;
            looksAskedAt_ = AskedAt(accounts_[id]);
            Looked(id, look(id, accounts_[id].length - accounts_[id].taken));
        }
    }
}

template <typename BytesWaiting, typename OpenWindow>
void ReceiveBound::PassBegins(int id, bool byEvent, BytesWaiting bytesWaiting, OpenWindow window) {
    Account& a = accounts_[id];
    if (a.length <= kNetWorkReceiveHold || a.taken >= a.length) return;
    SinceEmpty& f = sinceEmpty_[static_cast<size_t>(id)];
    // Bytes its last pass left keep what was found, but at its message's first pass; else the
    // time its socket had to fill: since a pass found it empty, or none at the event of its
    // first bytes since.
    if (a.end != PassEnd::kEmpty && (a.taken > 0 || a.asking > 0)) return;
    // Asked only where it counts: a pass about to ask for room, or a rest its pace makes slow.
    if (a.room > 0 && !SlowPace(a)) return;
    const int64_t since = byEvent && a.end == PassEnd::kEmpty ? 0 : now_ - f.emptyAt;
    const int64_t waiting = bytesWaiting();
    const bool waits = waiting >= a.length - a.taken ||
                       (waiting * 1000 >= kBoundHonestBytesPerSecond * std::max(since, kBoundStepMilliseconds) && window() < kBoundOpenWindow);
    if (waits == f.waitsForThisSide) return;
    f.waitsForThisSide = waits;
    Measure(a);
    // A waiting first hold's part of the lane changes with it.
    if (a.asking > 0) rewalk_ = true;
}

template <typename Slow, typename SocketEmpty>
void ReceiveBound::Review(Slow slow, SocketEmpty socketEmpty) {
    const int64_t elapsed = now_ - reviewed_;
    reviewed_ = now_;
    const bool waited = waitedSinceReview_;
    waitedSinceReview_ = waiting_ > 0;
    const int count = static_cast<int>(accounts_.size());
    Account* const accounts = accounts_.data();
    // The slow transfer past the lane with the most room unfilled.
    Account* overShare = nullptr;
    for (int id = 0; id < count; ++id) {
        Account& a = accounts[id];
        if (!Held(a)) continue;
        if (a.end != PassEnd::kEmpty) {
            a.quiet = 0;
            continue;
        }
        a.peerTime += elapsed;
        // A peer that waited for this side and has not filled its socket again for a second
        // waits no more: its pace shows again.
        if (SinceEmpty& f = sinceEmpty_[static_cast<size_t>(id)]; f.waitsForThisSide && now_ - f.emptyAt >= kPaceShows) [[unlikely]]
            f.waitsForThisSide = false;
        // A transfer that slows down counts with the slow ones, and one that speeds up leaves them.
        Measure(a);
        a.quiet = waited ? a.quiet + elapsed : 0;
        // A slow transfer's first hold keeps only its bytes while the lane's first holds take
        // the room left to fast ones': it asks again for the rest of its hold, as a slower one.
        if (a.slow && HoldsFirstHoldRoom(a) && lane_ > kSlowerFirstHolds) [[unlikely]]
            KeepFirstHoldBytes(a);
        // Room past the lane goes back where its peer's bytes do not fill it: while they are
        // within its hold, once a review finds none came since the last; else once its socket
        // has stayed empty its patience.
        if (waited && a.room + a.deferred > 0 && a.taken < a.length &&
            (a.unread <= kNetWorkReceiveHold ? Total(a) > kNetWorkReceiveHold && a.quiet > elapsed
                                             : a.quiet >= kBoundPatienceMilliseconds) &&
            socketEmpty(id))
            GiveBack(a);
        if (waited && SlowPast(a) > 0 && OverShareGivesBack(a) && (overShare == nullptr || a.room + a.deferred > overShare->room + overShare->deferred))
            overShare = &a;
        if (waited && (a.quiet >= kBoundGraceMilliseconds ||
                       (a.peerTime + a.pileTime >= kBoundAverageMilliseconds &&
                        a.taken * 1000 < kBoundFloorBytesPerSecond * (a.peerTime + a.pileTime))))
            slow(id);
    }
    // Transfers granted whole rests before their pace showed hold past the slow ones' share
    // once it shows: one a review gives back its room, and asks again as a slow one, until
    // the slow ones, with the parts of those that gave their room back, fit in their share.
    if (overShare != nullptr && slowPast_ + lentSlow_ > kPastLessLargest && SlowPast(*overShare) > 0) GiveBack(*overShare);
    // Holders whose peers this call's looks found idle beside their bytes, their windows open,
    // and requests whose peers they found below the floor, holding anything or not.
    for (const int id : idle_) {
        const Account& a = accounts[id];
        if (waited && a.end != PassEnd::kEmpty && ((Held(a) && IdlePastGrace(id)) || BelowFloorLooked(id))) slow(id);
    }
    idle_.clear();
}
