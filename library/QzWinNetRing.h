// QzWinNetRing.h: the byte rings of the network connections, and the 4-byte
// little-endian length framing of their messages, on buffers alone. Socket traffic
// (receiving into and sending from these rings) belongs to the connection code.
// No lock and no state of its own beyond each ring: any thread may call, holding the
// library lock (a ring's growth allocates through the tracked heap, and logs). Not from a
// signal handler, for the same reason.
// Sizes: every operation stays within the ring's storage and keeps every stored byte in
// order at every capacity up to kMaxRingCapacity, and past it up to what an int counts
// for the ring an empty one's single larger need made, whatever consistent state the
// connection code leaves the positions in (read and write positions within the capacity,
// either one at it, the bytes wrapping anywhere).
#pragma once

#include <cstdint>

// Starts all zero, without storage. The storage grows with what the ring holds, and an
// empty ring past 4 MiB gives it back.
struct RingBuffer {
    unsigned char* storage;  // tracked allocation of `reserved` bytes, or null
    int32_t readPosition;    // oldest stored byte
    int32_t writePosition;   // where the next byte goes
    int32_t stored;
    int32_t capacity;  // where the positions wrap: the bytes of the storage in use
    // The storage's size, which is the capacity: nothing is reserved for sizes the ring has
    // not reached. Only a growth under way (see MakeRingRoom) has more, the size it grows to.
    int32_t reserved;
    // Of a growth under way: which of the wrapped pieces goes to its new place (the tail, up
    // to the old end, or the head, from the storage's start), and how many of its bytes are
    // there (the tail's from its end, the head's from its start).
    int32_t growthMovesTail;
    int32_t growthMoved;
};

int InitRingBuffer(RingBuffer* ring);                       // 0
int FreeRingBuffer(RingBuffer* ring);                       // 0
// Room for `needed` more bytes: a ring too small grows to the larger of twice its capacity
// and needed + stored + kRingSlack, but never past kMaxRingCapacity unless it is empty: an
// empty ring copies nothing, so it takes any one need, as large as it is. New storage is
// exactly the new capacity, so a ring's storage stays within twice what it has held plus
// the slack. A growth to less than 256 KiB moves the stored bytes, oldest first, to the
// start of new storage; one to 256 KiB or more grows the storage where it lies (the heap
// moves its pages, and a small block's bytes once) and only the shorter of the two pieces
// the bytes wrap in moves, so no growth copies the whole ring (a head piece longer
// than the room a growth stopped at the largest ring adds after the old end fills that
// room and moves its rest to the storage's start). 0, or -1 (logged;
// the storage and its bytes stay) when the storage cannot grow; a negative need, or one
// for which needed + stored + kRingSlack passes kMaxRingCapacity while bytes are stored,
// is refused the same way.
int GrowRingBuffer(RingBuffer* ring, int needed);
// Room for up to `wanted` more bytes, made where it costs little, for a writer that takes
// what it is given (a receiver): the bytes that may be written now at the write position,
// at most wanted, or -1 (logged, as GrowRingBuffer) when the storage cannot grow. It grows
// as GrowRingBuffer does, so the storage stays within the same bounds. A growth that would
// move more than
// kRingCheapMove bytes of a wrapped ring (into storage the process has not used yet, which
// costs far more than the copy) waits while free room remains, so the writer takes that
// room first; a full ring makes it only when `mayMoveMuch`, and gives 0 otherwise, for the
// writer to wait until the reader makes room. Such a growth is begun, not made: the storage
// grows, the positions wrap where they did, and it gives 0; the writer moves the piece with
// ContinueRingGrowth, a few pages at a time, and asks again once that is done. Meanwhile it
// gives the room the reader frees. Without `mayGrow` a ring of kRingResizedFrom bytes or
// more does not grow at all (its storage's pages are moved, which takes the kernel time in
// proportion to its size), and gives the room it has. A need of 0 gives 0.
int MakeRingRoom(RingBuffer* ring, int wanted, bool mayMoveMuch, bool mayGrow);
// Whether a growth MakeRingRoom began is under way.
bool RingGrowing(const RingBuffer* ring);
// Moves up to `bytes` more of the wrapped piece of a growth under way, and once it is all in
// its new place, gives the ring its new capacity. Whether no growth is under way now. Reads,
// drops and rewinds may come between the steps; a ring in one piece by then needs no move.
bool ContinueRingGrowth(RingBuffer* ring, int bytes);
// From this capacity on, a ring grows its storage where it lies (see GrowRingBuffer).
constexpr int kRingResizedFrom = 256 * 1024;
// The most bytes a growth moves while free room remains (see MakeRingRoom).
constexpr int kRingCheapMove = 256 * 1024;
// Writes a byte into each page of `bytes` of free room from `from` bytes past the write
// position (wrapping as the ring does), so storage the process has not used yet is taken
// by the writer that fills it, a piece at a time, and not by whoever first reads the bytes
// a device wrote there: on some machines the first touch of fresh memory costs tens of
// microseconds a page, whichever side makes it, and now and then far more. The room's
// bytes are free, so nothing stored changes. from + bytes is at most the free room.
void TouchRingRoom(RingBuffer* ring, int from, int bytes);
int AppendRingBuffer(RingBuffer* ring, const void* data, int length);  // 0, or -1
// Takes back the newest `bytes` stored (at most all of them), as if they never came.
void DropRingBufferTail(RingBuffer* ring, int bytes);
// 0, or -1 when fewer than size bytes are stored (or size is negative); peek keeps them.
int ReadRingBuffer(RingBuffer* ring, void* destination, int size, int peek);
// Gives back storage the ring's bytes leave unused (once bytes are dropped for good, or
// while its connection waits for room for more): an empty ring as RewindEmptyRingBuffer
// does, and a ring of more than kRingKeptSize whose bytes fill less than half of it keeps
// storage of their size and the slack: it moves them, oldest first, to its storage's start
// and gives back the rest where it lies, or, where they wrap with their pieces too close to
// move so, into new storage of that size. Where the storage cannot shrink, it keeps it and
// the bytes; where new storage cannot be had, the ring stays as it was.
void FitRingBuffer(RingBuffer* ring);
int GetRingBufferDataLength(const RingBuffer* ring);
int GetRingBufferFreeSpace(const RingBuffer* ring);
RingBuffer* WrapRingBufferPositions(RingBuffer* ring);
// An empty ring starts again at the start of its storage, so a ring that a connection
// keeps draining touches only the pages its peaks need; an empty ring past 4 MiB (the
// receive hold and as much again) frees its storage, so a peak's memory does not stay
// with the process.
void RewindEmptyRingBuffer(RingBuffer* ring);

