// QzWinNetSocket.cpp: the data of the connections: framed messages received straight
// into the receive ring and sent from the send ring, and the raw recv and send of
// unframed connections. Library lock held by callers.
//
// Wire format of a framed connection, both ways: a 4-byte little-endian payload length,
// then the payload. A message takes the bytes queued when it starts (at most
// kMaxFrameLength), so one call's data never waits behind a message it missed; receivers
// keep no message boundaries.
//
// Both rings are bounded at the largest message a peer takes, so the bound never stands
// between a caller and what the calls promise it. NetWorkSend refuses data that would
// queue past the bound, unless the queue is empty, so a caller that never queues more than
// one message's worth is never refused. A receiver takes payload as it comes, its ring
// growing with it, and stops once kNetWorkReceiveHold bytes wait unread while its caller
// reads as it goes, or once as much as the caller has shown it waits for is there, up to
// the bound (as much as any one read may ask for); it also stops while the unread and
// granted bytes of all connections reach their bound (kNetWorkUnwaitedBound), unless it
// was granted the bytes its caller waits for (see there). The kernel and TCP then hold the
// peer back, in the middle of a message as well as between two. A pass also ends at its
// count of socket calls and at its time budget; the pump's upkeep goes on with what a
// pass left and no event would announce again.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "QzWinLog.h"
#include "QzWinNetWork.h"
#include "QzWinTime.h"

namespace {

// Re-entry through the pump's dispatch: an event's nested receive or send for any
// connection returns at once; the outer loop, the next event or call does the work.
int g_inRecvSocket = 0;
int g_inSendSocket = 0;

// The common refusals of the data operations: -1 for a bad handle or an unstarted layer
// (silent), a record not in use or with its error flag (logged). Null when refused.
NetWorkData* CheckedRecord(int handle, const char* operation) {
    if (!g_netWork.started) return nullptr;
    NetWorkData* data = FindNetWorkData(handle);
    if (data == nullptr) return nullptr;
    if (!data->inUse) {
        WriteLogFormat("有効なネットワークハンドルではありません in %s", operation);
        return nullptr;
    }
    if (data->error) {
        WriteLogFormat("このネットワークハンドルにはエラーが発生しています in %s", operation);
        return nullptr;
    }
    return data;
}

// A set guard for the length of one call.
class Guard {
public:
    explicit Guard(int* flag) : flag_(flag) { *flag_ = 1; }
    ~Guard() { *flag_ = 0; }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    int* flag_;
};

// Notes a socket call's error other than would-block: the connection is broken, and its
// first such error is kept as the way it ended.
void NoteBroken(NetWorkData* data, int* ended) {
    const int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) return;
    *ended = 1;
    if (data->lostError == 0) data->lostError = error;
}

// recv on the connection's socket, noting the end of the peer's stream: a count of 0
// for a read of at least a byte (the orderly close, nothing left), or an error (a reset).
int ReceiveFrom(NetWorkData* data, char* at, int size, int flags) {
    const int got = recv(data->socket, at, size, flags);
    if (got == 0 && size > 0) data->receiveEnded = 1;
    if (got == SOCKET_ERROR) NoteBroken(data, &data->receiveEnded);
    return got;
}

// send on the connection's socket, noting an error that means nothing more can go.
int SendTo(NetWorkData* data, const char* from, int size) {
    const int sent = send(data->socket, from, size, 0);
    if (sent == SOCKET_ERROR) NoteBroken(data, &data->sendEnded);
    return sent;
}

// Receives up to `r` bytes of the current message at the ring's write position, in at
// most two recv calls when they wrap the storage; the ring has room for them. The count,
// or -1 when the first recv failed.
int ReceivePayload(NetWorkData* data, int r) {
    RingBuffer* ring = WrapRingBufferPositions(&data->receiveBuffer);
    char* storage = reinterpret_cast<char*>(ring->storage);
    const int w = ring->writePosition;
    if (ring->capacity < w + r) {
        const int toEnd = ring->capacity - w;
        const int first = ReceiveFrom(data, storage + w, toEnd, 0);
        if (first == SOCKET_ERROR) return -1;
        if (first < toEnd) {
            ring->writePosition += first;
            return first;
        }
        const int second = ReceiveFrom(data, storage, r - toEnd, 0);
        if (second == SOCKET_ERROR) {
            ring->writePosition = 0;
            return first;
        }
        ring->writePosition = second;
        return first + second;
    }
    const int got = ReceiveFrom(data, storage + w, r, 0);
    if (got == SOCKET_ERROR) return -1;
    ring->writePosition += got;
    return got;
}

