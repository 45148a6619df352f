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
// one message's worth is never refused. A receiver takes payload only into the room the
// process-wide bound holds for it (QzWinNetBound.h), its ring growing with it: up to
// kNetWorkReceiveHold bytes unread while its caller reads as it goes, or the whole message
// its caller shows it waits for. The kernel and TCP hold the peer back meanwhile, in the
// middle of a message as well as between two. A pass also ends at its count of socket
// calls and at its time budget; the pump's upkeep goes on with what a pass left and no
// event would announce again.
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

}  // namespace

ReceiveBound g_receiveBound(kNetWorkSlots + 1);

namespace {

int SlotOf(const NetWorkData* data) { return data->listNode.handle & 0xFFFF; }

// Whether bytes wait unread in the connection's socket: a peek of one, which also notes the
// end of the peer's stream when that is all there is.
bool PeerHasSent(NetWorkData* data) {
    char byte;
    return ReceiveFrom(data, &byte, 1, MSG_PEEK) == 1;
}

// The bytes waiting unread in the connection's socket, or -1 where it cannot say.
int64_t BytesInSocket(const NetWorkData* data) {
    uint32_t waiting = 0;
    return ioctlsocket(data->socket, FIONREAD, &waiting) == 0 ? int64_t{waiting} : -1;
}

// Whether the socket holds at least `rest` bytes now.
bool SocketHolds(const NetWorkData* data, int64_t rest) { return BytesInSocket(data) >= rest; }

// The window open to the connection's peer: 0 where the stack does not say.
int64_t WindowOf(const NetWorkData* data) {
    DWORD version = 0, returned = 0;
    TCP_INFO_v0 info;
    if (WSAIoctl(data->socket, SIO_TCP_INFO, &version, sizeof version, &info, sizeof info, &returned, nullptr, nullptr) != 0) return 0;
    return info.RcvWnd;
}

// What waits in the connection's socket, and, where that is less than the rest of its
// message, the window open to its peer.
SocketLook LookAtSocket(const NetWorkData* data, int64_t rest) {
    SocketLook found{0, 0};
    const int64_t waiting = data != nullptr && data->inUse ? BytesInSocket(data) : -1;
    if (waiting < 0) return found;
    found.waiting = waiting;
    if (found.waiting < rest) found.window = WindowOf(data);
    return found;
}

// Nothing more can come: the room held for the rest goes to the others. What came of the
// message in progress stays readable until it is judged as any holder's part: it can never
// be whole, and a caller that never asks the connection's state would keep it for good.
void NoteReceiveEnded(NetWorkData* data) {
    const int slot = SlotOf(data);
    if (data->receiveEnded && (g_receiveBound.Room(slot) > 0 || g_receiveBound.Reserve(slot) > 0 || g_receiveBound.Asking(slot)))
        g_receiveBound.End(slot);
}

// A connection that kept others waiting while its peer stalled or sent below the bound's
// floor: closed as the peer's reset would close it, its unfinished message gone (it can
// never be whole) with its storage, and the room held for the rest with it. Its whole
// messages stay readable.
void CloseSlowReceiver(NetWorkData* data) {
    const int slot = SlotOf(data);
    const int taken = data->receiveLength - data->receiveRemainder;
    WriteLogFormat("%d.%d.%d.%d からのメッセージが %d byte 中 %d byte で進まず、受信を待つ接続があるので切断しました",
                   data->address[0], data->address[1], data->address[2], data->address[3], data->receiveLength, taken);
    DropUnfinished(g_receiveBound, slot, data->receiveBuffer);
    data->receiveRemainder = 0;
    data->receiveHeaderBytes = 0;
    WSAAsyncSelect(data->socket, g_netWork.window, 0, 0);
    closesocket(data->socket);
    data->socket = INVALID_SOCKET;
    data->receiveEnded = 1;
    data->sendEnded = 1;
    if (data->lostError == 0) data->lostError = WSAETIMEDOUT;
    data->connected = 0;
    data->lossReported = 0;
    data->receiveHeld = 0;
}

}  // namespace

int64_t ReceiveRoom(const NetWorkData* data) { return data->framing ? g_receiveBound.Room(SlotOf(data)) : 0; }

bool ReceiveWaitsForOthers(const NetWorkData* data) {
    // A connection whose peer has left asks again for no more than can still come.
    if (!data->framing || !data->connected) return false;
    if (g_receiveBound.Asking(SlotOf(data))) return g_receiveBound.Room(SlotOf(data)) == 0;
    if (data->receiveRemainder == 0) return data->receiveBuffer.stored >= CallerWaits(data);
    return g_receiveBound.Room(SlotOf(data)) == 0 && RoomWanted(data->receiveBuffer.stored, data->receiveRemainder, CallerWaits(data)) == 0;
}

