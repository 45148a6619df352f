// QzWinNetBound.cpp: the bound's decisions (see QzWinNetBound.h for the rule).
//
// How the header's rule is kept, decision by decision:
// - Which room a request takes. Connections whose bytes fit in their hold share kBoundLane
//   (the first holds of messages larger than the hold, the lane less kBoundSmallRoom, and
//   less kBoundFastFirstHolds too unless their peers wait for this side, as below), and past
//   it the rest of the bound beside the requests that have waited their patience; the other
//   connections share the bound less the lane.
// - Which transfers are slow. Those whose rest would take longer than kBoundQuickMilliseconds
//   at their message's pace so far: over less than a second of it, only where their last
//   message's was slow too; not once the whole rest waits in their socket, nor while their
//   peers wait for this side (a pass finds in their socket their whole rest, or, its window
//   shut, bytes that came at kBoundHonestBytesPerSecond over the time since a pass found it
//   empty, a step at least, and a step at the event of its first bytes since; until it stays
//   empty a second); while a request waits with its socket not yet found empty, its pace over
//   a second of looks that found its window open.
// - The slow ones' share. Slow transfers leave, with the parts held past the lane with no
//   room, a largest message room to the others; but where no slow transfer holds room (none
//   of them would finish and free their share), the first waiting rest of a slow one that
//   gave its room back is granted beside them.
// - Windows and reserves. Of a rest granted past the lane, a slow transfer holds as room only
//   what its peer sends in kBoundQuickMilliseconds at its pace, at least its hold (its
//   window), and draws it again from the rest (its reserve) as it fills, ahead of the
//   requests that wait. A transfer whose pace has shown fast (its message's bytes over the
//   time since its socket was last found empty before its first byte, a step at least, or so
//   at its last message's end) may take room that reserves hold and windows have not drawn
//   (it borrows it), and keeps it until its message is whole; the other grants count the
//   reserves.
// - Patience. A request that does not fit lets later ones pass for kBoundPatienceMilliseconds,
//   then, while its peer's bytes wait in its socket (not once it is found empty, nor while
//   looks at it find its peer idle), only those that fit beside it (a slow transfer holds back
//   no faster one before it fits beside the slow ones, nor a fast one any before it fits
//   beside them and the parts that gave their room back), and fast transfers' rests past the
//   lane that fit in the room free now, while those granted so hold no more than
//   kBoundShortRest there and the first patient request there would not fit even in their
//   room.
// - Bytes that wait for room. A connection whose request past the lane waits while its peer's
//   bytes wait in its socket, holding less than its hold, takes them into the rest of its hold
//   meanwhile, as a first hold where one fits, and keeps only them once its socket is found
//   empty.
// - Giving back. While any request waits, a connection that holds room past the lane, none of
//   it borrowed, and whose socket is found empty gives back the room and reserve its bytes
//   have not filled, keeping them: while they are within its hold, once a review finds none
//   came since the last; else once its socket has stayed empty for kBoundPatienceMilliseconds,
//   while such parts past the lane leave a largest message room there, and those of slow
//   transfers a largest message's rest room beside them in the slow ones' share (it asks again
//   once its peer sends, ahead of the requests that wait). So, one a review, does the slow
//   transfer with the most room unfilled whose part so fits, and fits in the lane's room for
//   slower first holds where it goes there, while the slow ones, with the parts of those that
//   gave their room back, hold more than their share (their rests granted before their paces
//   showed). A slow transfer's first hold keeps only its bytes (it asks again) while the first
//   holds take more of the lane than is left to those whose peers do not wait for this side.
// - Closing. A connection that holds room or unread bytes of an unfinished message is closed
//   once its socket has stayed empty for kBoundGraceMilliseconds, or, its request waiting, once
//   looks at its socket have found its peer idle as long (sending nothing with kBoundOpenWindow
//   of its window open and the rest of its message not in its socket); and one that holds them
//   or asks for room, once its message (what its peer has sent of it, in its socket too) has
//   come slower than kBoundFloorBytesPerSecond over at least kBoundAverageMilliseconds of its
//   socket found empty, of the time between looks that found that much of its window open
//   while its request waited, and of the time its bytes otherwise waited for this side, of
//   which each byte counts what it takes at kBoundHonestBytesPerSecond at most.
#include "QzWinNetBound.h"