// Sends up to kBytesPerSocketCall bytes of the message's remaining payload from the ring's
// read position, in at most two send calls when they wrap. The count, or -1 when the
// first send failed.
int SendPayload(NetWorkData* data) {
    RingBuffer* ring = WrapRingBufferPositions(&data->sendBuffer);
    const char* storage = reinterpret_cast<const char*>(ring->storage);
    const int rd = ring->readPosition;
    const int s = data->sendRemainder < kBytesPerSocketCall ? data->sendRemainder : kBytesPerSocketCall;
    if (ring->capacity < rd + s) {
        const int toEnd = ring->capacity - rd;
        const int first = SendTo(data, storage + rd, toEnd);
        if (first == SOCKET_ERROR) return -1;
        if (first < toEnd) {
            ring->readPosition += first;
            return first;
        }
        const int second = SendTo(data, storage, s - toEnd);
        if (second == SOCKET_ERROR) {
            ring->readPosition = 0;
            return first;
        }
        ring->readPosition = second;
        return first + second;
    }
    const int sent = SendTo(data, storage + rd, s);
    if (sent == SOCKET_ERROR) return -1;
    ring->readPosition += sent;
    return sent;
}

// The bytes a connection held at the process bound asks to be granted (see
// kNetWorkUnwaitedBound): to the size of the read its caller waits with, or, for a wait
// shown by length queries, to the end of the message once nothing before it waits unread
// (a caller of whole messages reads those first). 0: it asks for nothing.
int GrantNeed(const NetWorkData* data) {
    if (!data->framing || data->error || data->receiveEnded || data->receiveWanted == 0 || data->receiveRemainder == 0)
        return 0;
    const int stored = data->receiveBuffer.stored;
    int wanted = 0;
    if (data->receiveAsked > stored) {
        wanted = data->receiveAsked;
    } else if (stored <= data->receiveLength - data->receiveRemainder) {
        wanted = data->receiveWanted;
    }
    if (wanted <= stored) return 0;
    const int need = std::min(data->receiveRemainder, wanted - stored);
    // Past the peer's close or reset only what its socket still holds can come: asked for
    // a socket call's bytes at a time, so the request goes once they are in and the end seen.
    return data->connected ? need : std::min(need, kBytesPerSocketCall);
}

}  // namespace

int64_t ReceiveAllowance(const NetWorkData* data) {
    const int64_t own = OwnReceiveRoom(data);
    if (data->receiveGrant > 0) return std::min<int64_t>(own, data->receiveGrant);
    // A caller that waits for more than the hold is reserved the rest of its message before
    // it takes any of it, so a message that starts can finish whoever else stalls.
    if (data->receiveWanted > kNetWorkReceiveHold && data->receiveRemainder > 0 && GrantNeed(data) > 0) return 0;
    const int64_t process = kNetWorkUnwaitedBound - g_netWork.receivedUnread - g_netWork.receiveGranted;
    const int64_t allowance = std::min(own, process);
    return allowance > 0 ? allowance : 0;
}

bool HeldAtTheProcessBound(const NetWorkData* data) {
    return data->receiveWanted > 0 && data->receiveGrant == 0 && OwnReceiveRoom(data) > 0 && ReceiveAllowance(data) == 0;
}

