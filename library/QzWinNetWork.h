// QzWinNetWork.h: the network layer: WinSock 1.1 TCP connections driven by the messages
// of a hidden child window, the table of connection records behind network handles,
// host lookup, connecting, accepting and closing, and the data operations over framed
// (4-byte little-endian length) or raw connections. HTTP transfers live in QzWinNetHttp.
// Main thread, or the message thread, under the library lock; socket events are
// retrieved only on the thread that started the layer.
#pragma once

#include <algorithm>

#include <platform/win32.h>
#include <platform/winsock.h>

#include "QzUseCLib.h"
#include "QzWinNetRing.h"

constexpr UINT kNetWorkMessage = WM_USER + 261;  // 0x505: a socket event
constexpr int kNetWorkSlots = 4096;              // connection slots; one more for the listener
constexpr int kListenSlot = kNetWorkSlots;
constexpr int kDefaultNetWorkPort = 10001;
// Socket reads (or sends) of one connection in one pass of a receiver or of an HTTP
// transfer: enough to follow short ones up, few enough that a fast peer never holds the
// pump (what is left waits for the next event or pass).
constexpr int kMaxCallsPerPass = 64;
// The time the passes of one call may take, in microseconds of the library's clock: a
// pass looks at it before each piece and stops once it is spent, leaving the rest for the
// upkeep of a later call, so no call holds a frame however fast its peers are and however
// many are busy.
//
// What a call costs, with any number of busy connections (each with a test or a benchmark
// row): no data call, pump or length query does more than this budget's work and one
// piece (kBytesPerSocketCall received or sent, into storage touched a page at a time) past
// it, beyond the copy of the bytes its caller asked for; a walk over the connections costs
// a few instructions each. What is left waits for the next call: the upkeep goes round the
// connections from where the last call's budget ran out. A large receive ring grows only
// as the first work of a call (moving its pages takes the kernel time in proportion to its
// size), and never in a way that moves megabytes of its bytes while it has free room, nor
// while it holds a whole message for its caller to read (see MakeRingRoom). A close that
// gives a message in progress its second to complete sleeps while nothing moves, and costs
// the copy of what the peer sends meanwhile, as reads of it would.
constexpr int64_t kPassBudgetMicroseconds = 1000;
// Bytes one recv or send of a message's payload asks for: a call copies at most this much
// (and touches at most this much fresh ring storage), so the time budget is looked at
// often enough however large the messages are.
constexpr int kBytesPerSocketCall = 256 * 1024;
// The ring storage a receive touches before it looks at its budget again (see
// TouchRingRoom): sixteen pages.
constexpr int kBytesTouchedAtOnce = 64 * 1024;

// A pass's time budget: that of the call it runs in (see NetWorkCallBudget), or, outside
// any, its own, started when it is made.
class PassBudget {
public:
    PassBudget();
    bool Spent() const;
    // Whether the pass may move one more piece (a socket call's bytes): while the budget
    // lasts, and always for the first piece of its call (or of this pass, outside any), so
    // every call moves something on however much else it did.
    bool MayMove() const;
    void NoteMoved();
    // Whether nothing has moved yet in the call (or in this pass, outside any): a large
    // ring grows only then, so a call pays for one growth and little else.
    bool Fresh() const;

private:
    int64_t start_;
    bool moved_ = false;
};

// Held by a call that may run several passes (the pump's, and each data operation's own
// after the pump's events): the passes it runs, nested ones included, share one budget
// started with the outermost such call, so one call costs one budget, not one per pass,
// however many connections are busy. A pass looks at it before each piece: once it is
// spent, the pass is held and left to the upkeep of a later call (which goes round the
// connections from where the last one stopped), so a call's work past its budget is one
// piece at most, beyond the copy its caller asked for.
class NetWorkCallBudget {
public:
    NetWorkCallBudget();
    ~NetWorkCallBudget();
    NetWorkCallBudget(const NetWorkCallBudget&) = delete;
    NetWorkCallBudget& operator=(const NetWorkCallBudget&) = delete;
};