#include <algorithm>
#include <cstdint>

namespace {
constexpr int64_t kHold = kNetWorkReceiveHold;
}  // namespace

int64_t RoomWanted(int64_t unread, int64_t rest, int64_t callerWaits) {
    // A caller that waits for more than the hold, for a whole message or a piece of one, gets
    // it only as the message's rest comes: all of it, as a whole rest is what the bound grants.
    if (callerWaits > kHold) return unread < callerWaits ? rest : 0;
    return std::clamp<int64_t>(kHold - unread, 0, rest);
}

bool CallerHolds(int64_t unread, int64_t rest, int64_t callerWaits) {
    return rest == 0 ? unread >= std::max(callerWaits, kHold) : RoomWanted(unread, rest, callerWaits) == 0;
}

ReceiveBound::ReceiveBound(int connections) : accounts_(static_cast<size_t>(connections)), looks_(static_cast<size_t>(connections)),
      timed_(static_cast<size_t>(connections)), owed_(static_cast<size_t>(connections)), sinceEmpty_(static_cast<size_t>(connections)), paced_(static_cast<size_t>(connections)) {
    idle_.reserve(kBoundSocketLooks);
    Reset(0);
}

void ReceiveBound::Reset(int64_t now) {
    for (Account& a : accounts_) a = Fresh();
    for (Look& l : looks_) l = Look{};
    std::fill(paced_.begin(), paced_.end(), Paced{});
    std::fill(timed_.begin(), timed_.end(), 0);
    first_ = last_ = -1;
    waiting_ = 0;
    committed_ = lane_ = slowPast_ = lentPast_ = lentLane_ = lentSlow_ = deferred_ = borrowedPast_ = passing_ = 0;
    now_ = reviewed_ = 0;
    // In the bound's own milliseconds, as everything it measures: the caller's clock only moves them.
    std::fill(sinceEmpty_.begin(), sinceEmpty_.end(), EmptyNow());
    waitedSinceReview_ = false;
    aside_ = {};
    patienceEnds_ = INT64_MAX;
    head_ = -1;
    looksCursor_ = -1;
    looksAskedAt_ = 0;
    idle_.clear();
    rewalk_ = false;
    clock_ = now;
}

void ReceiveBound::Resume(int64_t now) {
    const int64_t step = now - clock_;
    clock_ = now;
    if (step > 0) now_ += std::min(step, kBoundStepMilliseconds);
}

void ReceiveBound::Advance(int64_t now) {
    const int64_t step = now - clock_;
    clock_ = now;
    if (step > 0) now_ += step;
}

inline bool ReceiveBound::Fits(const Account& a, Cost cost, const Aside& aside) const {
    const int64_t past = cost.all - cost.lane;
    if (past == 0) {
        // The first hold of a larger message: the lane less the small messages' own room,
        // for its part waits there for the whole rest; less kBoundFastFirstHolds too, beside
        // every patient first hold, unless its peer waits for this side, beside those of such.
        if (a.length > kHold) [[unlikely]] {
            if (FastFirstHold(a)) return lane_ + cost.lane + aside.lane + aside.fastFirstHolds <= kBoundLane - kBoundSmallRoom;
            return lane_ + cost.lane + aside.lane + aside.firstHolds <= kSlowerFirstHolds;
        }
        // Within the hold: the lane, or the bound beside the patient requests, so that whole
        // messages a caller leaves unread in the lane hold back no others until they fill it.
        return lane_ + cost.lane + aside.lane <= kBoundLane || committed_ + cost.all + aside.all <= kNetWorkProcessBound;
    }
    // Past the lane, beside the patient requests past it, there and in the whole bound: those
    // in the lane have its room. A window is drawn from its reserve, and a transfer whose pace
    // has shown fast may take room the reserves hold and their windows have not drawn yet (it
    // borrows it); the others fit beside the reserves too, and a slow transfer leaves a
    // largest message room for faster ones.
    if (Past() + past + aside.past > kNetWorkProcessBound - kBoundLane || committed_ + cost.all + aside.pastAll > kNetWorkProcessBound)
        return false;
    if (a.deferred > 0 || MayBorrow(a)) return true;
    return BesideReserves(a, cost, aside) &&
           (!a.slow || Share() + SlowCost(a, past) + aside.slow <= kPastLessLargest || LastResort(a, aside));
}

