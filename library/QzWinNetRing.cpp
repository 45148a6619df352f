// QzWinNetRing.cpp: growing byte rings and the length framing of network messages.
// Library lock held by callers. Sockets and the network window live elsewhere.
#include "QzWinNetRing.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "QzWinLog.h"
#include "QzWinMemory.h"

namespace {

// A growth to kRingResizedFrom bytes or more grows the storage where it lies (the heap
// extends the block, or moves its pages), so it copies no more than the shorter of the
// ring's wrapped pieces; the first such growth of a small block copies that block once,
// less than kRingResizedFrom, rather than a larger one later. A growth to less moves the
// bytes to the start of new storage, which costs little.

// Moves the wrap point out to `wanted` in storage grown where it lay. Bytes that wrap are
// made to run on across the old end, moving only the shorter of their two pieces: the
// tail piece (up to the old end) moves to the new end, or the head piece (from the
// storage's start) runs on after the old end. When the growth stopped at the largest ring,
// the room after the old end may be shorter than the head piece: it takes the head's first
// bytes and the rest moves down to the storage's start, so the ring still wraps there.
void WrapFurtherOut(RingBuffer* ring, int wanted) {
    const int old = ring->capacity;
    if (static_cast<int64_t>(ring->readPosition) + ring->stored > old) {
        const int tail = old - ring->readPosition;
        const int head = ring->stored - tail;
        if (head <= tail) {
            const int room = wanted - old;
            const int after = head < room ? head : room;
            std::memcpy(ring->storage + old, ring->storage, static_cast<size_t>(after));
            if (after == head) {
                ring->writePosition = old + head;
            } else {
                std::memmove(ring->storage, ring->storage + after, static_cast<size_t>(head - after));
                ring->writePosition = head - after;
            }
        } else {
            // wanted >= stored + the slack: the tail's new place ends clear of the head.
            std::memmove(ring->storage + wanted - tail, ring->storage + ring->readPosition, static_cast<size_t>(tail));
            ring->readPosition = wanted - tail;
        }
    } else {
        // Bytes that end at the old end had their write position wrapped to 0.
        ring->writePosition = ring->readPosition + ring->stored;
    }
    ring->capacity = wanted;
}

// -1 after the growth's log line; the size is printed whole, however far it passes 2^31.
int LogGrowthFailure(int64_t size) {
    return WriteLogFormat("リングバッファの再確保に失敗しました(確保しようとしたサイズ %lld byte)",
                          static_cast<long long>(size));
}

// Grows or shrinks the storage where it lies to `wanted` bytes; the positions stay. Whether
// it could.
bool ResizeStorage(RingBuffer* ring, int64_t wanted) {
    auto* resized = static_cast<unsigned char*>(ResizeMemory(ring->storage, static_cast<int>(wanted)));
    // The old storage and its bytes stay where it cannot: a message may be going out from them.
    if (resized == nullptr) return false;
    ring->storage = resized;
    ring->reserved = static_cast<int>(wanted);
    return true;
}

}  // namespace

int InitRingBuffer(RingBuffer* ring) {
    std::memset(ring, 0, sizeof(*ring));
    return 0;
}

int FreeRingBuffer(RingBuffer* ring) {
    if (ring->storage != nullptr) FreeMemory(ring->storage);
    std::memset(ring, 0, sizeof(*ring));
    return 0;
}

RingBuffer* WrapRingBufferPositions(RingBuffer* ring) {
    if (ring->readPosition == ring->capacity) ring->readPosition = 0;
    if (ring->writePosition == ring->capacity) ring->writePosition = 0;
    return ring;
}

void RewindEmptyRingBuffer(RingBuffer* ring) {
    if (ring->stored != 0) return;
    ring->readPosition = ring->writePosition = 0;
    if (RingGrowing(ring)) ring->capacity = ring->reserved;  // an empty ring's growth has nothing to move
    if (ring->reserved > kRingKeptSize) FreeRingBuffer(ring);
}

