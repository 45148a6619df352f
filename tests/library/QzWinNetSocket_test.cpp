// Framed and raw data over real connections: message framing on the wire, splits of
// every kind, large transfers, hostile lengths, losses mid-message, failed growth and the
// soak through the echoing peer and the library's own pair; and the bound on received
// bytes where only sockets show it: holds, budgets, storage, floods, and the close of
// peers that keep others waiting. The bound's order and patience are tried by its own
// simulation of crowds (tests/library/bound).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "FastDraws.h"
#include "NetFixture.h"
#include "RingPeak.h"

namespace QzWinNetSocket_test {

namespace {

using NetDataTest = NetTest;

TEST_F(NetDataTest, SendsTravelAsTheirOwnFramesAndReceiversKeepNoBoundaries) {
    qztest::ScriptedPeer peer;
    peer.Accept().Read(4 + 5 + 4 + 7).SendFrame("abcdefghijkl").WaitForTest().Start();
    const int handle = Connect(peer.port());
    ASSERT_NE(handle, -1);
    ASSERT_EQ(Send(handle, "hello"), 0);
    ASSERT_EQ(Send(handle, "goodbye"), 0);
    ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(handle) == 12; }));
    EXPECT_EQ(peer.Received(), Frame("hello") + Frame("goodbye"));
    char out[8];
    EXPECT_EQ(Locked([&] { return NetWorkRecv(handle, out, 8); }), 0);
    EXPECT_EQ(std::string(out, 8), "abcdefgh");
    EXPECT_EQ(Length(handle), 4);
    EXPECT_EQ(Locked([&] { return NetWorkRecv(handle, out, 5); }), -1);
    EXPECT_EQ(Locked([&] { return NetWorkRecvToPeek(handle, out, 4); }), 0);
    EXPECT_EQ(Locked([&] { return NetWorkRecv(handle, out, -1); }), -1);
    EXPECT_EQ(Length(handle), 4);
    peer.Release();
}

TEST_F(NetDataTest, MessagesArriveWholeHoweverTheStreamIsSplit) {
    struct Case {
        const char* name;
        int chunk;           // the peer's writes
        bool stallInHeader;  // two bytes of the last header, then the peer waits
    } cases[] = {
        {"header byte by byte", 1, false},
        {"three-byte pieces", 3, false},
        {"two header bytes, then a stall", 0, true},
        {"all at once", 0, false},
    };
    int port = 5000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string first = Pattern(600, 1), second = Pattern(1200, 2);
        const std::string head = Frame(first) + Frame(""), tail = Frame(second);
        const size_t held = c.stallInHeader ? 2 : 0;
        Paired paired = ConnectPaired(++port);
        ASSERT_NE(paired.handle, -1);
        paired.peer->Send(head + tail.substr(0, held), c.chunk).WaitForTest().Send(tail.substr(held), c.chunk).Start();
        // The first message is read in part, so the last one wraps the ring's end.
        EXPECT_EQ(Receive(paired.handle, 500), first.substr(0, 500));
        if (c.stallInHeader) {
            // Half a header is taken as it comes: the pump returns, every time.
            ASSERT_TRUE(PumpUntil([&] { return FindNetWorkData(paired.handle)->receiveHeaderBytes == 2; }));
            Pump(20);
            EXPECT_EQ(Length(paired.handle), 100);
        }
        paired.peer->Release();
        EXPECT_EQ(Receive(paired.handle, 1300), first.substr(500) + second);
        EXPECT_EQ(Locked([&] { return FindNetWorkData(paired.handle)->receiveBuffer.capacity; }), 1600);
        Locked([&] { return DisconnectSocket(paired.handle); });
    }
}

TEST_F(NetDataTest, CapsOfOneToThreeBytesEachWayKeepTheStream) {
    const int port = Listen();
    for (int cap = 1; cap <= 3; ++cap) {
        SCOPED_TRACE(cap);
        int accepted = -1;
        const int handle = ConnectToSelf(port, &accepted);
        ASSERT_NE(accepted, -1);
        for (int end : {handle, accepted}) ptest::CapSocketTransfers(SocketOf(end), cap, cap);
        std::string sent;
        for (int i = 0; i < 20; ++i) {
            const std::string message = Pattern(static_cast<size_t>(1 + i * 7), static_cast<uint32_t>(i));
            ASSERT_EQ(Send(handle, message), 0);
            sent += message;
        }
        EXPECT_TRUE(Receive(accepted, static_cast<int>(sent.size())) == sent);
        ASSERT_EQ(Send(accepted, "back"), 0);
        EXPECT_EQ(Receive(handle, 4), "back");
        Locked([&] { return DisconnectSocket(handle) + DisconnectSocket(accepted); });
    }
}

TEST_F(NetDataTest, LargeTransfersBothWaysAndASendAboveTheCap) {
    qztest::ScriptedPeer peer;
    const int total = 16 << 20;
    peer.Accept().EchoFrames(total, 50'000).WaitForTest().Start();
    const int handle = Connect(peer.port());
    ASSERT_NE(handle, -1);
    const std::string data = Pattern(static_cast<size_t>(total), 3);
    std::string back;
    std::string piece(65536, '\0');
    for (int sent = 0; sent < total || static_cast<int>(back.size()) < total;) {
        if (sent < total) {
            // A send refused at the queue's bound (seen under the same lock) goes again once
            // the echo has drained it.
            int queued = 0;
            const int result = Locked([&] {
                const int taken = NetWorkSend(handle, data.data() + sent, 65536);
                queued = GetRingBufferDataLength(&FindNetWorkData(handle)->sendBuffer);
                return taken;
            });
            ASSERT_TRUE(result == 0 || queued + 65536 > kNetWorkRingBound);
            if (result == 0) sent += 65536;
        }
        ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(handle) > 0 || sent < total; }));
        const int waiting = Length(handle);
        if (waiting > 0) {
            const int take = waiting < 65536 ? waiting : 65536;
            ASSERT_EQ(Locked([&] { return NetWorkRecv(handle, piece.data(), take); }), 0);
            back.append(piece, 0, static_cast<size_t>(take));
        }
    }
    EXPECT_TRUE(back == data) << "16 MiB came back changed";
    peer.Release();

    // The library to itself: one send on an empty queue is taken whatever its size, and
    // one above the largest message arrives whole, in messages the receiver takes.
    const int port = Listen();
    int accepted = -1;
    const int self = ConnectToSelf(port, &accepted);
    const std::string huge = Pattern(70u << 20, 4);
    const size_t logged = Log().size();
    ASSERT_EQ(Send(self, huge), 0);
    EXPECT_EQ(Log().find("リングバッファ", logged), std::string::npos) << Log().substr(logged);
    // Read as it comes: past the bound the receiver takes no new message until it is read.
    std::string got;
    std::string buffer(1 << 20, '\0');
    const int64_t deadline = qztest::RealMilliseconds() + 4 * qztest::kPatienceMs;
    while (got.size() < huge.size() && qztest::RealMilliseconds() < deadline) {
        Pump();
        const int waiting = Length(accepted);
        if (waiting <= 0) continue;
        const int take = waiting < static_cast<int>(buffer.size()) ? waiting : static_cast<int>(buffer.size());
        ASSERT_EQ(Locked([&] { return NetWorkRecv(accepted, buffer.data(), take); }), 0);
        got.append(buffer, 0, static_cast<size_t>(take));
    }
    EXPECT_TRUE(got == huge) << got.size() << " of " << huge.size() << " bytes";
}

TEST_F(NetDataTest, AHundredThousandSmallMessagesFromAPeer) {
    qztest::Mt19937 random(11);
    std::string stream, sent;
    for (int i = 0; i < 100'000; ++i) {
        const std::string message = Pattern(1 + random() % 64, static_cast<uint32_t>(i));
        stream += Frame(message);
        sent += message;
    }
    Paired paired = ConnectPaired(4100);
    ASSERT_NE(paired.handle, -1);
    paired.peer->Send(stream, 4096).Start();
    std::string got;
    std::string buffer(65536, '\0');
    const int64_t deadline = qztest::RealMilliseconds() + 4 * qztest::kPatienceMs;
    while (got.size() < sent.size() && qztest::RealMilliseconds() < deadline) {
        Pump();
        const int waiting = Length(paired.handle);
        if (waiting <= 0) continue;
        ASSERT_EQ(Locked([&] { return NetWorkRecv(paired.handle, buffer.data(), waiting); }), 0);
        got.append(buffer, 0, static_cast<size_t>(waiting));
    }
    EXPECT_TRUE(got == sent) << got.size() << " of " << sent.size() << " bytes";
}

TEST_F(NetDataTest, HostileLengthsSetTheErrorAndTheNextPumpCloses) {
    struct Case {
        uint32_t length;
        const char* logged;
    } cases[] = {
        {0xFFFFFFFFu, "(データサイズ -1 byte)"},
        {0x80000000u, "(データサイズ -2147483648 byte)"},
        {0x7F000000u, "(データサイズ 2130706432 byte)"},
        {static_cast<uint32_t>(kMaxFrameLength) + 1, "(データサイズ 67108865 byte)"},
    };
    int port = 6000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        Paired paired = ConnectPaired(++port);
        ASSERT_NE(paired.handle, -1);
        std::string header(4, '\0');
        for (int i = 0; i < 4; ++i) header[i] = static_cast<char>(c.length >> (8 * i));
        paired.peer->Send(header + "payload").WaitForTest().Start();
        const int allocated = Locked([] { return g_windowSystem.tracker.totalSize; });
        ASSERT_TRUE(PumpUntil([&] {
            const NetWorkData* data = FindNetWorkData(paired.handle);
            return data == nullptr || data->error == 1;
        }));
        EXPECT_LT(Locked([] { return g_windowSystem.tracker.totalSize; }) - allocated, 1 << 20);
        const std::string log = Log();
        EXPECT_NE(log.find("リングバッファの再確保に失敗しました(確保しようとしたサイズ "), std::string::npos);
        EXPECT_NE(log.find(std::string("受信データを保存するリングバッファのリサイズに失敗しました") + c.logged), std::string::npos);
        Pump();
        EXPECT_EQ(Locked([&] { return FindNetWorkData(paired.handle); }), nullptr);
        paired.peer->Release();
    }
}

TEST_F(NetDataTest, APartReceivedBeforeACloseOrResetStaysReadable) {
    int port = 7000;
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "close");
        qztest::ScriptedPeer peer;
        std::string partial = Frame(Pattern(100, 5)).substr(0, 54);
        peer.Accept().Send(partial).WaitForTest();
        if (reset) {
            peer.Reset();
        } else {
            peer.Close();
        }
        peer.Start();
        ++port;
        const int handle = Connect(peer.port(), 1, 0);
        ASSERT_NE(handle, -1);
        ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(handle) == 50; }));
        peer.Release();
        ASSERT_TRUE(PumpUntil([&] { return GetNetWorkAcceptState(handle) == 0; }));
        EXPECT_EQ(Receive(handle, 50), Pattern(100, 5).substr(0, 50));
        EXPECT_EQ(Send(handle, "x"), -1) << "a connection that is down takes no data";
        Locked([&] { return DisconnectSocket(handle); });
    }
}