inline bool ReceiveBound::BesideReserves(const Account& a, Cost cost, const Aside& aside) const {
    // A borrower's bytes count as its own here: it is asking to stand beside the reserves.
    const int64_t unborrowed = deferred_ - borrowedPast_ + (a.borrowed ? PastOf(a) : 0);
    return Past() + unborrowed + cost.all - cost.lane + aside.past <= kNetWorkProcessBound - kBoundLane &&
           committed_ + unborrowed + cost.all + aside.pastAll <= kNetWorkProcessBound;
}

bool ReceiveBound::ShortRest(const Account& a, Cost cost) const {
    const int64_t past = cost.all - cost.lane;
    if (past <= 0 || passing_ + past > kBoundShortRest || a.slow || a.deferred > 0) return false;
    return Fits(a, cost, Aside{});
}

bool ReceiveBound::HeadKeptOut() const {
    if (head_ < 0 || accounts_[head_].asking == 0) return false;
    // It would not fit even in the room the passing ones hold: it waits for others' room, and
    // the short rests give theirs back first.
    const Account& h = accounts_[head_];
    Aside freed;
    freed.past = freed.pastAll = -passing_;
    return !Fits(h, CostOf(h, h.asking), freed);
}

int64_t ReceiveBound::Window(const Account& a) {
    if (!a.slow) return INT64_MAX;
    const int64_t pace = a.peerTime > 0 ? a.taken * 1000 / a.peerTime : a.paceBefore;
    return std::max(kHold, pace * kBoundQuickMilliseconds / 1000);
}

void ReceiveBound::Give(Account& a, int64_t more) {
    if (a.deferred > 0) {
        more = std::min(more, a.deferred);
        Set(a, a.unread, a.room + more, a.deferred - more);
        return;
    }
    const Cost cost = CostOf(a, more);
    const int64_t past = cost.all - cost.lane;
    if (past > 0 && a.slow) {
        SetBorrowed(a, false);
        // A slow transfer's rest is held as a reserve, its window of it as room.
        const int64_t room = std::min(a.room + more, std::max(a.room, Window(a)));
        Set(a, a.unread, room, a.room + more - room);
        return;
    }
    // A fast transfer granted room that only the reserves' undrawn room makes: it keeps it.
    if (past > 0 && !a.borrowed && !BesideReserves(a, cost, Aside{})) SetBorrowed(a, true);
    Set(a, a.unread, a.room + more, 0);
}

bool ReceiveBound::SlowRest(const Account& a) const {
    // One whose peer waits for this side comes as fast as this side takes it.
    return !WaitsForThisSide(a) && SlowPace(a);
}

bool ReceiveBound::SlowPace(const Account& a) {
    const int64_t rest = a.length - a.taken;
    if (rest <= 0) return false;
    // Its message's pace so far, once its socket has been found empty (what its first passes
    // take may have waited there), else its last message's; a first message's comes as fast as
    // this side takes it until then. Over less than a second, what a frame's socket held says
    // little: a message is slow then only where its last one was too.
    const bool slowBefore = a.paceBefore > 0 && rest * 1000 > kBoundQuickMilliseconds * a.paceBefore;
    if (a.peerTime == 0) return slowBefore;
    const bool slowNow = rest * a.peerTime > kBoundQuickMilliseconds * a.taken;
    const bool settled = a.peerTime >= kPaceShows || a.paceBefore == 0;
    return slowNow && (settled || slowBefore);
}

bool ReceiveBound::FastSinceEmpty(const Account& a) const {
    const SinceEmpty& f = sinceEmpty_[static_cast<size_t>(&a - accounts_.data())];
    return (a.length - a.taken) * 1000 <= kBoundQuickMilliseconds * std::max(f.before, SincePace(f.bytes, now_ - f.since));
}

bool ReceiveBound::FastFirstHold(const Account& a) const { return WaitsForThisSide(a); }

