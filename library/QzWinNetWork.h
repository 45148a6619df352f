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
#include "QzWinNetBound.h"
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
    // What the caller has shown it waits for (see CallerWait).
    CallerWait receiveWait;
    int32_t receiveLength;         // the incoming message's whole length, for the log
    // The size of a read that found less than it asked for (at most the bound), since the
    // last read: what the caller waits for exactly, where receiveWait may be a guess.
    int32_t receiveAsked;
    // A pass held at a full ring whose growth would move megabytes, for the caller to read
    // the whole message it holds; a length query answered meanwhile; and a growth made all
    // the same, once a second such query, with no read between, shows the caller waits for
    // more than the ring holds (see MakeRingRoom). A read clears the last two.
    int32_t growthWaits;
    int32_t growthAsked;
    int32_t growthForced;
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
    // 1 while a socket event is handled: until its pass reads, bytes wait without a peek.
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

// The bound on the received bytes of the framed connections (see QzWinNetBound.h): one
// account a slot.
extern ReceiveBound g_receiveBound;

// What a connection's caller waits for: the receive hold, or more once it shows it.
inline int64_t CallerWaits(const NetWorkData* data) { return data->receiveWait.Waits(); }

// Payload bytes the receive passes of a connection may take now: the room the bound holds
// for it (0: they hold, and the bytes wait in the kernel).
int64_t ReceiveRoom(const NetWorkData* data);

// Whether a held receive pass waits for another: its caller to read (or to show it waits
// for more), or the bound to grant its request. The upkeep runs the other held passes.
bool ReceiveWaitsForOthers(const NetWorkData* data);
// A connection whose request for room waits gives back the storage its ring grew for an
// earlier message, keeping its bytes (within its hold, they are few to move), so that the
// process's memory follows the bytes it holds and the room granted, however many wait; the
// ring grows again as the rest is granted and comes. (A read that leaves the caller waiting
// for no more than the hold does the same.) Whether it moved the bytes.
bool FitWaitingReceiver(NetWorkData* data);

// The upkeep's part of the bound: moves its clock, closes the connections that hold room
// others wait for while their peers send below its floor, and grants what fits.
void KeepReceiveBound();
// A connection's bytes and room leave the bound: its record closes.
void LeaveReceiveBound(NetWorkData* data);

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