namespace {

// Whether bytes wait unread in the connection's socket: a peek of one, which also notes the
// end of the peer's stream when that is all there is.
bool PeerHasSent(NetWorkData* data) {
    char byte;
    return ReceiveFrom(data, &byte, 1, MSG_PEEK) == 1;
}

void Unqueue(NetWorkData* data) {
    if (!data->grantQueued) return;
    if (g_netWork.grantHolder == data) g_netWork.grantHolder = nullptr;
    data->grantHoldStarted = 0;
    (data->grantPrev != nullptr ? data->grantPrev->grantNext : g_netWork.grantFirst) = data->grantNext;
    (data->grantNext != nullptr ? data->grantNext->grantPrev : g_netWork.grantLast) = data->grantPrev;
    data->grantNext = data->grantPrev = nullptr;
    data->grantQueued = 0;
}

// A pass held at the process bound in the middle of a message: asks for a grant (once, at
// the back of the queue, when its peer has sent bytes it cannot take) and is granted what
// fits. True when the pass may go on.
bool AskForGrant(NetWorkData* data) {
    if (!data->grantQueued) {
        const int need = GrantNeed(data);
        if (need == 0 || g_netWork.inSocketEvent || !PeerHasSent(data)) return false;
        data->grantPrev = g_netWork.grantLast;
        (g_netWork.grantLast != nullptr ? g_netWork.grantLast->grantNext : g_netWork.grantFirst) = data;
        g_netWork.grantLast = data;
        data->grantQueued = 1;
        data->grantAskedAt = GetMillisecondTime(0);
    }
    GrantReceiveRequests();
    return data->receiveGrant > 0;
}

// Bytes that leave once the grants under way are taken and the caller reads: each granted
// connection's unread bytes and what is left of its grant, and the whole messages that wait
// unread on the others (a caller that is slower than its peers always has some).
int64_t BytesOfGrantsUnderWay() {
    int64_t bytes = 0;
    for (HandleListNode* node = g_netWork.listFirst.next; node != &g_netWork.listLast; node = node->next) {
        const auto* data = static_cast<const NetWorkData*>(node->data);
        if (!data->inUse) continue;
        if (data->receiveGrant > 0) {
            bytes += data->receiveBuffer.stored + data->receiveGrant;
        } else {
            const int64_t begun = data->receiveRemainder > 0 ? data->receiveLength - data->receiveRemainder : 0;
            bytes += std::max<int64_t>(data->receiveBuffer.stored - begun, 0);
        }
    }
    return bytes;
}

}  // namespace

namespace {

// The library's millisecond clock, read once for a walk over the requests and only if needed.
class WalkClock {
public:
    uint32_t Now() {
        if (!read_) now_ = static_cast<uint32_t>(GetMillisecondTime(0)), read_ = true;
        return now_;
    }
    bool Since(int32_t at, int milliseconds) {
        return Now() - static_cast<uint32_t>(at) >= static_cast<uint32_t>(milliseconds);
    }

private:
    uint32_t now_ = 0;
    bool read_ = false;
};

int64_t Committed() { return g_netWork.receivedUnread + g_netWork.receiveGranted; }

// A request the walk may grant: its need, and its place in the queue; whether its message
// has begun (bytes of it taken), and whether it sits out a turn.
struct GrantCandidate {
    int need;
    int place;
    NetWorkData* request;
    bool begun;
    bool resting;
};

// Whether the connection has taken bytes of the message it asks for: they stay until the
// rest comes.
bool MessageBegun(const NetWorkData* data) { return data->receiveLength - data->receiveRemainder > 0; }
GrantCandidate g_candidates[kNetWorkSlots + 1];
// The room a begun message keeps from new ones: its rest, but no more than it took, so that
// a peer that sends a little of a large message and stops costs the others no more than the
// bytes it sent. A message past half way keeps all of its rest.
int64_t BegunReserve(const NetWorkData* data, int rest) {
    return std::min<int64_t>(rest, data->receiveLength - data->receiveRemainder);
}

// The begun messages that wait for their rests without a grant, smallest rest first, and the
// sums of the first so many reserves.
struct BegunRest {
    int rest;
    int64_t reserve;
};
BegunRest g_begunRests[kNetWorkSlots + 1];
int64_t g_begunSums[kNetWorkSlots + 2];

// Fills g_begunRests and g_begunSums; their count.
int GatherBegunRests() {
    int count = 0;
    for (HandleListNode* node = g_netWork.listFirst.next; node != &g_netWork.listLast; node = node->next) {
        const auto* data = static_cast<const NetWorkData*>(node->data);
        if (!data->inUse || data->receiveGrant > 0 || !MessageBegun(data)) continue;
        const int need = GrantNeed(data);
        if (need > 0) g_begunRests[count++] = {need, BegunReserve(data, need)};
    }
    std::sort(g_begunRests, g_begunRests + count, [](const BegunRest& a, const BegunRest& b) { return a.rest < b.rest; });
    g_begunSums[0] = 0;
    for (int i = 0; i < count; ++i) g_begunSums[i + 1] = g_begunSums[i] + g_begunRests[i].reserve;
    return count;
}

void Grant(NetWorkData* request, int need, WalkClock* clock, int64_t* underWay) {
    if (g_netWork.grantHolder == request) g_netWork.grantHolder = nullptr;
    Unqueue(request);
    request->receiveGrant = need;
    g_netWork.receiveGranted += need;
    if (need > 0) {
        request->grantedAt = static_cast<int32_t>(clock->Now());
        if (*underWay >= 0) *underWay += request->receiveBuffer.stored + need;
    }
}

}  // namespace

