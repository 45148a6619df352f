// The message pump and the message thread: six messages a call, the screen saver first,
// a call from another thread, the inactive window's wait, the end, and the message
// thread's upkeep.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "ImageWriters.h"
#include "LibraryFixture.h"
#include "QzGraphicsDrawState.h"
#include "QzGraphicsFront.h"
#include "QzGraphicsHandle.h"
#include "QzInput.h"
#include "QzInputKey.h"
#include "QzWinMemory.h"
#include "QzSoundData.h"
#include "QzSoundSystem.h"
#include "QzWinMessage.h"
#include "QzWinWindow.h"
#include "ScriptedPeer.h"
#include "TestTime.h"
#include "platform/win32.h"

namespace QzWinMessage_test {

namespace {

using PumpTest = LibraryTest;

std::mutex g_seenLock;
std::vector<std::pair<UINT, WPARAM>> g_seen;

// The user message callback sees every message the main window receives.
void Record(HWND, UINT message, WPARAM wParam, LPARAM) {
    if (message != WM_SYSCOMMAND && (message < WM_USER || message > WM_USER + 100)) return;
    std::lock_guard<std::mutex> hold(g_seenLock);
    g_seen.push_back({message, wParam});
}

std::vector<std::pair<UINT, WPARAM>> TakeSeen() {
    std::lock_guard<std::mutex> hold(g_seenLock);
    std::vector<std::pair<UINT, WPARAM>> seen;
    seen.swap(g_seen);
    return seen;
}

// A 20-second stream sound, playing. On a device held still, each pump tail's refill
// moves its write position on by one step of 1/8 s while the writer leads the cursor by
// three to four seconds, so the steps count the tails.
class StreamTail {
public:
    StreamTail(const qztest::TempDir& dir, bool holdStill) {
        if (holdStill) ptest::PullAudio(0);
        const uint32_t rate = 8000;
        std::string wave = "RIFF....WAVEfmt ";
        const uint32_t fmt[4] = {16, 1 | 1u << 16, rate, rate * 2};
        const uint32_t tail[2] = {2 | 16u << 16, 0x61746164};  // 2-byte frames, 16 bits, "data"
        const uint32_t bytes = rate * 2 * 20;
        wave.append(reinterpret_cast<const char*>(fmt), sizeof fmt).append(reinterpret_cast<const char*>(tail), sizeof tail);
        wave.append(reinterpret_cast<const char*>(&bytes), 4).append(bytes, '\x10');
        qztest::WriteWholeFile(dir.file("long.wav"), wave);
        EnterLibraryLock();
        g_soundSystem.createType = 2;
        const int handle = LoadFileToSound("long.wav", 1);
        g_soundSystem.createType = 0;
        PlaySoundHandle(handle, 1, 1);
        sound = GetSoundData(handle);
        LeaveLibraryLock();
    }
    // Under the library lock: the cursor three seconds behind the writer, so the next
    // eight refills write one step each.
    void Arm() {
        const int r = sound->ringSize;
        sound->buffers[0]->SetCurrentPosition((sound->writePos - 3 * sound->bytesPerSecond + r) % r);
        start_ = sound->writePos;
    }
    int Runs() const {
        const int r = sound->ringSize;
        return ((sound->writePos - start_) % r + r) % r / (sound->bytesPerSecond / 8);
    }
    // Under the library lock: the pumps of both threads move it on.
    int SecondsDelivered() const { return sound->sourcePos / sound->bytesPerSecond; }