struct NetWorkData {
    int32_t inUse;
    int32_t error;         // the receive ring failed to grow: refused, closed by the next pump
    int32_t connected;     // FD_CONNECT succeeded, or accepted; 0 after FD_CLOSE
    int32_t lossReported;  // the state query saw the connection down
    int32_t madeByConnect;
    int32_t madeByAccept;
    int32_t framing;    // 1: length-framed messages; 0: raw bytes
    int32_t autoClose;  // 1: the pump closes the connection once its loss was reported
    int32_t checkNumber;
    SOCKET socket;
    int32_t receiveRemainder;  // payload bytes of the incoming message still to come
    RingBuffer receiveBuffer;
    RingBuffer sendBuffer;
    int32_t sendRemainder;    // payload bytes of the outgoing message still to send
    int32_t headerRemainder;  // bytes of the outgoing header still to send
    uint8_t address[4];       // peer, first octet first
    int32_t port;             // peer port in network order, zero-extended
    HandleListNode listNode;
    // Header bytes of the incoming message taken so far: taken as they come, so a peer
    // that stalls inside a header is not announced again and again.
    unsigned char receiveHeader[kFrameHeaderSize];
    int32_t receiveHeaderBytes;
    // The peer's end as the socket reported it: 1 once a receive found the stream over
    // (the orderly close with nothing left, or an error), so nothing more can come.
    int32_t receiveEnded;
    int32_t sendEnded;  // a send found the connection broken: queued bytes can never go
    // The error the connection ended with: FD_CLOSE's, or that of a receive that found it
    // broken (a reset); 0 while up and after an orderly close.
    int32_t lostError;
    int32_t acceptWaiting;  // accepted, and its handle not yet given by GetNextAcceptedNetWork
    // FD_CONNECT reported success. The connect's wait ends on this, not on connected: a
    // peer that answered and closed at once has its FD_CLOSE in the same pass.
    int32_t connectReported;
    // A pass stopped with work left that no event may announce again (it stopped at the
    // bound, its count or its budget): the pump's upkeep goes on with it.
    int32_t receiveHeld;
    int32_t sendHeld;
    int32_t sendRefusalLogged;  // the refusal at the bound is logged once until a send is taken
    // Unread bytes the caller has shown it waits for (see kNetWorkReceiveHold), at most the
    // bound; the hold once it reads (a caller that reads waits for what comes next).
    int32_t receiveWanted;
    // GetNetWorkDataLength answered while the receive passes held, and no read came since.
    int32_t lengthAskedWhileHeld;
    int32_t receiveLength;         // the incoming message's whole length, for the log
    // The size of a read that found less than it asked for (at most the bound), since the
    // last read: what the caller waits for exactly, where receiveWanted may be a guess.
    int32_t receiveAsked;
    // Bytes granted past the committed bytes' bound (see kNetWorkUnwaitedBound) and not
    // taken yet; and the place in the queue of the connections that ask for a grant.
    int32_t receiveGrant;
    int32_t grantQueued;
    // A pass held at a full ring whose growth would move megabytes, for the caller to read
    // the whole message it holds; a length query answered meanwhile; and a growth made all
    // the same, once a second such query, with no read between, shows the caller waits for
    // more than the ring holds (see MakeRingRoom). A read clears the last two.
    int32_t growthWaits;
    int32_t growthAsked;
    int32_t growthForced;
    NetWorkData* grantNext;
    NetWorkData* grantPrev;
    // When the request was queued, for its patience, and when the grant was made, for its
    // turn; and, once a turn ended, when it did, for the turn it then sits out (library
    // milliseconds; see kGrantTurnMilliseconds).
    int32_t grantAskedAt;
    int32_t grantedAt;
    int32_t grantResting;
    int32_t grantRestFrom;
    // Whether this request has taken the hold on the room since it asked, and when it first
    // did (see kGrantTurnMilliseconds).
    int32_t grantHoldStarted;
    int32_t grantHoldFrom;
};