void GrantReceiveRequests() {
    if (g_netWork.grantFirst == nullptr) return;
    WalkClock clock;
    int64_t underWay = -1;  // BytesOfGrantsUnderWay, once a request needs it
    auto fitsOnceUnderWayRead = [&](int64_t need) {
        if (underWay < 0) underWay = BytesOfGrantsUnderWay();
        return Committed() - underWay + need <= kNetWorkProcessBound;
    };
    // In the order asked: a request that needs nothing more leaves (it may have taken bytes
    // since it asked); one that sits out a turn is passed over; the rest may be granted.
    NetWorkData* holder = g_netWork.grantHolder;
    int holderNeed = 0, count = 0;
    for (NetWorkData* request = g_netWork.grantFirst; request != nullptr;) {
        NetWorkData* next = request->grantNext;
        const int need = GrantNeed(request);
        if (need == 0) {
            Grant(request, 0, &clock, &underWay);
        } else if (request->grantResting && !clock.Since(request->grantRestFrom, kGrantTurnMilliseconds)) {
            // A connection whose turn ended sits out the next one: later requests pass it.
            g_candidates[count] = {need, count, request, MessageBegun(request), true};
            ++count;
        } else {
            request->grantResting = 0;
            if (request == holder) {
                holderNeed = need;
            } else {
                g_candidates[count] = {need, count, request, MessageBegun(request), false};
                ++count;
            }
        }
        request = next;
    }
    // Smallest first: a request that fits waits for no larger one. A message that has not
    // begun is granted only beside the rests of the begun ones that wait for them (queued or
    // not) and need no more than it, each up to what it took: bytes a begun message took stay
    // until its rest comes, so the room it needs does not go to new messages that could stall
    // beside it and leave it unable to finish, while a peer that stops early keeps no more
    // room from the others than it sent.
    std::stable_sort(g_candidates, g_candidates + count,
                     [](const GrantCandidate& a, const GrantCandidate& b) { return a.need < b.need; });
    const int begunCount = GatherBegunRests();
    auto begunRests = [&](int need) {
        const BegunRest* end = std::upper_bound(g_begunRests, g_begunRests + begunCount, need,
                                                [](int value, const BegunRest& one) { return value < one.rest; });
        return g_begunSums[end - g_begunRests];
    };
    holder = g_netWork.grantHolder;
    if (holder != nullptr && holderNeed > 0) {
        const int64_t needed = holderNeed + (MessageBegun(holder) ? 0 : begunRests(holderNeed));
        // The request that holds the room goes first once it fits. It lets others pass for a
        // turn; then, while the grants under way would leave it room, they wait for it.
        if (Committed() + needed <= kNetWorkProcessBound) {
            Grant(holder, holderNeed, &clock, &underWay);
        } else if (!fitsOnceUnderWayRead(needed)) {
            // Those grants gave it nothing: it holds nothing until they would.
            g_netWork.grantHolder = nullptr;
        } else if (clock.Since(holder->grantHoldFrom, kGrantTurnMilliseconds)) {
            return;
        }
    }
    // The others; a large one that cannot fit yet takes the hold once it has waited its
    // patience (the oldest such).
    const GrantCandidate* oldestWaiting = nullptr;
    int64_t begunGranted = 0;  // the reserves of the begun messages granted in this walk
    for (int i = 0; i < count; ++i) {
        const GrantCandidate& candidate = g_candidates[i];
        const int64_t needed = candidate.need + (candidate.begun ? 0 : begunRests(candidate.need) - begunGranted);
        if (!candidate.resting && Committed() + needed <= kNetWorkProcessBound) {
            Grant(candidate.request, candidate.need, &clock, &underWay);
            if (candidate.begun) begunGranted += BegunReserve(candidate.request, candidate.need);
            continue;
        }
        if (!candidate.resting && g_netWork.grantHolder == nullptr &&
            (oldestWaiting == nullptr || candidate.place < oldestWaiting->place) &&
            clock.Since(candidate.request->grantAskedAt, kGrantPatienceMilliseconds) && fitsOnceUnderWayRead(needed)) {
            oldestWaiting = &candidate;
        }
    }
    if (oldestWaiting != nullptr) {
        NetWorkData* request = oldestWaiting->request;
        g_netWork.grantHolder = request;
        // The turn it lets others pass runs once per request, however often it holds.
        if (!request->grantHoldStarted) {
            request->grantHoldStarted = 1;
            request->grantHoldFrom = static_cast<int32_t>(clock.Now());
        }
    }
}

