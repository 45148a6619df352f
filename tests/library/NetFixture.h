// NetFixture.h: a started library for network tests: library calls made as entry points
// make them, pumps bounded in real time, the library's own listener and its accepted
// connections, and the starting point of allocations and descriptors.
#pragma once

#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include <functional>
#include <memory>
#include <string>

#include "LibraryFixture.h"
#include "QzWinMessage.h"
#include "QzWinNetWork.h"
#include "ScriptedPeer.h"

// For a caller that runs frames one after another while it waits for its peers: called at
// each frame's end, it naps a millisecond after a frame quicker than a pass's budget, where
// the library had nothing left to go on with. A frame with work goes on at once, so a
// transfer keeps its speed; a caller that waits takes no processor from the test run.
class FrameNap {
public:
    void operator()() {
        if (Now() - frameFrom_ < kPassBudgetMicroseconds) usleep(1000);
        frameFrom_ = Now();
    }

private:
    static int64_t Now() {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        return int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1000;
    }
    int64_t frameFrom_ = Now();
};

// Whether the kernel tells the window a connection advertises (SIO_TCP_INFO's RcvWnd): from
// Linux 6.2 on. Before it, peers idle beside their open windows are not found.
inline bool KernelTellsWindows() {
    utsname name;
    int major = 0, minor = 0;
    return uname(&name) == 0 && std::sscanf(name.release, "%d.%d", &major, &minor) == 2 && (major > 6 || (major == 6 && minor >= 2));
}

// A call under the library lock, as the fixtures' Locked makes it, for helpers outside a case.
template <typename Call>
auto UnderLock(Call call) {
    EnterLibraryLock();
    auto result = call();
    LeaveLibraryLock();
    return result;
}

// A request for room that the bound never grants (more than it holds), on an account no
// connection's work touches (the listener's, or a connection slot no test reaches): while
// it lives, every connection that holds room keeps another waiting.
class WaitingRequest {
public:
    explicit WaitingRequest(int slot = kListenSlot) : slot_(slot) {
        UnderLock([this] {
            g_receiveBound.Ask(slot_, kNetWorkProcessBound);
            return 0;
        });
    }
    ~WaitingRequest() {
        UnderLock([this] {
            g_receiveBound.Release(slot_);
            return 0;
        });
    }
    WaitingRequest(const WaitingRequest&) = delete;
    WaitingRequest& operator=(const WaitingRequest&) = delete;

    bool Waits() const { return UnderLock([this] { return g_receiveBound.Asking(slot_); }); }

private:
    int slot_;
};

class NetTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        // No mixing in the pump: its passes then cost what the network costs.
        ptest::PullAudio(0);
        ASSERT_EQ(ApiInitializeLibrary(), 0);
        RunAlways();
        baseDescriptors = qztest::CountOpenDescriptors();
        baseAllocations = Locked([] { return g_windowSystem.tracker.count; });
    }

    // The pump then serves the network whatever the focus. The message thread's upkeep
    // reads the setting, so it is written under the lock.
    static void RunAlways() {
        Locked([] { return g_windowSystem.runAlways = 1; });
    }

    static uint32_t Loopback() { return inet_addr("127.0.0.1"); }

    // ProcessMessage as the game calls it, until done() (checked under the lock) holds or
    // the patience of real time has run out.
    static bool PumpUntil(const std::function<bool()>& done) {
        const int64_t deadline = qztest::RealMilliseconds() + qztest::kPatienceMs;
        for (;;) {
            if (Locked([&] { return done(); })) return true;
            if (qztest::RealMilliseconds() > deadline) return false;
            Locked([] { return ProcessMessage(); });
        }
    }
    static void Pump(int times = 1) {
        for (int i = 0; i < times; ++i) Locked([] { return ProcessMessage(); });
    }

    static int Listen(int port = 0) {
        return Locked([&] { return OpenNetWorkListener(port); });
    }
    static int Connect(int port, int framing = 1, int autoClose = 1) {
        return Locked([&] {
            SetNetWorkFramingFlag(framing);
            SetNetWorkAutoCloseFlag(autoClose);
            const int handle = ConnectSocket(static_cast<int>(Loopback()), port);
            SetNetWorkFramingFlag(1);
            SetNetWorkAutoCloseFlag(1);
            return handle;
        });
    }
    // Connects to the library's own listener; *accepted gets the far end (-1 if it never
    // came). The accept follows the listener's FD_ACCEPT, which a loaded machine may
    // deliver after the connect's own event, so it is pumped for.
    static int ConnectToSelf(int port, int* accepted) {
        const int handle = Connect(port);
        *accepted = -1;
        if (handle == -1) return handle;
        PumpUntil([&] { return (*accepted = GetNextAcceptedNetWork()) != -1; });
        return handle;
    }
    static SOCKET SocketOf(int handle) {
        return Locked([&] { return FindNetWorkData(handle)->socket; });
    }
    static int Send(int handle, const std::string& bytes) {
        return Locked([&] { return NetWorkSend(handle, bytes.data(), static_cast<int>(bytes.size())); });
    }
    static int Length(int handle) {
        return Locked([&] { return GetNetWorkDataLength(handle); });
    }
    // Pumps until `size` bytes wait on the framed connection, then takes them ("" if they
    // never came).
    static std::string Receive(int handle, int size) {
        std::string out(static_cast<size_t>(size), '\0');
        if (!PumpUntil([&] { return GetNetWorkDataLength(handle) >= size; })) return "";
        if (Locked([&] { return NetWorkRecv(handle, out.data(), size); }) != 0) return "";
        return out;
    }
    static std::string Frame(const std::string& payload) {
        std::string frame(4, '\0');
        const uint32_t length = static_cast<uint32_t>(payload.size());
        for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>(length >> (8 * i));
        return frame + payload;
    }
    static std::string Pattern(size_t size, uint32_t seed) { return qztest::SeededBytes(size, seed); }

    // A framed connection to a paired peer, which the test scripts and starts.
    struct Paired {
        int handle = -1;
        std::unique_ptr<qztest::ScriptedPeer> peer;
    };
    static Paired ConnectPaired(int port, int autoClose = 1) {
        Paired paired;
        const int fd = ptest::PairNextConnect("127.0.0.1", port);
        paired.peer = std::make_unique<qztest::ScriptedPeer>(qztest::ScriptedPeer::Descriptor{fd});
        paired.handle = Locked([&] {
            SetNetWorkAutoCloseFlag(autoClose);
            const int handle = ConnectSocket(static_cast<int>(Loopback()), port);
            SetNetWorkAutoCloseFlag(1);
            return handle;
        });
        return paired;
    }

    int baseDescriptors = 0;
    int baseAllocations = 0;
};
