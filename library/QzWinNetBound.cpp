// QzWinNetBound.cpp: the bound's decisions (see QzWinNetBound.h for the rule).
#include "QzWinNetBound.h"

#include <algorithm>

namespace {
constexpr int64_t kHold = kNetWorkReceiveHold;
int64_t InHold(int64_t bytes) { return std::min(bytes, kHold); }
}  // namespace

int64_t RoomWanted(int64_t unread, int64_t rest, int64_t callerWaits) {
    if (unread + rest <= std::max(callerWaits, kHold)) return rest;
    return std::clamp<int64_t>(kHold - unread, 0, rest);
}

ReceiveBound::ReceiveBound(int connections) : accounts_(static_cast<size_t>(connections)) { Reset(0); }

void ReceiveBound::Reset(int64_t now) {
    for (Account& a : accounts_) a = {0, 0, 0, 0, kBoundSlackBytes, 0, 0, false, -1, -1};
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
    return {bytes, InHold(held + bytes) - InHold(held)};
}

bool ReceiveBound::Fits(Cost cost, Cost aside) const {
    const int64_t past = cost.all - cost.lane;
    const int64_t asidePast = aside.all - aside.lane;
    // Within the connection's first hold: the lane, or what leaves a largest message room.
    if (past == 0)
        return lane_ + cost.lane + aside.lane <= kBoundLane ||
               committed_ + cost.all + aside.all <= kNetWorkProcessBound - kMaxFrameLength;
    return Past() + past + asidePast <= kNetWorkProcessBound - kBoundLane &&
           committed_ + cost.all + aside.all <= kNetWorkProcessBound;
}

void ReceiveBound::Set(Account& a, int64_t unread, int64_t room) {
    committed_ += unread + room - a.unread - a.room;
    lane_ += InHold(unread + room) - InHold(a.unread + a.room);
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
    a.heldTaken += bytes;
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
    a.heldEmpty = a.heldTaken = 0;
}

void ReceiveBound::Grant() {
    // Room set aside for the requests that have waited their patience and do not fit yet:
    // those after them pass only beside them. In the lane, only the first such request past
    // its hold keeps its part (it is granted before the others), so that however many wait,
    // small requests keep the rest of the lane.
    Cost aside{0, 0};
    bool largeAside = false;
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
            if (cost.all == cost.lane || !largeAside) aside.lane += cost.lane;
            largeAside = largeAside || cost.all > cost.lane;
        }
        id = next;
    }
}