void ReviewReceiveGrants() {
    // With no request waiting, a grant costs nobody anything and runs on.
    if (g_netWork.receiveGranted == 0 || g_netWork.grantFirst == nullptr) return;
    const uint32_t now = static_cast<uint32_t>(GetMillisecondTime(0));
    const uint32_t turn = kGrantTurnMilliseconds;
    // Of the requests that have waited a turn and sit out none: the least room one wants,
    // and whether one waits for the grants under way to be read (it stops the passing, see
    // GrantReceiveRequests), which a grant whose peer never finishes would make it do for good.
    const int64_t committed = g_netWork.receivedUnread + g_netWork.receiveGranted;
    int64_t least = INT64_MAX, underWay = -1;
    bool waitsForGrants = false;
    for (NetWorkData* request = g_netWork.grantFirst; request != nullptr; request = request->grantNext) {
        if (now - static_cast<uint32_t>(request->grantAskedAt) < turn) continue;
        if (request->grantResting && now - static_cast<uint32_t>(request->grantRestFrom) < turn) continue;
        const int need = GrantNeed(request);
        if (need <= 0) continue;
        least = std::min<int64_t>(least, need);
        if (underWay < 0) underWay = BytesOfGrantsUnderWay();
        waitsForGrants = waitsForGrants || committed - underWay + need <= kNetWorkProcessBound;
    }
    if (least == INT64_MAX) return;
    for (HandleListNode* node = g_netWork.listFirst.next; node != &g_netWork.listLast; node = node->next) {
        auto* data = static_cast<NetWorkData*>(node->data);
        if (!data->inUse || data->receiveGrant == 0) continue;
        // A turn runs from the grant, or from when a request began to wait, whichever came
        // later, whatever the peer's rate and whether or not bytes wait in its socket; it
        // ends then if the room it holds for bytes not sent yet lets a waiting request fit,
        // or if a request waits for the grants under way.
        if (now - static_cast<uint32_t>(data->grantedAt) < turn ||
            (!waitsForGrants && committed - data->receiveGrant + least > kNetWorkProcessBound))
            continue;
        // What it took stays readable; it sits out the next turn, so the requests that wait
        // and those that come in the meantime take the room, and its pass asks again, at the
        // back of the queue, once its peer has sent more.
        DropReceiveGrant(data);
        data->receiveHeld = 1;
        data->grantResting = 1;
        data->grantRestFrom = static_cast<int32_t>(now);
    }
    GrantReceiveRequests();
}

void DropReceiveGrant(NetWorkData* data) {
    Unqueue(data);
    g_netWork.receiveGranted -= data->receiveGrant;
    data->receiveGrant = 0;
}

namespace {
int g_callBudgetDepth = 0;
int64_t g_callBudgetStart = 0;
bool g_callMoved = false;  // a piece moved in the outermost call under way
}  // namespace

NetWorkCallBudget::NetWorkCallBudget() {
    if (g_callBudgetDepth++ == 0) {
        g_callBudgetStart = GetMicrosecondTime(0);
        g_callMoved = false;
    }
}

NetWorkCallBudget::~NetWorkCallBudget() { --g_callBudgetDepth; }

PassBudget::PassBudget() : start_(g_callBudgetDepth > 0 ? g_callBudgetStart : GetMicrosecondTime(0)) {}

bool PassBudget::Spent() const { return GetMicrosecondTime(0) - start_ >= kPassBudgetMicroseconds; }

bool PassBudget::Fresh() const { return !(g_callBudgetDepth > 0 ? g_callMoved : moved_); }

bool PassBudget::MayMove() const { return Fresh() || !Spent(); }

void PassBudget::NoteMoved() {
    moved_ = true;
    if (g_callBudgetDepth > 0) g_callMoved = true;
}