namespace {

// Whether the receive passes hold for the caller: they take nothing more until it reads or
// shows it waits for more.
bool ReceiveHeld(const NetWorkData* data) {
    return CallerHolds(data->receiveBuffer.stored, data->receiveRemainder, CallerWaits(data));
}

}  // namespace

void KeepReceiveBound() {
    g_receiveBound.Advance(GetMillisecondTime(0));
    // Slow requests whose peers have since sent their whole rest ask as fast ones, and peers
    // that send nothing into their open windows are found idle, before the judgement.
    g_receiveBound.LookAtSockets([](int slot, int64_t rest) { return LookAtSocket(g_netWork.table[slot], rest); });
    // Closes cost the call's budget as pieces do: those past it wait for the next call,
    // judged again there.
    PassBudget budget;
    g_receiveBound.Review([&budget](int slot) {
        if (!budget.MayMove()) return;
        budget.NoteMoved();
        NetWorkData* data = g_netWork.table[slot];
        if (data == nullptr || !data->inUse) {
            g_receiveBound.Leave(slot);
            return;
        }
        // Bytes its peer sent that this side has not taken yet are no peer's stall: they are
        // taken first, and only a socket left empty counts against the peer.
        const bool closes = g_receiveBound.Closes(
            slot, [&] { return PeerHasSent(data); }, [&] { RecvSocket(data->listNode.handle); },
            [&] { return g_netWork.table[slot] != data; });
        if (closes) CloseSlowReceiver(data);
    }, [](int slot) {
        NetWorkData* data = g_netWork.table[slot];
        return data == nullptr || !data->inUse || !PeerHasSent(data);
    });
    // Requests whose peers' bytes wait take them into first holds meanwhile, to be judged.
    g_receiveBound.HoldWaitingBytes();
    g_receiveBound.Grant();
}

void LeaveReceiveBound(NetWorkData* data) { g_receiveBound.Leave(SlotOf(data)); }

namespace {

// Gives back the storage a ring holding no more than its hold does not use. Whether it
// moved the bytes.
bool FitHeldBytes(RingBuffer& ring) {
    if (ring.stored > kNetWorkReceiveHold) return false;
    const int before = ring.reserved;
    FitRingBuffer(&ring);
    return ring.reserved != before;
}

// A ring whose caller waits for no more than the hold, and which holds no room past it,
// takes no more than the hold, and its storage grows to no more than twice that: storage
// past it is what a larger message left, and goes. (Storage within it stays, so that a ring
// that comes back to its working size does not move its bytes at every read.)
void FitReadReceiver(NetWorkData* data) {
    const int slot = SlotOf(data);
    if (CallerWaits(data) <= kNetWorkReceiveHold && g_receiveBound.Room(slot) <= kNetWorkReceiveHold &&
        data->receiveBuffer.reserved > 4 * kNetWorkReceiveHold)
        FitHeldBytes(data->receiveBuffer);
}

}  // namespace

bool FitWaitingReceiver(NetWorkData* data) {
    const int slot = SlotOf(data);
    return g_receiveBound.Asking(slot) && g_receiveBound.Room(slot) == 0 && FitHeldBytes(data->receiveBuffer);
}

namespace {
int g_callBudgetDepth = 0;
int64_t g_callBudgetStart = 0;
bool g_callMoved = false;  // a piece moved in the outermost call under way
}  // namespace

// The bound's clock counts the time of the library's own calls whole, and the caller's
// time between them up to a step.
NetWorkCallBudget::NetWorkCallBudget() {
    if (g_callBudgetDepth++ == 0) {
        g_callBudgetStart = GetMicrosecondTime(0);
        g_callMoved = false;
        g_receiveBound.Resume(GetMillisecondTime(0));
    }
}