    SoundData* sound = nullptr;

private:
    int start_ = 0;
};

// An active text input of 16 bytes in slot 0, as an application would have made it: the
// pump's upkeep edits it from the typed bytes.
TextInputData* StartTextInput() {
    EnterLibraryLock();
    TextInputData& r = g_keyInput.records[0];
    r.inUse = 1;
    r.maxLength = 16;
    r.text = static_cast<char*>(AllocZeroedMemory(r.maxLength + 1, "test", 0));
    g_keyInput.activeHandle = MakeHandle(kHandleKindTextInput, 0, r.check);
    LeaveLibraryLock();
    return &r;
}

class RecordingPumpTest : public PumpTest {
protected:
    void SetUp() override {
        PumpTest::SetUp();
        g_windowSystem.userMessageCallback = Record;
        ASSERT_EQ(ApiInitializeLibrary(), 0);
        TakeSeen();
    }
};

TEST_F(RecordingPumpTest, TenPostedMessagesTakeTwoCallsOfSixAndFour) {
    Locked([] {
        for (int i = 0; i < 10; ++i) PostMessageA(GetMainWindowHwnd(), WM_USER + i, 0, 0);
        return 0;
    });
    EXPECT_EQ(ApiProcessMessage(), 0);
    EXPECT_EQ(TakeSeen().size(), 6u);
    EXPECT_EQ(ApiProcessMessage(), 0);
    EXPECT_EQ(TakeSeen().size(), 4u);
}

// Only the head of the queue is looked at: a screen-saver request at the head is taken
// at once, one behind other messages waits its turn.
TEST_F(RecordingPumpTest, AScreenSaverRequestIsTakenWhenItIsTheHeadMessage) {
    const std::pair<UINT, WPARAM> screenSaver{WM_SYSCOMMAND, SC_SCREENSAVE};
    Locked([] {
        PostMessageA(GetMainWindowHwnd(), WM_SYSCOMMAND, SC_SCREENSAVE, 0);
        for (int i = 0; i < 2; ++i) PostMessageA(GetMainWindowHwnd(), WM_USER + i, 0, 0);
        return 0;
    });
    ApiProcessMessage();
    std::vector<std::pair<UINT, WPARAM>> seen = TakeSeen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], screenSaver);
    Locked([] {
        for (int i = 0; i < 3; ++i) PostMessageA(GetMainWindowHwnd(), WM_USER + i, 0, 0);
        PostMessageA(GetMainWindowHwnd(), WM_SYSCOMMAND, SC_SCREENSAVE, 0);
        return 0;
    });
    ApiProcessMessage();
    seen = TakeSeen();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].first, static_cast<UINT>(WM_USER));
    EXPECT_EQ(seen[3], screenSaver);
}

TEST_F(RecordingPumpTest, ACallFromAnotherThreadDispatchesNothingAndRunsTheTailOnce) {
    Locked([] { return PostMessageA(GetMainWindowHwnd(), WM_USER + 1, 0, 0); });
    StreamTail stream(dir, true);
    ASSERT_NE(stream.sound, nullptr);
    int tailRuns = -1, result = -1;
    std::thread other([&] {
        // Under the lock the message thread cannot run its own upkeep in between.
        EnterLibraryLock();
        stream.Arm();
        result = ProcessMessage();
        tailRuns = stream.Runs();
        LeaveLibraryLock();
    });
    other.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(tailRuns, 1);
    EXPECT_TRUE(TakeSeen().empty()) << "the main window's message waits for the main thread";
    ApiProcessMessage();
    EXPECT_EQ(TakeSeen().size(), 1u);
}