struct NetWorkState {
    int32_t started;
    HWND window;
    HWND parent;
    int32_t windowClosed;
    int32_t framingOff;
    int32_t autoCloseOff;
    int32_t connectTimeout;  // ms; 0 until the first connect sets 2000
    int32_t checkCounter;    // 0-2047
    NetWorkData* table[kNetWorkSlots + 1];
    HandleListNode listFirst;
    HandleListNode listLast;
    // Bytes in the receive rings of all connections, not yet read (see kNetWorkProcessBound).
    int64_t receivedUnread;
    // Granted bytes of all connections not taken yet, and the queue of the connections that
    // ask for a grant, oldest first (see kNetWorkUnwaitedBound).
    int64_t receiveGranted;
    NetWorkData* grantFirst;
    NetWorkData* grantLast;
    // The request that holds the room: the oldest that has waited its patience, cannot fit
    // yet and would fit once the grants under way are read. Null when none does.
    NetWorkData* grantHolder;
    // 1 while a socket event is handled: a pass it runs asks for no grant, since the peek
    // that asking takes would arm the same event again at once; the upkeep asks instead.
    int32_t inSocketEvent;
    // The slot the upkeep goes on from: it stops where its call's budget ran out, so every
    // connection's held work is taken up in turn, however many there are.
    int32_t upkeepSlot;
    int32_t slotsUsed;  // one past the highest connection slot used since the start
    // Microseconds of the library's clock the last framed read's copy into its caller's
    // buffer took: what a caller that accounts for its calls' time leaves out as its own.
    int64_t lastReadCopyMicroseconds;
};
extern NetWorkState g_netWork;