NetWorkCallBudget::~NetWorkCallBudget() {
    if (--g_callBudgetDepth == 0) g_receiveBound.Advance(GetMillisecondTime(0));
}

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
    const int slot = SlotOf(data);
    PassBudget budget;
    int passes = 0;
    // How the pass ends, for the bound's judgement: only time its socket is found empty is
    // its peer's (see PassEnd). And whether the socket event that runs the pass still vouches
    // for bytes waiting: until the pass reads any.
    PassEnd end = PassEnd::kBytesLeft;
    const bool byEvent = g_netWork.inSocketEvent != 0;
    bool eventUnread = byEvent;
    bool begun = false;
    for (;;) {
        // Its call's budget is spent: the rest is the upkeep's, in a later call.
        if (!budget.MayMove()) {
            data->receiveHeld = 1;
            break;
        }
        if (data->receiveRemainder == 0) {
            // The next header only while the caller has room of its own: past it the bytes
            // wait in the kernel until it reads, or shows it waits for more. Without a recv,
            // FD_READ is not armed again, so the pass is marked held and taken up again by
            // the call that makes room, or by the pump's upkeep. Header bytes are taken as
            // they come: a stalled peer's partial header is not announced again by every poll.
            if (data->receiveBuffer.stored >= CallerWaits(data)) {
                data->receiveHeld = 1;
                end = PassEnd::kNoRoom;
                break;
            }
            const int want = kFrameHeaderSize - data->receiveHeaderBytes;
            const int got = ReceiveFrom(data, reinterpret_cast<char*>(data->receiveHeader) + data->receiveHeaderBytes, want, 0);
            eventUnread = false;
            if (got == SOCKET_ERROR || got == 0) {
                end = PassEnd::kEmpty;
                break;
            }
            data->receiveHeaderBytes += got;
            if (data->receiveHeaderBytes < kFrameHeaderSize) {
                end = PassEnd::kEmpty;
                break;
            }
            data->receiveHeaderBytes = 0;
            const int length = TakeFrameLength(data->receiveHeader);
            if (length == -1) {
                data->error = 1;
                g_receiveBound.Release(slot);
                return -1;
            }
            data->receiveRemainder = length;
            data->receiveLength = length;
            g_receiveBound.Begin(slot, length);
            if (length == 0) break;  // an empty message ends the pass
        }
        // The payload goes only into room the bound holds for it: the connection asks for the
        // whole rest where its caller waits for that much, else for its hold's worth. While
        // others wait, only once its peer has sent bytes it cannot take: the socket event that
        // runs the pass vouches for them until the pass has read any; else a peek looks (in
        // an event's pass only then, since a peek arms the same event again while bytes
        // wait). With nobody waiting, room is given at once, and a pass that then finds
        // nothing of the message in the socket gives it back (below): a peer that sends a
        // header and nothing more holds no room. Past the peer's close or reset only what its
        // socket still holds can come: asked for a socket call's bytes at a time, so the
        // request goes once they are in and the end is seen.
        // Once a pass: whether its peer waits for this side (see PassBegins).
        if (!begun) {
            begun = true;
            g_receiveBound.PassBegins(slot, byEvent, [&] { return std::max<int64_t>(0, BytesInSocket(data)); }, [&] { return WindowOf(data); });
        }
        int64_t roomWanted = RoomWanted(data->receiveBuffer.stored, data->receiveRemainder, CallerWaits(data));
        if (!data->connected) roomWanted = std::min<int64_t>(roomWanted, kBytesPerSocketCall);
        // A slow rest asks as a fast one where its peer has sent it whole.
        if (roomWanted > g_receiveBound.Room(slot) && g_receiveBound.SlowRequest(slot) &&
            SocketHolds(data, data->receiveRemainder))
            g_receiveBound.RestSent(slot);
        const bool asks = g_receiveBound.AskFor(slot, roomWanted, [&] { return eventUnread || PeerHasSent(data); });
        const int64_t room = g_receiveBound.Room(slot);
        if (room == 0) {
            // Held for the bound's grant or for the caller's read; a socket with nothing in
            // it waits for its event instead.
            data->receiveHeld = (asks || roomWanted == 0) && !data->receiveEnded;
            end = !asks && roomWanted > 0 ? PassEnd::kEmpty : PassEnd::kNoRoom;
            break;
        }
        // The ring grows with the payload as it comes, not for the whole message at once,
        // so what it holds stays within its room. A large ring grows only as the first work
        // of a call. A growth that would move megabytes waits while the ring has room, and,
        // once it is full, while it holds a whole message for the caller to read, unless the
        // caller has shown it waits for more than it holds (see MakeRingRoom).
        const int64_t underWay = data->receiveLength - data->receiveRemainder;
        const RingBuffer& ring = data->receiveBuffer;
        const bool mayMoveMuch = data->growthForced || data->receiveAsked > ring.stored || ring.stored <= underWay;
        const int wanted = static_cast<int>(std::min<int64_t>({data->receiveRemainder, kBytesPerSocketCall, room}));
        int most = MakeRingRoom(&data->receiveBuffer, wanted, mayMoveMuch, budget.Fresh());
        if (most == -1) {
            LogReceiveGrowthFailure(data->receiveLength);
            data->error = 1;
            g_receiveBound.Release(slot);
            return -1;
        }
        // A growth that moves a wrapped piece into fresh storage goes a few pages at a time,
        // within the call's budget; the rest is a later call's, the pass held meanwhile.
        const bool growing = RingGrowing(&data->receiveBuffer);
        if (growing) {
            while (!ContinueRingGrowth(&data->receiveBuffer, kBytesTouchedAtOnce) && !budget.Spent()) {
            }
            if (most == 0) most = MakeRingRoom(&data->receiveBuffer, wanted, mayMoveMuch, false);
        }
        // A growth the caller's second query allowed is made (or begun): the next one waits
        // again. (A pass later in its call grows no large ring: it is held for the next call.)
        if (budget.Fresh()) data->growthWaits = most == 0 && !growing;
        if (most == 0) {
            data->receiveHeld = 1;
            end = PassEnd::kNoRoom;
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
        eventUnread = false;
        if (total == -1) {
            end = PassEnd::kEmpty;
            break;
        }
        budget.NoteMoved();
        data->receiveBuffer.stored += total;
        data->receiveRemainder -= total;
        g_receiveBound.Take(slot, total);
        PumpNetWorkMessages(0);
        if (total == 0) {
            end = PassEnd::kEmpty;
            break;
        }
        // Go on while bytes come, so a short recv is followed up at once; the count and the
        // budget keep a fast peer from holding the pump. The pump above may have taken the
        // FD_READ that the last recv armed, so the rest is the upkeep's.
        if (++passes == kMaxCallsPerPass) {
            data->receiveHeld = 1;
            break;
        }
    }
    // A peer that has sent a header and nothing of its message holds no room: the pass gives
    // it back, and asks again at the event that brings the message's bytes.
    g_receiveBound.PassEnded(slot, end);
    // Nothing more can come for the room held once the peer's stream is over.
    NoteReceiveEnded(data);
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
        data->receiveWait.ShortRead(size);
        data->receiveAsked = std::max(data->receiveAsked, std::min(size, kNetWorkRingBound));
    }
    if (RecvSocket(handle) == -1) return -1;
    if (!data->framing) return ReceiveFrom(data, static_cast<char*>(destination), size, peek ? MSG_PEEK : 0);
    const int64_t copyFrom = GetMicrosecondTime(0);
    if (ReadRingBuffer(&data->receiveBuffer, destination, size, peek) == -1) return -1;
    g_netWork.lastReadCopyMicroseconds = GetMicrosecondTime(0) - copyFrom;
    if (!peek) {
        g_receiveBound.Read(SlotOf(data), size);
        // A caller that reads waits for what comes next: as much as it just read, the hold at
        // least, so a caller of whole messages is given the next one's whole room at once.
        data->receiveWait.Read(size);
        data->receiveAsked = 0;
        data->growthWaits = 0;
        data->growthAsked = 0;
        data->growthForced = 0;
        FitReadReceiver(data);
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
    // Asking again with no read since an answer given while the passes held, or waited for
    // room, shows the caller waits for more than is there: they take what comes up to the
    // bound. (An ask that found less, before the passes filled the ring, shows nothing.)
    NetWorkData* asked = FindNetWorkData(handle);
    if (asked != nullptr && asked->inUse && asked->framing) asked->receiveWait.Queried(ReceiveHeld(asked), g_receiveBound.Asking(SlotOf(asked)));
    // The same for a ring full of whole messages whose growth waits for a read.
    if (asked != nullptr && asked->inUse && asked->framing && asked->growthAsked && asked->growthWaits) asked->growthForced = 1;
    RecvSocket(handle);
    SendSocket(handle);
    if (FindNetWorkData(handle) == asked && asked != nullptr && asked->inUse && asked->framing) {
        asked->receiveWait.Answered(ReceiveHeld(asked), g_receiveBound.Asking(SlotOf(asked)));
        asked->growthAsked = asked->growthWaits;
    }
    if (FindNetWorkData(handle) == nullptr) return -1;
    NetWorkData* data = CheckedRecord(handle, "GetNetWorkDataLength");
    if (data == nullptr) return -1;
    if (data->framing) return GetRingBufferDataLength(&data->receiveBuffer);
    char byte;
    return NetWorkRecvToPeek(handle, &byte, 1);
}