void FitRingBuffer(RingBuffer* ring) {
    if (ring->stored == 0) {
        RewindEmptyRingBuffer(ring);
        return;
    }
    const int64_t fit = static_cast<int64_t>(ring->stored) + kRingSlack;
    if (ring->reserved <= kRingKeptSize || 2 * fit > ring->reserved) return;
    // The bytes move to the storage's start, whose pages the ring has had, and the storage
    // past them goes back where it lies: new storage's pages would cost far more than the
    // copy. The head piece of wrapped bytes first moves up after where the tail will be;
    // that needs the tail to start past the bytes' end (else they go to new storage).
    WrapRingBufferPositions(ring);
    const int tail = std::min(ring->stored, ring->capacity - ring->readPosition);
    if (ring->stored <= ring->readPosition || tail == ring->stored) {
        std::memmove(ring->storage + tail, ring->storage, static_cast<size_t>(ring->stored - tail));
        std::memmove(ring->storage, ring->storage + ring->readPosition, static_cast<size_t>(tail));
        ring->readPosition = 0;
        ring->writePosition = ring->stored;
        // A growth under way has nothing left to move; storage that cannot shrink stays whole.
        ResizeStorage(ring, fit);
        ring->capacity = ring->reserved;
        return;
    }
    auto* fitted = static_cast<unsigned char*>(AllocMemory(static_cast<int>(fit), __FILE_NAME__, __LINE__));
    if (fitted == nullptr) return;
    ReadRingBuffer(ring, fitted, ring->stored, 1);
    FreeMemory(ring->storage);
    ring->storage = fitted;
    ring->capacity = ring->reserved = static_cast<int>(fit);
    ring->readPosition = 0;
    ring->writePosition = ring->stored;
}

int GetRingBufferDataLength(const RingBuffer* ring) { return ring->stored; }

int GetRingBufferFreeSpace(const RingBuffer* ring) { return ring->capacity - ring->stored; }

namespace {

// The capacity a growth for `needed` more bytes makes, or -1 where it passes the largest.
int64_t GrownCapacity(const RingBuffer* ring, int needed) {
    // A need past the largest ring fails like a refused allocation, so a bad length never
    // turns into a small buffer or a huge one; only an empty ring, which copies nothing,
    // takes one larger need whole. The ring at least doubles, up to the largest size, so a
    // stream of messages each larger than the last costs a handful of growths rather than
    // one per message, and no growth copies the ring for a few bytes more.
    const int64_t exact = static_cast<int64_t>(needed) + ring->stored + kRingSlack;
    const int64_t largest = ring->stored == 0 && exact > kMaxRingCapacity ? exact : kMaxRingCapacity;
    if (needed < 0 || exact > largest || largest > INT_MAX) return -1;
    const int64_t doubled = 2 * static_cast<int64_t>(ring->capacity);
    return std::min(std::max(doubled, exact), largest);
}

// GrowRingBuffer, with its log line on failure only when `logged`.
int Grow(RingBuffer* ring, int needed, bool logged) {
    ContinueRingGrowth(ring, INT_MAX);
    WrapRingBufferPositions(ring);
    if (needed >= 0 && static_cast<int64_t>(ring->capacity) >= static_cast<int64_t>(needed) + ring->stored) return 0;
    const int64_t wanted = GrownCapacity(ring, needed);
    if (wanted == -1) {
        const int64_t exact = static_cast<int64_t>(needed) + ring->stored + kRingSlack;
        return logged ? LogGrowthFailure(exact) : -1;
    }
    // The storage is what the ring uses, never more: a reservation beyond it would count
    // against the process's address space and commit limit for sizes never reached.
    if (ring->storage != nullptr && wanted >= kRingResizedFrom) {
        if (!ResizeStorage(ring, wanted)) return logged ? LogGrowthFailure(wanted) : -1;
        WrapFurtherOut(ring, static_cast<int>(wanted));
        return 0;
    }
    auto* grown = static_cast<unsigned char*>(AllocMemory(static_cast<int>(wanted), __FILE_NAME__, __LINE__));
    // The old storage and its bytes stay: a message may be going out from them.
    if (grown == nullptr) return logged ? LogGrowthFailure(wanted) : -1;
    if (ring->stored > 0) {
        const int first = static_cast<int64_t>(ring->readPosition) + ring->stored > ring->capacity
                              ? ring->capacity - ring->readPosition
                              : ring->stored;
        std::memcpy(grown, ring->storage + ring->readPosition, static_cast<size_t>(first));
        std::memcpy(grown + first, ring->storage, static_cast<size_t>(ring->stored - first));
    }
    if (ring->storage != nullptr) FreeMemory(ring->storage);
    ring->storage = grown;
    ring->capacity = static_cast<int>(wanted);
    ring->reserved = static_cast<int>(wanted);
    ring->readPosition = 0;
    ring->writePosition = ring->stored;
    return 0;
}

}  // namespace

int GrowRingBuffer(RingBuffer* ring, int needed) { return Grow(ring, needed, true); }

namespace {

// Whether the ring's bytes lie in one piece, not wrapping past its end.
bool InOnePiece(const RingBuffer* ring) { return static_cast<int64_t>(ring->readPosition) + ring->stored <= ring->capacity; }

// The bytes a growth of the ring would move: a small ring's all (to new storage), a large
// one's shorter wrapped piece (see WrapFurtherOut).
int GrowthMove(const RingBuffer* ring) {
    if (ring->capacity < kRingResizedFrom) return ring->stored;
    if (InOnePiece(ring)) return 0;
    const int tail = ring->capacity - ring->readPosition;
    return std::min(tail, ring->stored - tail);
}

}  // namespace