// The unread bytes of all connections together that receivers take, at most: past it they
// leave what comes in the kernel, and TCP holds the peers back; nothing is dropped.
constexpr int64_t kNetWorkProcessBound = 256 * 1024 * 1024;
// The unread bytes and outstanding grants of all connections together (the committed
// bytes) that receivers take without a grant, at most: the process bound less a largest
// message and one socket call's bytes. Past it they hold, whether or not their caller waits.
// A connection whose caller waits, held there in the middle of a message, asks for a grant
// of the bytes to the end of what the caller waits for: to the end of the message, once
// nothing before it waits unread there, or to the size of the read the caller waits with.
// It asks only once bytes its peer sent wait in its socket (any: a socket whose reader
// holds back may shrink its window to a few hundred bytes), so a peer that sends a header
// and nothing more never asks; nor does a pass that a socket event runs, since the peek
// would arm that event again at once (the upkeep asks instead). A connection whose caller
// has shown it waits for more than the receive hold (kNetWorkReceiveHold) takes none of a
// message's bytes before it is granted the rest of it, below this bound too (the grant is
// made at once while it fits): a message such a caller waits for is given all of its room
// before it begins. A caller that reads shows it waits for what comes next, up to the hold,
// so past this bound its connection asks again at once. Requests queue in their
// order. Each is granted once its bytes fit the process bound with everything committed,
// the smallest first, so a request that fits waits for no larger one that does not; a
// request for a message of which nothing was taken yet also leaves room for the rests of the
// begun messages (some of each taken, no grant) that their callers wait for and that need no
// more than it, each rest up to as many bytes as its message took (a peer that sends a
// little of a large message and stops keeps no more room from new ones than it sent). The
// oldest request that has waited kGrantPatienceMilliseconds, cannot fit yet and would fit
// once the bytes of the grants under way are read (and the whole messages that wait unread,
// which a caller slower than its peers always has) takes the hold (one request at a time):
// it is granted before any other once it fits; for one turn from when it first took the
// hold the others that fit still pass it (a small message is read within frames, and room
// that the holder cannot use yet costs it nothing), and after that no request passes it
// while those grants would still leave it room. A granted connection takes up to its
// grant, which ends once taken, at a read, at the end of the peer's stream, when the record
// goes, and at the end of its turn while a request waits that its room would let fit, or
// that waits for the grants under way (see kGrantTurnMilliseconds). A connection whose peer
// has closed or reset asks only for what can still come, a socket call's bytes at a time,
// so it leaves the queue once it has taken them and seen the end.
//
// What holds, each with a test:
// - Committed bytes never pass kNetWorkProcessBound.
// - A peer holds room against the others only for bytes it has sent: while another request
//   waits that the room would let fit, no connection holds room for bytes its peer has not
//   sent yet for longer than its turn, about a second, whatever rate its peer sends at
//   (nothing, a trickle, just above any floor, full speed, or bursts). The bytes it did
//   send stay readable, and it asks again once its peer sends more, so it gets its turn
//   again.
// - A held or queued connection sees its peer's reset as soon as the socket reports it,
//   and its close once it has taken the bytes sent before it: its request leaves the queue,
//   and the caller reads what arrived, then sees the close. (Bytes a peer sent before its
//   close are never dropped, so a close waits behind them for room as they do.)
// - A request that cannot fit yet does not keep smaller requests that fit waiting, however
//   many such requests wait before them: a small request waits for a larger one only while
//   that one holds the room after its turn of letting others pass.
// - Large requests still come, however many smaller ones keep coming: the request that
//   holds the room is granted within two turns of first taking the hold, once the caller
//   reads the messages the grants under way complete (those grants end within a turn of
//   the end of its passing turn, and nothing else is granted meanwhile). So a request that
//   would fit once the grants under way are read is granted within its patience and two
//   turns for itself and for each such request that took the hold before it; one that
//   would not fit even so waits for the caller's reads, as it must. (A request for a
//   message not begun counts the rests of the begun ones that wait and need no more than it,
//   each up to what its message took, as its own: the hold goes to it only once they would
//   all fit.)
// - An honest peer's message reaches a caller that waits for whole messages whenever the
//   bytes the other peers have really sent leave room for it (and, before it begins, for
//   the rests of the begun messages that wait and need no more, each up to what it took:
//   twice the bytes those peers sent at most), within a few turns
//   of being sent, however many peers hold room past this bound and at whatever rate they
//   send; and a message past this bound that its peer sends steadily beside such traffic
//   comes in about the time it takes to send.
// - Beside peers that stalled in the middle of largest messages, holding three quarters of
//   the process bound less a few kilobytes, with a steady stream of smaller messages (a
//   dozen peers, 10 kB to 1 MB, every 10 to 100 ms), a caller that waits for whole messages
//   gets every largest message that two honest peers send at full speed, two each: one
//   after another, since they cannot fit together.
// - Beside four peers that each sent a kilobyte of a largest message and stopped, their
//   caller waiting for all four whole, an honest peer's largest message comes within a few
//   turns.
// - Past this bound, with sixteen peers holding or asking for the rest of largest messages,
//   a caller that reads every whole message once a frame (16.7 ms) gets the 10 kB messages
//   that four peers each send every 10 ms within seconds of their sending: a caller that
//   reads waits for what comes next, so its connection asks again at once.
//
// Why every message comes, to a caller that waits for messages of up to the largest on any
// number of connections and reads each whole message when it is there (whatever the others
// do): such a message takes none of its bytes before it is granted all of its rest, and a
// grant is room nobody else takes, so a message whose peer keeps sending through its grant
// completes, and leaves once the caller reads it. Bytes taken without a grant never bring
// the committed bytes past this bound, so a largest message fits the process bound beside
// them. What a message took stays until its rest comes: so does that of a grant that ended
// early (its turn), and that of a peer that stalls, whatever room it was granted. A begun
// message's request is granted smallest first among those that wait, as any, and a message
// not begun yet is granted only where the rests of the begun ones that wait and need no more
// than it, each up to what its message took, still fit beside it: the room that a begun
// message past half way needs to finish does not go to new messages that could stall and
// strand it, and one not yet half way keeps as much as it took. So while the peers that
// stalled hold no more than the process bound less a largest message, the begun messages
// finish as their peers send, and the new ones begin after them, or beside them where the
// room takes both. (A message a new one passed while it was less than half way may wait
// for that one's reads: the new one was granted all of its rest, so it completes as its
// peer sends, unless its peer stalls; a peer that stalls keeps from the others only what it
// sent, twice over at most.)
//
// How long a peer holds room that others wait for: at most its turn, about a second from
// when it was granted or from when a request began to wait, whichever is later. The upkeep
// ends every grant older than that once a request has waited that long and would fit in
// the room the grant holds for bytes not sent yet, at any rate of the peer: a floor on the
// rate would leave every rate above it holding room for the whole rest of a largest
// message, minutes of it. The connection then sits out a turn, so the waiting requests,
// and the next ones of the same callers, which come one message at a time, are granted in
// that turn rather than behind its new request. A request that does not fit yet and has
// waited its patience takes the hold once the grants under way would leave it room, and
// stops the passing a turn later; those grants end within a turn too, so it comes in turn.
// Requests behind it that fit pass it during its passing turn, and requests in front of it
// that sit out their turn pass too, so a small one is never queued behind a line of large
// ones: it waits at most for the hold of one. A turn ends only for a request that the room would let fit, or one that
// waits for the grants under way: one that cannot fit even so gains nothing from it, and
// the grant runs on; but one that waits for the grants stops the passing, and a grant
// whose peer never finishes would hold everyone behind it, so that grant sits out a turn
// in which the others pass. A peer that sends
// nothing or trickles holds no room past its turn; one that leaves gives up its request
// once its last bytes are in. The header of a message takes no ring storage, so a
// connection whose caller waits takes it at the bound, and learns what to ask for. With
// fewer bytes committed than this bound (a few connections) only connections whose callers
// wait for more than the hold are granted, at once as they ask, and no grant is reviewed
// while no request waits: the others work as without grants.
constexpr int64_t kNetWorkUnwaitedBound = kNetWorkProcessBound - kNetWorkRingBound - kBytesPerSocketCall;
// How long a grant lasts, in milliseconds of the library's clock, once a request has waited
// as long and would fit in the room the grant holds (or waits for the grants under way):
// counted from when it was granted or from when that request began to wait, whichever is
// later. Then it ends whatever its
// peer's rate, and whether or not bytes wait in its socket (a turn is a share of the room,
// not a judgement of the peer): what it took stays readable and committed, and the
// connection sits out the next turn, so the room goes to the other requests; then it is
// granted again as any request is. With no such request waiting a grant costs nobody
// anything and runs on.
constexpr int kGrantTurnMilliseconds = 1000;
// How long a request that does not fit waits before it may take the hold, in library
// milliseconds (then it lets the others pass for one turn more).
constexpr int kGrantPatienceMilliseconds = 1000;