int64_t ReceiveBound::SlowPast(const Account& a) { return Counted(a) ? PastLane(Total(a)) : 0; }

void ReceiveBound::Measure(Account& a) {
    const bool slow = SlowRest(a);
    if (slow != a.slow) {
        const bool counted = Counted(a);
        if (a.lent) CountLent(a.slow, a.unread, -1);
        Count(a, -1);
        a.slow = slow;
        Count(a, 1);
        if (a.lent) CountLent(a.slow, a.unread, 1);
        // Room the slow transfers leave may let a patient slow one in beside them.
        if (counted && !slow && waiting_ > 0) rewalk_ = true;
    }
    // One that borrowed room and turns slow joins the slow ones where they and the reserves
    // leave it room, as a grant would.
    if (a.slow && a.borrowed && BesideReserves(a, {0, 0}, Aside{}) && Share() + PastLane(Total(a)) <= kPastLessLargest)
        SetBorrowed(a, false);
    // A slow transfer past the lane holds room for its window: the rest of its room goes to
    // its reserve, for the others to borrow.
    if (a.slow && !a.borrowed && Total(a) > kHold) {
        const int64_t window = Window(a);
        if (a.room > window) {
            Set(a, a.unread, window, a.deferred + a.room - window);
            if (waiting_ > 0) rewalk_ = true;
        }
    }
}

void ReceiveBound::AddPassed(Account& a, int64_t past) {
    Count(a, -1);
    a.passed = static_cast<int32_t>(std::min<int64_t>(a.passed + past, PastLane(Total(a))));
    Count(a, 1);
}

void ReceiveBound::SetBorrowed(Account& a, bool borrowed) {
    // A borrower's bytes past the lane all stand in the reserves' room from now: the room
    // beside the reserves they leave may let a patient request in.
    if (borrowed && !a.borrowed && waiting_ > 0) rewalk_ = true;
    Count(a, -1);
    a.borrowed = borrowed;
    Count(a, 1);
}

void ReceiveBound::Count(const Account& a, int64_t sign) {
    committed_ += sign * (a.unread + a.room);
    lane_ += sign * (Total(a) <= kHold ? a.unread + a.room : 0);
    deferred_ += sign * a.deferred;
    if (a.borrowed) borrowedPast_ += sign * PastOf(a);
    passing_ += sign * a.passed;
    slowPast_ += sign * SlowPast(a);
}

void ReceiveBound::Set(Account& a, int64_t unread, int64_t room, int64_t deferred) {
    const bool counted = Counted(a);
    const int64_t unreadBefore = a.unread;
    Count(a, -1);
    a.unread = unread;
    a.room = room;
    a.deferred = deferred;
    if (a.borrowed && PastOf(a) == 0) a.borrowed = false;
    // What was granted past patient requests counts while the connection holds as much past
    // the lane.
    a.passed = static_cast<int32_t>(std::min<int64_t>(a.passed, PastLane(Total(a))));
    Count(a, 1);
    // A lender's count follows its bytes, and goes with a grant: the room it leaves the fast
    // transfers may let a patient one hold back later ones.
    if (a.lent) {
        CountLent(a.slow, unreadBefore, -1);
        a.lent = room == 0 && unread > 0;
        if (a.lent) CountLent(a.slow, unread, 1);
        else if (waiting_ > 0) rewalk_ = true;
    }
    // A slow transfer whole: the room it leaves the slow ones may let a patient one in.
    if (counted && !Counted(a) && waiting_ > 0) rewalk_ = true;
}

bool ReceiveBound::MayGiveBack(const Account& a) const {
    // Borrowed room is kept: the part it brings would stand in the room the reserves are owed.
    if (a.borrowed) return false;
    // Bytes past its hold stay past the lane while such parts leave a largest message room
    // there, and those of slow transfers one of them room to finish beside them; bytes within
    // it go into the lane while they leave small messages their room and a first hold's (it
    // asks for its whole rest again).
    if (PastLane(a.unread) > 0)
        return lentPast_ + a.unread <= kPastLessLargest && (!a.slow || lentSlow_ + a.unread <= kPastLessLargest - kMaxFrameLength);
    return lentLane_ + a.unread <= kBoundLane - kBoundSmallRoom - kHold;
}

