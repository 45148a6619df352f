// The network byte rings and the length framing of messages on buffers alone.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "QzWinFileAccess.h"
#include "QzWinLock.h"
#include "QzWinLog.h"
#include "QzWinMemory.h"
#include "QzWinNetRing.h"
#include "QzWinState.h"
#include "TempDir.h"
#include "platform/testing.h"

namespace QzWinNetRing_test {

namespace {

class RingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ptest::CaptureDebugOutput(true);
        FileAccessGetDir(g_windowSystem.startupDir);
        CreateLogFile();
        InitRingBuffer(&ring);
        ptest::TakeDebugOutput();
    }
    void TearDown() override {
        FreeRingBuffer(&ring);
        ptest::ResetControls();
    }
    std::string Read(int size, int peek = 0) {
        std::string out(static_cast<size_t>(size < 0 ? 0 : size), '\0');
        if (ReadRingBuffer(&ring, out.data(), size, peek) != 0) return "<refused>";
        return out;
    }
    // `count` bytes of a stream that repeats every 65521 bytes, from its byte `from` on: made
    // by copies, so that megabytes cost little under the sanitizers.
    static std::string Stream(int64_t from, int count) {
        constexpr int kPeriod = 65521;
        static const std::string pattern = [] {
            std::string bytes(static_cast<size_t>(kPeriod), '\0');
            for (int i = 0; i < kPeriod; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>(i * 131 >> 4);
            return bytes;
        }();
        std::string out;
        out.reserve(static_cast<size_t>(count));
        for (int64_t at = from % kPeriod; static_cast<int>(out.size()) < count; at = 0)
            out.append(pattern, static_cast<size_t>(at), std::min<size_t>(kPeriod - at, count - out.size()));
        return out;
    }
    static int LogCount(const std::string& log, const std::string& text) {
        int count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
        return count;
    }
    qztest::TempDir dir;
    RingBuffer ring;
};

TEST_F(RingTest, GrowsWithSlackAndMovesWrappedBytesToStart) {
    ASSERT_EQ(AppendRingBuffer(&ring, std::string(500, 'a').data(), 500), 0);
    EXPECT_EQ(ring.capacity, 1500);  // needed + stored + 1000
    ASSERT_EQ(AppendRingBuffer(&ring, std::string(1000, 'b').data(), 1000), 0);
    EXPECT_EQ(GetRingBufferFreeSpace(&ring), 0);
    EXPECT_EQ(Read(1000), std::string(500, 'a') + std::string(500, 'b'));
    // 900 bytes go in from the start of the storage, behind the 500 left at its end.
    std::string wrap;
    for (int i = 0; i < 900; ++i) wrap += static_cast<char>('A' + i % 26);
    ASSERT_EQ(AppendRingBuffer(&ring, wrap.data(), 900), 0);
    EXPECT_EQ(ring.capacity, 1500);
    EXPECT_EQ(ring.writePosition, 900);
    // 1400 stored and wrapped; 200 more grow the ring to twice its 1500, more than
    // 200 + 1400 + 1000.
    std::string more(200, 'z');
    ASSERT_EQ(AppendRingBuffer(&ring, more.data(), 200), 0);
    EXPECT_EQ(ring.capacity, 3000);
    EXPECT_EQ(ring.readPosition, 0);
    EXPECT_EQ(Read(500, 1), std::string(500, 'b'));  // peek keeps them
    EXPECT_EQ(Read(1600), std::string(500, 'b') + wrap + more);
    EXPECT_EQ(Read(1), "<refused>");
}

// A ring too small grows to the larger of twice its capacity and need + stored + 1000, at
// every size.
TEST_F(RingTest, GrowthAtLeastDoublesTheCapacity) {
    struct Case {
        int capacity, stored, added, grown;
    } cases[] = {
        {1000, 900, 200, 2100},  // the exact need is the larger
        {1500, 1400, 200, 3000},
        {1500, 100, 200, 1500},  // it fits: no growth
        {0, 0, 10, 1010},
        {200 << 10, 100 << 10, 150 << 10, 400 << 10},  // past 256 KiB too
        {300 << 10, 300 << 10, 1, 600 << 10},  // holding more: it doubles
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        RingBuffer r;
        InitRingBuffer(&r);
        if (c.capacity > 0) r.storage = static_cast<unsigned char*>(AllocMemory(c.capacity, __FILE_NAME__, __LINE__));
        r.capacity = c.capacity;
        r.stored = c.stored;
        r.writePosition = c.stored;
        ASSERT_EQ(GrowRingBuffer(&r, c.added), 0);
        EXPECT_EQ(r.capacity, c.grown);
        FreeRingBuffer(&r);
    }
    // Messages that pile up unread cost a growth each doubling, not one each.
    const std::string message = std::string(65536, 'm');
    int growths = 0;
    for (int i = 0; i < 256; ++i) {
        const int before = ring.capacity;
        ASSERT_EQ(AppendRingBuffer(&ring, message.data(), 65536), 0);
        if (ring.capacity != before) ++growths;
    }
    EXPECT_LE(growths, 9);  // 66536 bytes, then doublings to 17 MB
    EXPECT_EQ(GetRingBufferDataLength(&ring), 256 * 65536);
}

// A ring's storage is what its capacity needs, at every size: nothing is reserved for sizes
// it has not reached (a reservation counts against the address space and the commit
// limit). Bytes wrapped in either proportion come out in order after a growth, and a ring
// that empties past the working size gives its storage back.
TEST_F(RingTest, StorageFollowsTheCapacityAndWrappedBytesSurviveGrowth) {
    struct Case {
        const char* name;
        int tailQuarters;  // quarters of the ring left before its end when it fills
    } cases[] = {{"a long tail piece", 3}, {"a long head piece", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RingBuffer r;
        InitRingBuffer(&r);
        std::string bytes(300 << 10, '\0');
        ASSERT_EQ(AppendRingBuffer(&r, bytes.data(), static_cast<int>(bytes.size())), 0);
        EXPECT_EQ(r.reserved, r.capacity);
        const int capacity = r.capacity;
        ASSERT_LT(capacity, 2 * (300 << 10) + kRingSlack);
        ASSERT_EQ(ReadRingBuffer(&r, bytes.data(), static_cast<int>(bytes.size()), 0), 0);
        r.readPosition = r.writePosition = capacity - c.tailQuarters * (capacity / 4);
        std::string stream(static_cast<size_t>(capacity), '\0');
        for (size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<char>(i * 7 + i / 251);
        ASSERT_EQ(AppendRingBuffer(&r, stream.data(), capacity), 0);
        ASSERT_EQ(r.capacity, capacity);
        ASSERT_EQ(AppendRingBuffer(&r, "!", 1), 0);
        EXPECT_EQ(r.capacity, 2 * capacity);
        EXPECT_EQ(r.reserved, r.capacity);
        std::string out(static_cast<size_t>(capacity) + 1, '\0');
        ASSERT_EQ(ReadRingBuffer(&r, out.data(), capacity + 1, 0), 0);
        EXPECT_TRUE(out == stream + "!");
        RewindEmptyRingBuffer(&r);
        EXPECT_NE(r.storage, nullptr);  // small storage stays for the next bytes
        FreeRingBuffer(&r);
    }
    std::string peak(5 << 20, 'p');
    ASSERT_EQ(AppendRingBuffer(&ring, peak.data(), static_cast<int>(peak.size())), 0);
    ASSERT_EQ(ReadRingBuffer(&ring, peak.data(), static_cast<int>(peak.size()), 0), 0);
    RewindEmptyRingBuffer(&ring);
    EXPECT_EQ(ring.storage, nullptr);
    EXPECT_EQ(ring.capacity, 0);
    ASSERT_EQ(AppendRingBuffer(&ring, "again", 5), 0);
    EXPECT_EQ(Read(5), "again");
}

// Doubling stops at the largest ring, and a need past it is refused while bytes are
// stored: no ring that holds data grows beyond one message of the largest size on top of
// the bound, whatever is asked of it. An empty ring copies nothing and takes any one need.
TEST_F(RingTest, GrowthDoublesUpToTheLargestRingAndNoFurther) {
    struct Case {
        const char* name;
        int capacity, stored, added;
        int grown;  // -1: refused, the ring unchanged
    } cases[] = {
        {"doubling would pass it", 80 << 20, 1 << 20, 80 << 20, kMaxRingCapacity},
        {"exactly the largest", 0, 0, kMaxRingCapacity - kRingSlack, kMaxRingCapacity},
        {"a byte past it, empty", 0, 0, kMaxRingCapacity - kRingSlack + 1, kMaxRingCapacity + 1},
        {"a byte past it with a byte stored", 1000, 1, kMaxRingCapacity - kRingSlack, -1},
        {"past it with bytes stored", 1 << 20, 1 << 20, kMaxRingCapacity - kRingSlack, -1},
        {"past what an int counts, empty", 0, 0, INT_MAX - kRingSlack + 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RingBuffer r;
        InitRingBuffer(&r);
        if (c.capacity > 0) r.storage = static_cast<unsigned char*>(AllocMemory(c.capacity, __FILE_NAME__, __LINE__));
        r.capacity = c.capacity;
        r.stored = c.stored;
        unsigned char* storage = r.storage;
        EXPECT_EQ(GrowRingBuffer(&r, c.added), c.grown == -1 ? -1 : 0);
        EXPECT_EQ(r.capacity, c.grown == -1 ? c.capacity : c.grown);
        if (c.grown == -1) {
            EXPECT_EQ(r.storage, storage);
        }
        FreeRingBuffer(&r);
    }
    ptest::TakeDebugOutput();
}

// Byte p of a stream is StreamBytes(p)[0], and a run of up to kStreamRun bytes from p is
// contiguous there. The period is prime, so it never lines up with a ring's size or a
// piece's: a byte moved to the wrong place shows.
constexpr int kStreamPeriod = 65521;
constexpr int kStreamRun = 16 << 20;
const unsigned char* StreamBytes(int64_t position) {
    static const std::vector<unsigned char> bytes = [] {
        std::vector<unsigned char> made(kStreamPeriod + kStreamRun);
        for (size_t i = 0; i < made.size(); ++i) {
            const size_t p = i % kStreamPeriod;
            made[i] = static_cast<unsigned char>(p * 7 + p / 251);
        }
        return made;
    }();
    return bytes.data() + position % kStreamPeriod;
}

// A ring as a connection's calls may leave it: storage of exactly `capacity` bytes holding
// the stream's first `stored` bytes from `read` on, wrapping at the end.
void LayRing(RingBuffer* r, int capacity, int read, int stored) {
    InitRingBuffer(r);
    r->storage = static_cast<unsigned char*>(AllocMemory(capacity, __FILE_NAME__, __LINE__));
    ASSERT_NE(r->storage, nullptr);
    r->capacity = r->reserved = capacity;
    r->readPosition = read;
    r->stored = stored;
    r->writePosition = static_cast<int>((static_cast<int64_t>(read) + stored) % capacity);
    for (int64_t done = 0; done < stored;) {
        const int64_t at = (read + done) % capacity;
        const int64_t take = std::min({static_cast<int64_t>(stored) - done, capacity - at, int64_t{kStreamRun}});
        std::memcpy(r->storage + at, StreamBytes(done), static_cast<size_t>(take));
        done += take;
    }
}

// Appends the stream's bytes [from, from + count) in runs.
void AppendStream(RingBuffer* r, int64_t from, int64_t count) {
    for (int64_t done = 0; done < count;) {
        const int take = static_cast<int>(std::min(count - done, int64_t{kStreamRun}));
        ASSERT_EQ(AppendRingBuffer(r, StreamBytes(from + done), take), 0);
        done += take;
    }
}

// Takes `count` bytes out; they must be the stream's bytes from `from` on.
void ExpectStream(RingBuffer* r, int64_t from, int64_t count) {
    static std::vector<unsigned char> out(kStreamRun);
    for (int64_t done = 0; done < count;) {
        const int take = static_cast<int>(std::min(count - done, int64_t{kStreamRun}));
        ASSERT_EQ(ReadRingBuffer(r, out.data(), take, 0), 0);
        ASSERT_EQ(std::memcmp(out.data(), StreamBytes(from + done), static_cast<size_t>(take)), 0)
            << "in the " << take << " bytes from stream byte " << from + done;
        done += take;
    }
}

// Wrapped rings past 64 MiB grow within their storage and keep every byte in order, where
// the growth stops at the largest ring and the room after the old end is short of the head
// piece (the bytes from the storage's start). Only the shorter of the two pieces moves.
// Each ring is laid out directly, as the socket calls leave one, and after the growth takes
// what it was grown for, so the room it reports is real.
TEST_F(RingTest, WrappedRingsNearTheLargestGrowInTheirStorageAndKeepEveryByte) {
    constexpr int M = 1 << 20;
    constexpr int kRoomAt100 = kMaxRingCapacity - 100 * M;  // after the old end at 100 MiB
    enum Operation { kGrow, kAppend, kGrowFailing };
    struct Case {
        const char* name;
        int capacity, read, stored;
        Operation operation;
        int added;    // the need, or the bytes appended
        int grown;    // the capacity after; the old one when refused
        int readAfter;  // where the oldest byte is after
    } cases[] = {
        {"a ring of 100 MiB holding 60 wrapped, grown by 50", 100 * M, 70 * M, 60 * M, kGrow, 50 * M,
         kMaxRingCapacity, 70 * M},
        {"the head piece fills the room after the old end exactly", 100 * M, 100 * M - (60 * M - kRoomAt100), 60 * M,
         kGrow, 50 * M, kMaxRingCapacity, 100 * M - (60 * M - kRoomAt100)},
        {"the head piece a byte longer than that room", 100 * M, 100 * M - (60 * M - kRoomAt100 - 1), 60 * M, kGrow,
         50 * M, kMaxRingCapacity, 100 * M - (60 * M - kRoomAt100 - 1)},
        {"the tail piece shorter: it moves to the new end", 100 * M, 80 * M, 60 * M, kGrow, 50 * M, kMaxRingCapacity,
         kMaxRingCapacity - 20 * M},
        {"the oldest byte's position not yet wrapped to the start", 100 * M, 100 * M, 60 * M, kGrow, 50 * M,
         kMaxRingCapacity, 0},
        {"full at 100 MiB, a byte more", 100 * M, 40 * M, 100 * M, kGrow, 1, kMaxRingCapacity, 40 * M},
        {"2000 bytes short of the largest, growing to it", kMaxRingCapacity - 2000, 64 * M,
         kMaxRingCapacity - 7000, kGrow, 6000, kMaxRingCapacity, 64 * M},
        {"an append that grows a wrapped ring to the largest", 100 * M, 50 * M, 90 * M, kAppend, 16 * M,
         kMaxRingCapacity, 50 * M},
        {"a half-full ring that would wrap grows first", 100 * M, 20 * M, 70 * M, kAppend, 16 * M, kMaxRingCapacity,
         20 * M},
        {"at the largest a half-full ring wraps", kMaxRingCapacity, 40 * M, 80 * M, kAppend, 16 * M,
         kMaxRingCapacity, 40 * M},
        {"past the largest: refused", kMaxRingCapacity - 1, 60 * M, kMaxRingCapacity - 1, kGrow, 1,
         kMaxRingCapacity - 1, 60 * M},
        {"the storage cannot grow: it stays, with its bytes", 100 * M, 70 * M, 60 * M, kGrowFailing, 50 * M, 100 * M,
         70 * M},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RingBuffer r;
        LayRing(&r, c.capacity, c.read, c.stored);
        const unsigned char* storage = r.storage;
        const bool refused = c.grown == c.capacity && GetRingBufferFreeSpace(&r) < c.added;
        if (c.operation == kGrowFailing) ptest::FailCall("HeapAlloc");
        if (c.operation == kAppend) {
            ASSERT_EQ(AppendRingBuffer(&r, StreamBytes(c.stored), c.added), 0);
        } else {
            ASSERT_EQ(GrowRingBuffer(&r, c.added), refused ? -1 : 0);
        }
        ptest::ClearFaults();
        EXPECT_EQ(r.capacity, c.grown);
        EXPECT_EQ(r.reserved, r.capacity);
        EXPECT_EQ(r.readPosition, c.readAfter);
        if (refused) {
            EXPECT_EQ(r.storage, storage);
        }
        int64_t stored = c.stored;
        if (c.operation == kAppend) {
            stored += c.added;
        } else if (!refused) {
            AppendStream(&r, stored, c.added);  // the room it was grown for
            stored += c.added;
            EXPECT_EQ(r.capacity, c.grown);
        }
        ASSERT_EQ(GetRingBufferDataLength(&r), stored);
        ExpectStream(&r, 0, stored);
        FreeRingBuffer(&r);
    }
    ptest::TakeDebugOutput();
}

// An empty ring takes one need past the largest, and then holds bytes up to that capacity:
// counts and positions past half of what an i32 counts add up without overflow, an
// append wraps at the end (the growth it would try first passes the largest ring), and a
// further need past the largest is refused, the ring unchanged. Only the storage's ends
// are touched, so its pages cost nothing.
TEST_F(RingTest, ARingPastAGigabyteWrapsAndCountsWithoutOverflow) {
    constexpr int kCapacity = 1536 << 20;
    constexpr int kStored = 1200 << 20;  // twice this passes 2^31
    ASSERT_EQ(GrowRingBuffer(&ring, kCapacity - kRingSlack), 0);
    ASSERT_EQ(ring.capacity, kCapacity);
    ring.readPosition = kCapacity - kStored - 1000;
    ring.writePosition = kCapacity - 1000;
    ring.stored = kStored;  // as the socket calls count what they put in
    ASSERT_EQ(AppendRingBuffer(&ring, StreamBytes(0), 3000), 0);
    EXPECT_EQ(ring.capacity, kCapacity);
    EXPECT_EQ(ring.writePosition, 2000);
    EXPECT_EQ(GetRingBufferDataLength(&ring), kStored + 3000);
    unsigned char* storage = ring.storage;
    EXPECT_EQ(GrowRingBuffer(&ring, kCapacity), -1);
    EXPECT_EQ(ring.storage, storage);
    EXPECT_EQ(ring.capacity, kCapacity);
    // The caller took all but the last 3000 bytes; they come out across the end.
    ring.readPosition = kCapacity - 1000;
    ring.stored = 3000;
    ExpectStream(&ring, 0, 3000);
    ptest::TakeDebugOutput();
}

// A ring takes no lock of its own: a message thread that receives a framed stream into it
// and a caller that reads it, each holding the library lock for each call, pass every byte
// in order while the ring grows, wraps and starts again when emptied (ThreadSanitizer
// shows any state they share outside the lock).
TEST_F(RingTest, ThreadsHoldingTheLibraryLockShareARing) {
    std::vector<unsigned char> wire;
    int64_t payload = 0;
    for (int i = 0; i < 24; ++i) {
        const int length = 1024 << (i % 12);  // 1 KiB to 2 MiB
        unsigned char header[kFrameHeaderSize];
        EncodeFrameHeader(static_cast<uint32_t>(length), header);
        wire.insert(wire.end(), header, header + kFrameHeaderSize);
        wire.insert(wire.end(), StreamBytes(payload), StreamBytes(payload) + length);
        payload += length;
    }
    std::atomic<bool> refused{false};
    std::atomic<bool> sent{false};
    std::thread messageThread([&] {
        FrameReceiveState state{};
        for (size_t at = 0; at < wire.size() && !refused; at += 65536) {
            const int piece = static_cast<int>(std::min<size_t>(65536, wire.size() - at));
            EnterLibraryLock();
            if (ReceiveFramedBytes(&state, &ring, wire.data() + at, piece) != 0) refused = true;
            LeaveLibraryLock();
        }
        sent = true;
    });
    std::vector<unsigned char> out(1 << 20);
    int64_t read = 0;
    bool inOrder = true;
    // Until every byte is read, or the message thread is done and nothing is left.
    while (read < payload && inOrder && !refused) {
        const bool done = sent;
        EnterLibraryLock();
        const int take = std::min(GetRingBufferDataLength(&ring), static_cast<int>(out.size()));
        const bool taken = ReadRingBuffer(&ring, out.data(), take, 0) == 0;
        RewindEmptyRingBuffer(&ring);
        LeaveLibraryLock();
        inOrder = taken && std::memcmp(out.data(), StreamBytes(read), static_cast<size_t>(take)) == 0;
        read += take;
        if (take > 0) continue;
        if (done) break;
        std::this_thread::yield();
    }
    refused = refused || !inOrder;  // the message thread stops early
    messageThread.join();
    EXPECT_TRUE(inOrder) << "before stream byte " << read;
    EXPECT_EQ(read, payload);
}

// A receiver's room: a large ring whose bytes wrap gives the free room it has rather than
// grow and move megabytes; once full, it grows only when the writer may move that much,
// and gives nothing otherwise. A small ring, or one in one piece, grows as GrowRingBuffer
// does; later in its call, a large one does not grow at all. Touching the room a receiver
// is about to fill changes no stored byte, wrapped or not.
TEST_F(RingTest, ARoomForAReceiverMovesMegabytesOnlyWhenTheWriterMay) {
    constexpr int kLarge = 8 << 20;
    // Fills the ring to `stored` bytes that wrap at `readAt`, and returns them in order.
    auto wrapped = [&](int capacity, int readAt, int stored) {
        FreeRingBuffer(&ring);
        EXPECT_EQ(GrowRingBuffer(&ring, capacity - kRingSlack), 0);
        EXPECT_EQ(ring.capacity, capacity);
        const std::string skipped(static_cast<size_t>(readAt), 's');
        EXPECT_EQ(AppendRingBuffer(&ring, skipped.data(), readAt), 0);
        EXPECT_EQ(Read(readAt), skipped);
        const std::string bytes = Stream(readAt, stored);
        EXPECT_EQ(AppendRingBuffer(&ring, bytes.data(), stored), 0);
        EXPECT_EQ(ring.capacity, capacity);
        return bytes;
    };
    const struct Case {
        const char* name;
        int capacity, readAt, stored, wanted;
        bool mayMoveMuch;
        int room;      // what MakeRingRoom gives
        bool grows;
        bool mayGrow = true;  // false: later in its call, when a large ring does not grow
        int steps = 0;        // of 64 KiB, that a growth begun takes to move its piece
    } cases[] = {
        {"room enough", kLarge, kLarge / 2, kLarge / 4, 256 << 10, false, 256 << 10, false},
        {"wrapped, a little room left", kLarge, kLarge / 2, kLarge - 1000, 256 << 10, true, 1000, false},
        {"wrapped and full, the writer may not move much", kLarge, kLarge / 2, kLarge, 256 << 10, false, 0, false},
        {"wrapped and full, the writer may", kLarge, kLarge / 2, kLarge, 256 << 10, true, 0, true, true, kLarge / 2 / (64 << 10)},
        {"wrapped with the shorter piece at the end", kLarge, kLarge - (1 << 20), kLarge, 256 << 10, true, 0, true, true, 16},
        {"wrapped by a little and full: a cheap move", kLarge, kLarge - 1000, kLarge, 256 << 10, false, 256 << 10, true},
        {"in one piece and full", kLarge, 0, kLarge, 256 << 10, false, 256 << 10, true},
        {"small and full", 64 << 10, 1000, 64 << 10, 4096, false, 4096, true},
        {"in one piece and full, later in its call", kLarge, 0, kLarge, 256 << 10, true, 0, false, false},
        {"small and full, later in its call", 64 << 10, 1000, 64 << 10, 4096, true, 4096, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = wrapped(c.capacity, c.readAt, c.stored);
        int room = MakeRingRoom(&ring, c.wanted, c.mayMoveMuch, c.mayGrow);
        EXPECT_EQ(room, c.room);
        // A growth that moves megabytes into fresh storage is begun: the piece moves a step
        // at a time, and the room comes once it has.
        EXPECT_EQ(RingGrowing(&ring), c.steps > 0);
        int steps = 0;
        while (!ContinueRingGrowth(&ring, 64 << 10)) ++steps;
        EXPECT_EQ(steps + (c.steps > 0), c.steps);
        if (c.steps > 0) {
            EXPECT_EQ(ring.capacity, ring.reserved);
            room = MakeRingRoom(&ring, c.wanted, c.mayMoveMuch, false);
            EXPECT_EQ(room, c.wanted);
        }
        EXPECT_EQ(ring.capacity > c.capacity, c.grows);
        EXPECT_GE(GetRingBufferFreeSpace(&ring), room);
        TouchRingRoom(&ring, 0, room / 2);
        TouchRingRoom(&ring, room / 2, room - room / 2);
        EXPECT_EQ(ring.stored, c.stored);
        EXPECT_TRUE(Read(c.stored) == bytes);
    }
    EXPECT_EQ(MakeRingRoom(&ring, 0, true, true), 0);
}

// Between the steps of a growth under way the connection goes on: the caller reads, the
// writer fills the room reads free, a close drops the newest bytes and new ones come in
// their place, the ring empties. Every byte comes out in order, the growth ends at its
// capacity, and each step copies at most what it was given.
TEST_F(RingTest, AGrowthUnderWayKeepsEveryByteWhateverComesBetweenItsSteps) {
    constexpr int kCapacity = 4 << 20;
    constexpr int kStep = 64 << 10;
    constexpr int kHead = kCapacity / 2 - 4096;
    constexpr int kTail = kCapacity - (1 << 20);
    int64_t next = 0;  // the stream's next byte
    std::string expected;
    // The writer's way into the ring: at the write position, into the room it was given.
    const auto write = [&](int count) {
        const std::string bytes = Stream(next, count);
        next += count;
        WrapRingBufferPositions(&ring);
        const int first = std::min(count, ring.capacity - ring.writePosition);
        std::memcpy(ring.storage + ring.writePosition, bytes.data(), static_cast<size_t>(first));
        std::memcpy(ring.storage, bytes.data() + first, static_cast<size_t>(count - first));
        ring.writePosition = first < count ? count - first : ring.writePosition + count;
        ring.stored += count;
        expected += bytes;
    };
    const auto read = [&](int count) {
        EXPECT_TRUE(Read(count) == expected.substr(0, static_cast<size_t>(count)));
        expected.erase(0, static_cast<size_t>(count));
    };
    const auto drop = [&](int count) {
        DropRingBufferTail(&ring, count);
        expected.resize(expected.size() - static_cast<size_t>(count));
    };
    const struct Case {
        const char* name;
        int readAt;                 // where the full ring's bytes begin
        int stepsBefore;            // steps of the growth before the events
        std::vector<int> events;    // > 0 reads so many, < 0 drops, then writes as many back
    } cases[] = {
        // Read from kHead on: the head, the shorter piece, moves; from kTail on, the tail.
        {"the head moves, nothing between", kHead, 0, {}},
        {"the tail moves, nothing between", kTail, 0, {}},
        {"the head moves, reads and writes between", kHead, 5, {100000, 300000}},
        {"the tail moves, reads and writes between", kTail, 5, {100000, 300000}},
        {"the head moves, a drop past what moved and new bytes", kHead, 20, {-(1 << 20)}},
        {"the head moves, a drop of the whole head and new bytes", kHead, 3, {-kHead}},
        {"the tail moves, a drop into the tail and new bytes", kTail, 3, {-(kTail + 5000)}},
        {"the tail is read before it moved", kTail, 3, {kCapacity - kTail}},
        {"the head moves, the tail is read and new bytes come", kHead, 30, {kCapacity - kHead}},
        {"everything is read", kHead, 2, {kCapacity}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreeRingBuffer(&ring);
        expected.clear();
        ASSERT_EQ(GrowRingBuffer(&ring, kCapacity - kRingSlack), 0);
        ASSERT_EQ(ring.capacity, kCapacity);
        write(c.readAt);
        read(c.readAt);
        write(kCapacity);
        ASSERT_EQ(MakeRingRoom(&ring, kStep, true, true), 0);
        ASSERT_TRUE(RingGrowing(&ring));
        const int grownTo = ring.reserved;
        for (int i = 0; i < c.stepsBefore; ++i) ASSERT_FALSE(ContinueRingGrowth(&ring, kStep));
        for (const int event : c.events) {
            if (event > 0) {
                read(event);
                write(MakeRingRoom(&ring, event, true, true));
            } else {
                drop(-event);
                write(MakeRingRoom(&ring, -event, true, true));
            }
            RewindEmptyRingBuffer(&ring);
        }
        int steps = 0;
        while (!ContinueRingGrowth(&ring, kStep)) ASSERT_LT(++steps, kCapacity / kStep);
        EXPECT_EQ(ring.capacity, grownTo);
        EXPECT_EQ(ring.reserved, grownTo);
        write(MakeRingRoom(&ring, kStep, true, true));
        EXPECT_EQ(ring.stored, static_cast<int>(expected.size()));
        read(ring.stored);
    }
}

// A ring that holds far less than its storage gives the rest back where the storage lies,
// its bytes moved to the start, whose pages it has had: no new storage's pages to take.
// Only bytes of a growth under way that wrap with their pieces too close go to new storage.
TEST_F(RingTest, AFittedRingKeepsItsBytesAndGivesTheRestOfItsStorageBack) {
    constexpr int kCapacity = 8 << 20;
    const struct Case {
        const char* name;
        int readAt, stored;
        bool inPlace;
        int readDuringGrowth = 0;  // > 0: a growth under way, and a read of so many bytes
    } cases[] = {
        {"in one piece at the start", 0, 1 << 20, true},
        {"in one piece past the middle", kCapacity - (2 << 20), 1 << 20, true},
        {"in one piece overlapping its new place", 1000, 3 << 20, true},
        {"wrapped, the tail short", kCapacity - 1000, 2 << 20, true},
        {"wrapped, the head short", kCapacity - (2 << 20), (2 << 20) + 1000, true},
        {"growing, wrapped past the middle", kCapacity / 2, kCapacity, false, 100000},
        {"growing, wrapped at the end", kCapacity - (1 << 20), kCapacity, true, 5 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreeRingBuffer(&ring);
        // Grown from small, as a connection's ring grows: its storage is then the heap's
        // mapping, which shrinks where it lies whatever the C heap beneath does.
        ASSERT_EQ(GrowRingBuffer(&ring, 100000), 0);
        ASSERT_EQ(GrowRingBuffer(&ring, kCapacity - kRingSlack), 0);
        ASSERT_EQ(ring.capacity, kCapacity);
        const std::string skipped(static_cast<size_t>(c.readAt), 's');
        ASSERT_EQ(AppendRingBuffer(&ring, skipped.data(), c.readAt), 0);
        Read(c.readAt);
        std::string bytes = Stream(0, c.stored);
        ASSERT_EQ(AppendRingBuffer(&ring, bytes.data(), c.stored), 0);
        ASSERT_EQ(ring.capacity, kCapacity);
        if (c.readDuringGrowth > 0) {
            ASSERT_EQ(MakeRingRoom(&ring, 1000, true, true), 0);
            ASSERT_TRUE(RingGrowing(&ring));
            EXPECT_TRUE(Read(c.readDuringGrowth) == bytes.substr(0, static_cast<size_t>(c.readDuringGrowth)));
            bytes.erase(0, static_cast<size_t>(c.readDuringGrowth));
        }
        const unsigned char* before = ring.storage;
        const int stored = ring.stored;
        FitRingBuffer(&ring);
        EXPECT_EQ(ring.reserved, stored + kRingSlack);
        EXPECT_EQ(ring.capacity, ring.reserved);
        EXPECT_EQ(ring.storage == before, c.inPlace);
        EXPECT_TRUE(Read(stored, 1) == bytes);
        // It goes on as a ring: more bytes after them, then all of them in order.
        ASSERT_EQ(AppendRingBuffer(&ring, "tail", 4), 0);
        EXPECT_TRUE(Read(stored + 4) == bytes + "tail");
    }
}

TEST_F(RingTest, ReadsAndPeeksAcrossTheEndInOrder) {
    AppendRingBuffer(&ring, std::string(500, '.').data(), 500);
    AppendRingBuffer(&ring, std::string(995, '.').data(), 995);
    Read(1495);
    AppendRingBuffer(&ring, "0123456789", 10);  // 5 bytes to the end, 5 from the start
    EXPECT_EQ(ring.capacity, 1500);
    EXPECT_EQ(ring.writePosition, 5);
    EXPECT_EQ(Read(7, 1), "0123456");
    EXPECT_EQ(GetRingBufferDataLength(&ring), 10);
    EXPECT_EQ(Read(11), "<refused>");
    EXPECT_EQ(GetRingBufferDataLength(&ring), 10);
    EXPECT_EQ(Read(10), "0123456789");
    EXPECT_EQ(Read(-1), "<refused>");
}

TEST_F(RingTest, FailedGrowthKeepsStorageAndBytesAndIsLogged) {
    AppendRingBuffer(&ring, "abc", 3);
    unsigned char* storage = ring.storage;
    ptest::TakeDebugOutput();
    EXPECT_EQ(GrowRingBuffer(&ring, INT_MAX - 10), -1);
    ptest::FailCall("HeapAlloc");
    EXPECT_EQ(GrowRingBuffer(&ring, 5000), -1);
    // A message may be going out from these bytes: they stay where they were.
    EXPECT_EQ(ring.storage, storage);
    EXPECT_EQ(Read(3, 1), "abc");
    EXPECT_EQ(LogCount(ptest::TakeDebugOutput(), "リングバッファの再確保に失敗しました(確保しようとしたサイズ "), 2);
    EXPECT_EQ(AppendRingBuffer(&ring, "x", -5), -1);
    EXPECT_NE(ptest::TakeDebugOutput().find("リングバッファへのデータの追加に失敗しました(追加する長さ -5 byte)"),
              std::string::npos);
    EXPECT_EQ(Read(3), "abc");
}

TEST_F(RingTest, FramedMessagesSplitAnyWayArriveAsOneStream) {
    RingBuffer wire;
    InitRingBuffer(&wire);
    ASSERT_EQ(AppendFramedMessage(&wire, "hello", 5), 0);
    ASSERT_EQ(AppendFramedMessage(&wire, "", 0), 0);
    ASSERT_EQ(AppendFramedMessage(&wire, "goodbye", 7), 0);
    std::vector<unsigned char> bytes(static_cast<size_t>(GetRingBufferDataLength(&wire)));
    ReadRingBuffer(&wire, bytes.data(), static_cast<int>(bytes.size()), 0);
    FreeRingBuffer(&wire);
    const unsigned char header[4] = {5, 0, 0, 0};
    ASSERT_EQ(std::memcmp(bytes.data(), header, 4), 0);
    for (size_t split = 1; split < bytes.size(); ++split) {
        SCOPED_TRACE(split);
        RingBuffer in;
        InitRingBuffer(&in);
        FrameReceiveState state{};
        ASSERT_EQ(ReceiveFramedBytes(&state, &in, bytes.data(), static_cast<int>(split)), 0);
        ASSERT_EQ(ReceiveFramedBytes(&state, &in, bytes.data() + split, static_cast<int>(bytes.size() - split)), 0);
        EXPECT_EQ(state.remainder, 0);
        EXPECT_EQ(state.headerBytes, 0);
        char out[12];
        ASSERT_EQ(ReadRingBuffer(&in, out, 12, 0), 0);
        EXPECT_EQ(std::string(out, 12), "hellogoodbye");
        FreeRingBuffer(&in);
    }
}

TEST_F(RingTest, LengthsAboveTheCapAreRefusedWithoutAllocating) {
    struct Case {
        unsigned char header[4];
        const char* logged;
        const char* announced;  // the growth line's size
    } cases[] = {
        {{0xFF, 0xFF, 0xFF, 0xFF}, "(データサイズ -1 byte)", "4294967295"},
        {{0x00, 0x00, 0x00, 0x80}, "(データサイズ -2147483648 byte)", "2147483648"},
        {{0x00, 0x00, 0x00, 0x7F}, "(データサイズ 2130706432 byte)", "2130706432"},
        {{0x01, 0x00, 0x00, 0x04}, "(データサイズ 67108865 byte)", "67108865"},  // the cap + 1
    };
    AppendRingBuffer(&ring, "kept", 4);
    const int capacity = ring.capacity;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        FrameReceiveState state{};
        ASSERT_EQ(ReceiveFramedBytes(&state, &ring, c.header, 4), -1);
        std::string log = ptest::TakeDebugOutput();
        EXPECT_NE(log.find(std::string("リングバッファの再確保に失敗しました(確保しようとしたサイズ ") + c.announced + " byte)"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(std::string("受信データを保存するリングバッファのリサイズに失敗しました") + c.logged),
                  std::string::npos)
            << log;
        EXPECT_EQ(state.remainder, 0);
        EXPECT_EQ(ring.capacity, capacity);
        EXPECT_EQ(Read(4, 1), "kept");
    }
    // The cap itself is a length like any other.
    const unsigned char atCap[4] = {0x00, 0x00, 0x00, 0x04};
    FrameReceiveState state{};
    ASSERT_EQ(ReceiveFramedBytes(&state, &ring, atCap, 4), 0);
    EXPECT_EQ(state.remainder, kMaxFrameLength);
    EXPECT_EQ(DecodeFrameHeader(cases[0].header), -1);
    EXPECT_EQ(AppendFramedMessage(&ring, "x", INT_MAX - 2), -1);
}

}  // namespace

}  // namespace QzWinNetRing_test
