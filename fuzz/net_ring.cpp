// Both rings of a framed connection, driven by a script and checked against a model of
// what must come out. The receive ring takes a peer's framed stream through
// ReceiveFramedBytes in pieces of any size and is read as a caller reads (peeks included);
// the send ring takes sends (AppendRingBuffer) and whole messages (AppendFramedMessage)
// and is drained as the socket drains it. Every byte read must be the byte sent there, in
// order; stored counts, free space, the receiver's state and the rings' sizes must agree
// with the model after every step; a refused or failed growth must keep the ring and its
// bytes. Lengths up to the largest message take four input bytes and the bytes
// themselves come from a seeded pattern, so a short input moves megabytes and reaches
// every way a ring grows: in its storage or into new storage, wrapped or not, the jump of a
// ring that passes 256 KiB, an empty ring taking one large need, a refused need and a
// failed allocation. A ring may also be laid out anew at any size up to the largest with
// its bytes wrapping anywhere, as the socket calls may leave it, so wrapped growths near
// the largest ring cost no more than the bytes they hold. And the receive ring may make
// room as a socket pass does: a growth that moves a wrapped piece of megabytes goes a few
// steps at a time, reads, deliveries and other steps between, and a ring between messages
// is fitted.
//
// Script: byte 0 seeds the pattern; then steps, each an opcode byte (low three bits the
// step, the rest its flags) and its arguments, sizes as four bytes (a 24-bit mantissa and
// a shift). A step past the input's end reads zeros.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "QzWinMemory.h"
#include "QzWinNetRing.h"
#include "QzWinState.h"
#include "platform/testing.h"

// Each input makes and frees rings of up to the largest size.
QZ_FUZZ_SMALL_QUARANTINE();

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

enum Step : uint8_t {
    kQueueMessage = 0,  // the peer queues a message: size (any 32-bit length)
    kDeliver = 1,       // the peer's wire bytes reach the receiver: size, piece byte
    // The caller reads: size; flag 1 peeks, flag 2 takes at most what is there, flag 4
    // a negative size
    kRead = 2,
    kSend = 3,         // AppendRingBuffer: size; flag 1 a negative length
    kSendMessage = 4,  // AppendFramedMessage: as kSend
    kDrain = 5,        // the socket takes bytes of the send ring: as kRead
    // GrowRingBuffer: size; flag 1 the send ring, flag 2 a negative need, flag 4 one within
    // the slack of 2^31 (no ring can count it); flag 8 first lays the ring out anew (see
    // LayOut): two more sizes, the storage's and where its bytes start. Flag 16 makes room
    // in the receive ring as a socket pass does instead (see Receiver::MakeRoom): one more
    // byte, its steps
    kGrow = 6,
    kFailNextAllocation = 7,  // the next step's allocations fail
};

// Payload bytes one input may put into the two rings together. Announced lengths cost
// nothing until their bytes arrive, so a ring still grows for the largest message; the
// bytes that do arrive are copied in, read out and compared, and every fresh page of a
// ring costs a fault, so this keeps a run that moves them all to a few tenths of a second
// under the sanitizer, about what reserving the largest ring costs there.
constexpr int64_t kPayloadBudget = 40 << 20;
// The period of the pattern: prime, so it never lines up with a ring's size or a piece's.
constexpr int64_t kPeriod = 65521;
// Small wire pieces are put together here, headers and payloads of several messages alike;
// a longer piece within one payload goes straight from the pattern.
constexpr int64_t kAssembly = 65536;
// Receive calls one input may make in pieces of any size; the rest of its wire bytes go
// in pieces of at least kAssembly bytes, so megabytes in pieces of a byte stay a short run.
constexpr int64_t kSmallPieceCalls = 1 << 15;
// Reads and drains go in pieces of at most this size (a caller's buffer).
constexpr int64_t kReadPiece = 4 << 20;
// A peek takes nothing, so it looks at no more than this: a script of peeks stays short.
constexpr int64_t kPeekSize = 256 << 10;
// Needs past the largest ring one input may give GrowRingBuffer: each may take a new block
// of that size, whose sanitizer bookkeeping is most of what a run costs.
constexpr int kHugeNeeds = 2;
// Rings one input may lay out anew: each takes storage of up to the largest ring and
// copies the bytes the ring holds.
constexpr int kLayOuts = 4;