// The waiting pump's own dispatch, on the main thread under the library lock, reads how
// far the stream has gone at each tick another thread posts, and gives the focus back
// once the pump has kept the stream going past what its first fill held. One tick waits
// at a time: the waiting pump takes one message a pass, and a tick every 2 ms would
// outrun it on a busy machine, each pass then looking through a longer queue.
constexpr UINT kWatchTick = WM_USER + 60;
const StreamTail* g_watchedStream = nullptr;
std::atomic<bool> g_focusGivenBack{false};
std::atomic<bool> g_tickWaiting{false};
void GiveTheFocusBackPastSixSeconds(HWND window, UINT message, WPARAM, LPARAM) {
    if (message != kWatchTick) return;
    g_tickWaiting = false;
    // A pass moves the fast clock a few milliseconds and yields twice, which a busy
    // machine makes slow: each tick moves the sound on 50 ms more, well within the
    // stream's lead, so that far fewer passes reach six seconds.
    ptest::AdvanceFastClock(50'000);
    if (g_focusGivenBack || g_watchedStream->SecondsDelivered() < 6) return;
    g_focusGivenBack = true;
    ptest::InjectFocus(window, true);
}

TEST_F(RecordingPumpTest, AnInactiveWindowHoldsTheMainThreadInThePumpUntilFocusReturns) {
    HWND window = GetMainWindowHwnd();
    // In full screen the display mode was changed: the recovery handler that start-up
    // installs lets the lost focus wait rather than close the window.
    // A stream sound whose first fill holds four seconds.
    StreamTail stream(dir, false);
    ASSERT_NE(stream.sound, nullptr);
    ptest::InjectFocus(window, false);
    g_watchedStream = &stream;
    g_focusGivenBack = false;
    g_tickWaiting = false;
    Locked([] { return g_windowSystem.userMessageCallback = GiveTheFocusBackPastSixSeconds; });
    // Past the patience the focus comes back all the same, so a pump that does not keep
    // the stream going fails the case instead of holding it.
    std::thread other([&] {
        const int64_t deadline = qztest::RealMilliseconds() + qztest::kPatienceMs;
        while (!g_focusGivenBack && qztest::RealMilliseconds() < deadline) {
            if (!g_tickWaiting.exchange(true)) PostMessageA(window, kWatchTick, 0, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!g_focusGivenBack) ptest::InjectFocus(window, true);
    });
    EXPECT_EQ(ApiProcessMessage(), 0);
    other.join();
    // The watcher goes before the stream it reads: a tick still queued reaches the end's
    // pump after this case's locals are gone.
    Locked([] { return g_windowSystem.userMessageCallback = nullptr; });
    g_watchedStream = nullptr;
    EXPECT_EQ(IsWindowActive(), 1);
    EXPECT_GE(Locked([&] { return stream.SecondsDelivered(); }), 6);
}

TEST_F(RecordingPumpTest, AfterTheWindowIsDestroyedEveryCallEndsAndTheThreadFinishes) {
    Locked([] { return PostMessageA(GetMainWindowHwnd(), WM_CLOSE, 0, 0); });
    EXPECT_EQ(ApiProcessMessage(), -1);
    EXPECT_EQ(ApiProcessMessage(), -1);
    const int64_t deadline = qztest::RealMilliseconds() + qztest::kPatienceMs;
    while (__atomic_load_n(&g_windowSystem.messageThreadFinished, __ATOMIC_ACQUIRE) == 0 &&
           qztest::RealMilliseconds() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(__atomic_load_n(&g_windowSystem.messageThreadFinished, __ATOMIC_ACQUIRE), 1);
    EXPECT_EQ(ApiProcessMessage(), -1);
}

// The end pumps until its window is gone, six messages a call; the window's destruction
// posts WM_QUIT behind whatever was still queued, and a call whose count runs out with
// the close leaves it there. Whatever the end found queued, it leaves no message on the
// thread, which the next start-up's pump would take as its own quit. Six counts put the
// close at every place in a call.
TEST_F(RecordingPumpTest, AnEndLeavesNoMessageForTheNextStartWhateverWasQueued) {
    for (int queued = 0; queued < 6; ++queued) {
        Locked([&] {
            for (int i = 0; i < queued; ++i) PostMessageA(GetMainWindowHwnd(), WM_USER + i, 0, 0);
            return 0;
        });
        ApiTerminateLibrary();
        MSG left = {};
        EXPECT_FALSE(PeekMessageA(&left, nullptr, 0, 0, PM_NOREMOVE))
            << queued << " messages queued at the end left message " << left.message;
        // Gone, so that one case's fault does not reach the next start-up's.
        while (PeekMessageA(&left, nullptr, 0, 0, PM_REMOVE)) {
        }
        // The next start from the records a process starts with, as the fixture's.
        qztest::ResetLibraryRecords();
        g_windowSystem.userMessageCallback = Record;
        ASSERT_EQ(ApiInitializeLibrary(), 0);
        TakeSeen();
        Locked([] { return PostMessageA(GetMainWindowHwnd(), WM_USER, 0, 0); });
        EXPECT_EQ(ApiProcessMessage(), 0) << "after an end with " << queued << " messages queued";
        EXPECT_EQ(TakeSeen().size(), 1u) << "after an end with " << queued << " messages queued";
    }
}

TEST_F(RecordingPumpTest, TheMessageThreadRunsTheUpkeepWhileTheMainThreadIsAway) {
    TextInputData* input = StartTextInput();
    Locked([] {
        for (char c : std::string("abc")) PushInputChar(c);
        return 0;
    });
    // The main thread never pumps here: the message thread's upkeep edits the text.
    const int64_t deadline = qztest::RealMilliseconds() + qztest::kPatienceMs;
    std::string text;
    while ((text = Locked([&] { return std::string(input->text); })) != "abc" && qztest::RealMilliseconds() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(g_windowSystem.messageThreadFinished, 0);
}

// ---- calls that wait for the window, when there is none --------------------------------------------

struct NoWindowCase {
    const char* name;
    std::function<int()> call;
    int failure;
};

// The call's result in a child process, or "hangs" when it has not returned within 10 s
// (scaled): the call should fail at once, so the limit only catches a wait that never ends.
std::string ResultInChild(const std::function<int()>& call) {
    const pid_t child = fork();
    if (child == 0) {
        alarm(static_cast<unsigned>(qztest::ScaledLimit(10)));
        _exit(call() & 0xFF);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return "no child";
    if (!WIFEXITED(status)) return "hangs";
    return std::to_string(static_cast<signed char>(WEXITSTATUS(status)));
}

// A start-up that failed to make its window leaves nothing that could ever become active:
// every call that waits for the window fails at once, as it fails for any other reason.
TEST_F(PumpTest, WithoutAWindowEveryCallThatWaitsForItFailsAtOnce) {
    qztest::BmpSpec picture;
    picture.width = picture.height = 8;
    picture.pixels.assign(64, 0x00FF8040);
    qztest::WriteWholeFile(dir.file("pic.bmp"), qztest::WriteBmp(picture));
    ptest::FailCall("CreateWindowExA");
    ApiChangeWindowMode(1);
    ASSERT_EQ(ApiInitializeLibrary(), -1);
    ASSERT_EQ(GetMainWindowHwnd(), nullptr);
    ASSERT_EQ(g_windowSystem.active, 0);
    // A draw area that is not empty, so that the drawing calls get as far as the wait.
    const int areaEmpty = g_drawState.drawAreaEmpty;
    g_drawState.drawAreaEmpty = 0;
    int handles[4] = {-1, -1, -1, -1};
    const NoWindowCase cases[] = {
        {"ApiGetKeyPressFlag", [] { return ApiGetKeyPressFlag(57); }, 0},
        {"ApiGetPadInputBits", [] { return ApiGetPadInputBits(0x1001); }, 0},
        {"HaltPadVibration", [] { return Locked([] { return HaltPadVibration(1); }); }, 0},
        {"ApiDrawRectangle filled", [] { return ApiDrawRectangle(0, 0, 10, 10, 0xFFFFFF, 1); }, -1},
        {"ApiDrawRectangle outline", [] { return ApiDrawRectangle(0, 0, 10, 10, 0xFFFFFF, 0); }, -1},
        {"ApiLoadFileToGraph", [] { return ApiLoadFileToGraph("pic.bmp"); }, -1},
        {"ApiLoadFileToDivGraph", [&] { return ApiLoadFileToDivGraph("pic.bmp", 4, 2, 2, 4, 4, handles); }, -1},
        {"ApiClearDrawTarget", [] { return ApiClearDrawTarget(); }, -1},
        {"ApiSetBlendMode", [] { return ApiSetBlendMode(g_drawState.blendMode + 1, 128); }, -1},
        {"SetDrawClipArea", [] { return Locked([] { return SetDrawClipArea(0, 0, 32, 32); }); }, -1},
        {"SetDrawFilterMode", [] { return Locked([] { return SetDrawFilterMode(g_drawState.filterMode + 1); }); }, -1},
        {"SelectBlendGraph", [] { return Locked([] { return SelectBlendGraph(-1, 7, 9); }); }, -1},
    };
    for (const NoWindowCase& c : cases)
        EXPECT_EQ(ResultInChild(c.call), std::to_string(c.failure)) << c.name;
    g_drawState.drawAreaEmpty = areaEmpty;
}

}  // namespace

}  // namespace QzWinMessage_test