int RecvSocket(int handle) {
    if (!g_netWork.started || FindNetWorkData(handle) == nullptr) return -1;
    if (g_inRecvSocket) {
        // An event that came during another pass: the connection's pass is the upkeep's, or
        // its bytes would wait unannounced (the event is not armed again without a recv).
        FindNetWorkData(handle)->receiveHeld = 1;
        return -1;
    }
    Guard guard(&g_inRecvSocket);
    PumpNetWorkMessages(0);
    NetWorkData* data = CheckedRecord(handle, "RecvSocket");
    if (data == nullptr) return -1;
    if (!data->framing) return 0;
    data->receiveHeld = 0;
    PassBudget budget;
    int passes = 0;
    for (;;) {
        // Its call's budget is spent: the rest is the upkeep's, in a later call.
        if (!budget.MayMove()) {
            data->receiveHeld = 1;
            break;
        }
        // Enough waits unread, on this connection or on all: the rest stays in the kernel
        // until the caller reads or shows it waits for more. Without a recv, FD_READ is not
        // armed again, so the pass is marked held and taken up again by the call that makes
        // room or lifts the hold, or by the pump's upkeep. A connection whose caller waits
        // still takes a header at the process bound, and asks for a grant.
        int64_t allowance = ReceiveAllowance(data);
        const bool atProcessBound = allowance == 0 && HeldAtTheProcessBound(data);
        if (allowance == 0 && !atProcessBound) {
            data->receiveHeld = 1;
            break;
        }
        if (data->receiveRemainder == 0) {
            // Header bytes are taken as they come: a stalled peer's partial header is not
            // announced again by every poll.
            const int want = kFrameHeaderSize - data->receiveHeaderBytes;
            const int got = ReceiveFrom(data, reinterpret_cast<char*>(data->receiveHeader) + data->receiveHeaderBytes, want, 0);
            if (got == SOCKET_ERROR || got == 0) break;
            data->receiveHeaderBytes += got;
            if (data->receiveHeaderBytes < kFrameHeaderSize) break;
            data->receiveHeaderBytes = 0;
            const int length = TakeFrameLength(data->receiveHeader);
            if (length == -1) {
                data->error = 1;
                DropReceiveGrant(data);
                return -1;
            }
            data->receiveRemainder = length;
            data->receiveLength = length;
            if (length == 0) break;  // an empty message ends the pass
            // A message that must be granted its rest first asks for it.
            if (!atProcessBound && (allowance = ReceiveAllowance(data)) == 0) continue;
        }
        if (atProcessBound) {
            if (!AskForGrant(data)) {
                data->receiveHeld = 1;
                break;
            }
            allowance = ReceiveAllowance(data);
        }
        // The ring grows with the payload as it comes, not for the whole message at once,
        // so what it holds stays within the hold and the bounds. A large ring grows only as
        // the first work of a call. A growth that would move megabytes waits while the ring
        // has room, and, once it is full, while it holds a whole message for the caller to
        // read, unless the caller has shown it waits for more than it holds (see MakeRingRoom).
        const int64_t underWay = data->receiveRemainder > 0 ? data->receiveLength - data->receiveRemainder : 0;
        const RingBuffer& ring = data->receiveBuffer;
        const bool mayMoveMuch = data->growthForced || data->receiveAsked > ring.stored || ring.stored <= underWay;
        const int wanted = static_cast<int>(std::min<int64_t>({data->receiveRemainder, kBytesPerSocketCall, allowance}));
        const int most = MakeRingRoom(&data->receiveBuffer, wanted, mayMoveMuch, budget.Fresh());
        if (most == -1) {
            LogReceiveGrowthFailure(data->receiveLength);
            data->error = 1;
            DropReceiveGrant(data);
            return -1;
        }
        // A growth the caller's second query allowed is made: the next one waits again. (A
        // pass later in its call grows no large ring: it is held for the next call.)
        if (budget.Fresh()) data->growthWaits = most == 0;
        if (most == 0) {
            data->receiveHeld = 1;
            break;
        }
        data->growthForced = 0;
        // The piece's fresh pages are taken a few at a time; past the call's budget the piece
        // ends where they do, so a spell of slow page faults costs a call little.
        int ready = 0;
        while (ready < most) {
            const int step = std::min(most - ready, kBytesTouchedAtOnce);
            TouchRingRoom(&data->receiveBuffer, ready, step);
            ready += step;
            if (budget.Spent()) break;
        }
        const int total = ReceivePayload(data, ready);
        if (total == -1) break;
        budget.NoteMoved();
        data->receiveBuffer.stored += total;
        g_netWork.receivedUnread += total;
        data->receiveRemainder -= total;
        // Granted bytes taken stay committed, as unread ones.
        const int granted = std::min(total, data->receiveGrant);
        data->receiveGrant -= granted;
        g_netWork.receiveGranted -= granted;
        PumpNetWorkMessages(0);
        if (total == 0) break;
        // Go on while bytes come, so a short recv is followed up at once; the count and the
        // budget keep a fast peer from holding the pump. The pump above may have taken the
        // FD_READ that the last recv armed, so the rest is the upkeep's.
        if (++passes == kMaxCallsPerPass) {
            data->receiveHeld = 1;
            break;
        }
    }
    // Nothing more can come for a grant once the peer's stream is over.
    if (data->receiveEnded) DropReceiveGrant(data);
    return 0;
}