TEST_F(NetDataTest, FailedSendGrowthWithAMessageInFlightKeepsThatMessage) {
    // A socket pair's buffers (about 200 KB) keep part of a 250,000-byte message in flight;
    // its ring stays below the size from which growth goes straight to the working size,
    // so the queue with the refused send added stays below its bound.
    Paired paired = ConnectPaired(7400);
    qztest::ScriptedPeer& peer = *paired.peer;
    const std::string first = Pattern(250'000, 6), second = Pattern(10, 7);
    // The peer reads nothing until told, so the first message stays in flight.
    peer.WaitForTest().Read(static_cast<int>(4 + first.size() + 4 + second.size())).Start();
    const int handle = paired.handle;
    ASSERT_NE(handle, -1);
    ASSERT_EQ(Send(handle, first), 0);
    ASSERT_GT(Locked([&] { return FindNetWorkData(handle)->sendRemainder; }), 0) << "the message is still going out";
    // More than the whole ring, so growth is needed however much more the socket buffers
    // take before the append (they grow as the connection ages).
    const int refusedSize = Locked([&] { return FindNetWorkData(handle)->sendBuffer.capacity; }) + 1;
    const std::string refused = Pattern(static_cast<size_t>(refusedSize), 8);
    const size_t logged = Log().size();
    EXPECT_EQ(Locked([&] {
                  ptest::FailCall("HeapAlloc");
                  return NetWorkSend(handle, refused.data(), refusedSize);
              }),
              -1);
    const std::string size = std::to_string(refusedSize);
    std::string missing;
    EXPECT_TRUE(InOrder(Log().substr(logged),
                        {"リングバッファの再確保に失敗しました(確保しようとしたサイズ ",
                         "リングバッファへのデータの追加に失敗しました(追加する長さ " + size + " byte)",
                         "送信データ " + size + " byte の追加に失敗しました in NewWorkSend"},
                        &missing))
        << missing;
    peer.Release();
    ASSERT_EQ(Send(handle, second), 0);
    ASSERT_TRUE(PumpUntil([&] { return GetRingBufferDataLength(&FindNetWorkData(handle)->sendBuffer) == 0; }));
    ASSERT_TRUE(peer.Finish());
    EXPECT_TRUE(peer.Received() == Frame(first) + Frame(second));
}

TEST_F(NetDataTest, RawLengthIsMinusOneThenOneThenZeroAfterTheClose) {
    qztest::ScriptedPeer peer;
    peer.Accept().WaitForTest().Send("r").WaitForTest().Close().Start();
    const int handle = Connect(peer.port(), 0);
    ASSERT_NE(handle, -1);
    EXPECT_EQ(Length(handle), -1);
    peer.Release();
    ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(handle) == 1; }));
    char byte = 0;
    EXPECT_EQ(Locked([&] { return NetWorkRecv(handle, &byte, 1); }), 1);
    EXPECT_EQ(byte, 'r');
    peer.Release();
    ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(handle) == 0; }));
}

class NetBoundTest : public NetTest {
protected:
    // Reads what waits on a framed connection, at most `piece` bytes, checking it against
    // the stream from offset *got on; false at a wrong byte.
    static bool TakeStream(int handle, int piece, int64_t* got) {
        const int waiting = Length(handle);
        if (waiting <= 0) return true;
        const int take = waiting < piece ? waiting : piece;
        std::string buffer(static_cast<size_t>(take), '\0'), expected(static_cast<size_t>(take), '\0');
        if (Locked([&] { return NetWorkRecv(handle, buffer.data(), take); }) != 0) return false;
        qztest::FillStream(expected.data(), *got, take);
        *got += take;
        return buffer == expected;
    }
    static int Queued(int handle) {
        return Locked([&] { return GetRingBufferDataLength(&FindNetWorkData(handle)->sendBuffer); });
    }
    // The connection's account in the bound.
    static int Slot(int handle) { return handle & 0xFFFF; }
    // Starts `count` peers that, once released, send `bytes` and stall, each on a connection
    // of its own (auto-close off: the record stays once its loss is reported, to be looked at).
    static std::vector<int> ConnectStallers(int count, const std::string& bytes, std::vector<std::unique_ptr<qztest::ScriptedPeer>>* peers) {
        std::vector<int> handles;
        for (int i = 0; i < count; ++i) {
            peers->push_back(std::make_unique<qztest::ScriptedPeer>());
            peers->back()->Accept().WaitForTest().Send(bytes).WaitForTest().Start();
            handles.push_back(Connect(peers->back()->port(), 1, 0));
            EXPECT_NE(handles.back(), -1);
        }
        return handles;
    }
    // The caller tries to read each connection's largest message whole, as it does every frame:
    // a length query, and a peek of its size, which finds it not there yet.
    static void TryWhole(const std::vector<int>& handles, std::string* whole) {
        for (const int one : handles) {
            Length(one);
            EXPECT_EQ(Locked([&] { return NetWorkRecvToPeek(one, whole->data(), kMaxFrameLength); }), -1);
        }
    }
    // Asserts that each connection was closed for keeping the others waiting (without `all`,
    // each one that was closed): the state query's 0, nothing of its unfinished message left,
    // here or in the bound, and one log line each for `sent` bytes of a largest message.
    static void ExpectClosedAsSlow(const std::vector<int>& handles, const std::string& log, int sent, bool all = true) {
        const std::string line = "127.0.0.1 からのメッセージが 67108864 byte 中 " + std::to_string(sent) +
                                 " byte で進まず、受信を待つ接続があるので切断しました";
        std::vector<int> closed;
        for (const int handle : handles)
            if (Locked([&] { return GetNetWorkAcceptState(handle); }) == 0) closed.push_back(handle);
        if (all) {
            EXPECT_EQ(closed.size(), handles.size());
        }
        EXPECT_EQ(Count(log, line), static_cast<int>(closed.size())) << log;
        for (const int handle : closed) {
            Locked([&] {
                EXPECT_EQ(GetNetWorkAcceptState(handle), 0);
                EXPECT_EQ(GetNetWorkDataLength(handle), 0);
                EXPECT_EQ(FindNetWorkData(handle)->lostError, WSAETIMEDOUT);
                EXPECT_EQ(g_receiveBound.Unread(Slot(handle)) + g_receiveBound.Room(Slot(handle)), 0);
                return 0;
            });
        }
    }
    // The caller waits for the stalled peers' largest messages whole before their bytes come
    // (each connection asks for its rest), releases the peers, and goes on trying each frame
    // until every connection is closed or the deadline passes: each must be closed for keeping
    // the others waiting, logged with `taken` bytes. The connections and the peers end then.
    void ExpectStallersClosed(const std::vector<int>& stalled, std::vector<std::unique_ptr<qztest::ScriptedPeer>>& peers,
                              int64_t deadline, size_t logged, int taken) {
        std::string whole(static_cast<size_t>(kMaxFrameLength), '\0');
        TryWhole(stalled, &whole);
        for (auto& peer : peers) peer->Release();
        auto allClosed = [&] {
            for (const int one : stalled)
                if (Locked([&] { return GetNetWorkAcceptState(one); }) != 0) return false;
            return true;
        };
        while (!allClosed() && qztest::RealMilliseconds() < deadline && !HasFailure()) {
            Pump();
            TryWhole(stalled, &whole);
            usleep(17'000);
        }
        ExpectClosedAsSlow(stalled, Log().substr(logged), taken);
        Locked([&] {
            for (const int one : stalled) DisconnectSocket(one);
            return 0;
        });
        for (auto& peer : peers) peer->Release();
        EXPECT_EQ(Locked([] { return g_receiveBound.Waiting(); }), 0);
    }
};

// Another process streams 64 MiB in 64 KiB messages as fast as its socket takes them; the
// library's caller reads at most 256 KiB a frame. The receive ring stops taking messages
// at its hold, so TCP holds the sender back, and every byte arrives once, in order.
TEST_F(NetBoundTest, AnotherProcessStreaming64MiBIsHeldBackAtTheReceiveHold) {
    const int port = Listen();
    constexpr int64_t total = 64 << 20;
    constexpr int message = 65536;
    qztest::StreamProcess sender(port, total, message);
    ASSERT_TRUE(sender.started());
    int handle = -1;
    ASSERT_TRUE(PumpUntil([&] { return (handle = GetNextAcceptedNetWork()) != -1; }));
    qztest::RingPeak peaks;
    int64_t got = 0;
    const int64_t deadline = qztest::RealMilliseconds() + 4 * qztest::kPatienceMs;
    while (got < total && qztest::RealMilliseconds() < deadline) {
        Pump();
        Locked([&] {
            peaks.Note(FindNetWorkData(handle)->receiveBuffer);
            return 0;
        });
        ASSERT_TRUE(TakeStream(handle, 256 << 10, &got)) << "wrong bytes at " << got;
    }
    EXPECT_EQ(got, total);
    EXPECT_TRUE(sender.Finish());
    // Read as it goes, the stream moves through a ring of a few megabytes.
    EXPECT_LT(peaks.stored, kNetWorkReceiveHold + message);
    EXPECT_LE(peaks.capacity, 2 * kNetWorkReceiveHold + kRingSlack);
    Locked([&] { return DisconnectSocket(handle); });
}

// A peer floods 16 KiB messages. While the caller only pumps, the receiver holds at
// kNetWorkReceiveHold; once the caller asks for the length again and again without
// reading, it takes messages up to the bound and no more, its tracked memory within the
// largest ring. Once the caller reads, every byte the peer sent arrives once, in order.
TEST_F(NetBoundTest, AFloodingPeerIsHeldBackUntilTheCallerReads) {
    constexpr int message = 16 << 10;
    constexpr int64_t most = kNetWorkRingBound + (4 << 20);
    qztest::ScriptedPeer peer;
    peer.Accept().Flood(qztest::kPatienceMs, most, message, message).WaitForTest().Start();
    const int handle = Connect(peer.port());
    ASSERT_NE(handle, -1);
    const int base = Locked([] { return g_windowSystem.tracker.totalSize; });
    auto stored = [&] { return GetRingBufferDataLength(&FindNetWorkData(handle)->receiveBuffer); };
    ASSERT_TRUE(PumpUntil([&] { return stored() >= kNetWorkReceiveHold; }));
    Pump(200);
    const int held = Locked(stored);
    EXPECT_GE(held, kNetWorkReceiveHold);
    EXPECT_LT(held, kNetWorkReceiveHold + message);
    ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(handle) >= kNetWorkRingBound; }));
    for (int i = 0; i < 200; ++i) Length(handle);
    const int lifted = Locked(stored);
    EXPECT_LT(lifted, kNetWorkRingBound + message);
    EXPECT_LE(Locked([] { return g_windowSystem.tracker.totalSize; }) - base, kMaxRingCapacity);
    int64_t got = 0;
    const int64_t deadline = qztest::RealMilliseconds() + 4 * qztest::kPatienceMs;
    while ((peer.FloodSent() == 0 || got < peer.FloodSent()) && qztest::RealMilliseconds() < deadline) {
        Pump();
        ASSERT_TRUE(TakeStream(handle, 1 << 20, &got)) << "wrong bytes at " << got;
    }
    EXPECT_EQ(got, most);
    EXPECT_EQ(peer.FloodSent(), most);
    EXPECT_EQ(Length(handle), 0);
    peer.Release();
}