// ---- framing -------------------------------------------------------------------------
constexpr int kFrameHeaderSize = 4;
// The largest message either side of a framed connection takes: a longer announced
// length is refused as a failed growth, and a sender never starts a longer message.
constexpr int kMaxFrameLength = 64 * 1024 * 1024;
// Bytes a growth adds beyond the need.
constexpr int kRingSlack = 1000;
// The bound of a connection's rings, the largest message a peer takes: NetWorkSend
// refuses data that would queue past it, so a caller that never queues more than one
// message's worth is never refused; and a receive ring takes up to this many unread bytes
// for a caller that waits for them (past it the bytes wait in the kernel, and TCP holds
// the peer back), so a caller waiting for up to this much always gets it, once the
// process-wide bound leaves room (see kNetWorkProcessBound).
constexpr int kNetWorkRingBound = kMaxFrameLength;
// Unread bytes at which a receive pass takes no more, within a message or between two,
// while the caller reads as it goes: a caller that has shown it waits for more (a read that
// asked for more than was there, or a length query again after one answered at the hold,
// with no read between) lifts the hold to the bound.
// Bulk data then moves through a few megabytes of ring, not through the whole bound.
constexpr int kNetWorkReceiveHold = 2 * 1024 * 1024;
// An empty ring keeps storage up to what a connection's ring holds at the receive hold
// (the hold, and as much again); larger storage served a peak and goes back (see
// RewindEmptyRingBuffer and FitRingBuffer).
constexpr int kRingKeptSize = 2 * kNetWorkReceiveHold + kRingSlack;
// The largest a ring may become: the bound plus one message of the largest size (a ring
// of whole messages takes one however much waits unread), and the slack. Growth doubles
// up to it.
constexpr int kMaxRingCapacity = kNetWorkRingBound + kMaxFrameLength + kRingSlack;

void EncodeFrameHeader(uint32_t length, unsigned char header[kFrameHeaderSize]);
// The payload length, or -1 for a length of 2^31 or more (no i32 can count it).
int DecodeFrameHeader(const unsigned char header[kFrameHeaderSize]);

// Receiving side of one framed stream: the header bytes gathered so far and the payload
// bytes of the current message still to come (0 between messages).
struct FrameReceiveState {
    unsigned char header[kFrameHeaderSize];
    int32_t headerBytes;
    int32_t remainder;
};

// The length a header announces, at most kMaxFrameLength: a longer one is refused as a
// failed growth, -1 after the growth's log line and
// "受信データを保存するリングバッファのリサイズに失敗しました".
int TakeFrameLength(const unsigned char header[kFrameHeaderSize]);
// That line, for a message of `length` bytes whose ring failed to grow; -1.
int LogReceiveGrowthFailure(int length);
// The header step of a framed receiver of whole messages: decodes the length, refuses one
// above kMaxFrameLength, and grows the ring to hold the whole message. The length, or -1 after
// the growth's log line and "受信データを保存するリングバッファのリサイズに失敗しました".
int BeginFramedMessage(const unsigned char header[kFrameHeaderSize], RingBuffer* ring);

// Takes incoming stream bytes in any split: headers are gathered whole, the ring is grown
// to the full message before its payload is stored, and payload bytes go into the ring.
// 0, or -1 on a refused length or a failed growth (logged; the stream is not usable
// any more).
int ReceiveFramedBytes(FrameReceiveState* state, RingBuffer* ring, const void* data, int size);
// Appends one message (header and payload) to a ring of outgoing bytes; 0, or -1.
int AppendFramedMessage(RingBuffer* ring, const void* data, int length);