int SendSocket(int handle) {
    if (!g_netWork.started || FindNetWorkData(handle) == nullptr) return -1;
    if (g_inSendSocket) {
        FindNetWorkData(handle)->sendHeld = 1;
        return -1;
    }
    Guard guard(&g_inSendSocket);
    PumpNetWorkMessages(0);
    NetWorkData* data = CheckedRecord(handle, "SendSocket");
    if (data == nullptr) return -1;
    data->sendHeld = 0;
    if (GetRingBufferDataLength(&data->sendBuffer) == 0 || !data->framing) return 0;
    PassBudget budget;
    for (;;) {
        // Its call's budget is spent: the rest is the upkeep's, in a later call.
        if (!budget.MayMove()) {
            data->sendHeld = 1;
            break;
        }
        unsigned char header[kFrameHeaderSize];
        if (data->headerRemainder != 0) {
            // The header is never rebuilt while partly out: its length field stays put.
            EncodeFrameHeader(static_cast<uint32_t>(data->sendRemainder), header);
            const int sent = SendTo(data, reinterpret_cast<const char*>(header) + kFrameHeaderSize - data->headerRemainder,
                                    data->headerRemainder);
            if (sent == SOCKET_ERROR || sent == 0) break;
            data->headerRemainder -= sent;
            if (data->headerRemainder != 0) continue;
        } else if (data->sendRemainder == 0) {
            const int queued = GetRingBufferDataLength(&data->sendBuffer);
            data->sendRemainder = queued < kMaxFrameLength ? queued : kMaxFrameLength;
            EncodeFrameHeader(static_cast<uint32_t>(data->sendRemainder), header);
            const int sent = SendTo(data, reinterpret_cast<const char*>(header), kFrameHeaderSize);
            if (sent == SOCKET_ERROR) {
                data->sendRemainder = 0;
                break;
            }
            if (sent < kFrameHeaderSize) {
                data->headerRemainder = kFrameHeaderSize - sent;
                continue;
            }
        }
        const int total = SendPayload(data);
        if (total == -1) break;
        budget.NoteMoved();
        data->sendBuffer.stored -= total;
        data->sendRemainder -= total;
        RewindEmptyRingBuffer(&data->sendBuffer);
        PumpNetWorkMessages(0);
        // Go on until the queue is empty or a send would block: only a blocked send
        // brings FD_WRITE back, so a pass that stops for its budget before that leaves the
        // rest to the pump's upkeep.
        if (total == 0 || GetRingBufferDataLength(&data->sendBuffer) == 0) break;
    }
    return 0;
}