void ReceiveBound::GiveBack(Account& a) {
    if (!MayGiveBack(a)) return;
    Set(a, a.unread, 0, 0);
    a.lent = a.unread > 0;
    CountLent(a.slow, a.unread, 1);
}

void ReceiveBound::Unqueue(int id) {
    Account& a = accounts_[id];
    if (a.asking == 0) return;
    (a.prev >= 0 ? accounts_[a.prev].next : first_) = a.next;
    (a.next >= 0 ? accounts_[a.next].prev : last_) = a.prev;
    a.next = a.prev = -1;
    a.asking = 0;
    if (--waiting_ == 0) {
        aside_ = {};
        head_ = -1;
    }
}

// Bytes a second that came with no time of their socket found empty: as fast as this side
// takes them (a terabyte a second).
constexpr int64_t kFastest = 1'000'000'000'000;

void ReceiveBound::RestSent(int id) {
    if (!SlowRequest(id)) return;
    Account& a = accounts_[id];
    // Its peer has sent the rest: it comes as fast as this side takes it, whatever its pace so
    // far, as a message's whole that came so would have shown.
    a.paceBefore = sinceEmpty_[id].before = kFastest;
    a.peerTime = 0;
    Measure(a);
    if (a.asking > 0) rewalk_ = true;
}

void ReceiveBound::Begin(int id, int64_t length) {
    Account& a = accounts_[id];
    a.length = static_cast<int32_t>(length);
    // Bytes a second, at least one where it came at all.
    if (a.peerTime > 0) a.paceBefore = std::clamp<int64_t>(a.taken * 1000 / a.peerTime, 1, kFastest);
    else if (a.taken > 0) a.paceBefore = kFastest;
    a.peerTime = a.taken = a.quiet = a.pileTime = 0;
    timed_[id] = 0;
    // Where its last pass found its socket empty, all of this message came since; else some
    // came behind its last message, and counts from where that one's did.
    SinceEmpty& f = sinceEmpty_[id];
    if (a.end == PassEnd::kEmpty) {
        f.since = f.emptyAt;
        f.bytes = 0;
    }
    a.backlogFrom = -1;
    Measure(a);
}

void ReceiveBound::Ask(int id, int64_t want) {
    // Given at once where it fits beside the patient requests of the last walk (walked again
    // once a request's patience has run out since, or what it set aside has changed): a new
    // request, or one that waits and now asks for less.
    if (now_ >= patienceEnds_ || rewalk_) Grant();
    Account& a = accounts_[id];
    int64_t more = want - a.room;
    // A transfer with a reserve asks for its window from it.
    if (a.deferred > 0) more = std::min(more, Drawn(a));
    if (more <= 0) {
        Unqueue(id);
        return;
    }
    const Cost cost = CostOf(a, more);
    // One that gave its room back asks again ahead of those that wait, and so does a window
    // from its reserve: room it is owed.
    const bool first = a.lent || a.deferred > 0;
    const bool fits = Fits(a, cost, first ? Aside{} : aside_);
    if (fits || (!first && ShortRest(a, cost) && HeadKeptOut())) {
        Unqueue(id);
        Give(a, more);
        if (!fits) AddPassed(a, cost.all - cost.lane);
        // Its bytes left the lane for room past it: the lane's room they leave goes round.
        if (cost.lane < 0) Grant();
        return;
    }
    if (a.asking == 0) {
        owed_[id] = first;
        if (first) {
            a.next = first_;
            (first_ >= 0 ? accounts_[first_].prev : last_) = id;
            first_ = id;
        } else {
            a.prev = last_;
            (last_ >= 0 ? accounts_[last_].next : first_) = id;
            last_ = id;
        }
        // What looks found belongs to the request: a new one starts afresh.
        ForgetLooks(id);
        a.patientFrom = now_ + kBoundPatienceMilliseconds + (Parked(id) ? kParked : 0);
        ++waiting_;
        patienceEnds_ = std::min(patienceEnds_, a.patientFrom);
    }
    // A patient request that asks for another amount sets another amount aside.
    const bool changed = a.asking != more && Patient(a);
    a.asking = more;
    waitedSinceReview_ = true;
    if (changed) Grant();
}

