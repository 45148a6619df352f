// QzWinNetBound.cpp: the bound's decisions (see QzWinNetBound.h for the rule).
#include "QzWinNetBound.h"

#include <algorithm>

namespace {
constexpr int64_t kHold = kNetWorkReceiveHold;
// A connection's committed bytes count in the lane while they are no more than its hold.
int64_t InLane(int64_t bytes) { return bytes <= kHold ? bytes : 0; }
}  // namespace

int64_t RoomWanted(int64_t unread, int64_t rest, int64_t callerWaits) {
    if (unread + rest <= std::max(callerWaits, kHold)) return rest;
    return std::clamp<int64_t>(kHold - unread, 0, rest);
}

ReceiveBound::ReceiveBound(int connections) : accounts_(static_cast<size_t>(connections)) { Reset(0); }

void ReceiveBound::Reset(int64_t now) {
    for (Account& a : accounts_) a = {0, 0, 0, 0, kBoundSlackBytes, 0, 0, false, false, -1, -1};
    first_ = last_ = -1;
    waiting_ = 0;
    committed_ = lane_ = 0;
    now_ = reviewed_ = 0;
    waitedSinceReview_ = false;
    clock_ = now;
}

void ReceiveBound::Advance(int64_t now) {
    const int64_t step = now - clock_;
    clock_ = now;
    if (step > 0) now_ += std::min(step, kBoundStepMilliseconds);
}

ReceiveBound::Cost ReceiveBound::CostOf(const Account& a, int64_t bytes) const {
    const int64_t held = a.unread + a.room;
    return {bytes, InLane(held + bytes) - InLane(held)};
}

bool ReceiveBound::Fits(Cost cost, Cost aside) const {
    const int64_t past = cost.all - cost.lane;
    const int64_t asidePast = aside.all - aside.lane;
    // Within the connection's hold: the lane, or what leaves a largest message room.
    if (past == 0)
        return lane_ + cost.lane + aside.lane <= kBoundLane ||
               committed_ + cost.all + aside.all <= kNetWorkProcessBound - kMaxFrameLength;
    return Past() + past + asidePast <= kNetWorkProcessBound - kBoundLane &&
           committed_ + cost.all + aside.all <= kNetWorkProcessBound;
}

void ReceiveBound::Set(Account& a, int64_t unread, int64_t room) {
    committed_ += unread + room - a.unread - a.room;
    lane_ += InLane(unread + room) - InLane(a.unread + a.room);
    // Room given while none was held starts with the whole slack.
    if (a.room == 0 && room > 0) Excuse(static_cast<int>(&a - accounts_.data()));
    a.unread = unread;
    a.room = room;
}

void ReceiveBound::Unqueue(int id) {
    Account& a = accounts_[id];
    if (a.asking == 0) return;
    (a.prev >= 0 ? accounts_[a.prev].next : first_) = a.next;
    (a.next >= 0 ? accounts_[a.next].prev : last_) = a.prev;
    a.next = a.prev = -1;
    a.asking = 0;
    --waiting_;
}

void ReceiveBound::Ask(int id, int64_t want) {
    Account& a = accounts_[id];
    const int64_t more = want - a.room;
    if (more <= 0) {
        Unqueue(id);
        return;
    }
    if (a.asking == 0) {
        a.prev = last_;
        (last_ >= 0 ? accounts_[last_].next : first_) = id;
        last_ = id;
        a.askedAt = now_;
        ++waiting_;
    }
    a.asking = more;
    Grant();
    if (a.asking > 0) waitedSinceReview_ = true;
}

void ReceiveBound::Take(int id, int64_t bytes) {
    Account& a = accounts_[id];
    bytes = std::min(bytes, a.room);
    a.credit = std::min(a.credit + bytes, kBoundSlackBytes);
    if (a.emptySeen) a.heldTaken += bytes;
    Set(a, a.unread + bytes, a.room - bytes);
}

void ReceiveBound::Read(int id, int64_t bytes) {
    Account& a = accounts_[id];
    Set(a, a.unread - std::min(bytes, a.unread), a.room);
    Grant();
}

void ReceiveBound::Release(int id) {
    Unqueue(id);
    Account& a = accounts_[id];
    Set(a, a.unread, 0);
    Grant();
}

void ReceiveBound::Drop(int id, int64_t bytes) { Read(id, bytes); }

void ReceiveBound::Excuse(int id) {
    Account& a = accounts_[id];
    a.credit = kBoundSlackBytes;
    a.heldTime = a.heldTaken = 0;
    a.emptySeen = false;
}

void ReceiveBound::Grant() {
    // Room set aside for the requests that have waited their patience and do not fit yet:
    // those after them pass only beside them (in the lane, beside those within it).
    Cost aside{0, 0};
    for (int id = first_; id >= 0;) {
        Account& a = accounts_[id];
        const int next = a.next;
        const Cost cost = CostOf(a, a.asking);
        if (Fits(cost, aside)) {
            const int64_t more = a.asking;
            Unqueue(id);
            Set(a, a.unread, a.room + more);
        } else if (now_ - a.askedAt >= kBoundPatienceMilliseconds) {
            aside.all += cost.all;
            if (cost.all == cost.lane) aside.lane += cost.lane;
        }
        id = next;
    }
}