// A peer that reads nothing while the caller sends the largest message's worth, 64 MiB in
// 64 KiB pieces, pumping every 16 sends as a game loop does and never looking at a result:
// every send is taken. Past that NetWorkSend refuses with -1 and one log line, keeping
// everything queued and the connection usable; once the peer reads, all that was taken
// arrives in order, and sends are taken again.
TEST_F(NetBoundTest, APeerThatNeverReadsGetsAMessagesWorthThenSendsAreRefusedAtTheBound) {
    Paired paired = ConnectPaired(7100);
    ASSERT_NE(paired.handle, -1);
    paired.peer->WaitForTest().ReadFramesToEnd().Start();
    const int handle = paired.handle;
    constexpr int message = 65536;
    std::string piece(message, '\0');
    int64_t taken = 0;
    const size_t logged = Log().size();
    for (int i = 0; i < kMaxFrameLength / message; ++i) {
        qztest::FillStream(piece.data(), taken, message);
        Send(handle, piece);
        taken += message;
        if (i % 16 == 15) Pump();
    }
    // Socket buffers took their share; past them the queue grows to the bound.
    int refusals = 0;
    for (int i = 0; i < 4096 && refusals < 3; ++i) {
        qztest::FillStream(piece.data(), taken, message);
        if (Send(handle, piece) == 0) {
            taken += message;
            ASSERT_EQ(refusals, 0) << "a send taken between refusals with nobody reading";
        } else {
            ++refusals;
        }
        ASSERT_LE(Queued(handle), kNetWorkRingBound);
    }
    ASSERT_EQ(refusals, 3);
    Locked([&] {
        const NetWorkData* data = FindNetWorkData(handle);
        EXPECT_GT(data->sendBuffer.stored + message, kNetWorkRingBound);
        EXPECT_LE(data->sendBuffer.capacity, kMaxRingCapacity);
        return 0;
    });
    EXPECT_EQ(Locked([&] { return GetNetWorkAcceptState(handle); }), 1);
    EXPECT_EQ(Count(Log().substr(logged), "byte の送信を断りました in NetWorkSend"), 1);

    paired.peer->Release();
    ASSERT_TRUE(PumpUntil([&] { return GetRingBufferDataLength(&FindNetWorkData(handle)->sendBuffer) == 0; }));
    qztest::FillStream(piece.data(), taken, message);
    ASSERT_EQ(Send(handle, piece), 0);
    taken += message;
    ASSERT_TRUE(PumpUntil([&] { return GetRingBufferDataLength(&FindNetWorkData(handle)->sendBuffer) == 0; }));
    Locked([&] { return DisconnectSocket(handle); });
    ASSERT_TRUE(paired.peer->Finish());
    const std::string received = paired.peer->Received();
    ASSERT_EQ(static_cast<int64_t>(received.size()), taken);
    std::string expected(received.size(), '\0');
    qztest::FillStream(expected.data(), 0, static_cast<int>(expected.size()));
    EXPECT_TRUE(received == expected);
}

// A peer sends 3 MiB in 48 messages of 64 KiB and closes: a caller waiting for all of it
// gets it, whichever call it waits with, and once it has read it sees the close.
TEST_F(NetBoundTest, AWaitForMegabytesCompletesAndThenThePeersCloseIsSeen) {
    enum class Wait { Recv, Peek, Length };
    const struct Case {
        const char* name;
        Wait wait;
    } cases[] = {{"NetWorkRecv", Wait::Recv}, {"NetWorkRecvToPeek", Wait::Peek}, {"GetNetWorkDataLength", Wait::Length}};
    constexpr int message = 65536, total = 48 * message;
    std::string stream(total, '\0');
    qztest::FillStream(stream.data(), 0, total);
    std::string frames;
    for (int at = 0; at < total; at += message) frames += Frame(stream.substr(static_cast<size_t>(at), message));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qztest::ScriptedPeer peer;
        peer.Accept().Send(frames).Close().Start();
        const int handle = Connect(peer.port(), 1, 0);
        ASSERT_NE(handle, -1);
        std::string got(total, '\0');
        auto take = [&] { return NetWorkRecv(handle, got.data(), total) == 0; };
        switch (c.wait) {
        case Wait::Recv: ASSERT_TRUE(PumpUntil(take)); break;
        case Wait::Peek:
            ASSERT_TRUE(PumpUntil([&] { return NetWorkRecvToPeek(handle, got.data(), total) == 0; }));
            ASSERT_TRUE(Locked(take));
            break;
        case Wait::Length:
            ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(handle) == total; }));
            ASSERT_TRUE(Locked(take));
            break;
        }
        EXPECT_TRUE(got == stream);
        EXPECT_TRUE(PumpUntil([&] { return GetNetWorkAcceptState(handle) == 0; }));
        EXPECT_EQ(Length(handle), 0);
        Locked([&] { return DisconnectSocket(handle); });
        EXPECT_TRUE(peer.Finish());
    }
}

// A pass takes what its time budget allows and leaves the rest to the next: with every
// read of the clock past the budget, one receive pass takes one message of many that
// wait; the pump's upkeep brings the rest, with no further event or call needed.
TEST_F(NetBoundTest, APassStopsAtItsBudgetAndTheUpkeepTakesTheRest) {
    std::string stream;
    for (int i = 0; i < 32; ++i) stream += Frame(std::string(1024, static_cast<char>('a' + i % 26)));
    Paired paired = ConnectPaired(7200);
    ASSERT_NE(paired.handle, -1);
    std::atomic<bool> written{false};
    paired.peer->WaitForTest().Send(stream).Do([&](int) { written = true; }).WaitForTest().Start();
    const int handle = paired.handle;
    ptest::SetFastClockReadStep(kPassBudgetMicroseconds);
    paired.peer->Release();
    // Everything waits on the socket before the pass: the peer's end is a socket pair.
    const int64_t deadline = qztest::RealMilliseconds() + qztest::kPatienceMs;
    while (!written && qztest::RealMilliseconds() < deadline) std::this_thread::yield();
    ASSERT_TRUE(written);
    const int taken = Locked([&] {
        RecvSocket(handle);
        return FindNetWorkData(handle)->receiveBuffer.stored;
    });
    EXPECT_GT(taken, 0);
    EXPECT_LE(taken, 2 * 1024);
    ASSERT_TRUE(PumpUntil([&] { return FindNetWorkData(handle)->receiveBuffer.stored == 32 * 1024; }));
    ptest::SetFastClockReadStep(1000);
    paired.peer->Release();
}

// One call's budget is one budget however many connections are busy: with every read of
// the clock past it, a pump moves a piece on one connection of sixteen whose peers have all
// sent, where each connection's pass used to move one of its own; the upkeep of the next
// calls goes round the others in turn, so each has its message within a few dozen calls.
TEST_F(NetBoundTest, OneCallMovesOnePiecePastItsBudgetAndTheNextCallsGoRoundTheConnections) {
    constexpr int kConnections = 16, kMessage = 64 << 10;
    std::vector<Paired> pairs;
    std::vector<std::unique_ptr<std::atomic<bool>>> written;
    for (int i = 0; i < kConnections; ++i) {
        pairs.push_back(ConnectPaired(7300 + i));
        ASSERT_NE(pairs.back().handle, -1);
        written.push_back(std::make_unique<std::atomic<bool>>(false));
        std::atomic<bool>* done = written.back().get();
        pairs.back().peer->WaitForTest().Send(Frame(Pattern(kMessage, static_cast<uint32_t>(i)))).Do([done](int) { *done = true; });
        pairs.back().peer->WaitForTest().Start();
    }
    // Set before the peers send, so that the message thread's pumps keep to it too.
    ptest::SetFastClockReadStep(kPassBudgetMicroseconds);
    for (Paired& paired : pairs) paired.peer->Release();
    // Everything waits on the sockets before the pump: the peers' ends are socket pairs.
    const int64_t deadline = qztest::RealMilliseconds() + qztest::kPatienceMs;
    for (const auto& done : written)
        while (!*done && qztest::RealMilliseconds() < deadline) std::this_thread::yield();
    auto stored = [&] {
        std::vector<int> bytes;
        for (const Paired& paired : pairs) bytes.push_back(FindNetWorkData(paired.handle)->receiveBuffer.stored);
        return bytes;
    };
    auto moved = [&] {
        int connections = 0;
        for (const int bytes : stored()) connections += bytes > 0;
        return connections;
    };
    // One call, under the lock all through, so that no pump of the message thread's comes
    // between the counts.
    const int movedInOneCall = Locked([&] {
        const std::vector<int> before = stored();
        ProcessMessage();
        const std::vector<int> after = stored();
        int connections = 0;
        for (size_t i = 0; i < after.size(); ++i) connections += after[i] != before[i];
        return connections;
    });
    EXPECT_LE(movedInOneCall, 2) << "connections that took bytes in one call";
    int calls = 1;
    for (; calls < 20 * kConnections && Locked(moved) < kConnections; ++calls) Pump();
    ptest::SetFastClockReadStep(1000);
    EXPECT_EQ(Locked(moved), kConnections) << "after " << calls << " calls";
    for (int i = 0; i < kConnections; ++i) EXPECT_EQ(Receive(pairs[static_cast<size_t>(i)].handle, kMessage), Pattern(kMessage, static_cast<uint32_t>(i)));
    for (Paired& paired : pairs) paired.peer->Release();
}

// A connection whose error flag is set while data waits to go to a peer that reads
// nothing: its close ends the send flush at the first refusal, logged once, whether it
// is closed by the caller, by the pump or by the end of the layer.
TEST_F(NetBoundTest, ClosingAnErroredConnectionWithQueuedDataEndsAtOnce) {
    enum class Close { Disconnect, Pump, Terminate };
    struct Case {
        const char* name;
        Close close;
    } cases[] = {{"DisconnectSocket", Close::Disconnect}, {"ProcessMessage", Close::Pump}, {"TerminateNetWorkSystem", Close::Terminate}};
    int port = 7300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Paired paired = ConnectPaired(++port);
        ASSERT_NE(paired.handle, -1);
        std::string hostile(4, '\xFF');
        paired.peer->WaitForTest().Send(hostile).WaitForTest().Start();
        const int handle = paired.handle;
        const std::string piece(65536, 'q');
        for (int i = 0; i < 4096 && Send(handle, piece) == 0; ++i) {
        }
        ASSERT_GT(Queued(handle), 0);
        const size_t logged = Log().size();
        // Under the lock from the peer's release on, so the message thread's upkeep cannot
        // close the connection first; the pump case leaves that to ProcessMessage.
        auto erredThenClosed = [&](const std::function<int()>& close) {
            return Locked([&] {
                paired.peer->Release();
                const int64_t deadline = qztest::RealMilliseconds() + qztest::kPatienceMs;
                while (FindNetWorkData(handle)->error == 0 && qztest::RealMilliseconds() < deadline)
                    PumpNetWorkMessages(0);
                if (FindNetWorkData(handle)->error == 0) return false;
                close();
                return true;
            });
        };
        switch (c.close) {
        case Close::Disconnect: EXPECT_TRUE(erredThenClosed([&] { return DisconnectSocket(handle); })); break;
        case Close::Pump:
            paired.peer->Release();
            EXPECT_TRUE(PumpUntil([&] { return FindNetWorkData(handle) == nullptr; }));
            break;
        case Close::Terminate: EXPECT_TRUE(erredThenClosed([] { return TerminateNetWorkSystem(); })); break;
        }
        EXPECT_EQ(Locked([&] { return FindNetWorkData(handle); }), nullptr);
        EXPECT_EQ(Count(Log().substr(logged), "このネットワークハンドルにはエラーが発生しています in SendSocket"), 1);
        paired.peer->Release();
    }
}

