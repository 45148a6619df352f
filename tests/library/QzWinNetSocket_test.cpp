// Framed and raw data over real connections: message framing on the wire, splits of
// every kind, large transfers, hostile lengths, losses mid-message, failed growth and the
// soak through the echoing peer and the library's own pair.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <deque>
#include <memory>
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

// 32 peers each announce a 64 MiB message and send 9 MiB of it as fast as TCP lets them
// (288 MiB in all, past the process's bound), while the caller asks every connection's
// length again and again without reading. The receivers together take at most the bound
// and their storage stays within twice it; the rest waits in the kernel. A caller that then
// reads what the others hold and waits on one connection gets all of its bytes; reading
// the connections in turn, every byte arrives once, in order. The library holds the
// connections the caller is not reading for as long as it does not read them, so the peers
// wait for room as long as the test does: one deadline for both.
TEST_F(NetBoundTest, ThirtyTwoFloodingPeersShareTheProcessBound) {
    constexpr int kPeers = 32;
    constexpr int64_t kEach = 9 << 20;
    const int64_t deadline = qztest::RealMilliseconds() + 6 * qztest::kPatienceMs;
    std::vector<std::unique_ptr<qztest::ScriptedPeer>> peers;
    std::vector<int> handles;
    const int64_t base = Locked([] { return g_windowSystem.tracker.totalSize; });
    for (int i = 0; i < kPeers; ++i) {
        peers.push_back(std::make_unique<qztest::ScriptedPeer>());
        peers.back()
            ->Accept()
            .SendMessageStart(kMaxFrameLength, kEach, deadline)
            .WaitForTest()
            .Start();
        handles.push_back(Connect(peers.back()->port()));
        ASSERT_NE(handles.back(), -1);
    }
    auto unread = [&] {
        int64_t sum = 0;
        for (const int handle : handles) sum += GetRingBufferDataLength(&FindNetWorkData(handle)->receiveBuffer);
        return sum;
    };
    // Polls without reading until the receivers stop taking more: the same bytes for 20 polls
    // and a quarter second, since on a loaded machine the peers' threads may wait that many polls.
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
        steady = now == last && now > 0 ? steady + 1 : 0;
        if (steady == 1) steadyFrom = qztest::RealMilliseconds();
        last = now;
        most = std::max(most, now);
        storage = std::max(storage, static_cast<int64_t>(Locked([] { return g_windowSystem.tracker.totalSize; })) - base);
    }
    // Without grants they fill to the committed bytes' bound. Each then asks for the rest of
    // its message; a grant whose peer stalls passes on to the next request that fits, and
    // what each took stays.
    EXPECT_GE(most, kNetWorkUnwaitedBound);
    EXPECT_LE(most, kNetWorkProcessBound);
    EXPECT_LE(storage, 2 * kNetWorkProcessBound);
    EXPECT_EQ(Locked([] { return g_netWork.receivedUnread; }), Locked(unread));
    const int64_t granted = Locked([] { return g_netWork.receiveGranted; });
    EXPECT_LE(Locked(unread) + granted, kNetWorkProcessBound);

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
            EXPECT_LE(Locked([] { return g_netWork.receivedUnread; }), kNetWorkProcessBound);
        }
    }
    for (int i = 0; i < kPeers; ++i) EXPECT_EQ(got[static_cast<size_t>(i)], kEach) << "connection " << i;
    // The reads ended every grant and request.
    EXPECT_EQ(Locked([] { return g_netWork.receiveGranted; }), 0);
    EXPECT_EQ(Locked([] { return g_netWork.grantFirst; }), nullptr);
    for (auto& peer : peers) peer->Release();
}

// Three connections each get the first 256 KiB of a 1 MiB message, and then all but a
// megabyte and a half of the process bound is committed elsewhere (counted as unread bytes
// of others). Each peer sends 64 KiB more, which wait in the socket, and callers that wait
// on them with reads of the whole message ask for grants in turn: the first is granted the
// rest of its message and the second waits until the first is read. A grant ends with its
// connection: closed while its peer stalls, the next request is granted; a peer gone in the
// middle of its message ends its grant, its bytes still readable.
TEST_F(NetBoundTest, GrantsGoInTheOrderAskedAndEndWithTheirConnection) {
    constexpr int kMessage = 1 << 20, kFirst = 256 << 10, kMore = 64 << 10;
    const int64_t elsewhere = kNetWorkProcessBound - kMessage - kMessage / 2;
    const std::string payload = Pattern(kMessage, 21);
    std::vector<int> handles;
    std::vector<std::unique_ptr<qztest::ScriptedPeer>> peers;
    for (int i = 0; i < 3; ++i) {
        Paired paired = ConnectPaired(7500 + i);
        ASSERT_NE(paired.handle, -1);
        paired.peer->Send(Frame(payload).substr(0, 4 + kFirst)).WaitForTest().Send(payload.substr(kFirst, kMore)).WaitForTest();
        if (i < 2) {
            paired.peer->Send(payload.substr(kFirst + kMore));
        } else {
            paired.peer->Close();
        }
        paired.peer->Start();
        handles.push_back(paired.handle);
        peers.push_back(std::move(paired.peer));
    }
    auto record = [&](int i) { return FindNetWorkData(handles[static_cast<size_t>(i)]); };
    // A grant and what its connection took make up the rest of the message.
    auto grantedTheRest = [&](int i) { return record(i)->receiveGrant > 0 && record(i)->receiveBuffer.stored + record(i)->receiveGrant == kMessage; };
    for (const int handle : handles) ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(handle) == kFirst; }));
    Locked([&] { return g_netWork.receivedUnread += elsewhere; });
    for (auto& peer : peers) peer->Release();
    std::string out(kMessage, '\0');
    auto read = [&](int i, int size) { return NetWorkRecv(handles[static_cast<size_t>(i)], out.data(), size) == 0; };

    ASSERT_TRUE(PumpUntil([&] { return !read(0, kMessage) && grantedTheRest(0); }));
    ASSERT_TRUE(PumpUntil([&] { return !read(1, kMessage) && record(1)->grantQueued; }));
    Locked([&] {
        EXPECT_EQ(record(1)->receiveGrant, 0);
        EXPECT_EQ(g_netWork.grantFirst, record(1));
        return 0;
    });
    peers[0]->Release();
    ASSERT_TRUE(PumpUntil([&] { return read(0, kMessage); }));
    EXPECT_TRUE(out == payload);
    ASSERT_TRUE(PumpUntil([&] { return grantedTheRest(1); }));
    ASSERT_TRUE(PumpUntil([&] { return !read(2, kMessage) && record(2)->grantQueued; }));
    EXPECT_EQ(Locked([&] { return g_netWork.grantFirst; }), Locked([&] { return record(2); }));

    Locked([&] { return DisconnectSocket(handles[1]); });
    ASSERT_TRUE(PumpUntil([&] { return grantedTheRest(2); }));
    peers[2]->Release();
    ASSERT_TRUE(PumpUntil([&] { return !read(2, kMessage) && record(2)->receiveEnded == 1; }));
    Locked([&] {
        EXPECT_EQ(record(2)->receiveGrant, 0);
        EXPECT_EQ(g_netWork.receiveGranted, 0);
        EXPECT_EQ(g_netWork.grantFirst, nullptr);
        EXPECT_TRUE(read(2, kFirst + kMore));
        return g_netWork.receivedUnread -= elsewhere;
    });
    EXPECT_TRUE(out.substr(0, kFirst + kMore) == payload.substr(0, kFirst + kMore));
    for (auto& peer : peers) peer->Release();
}