// Payload bytes a connection may take for itself: up to the receive hold, or to what its
// caller has shown it waits for.
inline int64_t OwnReceiveRoom(const NetWorkData* data) {
    const int own = data->receiveWanted > kNetWorkReceiveHold ? data->receiveWanted : kNetWorkReceiveHold;
    return own > data->receiveBuffer.stored ? own - data->receiveBuffer.stored : 0;
}

// Payload bytes the receive passes of a connection may take now (0: they hold, and the
// bytes wait in the kernel): its own room, within its grant, or without one within the
// committed bytes' bound (kNetWorkUnwaitedBound). A connection whose caller waits for more
// than the receive hold takes the rest of its message only under a grant (see there).
int64_t ReceiveAllowance(const NetWorkData* data);

// A connection whose caller waits, held at the committed bytes' bound, or for a grant of
// the rest of its message, with room of its own: its passes still take the next header,
// and ask for a grant within a message.
bool HeldAtTheProcessBound(const NetWorkData* data);

// Grants the requests that fit the process bound, oldest first (see kNetWorkUnwaitedBound);
// the pump's upkeep and every held pass run it.
void GrantReceiveRequests();
// Ends the grants whose turn is over while another request waits (see
// kGrantTurnMilliseconds); the pump's upkeep runs it while grants are out.
void ReviewReceiveGrants();
// Ends a connection's grant and takes it out of the queue of requests.
void DropReceiveGrant(NetWorkData* data);