// Tens of thousands of messages of 1 byte to 64 KiB both ways, through the echoing peer
// and the library's own pair, with and without caps: every byte arrives, and the rings,
// allocations and descriptors end where they began.
TEST_F(NetDataTest, Soak) {
    struct Case {
        const char* name;
        bool echo;
        int messages;
        int largest;
        int cap;
    } cases[] = {
        {"echo", true, 5'000, 65536, 0},
        {"pair", false, 5'000, 65536, 0},
        {"echo, capped", true, 2'500, 512, 7},
        {"pair, capped", false, 2'500, 512, 5},
    };
    const int port = Listen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qztest::Mt19937 random(static_cast<uint32_t>(c.messages + c.cap));
        std::vector<int> sizes;
        int64_t total = 0;
        for (int i = 0; i < c.messages; ++i) {
            // Sizes spread evenly over powers of two, so small and large both come often.
            const int top = 1 << (random() % 17);
            const int size = 1 + static_cast<int>(random() % static_cast<uint32_t>(top < c.largest ? top : c.largest));
            sizes.push_back(size);
            total += size;
        }
        qztest::ScriptedPeer peer;
        int sender = -1, receiver = -1;
        if (c.echo) {
            peer.Accept().EchoFrames(total, 40'000).WaitForTest().Start();
            sender = receiver = Connect(peer.port());
        } else {
            sender = ConnectToSelf(port, &receiver);
        }
        ASSERT_NE(sender, -1);
        ASSERT_NE(receiver, -1);
        if (c.cap > 0) {
            ptest::CapSocketTransfers(SocketOf(sender), c.cap, c.cap);
            ptest::CapSocketTransfers(SocketOf(receiver), c.cap, c.cap);
        }
        const std::string source = Pattern(65536 * 2, 9);
        uint64_t sentSum = 0, gotSum = 0;
        int64_t got = 0;
        std::string buffer(65536, '\0');
        size_t next = 0;
        int64_t offset = 0;
        const int64_t deadline = qztest::RealMilliseconds() + 4 * qztest::kPatienceMs;
        while (got < total && qztest::RealMilliseconds() < deadline) {
            if (next < sizes.size()) {
                const int size = sizes[next];
                const char* bytes = source.data() + offset % 65536;
                // Refused at the queue's bound (seen under the same lock), the same message
                // goes again after a pump.
                int queued = 0;
                const int result = Locked([&] {
                    const int sent = NetWorkSend(sender, bytes, size);
                    queued = GetRingBufferDataLength(&FindNetWorkData(sender)->sendBuffer);
                    return sent;
                });
                if (result == 0) {
                    ++next;
                    offset += size;
                    for (int i = 0; i < size; ++i) sentSum = sentSum * 31 + static_cast<uint8_t>(bytes[i]);
                } else {
                    ASSERT_GT(queued + size, kNetWorkRingBound);
                    Pump();
                }
            } else {
                Pump();
            }
            const int waiting = Length(receiver);
            if (waiting > 0) {
                const int take = waiting < 65536 ? waiting : 65536;
                ASSERT_EQ(Locked([&] { return NetWorkRecv(receiver, buffer.data(), take); }), 0);
                for (int i = 0; i < take; ++i) gotSum = gotSum * 31 + static_cast<uint8_t>(buffer[static_cast<size_t>(i)]);
                got += take;
            }
        }
        EXPECT_EQ(got, total);
        EXPECT_EQ(gotSum, sentSum);
        Locked([&] {
            EXPECT_EQ(GetRingBufferDataLength(&FindNetWorkData(receiver)->receiveBuffer), 0);
            EXPECT_EQ(GetRingBufferDataLength(&FindNetWorkData(sender)->sendBuffer), 0);
            DisconnectSocket(sender);
            if (receiver != sender) DisconnectSocket(receiver);
            return 0;
        });
        peer.Release();
    }
    Locked([] { return TerminateNetWorkSystem(); });
    EXPECT_EQ(Locked([] { return g_windowSystem.tracker.count; }), baseAllocations);
    EXPECT_EQ(qztest::CountOpenDescriptors(), baseDescriptors);
}


// Eight connections each carry one 300 KB message to a caller that waits for it and reads
// it once. Each ring's storage follows what it holds: all eight take a few megabytes,
// where a reservation for the largest ring at each would pass 800 MB of address space and
// fail under such a limit.
TEST_F(NetBoundTest, EightConnectionsOf300KBMessagesTakeStorageForWhatTheyHold) {
    constexpr int kConnections = 8;
    constexpr int message = 300000;
    std::string payload(message, '\0');
    qztest::FillStream(payload.data(), 0, message);
    std::vector<std::unique_ptr<qztest::ScriptedPeer>> peers;
    std::vector<int> handles;
    const int base = Locked([] { return g_windowSystem.tracker.totalSize; });
    for (int i = 0; i < kConnections; ++i) {
        peers.push_back(std::make_unique<qztest::ScriptedPeer>());
        peers.back()->Accept().SendFrame(payload).WaitForTest().Start();
        handles.push_back(Connect(peers.back()->port()));
        ASSERT_NE(handles.back(), -1);
    }
    for (const int handle : handles) ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(handle) >= message; }));
    const int held = Locked([] { return g_windowSystem.tracker.totalSize; }) - base;
    EXPECT_LE(held, kConnections * (2 * message + 4 * kRingSlack)) << "storage beyond what the rings hold";
    for (const int handle : handles) {
        std::string out(message, '\0');
        ASSERT_EQ(Locked([&] { return NetWorkRecv(handle, out.data(), message); }), 0);
        EXPECT_TRUE(out == payload);
        EXPECT_EQ(Locked([&] { return GetNetWorkAcceptState(handle); }), 1);
    }
    for (auto& peer : peers) peer->Release();
}

// Sixteen connections whose requests for the rest of a message wait give back the storage
// their rings grew for the larger message before, keeping their bytes: while they wait for
// room, the process's memory follows what they hold. Once room frees, every message comes
// whole. (The caller leaves a tail of each first message unread, so its ring never empties.)
TEST_F(NetBoundTest, RingsWhoseRequestsWaitGiveBackTheStorageEarlierMessagesTook) {
    constexpr int kPeers = 16, kFirst = 12 * 1024 * 1024, kSecond = 16 * 1024 * 1024, kTail = 1000;
    std::string first(kFirst, '\0'), second(kSecond, '\0');
    qztest::FillStream(first.data(), 0, kFirst);
    qztest::FillStream(second.data(), kFirst, kSecond);
    std::vector<std::unique_ptr<qztest::ScriptedPeer>> peers;
    std::vector<int> handles;
    for (int i = 0; i < kPeers; ++i) {
        peers.push_back(std::make_unique<qztest::ScriptedPeer>());
        peers.back()->Accept().SendFrame(first).WaitForTest().SendFrame(second).Start();
        handles.push_back(Connect(peers.back()->port()));
        ASSERT_NE(handles.back(), -1);
    }
    const auto storage = [&] {
        return Locked([&] {
            int64_t sum = 0;
            for (const int handle : handles) sum += FindNetWorkData(handle)->receiveBuffer.reserved;
            return sum;
        });
    };
    std::string out(kFirst, '\0');
    for (const int handle : handles) {
        ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(handle) >= kFirst; }));
        ASSERT_EQ(Locked([&] { return NetWorkRecv(handle, out.data(), kFirst - kTail); }), 0);
    }
    const int64_t grown = storage();
    EXPECT_GE(grown, int64_t{kPeers} * kFirst);
    // Room held elsewhere leaves the second messages' rests too little past the lane.
    constexpr int64_t kElsewhere = kNetWorkProcessBound - kBoundLane - kSecond / 2;
    Locked([] {
        g_receiveBound.Ask(kListenSlot, kElsewhere);
        return 0;
    });
    ASSERT_EQ(Locked([] { return g_receiveBound.Room(kListenSlot); }), kElsewhere);
    // The second messages come, each wanted whole (the caller's read showed it waits for more
    // than the hold), and wait; each ring gives back its storage as soon as its request
    // waits, not once it has waited its patience, keeping only its bytes.
    for (auto& peer : peers) peer->Release();
    const auto fitted = [](int handle) { return FindNetWorkData(handle)->receiveBuffer.reserved <= kNetWorkReceiveHold + kRingSlack; };
    for (const int handle : handles) {
        ASSERT_TRUE(PumpUntil([&] { return g_receiveBound.Asking(Slot(handle)) && g_receiveBound.Room(Slot(handle)) == 0; }));
        EXPECT_TRUE(Locked([&] { return fitted(handle) || FitWaitingReceiver(FindNetWorkData(handle)); }))
            << "storage kept while the request waits";
    }
    // (A ring fitted to its bytes before its first hold filled grows again as any ring does,
    // to twice its bytes and the slack at most.)
    EXPECT_TRUE(PumpUntil([&] { return storage() <= int64_t{kPeers} * 2 * (kNetWorkReceiveHold + kRingSlack); }))
        << storage() << " of " << grown << " bytes of storage left";
    for (const int handle : handles) EXPECT_TRUE(Locked([&] { return g_receiveBound.Asking(Slot(handle)); }));
    Locked([] {
        g_receiveBound.Release(kListenSlot);
        return 0;
    });
    // The caller takes each second message as it comes (they come in the order asked, and
    // the bound holds only so many of them unread).
    for (const int handle : handles) {
        ASSERT_EQ(Locked([&] { return NetWorkRecv(handle, out.data() + kFirst - kTail, kTail); }), 0);
        EXPECT_TRUE(out == first);
    }
    std::vector<int> left = handles;
    out.assign(kSecond, '\0');
    EXPECT_TRUE(PumpUntil([&] {
        std::erase_if(left, [&](int handle) {
            if (GetNetWorkDataLength(handle) < kSecond) return false;
            EXPECT_EQ(NetWorkRecv(handle, out.data(), kSecond), 0);
            EXPECT_TRUE(out == second);
            return true;
        });
        return left.empty();
    })) << left.size() << " second messages did not come";
    for (auto& peer : peers) peer->Release();
}