// Slow peers each send one large message, together well past the process's bound, to a
// caller that pumps every frame, asks every connection's length and reads a connection
// only once a whole message waits there. Every message arrives, every byte in its place,
// while the unread and granted bytes of all connections stay within the process's bound.
TEST_F(NetBoundTest, ACallerWaitingForWholeMessagesOnEveryConnectionGetsEveryMessage) {
    // Paced so that the receivers keep up with every peer, and all fill alike.
    const struct Case {
        const char* name;
        int peers;
        int size;
        int pause;  // microseconds after each 64 KiB piece
    } cases[] = {{"8 peers of 60 MiB", 8, 60 << 20, 1000}, {"32 peers of 10 MiB", 32, 10 << 20, 20000}};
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
            mostCommitted = std::max(mostCommitted, Locked([] { return g_netWork.receivedUnread + g_netWork.receiveGranted; }));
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
        EXPECT_EQ(Locked([] { return g_netWork.receivedUnread + g_netWork.receiveGranted; }), 0);
        EXPECT_EQ(Locked([] { return g_netWork.grantFirst; }), nullptr);
    }
}

// A call under the library lock, as the fixture's Locked makes it, for the helpers below.
template <typename Call>
auto UnderLock(Call call) {
    EnterLibraryLock();
    auto result = call();
    LeaveLibraryLock();
    return result;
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
            mostCommitted_ = std::max(mostCommitted_, UnderLock([] { return g_netWork.receivedUnread + g_netWork.receiveGranted; }));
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

// Bytes counted as unread on no connection, for the length of a case: the process then
// stands as near its bound as other peers' real bytes would put it, without them.
class CommittedElsewhere {
public:
    explicit CommittedElsewhere(int64_t bytes) : bytes_(bytes) { Move(bytes_); }
    ~CommittedElsewhere() { Move(-bytes_); }
    void Release(int64_t bytes) {
        Move(-bytes);
        bytes_ -= bytes;
    }

private:
    static void Move(int64_t bytes) {
        UnderLock([&] {
            g_netWork.receivedUnread += bytes;
            GrantReceiveRequests();
            return 0;
        });
    }
    int64_t bytes_;
};

// The first `bytes` of a message's payload (all of it when it is shorter).
std::string Prefix(WholeMessageCaller::Message message, size_t bytes) {
    return WholeMessageCaller::Pattern({static_cast<int>(std::min<size_t>(bytes, static_cast<size_t>(message.size))), message.seed});
}

std::vector<WholeMessageCaller::Message> Messages(int count, int size, uint32_t seed) {
    std::vector<WholeMessageCaller::Message> messages;
    for (int i = 0; i < count; ++i) messages.push_back({size, seed + static_cast<uint32_t>(i)});
    return messages;
}

// With three quarters of the process bound held by bytes other peers really sent, a peer
// announces a largest message and sends only its header, or 64 KiB of it and stalls, or
// trickles it 1 KiB at a time, to a caller that waits for that whole message as for every
// other. Two honest peers' sixteen messages of 1 MiB each all come all the same: the
// hostile peer holds room only for what it sent, which stays readable. The stalled peer,
// sending the rest once the others are through, asks again and its message comes whole.
TEST_F(NetBoundTest, APeerThatSendsNothingOrTricklesHoldsNoRoomForTheOthers) {
    enum class Hostile { HeaderOnly, Stall, Trickle };
    const struct Case {
        const char* name;
        Hostile hostile;
    } cases[] = {{"a header only", Hostile::HeaderOnly}, {"a stall after 64 KiB", Hostile::Stall}, {"a trickle", Hostile::Trickle}};
    using Message = WholeMessageCaller::Message;
    constexpr int kStalled = 64 << 10, kTrickle = 1024;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t deadline = qztest::RealMilliseconds() + 2 * qztest::kPatienceMs;
        const CommittedElsewhere others(kNetWorkProcessBound - kMaxFrameLength);
        const Message whole{kMaxFrameLength, 7};
        const std::string payload = WholeMessageCaller::Pattern(whole);
        std::atomic<bool> stop{false};
        qztest::ScriptedPeer hostile;
        hostile.Accept().Send(WholeMessageCaller::Header(kMaxFrameLength));
        switch (c.hostile) {
        case Hostile::HeaderOnly: hostile.WaitForTest(); break;
        case Hostile::Stall: hostile.Send(payload.substr(0, kStalled)).WaitForTest().Send(payload.substr(kStalled)).WaitForTest(); break;
        case Hostile::Trickle: hostile.Trickle(payload.substr(0, 1 << 20), kTrickle, 30'000, &stop, deadline); break;
        }
        hostile.Start();
        WholeMessageCaller caller;
        const int hostileHandle = Connect(hostile.port());
        ASSERT_NE(hostileHandle, -1);
        const size_t held = caller.Add(hostileHandle, {whole});
        // The hostile connection asks first where it asks at all.
        for (int i = 0; i < 50; ++i) caller.Frame();
        std::vector<std::unique_ptr<qztest::ScriptedPeer>> honest;
        std::vector<size_t> honestAt;
        for (int i = 0; i < 2; ++i) {
            const auto messages = Messages(16, 1 << 20, 100 * static_cast<uint32_t>(i + 1));
            honest.push_back(std::make_unique<qztest::ScriptedPeer>());
            honest.back()->Accept().Send(WholeMessageCaller::Frames(messages)).WaitForTest().Start();
            const int handle = Connect(honest.back()->port());
            ASSERT_NE(handle, -1);
            honestAt.push_back(caller.Add(handle, messages));
        }
        while (qztest::RealMilliseconds() < deadline && (caller.got(honestAt[0]) < 16 || caller.got(honestAt[1]) < 16))
            caller.Frame();
        EXPECT_EQ(caller.got(honestAt[0]), 16);
        EXPECT_EQ(caller.got(honestAt[1]), 16);
        EXPECT_LE(caller.mostCommitted(), kNetWorkProcessBound);
        stop = true;
        // What the hostile peer sent and the receiver took stays readable, in its place.
        if (c.hostile == Hostile::Trickle) {
            EXPECT_TRUE(hostile.Finish());
        }
        const int taken = Length(hostileHandle);
        EXPECT_LE(taken, c.hostile == Hostile::Stall ? kStalled : static_cast<int>(hostile.FloodSent()));
        if (c.hostile == Hostile::Stall) {
            EXPECT_EQ(taken, kStalled);
        }
        std::string prefix(static_cast<size_t>(std::max(taken, 0)), '\0');
        ASSERT_EQ(Locked([&] { return NetWorkRecvToPeek(hostileHandle, prefix.data(), taken); }), 0);
        EXPECT_TRUE(prefix == payload.substr(0, prefix.size()));
        if (c.hostile == Hostile::Stall) {
            EXPECT_EQ(Locked([&] { return FindNetWorkData(hostileHandle)->receiveGrant; }), 0);
            hostile.Release();
            EXPECT_TRUE(caller.Run(deadline));
            EXPECT_EQ(caller.got(held), 1);
        }
        Locked([&] { return DisconnectSocket(hostileHandle); });
        for (auto& peer : honest) peer->Release();
        hostile.Release();
    }
    EXPECT_EQ(Locked([] { return g_netWork.receiveGranted; }), 0);
}

// Three peers each announce a largest message, send all of it but 864 bytes and stall: the
// bytes they sent (counted elsewhere here, which keeps the case's memory sane) leave room
// for one largest message and a little more. A fourth peer then announces a largest
// message and sends it at a steady rate, from a trickle to full speed, or in bursts, and is
// granted the room; then four honest peers each send twenty messages of 1 MB, 20 ms apart.
// The caller waits for whole messages on every connection. Whatever the fourth peer's rate,
// and with two such peers at once, it holds room for bytes it has not sent only for its
// turn while an honest request waits, every honest message comes within a few seconds of
// being sent, and what the fourth peer sent waits in its place. A smaller message that still
// needs a grant past the bound, sent at 1 MB/s beside that traffic, comes whole in about
// the time it takes to send, and reading it frees its room. The library runs on the real
// clock here, as the peers do, so its turns are seconds of theirs.
// A suite of its own, so that it runs as a test of its own: its rows take a minute or more
// in the sanitizer build.
using NetTurnTest = NetBoundTest;

TEST_F(NetTurnTest, APeerAtAnyRateHoldsRoomOnlyForItsTurnWhileOthersWait) {
    struct Pace {
        int piece;
        int interval;  // microseconds
    };
    const struct Case {
        const char* name;
        std::vector<Pace> paces;  // one for each such peer
        int announced;
        bool readWhole;  // the caller also waits until that message came whole
    } cases[] = {
        {"1 KiB every 0.3 s", {{1024, 300'000}}, kMaxFrameLength, false},
        {"70 KiB/s", {{717, 10'000}}, kMaxFrameLength, false},
        {"100 KiB/s", {{1024, 10'000}}, kMaxFrameLength, false},
        {"1 MB/s", {{10'000, 10'000}}, kMaxFrameLength, false},
        {"10 MB/s", {{100'000, 10'000}}, kMaxFrameLength, false},
        {"70,000 bytes once a second", {{70'000, 1'000'000}}, kMaxFrameLength, false},
        {"two peers, 100 KiB/s and bursts", {{1024, 10'000}, {70'000, 1'000'000}}, kMaxFrameLength, false},
        {"8 MiB at 1 MB/s, read whole", {{10'000, 10'000}}, 8 << 20, true},
    };
    constexpr int kHonest = 4, kMessages = 20, kMessage = 1'000'000, kApart = 20;  // ms
    ptest::SetClockMode(ptest::ClockMode::Real);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t deadline = qztest::RealMilliseconds() + qztest::ScaledLimit(45'000);
        const CommittedElsewhere others(kNetWorkProcessBound - c.announced - 3 * 864);
        std::atomic<bool> stop{false};
        WholeMessageCaller caller;
        std::vector<std::unique_ptr<qztest::ScriptedPeer>> pacers;
        std::vector<int> paced;
        const int64_t pacedFrom = qztest::RealMilliseconds();
        for (const Pace& pace : c.paces) {
            pacers.push_back(std::make_unique<qztest::ScriptedPeer>());
            pacers.back()->Accept().Send(WholeMessageCaller::Header(c.announced));
            pacers.back()->Pace(qztest::FillStream, c.announced, pace.piece, pace.interval, &stop, deadline).WaitForTest().Start();
            paced.push_back(Connect(pacers.back()->port()));
            ASSERT_NE(paced.back(), -1);
        }
        // The caller asks every paced connection's length each frame: it waits for the message.
        auto frame = [&] {
            caller.Frame();
            for (const int handle : paced) Length(handle);
        };
        // The first paced peer is granted the room; a second one waits behind it.
        ASSERT_TRUE(PumpUntil([&] {
            frame();
            bool asked = true;
            for (const int handle : paced) asked = asked && (FindNetWorkData(handle)->receiveGrant > 0 || FindNetWorkData(handle)->grantQueued);
            return asked;
        }));
        std::vector<std::unique_ptr<qztest::ScriptedPeer>> honest;
        std::vector<size_t> honestAt;
        std::vector<int> honestHandles;
        for (int i = 0; i < kHonest; ++i) {
            honest.push_back(std::make_unique<qztest::ScriptedPeer>());
            const std::string frames = WholeMessageCaller::Frames(Messages(kMessages, kMessage, 1000 * static_cast<uint32_t>(i + 1)));
            honest.back()->Accept().WaitForTest().Pace(frames, 4 + kMessage, kApart * 1000, &stop, deadline).WaitForTest().Start();
            honestHandles.push_back(Connect(honest.back()->port()));
            ASSERT_NE(honestHandles.back(), -1);
            honestAt.push_back(caller.Add(honestHandles.back(), Messages(kMessages, kMessage, 1000 * static_cast<uint32_t>(i + 1))));
        }
        const int64_t honestFrom = qztest::RealMilliseconds();
        for (auto& peer : honest) peer->Release();

        // Measured each frame: the latest an honest message came after it was due to be sent,
        // and the longest a paced connection held a grant while an honest request waited.
        int64_t latest = 0, longestHold = 0;
        std::vector<int64_t> holdingSince(paced.size(), -1);
        std::vector<int> seen(honestAt.size(), 0);
        std::vector<int64_t> wholeAt(paced.size(), -1);  // real ms when a paced message was read whole
        auto honestDone = [&] {
            for (const size_t i : honestAt)
                if (caller.got(i) < kMessages) return false;
            return true;
        };
        while (qztest::RealMilliseconds() < deadline && (!honestDone() || (c.readWhole && wholeAt[0] < 0))) {
            frame();
            const int64_t now = qztest::RealMilliseconds();
            for (size_t i = 0; i < honestAt.size(); ++i)
                for (; seen[i] < caller.got(honestAt[i]); ++seen[i]) latest = std::max(latest, now - (honestFrom + seen[i] * kApart));
            const bool honestWaits = Locked([&] {
                for (const int handle : honestHandles)
                    if (FindNetWorkData(handle)->grantQueued) return true;
                return false;
            });
            for (size_t p = 0; p < paced.size(); ++p) {
                const bool holds = honestWaits && Locked([&] { return FindNetWorkData(paced[p])->receiveGrant > 0; });
                if (!holds) {
                    holdingSince[p] = -1;
                } else if (holdingSince[p] < 0) {
                    holdingSince[p] = now;
                }
                if (holds) longestHold = std::max(longestHold, now - holdingSince[p]);
            }
            // A paced message that came whole is read, and then holds no room.
            for (size_t p = 0; p < paced.size(); ++p) {
                if (wholeAt[p] >= 0 || Length(paced[p]) < c.announced) continue;
                std::string out(static_cast<size_t>(c.announced), '\0'), expected(out.size(), '\0');
                ASSERT_EQ(Locked([&] { return NetWorkRecv(paced[p], out.data(), c.announced); }), 0);
                qztest::FillStream(expected.data(), 0, c.announced);
                EXPECT_TRUE(out == expected);
                wholeAt[p] = qztest::RealMilliseconds();
                Locked([&] {
                    EXPECT_EQ(FindNetWorkData(paced[p])->receiveBuffer.stored, 0);
                    EXPECT_EQ(FindNetWorkData(paced[p])->receiveGrant, 0);
                    return 0;
                });
            }
        }
        stop = true;
        for (const size_t i : honestAt) EXPECT_EQ(caller.got(i), kMessages);
        // Hang detectors with a wide margin: a turn is a second, and an honest message waits a
        // few turns at most; without turns they wait for the whole of the paced message.
        EXPECT_LE(latest, qztest::ScaledLimit(20'000)) << "the latest honest message, in ms after it was due";
        EXPECT_LE(longestHold, kGrantTurnMilliseconds + qztest::ScaledLimit(3'000)) << "ms a paced peer held room while others waited";
        EXPECT_LE(caller.mostCommitted(), kNetWorkProcessBound);
        if (c.readWhole) {
            // In about the time it takes to send at its pace: not many times longer.
            const int64_t sending = int64_t{c.announced} * c.paces[0].interval / c.paces[0].piece / 1000;
            ASSERT_GE(wholeAt[0], 0) << "the paced message never came whole";
            EXPECT_LE(wholeAt[0] - pacedFrom, 3 * qztest::ScaledLimit(sending)) << "ms to read a message sent in " << sending << " ms";
            EXPECT_EQ(Locked([] { return g_netWork.receivedUnread + g_netWork.receiveGranted; }), kNetWorkProcessBound - c.announced - 3 * 864);
        } else {
            // What each paced peer sent and the receiver took waits in its place.
            for (size_t p = 0; p < paced.size(); ++p) {
                const int handle = paced[p];
                const int taken = wholeAt[p] >= 0 ? 0 : Length(handle);
                std::string out(static_cast<size_t>(std::max(taken, 0)), '\0'), expected(out.size(), '\0');
                ASSERT_EQ(Locked([&] { return NetWorkRecvToPeek(handle, out.data(), taken); }), 0);
                qztest::FillStream(expected.data(), 0, taken);
                EXPECT_TRUE(out == expected);
            }
        }
        Locked([&] {
            for (const int handle : paced) DisconnectSocket(handle);
            for (const int handle : honestHandles) DisconnectSocket(handle);
            return 0;
        });
        for (auto& peer : pacers) peer->Release();
        for (auto& peer : honest) peer->Release();
        EXPECT_EQ(Locked([] { return g_netWork.receiveGranted; }), 0);
        EXPECT_EQ(Locked([] { return g_netWork.grantFirst; }), nullptr);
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

// Many peers each announce a largest message and send it steadily, from 70 KiB/s to 4 MiB/s,
// to a caller that asks every connection's length each frame and reads each message once it
// waits whole: within seconds their bytes fill the process bound, and every one of them asks
// for the room to finish its message, far more room than the process has. Then honest peers
// each send a message every 100 ms (or larger ones less often, or 10 kB ones every 10 ms to
// a caller that runs a frame every 16.7 ms). Every honest message comes within a few seconds
// of being sent, however many such requests wait before it: a small request passes the
// large ones it need not wait for. What the large peers sent is all
// readable in its place, and committed bytes stay within the bound. The library runs on the
// real clock, as the peers do. Messages are the test stream's bytes, each at an offset of
// its own, and checked by a sample of them, so that the caller keeps up under the sanitizers.
// A suite of its own: its rows take half a minute or more each, with a score of busy peers.
using NetCrowdTest = NetBoundTest;

TEST_F(NetCrowdTest, SmallMessagesPassHoweverManyLargeRequestsWait) {
    const struct Case {
        const char* name;
        int largeEach;  // large peers at each of the eight rates
        int honest;
        int messages;
        int message;
        int apart;    // ms between one honest peer's messages
        int frame;    // ms a frame takes at least (0: frames follow at once)
        int latest;   // ms an honest message may come after it was sent, before scaling
    } cases[] = {
        {"16 large peers, 4 honest peers of 1 MB messages", 2, 4, 150, 1'000'000, 100, 0, 20'000},
        {"32 large peers, 4 honest peers of 1 MB messages", 4, 4, 150, 1'000'000, 100, 0, 20'000},
        {"16 large peers, 4 honest peers of 6 MB messages", 2, 4, 20, 6'000'000, 500, 0, 20'000},
        {"16 large peers, 4 honest peers of 10 kB messages every 10 ms, frames of 16.7 ms", 2, 4, 1000, 10'000, 10, 17, 6'000},
    };
    constexpr int kRates[] = {70 << 10, 140 << 10, 280 << 10, 560 << 10, 1 << 20, 2 << 20, 3 << 20, 4 << 20};  // bytes a second
    ptest::SetClockMode(ptest::ClockMode::Real);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t start = qztest::RealMilliseconds();
        const int64_t deadline = start + qztest::ScaledLimit(120'000);
        std::atomic<bool> stop{false};
        int64_t mostCommitted = 0;
        std::vector<std::unique_ptr<qztest::ScriptedPeer>> peers;
        std::vector<int> large;
        for (const int rate : kRates) {
            for (int i = 0; i < c.largeEach; ++i) {
                peers.push_back(std::make_unique<qztest::ScriptedPeer>());
                peers.back()->Accept().Send(WholeMessageCaller::Header(kMaxFrameLength));
                peers.back()->Pace(qztest::FillStream, kMaxFrameLength, rate / 100, 10'000, &stop, deadline).WaitForTest().Start();
                large.push_back(Connect(peers.back()->port()));
                ASSERT_NE(large.back(), -1);
            }
        }
        // Honest peer h's message m is the stream's bytes from (h * messages + m) * size on.
        struct Honest {
            std::unique_ptr<qztest::ScriptedPeer> peer;
            int handle = -1;
            int got = 0;
        };
        std::vector<Honest> honest(static_cast<size_t>(c.honest));
        // An honest peer's script starts once the bound is filled, however long that takes:
        // its connection waits in the listener's queue until then.
        auto offset = [&](size_t h, int m) { return (static_cast<int64_t>(h) * c.messages + m) * c.message; };
        for (size_t h = 0; h < honest.size(); ++h) {
            honest[h].peer = std::make_unique<qztest::ScriptedPeer>();
            honest[h].peer->Accept().Pace(FramedStream(c.message, static_cast<int64_t>(h) * c.messages),
                                          int64_t{c.messages} * (4 + c.message), 4 + c.message, c.apart * 1000, &stop, deadline);
            honest[h].peer->WaitForTest();
            honest[h].handle = Connect(honest[h].peer->port());
            ASSERT_NE(honest[h].handle, -1);
        }
        int64_t honestFrom = -1, latest = 0;
        FrameNap nap;
        std::vector<bool> largeRead(large.size(), false);
        std::string whole;
        // A frame: the pump, every connection's length, and a read of each message that
        // waits whole; the latest an honest message came after it was sent.
        auto frame = [&] {
            const int64_t frameFrom = qztest::RealMilliseconds();
            Pump();
            for (Honest& one : honest) {
                while (one.got < c.messages && Length(one.handle) >= c.message) {
                    std::string out(static_cast<size_t>(c.message), '\0');
                    ASSERT_EQ(Locked([&] { return NetWorkRecv(one.handle, out.data(), c.message); }), 0);
                    EXPECT_TRUE(qztest::StreamSampleMatches(out.data(), c.message, offset(static_cast<size_t>(&one - honest.data()), one.got)));
                    latest = std::max(latest, qztest::RealMilliseconds() - (honestFrom + int64_t{one.got} * c.apart));
                    ++one.got;
                }
            }
            for (size_t i = 0; i < large.size(); ++i) {
                if (largeRead[i] || Length(large[i]) < kMaxFrameLength) continue;
                if (whole.empty()) {
                    whole.resize(kMaxFrameLength);
                    qztest::FillStream(whole.data(), 0, kMaxFrameLength);
                }
                std::string out(kMaxFrameLength, '\0');
                ASSERT_EQ(Locked([&] { return NetWorkRecv(large[i], out.data(), kMaxFrameLength); }), 0);
                EXPECT_TRUE(out == whole);
                largeRead[i] = true;
            }
            mostCommitted = std::max(mostCommitted, Locked([] { return g_netWork.receivedUnread + g_netWork.receiveGranted; }));
            const int64_t spent = qztest::RealMilliseconds() - frameFrom;
            if (spent < c.frame) usleep(static_cast<useconds_t>((c.frame - spent) * 1000));
            if (c.frame == 0) nap();
        };
        // The large peers' bytes and grants reach the bound, and their requests queue.
        const int64_t filled = start + qztest::ScaledLimit(60'000);
        int64_t queued = 0;
        while (qztest::RealMilliseconds() < filled &&
               (queued < static_cast<int64_t>(large.size()) / 2 || mostCommitted < kNetWorkUnwaitedBound)) {
            frame();
            queued = Locked([&] {
                int64_t asking = 0;
                for (const int handle : large) asking += FindNetWorkData(handle)->grantQueued;
                return asking;
            });
        }
        ASSERT_GE(queued, static_cast<int64_t>(large.size()) / 2) << "the large peers never filled the bound";
        honestFrom = qztest::RealMilliseconds();
        for (Honest& one : honest) one.peer->Start();
        auto honestDone = [&] {
            for (const Honest& one : honest)
                if (one.got < c.messages) return false;
            return true;
        };
        const int64_t allDue = honestFrom + int64_t{c.messages} * c.apart + qztest::ScaledLimit(20'000);
        while (qztest::RealMilliseconds() < allDue && !honestDone() && !HasFatalFailure()) frame();
        stop = true;
        std::printf("%s: the latest honest message came %lld ms after it was sent\n", c.name, static_cast<long long>(latest));
        for (const Honest& one : honest) EXPECT_EQ(one.got, c.messages);
        // A hang detector with a wide margin: a turn is a second, and a small request waits a
        // few turns at most; behind every large request it waits for many.
        EXPECT_LE(latest, qztest::ScaledLimit(c.latest)) << "the latest honest message, in ms after it was sent";
        EXPECT_LE(mostCommitted, kNetWorkProcessBound);
        // What each large peer sent and the receiver took waits in its place.
        for (size_t i = 0; i < large.size(); ++i) {
            if (largeRead[i]) continue;
            const int taken = Length(large[i]);
            std::string out(static_cast<size_t>(std::max(taken, 0)), '\0'), expected(out.size(), '\0');
            ASSERT_EQ(Locked([&] { return NetWorkRecvToPeek(large[i], out.data(), taken); }), 0);
            qztest::FillStream(expected.data(), 0, taken);
            EXPECT_TRUE(out == expected);
        }
        Locked([&] {
            for (const int handle : large) DisconnectSocket(handle);
            for (const Honest& one : honest) DisconnectSocket(one.handle);
            return 0;
        });
        for (auto& peer : peers) peer->Release();
        for (Honest& one : honest) one.peer->Release();
        EXPECT_EQ(Locked([] { return g_netWork.receivedUnread + g_netWork.receiveGranted; }), 0);
        EXPECT_EQ(Locked([] { return g_netWork.grantFirst; }), nullptr);
        if (HasFatalFailure()) return;
    }
}

// Three peers each announce a largest message, send all of it but 864 bytes at 20 MiB/s and
// stall: three quarters of the process bound, less a few kilobytes. Twelve honest peers keep a
// steady stream of smaller messages (100 kB every 20 ms, 10 kB every 10 ms, 1 MB every
// 100 ms, four peers each), and from 2 s two honest peers each send two largest messages
// at full speed. The caller runs frames of 16.7 ms, asks every connection's length and
// reads every whole message that waits. All four largest messages come, one after another
// since they cannot fit together (the stalled peers are still sending when they start), and
// so does every message of the stream; what the
// stalled peers sent waits in its place, and committed bytes stay within the bound. The
// library runs on the real clock, as the peers do.
// A suite of its own: its peers send at their rates in real time for half a minute.
using NetStallTest = NetBoundTest;

TEST_F(NetStallTest, EveryLargeMessageComesBesideStalledPeersAndASmallStream) {
    constexpr int kStalledSent = kMaxFrameLength - 864, kLargeEach = 2;
    const struct Stream {
        int peers;
        int size;
        int apart;  // ms
    } streams[] = {{4, 100'000, 20}, {4, 10'000, 10}, {4, 1'000'000, 100}};
    constexpr int kStreamMs = 40'000;
    // A slower build gets a stream as much slower as its limits are longer: the caller has to
    // keep up with it (64 MB/s) beside the largest messages.
    const int slower = static_cast<int>(qztest::ScaledLimit(1));
    ptest::SetClockMode(ptest::ClockMode::Real);
    const int64_t start = qztest::RealMilliseconds();
    // Hang detectors with a wide margin: the four messages take a few seconds.
    const int64_t deadline = start + qztest::ScaledLimit(60'000);
    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<qztest::ScriptedPeer>> stalledPeers, peers;
    std::vector<int> stalled;
    for (int i = 0; i < 3; ++i) {
        stalledPeers.push_back(std::make_unique<qztest::ScriptedPeer>());
        stalledPeers.back()->Accept().Send(WholeMessageCaller::Header(kMaxFrameLength));
        stalledPeers.back()->Pace(qztest::FillStream, kStalledSent, 256 << 10, 12'500, &stop, deadline).WaitForTest().Start();
        stalled.push_back(Connect(stalledPeers.back()->port()));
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
        mostCommitted = std::max(mostCommitted, Locked([] { return g_netWork.receivedUnread + g_netWork.receiveGranted; }));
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
    std::printf("the four largest messages came in %lld ms; the latest stream message %lld ms after it was sent\n",
                static_cast<long long>(largeMs), static_cast<long long>(latest));
    for (const Reader& one : large) EXPECT_EQ(one.got, kLargeEach) << "largest messages";
    for (const Reader& one : small) EXPECT_EQ(one.got, one.peer->FloodSent() / (4 + one.size)) << "messages of " << one.size << " bytes";
    // A hang detector with a wide margin: a stream message waits for a largest one's turn.
    EXPECT_LE(latest, qztest::ScaledLimit(30'000)) << "the latest stream message, in ms after it was sent";
    EXPECT_LE(mostCommitted, kNetWorkProcessBound);
    // What the stalled peers sent and the receiver took waits in its place.
    for (const int handle : stalled) {
        const int taken = Length(handle);
        EXPECT_LE(taken, kStalledSent);
        out.assign(static_cast<size_t>(std::max(taken, 0)), '\0');
        ASSERT_EQ(Locked([&] { return NetWorkRecvToPeek(handle, out.data(), taken); }), 0);
        EXPECT_TRUE(qztest::StreamSampleMatches(out.data(), taken, 0));
    }
    Locked([&] {
        for (const int handle : stalled) DisconnectSocket(handle);
        for (const Reader& one : small) DisconnectSocket(one.handle);
        for (const Reader& one : large) DisconnectSocket(one.handle);
        return 0;
    });
    for (auto& peer : stalledPeers) peer->Release();
    for (auto& peer : peers) peer->Release();
    EXPECT_EQ(Locked([] { return g_netWork.receivedUnread + g_netWork.receiveGranted; }), 0);
    EXPECT_EQ(Locked([] { return g_netWork.grantFirst; }), nullptr);
}

// Four peers each announce a largest message, send a kilobyte of it and stall, and the caller
// waits for all four whole (it tries to read each every frame): what they sent is four
// kilobytes, so beside them an honest peer's
// largest message, sent at full speed, comes within a few turns. A peer that stops sending
// costs the others no more than the bytes it sent, however large the rest it announced.
TEST_F(NetStallTest, ALargestMessageComesBesidePeersThatSentAKilobyteOfTheirsAndStalled) {
    constexpr int kSent = 1024;
    ptest::SetClockMode(ptest::ClockMode::Real);
    // A hang detector with a wide margin: the message takes a second or two.
    const int64_t deadline = qztest::RealMilliseconds() + qztest::ScaledLimit(60'000);
    std::vector<std::unique_ptr<qztest::ScriptedPeer>> stalledPeers;
    std::vector<int> stalled;
    const std::string stalledBytes = WholeMessageCaller::Header(kMaxFrameLength) + std::string(kSent, 'x');
    for (int i = 0; i < 4; ++i) {
        stalledPeers.push_back(std::make_unique<qztest::ScriptedPeer>());
        stalledPeers.back()->Accept().Send(stalledBytes).WaitForTest().Start();
        stalled.push_back(Connect(stalledPeers.back()->port()));
        ASSERT_NE(stalled.back(), -1);
    }
    std::string whole(static_cast<size_t>(kMaxFrameLength), '\0');
    auto tryStalled = [&] {
        for (const int one : stalled) {
            Length(one);
            EXPECT_EQ(Locked([&] { return NetWorkRecvToPeek(one, whole.data(), kMaxFrameLength); }), -1);
        }
    };
    // The stalled peers' connections are granted, and their grants run out, before the
    // honest message begins.
    const int64_t honestAt = qztest::RealMilliseconds() + 3000;
    while (qztest::RealMilliseconds() < honestAt) {
        Pump();
        tryStalled();
        usleep(17'000);
    }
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
    EXPECT_TRUE(came) << "the honest largest message, beside four peers that sent a kilobyte each";
    stop = true;
    Locked([&] {
        for (const int one : stalled) DisconnectSocket(one);
        DisconnectSocket(handle);
        return 0;
    });
    for (auto& peer : stalledPeers) peer->Release();
    honest.Release();
    EXPECT_EQ(Locked([] { return g_netWork.receivedUnread + g_netWork.receiveGranted; }), 0);
    EXPECT_EQ(Locked([] { return g_netWork.grantFirst; }), nullptr);
}

// With three quarters of the process bound held by bytes other peers really sent, two peers
// announce a largest message, send 32 KiB of it, and reset or close while their connections
// wait for room, one granted and one queued behind it; four honest peers then send fifty
// messages of 1000 bytes each. Every honest message comes. Each leaving connection's request
// leaves the queue: the caller reads the bytes that arrived, and then sees the close.
TEST_F(NetBoundTest, APeerThatLeavesWhileItsConnectionWaitsForRoomIsSeenToLeave) {
    using Message = WholeMessageCaller::Message;
    constexpr int kSent = 32 << 10;
    const int64_t deadline = qztest::RealMilliseconds() + 2 * qztest::kPatienceMs;
    const CommittedElsewhere others(kNetWorkProcessBound - kMaxFrameLength);
    const Message whole{kMaxFrameLength, 11};
    const std::string payload = WholeMessageCaller::Pattern(whole);
    WholeMessageCaller caller;
    std::vector<std::unique_ptr<qztest::ScriptedPeer>> leaving;
    std::vector<int> leavingHandles;
    for (int i = 0; i < 2; ++i) {
        leaving.push_back(std::make_unique<qztest::ScriptedPeer>());
        leaving.back()->Accept().Send(WholeMessageCaller::Header(kMaxFrameLength) + payload.substr(0, kSent)).WaitForTest();
        if (i == 0) {
            leaving.back()->Reset();
        } else {
            leaving.back()->Close();
        }
        leaving.back()->Start();
        leavingHandles.push_back(Connect(leaving.back()->port()));
        ASSERT_NE(leavingHandles.back(), -1);
        caller.Add(leavingHandles.back(), {whole});
    }
    auto record = [&](int i) { return FindNetWorkData(leavingHandles[static_cast<size_t>(i)]); };
    ASSERT_TRUE(PumpUntil([&] {
        caller.Frame();
        return (record(0)->receiveGrant > 0 && record(1)->grantQueued) || (record(1)->receiveGrant > 0 && record(0)->grantQueued);
    }));
    for (auto& peer : leaving) peer->Release();
    std::vector<std::unique_ptr<qztest::ScriptedPeer>> honest;
    for (int i = 0; i < 4; ++i) {
        const auto messages = Messages(50, 1000, 1000 * static_cast<uint32_t>(i + 1));
        honest.push_back(std::make_unique<qztest::ScriptedPeer>());
        honest.back()->Accept().Send(WholeMessageCaller::Frames(messages)).WaitForTest().Start();
        const int handle = Connect(honest.back()->port());
        ASSERT_NE(handle, -1);
        caller.Add(handle, messages);
    }
    // Everything but the two whole messages that never come.
    auto honestGot = [&] {
        int got = 0;
        for (size_t i = 2; i < 6; ++i) got += caller.got(i);
        return got;
    };
    for (bool done = false; !done && qztest::RealMilliseconds() < deadline;) {
        caller.Frame();
        done = honestGot() == 200 &&
               Locked([&] { return g_netWork.grantFirst == nullptr && record(0)->receiveEnded && record(1)->receiveEnded; });
    }
    ASSERT_EQ(honestGot(), 200);
    EXPECT_LE(caller.mostCommitted(), kNetWorkProcessBound);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "reset" : "close");
        Locked([&] {
            EXPECT_EQ(record(i)->grantQueued, 0);
            EXPECT_EQ(record(i)->receiveGrant, 0);
            return 0;
        });
        std::string arrived(kSent, '\0');
        EXPECT_EQ(Length(leavingHandles[static_cast<size_t>(i)]), kSent);
        ASSERT_EQ(Locked([&] { return NetWorkRecv(leavingHandles[static_cast<size_t>(i)], arrived.data(), kSent); }), 0);
        EXPECT_TRUE(arrived == payload.substr(0, kSent));
        EXPECT_TRUE(PumpUntil([&] { return GetNetWorkAcceptState(leavingHandles[static_cast<size_t>(i)]) == 0; }));
    }
    for (auto& peer : honest) peer->Release();
}

// With all but 1 MiB of the process bound held by bytes other peers really sent, a caller
// waits for a 2 MiB message on one connection and for 64 KiB messages on two others: the
// large request cannot fit, and the small ones pass it. Once 2 MiB more are free, the large
// one comes in its turn, while four more peers keep small messages coming.
TEST_F(NetBoundTest, ARequestThatCannotFitYetLetsSmallerOnesPassAndStillGetsItsTurn) {
    using Message = WholeMessageCaller::Message;
    const int64_t deadline = qztest::RealMilliseconds() + 2 * qztest::kPatienceMs;
    CommittedElsewhere others(kNetWorkProcessBound - (1 << 20));
    WholeMessageCaller caller;
    std::vector<std::unique_ptr<qztest::ScriptedPeer>> peers;
    auto add = [&](const std::vector<Message>& messages) {
        peers.push_back(std::make_unique<qztest::ScriptedPeer>());
        peers.back()->Accept().Send(WholeMessageCaller::Frames(messages)).WaitForTest().Start();
        const int handle = Connect(peers.back()->port());
        EXPECT_NE(handle, -1);
        return std::make_pair(caller.Add(handle, messages), handle);
    };
    const auto large = add({{2 << 20, 5}});
    ASSERT_TRUE(PumpUntil([&] {
        caller.Frame();
        return FindNetWorkData(large.second)->grantQueued == 1;
    }));
    const auto first = add(Messages(20, 64 << 10, 300));
    const auto second = add(Messages(20, 64 << 10, 400));
    while (qztest::RealMilliseconds() < deadline && (caller.got(first.first) < 20 || caller.got(second.first) < 20))
        caller.Frame();
    EXPECT_EQ(caller.got(first.first), 20);
    EXPECT_EQ(caller.got(second.first), 20);
    EXPECT_EQ(caller.got(large.first), 0);
    others.Release(2 << 20);
    std::vector<size_t> streaming;
    for (int i = 0; i < 4; ++i) streaming.push_back(add(Messages(200, 64 << 10, 500 + 1000 * static_cast<uint32_t>(i))).first);
    int smallBefore = 0;
    while (qztest::RealMilliseconds() < deadline && caller.got(large.first) == 0) caller.Frame();
    for (const size_t i : streaming) smallBefore += caller.got(i);
    EXPECT_EQ(caller.got(large.first), 1);
    EXPECT_LT(smallBefore, 4 * 200) << "the large message came only once the small ones were through";
    EXPECT_TRUE(caller.Run(deadline));
    for (const size_t i : streaming) EXPECT_EQ(caller.got(i), 200);
    EXPECT_LE(caller.mostCommitted(), kNetWorkProcessBound);
    for (auto& peer : peers) peer->Release();
}

// The argument beside the committed bytes' bound, played out: random mixes of peers, over
// many seeds, against a caller that waits for whole messages on every connection, with the
// process at its bound (a few megabytes of room left by bytes counted elsewhere), below it
// (room up to the committed bytes' bound and past it), or beside two or three peers that
// stalled near the end of largest messages, holding up to three quarters of the bound with
// real bytes, while honest messages of up to 8 MiB come. Peers send whole messages at once
// or at a rate drawn from a wide range, steady or in bursts, stall in the middle of one,
// send a header only, send a message they never finish at a rate drawn from a trickle to
// full speed, steady or in bursts, reset or close in the middle of a message, and come
// late. The caller reads a whole message once it is there,
// and a cut message once the receiver has seen the peer's end; then it closes. Every honest
// message comes whole, every cut message's bytes come and then the end, what waits of the
// others at the end is what they sent, in its place, and committed bytes stay within the
// bound.
// A suite of its own, so that it runs as a test of its own: on the real clock its seeds take
// a minute or more in the sanitizer build.
using NetModelTest = NetBoundTest;

TEST_F(NetModelTest, RandomPeersAgainstACallerOfWholeMessagesGetEveryMessageThroughTheBound) {
    using Message = WholeMessageCaller::Message;
    enum Kind { kFast, kPacedWhole, kStall, kHeaderOnly, kPaced, kReset, kClose, kKinds };
    // More seeds for a longer look: QZ_NET_MODEL_SEEDS.
    const char* seedsSet = std::getenv("QZ_NET_MODEL_SEEDS");
    const int kSeeds = seedsSet != nullptr ? std::atoi(seedsSet) : 16;
    struct Peer {
        Kind kind;
        int joinFrame;                   // the caller connects once it has run this many frames
        std::vector<Message> messages;   // whole messages, in order
        Message cut{0, 0};               // the message a stall, a hostile peer or a leaving one starts
        int sent = 0;                    // bytes of `cut` sent (a stall sends the rest later)
        std::unique_ptr<qztest::ScriptedPeer> script;
        int handle = -1;
        size_t got = 0;
        bool ended = false;
        // Real milliseconds when its last whole message was all sent (0: not yet).
        std::shared_ptr<std::atomic<int64_t>> sentAt = std::make_shared<std::atomic<int64_t>>(0);
    };
    // A connect waits on the library's clock, here the fast one, which the pump's sleeps
    // spend at once: 30 s of it pass in a few real milliseconds, while on a loaded machine the
    // loopback handshake may take longer. A connect given up on would leave its peer serving a
    // connection nobody reads, so the connect waits on that clock for good, and real time
    // bounds it: a watch moves the clock on beyond any wait once a connect has taken the
    // patience of real time. The layer's end clears the setting.
    // The same watch keeps the library's clock to real time, which no read moves on, so that
    // a peer's rate is the rate the library sees and a turn is a second of the peers' time.
    Locked([] { return g_netWork.connectTimeout = INT32_MAX; });
    ptest::SetFastClockReadStep(0);
    std::atomic<int64_t> connectingSince{-1};  // real milliseconds; -1: no connect under way
    std::atomic<bool> finished{false};
    std::thread watch([&] {
        for (int64_t kept = qztest::RealMilliseconds(); !finished;) {
            const int64_t now = qztest::RealMilliseconds();
            ptest::AdvanceFastClock(static_cast<uint64_t>(now - kept) * 1000);
            kept = now;
            int64_t since = connectingSince;
            // Three quarters of the 32-bit millisecond clock: past INT32_MAX, far from wrapping.
            if (since >= 0 && qztest::RealMilliseconds() - since > qztest::kPatienceMs &&
                connectingSince.compare_exchange_strong(since, -1))
                ptest::AdvanceFastClock((uint64_t{3} << 30) * 1000);
            usleep(1000);
        }
    });
    struct Finish {
        std::atomic<bool>& finished;
        std::thread& watch;
        ~Finish() {
            finished = true;
            watch.join();
        }
    } finish{finished, watch};
    for (int seed = 1; seed <= kSeeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        qztest::Mt19937 random(static_cast<uint32_t>(seed));
        auto pick = [&](int low, int high) { return low + static_cast<int>(random() % static_cast<uint32_t>(high - low + 1)); };
        const bool atTheBound = seed % 2 == 1;
        // A quarter of the seeds add two or three peers that each send all but a few kilobytes
        // of a largest message at full speed and stall, from the start: real bytes holding
        // up to three quarters of the bound, with nothing counted elsewhere, beside honest
        // messages of up to 4 or 8 MiB (a sixteenth of the room they leave) and small ones.
        const bool stallers = seed % 4 == 0;
        const int stalled = stallers ? pick(2, 3) : 0;
        const int64_t room = stallers     ? kNetWorkProcessBound
                             : atTheBound ? pick(3, 8) << 20
                                          : kNetWorkProcessBound - kNetWorkUnwaitedBound + (pick(0, 4) << 20);
        const CommittedElsewhere others(kNetWorkProcessBound - room);
        const int64_t deadline = qztest::RealMilliseconds() + 2 * qztest::kPatienceMs;
        std::atomic<bool> stop{false};
        // Honest messages of up to a quarter of the room, or of 1 MiB below the bound, where a
        // peer that never finishes a largest message may take all but a few megabytes of it.
        const int largest = stallers ? static_cast<int>((room - int64_t{stalled} * kMaxFrameLength) / 16)
                                     : static_cast<int>(std::min<int64_t>(room / 4, atTheBound && pick(0, 1) == 1 ? 2 << 20 : 1 << 20));
        // Half the seeds add a crowd of peers that each announce a largest message and trickle
        // it, never to finish: each asks for far more room than the process has, and all of
        // them together send a quarter of the room in the seed's time, which leaves room for
        // the others' messages.
        const int mixed = pick(4, 8), crowd = stallers || pick(0, 1) == 0 ? 0 : pick(8, 24);
        const int crowdInterval = crowd == 0 ? 0 : static_cast<int>(int64_t{2} * qztest::kPatienceMs * 1000 * 64 / (room / 4 / crowd));
        std::vector<Peer> peers(static_cast<size_t>(mixed + crowd + stalled));
        for (size_t p = 0; p < peers.size(); ++p) {
            Peer& peer = peers[p];
            const bool staller = p >= static_cast<size_t>(mixed + crowd);
            const bool inCrowd = p >= static_cast<size_t>(mixed) && !staller;
            peer.kind = inCrowd || staller ? kPaced : static_cast<Kind>(pick(0, kKinds - 1));
            peer.joinFrame = inCrowd || staller || pick(0, 1) == 0 ? 0 : pick(1, 200);
            const uint32_t base = static_cast<uint32_t>(seed * 1000 + static_cast<int>(p) * 100);
            // A reset drops what the peer's own socket still holds, whole messages too: a
            // resetting peer sends only the message it cuts.
            const bool whole = !inCrowd && !staller && (peer.kind == kFast || peer.kind == kPacedWhole || peer.kind == kStall ||
                                            (peer.kind != kReset && pick(0, 1) == 1));
            for (int m = whole ? pick(1, 4) : 0; m > 0; --m)
                peer.messages.push_back({pick(0, 2) == 0 ? pick(0, 64) : pick(1, largest), base + static_cast<uint32_t>(m)});
            const bool announcesLargest =
                inCrowd || staller || ((peer.kind == kHeaderOnly || peer.kind == kPaced ? pick(0, 1) == 1 : false) && !stallers);
            if (peer.kind != kFast && peer.kind != kPacedWhole)
                peer.cut = {announcesLargest ? kMaxFrameLength : pick(2, largest), base + 99};
            if (peer.kind == kStall || peer.kind == kReset || peer.kind == kClose) peer.sent = pick(1, peer.cut.size - 1);
            // A largest message, which only a peer that never finishes it announces, is not made.
            const std::string cut = Prefix(peer.cut, peer.cut.size == kMaxFrameLength ? 1 << 20 : static_cast<size_t>(peer.cut.size));
            peer.script = std::make_unique<qztest::ScriptedPeer>();
            qztest::ScriptedPeer& script = peer.script->Accept();
            const std::string frames = WholeMessageCaller::Frames(peer.messages);
            if (peer.kind == kPacedWhole) {
                // Steady at 0.8 to 64 MB/s, or bursts of 128 to 512 KiB every 50 to 200 ms.
                const bool bursts = pick(0, 1) == 1;
                script.Pace(frames, 1 << (bursts ? pick(17, 19) : pick(13, 16)), (bursts ? pick(50, 200) : pick(1, 10)) * 1000, &stop,
                            deadline);
            } else {
                script.Send(frames);
            }
            const auto noteSent = [sentAt = peer.sentAt](int) { *sentAt = qztest::RealMilliseconds(); };
            if (peer.kind != kStall) script.Do(noteSent);
            const std::string head = WholeMessageCaller::Header(peer.cut.size) + cut.substr(0, static_cast<size_t>(peer.sent));
            switch (peer.kind) {
            case kFast:
            case kPacedWhole: break;
            case kStall:
                script.Send(head).Do([](int) { usleep(200'000); }).Send(cut.substr(static_cast<size_t>(peer.sent))).Do(noteSent);
                peer.messages.push_back(peer.cut);
                peer.cut = {0, 0};
                break;
            case kHeaderOnly: script.Send(head); break;
            case kPaced: {
                // Never finished, at a rate from a trickle to full speed: pieces of 64 bytes to
                // 16 KiB every 1 to 300 ms, bursts of 32 to 256 KiB every 0.1 to 1 s, or as
                // fast as the socket takes them. Its bytes are the test stream's.
                const int mode = staller ? 2 : pick(0, 2);
                const int piece = inCrowd ? 64 : mode == 0 ? 1 << pick(6, 14) : mode == 1 ? 1 << pick(15, 18) : 256 << 10;
                const int interval = inCrowd ? crowdInterval : mode == 0 ? pick(1, 300) * 1000 : mode == 1 ? pick(100, 1000) * 1000 : 0;
                const int sent = staller ? peer.cut.size - pick(1, 4096) : peer.cut.size - 1;
                script.Send(head).Pace(qztest::FillStream, sent, piece, interval, &stop, deadline);
                break;
            }
            case kReset: script.Send(head).Reset(); break;
            case kClose: script.Send(head).Close(); break;
            default: break;
            }
            if (peer.kind != kReset && peer.kind != kClose) script.WaitForTest();
            peer.script->Start();
        }

        int64_t mostCommitted = 0;
        // The latest a peer's whole messages were all read after they were all sent, and the
        // longest one request held the room.
        int64_t latest = 0, longestHold = 0, holdingSince = 0;
        const NetWorkData* holding = nullptr;
        auto done = [&](const Peer& peer) {
            const bool leaves = peer.kind == kReset || peer.kind == kClose;
            return peer.handle != -1 && peer.got == peer.messages.size() && (!leaves || peer.ended);
        };
        FrameNap nap;
        for (int frame = 0; qztest::RealMilliseconds() < deadline; ++frame) {
            bool all = true;
            for (Peer& peer : peers) {
                if (peer.handle == -1 && frame >= peer.joinFrame) {
                    connectingSince = qztest::RealMilliseconds();
                    peer.handle = Connect(peer.script->port(), 1, 0);
                    connectingSince = -1;
                    ASSERT_NE(peer.handle, -1);
                }
                if (peer.handle == -1 || peer.ended) {
                    all = all && done(peer);
                    continue;
                }
                const int waiting = Length(peer.handle);
                if (peer.got < peer.messages.size()) {
                    const Message next = peer.messages[peer.got];
                    if (waiting >= next.size) {
                        std::string out(static_cast<size_t>(next.size), '\0');
                        ASSERT_EQ(Locked([&] { return NetWorkRecv(peer.handle, out.data(), next.size); }), 0);
                        ASSERT_TRUE(out == WholeMessageCaller::Pattern(next)) << "a message of " << next.size << " bytes, peer kind " << peer.kind;
                        if (++peer.got == peer.messages.size() && *peer.sentAt > 0)
                            latest = std::max(latest, qztest::RealMilliseconds() - *peer.sentAt);
                    }
                } else if ((peer.kind == kReset || peer.kind == kClose) && Locked([&] { return FindNetWorkData(peer.handle)->receiveEnded; })) {
                    // All it sent is in: the cut message's bytes, then the end. (A reset drops
                    // what the peer's own socket still held.)
                    const int arrived = Length(peer.handle);
                    if (peer.kind == kClose) {
                        ASSERT_EQ(arrived, peer.sent);
                    } else {
                        ASSERT_LE(arrived, peer.sent);
                    }
                    std::string out(static_cast<size_t>(arrived), '\0');
                    ASSERT_EQ(Locked([&] { return NetWorkRecv(peer.handle, out.data(), arrived); }), 0);
                    ASSERT_TRUE(out == Prefix(peer.cut, out.size()));
                    // The close as the state query reports it follows once the pump has
                    // taken the socket's event, which on the real clock may come a pump later.
                    EXPECT_TRUE(PumpUntil([&] { return GetNetWorkAcceptState(peer.handle) == 0; }));
                    EXPECT_EQ(Locked([&] { return FindNetWorkData(peer.handle)->grantQueued; }), 0);
                    Locked([&] { return DisconnectSocket(peer.handle); });
                    peer.ended = true;
                }
                all = all && done(peer);
            }
            mostCommitted = std::max(mostCommitted, Locked([] { return g_netWork.receivedUnread + g_netWork.receiveGranted; }));
            ASSERT_LE(mostCommitted, kNetWorkProcessBound);
            const NetWorkData* holder = Locked([] { return g_netWork.grantHolder; });
            if (holder != holding) holding = holder, holdingSince = qztest::RealMilliseconds();
            if (holder != nullptr) longestHold = std::max(longestHold, qztest::RealMilliseconds() - holdingSince);
            if (all) break;
            nap();
            Pump();
        }
        stop = true;
        std::printf("seed %d: %zu peers (%d in the crowd, %d stalled), %lld MiB of room: the latest messages came %lld ms after they "
                    "were sent; a request held the room %lld ms at most\n",
                    seed, peers.size(), crowd, stalled, static_cast<long long>(room >> 20), static_cast<long long>(latest),
                    static_cast<long long>(longestHold));
        // Hang detectors with a wide margin: a small request waits for the hold of a large one
        // at most, and the hold lasts two turns at most once the caller reads.
        EXPECT_LE(latest, qztest::ScaledLimit(10'000)) << "ms the last of a peer's messages waited after it was sent";
        EXPECT_LE(longestHold, 2 * kGrantTurnMilliseconds + qztest::ScaledLimit(3'000)) << "ms one request held the room";
        for (const Peer& peer : peers) {
            EXPECT_TRUE(done(peer)) << "peer kind " << peer.kind << ": " << peer.got << " of " << peer.messages.size() << " messages";
            if (peer.ended || peer.handle == -1 || peer.cut.size == 0) continue;
            // A hostile peer's bytes that the receiver took wait in their place.
            const int taken = Length(peer.handle);
            std::string out(static_cast<size_t>(std::max(taken, 0)), '\0');
            EXPECT_EQ(Locked([&] { return NetWorkRecvToPeek(peer.handle, out.data(), taken); }), 0);
            std::string expected = Prefix(peer.cut, out.size());
            if (peer.kind == kPaced) qztest::FillStream(expected.data(), 0, taken);
            EXPECT_TRUE(out == expected) << "peer kind " << peer.kind;
        }
        for (Peer& peer : peers) {
            if (peer.handle != -1 && !peer.ended) Locked([&] { return DisconnectSocket(peer.handle); });
            peer.script->Release();
            peer.script.reset();
        }
        EXPECT_EQ(Locked([] { return g_netWork.receiveGranted; }), 0);
        EXPECT_EQ(Locked([] { return g_netWork.grantFirst; }), nullptr);
        if (HasFatalFailure()) return;
    }
}

}  // namespace

}  // namespace QzWinNetSocket_test
