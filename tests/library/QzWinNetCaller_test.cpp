// Callers of whole messages over real connections: one that waits for each message by
// asking its length, one whose peer sends in bursts beside another request for room, and
// one that neither reads nor closes a connection the bound drops. What the caller sees, and
// what the process keeps, through the public calls and the pump.
#include <unistd.h>

#include <atomic>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "NetFixture.h"

namespace QzWinNetCaller_test {

namespace {

// The far end of a case's connection: a thread that sends pieces of bytes, each as fast as
// the connection takes it and followed by its pause, then keeps the connection open until
// released. It stops at once when it goes, however the case ended.
class PausingPeer {
public:
    explicit PausingPeer(int64_t until) : until_(until) { peer_.Accept(); }
    ~PausingPeer() { stop_ = true; }
    PausingPeer(const PausingPeer&) = delete;
    PausingPeer& operator=(const PausingPeer&) = delete;

    void Send(const std::string& bytes, int pauseMs) {
        peer_.Pace(bytes, 1 << 20, 0, &stop_, until_);
        if (pauseMs == 0) return;
        peer_.Do([this, pauseMs](int) {
            const int64_t end = qztest::RealMilliseconds() + pauseMs;
            while (!stop_ && qztest::RealMilliseconds() < end) usleep(10'000);
        });
    }
    // Starts the script; the port to connect to.
    int Start() {
        peer_.WaitForTest().Start();
        return peer_.port();
    }
    void Release() { peer_.Release(); }

private:
    std::atomic<bool> stop_{false};
    const int64_t until_;
    qztest::ScriptedPeer peer_;
};

class NetCallerTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        // The bound judges peers by their pace in real time, as the peers send.
        ptest::SetClockMode(ptest::ClockMode::Real);
    }