// 32 peers each send a message of 9 MiB as fast as TCP lets them (288 MiB in all, past the
// process's bound), while the caller asks every connection's length again and again
// without reading. The receivers take messages until the next would pass the bound, and
// no more; their storage stays within twice it, and the rest waits in the kernel. A caller
// that then reads what the others hold and waits on one connection gets all of its bytes;
// reading the connections in turn, every byte arrives once, in order. (A peer that stopped
// in the middle of its message would be closed here, for keeping the others waiting.)
TEST_F(NetBoundTest, ThirtyTwoFloodingPeersShareTheProcessBound) {
    constexpr int kPeers = 32;
    constexpr int64_t kEach = 9 << 20;
    const int64_t deadline = qztest::RealMilliseconds() + 6 * qztest::kPatienceMs;
    std::vector<std::unique_ptr<qztest::ScriptedPeer>> peers;
    std::vector<int> handles;
    const int64_t base = Locked([] { return g_windowSystem.tracker.totalSize; });
    for (int i = 0; i < kPeers; ++i) {
        peers.push_back(std::make_unique<qztest::ScriptedPeer>());
        peers.back()->Accept().SendMessageStart(kEach, kEach, deadline).WaitForTest().Start();
        handles.push_back(Connect(peers.back()->port()));
        ASSERT_NE(handles.back(), -1);
    }
    auto unread = [&] {
        int64_t sum = 0;
        for (const int handle : handles) sum += GetRingBufferDataLength(&FindNetWorkData(handle)->receiveBuffer);
        return sum;
    };
    auto roomHeld = [&] {
        int64_t sum = 0;
        for (const int handle : handles) sum += g_receiveBound.Room(Slot(handle));
        return sum;
    };
    // Polls without reading until the receivers stop taking more: the same bytes for 20 polls
    // and a quarter second, since on a loaded machine the peers' threads may wait that many polls,
    // with no room granted and not yet taken.
    int64_t most = 0, storage = 0;
    for (int64_t last = -1, steady = 0, steadyFrom = 0;
         (steady < 20 || qztest::RealMilliseconds() - steadyFrom < 250) && most < kPeers * kEach &&
         qztest::RealMilliseconds() < deadline;) {
        for (const int handle : handles) {
            Length(handle);
            Length(handle);
        }
        const int64_t now = Locked(unread);
        // Steady once they took something: on a loaded machine the peers may start late.
        steady = now == last && now > 0 && Locked(roomHeld) == 0 ? steady + 1 : 0;
        if (steady == 1) steadyFrom = qztest::RealMilliseconds();
        last = now;
        most = std::max(most, now);
        storage = std::max(storage, static_cast<int64_t>(Locked([] { return g_windowSystem.tracker.totalSize; })) - base);
    }
    // Quiet with requests waiting: the first of them does not fit, so the bytes beyond the
    // lane fill their share of the bound to within a message.
    EXPECT_GT(most, kNetWorkProcessBound - kBoundLane - kEach);
    EXPECT_LE(most, kNetWorkProcessBound);
    EXPECT_LE(storage, 2 * kNetWorkProcessBound);
    Locked([&] {
        // Every ring's bytes are its account's, and the bound holds no room past them.
        for (const int handle : handles)
            EXPECT_EQ(g_receiveBound.Unread(Slot(handle)), GetRingBufferDataLength(&FindNetWorkData(handle)->receiveBuffer));
        EXPECT_LE(g_receiveBound.Committed(), kNetWorkProcessBound);
        EXPECT_GT(g_receiveBound.Waiting(), 0) << "the messages that do not fit wait for room";
        return 0;
    });

    std::vector<int64_t> got(kPeers, 0);
    // 1 when `size` bytes were there and are the stream's next ones, 0 when they were not
    // there yet, -1 at a wrong byte.
    auto take = [&](int i, int size) {
        std::string buffer(static_cast<size_t>(size), '\0'), expected(static_cast<size_t>(size), '\0');
        if (Locked([&] { return NetWorkRecv(handles[static_cast<size_t>(i)], buffer.data(), size); }) != 0) return 0;
        qztest::FillStream(expected.data(), got[static_cast<size_t>(i)], size);
        got[static_cast<size_t>(i)] += size;
        return buffer == expected ? 1 : -1;
    };
    // What the others hold is read once; the first connection's caller then waits for all
    // of its bytes with one read asked again and again.
    for (int i = 1; i < kPeers; ++i) {
        const int held = Length(handles[static_cast<size_t>(i)]);
        if (held > 0) {
            ASSERT_EQ(take(i, held), 1) << "connection " << i;
        }
    }
    int whole = 0;
    while (whole == 0 && qztest::RealMilliseconds() < deadline)
        if ((whole = take(0, static_cast<int>(kEach))) == 0) Pump();
    ASSERT_EQ(whole, 1) << "the waiting connection holds " << Length(handles[0]);
    for (bool left = true; left && qztest::RealMilliseconds() < deadline;) {
        left = false;
        for (int i = 0; i < kPeers; ++i) {
            if (got[static_cast<size_t>(i)] == kEach) continue;
            left = true;
            const int waiting = Length(handles[static_cast<size_t>(i)]);
            if (waiting > 0) {
                ASSERT_EQ(take(i, std::min(waiting, 1 << 20)), 1) << "connection " << i;
            }
            EXPECT_LE(Locked([] { return g_receiveBound.Committed(); }), kNetWorkProcessBound);
        }
    }
    for (int i = 0; i < kPeers; ++i) EXPECT_EQ(got[static_cast<size_t>(i)], kEach) << "connection " << i;
    // Read, the messages leave nothing committed and nobody waiting.
    EXPECT_EQ(Locked([] { return g_receiveBound.Committed(); }), 0);
    EXPECT_EQ(Locked([] { return g_receiveBound.Waiting(); }), 0);
    for (auto& peer : peers) peer->Release();
}

// Slow peers each send one large message, together well past the process's bound, to a
// caller that pumps every frame, asks every connection's length and reads a connection
// only once a whole message waits there. Every message arrives, every byte in its place,
// while the committed bytes of all connections stay within the process's bound.
TEST_F(NetBoundTest, ACallerWaitingForWholeMessagesOnEveryConnectionGetsEveryMessage) {
    // Paced so that the receivers keep up with every peer, and all fill alike.
    const struct Case {
        const char* name;
        int peers;
        int size;
        int pause;  // microseconds after each 64 KiB piece
    } cases[] = {{"8 peers of 60 MiB", 8, 60 << 20, 1000}, {"32 peers of 10 MiB", 32, 10 << 20, 20000}};
    // The library's clock is the peers' own: the bound's floor on their rates is a rate in
    // real time.
    ptest::SetClockMode(ptest::ClockMode::Real);
    const int port = Listen();
    // One deadline for the cases and their peers: failing, the test ends, and the peers too.
    const int64_t deadline = qztest::RealMilliseconds() + 4 * qztest::kPatienceMs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qztest::SlowPeers peers(port, c.peers, c.size, c.pause, deadline);
        std::vector<int> handles;
        ASSERT_TRUE(PumpUntil([&] {
            for (int handle; (handle = GetNextAcceptedNetWork()) != -1;) handles.push_back(handle);
            return static_cast<int>(handles.size()) == c.peers;
        }));
        std::string message(static_cast<size_t>(c.size), '\0');
        std::vector<int> from(handles.size(), -1);  // the peer whose message came, by connection
        int64_t mostCommitted = 0;
        FrameNap nap;
        for (int left = c.peers; left > 0 && qztest::RealMilliseconds() < deadline; nap()) {
            Pump();
            for (size_t i = 0; i < handles.size(); ++i) {
                if (from[i] != -1 || Length(handles[i]) < c.size) continue;
                ASSERT_EQ(Locked([&] { return NetWorkRecv(handles[i], message.data(), c.size); }), 0);
                int64_t wrongAt = -1;
                from[i] = qztest::SlowPeers::CheckMessage(message.data(), c.size, c.peers, &wrongAt);
                ASSERT_EQ(wrongAt, -1) << "connection " << i << " (peer " << from[i] << ")";
                --left;
            }
            mostCommitted = std::max(mostCommitted, Locked([] { return g_receiveBound.Committed(); }));
        }
        std::vector<int> peersSeen(from);
        std::sort(peersSeen.begin(), peersSeen.end());
        for (int i = 0; i < c.peers; ++i) EXPECT_EQ(peersSeen[static_cast<size_t>(i)], i) << "every peer's message, once";
        EXPECT_LE(mostCommitted, kNetWorkProcessBound);
        EXPECT_EQ(peers.failures(), 0);
        Locked([&] {
            for (const int handle : handles) DisconnectSocket(handle);
            return 0;
        });
        EXPECT_EQ(Locked([] { return g_receiveBound.Committed(); }), 0);
        EXPECT_EQ(Locked([] { return g_receiveBound.Waiting(); }), 0);
    }
}

// A caller that waits for whole messages on every connection it is given: each frame it
// pumps, asks every connection's length, and reads a connection's next message once it
// waits there whole, checking it against what the peer sent (Pattern of its size and
// seed). It notes the most bytes ever committed.
class WholeMessageCaller {
public:
    struct Message {
        int size;
        uint32_t seed;
    };
    // A connection and the messages its peer sends, in order; its index.
    size_t Add(int handle, std::vector<Message> messages = {}) {
        connections_.push_back({handle, {messages.begin(), messages.end()}, 0});
        return connections_.size() - 1;
    }
    void Expect(size_t i, Message message) { connections_[i].expected.push_back(message); }
    // One frame; true once every expected message has come. A wrong message fails the test.
    bool Frame() {
        UnderLock([] { return ProcessMessage(); });
        bool all = true;
        for (Connection& c : connections_) {
            if (c.expected.empty()) continue;
            const Message next = c.expected.front();
            if (UnderLock([&] { return GetNetWorkDataLength(c.handle); }) >= next.size) {
                std::string out(static_cast<size_t>(next.size), '\0');
                EXPECT_EQ(UnderLock([&] { return NetWorkRecv(c.handle, out.data(), next.size); }), 0);
                EXPECT_TRUE(out == Pattern(next)) << "a message of " << next.size << " bytes";
                c.expected.pop_front();
                ++c.got;
            }
            all = all && c.expected.empty();
            mostCommitted_ = std::max(mostCommitted_, UnderLock([] { return g_receiveBound.Committed(); }));
        }
        nap_();
        return all;
    }
    // Frames until every expected message came or the deadline (real milliseconds) passed.
    bool Run(int64_t deadline) {
        while (qztest::RealMilliseconds() < deadline)
            if (Frame()) return true;
        return false;
    }
    int got(size_t i) const { return connections_[i].got; }
    int64_t mostCommitted() const { return mostCommitted_; }
    static std::string Pattern(Message message) { return qztest::SeededBytes(static_cast<size_t>(message.size), message.seed); }
    static std::string Frames(const std::vector<Message>& messages) {
        std::string frames;
        for (const Message& m : messages) frames += Header(m.size) + Pattern(m);
        return frames;
    }
    static std::string Header(int64_t length) {
        std::string header(4, '\0');
        for (int i = 0; i < 4; ++i) header[static_cast<size_t>(i)] = static_cast<char>(length >> (8 * i));
        return header;
    }

private:
    struct Connection {
        int handle;
        std::deque<Message> expected;
        int got;
    };
    std::vector<Connection> connections_;
    int64_t mostCommitted_ = 0;
    FrameNap nap_;
};