namespace {

int Receive(int handle, void* destination, int size, int peek, const char* operation) {
    if (size < 0 || !g_netWork.started || FindNetWorkData(handle) == nullptr) return -1;
    const NetWorkCallBudget budget;
    PumpNetWorkMessages(0);
    NetWorkData* data = CheckedRecord(handle, operation);
    if (data == nullptr) return -1;
    // Asking for more than waits shows the caller waits for that much: the passes take
    // messages until it is there.
    if (data->framing && size > GetRingBufferDataLength(&data->receiveBuffer)) {
        data->receiveWanted = std::max(data->receiveWanted, std::min(size, kNetWorkRingBound));
        data->receiveAsked = std::max(data->receiveAsked, std::min(size, kNetWorkRingBound));
    }
    if (RecvSocket(handle) == -1) return -1;
    if (!data->framing) return ReceiveFrom(data, static_cast<char*>(destination), size, peek ? MSG_PEEK : 0);
    const int64_t copyFrom = GetMicrosecondTime(0);
    if (ReadRingBuffer(&data->receiveBuffer, destination, size, peek) == -1) return -1;
    g_netWork.lastReadCopyMicroseconds = GetMicrosecondTime(0) - copyFrom;
    if (!peek) {
        g_netWork.receivedUnread -= size;
        // A caller that reads waits for what comes next, up to the hold, as length queries
        // would show: past the bound the connection asks again at once, so a caller that
        // reads a message a frame need not show again, with a second query, that it waits.
        data->receiveWanted = kNetWorkReceiveHold;
        data->receiveAsked = 0;
        data->lengthAskedWhileHeld = 0;
        data->growthWaits = 0;
        data->growthAsked = 0;
        data->growthForced = 0;
        DropReceiveGrant(data);
    }
    RewindEmptyRingBuffer(&data->receiveBuffer);
    RecvSocket(handle);
    return 0;
}

}  // namespace

int NetWorkRecv(int handle, void* destination, int size) { return Receive(handle, destination, size, 0, "NetWorkRecv"); }

int NetWorkRecvToPeek(int handle, void* destination, int size) {
    return Receive(handle, destination, size, 1, "NetWorkRecvToPeek");
}

int NetWorkSend(int handle, const void* bytes, int length) {
    if (length < 0 || !g_netWork.started || FindNetWorkData(handle) == nullptr) return -1;
    const NetWorkCallBudget budget;
    PumpNetWorkMessages(0);
    NetWorkData* data = CheckedRecord(handle, "NetWorkSend");
    if (data == nullptr || data->connected != 1) return -1;
    SendSocket(handle);
    if (!data->framing) return SendTo(data, static_cast<const char*>(bytes), length);
    // Past the bound the caller is held back, as TCP holds back a sender: nothing queued
    // is lost, and the same send goes once the peer has read. One send larger than the
    // bound is still taken on an empty queue.
    const int queued = GetRingBufferDataLength(&data->sendBuffer);
    if (queued > 0 && static_cast<int64_t>(queued) + length > kNetWorkRingBound) {
        if (data->sendRefusalLogged) return -1;
        data->sendRefusalLogged = 1;
        return WriteLogFormat("送信待ちのデータが %d byte あるので %d byte の送信を断りました in NetWorkSend", queued,
                              length);
    }
    if (AppendRingBuffer(&data->sendBuffer, bytes, length) == -1)
        return WriteLogFormat("送信データ %d byte の追加に失敗しました in NewWorkSend", length);
    data->sendRefusalLogged = 0;
    SendSocket(handle);
    return 0;
}

int GetNetWorkDataLength(int handle) {
    if (!g_netWork.started) return -1;
    const NetWorkCallBudget budget;
    PumpNetWorkMessages(0);
    // Asking again with no read since an answer given while the passes held shows the
    // caller waits for more than is there: they take what comes up to the bound. (An ask
    // that found less, before the passes filled the ring, shows nothing.)
    NetWorkData* asked = FindNetWorkData(handle);
    if (asked != nullptr && asked->inUse && asked->framing && asked->lengthAskedWhileHeld && ReceiveAllowance(asked) == 0)
        asked->receiveWanted = kNetWorkRingBound;
    // The same for a ring full of whole messages whose growth waits for a read.
    if (asked != nullptr && asked->inUse && asked->framing && asked->growthAsked && asked->growthWaits) asked->growthForced = 1;
    RecvSocket(handle);
    SendSocket(handle);
    if (FindNetWorkData(handle) == asked && asked != nullptr && asked->inUse && asked->framing) {
        asked->lengthAskedWhileHeld = ReceiveAllowance(asked) == 0;
        asked->growthAsked = asked->growthWaits;
    }
    if (FindNetWorkData(handle) == nullptr) return -1;
    NetWorkData* data = CheckedRecord(handle, "GetNetWorkDataLength");
    if (data == nullptr) return -1;
    if (data->framing) return GetRingBufferDataLength(&data->receiveBuffer);
    char byte;
    return NetWorkRecvToPeek(handle, &byte, 1);
}