void TouchRingRoom(RingBuffer* ring, int from, int bytes) {
    constexpr int kPage = 4096;
    WrapRingBufferPositions(ring);
    volatile unsigned char* storage = ring->storage;
    const int64_t start = static_cast<int64_t>(ring->writePosition) + from;
    for (int64_t at = start; at < start + bytes; at += kPage) storage[at < ring->capacity ? at : at - ring->capacity] = 0;
}

int MakeRingRoom(RingBuffer* ring, int wanted, bool mayMoveMuch, bool mayGrow) {
    if (wanted <= 0) return 0;
    // A growth under way whose ring reads left in one piece ends here, before the writer
    // puts bytes where its moved piece came from.
    const bool growing = !ContinueRingGrowth(ring, 0);
    WrapRingBufferPositions(ring);
    const int free = GetRingBufferFreeSpace(ring);
    if (free >= wanted || growing) return std::min(free, wanted);
    if (!mayGrow && ring->capacity >= kRingResizedFrom) return free;
    if (GrowthMove(ring) <= kRingCheapMove) return Grow(ring, wanted, true) == -1 ? -1 : wanted;
    if (free > 0 || !mayMoveMuch) return free;
    // The move's new place is storage the process has not used yet, whose pages cost far
    // more than the copy: the writer moves it a few pages at a time. (Where the grown ring
    // could not take the whole piece past the old end, it moves at once, as GrowRingBuffer's.)
    const int64_t capacity = GrownCapacity(ring, wanted);
    if (capacity < static_cast<int64_t>(ring->capacity) + ring->stored) return Grow(ring, wanted, true) == -1 ? -1 : wanted;
    if (!ResizeStorage(ring, capacity)) return LogGrowthFailure(capacity);
    const int tail = ring->capacity - ring->readPosition;
    ring->growthMovesTail = tail < ring->stored - tail;
    ring->growthMoved = 0;
    return 0;
}

bool RingGrowing(const RingBuffer* ring) { return ring->reserved > ring->capacity; }

bool ContinueRingGrowth(RingBuffer* ring, int bytes) {
    if (!RingGrowing(ring)) return true;
    WrapRingBufferPositions(ring);
    const int old = ring->capacity;
    const int tail = old - ring->readPosition;
    if (ring->stored <= tail) {
        // In one piece now (the tail read, or the head dropped): nothing moves.
        ring->writePosition = ring->readPosition + ring->stored;
        ring->capacity = ring->reserved;
        return true;
    }
    const int head = ring->stored - tail;
    // While the ring stays wrapped, the tail shrinks only from its start as it is read, and
    // the head only from its end as it is dropped, so what has moved stays right (a head
    // dropped to what has moved is all in place, and the growth ends before new bytes come:
    // MakeRingRoom asks first).
    // Both new places lie past the old end: the grown ring holds the old one and its bytes.
    const int piece = ring->growthMovesTail ? tail : head;
    const int step = std::min(bytes, piece - ring->growthMoved);
    if (step > 0) {
        const int moved = ring->growthMoved;
        if (ring->growthMovesTail)
            std::memcpy(ring->storage + ring->reserved - moved - step, ring->storage + old - moved - step, static_cast<size_t>(step));
        else
            std::memcpy(ring->storage + old + moved, ring->storage + moved, static_cast<size_t>(step));
        ring->growthMoved += step;
    }
    if (ring->growthMoved < piece) return false;
    if (ring->growthMovesTail) ring->readPosition = ring->reserved - tail;
    else ring->writePosition = old + head;
    ring->capacity = ring->reserved;
    return true;
}

int AppendRingBuffer(RingBuffer* ring, const void* data, int length) {
    WrapRingBufferPositions(ring);
    // A large ring at least half full grows rather than wrap: its bytes then stay in one
    // piece, and a later growth moves none of them.
    // (Where it cannot, it wraps as any ring does.)
    const bool wouldWrap = ring->writePosition >= ring->readPosition && length > ring->capacity - ring->writePosition;
    // (Counts past 2^30 are a ring an empty need made past the largest: the sum is 64-bit.)
    if (wouldWrap && ring->capacity >= kRingResizedFrom && 2 * static_cast<int64_t>(ring->stored) >= ring->capacity)
        Grow(ring, std::max(length, ring->capacity - ring->stored + 1), false);
    if (GrowRingBuffer(ring, length) == -1)
        return WriteLogFormat("リングバッファへのデータの追加に失敗しました(追加する長さ %d byte)", length);
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    const int toEnd = ring->capacity - ring->writePosition;
    if (length > toEnd) {
        std::memcpy(ring->storage + ring->writePosition, bytes, static_cast<size_t>(toEnd));
        std::memcpy(ring->storage, bytes + toEnd, static_cast<size_t>(length - toEnd));
        ring->writePosition = length - toEnd;
    } else {
        if (length > 0) std::memcpy(ring->storage + ring->writePosition, bytes, static_cast<size_t>(length));
        ring->writePosition += length;
    }
    ring->stored += length;
    return 0;
}