// Bytes held in the bound on the listener's account, which no data work touches, for the
// length of a case: the process then stands as near its bound as other peers' unread
// bytes would put it, without them.
class CommittedElsewhere {
public:
    explicit CommittedElsewhere(int64_t bytes) : bytes_(bytes) {
        const int64_t room = UnderLock([&] {
            // The layer starts on its first use, with the bound empty: it starts here first.
            if (!g_netWork.started) InitializeNetWorkSystem(nullptr);
            g_receiveBound.Ask(kListenSlot, bytes_);
            const int64_t granted = g_receiveBound.Room(kListenSlot);
            g_receiveBound.Take(kListenSlot, granted);
            return granted;
        });
        EXPECT_EQ(room, bytes_) << "the bytes held elsewhere were not granted at once";
    }
    ~CommittedElsewhere() {
        UnderLock([&] {
            g_receiveBound.Leave(kListenSlot);
            return 0;
        });
    }
    CommittedElsewhere(const CommittedElsewhere&) = delete;
    CommittedElsewhere& operator=(const CommittedElsewhere&) = delete;

private:
    int64_t bytes_;
};

std::vector<WholeMessageCaller::Message> Messages(int count, int size, uint32_t seed) {
    std::vector<WholeMessageCaller::Message> messages;
    for (int i = 0; i < count; ++i) messages.push_back({size, seed + static_cast<uint32_t>(i)});
    return messages;
}