// ---- system ---------------------------------------------------------------------------
int InitializeNetWorkSystem(HWND parent);  // 0, or -1 (logged)
// Closes every connection as DisconnectSocket does, with their flushes side by side: each
// has its second for a message in progress and then one for queued data, and the end's
// waits take those two seconds in all however many connections stall. 0.
int TerminateNetWorkSystem();
int PumpNetWorkMessages(int closeLost);    // 0
LRESULT CALLBACK NetWorkWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// 1; AcceptNetWork's result for FD_ACCEPT; 0 (logged) when no record has the socket.
LRESULT HandleSocketEvent(HWND window, UINT message, WPARAM socket, LPARAM event);

// ---- connections ------------------------------------------------------------------------
int ResolveHostAddress(const char* name, uint8_t out[4]);  // 0, -1 not found, -2 not IPv4
// Handle, or -1; port -1: 10001. A peer that closed as soon as it accepted still gives a
// handle: its state is 0 and what it sent can be read.
int ConnectSocket(int address, int port);
// ConnectSocket with the connection's own framing (1 framed, 0 raw) and auto-close (1 on)
// in place of the global settings, which stay as they are for what the wait accepts.
int ConnectSocketWith(int address, int port, int framing, int autoClose);
int AcceptNetWork();                                       // 1, or -1
// Gives a message in progress up to a second to complete, then queued data up to a second
// to go out, and closes. 0, or -1.
int DisconnectSocket(int handle);
int GetNetWorkAcceptState(int handle);                     // 1, 0, or -1
// Opens the listening entry on 127.0.0.1 at the port (0: one the system picks) and
// returns that port, or -1. Closed by TerminateNetWorkSystem; an accepted connection
// becomes the newest node of the socket list.
int OpenNetWorkListener(int port);
// The handle of the oldest accepted connection not given out yet (each is given once), or
// -1 when none waits. Pumps the network window first, so a waiting accept is taken.
int GetNextAcceptedNetWork();

int SetNetWorkFramingFlag(int flag);    // 0
int GetNetWorkFramingOffFlag();         // 1: framing off
int SetNetWorkAutoCloseFlag(int flag);  // 0
int GetNetWorkAutoCloseOffFlag();       // 1: auto-close off
NetWorkData* FindNetWorkData(int handle);

int LogNetWorkError(const char* format, ...) __attribute__((format(printf, 1, 2)));  // -1
int WriteNetWorkLog(const char* text);                                                // -1
int IndentNetWorkLog();
int UnindentNetWorkLog();

// ---- data -----------------------------------------------------------------------------
int RecvSocket(int handle);  // 0, or -1
int SendSocket(int handle);  // 0, or -1
int NetWorkRecv(int handle, void* destination, int size);
int NetWorkRecvToPeek(int handle, void* destination, int size);
int NetWorkSend(int handle, const void* data, int length);
int GetNetWorkDataLength(int handle);

// ---- HTTP (QzWinNetHttp.cpp), as start-up, the end and the pump call them ---------------
int InitializeHttpSystem();     // 0
int TerminateHttpSystem();      // 0
int ProcessAllHttpDownloads();  // 0