// The bytes every stream carries, repeated far enough that any run of up to the budget is
// one contiguous block: a stream's byte p is the pattern's byte p % kPeriod.
class Pattern {
public:
    const uint8_t* At(int64_t position, int64_t length) {
        const size_t end = static_cast<size_t>(position % kPeriod + length);
        if (end > bytes_.size()) {
            const size_t old = bytes_.size();
            bytes_.resize(std::max(end, 2 * old));
            for (size_t i = old; i < bytes_.size();) {
                const size_t from = i % kPeriod;
                const size_t run = std::min<size_t>(kPeriod - from, bytes_.size() - i);
                std::memcpy(&bytes_[i], &bytes_[from], run);
                i += run;
            }
        }
        return bytes_.data() + position % kPeriod;
    }

    Pattern() : bytes_(kPeriod) {
        uint32_t x = 0x9E3779B9u;
        for (uint8_t& b : bytes_) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = static_cast<uint8_t>(x >> 24);
        }
    }

private:
    std::vector<uint8_t> bytes_;
};

Pattern& SharedPattern() {
    static Pattern pattern;
    return pattern;
}

std::vector<uint8_t>& ReadBuffer() {
    static std::vector<uint8_t> buffer(kReadPiece);
    return buffer;
}

class Script {
public:
    Script(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Done() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    // A 24-bit mantissa shifted left by up to 31 bits, saturated at 2^32 - 1.
    int64_t Size() {
        int64_t mantissa = Byte();
        mantissa |= Byte() << 8;
        mantissa |= Byte() << 16;
        const int shift = Byte() & 31;
        return std::min<int64_t>(mantissa << shift, 0xFFFFFFFF);
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// A negative size from an input's size.
int64_t Negative(int64_t size) { return -1 - (size & 0xFFFF); }

// The size a read or a drain asks for (see kRead).
int64_t ReadSize(int64_t size, int flags, int64_t stored) {
    if (flags & 4) return Negative(size);
    return flags & 2 ? std::min(size, stored) : size;
}

// What the rings may hold at most: the largest ring, or one larger need an empty ring took.
struct Bound {
    int64_t largestEmptyNeed = 0;
    int64_t Capacity() const { return std::max<int64_t>(kMaxRingCapacity, largestEmptyNeed + kRingSlack); }
};

// Checks the ring against the model's count after any step.
void CheckRing(const RingBuffer& ring, int64_t stored, const Bound& bound) {
    Check(GetRingBufferDataLength(&ring) == stored);
    const int64_t free = GetRingBufferFreeSpace(&ring);
    Check(free >= 0);
    Check(stored + free <= bound.Capacity());
}

// What room for `needed` more bytes gives a ring holding `stored` bytes with `free` free:
// a ring with the room keeps it as it is; one without grows, but never past the largest
// size while it holds bytes, nor to a size no i32 counts. A negative need is refused.
enum class Growth { kRoom, kGrows, kRefused };

Growth ExpectGrowth(int64_t needed, int64_t stored, int64_t free) {
    if (needed < 0) return Growth::kRefused;
    if (free >= needed) return Growth::kRoom;
    const int64_t exact = needed + stored + kRingSlack;
    if (exact > INT32_MAX || (stored > 0 && exact > kMaxRingCapacity)) return Growth::kRefused;
    return Growth::kGrows;
}

// A growth's result against what was expected: only one that had to allocate may fail
// while an allocation fault is armed.
bool GrowthFailed(int result, Growth expected, bool mayFail) {
    if (expected == Growth::kRefused || (expected == Growth::kGrows && mayFail && result == -1)) {
        Check(result == -1);
        return true;
    }
    Check(result == 0);
    return false;
}

// The receiving side: a peer's framed stream and a caller that reads it.
struct Receiver {
    RingBuffer ring{};
    FrameReceiveState state{};
    Bound bound;
    std::deque<int64_t> queued;  // lengths of the messages the peer has not finished sending
    int headerSent = 0;          // header bytes of the front message on the wire
    int64_t payloadSent = 0;     // payload bytes of the front message on the wire
    int64_t delivered = 0;       // payload bytes given to the ring: the stream's position
    int64_t read = 0;            // payload bytes the caller took
    int64_t offset = 0;          // the stream's start in the pattern
    bool broken = false;         // a length was refused or a growth failed: no more bytes
    int64_t calls = 0;           // ReceiveFramedBytes calls so far

    int64_t Stored() const { return delivered - read; }

    // The receiver's state must tell where in the front message the wire stands.
    void CheckState() const {
        CheckRing(ring, Stored(), bound);
        if (broken) return;
        if (headerSent < kFrameHeaderSize) {
            Check(state.headerBytes == headerSent && state.remainder == 0);
        } else {
            Check(state.headerBytes == 0 && state.remainder == queued.front() - payloadSent);
            // The whole message has room before its payload arrives.
            Check(GetRingBufferFreeSpace(&ring) >= state.remainder);
        }
    }

    // The front message's header is out: a message without payload is done at once.
    void HeaderOut() {
        if (queued.front() != 0) return;
        queued.pop_front();
        headerSent = 0;
    }
    void PayloadOut(int64_t bytes) {
        payloadSent += bytes;
        delivered += bytes;
        if (payloadSent < queued.front()) return;
        queued.pop_front();
        headerSent = 0;
        payloadSent = 0;
    }

    // One ReceiveFramedBytes call of at most `piece` wire bytes; the bytes it gave. A header
    // that is refused or grows the ring ends the call, so the model knows the ring's room
    // for everything before it.
    int64_t DeliverOnce(int64_t piece, bool mayFail, int64_t* budget) {
        Pattern& pattern = SharedPattern();
        const int64_t front = queued.front();
        if (headerSent == kFrameHeaderSize && piece > kAssembly) {
            const int64_t take = std::min({piece, front - payloadSent, *budget});
            const uint8_t* bytes = pattern.At(offset + delivered, take);
            Check(ReceiveFramedBytes(&state, &ring, bytes, static_cast<int>(take)) == 0);
            *budget -= take;
            PayloadOut(take);
            return take;
        }
        static uint8_t assembly[kAssembly];
        const int64_t limit = std::min(piece, kAssembly);
        int64_t size = 0;
        int64_t free = GetRingBufferFreeSpace(&ring);
        Growth growth = Growth::kRoom;
        while (size < limit && !queued.empty() && *budget > 0) {
            const int64_t length = queued.front();
            if (headerSent < kFrameHeaderSize) {
                const int64_t take = std::min<int64_t>(kFrameHeaderSize - headerSent, limit - size);
                for (int64_t i = 0; i < take; ++i)
                    assembly[size + i] = static_cast<uint8_t>(static_cast<uint32_t>(length) >> (8 * (headerSent + i)));
                size += take;
                headerSent += static_cast<int>(take);
                if (headerSent < kFrameHeaderSize) break;
                growth = length > kMaxFrameLength ? Growth::kRefused : ExpectGrowth(length, Stored(), free);
                if (growth != Growth::kRefused) HeaderOut();
                if (growth != Growth::kRoom) break;
                continue;
            }
            const int64_t take = std::min({length - payloadSent, limit - size, *budget});
            std::memcpy(assembly + size, pattern.At(offset + delivered, take), static_cast<size_t>(take));
            size += take;
            free -= take;
            *budget -= take;
            PayloadOut(take);
        }
        if (size == 0) return 0;
        const int result = ReceiveFramedBytes(&state, &ring, assembly, static_cast<int>(size));
        broken = GrowthFailed(result, growth, mayFail);
        return size;
    }

    void Deliver(int64_t count, int64_t piece, bool mayFail, int64_t* budget) {
        while (count > 0 && !queued.empty() && !broken && *budget > 0) {
            if (++calls > kSmallPieceCalls) piece = std::max(piece, kAssembly);
            const int64_t given = DeliverOnce(std::min(count, piece), mayFail, budget);
            CheckState();
            if (given == 0) break;
            count -= given;
        }
    }

    // Room for `wanted` more bytes as a socket pass makes it (MakeRingRoom): flag 2 lets it
    // move much, flag 4 keeps a large ring from growing. A growth it begins moves its piece
    // steps & 7 times (each of 64 KiB times 1 + steps >> 3 & 7), and may stay under way for
    // the next steps, reads and deliveries; with steps & 64 a ring between messages is then
    // fitted (FitRingBuffer). No bytes are written: the room stays free.
    void MakeRoom(int64_t wanted, int flags, uint8_t steps, bool mayFail) {
        if (broken) return;
        wanted = std::clamp<int64_t>(wanted, 1, kMaxFrameLength);
        const int64_t free = GetRingBufferFreeSpace(&ring);
        const Growth growth = ExpectGrowth(wanted, Stored(), free);
        const bool wasGrowing = RingGrowing(&ring);
        const int room = MakeRingRoom(&ring, static_cast<int>(wanted), (flags & 2) != 0, (flags & 4) == 0);
        if (room == -1) {
            // Refused, or an allocation the armed fault failed: the ring stays as it was.
            Check(growth == Growth::kRefused || (growth == Growth::kGrows && mayFail));
            Check(GetRingBufferFreeSpace(&ring) == free && RingGrowing(&ring) == wasGrowing);
        } else {
            Check(room <= wanted && room <= GetRingBufferFreeSpace(&ring));
            Check(room == wanted || growth != Growth::kRoom);
        }
        // A growth begun here gives the room asked once its piece is in place.
        const bool began = !wasGrowing && RingGrowing(&ring);
        const int step = (64 << 10) * (1 + (steps >> 3 & 7));
        for (int i = 0; i < (steps & 7) && !ContinueRingGrowth(&ring, step); ++i) {
        }
        if (began && !RingGrowing(&ring)) Check(GetRingBufferFreeSpace(&ring) >= wanted);
        if ((steps & 64) && state.remainder == 0 && state.headerBytes == 0) FitRingBuffer(&ring);
    }

    void Read(int64_t size, bool peek) {
        std::vector<uint8_t>& out = ReadBuffer();
        if (size < 0 || size > Stored()) {
            Check(ReadRingBuffer(&ring, out.data(), static_cast<int>(std::min<int64_t>(size, INT32_MAX)), peek) == -1);
            return;
        }
        if (peek) size = std::min(size, kPeekSize);
        int64_t done = 0;
        do {
            const int64_t take = std::min(size - done, kReadPiece);
            Check(ReadRingBuffer(&ring, out.data(), static_cast<int>(take), peek) == 0);
            Check(std::memcmp(out.data(), SharedPattern().At(offset + read, take), static_cast<size_t>(take)) == 0);
            if (!peek) read += take;
            done += take;
        } while (done < size);
    }
};

// The sending side: what the caller queued, in order, and a socket that drains it.
struct Sender {
    RingBuffer ring{};
    Bound bound;
    struct Run {
        bool header;        // a message's 4-byte length, or payload bytes of the pattern
        int64_t value;      // the length, or the payload's stream position
        int64_t length;     // bytes of the run
        int64_t taken = 0;  // bytes already drained
    };
    std::deque<Run> queued;
    int64_t stored = 0;
    int64_t generated = 0;  // payload bytes queued so far: the stream's position
    int64_t offset = 0;

    void Send(int64_t length, bool framed, bool mayFail, int64_t* budget) {
        if (length < 0) {
            const uint8_t* bytes = SharedPattern().At(0, 0);
            const int result = framed ? AppendFramedMessage(&ring, bytes, static_cast<int>(length))
                                      : AppendRingBuffer(&ring, bytes, static_cast<int>(length));
            Check(result == -1);
            return;
        }
        length = std::min(length, *budget);
        const int64_t need = length + (framed ? kFrameHeaderSize : 0);
        const uint8_t* bytes = SharedPattern().At(offset + generated, length);
        const Growth growth = ExpectGrowth(need, stored, GetRingBufferFreeSpace(&ring));
        const int result = framed ? AppendFramedMessage(&ring, bytes, static_cast<int>(length))
                                  : AppendRingBuffer(&ring, bytes, static_cast<int>(length));
        if (GrowthFailed(result, growth, mayFail)) return;
        if (stored == 0) bound.largestEmptyNeed = std::max(bound.largestEmptyNeed, need);
        if (framed) queued.push_back({true, length, kFrameHeaderSize});
        queued.push_back({false, generated, length});
        generated += length;
        stored += need;
        *budget -= length;
    }

    // The next `size` bytes the model holds, into `expected`.
    void Expected(int64_t size, std::vector<uint8_t>* expected) const {
        expected->clear();
        for (const Run& run : queued) {
            if (static_cast<int64_t>(expected->size()) == size) break;
            const int64_t take = std::min(run.length - run.taken, size - static_cast<int64_t>(expected->size()));
            if (run.header) {
                for (int64_t i = 0; i < take; ++i)
                    expected->push_back(static_cast<uint8_t>(static_cast<uint32_t>(run.value) >> (8 * (run.taken + i))));
            } else {
                const uint8_t* bytes = SharedPattern().At(offset + run.value + run.taken, take);
                expected->insert(expected->end(), bytes, bytes + take);
            }
        }
    }

    void Take(int64_t size) {
        stored -= size;
        while (size > 0) {
            Run& run = queued.front();
            const int64_t take = std::min(run.length - run.taken, size);
            run.taken += take;
            size -= take;
            if (run.taken == run.length) queued.pop_front();
        }
        while (!queued.empty() && queued.front().length == 0) queued.pop_front();
    }

    void Drain(int64_t size, bool peek) {
        std::vector<uint8_t>& out = ReadBuffer();
        if (size < 0 || size > stored) {
            Check(ReadRingBuffer(&ring, out.data(), static_cast<int>(std::min<int64_t>(size, INT32_MAX)), peek) == -1);
            return;
        }
        if (peek) size = std::min(size, kPeekSize);
        static std::vector<uint8_t> expected;
        int64_t done = 0;
        do {
            const int64_t take = std::min(size - done, kReadPiece);
            Check(ReadRingBuffer(&ring, out.data(), static_cast<int>(take), peek) == 0);
            Expected(take, &expected);
            Check(static_cast<int64_t>(expected.size()) == take);
            Check(take == 0 || std::memcmp(out.data(), expected.data(), static_cast<size_t>(take)) == 0);
            if (!peek) Take(take);
            done += take;
        } while (done < size);
    }
};

// GrowRingBuffer on its own: a refused need keeps the ring, any other leaves room for it.
void Grow(RingBuffer* ring, Bound* bound, int64_t stored, int64_t needed, bool mayFail) {
    const Growth growth = ExpectGrowth(needed, stored, GetRingBufferFreeSpace(ring));
    if (GrowthFailed(GrowRingBuffer(ring, static_cast<int>(needed)), growth, mayFail)) return;
    Check(GetRingBufferFreeSpace(ring) >= needed);
    if (stored == 0) bound->largestEmptyNeed = std::max(bound->largestEmptyNeed, needed);
}

// Lays a ring out anew, as the socket calls may leave one: storage of `capacity` bytes (at
// least `least`, at most the largest ring) holding the ring's bytes in order from
// `offset` on, wrapping at its end. A failed allocation leaves the ring as it was.
void LayOut(RingBuffer* ring, int64_t capacity, int64_t offset, int64_t least) {
    capacity = std::clamp<int64_t>(capacity, std::max<int64_t>(least, 1), kMaxRingCapacity);
    if (least > capacity) return;
    auto* storage = static_cast<unsigned char*>(AllocMemory(static_cast<int>(capacity), __FILE_NAME__, __LINE__));
    if (storage == nullptr) return;
    const int stored = GetRingBufferDataLength(ring);
    const int start = static_cast<int>(offset % capacity);
    const int first = std::min(stored, static_cast<int>(capacity) - start);
    Check(ReadRingBuffer(ring, storage + start, first, 0) == 0);
    Check(ReadRingBuffer(ring, storage, stored - first, 0) == 0);
    FreeRingBuffer(ring);
    ring->storage = storage;
    ring->capacity = ring->reserved = static_cast<int>(capacity);
    ring->readPosition = start;
    ring->stored = stored;
    ring->writePosition = static_cast<int>((start + static_cast<int64_t>(stored)) % capacity);
}

}  // namespace

QZ_FUZZ_TARGET(NetRing)(const uint8_t* data, size_t size) {
    const int allocations = g_windowSystem.tracker.count;
    const int64_t baseBytes = g_windowSystem.tracker.totalSize;
    Script script(data, size);
    const int64_t seed = script.Byte();
    Receiver receiver;
    Sender sender;
    InitRingBuffer(&receiver.ring);
    InitRingBuffer(&sender.ring);
    receiver.offset = seed * 257;
    sender.offset = seed * 257 + kPeriod / 2;
    int64_t budget = kPayloadBudget;
    bool failNext = false;
    int hugeNeeds = 0;
    int layOuts = 0;
    while (!script.Done()) {
        const uint8_t op = script.Byte();
        const int flags = op >> 3;
        const bool mayFail = failNext;
        failNext = false;
        if (mayFail) ptest::FailCall("HeapAlloc");
        switch (op & 7) {
        case kQueueMessage:
            receiver.queued.push_back(script.Size());
            break;
        case kDeliver: {
            const int64_t count = script.Size();
            // Pieces of 1 to 16 bytes times a power of four.
            const uint8_t piece = script.Byte();
            const int64_t pieceSize = std::min<int64_t>((static_cast<int64_t>(piece & 15) + 1) << ((piece >> 4) * 2), 1LL << 30);
            receiver.Deliver(count, pieceSize, mayFail, &budget);
            break;
        }
        case kRead:
            receiver.Read(ReadSize(script.Size(), flags, receiver.Stored()), flags & 1);
            break;
        case kSend:
        case kSendMessage: {
            const int64_t length = script.Size();
            sender.Send(flags & 1 ? Negative(length) : length, (op & 7) == kSendMessage, mayFail, &budget);
            break;
        }
        case kDrain:
            sender.Drain(ReadSize(script.Size(), flags, sender.stored), flags & 1);
            break;
        case kGrow: {
            // Up to just past the largest ring: an empty ring takes such a need whole.
            int64_t needed = std::min<int64_t>(script.Size(), kMaxRingCapacity + (1 << 20));
            const int64_t largestNeed = kMaxRingCapacity - kRingSlack;
            if (needed > largestNeed && ++hugeNeeds > kHugeNeeds) needed = largestNeed;
            if (flags & 8) {
                const int64_t capacity = script.Size();
                const int64_t offset = script.Size();
                if (++layOuts <= kLayOuts) {
                    if (flags & 1) {
                        LayOut(&sender.ring, capacity, offset, sender.stored);
                    } else {
                        LayOut(&receiver.ring, capacity, offset, receiver.Stored() + receiver.state.remainder);
                    }
                }
            }
            if ((flags & 16) && !(flags & 1)) {
                receiver.MakeRoom(needed, flags, script.Byte(), mayFail);
                break;
            }
            if (flags & 4) {
                needed = INT32_MAX - needed % kRingSlack;
            } else if (flags & 2) {
                needed = Negative(needed);
            }
            if (flags & 1) {
                Grow(&sender.ring, &sender.bound, sender.stored, needed, mayFail);
            } else {
                Grow(&receiver.ring, &receiver.bound, receiver.Stored(), needed, mayFail);
            }
            break;
        }
        case kFailNextAllocation:
            failNext = true;
            break;
        }
        if (mayFail) ptest::ClearFaults();
        receiver.CheckState();
        CheckRing(sender.ring, sender.stored, sender.bound);
        // The two rings are all this input allocated.
        Check(g_windowSystem.tracker.totalSize - baseBytes <=
              receiver.bound.Capacity() + sender.bound.Capacity() + 2 * kRingSlack);
    }
    // Everything still held comes out as it was sent.
    receiver.Read(receiver.Stored(), false);
    sender.Drain(sender.stored, false);
    Check(GetRingBufferDataLength(&receiver.ring) == 0 && GetRingBufferDataLength(&sender.ring) == 0);
    FreeRingBuffer(&receiver.ring);
    FreeRingBuffer(&sender.ring);
    Check(g_windowSystem.tracker.count == allocations);
    return 0;
}

namespace {

// Scripts for the seeds.
class Writer {
public:
    explicit Writer(uint8_t seed) : bytes_(1, static_cast<char>(seed)) {}
    // A size must be below 2^24, or a multiple of a power of two below 2^24 times it.
    Writer& Op(Step step, int flags, int64_t size) {
        bytes_ += static_cast<char>(step | flags << 3);
        return Size(size);
    }
    Writer& Size(int64_t size) {
        int shift = 0;
        while (shift < 31 && (size >> shift) > 0xFFFFFF) ++shift;
        const int64_t mantissa = size >> shift;
        if (mantissa << shift != size) std::abort();
        for (int i = 0; i < 3; ++i) bytes_ += static_cast<char>(mantissa >> (8 * i));
        bytes_ += static_cast<char>(shift);
        return *this;
    }
    Writer& Queue(int64_t length) { return Op(kQueueMessage, 0, length); }
    Writer& Deliver(int64_t count, uint8_t piece) {
        Op(kDeliver, 0, count);
        bytes_ += static_cast<char>(piece);
        return *this;
    }
    Writer& Read(int64_t size, bool peek = false) { return Op(kRead, peek ? 1 : 0, size); }
    Writer& ReadAll() { return Op(kRead, 2, 0xFFFFFFLL << 8); }
    Writer& Send(int64_t size) { return Op(kSend, 0, size); }
    Writer& SendMessage(int64_t size) { return Op(kSendMessage, 0, size); }
    Writer& Drain(int64_t size, bool peek = false) { return Op(kDrain, peek ? 1 : 0, size); }
    Writer& DrainAll() { return Op(kDrain, 2, 0xFFFFFFLL << 8); }
    Writer& Grow(bool sendRing, int64_t needed, int kind = 0) { return Op(kGrow, (sendRing ? 1 : 0) | kind, needed); }
    // The ring laid out anew with storage of `capacity` bytes, its bytes from `offset` on;
    // then grown for `needed`.
    Writer& LayOut(bool sendRing, int64_t capacity, int64_t offset, int64_t needed = 0) {
        return Grow(sendRing, needed, 8).Size(capacity).Size(offset);
    }
    // Room for `wanted` made in the receive ring as a socket pass makes it (flags as
    // Receiver::MakeRoom's), with `steps` (the byte it takes).
    Writer& MakeRoom(int64_t wanted, int flags, uint8_t steps) {
        Grow(false, wanted, 16 | flags);
        bytes_ += static_cast<char>(steps);
        return *this;
    }
    // The same after laying the receive ring out anew (see LayOut).
    Writer& LayOutAndMakeRoom(int64_t capacity, int64_t offset, int64_t wanted, int flags, uint8_t steps) {
        Grow(false, wanted, 8 | 16 | flags).Size(capacity).Size(offset);
        bytes_ += static_cast<char>(steps);
        return *this;
    }
    Writer& FailNext() {
        bytes_ += static_cast<char>(kFailNextAllocation);
        return *this;
    }
    std::string Bytes() const { return bytes_; }

private:
    std::string bytes_;
};

constexpr int64_t kMiB = 1 << 20;
constexpr int64_t kKiB = 1 << 10;
// Piece bytes: 64 KiB pieces, 1 MiB pieces, and 3 bytes (headers split).
constexpr uint8_t kPiece64K = 0x3F + 0x10;  // 16 << 12
constexpr uint8_t kPiece1M = 0x0F + 0x80;   // 16 << 16
constexpr uint8_t kPiece3 = 0x02;

}  // namespace

QZ_FUZZ_SEEDS(NetRing) {
    const int64_t everything = 0xFFFFFF;  // as a wire count: more than any seed queues
    // The sizes below follow today's growth (a ring past 256 KiB works at 4 MiB + 1000
    // within a reservation of the largest ring, and doubles); the checks hold whatever the
    // growth is. A reservation is most of a run's time under the sanitizer, so each ring
    // goes through as many ways of growing as one reservation allows.
    return {
        // Small messages, empty ones too, split into 3-byte pieces and read and peeked as
        // they come; a length above the largest message ends the stream.
        Writer(0)
            .Queue(5).Queue(0).Queue(300).Queue(7).Deliver(200, kPiece3).Read(6).Read(3, true).Read(400)
            .Deliver(everything, kPiece3).Op(kRead, 4, 5).ReadAll().Read(1).Queue(70 * kMiB).Queue(9).Deliver(everything, kPiece3)
            .Bytes(),
        // The receive ring: new storage unwrapped and wrapped, the jump with wrapped bytes,
        // then within its reservation: unwrapped, wrapped moving the shorter head piece,
        // wrapped moving the shorter tail piece.
        Writer(1)
            .Queue(800).Deliver(everything, 0x1F).Read(700).Queue(1500).Deliver(everything, 0x2F)
            .Queue(1000).Deliver(everything, 0x2F).Read(2000).Queue(1500).Deliver(everything, 0x1F)
            .Queue(300 * kKiB).Deliver(everything, kPiece64K).ReadAll()
            .Queue(3 * kMiB).Deliver(everything, kPiece1M).Queue(2 * kMiB).Deliver(4, kPiece3)
            .Deliver(everything, kPiece64K)
            .Read(4 * kMiB + 512 * kKiB).Queue(3 * kMiB + 512 * kKiB).Deliver(everything, kPiece1M)
            .Queue(5 * kMiB).Deliver(4, kPiece3).Deliver(everything, kPiece1M)
            .Read(9 * kMiB - 100000).Queue(8 * kMiB).Deliver(everything, kPiece1M)
            .Queue(9 * kMiB).Deliver(4, kPiece3).Deliver(everything, kPiece1M).ReadAll()
            .Bytes(),
        // Bytes that end exactly at the ring's end when it grows.
        Writer(2)
            .Queue(3 * kMiB).Queue(kMiB + 1000).Deliver(everything, kPiece1M).Queue(1000)
            .Deliver(everything, kPiece64K).ReadAll()
            .Bytes(),
        // A failed allocation and refused needs keep the receive ring's bytes; an empty
        // ring takes one need past the largest ring, but none no i32 counts.
        Writer(3)
            .Queue(100 * kKiB).Deliver(everything, kPiece64K).Read(90 * kKiB).Queue(100 * kKiB)
            .Deliver(everything, kPiece64K).Queue(600 * kKiB).FailNext().Deliver(4, kPiece3)
            .Grow(false, 128 * kMiB).Grow(false, 5, 2).Grow(false, 0, 4).Read(50 * kKiB).ReadAll()
            .Grow(false, kMaxRingCapacity + 1000).Grow(false, 0, 4)
            .Bytes(),
        // The send ring: sends and framed messages drained in pieces and peeked, new
        // storage unwrapped and wrapped, a failed allocation that keeps the queue, the jump
        // on an empty ring, then within the reservation: wrapped moving the head piece,
        // wrapped moving the tail piece, unwrapped for a message of tens of megabytes; a
        // need past the largest ring is refused while bytes are queued (an empty ring's
        // growth is the same for both rings: the receive ring's seed above takes one).
        Writer(4)
            .Send(10).SendMessage(0).SendMessage(20).Drain(7).Send(3000).Drain(2000).SendMessage(5000)
            .Drain(5000).Send(3000).FailNext().Send(5000).Send(5000).Op(kSend, 1, 7).Op(kSendMessage, 1, 3)
            .Op(kDrain, 4, 2).Drain(9, true).DrainAll().Drain(1)
            .SendMessage(3 * kMiB).Drain(2 * kMiB + 512 * kKiB).Send(2 * kMiB).SendMessage(3 * kMiB)
            .Drain(5767176 - 100000).Send(4 * kMiB).SendMessage(5 * kMiB)
            .Drain(9537188 - kMiB).SendMessage(20 * kMiB).Grow(true, 128 * kMiB).DrainAll()
            .Grow(true, 0, 4).Grow(true, 3, 2).Send(kMiB).DrainAll()
            .Bytes(),
        // Wrapped growths stopped at the largest ring, in storage laid out near it. The
        // send ring of 120 MiB holds 9 MiB before its end and 9 after its start, more
        // than the room left after the old end: the head piece is split. The receive
        // ring is laid out in the middle of a message, which then arrives wrapped (7 MiB
        // each side of the end, the room after it 6 MiB); then a tail piece shorter than
        // the head moves to the new end.
        Writer(5)
            .LayOut(true, 120 * kMiB, 111 * kMiB).Send(18 * kMiB).Grow(true, 105 * kMiB).DrainAll()
            .Queue(14 * kMiB).Deliver(7 * kMiB, kPiece1M).LayOut(false, 122 * kMiB, 115 * kMiB)
            .Deliver(everything, kPiece1M).Grow(false, 109 * kMiB).ReadAll()
            .LayOut(true, 120 * kMiB, 118 * kMiB).Send(6 * kMiB).Grow(true, 115 * kMiB).DrainAll()
            .Bytes(),
        // Room as a socket pass makes it in a full wrapped ring: a growth begun, moving the
        // tail piece two steps, read past the tail (so it ends with nothing to move); then
        // one moving the head piece, a message delivered before it ends (which ends it
        // whole), and a fit between messages; a growth begun and never continued, read out.
        Writer(6)
            .Queue(4 * kMiB - 4).Deliver(everything, kPiece1M).LayOutAndMakeRoom(1, 3 * kMiB, kMiB, 2, 0x02)
            .Read(kMiB).MakeRoom(kMiB, 2, 0x40).ReadAll()
            .Queue(4 * kMiB - 4).Deliver(everything, kPiece1M).LayOutAndMakeRoom(1, kMiB, kMiB, 2, 0x0B)
            .Read(100000).Queue(kMiB).Deliver(everything, kPiece64K).MakeRoom(1000, 2, 0x40).ReadAll()
            .Queue(4 * kMiB - 4).Deliver(everything, kPiece1M).LayOutAndMakeRoom(1, 2 * kMiB, 300 * kKiB, 2, 0)
            .Read(50000, true).ReadAll()
            .Bytes(),
    };
}