    // What a game's frame leaves between its calls: 5 to 17 ms.
    void EndFrame() { usleep(static_cast<useconds_t>(5'000 + frameLengths_() % 13 * 1000)); }

    static std::string Header(uint32_t length) {
        std::string header(4, '\0');
        for (int i = 0; i < 4; ++i) header[static_cast<size_t>(i)] = static_cast<char>(length >> (8 * i));
        return header;
    }

    static const char* ClosedAsSlow() { return "で進まず、受信を待つ接続があるので切断しました"; }

private:
    std::mt19937 frameLengths_{17};
};

// A caller of whole messages that learns a message is there only from the length it asks
// for each frame, and then takes it with one read of its size. The messages grow past the
// receive hold, each larger than the one before, so what the caller read last says nothing
// of the next one's size: every message still comes, every byte in its place.
TEST_F(NetCallerTest, ACallerThatWaitsByTheLengthGetsEveryMessagePastTheHold) {
    const struct Case {
        const char* name;
        std::vector<int> sizes;
    } cases[] = {{"3 MiB, then 5 MiB", {3 << 20, 5 << 20}}, {"1, 3, 5 and 9 MiB", {1 << 20, 3 << 20, 5 << 20, 9 << 20}}};
    uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A hang detector with a wide margin: the messages take a few seconds.
        const int64_t deadline = qztest::RealMilliseconds() + qztest::ScaledLimit(30'000);
        PausingPeer peer(deadline);
        std::vector<std::string> messages;
        for (const int size : c.sizes) {
            messages.push_back(Pattern(static_cast<size_t>(size), seed++));
            peer.Send(Frame(messages.back()), 500);
        }
        const int handle = Connect(peer.Start());
        ASSERT_NE(handle, -1);
        size_t got = 0;
        std::string out;
        while (got < messages.size() && qztest::RealMilliseconds() < deadline) {
            Pump();
            const int size = static_cast<int>(messages[got].size());
            if (Length(handle) >= size) {
                out.assign(static_cast<size_t>(size), '\0');
                ASSERT_EQ(Locked([&] { return NetWorkRecv(handle, out.data(), size); }), 0) << "message " << got;
                ASSERT_TRUE(out == messages[got]) << "message " << got << " came changed";
                ++got;
            }
            EndFrame();
        }
        EXPECT_EQ(got, messages.size()) << "messages; the next one's connection holds " << Length(handle) << " bytes";
        Locked([&] { return DisconnectSocket(handle); });
        peer.Release();
        if (HasFailure()) return;
    }
}

// A caller that reads each message in pieces of one size, larger or smaller than the receive
// hold, each as soon as a read of that size succeeds (it asks no length): every piece
// comes, every byte in its place, whatever the piece's size against the message's.
TEST_F(NetCallerTest, ACallerThatReadsInPiecesOfOneSizeGetsEveryPiece) {
    constexpr int kMessage = 12 << 20;
    const int pieces[] = {1 << 20, 3 << 20, 4 << 20, kMessage - 1000};
    uint32_t seed = 1;
    for (const int piece : pieces) {
        SCOPED_TRACE(testing::Message() << "pieces of " << piece << " bytes");
        const int64_t deadline = qztest::RealMilliseconds() + qztest::ScaledLimit(30'000);
        PausingPeer peer(deadline);
        const std::string message = Pattern(kMessage, seed++);
        peer.Send(Frame(message) + Frame(message), 0);
        const int handle = Connect(peer.Start());
        ASSERT_NE(handle, -1);
        const int64_t whole = 2 * int64_t{kMessage} / piece * piece;
        int64_t got = 0;
        std::string out(static_cast<size_t>(piece), '\0');
        while (got < whole && qztest::RealMilliseconds() < deadline) {
            Pump();
            if (Locked([&] { return NetWorkRecv(handle, out.data(), piece); }) == 0) {
                for (int i = 0; i < piece; ++i)
                    ASSERT_EQ(out[static_cast<size_t>(i)], message[static_cast<size_t>((got + i) % kMessage)]) << "byte " << got + i;
                got += piece;
            }
            EndFrame();
        }
        EXPECT_EQ(got, whole) << "bytes; the connection holds " << Length(handle);
        Locked([&] { return DisconnectSocket(handle); });
        peer.Release();
        if (HasFailure()) return;
    }
}

// An honest peer sends each message in bursts, 4 MB at full speed and then 3 s of nothing,
// 1.3 MB/s or more on average, while another request waits for room beside it. Its caller
// waits for each message whole. A pause between bursts is no stall: the connection stays up
// through every pause, nothing is logged against it, and every message comes.
TEST_F(NetCallerTest, AnHonestPeerThatSendsInBurstsStaysConnectedWhileAnotherRequestWaits) {
    const struct Case {
        const char* name;
        std::vector<int> sizes;
    } cases[] = {{"one message of 16 MiB", {16 << 20}}, {"two messages of 6 MiB", {6 << 20, 6 << 20}}};
    constexpr int kBurst = 4'000'000, kPauseMs = 3000;
    uint32_t seed = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A hang detector with a wide margin over the peer's own pauses.
        const int64_t deadline = qztest::RealMilliseconds() + qztest::ScaledLimit(60'000);
        PausingPeer peer(deadline);
        std::vector<std::string> messages;
        for (const int size : c.sizes) {
            messages.push_back(Pattern(static_cast<size_t>(size), seed++));
            const std::string frame = Frame(messages.back());
            for (size_t at = 0; at < frame.size(); at += kBurst)
                peer.Send(frame.substr(at, kBurst), at + kBurst < frame.size() ? kPauseMs : 0);
        }
        const size_t logged = Log().size();
        const int handle = Connect(peer.Start());
        ASSERT_NE(handle, -1);
        std::optional<WaitingRequest> other;
        size_t got = 0;
        std::string out;
        while (got < messages.size() && qztest::RealMilliseconds() < deadline) {
            Pump();
            ASSERT_EQ(Locked([&] { return GetNetWorkAcceptState(handle); }), 1)
                << "closed during message " << got << "\n" << Log().substr(logged);
            const int size = static_cast<int>(messages[got].size());
            const int waiting = Length(handle);
            // Past its hold the connection holds room for the whole rest of its message: from
            // then on another request waits, until the caller has the message.
            if (!other && waiting > kNetWorkReceiveHold && waiting < size) other.emplace();
            if (waiting >= size) {
                EXPECT_TRUE(other && other->Waits()) << "no request waited beside message " << got;
                out.assign(static_cast<size_t>(size), '\0');
                ASSERT_EQ(Locked([&] { return NetWorkRecv(handle, out.data(), size); }), 0) << "message " << got;
                ASSERT_TRUE(out == messages[got]) << "message " << got << " came changed";
                other.reset();
                ++got;
            }
            EndFrame();
        }
        EXPECT_EQ(got, messages.size()) << "messages";
        EXPECT_EQ(Locked([&] { return GetNetWorkAcceptState(handle); }), 1);
        EXPECT_EQ(Count(Log().substr(logged), ClosedAsSlow()), 0) << Log().substr(logged);
        other.reset();
        Locked([&] { return DisconnectSocket(handle); });
        peer.Release();
        if (HasFailure()) return;
    }
}

// A caller reads most of a large message, then the rest of it with a small one, while the
// next message's first bytes wait unread behind them. Once the caller waits for no more than
// the hold, its ring keeps no storage the large message took (the ring never empties, so
// nothing else would give it back), and the next message still comes whole.
TEST_F(NetCallerTest, StorageALargeMessageTookGoesOnceTheCallerWaitsForLess) {
    constexpr int kLarge = 24 << 20, kTail = 1000, kSmall = 1 << 20, kNext = 1 << 20, kNextFirst = 256 << 10;
    std::string stream(kLarge + kSmall + kNext, '\0');
    qztest::FillStream(stream.data(), 0, static_cast<int>(stream.size()));
    const std::string large = stream.substr(0, kLarge), small = stream.substr(kLarge, kSmall);
    const std::string next = stream.substr(kLarge + kSmall);
    qztest::ScriptedPeer peer;
    peer.Accept().SendFrame(large).SendFrame(small).Send(Header(kNext) + next.substr(0, kNextFirst)).WaitForTest();
    peer.Send(next.substr(kNextFirst)).WaitForTest().Start();
    const int handle = Connect(peer.port());
    ASSERT_NE(handle, -1);
    const auto storage = [&] { return Locked([&] { return FindNetWorkData(handle)->receiveBuffer.reserved; }); };
    const auto read = [&](int64_t at, int size) {
        std::string out(static_cast<size_t>(size), '\0');
        // A read of the whole size shows the caller waits for all of it.
        EXPECT_TRUE(PumpUntil([&] { return NetWorkRecv(handle, out.data(), size) == 0; })) << size << " bytes never came";
        EXPECT_TRUE(out == stream.substr(static_cast<size_t>(at), static_cast<size_t>(size))) << "bytes from " << at << " came changed";
    };
    read(0, kLarge - kTail);
    EXPECT_GE(storage(), kLarge - kTail) << "the large message came in pieces: nothing to give back";
    ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(handle) >= kTail + kSmall + kNextFirst; }));
    read(kLarge - kTail, kTail + kSmall);
    // Within what a ring that takes no more than the hold keeps.
    EXPECT_LE(storage(), 2 * kNetWorkReceiveHold + kRingSlack) << "storage kept past what the caller now waits for";
    peer.Release();
    read(kLarge + kSmall, kNext);
    EXPECT_EQ(Locked([&] { return GetNetWorkAcceptState(handle); }), 1);
    Locked([&] { return DisconnectSocket(handle); });
    peer.Release();
}

// A peer sends 40 MiB of a largest message at full speed and stalls, keeping its connection
// open or leaving, while another request waits for room. Its caller has shown it waits for
// the whole message and from then on only pumps: it never reads, closes or asks the
// connection's state. The bound closes the connection (what came of the message can never be
// whole once the peer has left either) and drops what came of the message, and the storage
// that held those bytes goes with them.
TEST_F(NetCallerTest, TheStorageOfAMessageTheBoundDropsIsGivenBackWithoutTheCaller) {
    constexpr int kSent = 40 << 20;
    for (const bool leaves : {false, true}) {
        SCOPED_TRACE(leaves ? "the peer leaves" : "the peer stays");
        // A hang detector with a wide margin: the bound closes a stall within seconds.
        const int64_t deadline = qztest::RealMilliseconds() + qztest::ScaledLimit(60'000);
        const std::string bytes = Header(kMaxFrameLength) + std::string(kSent, 's');
        std::optional<PausingPeer> staying;
        std::optional<qztest::ScriptedPeer> leaving;
        int port = 0;
        if (leaves) {
            leaving.emplace();
            leaving->Accept().Send(bytes).Close().Start();
            port = leaving->port();
        } else {
            staying.emplace(deadline);
            staying->Send(bytes, 0);
            port = staying->Start();
        }
        const size_t logged = Log().size();
        const int64_t base = Locked([] { return g_windowSystem.tracker.totalSize; });
        const int handle = Connect(port);
        ASSERT_NE(handle, -1);
        ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(handle) >= kSent; }));
        EXPECT_GE(Locked([&] { return FindNetWorkData(handle)->receiveBuffer.reserved; }), kSent);
        if (leaves) {
            ASSERT_TRUE(PumpUntil([&] { return FindNetWorkData(handle)->receiveEnded != 0; }));
        }
        WaitingRequest other;
        const std::string line = "127.0.0.1 からのメッセージが 67108864 byte 中 41943040 byte " + std::string(ClosedAsSlow());
        bool closed = false;
        while (!closed && qztest::RealMilliseconds() < deadline) {
            Pump();
            closed = Count(Log().substr(logged), line) > 0;
            usleep(10'000);
        }
        ASSERT_TRUE(closed) << "the stalled connection was never closed\n" << Log().substr(logged);
        EXPECT_EQ(Count(Log().substr(logged), line), 1) << Log().substr(logged);
        Locked([&] {
            const NetWorkData* data = FindNetWorkData(handle);
            EXPECT_NE(data, nullptr) << "the record went before its caller saw the loss";
            if (data != nullptr) {
                EXPECT_EQ(data->connected, 0);
                EXPECT_EQ(data->receiveBuffer.stored, 0);
                EXPECT_LE(data->receiveBuffer.reserved, 2 * kNetWorkReceiveHold) << "ring storage kept for bytes that went";
            }
            EXPECT_LE(g_windowSystem.tracker.totalSize - base, 2 * kNetWorkReceiveHold) << "tracked bytes kept for bytes that went";
            return 0;
        });
        Locked([&] { return DisconnectSocket(handle); });
        if (staying) staying->Release();
    }
}

// Three peers send largest messages at 600 KB/s, above the floor, each message two minutes'
// worth; once their connections hold their receive holds, or more or wait for room for
// their rests, and a second on, two peers send largest messages at full speed. Those pass
// the slower transfers that asked first: both come within seconds, not once a slow message
// is whole. The slow peers' callers wait for their messages whole by asking their lengths,
// so that their first holds show their pace before their rests are asked for; or by reads
// of the whole size from before their first bytes, so that their whole rests are asked for,
// and granted, before any pace shows.
TEST_F(NetCallerTest, TransfersAtFullSpeedPassSlowerOnesThatAskedFirst) {
    for (const bool byLength : {true, false}) {
        SCOPED_TRACE(byLength ? "slow ones waited for by their lengths" : "slow ones waited for by reads");
        // A hang detector with a wide margin: the fast messages take a few seconds, where
        // waiting for a slow one to be whole would take two minutes.
        const int64_t deadline = qztest::RealMilliseconds() + qztest::ScaledLimit(30'000) + 10'000;
        std::atomic<bool> stop{false};
        std::vector<std::unique_ptr<qztest::ScriptedPeer>> slow;
        std::vector<int> handles;
        const std::string header = Header(kMaxFrameLength);
        for (int i = 0; i < 3; ++i) {
            slow.push_back(std::make_unique<qztest::ScriptedPeer>());
            // Callers by reads wait for the whole message before its first byte comes.
            qztest::ScriptedPeer& peer = slow.back()->Accept();
            if (!byLength) peer.WaitForTest();
            peer.Pace([&header](char* out, int64_t at, int size) {
                for (int k = 0; k < size; ++k) out[k] = at + k < 4 ? header[static_cast<size_t>(at + k)] : 's';
            }, 4 + int64_t{kMaxFrameLength}, 6000, 10'000, &stop, deadline).WaitForTest().Start();
            handles.push_back(Connect(slow.back()->port()));
            ASSERT_NE(handles.back(), -1);
        }
        std::string whole(static_cast<size_t>(kMaxFrameLength), '\0');
        auto pumpFrame = [&] {
            Pump();
            for (const int handle : handles) {
                if (byLength) {
                    Length(handle);
                } else {
                    EXPECT_EQ(Locked([&] { return NetWorkRecvToPeek(handle, whole.data(), kMaxFrameLength); }), -1);
                }
            }
            EndFrame();
        };
        if (!byLength) {
            pumpFrame();
            for (auto& peer : slow) peer->Release();
        }
        // Until each holds its receive hold (by lengths), or more or waits for room for its
        // whole rest (by reads), and a second on.
        const int64_t readyBy = qztest::RealMilliseconds() + qztest::ScaledLimit(20'000);
        auto ready = [&] {
            return Locked([&] {
                for (const int handle : handles) {
                    const int slot = handle & 0xFFFF;
                    if (byLength ? g_receiveBound.Unread(slot) < kNetWorkReceiveHold
                                 : g_receiveBound.Unread(slot) <= kNetWorkReceiveHold && !g_receiveBound.Asking(slot))
                        return false;
                }
                return true;
            });
        };
        while (qztest::RealMilliseconds() < readyBy && !ready()) pumpFrame();
        ASSERT_TRUE(ready()) << "the slow peers' bytes never came";
        for (const int64_t until = qztest::RealMilliseconds() + 1000; qztest::RealMilliseconds() < until;) pumpFrame();
        std::vector<std::string> messages;
        std::vector<std::unique_ptr<PausingPeer>> fast;
        std::vector<int> fastHandles;
        for (int i = 0; i < 2; ++i) {
            messages.push_back(Pattern(kMaxFrameLength, 40 + static_cast<uint32_t>(i)));
            fast.push_back(std::make_unique<PausingPeer>(deadline));
            fast.back()->Send(Frame(messages.back()), 0);
            fastHandles.push_back(Connect(fast.back()->Start()));
            ASSERT_NE(fastHandles.back(), -1);
        }
        const int64_t start = qztest::RealMilliseconds();
        std::vector<int64_t> came(2, -1);
        std::string out;
        while ((came[0] < 0 || came[1] < 0) && qztest::RealMilliseconds() < start + qztest::ScaledLimit(30'000)) {
            pumpFrame();
            for (size_t i = 0; i < 2; ++i) {
                if (came[i] >= 0 || Length(fastHandles[i]) < kMaxFrameLength) continue;
                out.assign(kMaxFrameLength, '\0');
                ASSERT_EQ(Locked([&] { return NetWorkRecv(fastHandles[i], out.data(), kMaxFrameLength); }), 0);
                EXPECT_TRUE(out == messages[i]) << "fast message " << i << " came changed";
                came[i] = qztest::RealMilliseconds() - start;
            }
        }
        for (size_t i = 0; i < 2; ++i) EXPECT_GE(came[i], 0) << "fast message " << i << " never came, beside slower transfers";
        stop = true;
        for (const int handle : fastHandles) Locked([&] { return DisconnectSocket(handle); });
        for (const int handle : handles) Locked([&] { return DisconnectSocket(handle); });
        for (auto& peer : fast) peer->Release();
        for (auto& peer : slow) peer->Release();
    }
}

// The bound's clock is real time within the library's own calls: a close that gives a
// half-received message its second counts that second, as a grace or a patience must.
TEST_F(NetCallerTest, TheBoundsClockCountsTheSecondACloseWaits) {
    const int64_t deadline = qztest::RealMilliseconds() + qztest::ScaledLimit(30'000);
    PausingPeer peer(deadline);
    peer.Send(Header(1 << 20) + std::string(1000, 'h'), 0);
    const int handle = Connect(peer.Start());
    ASSERT_NE(handle, -1);
    ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(handle) == 1000; }));
    const int64_t before = Locked([] { return g_receiveBound.Now(); });
    const int64_t start = qztest::RealMilliseconds();
    Locked([&] { return DisconnectSocket(handle); });
    const int64_t waited = qztest::RealMilliseconds() - start;
    const int64_t counted = Locked([] { return g_receiveBound.Now(); }) - before;
    EXPECT_GE(waited, 900) << "the close did not wait for the message";
    EXPECT_GE(counted, waited - 200) << "of the " << waited << " ms the close took";
    peer.Release();
}

}  // namespace

}  // namespace QzWinNetCaller_test