void ReceiveBound::Take(int id, int64_t bytes) {
    Account& a = accounts_[id];
    bytes = std::min(bytes, a.room);
    if (bytes <= 0) return;
    // Bytes that waited for this side count for its peer the time they take at the honest
    // pace, at most the time they waited; not those whose time looks counted already.
    const int64_t untimed = a.taken + bytes - std::max(a.taken, timed_[id]);
    a.taken += bytes;
    a.quiet = 0;
    if (a.backlogFrom >= 0 && untimed > 0) {
        const int64_t counted = std::min(now_ - a.backlogFrom, untimed * 1000 / kBoundHonestBytesPerSecond);
        a.pileTime += static_cast<int32_t>(counted);
        a.backlogFrom += counted;
    }
    Set(a, a.unread + bytes, a.room - bytes, a.taken < a.length ? a.deferred : 0);
    // A whole message shows the pace its next may borrow on at once.
    SinceEmpty& f = sinceEmpty_[id];
    f.bytes += bytes;
    if (a.taken == a.length) f.before = SincePace(f.bytes, now_ - f.since);
    Measure(a);
    // A window half filled draws more from its reserve where the room is free.
    if (const int64_t more = Drawn(a); more > 0 && Fits(a, CostOf(a, more), Aside{})) {
        Unqueue(id);
        Give(a, more);
    }
    if (rewalk_) Grant();
}

void ReceiveBound::Read(int id, int64_t bytes) {
    Account& a = accounts_[id];
    Set(a, a.unread - std::min(bytes, a.unread), a.room, a.deferred);
    Grant();
}

void ReceiveBound::Release(int id) {
    Unqueue(id);
    Account& a = accounts_[id];
    Set(a, a.unread, 0, 0);
    Grant();
}

void ReceiveBound::End(int id) {
    Unlend(accounts_[id]);
    Release(id);
    SetEnd(id, PassEnd::kEmpty);
}

int64_t ReceiveBound::Abandon(int id) {
    const int64_t partial = Partial(id);
    Account& a = accounts_[id];
    Unqueue(id);
    Set(a, a.unread - partial, 0, 0);
    Unlend(a);
    a.length = a.taken = 0;
    timed_[id] = 0;
    Grant();
    return partial;
}

void ReceiveBound::Leave(int id) {
    Account& a = accounts_[id];
    Unqueue(id);
    Set(a, 0, 0, 0);
    // The next connection in its place starts afresh: its pace is its own. (With nothing held
    // and no request, the account adds nothing to the totals.)
    a = Fresh();
    timed_[id] = 0;
    sinceEmpty_[id] = EmptyNow();
    Grant();
}

void ReceiveBound::Arrive(int id) {
    sinceEmpty_[id] = EmptyNow();
    SetEnd(id, PassEnd::kEmpty);
}

void ReceiveBound::SetEnd(int id, PassEnd end) {
    accounts_[id].end = end;
    Repark(id);
}

void ReceiveBound::Repark(int id) {
    Account& a = accounts_[id];
    const bool parked = Parked(id);
    if (a.asking > 0 && parked != (a.patientFrom >= kParked)) {
        // A patient one's turn changes what the walk sets aside.
        if (now_ >= (parked ? a.patientFrom : a.patientFrom - kParked)) rewalk_ = true;
        a.patientFrom += parked ? kParked : -kParked;
        patienceEnds_ = std::min(patienceEnds_, a.patientFrom);
    }
}