void DropRingBufferTail(RingBuffer* ring, int bytes) {
    bytes = std::clamp(bytes, 0, ring->stored);
    WrapRingBufferPositions(ring);
    ring->writePosition -= bytes;
    if (ring->writePosition < 0) ring->writePosition += ring->capacity;
    ring->stored -= bytes;
}

int ReadRingBuffer(RingBuffer* ring, void* destination, int size, int peek) {
    if (size < 0 || ring->stored < size) return -1;
    WrapRingBufferPositions(ring);
    unsigned char* out = static_cast<unsigned char*>(destination);
    const int toEnd = ring->capacity - ring->readPosition;
    if (size > toEnd) {
        std::memcpy(out, ring->storage + ring->readPosition, static_cast<size_t>(toEnd));
        std::memcpy(out + toEnd, ring->storage, static_cast<size_t>(size - toEnd));
        if (!peek) ring->readPosition = size - toEnd;
    } else {
        if (size > 0) std::memcpy(out, ring->storage + ring->readPosition, static_cast<size_t>(size));
        if (!peek) ring->readPosition += size;
    }
    if (!peek) ring->stored -= size;
    return 0;
}

void EncodeFrameHeader(uint32_t length, unsigned char header[kFrameHeaderSize]) {
    for (int i = 0; i < kFrameHeaderSize; ++i) header[i] = static_cast<unsigned char>(length >> (8 * i));
}

int DecodeFrameHeader(const unsigned char header[kFrameHeaderSize]) {
    uint32_t length = 0;
    for (int i = 0; i < kFrameHeaderSize; ++i) length |= static_cast<uint32_t>(header[i]) << (8 * i);
    return length > static_cast<uint32_t>(INT_MAX) ? -1 : static_cast<int>(length);
}

int LogReceiveGrowthFailure(int length) {
    return WriteLogFormat("受信データを保存するリングバッファのリサイズに失敗しました(データサイズ %d byte)", length);
}

int TakeFrameLength(const unsigned char header[kFrameHeaderSize]) {
    const uint32_t announced = static_cast<uint32_t>(header[0]) | static_cast<uint32_t>(header[1]) << 8 |
                               static_cast<uint32_t>(header[2]) << 16 | static_cast<uint32_t>(header[3]) << 24;
    // A length above the cap is refused as a growth the allocator refused, so four bytes
    // never reserve gigabytes.
    if (announced <= static_cast<uint32_t>(kMaxFrameLength)) return static_cast<int>(announced);
    LogGrowthFailure(announced);
    return LogReceiveGrowthFailure(static_cast<int>(announced));
}

int BeginFramedMessage(const unsigned char header[kFrameHeaderSize], RingBuffer* ring) {
    const int length = TakeFrameLength(header);
    if (length == -1) return -1;
    // Room for the whole message before any payload byte.
    if (GrowRingBuffer(ring, length) == -1) return LogReceiveGrowthFailure(length);
    return length;
}

int ReceiveFramedBytes(FrameReceiveState* state, RingBuffer* ring, const void* data, int size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        if (state->remainder == 0) {
            const int take = size < kFrameHeaderSize - state->headerBytes ? size : kFrameHeaderSize - state->headerBytes;
            std::memcpy(state->header + state->headerBytes, bytes, static_cast<size_t>(take));
            state->headerBytes += take;
            bytes += take;
            size -= take;
            if (state->headerBytes < kFrameHeaderSize) break;
            state->headerBytes = 0;
            const int length = BeginFramedMessage(state->header, ring);
            if (length == -1) {
                state->remainder = 0;
                return -1;
            }
            state->remainder = length;
            continue;
        }
        const int take = size < state->remainder ? size : state->remainder;
        if (AppendRingBuffer(ring, bytes, take) == -1) return -1;
        state->remainder -= take;
        bytes += take;
        size -= take;
    }
    return 0;
}

int AppendFramedMessage(RingBuffer* ring, const void* data, int length) {
    if (length < 0) return -1;
    unsigned char header[kFrameHeaderSize];
    EncodeFrameHeader(static_cast<uint32_t>(length), header);
    // Room for both first, so a failure never leaves a header without its payload.
    if (GrowRingBuffer(ring, length > INT_MAX - kFrameHeaderSize ? -1 : kFrameHeaderSize + length) == -1) return -1;
    AppendRingBuffer(ring, header, kFrameHeaderSize);
    return AppendRingBuffer(ring, data, length);
}