// Beside bytes held elsewhere that leave the share of the bound beyond the lane room for
// one largest message's rest and 1 MiB, a hostile peer announces the largest message its
// caller can wait for (64 MiB, less a whole message it may send first), and the caller
// waits for it whole, so its connection asks for all of its rest; then two honest peers
// send messages of 8 MiB, whose rests past the hold need that room. One that sends 4 KiB
// and stalls holds those bytes and no room once the honest requests wait. One that trickles
// 1 KiB every 100 ms, beside a request that waits all along, is closed within a few seconds
// of the wait: a log line, the state query's 0, its peer sees the end, and the bytes of its
// unfinished message are gone while the whole message before stays. Every honest message
// comes whole. A peer whose header comes while
// honest requests wait (the whole share held elsewhere), and nothing after it, holds no
// room and asks for none, and stays.
TEST_F(NetBoundTest, APeerThatSendsNothingHoldsNoRoomAndOneThatStallsOrTricklesIsClosed) {
    enum class Hostile { HeaderOnly, Stall, Trickle };
    const struct Case {
        const char* name;
        Hostile hostile;
        int before;  // bytes of a whole message before the largest one (0: none)
    } cases[] = {{"a header only", Hostile::HeaderOnly, 0},
                 {"a whole message, then a header only", Hostile::HeaderOnly, 1000},
                 {"a stall after 4 KiB", Hostile::Stall, 0},
                 {"1 KiB every 100 ms after a whole message", Hostile::Trickle, 1000}};
    using Message = WholeMessageCaller::Message;
    constexpr int kStalled = 4 << 10, kHonest = 8 << 20, kHonestEach = 3;
    // The share of the bound beyond the lane, less a largest message and 1 MiB: the hostile
    // rest fits, and beside it no honest message past its hold.
    constexpr int64_t kElsewhere = kNetWorkProcessBound - kBoundLane - kMaxFrameLength - (1 << 20);
    // A hang detector with a wide margin: the close comes a few seconds of the bound's time
    // after a request begins to wait, and the bound's time runs no faster than real time.
    const int64_t closeLimit = qztest::ScaledLimit(10'000);
    ptest::SetClockMode(ptest::ClockMode::Real);
    std::vector<char> wholeBuffer(static_cast<size_t>(kMaxFrameLength));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool holds = c.hostile != Hostile::HeaderOnly, closes = c.hostile == Hostile::Trickle;
        const int announced = kMaxFrameLength - c.before;
        const int64_t deadline = qztest::RealMilliseconds() + 2 * qztest::kPatienceMs;
        // Beside a peer that sends only a header, the whole share beyond the lane is held
        // until that header is in, so that others wait for room when it comes.
        std::optional<CommittedElsewhere> others;
        others.emplace(holds ? kElsewhere : kNetWorkProcessBound - kBoundLane);
        std::optional<WaitingRequest> waiting;
        const size_t logged = Log().size();
        std::atomic<bool> stop{false};
        const Message first{c.before, 8};
        const std::string start = (c.before > 0 ? WholeMessageCaller::Frames({first}) : std::string()) + WholeMessageCaller::Header(announced);
        const std::string payload = WholeMessageCaller::Pattern({256 << 10, 7});
        auto sawEnd = std::make_shared<std::atomic<bool>>(false);
        qztest::ScriptedPeer hostile;
        // It sends once the caller waits for the whole message, so it asks for all the rest.
        hostile.Accept().WaitForTest();
        switch (c.hostile) {
        case Hostile::HeaderOnly: hostile.Send(start).WaitForTest(); break;
        case Hostile::Stall: hostile.Send(start + payload.substr(0, kStalled)); break;
        case Hostile::Trickle: hostile.Trickle(start + payload, 1024, 100'000, &stop, deadline); break;
        }
        if (closes) hostile.ReadToEnd().Do([sawEnd](int) { *sawEnd = true; });
        hostile.Start();
        // Auto-close off: the record stays for its bytes once the loss is reported.
        const int handle = Connect(hostile.port(), 1, 0);
        ASSERT_NE(handle, -1);
        const int slot = Slot(handle);
        WholeMessageCaller caller;
        std::vector<size_t> honestAt;
        auto honestGot = [&] {
            int got = 0;
            for (const size_t i : honestAt) got += caller.got(i);
            return got;
        };
        // A frame: the caller tries to read the largest message whole while its connection is
        // up, as it waits for every other message.
        int64_t waitFrom = -1, closedAt = -1, heldFrom = INT64_MAX;
        auto frame = [&] {
            caller.Frame();
            const int64_t now = qztest::RealMilliseconds();
            if (waitFrom < 0 && Locked([] { return g_receiveBound.Waiting(); }) > 0) waitFrom = now;
            if (closedAt < 0 && Locked([&] { return FindNetWorkData(handle)->connected == 0; })) {
                closedAt = now;
            }
            if (closedAt >= 0) return;
            EXPECT_EQ(Locked([&] { return NetWorkRecvToPeek(handle, wholeBuffer.data(), kMaxFrameLength); }), -1);
            if (Locked([&] { return g_receiveBound.Room(slot) + g_receiveBound.Reserve(slot) > 0 || g_receiveBound.Asking(slot); }))
                heldFrom = std::min(heldFrom, now);
        };
        std::vector<std::unique_ptr<qztest::ScriptedPeer>> honest;
        std::vector<int> honestHandles;
        auto startHonest = [&] {
            for (int i = 0; i < 2; ++i) {
                const std::vector<Message> messages = Messages(kHonestEach, kHonest, 100 * static_cast<uint32_t>(i + 1));
                honest.push_back(std::make_unique<qztest::ScriptedPeer>());
                honest.back()->Accept().Send(WholeMessageCaller::Frames(messages)).WaitForTest().Start();
                honestHandles.push_back(Connect(honest.back()->port()));
                ASSERT_NE(honestHandles.back(), -1);
                honestAt.push_back(caller.Add(honestHandles.back(), messages));
            }
        };
        frame();
        if (holds) {
            // It holds all the rest of its message before the honest peers send (as room, or,
            // once its pace shows slow, as a window and a reserve).
            hostile.Release();
            ASSERT_TRUE(PumpUntil([&] {
                frame();
                return g_receiveBound.Room(slot) + g_receiveBound.Reserve(slot) > announced - (64 << 10);
            }));
            startHonest();
            if (HasFatalFailure()) return;
            if (closes) waiting.emplace(kNetWorkSlots - 1);
        } else {
            // Its header comes while honest requests wait; the caller goes on for a few more
            // frames, and then the room held elsewhere goes.
            startHonest();
            if (HasFatalFailure()) return;
            ASSERT_TRUE(PumpUntil([&] {
                frame();
                return g_receiveBound.Waiting() > 0;
            }));
            hostile.Release();
            ASSERT_TRUE(PumpUntil([&] {
                frame();
                return FindNetWorkData(handle)->receiveRemainder == announced;
            }));
            for (int i = 0; i < 20; ++i) frame();
            EXPECT_EQ(honestGot(), 0) << "honest messages came while the room was held elsewhere";
            others.reset();
        }
        while ((honestGot() < 2 * kHonestEach || (closes && closedAt < 0)) && qztest::RealMilliseconds() < deadline &&
               !HasFatalFailure())
            frame();
        EXPECT_EQ(honestGot(), 2 * kHonestEach) << "honest messages";
        EXPECT_LE(caller.mostCommitted(), kNetWorkProcessBound);
        const std::string log = Log().substr(logged);
        const std::string closeLine = "127.0.0.1 からのメッセージが " + std::to_string(announced) + " byte 中 ";
        if (!holds) {
            EXPECT_EQ(heldFrom, INT64_MAX) << "a peer that sent only a header held room or asked for it";
            EXPECT_EQ(Count(log, closeLine), 0) << log;
            EXPECT_EQ(Locked([&] { return GetNetWorkAcceptState(handle); }), 1);
        } else if (!closes) {
            // The stalled peer keeps its bytes, and no room others wait for, where it is not
            // closed (the honest rests may have come in room its reserve holds, unwaited).
            Locked([&] {
                if (GetNetWorkAcceptState(handle) == 1) {
                    EXPECT_TRUE(g_receiveBound.Room(slot) == 0 || g_receiveBound.Waiting() == 0) << g_receiveBound.Room(slot);
                    EXPECT_EQ(g_receiveBound.Unread(slot), c.before + kStalled);
                } else {
                    EXPECT_EQ(Count(log, closeLine + std::to_string(kStalled) + " byte で進まず"), 1) << log;
                }
                return 0;
            });
        } else {
            ASSERT_GE(closedAt, 0) << "never closed";
            // A peer whose message has come below the floor since its header is closed at the
            // first review of a wait: in the very call where the wait began, before a frame saw
            // it. (The bound closes only while a request waits.)
            if (waitFrom < 0) waitFrom = closedAt;
            EXPECT_LE(closedAt - waitFrom, closeLimit) << "ms from the wait to the close";
            EXPECT_EQ(Count(log, closeLine), 1) << log;
            EXPECT_EQ(Count(log, "byte で進まず、受信を待つ接続があるので切断しました"), 1) << log;
            EXPECT_EQ(Locked([&] { return GetNetWorkAcceptState(handle); }), 0);
            Locked([&] {
                EXPECT_EQ(FindNetWorkData(handle)->lostError, WSAETIMEDOUT);
                EXPECT_EQ(g_receiveBound.Room(slot), 0);
                EXPECT_FALSE(g_receiveBound.Asking(slot));
                EXPECT_EQ(g_receiveBound.Unread(slot), c.before);
                return 0;
            });
            const int64_t sawBy = qztest::RealMilliseconds() + qztest::kPatienceMs / 3;
            while (!*sawEnd && qztest::RealMilliseconds() < sawBy) usleep(1000);
            EXPECT_TRUE(*sawEnd) << "the peer never saw its connection end";
        }
        // The unfinished message is gone, or waits unfinished; the whole one before stays.
        waiting.reset();
        EXPECT_EQ(Length(handle), holds && !closes && Locked([&] { return GetNetWorkAcceptState(handle); }) == 1 ? c.before + kStalled : c.before);
        std::string out(static_cast<size_t>(c.before), '\0');
        ASSERT_EQ(Locked([&] { return NetWorkRecv(handle, out.data(), c.before); }), 0);
        EXPECT_TRUE(out == WholeMessageCaller::Pattern(first));
        stop = true;
        Locked([&] {
            DisconnectSocket(handle);
            for (const int one : honestHandles) DisconnectSocket(one);
            return 0;
        });
        hostile.Release();
        for (auto& peer : honest) peer->Release();
        Locked([&] {
            EXPECT_EQ(g_receiveBound.Committed(), holds ? kElsewhere : 0);
            EXPECT_EQ(g_receiveBound.Waiting(), 0);
            return 0;
        });
        if (HasFatalFailure()) return;
    }
}

// A Pace source of framed messages of `size` bytes each: message m's payload is the test
// stream's bytes from (base + m) * size on.
qztest::ScriptedPeer::PaceSource FramedStream(int size, int64_t base) {
    return [size, base](char* out, int64_t at, int count) {
        const int64_t record = 4 + int64_t{size};
        for (int i = 0; i < count;) {
            const int64_t m = (at + i) / record, within = (at + i) % record;
            if (within < 4) {
                out[i++] = static_cast<char>(static_cast<uint32_t>(size) >> (8 * within));
                continue;
            }
            const int n = static_cast<int>(std::min<int64_t>(count - i, record - within));
            qztest::FillStream(out + i, (base + m) * size + within - 4, n);
            i += n;
        }
    };
}

// Three peers each announce a largest message, send 8 MiB of it at 20 MiB/s and stall,
// holding the room for their rests. Six honest peers keep a steady stream of smaller
// messages (100 kB every 20 ms, 10 kB every 10 ms, 1 MB every 100 ms, two peers each), and
// from 2 s two honest peers each send a largest message at full speed, whose rests the
// stalled peers' room leaves no room for. The caller runs frames of 16.7 ms, asks every
// connection's length and reads every whole message that waits. The stalled peers are
// closed for keeping the largest messages waiting, their unfinished messages gone; both
// largest messages come, and so does every message of the stream, and committed bytes
// stay within the bound. The library runs on the real clock, as the peers do.
// A suite of its own: its peers send at their rates in real time.
using NetStallTest = NetBoundTest;

TEST_F(NetStallTest, EveryLargeMessageComesBesideStalledPeersAndASmallStream) {
    constexpr int kStalledSent = 8 << 20, kLargeEach = 1;
    const struct Stream {
        int peers;
        int size;
        int apart;  // ms
    } streams[] = {{2, 100'000, 20}, {2, 10'000, 10}, {2, 1'000'000, 100}};
    constexpr int kStreamMs = 40'000;
    // A slower build gets a stream as much slower as its limits are longer: the caller has to
    // keep up with it (32 MB/s) beside the largest messages.
    const int slower = static_cast<int>(qztest::ScaledLimit(1));
    ptest::SetClockMode(ptest::ClockMode::Real);
    const int64_t start = qztest::RealMilliseconds();
    // Hang detectors with a wide margin: the stalled peers are closed within a few seconds
    // of the largest messages' wait, and those then take a second or two.
    const int64_t deadline = start + qztest::ScaledLimit(60'000);
    const size_t logged = Log().size();
    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<qztest::ScriptedPeer>> stalledPeers, peers;
    std::vector<int> stalled;
    for (int i = 0; i < 3; ++i) {
        stalledPeers.push_back(std::make_unique<qztest::ScriptedPeer>());
        stalledPeers.back()->Accept().Send(WholeMessageCaller::Header(kMaxFrameLength));
        stalledPeers.back()->Pace(qztest::FillStream, kStalledSent, 256 << 10, 12'500, &stop, deadline).WaitForTest().Start();
        // Auto-close off: the record stays once its loss is reported, to be looked at.
        stalled.push_back(Connect(stalledPeers.back()->port(), 1, 0));
        ASSERT_NE(stalled.back(), -1);
    }
    // A connection the caller reads whole messages from: message m is the stream's bytes
    // from (base + m) * size on, due `apart` ms after the one before (0: at full speed).
    struct Reader {
        int handle;
        int size;
        int64_t base;
        int apart;
        qztest::ScriptedPeer* peer;
        int got = 0;
    };
    std::vector<Reader> small, large;
    int64_t base = 1000;
    for (const Stream& s : streams) {
        for (int i = 0; i < s.peers; ++i, base += 100'000) {
            peers.push_back(std::make_unique<qztest::ScriptedPeer>());
            const int64_t record = 4 + int64_t{s.size};
            peers.back()->Accept().WaitForTest().Pace(FramedStream(s.size, base), kStreamMs / s.apart * record,
                                                      static_cast<int>(record), s.apart * slower * 1000, &stop, deadline);
            peers.back()->WaitForTest().Start();
            small.push_back({Connect(peers.back()->port()), s.size, base, s.apart * slower, peers.back().get()});
            ASSERT_NE(small.back().handle, -1);
        }
    }
    for (int i = 0; i < 2; ++i, base += 100'000) {
        peers.push_back(std::make_unique<qztest::ScriptedPeer>());
        peers.back()->Accept().WaitForTest().Pace(FramedStream(kMaxFrameLength, base), kLargeEach * (4 + int64_t{kMaxFrameLength}),
                                                  1 << 20, 0, &stop, deadline);
        peers.back()->WaitForTest().Start();
        large.push_back({Connect(peers.back()->port()), kMaxFrameLength, base, 0, peers.back().get()});
        ASSERT_NE(large.back().handle, -1);
    }
    const int64_t streamFrom = qztest::RealMilliseconds();
    for (Reader& one : small) one.peer->Release();
    for (auto& peer : stalledPeers) peer->Release();
    int64_t latest = 0, mostCommitted = 0, largeFrom = -1;
    std::string out;
    auto read = [&](Reader& one) {
        while (Length(one.handle) >= one.size) {
            out.resize(static_cast<size_t>(one.size));
            ASSERT_EQ(Locked([&] { return NetWorkRecv(one.handle, out.data(), one.size); }), 0);
            ASSERT_TRUE(qztest::StreamSampleMatches(out.data(), one.size, (one.base + one.got) * one.size)) << "message " << one.got;
            if (one.apart > 0) latest = std::max(latest, qztest::RealMilliseconds() - (streamFrom + int64_t{one.got} * one.apart));
            ++one.got;
        }
    };
    auto frame = [&] {
        const int64_t frameFrom = qztest::RealMilliseconds();
        Pump();
        for (const int handle : stalled) Length(handle);
        for (Reader& one : small) read(one);
        for (Reader& one : large) read(one);
        mostCommitted = std::max(mostCommitted, Locked([] { return g_receiveBound.Committed(); }));
        const int64_t spent = qztest::RealMilliseconds() - frameFrom;
        if (spent < 17) usleep(static_cast<useconds_t>((17 - spent) * 1000));
    };
    auto largeDone = [&] {
        for (const Reader& one : large)
            if (one.got < kLargeEach) return false;
        return true;
    };
    while (qztest::RealMilliseconds() < deadline && !largeDone() && !HasFatalFailure()) {
        if (largeFrom < 0 && qztest::RealMilliseconds() - streamFrom >= 2000) {
            largeFrom = qztest::RealMilliseconds();
            for (Reader& one : large) one.peer->Release();
        }
        frame();
    }
    const int64_t largeMs = qztest::RealMilliseconds() - largeFrom;
    // The stream stops; every whole message it sent comes.
    stop = true;
    auto streamDone = [&] {
        for (const Reader& one : small)
            if (one.got < one.peer->FloodSent() / (4 + one.size)) return false;
        return true;
    };
    const int64_t drained = qztest::RealMilliseconds() + qztest::ScaledLimit(30'000);
    while (qztest::RealMilliseconds() < drained && !streamDone() && !HasFatalFailure()) frame();
    std::printf("the largest messages came in %lld ms; the latest stream message %lld ms after it was sent\n",
                static_cast<long long>(largeMs), static_cast<long long>(latest));
    for (const Reader& one : large) EXPECT_EQ(one.got, kLargeEach) << "largest messages";
    for (const Reader& one : small) EXPECT_EQ(one.got, one.peer->FloodSent() / (4 + one.size)) << "messages of " << one.size << " bytes";
    // A hang detector with a wide margin: a stream message waits for no largest one.
    EXPECT_LE(latest, qztest::ScaledLimit(10'000)) << "the latest stream message, in ms after it was sent";
    EXPECT_LE(mostCommitted, kNetWorkProcessBound);
    // A stalled peer is closed only while its part keeps a request waiting: one granted its
    // rest once the largest messages were in may keep it, costing nobody.
    ExpectClosedAsSlow(stalled, Log().substr(logged), kStalledSent, false);
    Locked([&] {
        for (const int handle : stalled) DisconnectSocket(handle);
        for (const Reader& one : small) DisconnectSocket(one.handle);
        for (const Reader& one : large) DisconnectSocket(one.handle);
        return 0;
    });
    for (auto& peer : stalledPeers) peer->Release();
    for (auto& peer : peers) peer->Release();
    EXPECT_EQ(Locked([] { return g_receiveBound.Committed(); }), 0);
    EXPECT_EQ(Locked([] { return g_receiveBound.Waiting(); }), 0);
}

// Three peers each announce a largest message, send a kilobyte of it and stall, and the
// caller waits for all three whole (it tries to read each every frame), so each holds the
// room for its rest. An honest peer's largest message, sent at full speed, waits for that
// room: the stalled peers give it back at once, as many as it needs, keeping their
// kilobytes (closed, where others still wait their grace), and the message comes whole. A peer that stops sending
// costs the others no more than the bytes it sent, however large the rest it announced.
TEST_F(NetStallTest, ALargestMessageComesBesidePeersThatSentAKilobyteOfTheirsAndStalled) {
    constexpr int kSent = 1024;
    ptest::SetClockMode(ptest::ClockMode::Real);
    // A hang detector with a wide margin: the message takes a few seconds.
    const int64_t deadline = qztest::RealMilliseconds() + qztest::ScaledLimit(60'000);
    const size_t logged = Log().size();
    std::vector<std::unique_ptr<qztest::ScriptedPeer>> stalledPeers;
    const std::vector<int> stalled =
        ConnectStallers(3, WholeMessageCaller::Header(kMaxFrameLength) + std::string(kSent, 'x'), &stalledPeers);
    ASSERT_FALSE(HasFailure());
    std::string whole(static_cast<size_t>(kMaxFrameLength), '\0');
    auto tryStalled = [&] { TryWhole(stalled, &whole); };
    // The caller waits for the stalled messages before their bytes come, so each asks for
    // its rest; they hold it before the honest message begins (as room, or, once their pace
    // shows slow, as a window and a reserve).
    tryStalled();
    for (auto& peer : stalledPeers) peer->Release();
    ASSERT_TRUE(PumpUntil([&] {
        tryStalled();
        for (const int one : stalled)
            if (g_receiveBound.Room(one & 0xFFFF) + g_receiveBound.Reserve(one & 0xFFFF) < kMaxFrameLength - kSent) return false;
        return true;
    }));
    std::atomic<bool> stop{false};
    qztest::ScriptedPeer honest;
    honest.Accept().Pace(FramedStream(kMaxFrameLength, 7), 4 + int64_t{kMaxFrameLength}, 1 << 20, 0, &stop, deadline).Start();
    const int handle = Connect(honest.port());
    ASSERT_NE(handle, -1);
    bool came = false;
    while (!came && qztest::RealMilliseconds() < deadline && !HasFailure()) {
        Pump();
        tryStalled();
        // The caller tries to read it whole every frame, as it does the stalled peers'.
        if (Locked([&] { return NetWorkRecvToPeek(handle, whole.data(), kMaxFrameLength); }) == 0) {
            ASSERT_EQ(Locked([&] { return NetWorkRecv(handle, whole.data(), kMaxFrameLength); }), 0);
            EXPECT_TRUE(qztest::StreamSampleMatches(whole.data(), kMaxFrameLength, int64_t{7} * kMaxFrameLength));
            came = true;
        }
        usleep(17'000);
    }
    EXPECT_TRUE(came) << "the honest largest message, beside three peers that sent a kilobyte each";
    // Room a stalled peer still holds is room nobody waits for.
    for (const int one : stalled)
        EXPECT_TRUE(Locked([&] { return g_receiveBound.Room(one & 0xFFFF) == 0 || g_receiveBound.Waiting() == 0; }));
    ExpectClosedAsSlow(stalled, Log().substr(logged), kSent, false);
    stop = true;
    Locked([&] {
        for (const int one : stalled) DisconnectSocket(one);
        DisconnectSocket(handle);
        return 0;
    });
    for (auto& peer : stalledPeers) peer->Release();
    honest.Release();
    EXPECT_EQ(Locked([] { return g_receiveBound.Committed(); }), 0);
    EXPECT_EQ(Locked([] { return g_receiveBound.Waiting(); }), 0);
}

// With the room past the lane held elsewhere, so that no largest message's rest fits there,
// sixteen peers announce largest messages to a caller that waits for them whole, send a
// kilobyte each and stall. Their requests must wait; meanwhile each connection takes its
// kilobyte into a first hold, and is closed as stalled by it within about its grace: a
// peer whose request waits costs the others the bytes it sent, and for a grace.
TEST_F(NetStallTest, SixteenPeersThatSentAKilobyteWhileTheirRequestsWaitAreClosedWithinAGrace) {
    constexpr int kSent = 1024;
    ptest::SetClockMode(ptest::ClockMode::Real);
    // A hang detector with a wide margin: the closes come a grace after the kilobytes.
    const int64_t deadline = qztest::RealMilliseconds() + qztest::ScaledLimit(60'000);
    const size_t logged = Log().size();
    const CommittedElsewhere elsewhere(kNetWorkProcessBound - kBoundLane - kMaxFrameLength + (1 << 20));
    std::vector<std::unique_ptr<qztest::ScriptedPeer>> peers;
    const std::vector<int> stalled = ConnectStallers(16, WholeMessageCaller::Header(kMaxFrameLength) + std::string(kSent, 'x'), &peers);
    ASSERT_FALSE(HasFailure());
    ExpectStallersClosed(stalled, peers, deadline, logged, kSent);
}

// So again, but each peer sends 16 KiB past its connection's hold, at 1.6 MB/s so that its
// window never shuts, and then stalls, or trickles on at 2 KB/s, below the floor: its bytes
// stay in its socket, and looks find the peer sending nothing, or too little, into the
// window open to it. Each is closed within about its grace, or its average's span, holding
// its 2 MiB, as one whose socket is found empty would be. (A trickler was never closed
// while its bytes waited in its socket: they excused it.)
TEST_F(NetStallTest, SixteenPeersThatStallOrTricklePastTheirHoldsBesideOpenWindowsAreClosed) {
    if (!KernelTellsWindows()) GTEST_SKIP() << "this kernel does not tell the windows open to peers";
    for (const bool trickles : {false, true}) {
        SCOPED_TRACE(trickles ? "trickling" : "stalled");
        constexpr int kSent = kNetWorkReceiveHold + 16 * 1024;
        ptest::SetClockMode(ptest::ClockMode::Real);
        const int64_t deadline = qztest::RealMilliseconds() + qztest::ScaledLimit(60'000);
        const size_t logged = Log().size();
        const CommittedElsewhere elsewhere(kNetWorkProcessBound - kBoundLane - kMaxFrameLength + (1 << 20));
        std::atomic<bool> stop{false};
        std::vector<std::unique_ptr<qztest::ScriptedPeer>> peers;
        std::vector<int> stalled;
        for (int i = 0; i < 16; ++i) {
            peers.push_back(std::make_unique<qztest::ScriptedPeer>());
            const std::string bytes = WholeMessageCaller::Header(kMaxFrameLength) + std::string(kSent, 'x');
            qztest::ScriptedPeer& peer = peers.back()->Accept().WaitForTest().Pace(bytes, 32 * 1024, 20'000, &stop, deadline);
            if (trickles) peer.Pace(std::string(1 << 20, 'y'), 320, 160'000, &stop, deadline);
            peer.WaitForTest().Start();
            stalled.push_back(Connect(peers.back()->port(), 1, 0));
            ASSERT_NE(stalled.back(), -1);
        }
        ExpectStallersClosed(stalled, peers, deadline, logged, kNetWorkReceiveHold);
        stop = true;
    }
}

// With the past of the bound held elsewhere, so that the rest of a largest message cannot
// fit, four peers announce one to a caller that waits for it whole and send 32 KiB of it:
// two while the caller waits only for its hold, so that their connections take those bytes
// and ask for the rest once 32 KiB more come; two once it waits for the whole, so that
// their connections ask before taking anything. Each then resets or closes while its
// connection asks for room, and four honest peers send fifty messages of 1000 bytes each.
// Every honest message comes. Each leaving connection's request goes: the caller reads all
// the bytes that arrived, and then sees the close.
TEST_F(NetBoundTest, APeerThatLeavesWhileItsConnectionWaitsForRoomIsSeenToLeave) {
    using Message = WholeMessageCaller::Message;
    const struct Case {
        const char* name;
        bool tookFirst;  // 32 KiB taken into its hold before the caller waits for the whole
        bool reset;
    } cases[] = {{"took 32 KiB, reset", true, true},
                 {"took 32 KiB, closed", true, false},
                 {"took nothing, reset", false, true},
                 {"took nothing, closed", false, false}};
    constexpr int kPiece = 32 << 10;
    const int64_t deadline = qztest::RealMilliseconds() + 2 * qztest::kPatienceMs;
    const CommittedElsewhere others(kNetWorkProcessBound - kMaxFrameLength);
    const std::string payload = WholeMessageCaller::Pattern({2 * kPiece, 11});
    std::vector<std::unique_ptr<qztest::ScriptedPeer>> leaving;
    std::vector<int> handles;
    for (const Case& c : cases) {
        leaving.push_back(std::make_unique<qztest::ScriptedPeer>());
        qztest::ScriptedPeer& peer = leaving.back()->Accept();
        const std::string start = WholeMessageCaller::Header(kMaxFrameLength) + payload.substr(0, kPiece);
        if (c.tookFirst) {
            peer.Send(start).WaitForTest().Send(payload.substr(kPiece, kPiece));
        } else {
            peer.WaitForTest().Send(start);
        }
        peer.WaitForTest();
        if (c.reset) {
            peer.Reset();
        } else {
            peer.Close();
        }
        peer.Start();
        handles.push_back(Connect(leaving.back()->port()));
        ASSERT_NE(handles.back(), -1);
    }
    const int sent[] = {2 * kPiece, 2 * kPiece, kPiece, kPiece};
    WholeMessageCaller caller;
    std::vector<char> whole(static_cast<size_t>(kMaxFrameLength));
    // A frame of the caller, which tries to read each largest message whole.
    auto frame = [&] {
        caller.Frame();
        for (const int handle : handles) EXPECT_EQ(Locked([&] { return NetWorkRecvToPeek(handle, whole.data(), kMaxFrameLength); }), -1);
    };
    for (size_t i = 0; i < 2; ++i) ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(handles[i]) == kPiece; }));
    frame();
    for (auto& peer : leaving) peer->Release();
    ASSERT_TRUE(PumpUntil([&] {
        frame();
        for (size_t i = 0; i < handles.size(); ++i)
            if (!g_receiveBound.Asking(Slot(handles[i])) || (cases[i].tookFirst && GetNetWorkDataLength(handles[i]) < sent[i])) return false;
        return true;
    })) << "the leaving connections never all asked for room";
    for (auto& peer : leaving) peer->Release();
    std::vector<std::unique_ptr<qztest::ScriptedPeer>> honest;
    std::vector<size_t> honestAt;
    for (int i = 0; i < 4; ++i) {
        const std::vector<Message> messages = Messages(50, 1000, 1000 * static_cast<uint32_t>(i + 1));
        honest.push_back(std::make_unique<qztest::ScriptedPeer>());
        honest.back()->Accept().Send(WholeMessageCaller::Frames(messages)).WaitForTest().Start();
        const int handle = Connect(honest.back()->port());
        ASSERT_NE(handle, -1);
        honestAt.push_back(caller.Add(handle, messages));
    }
    auto honestGot = [&] {
        int got = 0;
        for (const size_t i : honestAt) got += caller.got(i);
        return got;
    };
    auto left = [&] {
        for (const int handle : handles)
            if (g_receiveBound.Asking(Slot(handle)) || !FindNetWorkData(handle)->receiveEnded) return false;
        return true;
    };
    for (bool done = false; !done && qztest::RealMilliseconds() < deadline;) {
        frame();
        done = honestGot() == 200 && Locked(left);
    }
    EXPECT_EQ(honestGot(), 200);
    EXPECT_LE(caller.mostCommitted(), kNetWorkProcessBound);
    EXPECT_EQ(Locked([] { return g_receiveBound.Waiting(); }), 0);
    for (size_t i = 0; i < handles.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const int handle = handles[i];
        Locked([&] {
            EXPECT_FALSE(g_receiveBound.Asking(Slot(handle)));
            EXPECT_EQ(g_receiveBound.Room(Slot(handle)), 0);
            return 0;
        });
        std::string arrived(static_cast<size_t>(sent[i]), '\0');
        EXPECT_EQ(Length(handle), sent[i]);
        const int read = Locked([&] { return NetWorkRecv(handle, arrived.data(), sent[i]); });
        EXPECT_EQ(read, 0);
        if (read == 0) {
            EXPECT_TRUE(arrived == payload.substr(0, arrived.size()));
        }
        EXPECT_TRUE(PumpUntil([&] { return GetNetWorkAcceptState(handle) == 0; }));
    }
    for (auto& peer : honest) peer->Release();
}

}  // namespace

}  // namespace QzWinNetSocket_test