// Run for every look of every call: its start is fixed, as the walk's is (code added before
// it moved it across a cache line, 3 % slower).
[[gnu::aligned(64)]] void ReceiveBound::Looked(int id, SocketLook found) {
    Account& a = accounts_[id];
    if (a.asking == 0) return;
    Look& l = looks_[id];
    if (found.waiting >= a.length - a.taken) {
        // The rest is this side's to take.
        RestSent(id);
        ForgetLooks(id);
    } else {
        // Time between two looks that found its window open was its peer's to send in, bytes
        // waiting or not: it counts for its pace as time its socket is found empty does, and
        // no wait before it counts again for the bytes taken later.
        const bool open = found.window >= kBoundOpenWindow;
        const int64_t sent = a.taken + found.waiting;  // of its message, taken or in its socket
        if (const int64_t from = std::max(l.at, a.backlogFrom); l.open && open && a.backlogFrom >= 0 && now_ > from) {
            a.pileTime += static_cast<int32_t>(now_ - from);
            a.backlogFrom = now_;
            timed_[id] = std::max(timed_[id], sent);
            // The same time shows the pace of a peer that counts as fast where its socket has
            // not: what it sent over it (since the last look, which found it open too), once a
            // second of it has passed.
            if (!a.slow && a.peerTime == 0 && sent >= l.seen) [[unlikely]] {
                Paced& p = paced_[id];
                p.bytes += static_cast<int32_t>(sent - l.seen);
                p.time += static_cast<int32_t>(now_ - l.at);
                if (p.time >= kPaceShows) {
                    a.paceBefore = sinceEmpty_[id].before = std::max<int64_t>(1, int64_t{p.bytes} * 1000 / p.time);
                    Measure(a);
                    if (a.slow) rewalk_ = true;
                }
            }
        }
        l.at = now_;
        l.open = open;
        // Only its window, unused, says its peer could send more. An idle span runs from the
        // look that first found it so to the last.
        if (sent != l.seen || !open) {
            l.seen = sent;
            l.idleFrom = -1;
        }
        if (open && l.idleFrom < 0) l.idleFrom = now_;
        l.idleFor = l.idleFrom < 0 ? 0 : now_ - l.idleFrom;
        if (IdlePastGrace(id) || BelowFloorLooked(id)) idle_.push_back(id);
    }
    Repark(id);
}

void ReceiveBound::PassEnded(int id, PassEnd end) {
    Account& a = accounts_[id];
    SetEnd(id, end);
    if (end == PassEnd::kEmpty) sinceEmpty_[id].emptyAt = now_;
    // Its peer's bytes wait for this side from now; once its socket is empty, what they waited
    // that they did not make up was no bytes' time.
    if (end == PassEnd::kEmpty) a.backlogFrom = -1;
    else if (a.backlogFrom < 0) a.backlogFrom = now_;
    if (end == PassEnd::kEmpty && a.length > 0 && a.taken == 0 && a.room + a.deferred > 0) {
        Release(id);
    } else if (end == PassEnd::kEmpty && a.asking > 0 && HoldsFirstHoldRoom(a)) {
        // A first hold taken while its request waits keeps only the bytes its peer sent.
        KeepFirstHoldBytes(a);
    }
}

void ReceiveBound::HoldWaitingBytes() {
    if (lane_ + aside_.lane + aside_.firstHolds >= kBoundLane - kBoundSmallRoom) return;
    for (int id = first_; id >= 0; id = accounts_[id].next) {
        Account& a = accounts_[id];
        if (a.end != PassEnd::kEmpty && a.room == 0) HoldWhileWaiting(a);
    }
}

void ReceiveBound::HoldWhileWaiting(Account& a) {
    const int64_t hold = kHold - Total(a);
    if (a.deferred > 0 || a.length <= kHold || hold <= 0 || a.asking <= hold) return;
    const Cost cost = CostOf(a, hold);
    if (!Fits(a, cost, aside_)) return;
    Set(a, a.unread, a.room + hold, 0);
    a.asking -= hold;
}

void ReceiveBound::Excuse(int id) {
    Account& a = accounts_[id];
    a.quiet = 0;
    ForgetLooks(id);
    SetEnd(id, PassEnd::kBytesLeft);
    // Its bytes wait for this side from now, as where a pass leaves them: looks time its peer
    // from here, though no pass of its own may run while it holds no room.
    if (a.backlogFrom < 0) a.backlogFrom = now_;
}

std::vector<ReceiveBound::Request> ReceiveBound::Queue() const {
    std::vector<Request> queue;
    for (int id = first_; id >= 0; id = accounts_[id].next) queue.push_back({id, accounts_[id].asking, AskedAt(accounts_[id]), owed_[id] != 0});
    return queue;
}

// The walk is the hot loop of every ask and read while thousands wait: its start is fixed, so
// that code before it does not move the loop across cache lines (a few percent either way).
[[gnu::aligned(64)]] void ReceiveBound::Grant() {
    // A grant that takes its connection's bytes out of the lane may let in a lane request
    // the walk passed over before it: the walk goes round again.
    for (bool again = true; again;) {
        again = false;
        rewalk_ = false;
        // Room set aside for the requests that have waited their patience and do not fit
        // yet: those after them pass only beside them (in the lane, beside those within it).
        Aside aside;
        int64_t patienceEnds = INT64_MAX;
        bool laneSkipped = false;
        const int64_t slowRoom = kPastLessLargest - Share();
        const int64_t fastRoom = PastForFast();
        Account* const accounts = accounts_.data();
        for (int id = first_; id >= 0;) {
            Account& a = accounts[id];
            const int next = a.next;
            const Cost cost = CostOf(a, a.asking);
            const int64_t past = cost.all - cost.lane;
            if (Fits(a, cost, aside)) {
                const int64_t more = a.asking;
                Unqueue(id);
                Give(a, more);
                again = again || (cost.lane < 0 && laneSkipped);
                // A grant that leaves room to others (a lender's bytes leave the share) walks
                // again from the start, with the room it leaves: the requests it passed come
                // first, and those after it hold back as that room says.
                if (rewalk_) [[unlikely]] {
                    again = true;
                    break;
                }
            } else {
                laneSkipped = laneSkipped || past == 0;
                if (Patient(a)) {
                    // A request past the lane takes its connection's bytes out of it too. A
                    // slow one holds back faster ones only once it fits beside the slow holders,
                    // and a fast one only where it fits beside them and the parts that gave
                    // their room back (or, where it may borrow, beside them less the reserves):
                    // room the fast holders free cannot make it fit. A window from a reserve is
                    // owed: it holds back the others.
                    aside.all += cost.all;
                    if (past == 0) (a.length > kHold ? aside.firstHolds : aside.lane) += cost.lane;
                    if (past == 0 && a.length > kHold && FastFirstHold(a)) [[unlikely]]
                        aside.fastFirstHolds += cost.lane;
                    if (past > 0) {
                        bool holdsBack = true;
                        if (past > fastRoom && a.deferred == 0) [[unlikely]]
                            holdsBack = MayBorrow(a) && past <= fastRoom + deferred_;
                        if (a.slow && a.deferred == 0) {
                            holdsBack = LastResort(a, aside);
                            aside.slow += SlowCost(a, past);
                            holdsBack = holdsBack || aside.slow <= slowRoom;
                        }
                        if (holdsBack) {
                            aside.past += past;
                            aside.pastAll += cost.all;
                        }
                    }
                } else {
                    patienceEnds = std::min(patienceEnds, a.patientFrom);
                }
            }
            id = next;
        }
        aside_ = aside;
        patienceEnds_ = patienceEnds;
    }
    PassShortRests();
}

void ReceiveBound::PassShortRests() {
    // Short rests may pass the patient requests past the lane where there is room free and the
    // first of those would not fit even in the room such ones hold; a grant that frees lane
    // room walks again.
    head_ = -1;
    if (aside_.past == 0 || passing_ >= kBoundShortRest || Past() >= kNetWorkProcessBound - kBoundLane) [[likely]]
        return;
    Account* const accounts = accounts_.data();
    for (int id = first_; id >= 0; id = accounts[id].next) {
        const Account& a = accounts[id];
        const Cost cost = CostOf(a, a.asking);
        if (cost.all > cost.lane && Patient(a)) {
            head_ = id;
            break;
        }
    }
    bool laneFreed = false;
    bool kept = HeadKeptOut();
    for (int id = first_; id >= 0 && kept;) {
        Account& a = accounts[id];
        const int next = a.next;
        const Cost cost = CostOf(a, a.asking);
        if (ShortRest(a, cost)) {
            const int64_t more = a.asking;
            Unqueue(id);
            Give(a, more);
            AddPassed(a, cost.all - cost.lane);
            laneFreed = laneFreed || cost.lane < 0;
            kept = HeadKeptOut();
        }
        id = next;
    }
    if (laneFreed) Grant();
}
