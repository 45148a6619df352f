// The library's end on a real SDL display (under Xvfb) leaves the process as its start
// found it: no SDL subsystem up, no connection to the display, no renderer thread; so a
// child forked after the end opens a display of its own. What the program started of
// SDL itself, and the hints it set, stay. Whatever was posted to the window before the end,
// the window goes.
#include <SDL.h>
#include <dirent.h>
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <platform/dsound.h>

#include "../ExitRuns.h"
#include "../LibraryFixture.h"
#include "../EndChecks.h"
#include "FileLocks.h"
#include "HangWatch.h"
#include "QzWinWindow.h"
#include "TestTime.h"

namespace QzWinStartup_window_test {

// Calls of SDL_Quit, and those made off the main thread.
std::atomic<int> g_sdlEnds{0};
std::atomic<int> g_sdlEndsOffMain{0};

}  // namespace QzWinStartup_window_test

// The platform's calls of SDL_Quit come here, to this program's own, which counts them and
// calls SDL's.
extern "C" void SDL_Quit(void) {
    ++QzWinStartup_window_test::g_sdlEnds;
    if (!ptest::IsMainThread()) ++QzWinStartup_window_test::g_sdlEndsOffMain;
    static const auto sdls = reinterpret_cast<void (*)()>(dlsym(RTLD_NEXT, "SDL_Quit"));
    sdls();
}

namespace QzWinStartup_window_test {

namespace {

// What the process holds that SDL's video may leave behind.
struct Holdings {
    int sockets = 0;
    int threads = 0;
};

int CountEntries(const char* folder, bool socketsOnly) {
    int count = 0;
    DIR* dir = opendir(folder);
    if (dir == nullptr) return -1;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        if (socketsOnly) {
            char target[64] = {};
            const std::string link = std::string(folder) + "/" + entry->d_name;
            if (readlink(link.c_str(), target, sizeof target - 1) <= 0 || std::strncmp(target, "socket:", 7) != 0)
                continue;
        }
        ++count;
    }
    closedir(dir);
    return count;
}

Holdings Now() { return {CountEntries("/proc/self/fd", true), CountEntries("/proc/self/task", false)}; }

// What the process holds once threads of earlier cases have left: a thread that was joined
// or detached there can still be listed for a moment, and counted as this case's own it
// would hide one the case leaves. The count stands still for 100 ms, within 10 s (scaled).
Holdings Settled() {
    Holdings now = Now();
    const timespec tick = {0, 10 * 1000 * 1000};
    for (int waited = 0, still = 0; waited < qztest::ScaledLimit(1000) && still < 10; ++waited) {
        nanosleep(&tick, nullptr);
        const Holdings next = Now();
        still = next.threads == now.threads ? still + 1 : 0;
        now = next;
    }
    return now;
}

// Threads leave a moment after they are told to; they have 10 s (scaled) to be gone.
Holdings SettledAt(const Holdings& before) {
    Holdings now = Now();
    const timespec tick = {0, 10 * 1000 * 1000};
    for (int waited = 0; waited < qztest::ScaledLimit(1000) && now.threads > before.threads; ++waited) {
        nanosleep(&tick, nullptr);
        now = Now();
    }
    return now;
}

// Resets the named hints as a case ends, however it ends.
struct HintsResetAtEnd {
    std::vector<const char*> names;
    ~HintsResetAtEnd() {
        for (const char* name : names) SDL_ResetHint(name);
    }
};

// The program's own count of SDL's events, given back however a case ends.
struct EventsHeld {
    bool held = false;
    ~EventsHeld() {
        if (held) SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }
};

// The priority a hint stands at: the lowest at which setting its own value again is
// taken, which changes nothing.
SDL_HintPriority PriorityOf(const char* name) {
    const char* value = SDL_GetHint(name);
    const std::string same = value != nullptr ? value : "";
    for (SDL_HintPriority priority : {SDL_HINT_DEFAULT, SDL_HINT_NORMAL})
        if (SDL_SetHintWithPriority(name, value != nullptr ? same.c_str() : nullptr, priority)) return priority;
    return SDL_HINT_OVERRIDE;
}

using SdlEndTest = LibraryTest;

TEST_F(SdlEndTest, AnEndLeavesNoSubsystemDisplayConnectionOrThreadOfSdls) {
    // A sanitizer's runtime may start a thread of its own at the process's first thread
    // creation, and keep it (ThreadSanitizer does): one made here, before the first count,
    // has it counted on both sides.
    std::thread([] {}).join();
    const struct {
        const char* name;
        const char* failing;  // a platform call made to fail, or null
        int started;
    } cases[] = {
        {"a start and an end", nullptr, 0},
        // The desktop question before the window started video already.
        {"a start that fails at the window", "CreateWindowExA", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Holdings before = Settled();
        ASSERT_GE(before.sockets, 0);
        if (c.failing) ptest::FailCall(c.failing);
        ApiChangeWindowMode(1);
        EXPECT_EQ(ApiInitializeLibrary(), c.started);
        EXPECT_EQ(ApiTerminateLibrary(), 0);
        EXPECT_EQ(SDL_WasInit(0), 0u);
        const Holdings after = SettledAt(before);
        EXPECT_EQ(after.sockets, before.sockets) << "a display connection is left open";
        // Fewer is a thread of an earlier case that left later still.
        EXPECT_LE(after.threads, before.threads);
        EXPECT_EQ(SDL_GetHint(SDL_HINT_VIDEODRIVER), nullptr) << "the start's own hint is left set";
        qztest::ResetLibraryRecords();
    }
}

// Each child shares nothing of its parent's display: one that started on an inherited
// connection hung or died of an X I/O error.
TEST_F(SdlEndTest, ChildrenForkedAfterAnEndEachStartAndEndTheLibrary) {
    ApiChangeWindowMode(1);
    ASSERT_EQ(ApiInitializeLibrary(), 0);
    ASSERT_EQ(ApiTerminateLibrary(), 0);
    // A child's start with no sound card waits for one pass of SDL's ALSA hotplug thread,
    // which runs at the lowest priority: about 1.5 s of its time under ThreadSanitizer,
    // 70-120 s where a busy program shares its core, and up to 7 minutes where four do.
    const int limitSeconds = static_cast<int>(qztest::ScaledLimit(200));
    const auto failures = exitruns::RunChildren(dir.path(), 2, 1, "", limitSeconds, {}, [](int) {
        ApiChangeWindowMode(1);
        if (ApiInitializeLibrary() != 0) _exit(121);
        ApiTerminateLibrary();
        std::exit(0);
    });
    EXPECT_EQ(failures, std::vector<std::string>{});
}

TEST_F(SdlEndTest, VideoAndHintsTheProgramSetItselfOutlastTheLibrary) {
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ApiChangeWindowMode(1);
    ASSERT_EQ(ApiInitializeLibrary(), 0);
    EXPECT_EQ(ApiTerminateLibrary(), 0);

    EXPECT_EQ(SDL_WasInit(0), static_cast<Uint32>(SDL_INIT_VIDEO | SDL_INIT_EVENTS));
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER), "0");
    SDL_Window* own = SDL_CreateWindow("own", 0, 0, 32, 32, SDL_WINDOW_HIDDEN);
    EXPECT_NE(own, nullptr) << SDL_GetError();
    if (own) SDL_DestroyWindow(own);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_ResetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER);
    EXPECT_EQ(SDL_WasInit(0), 0u) << "the library gave back more or less than it took";
}

// SDL_Quit clears every hint; the end sets the program's again, each at its priority: one
// it set before the start, one it set while the library ran, and one the library sets for
// itself while it holds SDL.
// A hint a program sets, before the library's start or while it runs.
struct ProgramHint {
    const char* name;
    const char* value;
    SDL_HintPriority priority;
    bool beforeTheStart;
};

// Sets the table's hints of the one time or the other; false when SDL refused one.
template <size_t N>
bool SetProgramHints(const ProgramHint (&hints)[N], bool beforeTheStart) {
    for (const ProgramHint& hint : hints)
        if (hint.beforeTheStart == beforeTheStart && !SDL_SetHintWithPriority(hint.name, hint.value, hint.priority)) return false;
    return true;
}

TEST_F(SdlEndTest, AnEndLeavesTheHintsTheProgramSetAsItFoundThem) {
    const ProgramHint hints[] = {
        {SDL_HINT_RENDER_SCALE_QUALITY, "linear", SDL_HINT_NORMAL, true},
        {SDL_HINT_VIDEO_X11_NET_WM_PING, "0", SDL_HINT_OVERRIDE, true},
        {SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0", SDL_HINT_NORMAL, true},
        {SDL_HINT_MOUSE_DOUBLE_CLICK_TIME, "700", SDL_HINT_DEFAULT, false},
    };
    HintsResetAtEnd reset;
    for (const auto& hint : hints) reset.names.push_back(hint.name);
    ASSERT_TRUE(SetProgramHints(hints, true));
    ApiChangeWindowMode(1);
    ASSERT_EQ(ApiInitializeLibrary(), 0);
    ASSERT_TRUE(SetProgramHints(hints, false));
    const int ends = g_sdlEnds;
    EXPECT_EQ(ApiTerminateLibrary(), 0);
    EXPECT_EQ(g_sdlEnds, ends + 1) << "SDL's end, which clears the hints, did not come";
    EXPECT_EQ(SDL_WasInit(0), 0u);

    for (const auto& hint : hints) {
        SCOPED_TRACE(hint.name);
        EXPECT_STREQ(SDL_GetHint(hint.name), hint.value);
        // A set below the hint's priority is refused, one at it taken.
        if (hint.priority > SDL_HINT_DEFAULT) {
            EXPECT_FALSE(SDL_SetHintWithPriority(hint.name, "1", static_cast<SDL_HintPriority>(hint.priority - 1)));
        }
        EXPECT_TRUE(SDL_SetHintWithPriority(hint.name, hint.value, hint.priority));
    }
    EXPECT_EQ(SDL_GetHint(SDL_HINT_VIDEODRIVER), nullptr) << "the start's own hint is left set";
}

// Every hint the program set comes back with its value and priority, whether or not the
// end can make SDL_Quit (it cannot while the program holds a subsystem of its own): under
// the names the backend sets for itself too, set before the start below the backend's
// priority or while the library ran above it, and a hint set to nothing, which still
// refuses sets below it. An end that makes SDL_Quit calls none of the program's hint
// callbacks.
TEST_F(SdlEndTest, AnEndLeavesEveryHintTheProgramSetAtItsValueAndPriority) {
    const ProgramHint hints[] = {
        {SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0", SDL_HINT_DEFAULT, true},
        {SDL_HINT_NO_SIGNAL_HANDLERS, "0", SDL_HINT_DEFAULT, true},
        {SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "0", SDL_HINT_DEFAULT, true},
        {SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE, false},
        {SDL_HINT_RENDER_SCALE_QUALITY, nullptr, SDL_HINT_OVERRIDE, true},
    };
    const struct {
        const char* name;
        bool holdsEvents;
    } cases[] = {
        {"the program holds SDL's events: no SDL_Quit", true},
        {"the program holds nothing of SDL's: SDL_Quit", false},
    };
    HintsResetAtEnd reset;
    for (const auto& hint : hints) reset.names.push_back(hint.name);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SetProgramHints(hints, true));
        EventsHeld events;
        if (c.holdsEvents) {
            ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
            events.held = true;
        }
        ApiChangeWindowMode(1);
        ASSERT_EQ(ApiInitializeLibrary(), 0);
        ASSERT_TRUE(SetProgramHints(hints, false));
        static int calls;
        calls = 0;
        const auto count = [](void*, const char*, const char*, const char*) { ++calls; };
        SDL_AddHintCallback(SDL_HINT_NO_SIGNAL_HANDLERS, count, nullptr);
        calls = 0;  // the call as it is added
        const int ends = g_sdlEnds;
        EXPECT_EQ(ApiTerminateLibrary(), 0);
        EXPECT_EQ(g_sdlEnds, ends + (c.holdsEvents ? 0 : 1));
        if (!c.holdsEvents) {
            EXPECT_EQ(calls, 0);
        }
        SDL_DelHintCallback(SDL_HINT_NO_SIGNAL_HANDLERS, count, nullptr);

        for (const auto& hint : hints) {
            SCOPED_TRACE(hint.name);
            const char* value = SDL_GetHint(hint.name);
            EXPECT_EQ(value != nullptr ? std::string(value) : "(none)", hint.value != nullptr ? hint.value : "(none)");
            EXPECT_EQ(PriorityOf(hint.name), hint.priority);
            SDL_ResetHint(hint.name);
        }
        qztest::ResetLibraryRecords();
    }
}

// On a real display as headless: a quit posted to the main window, from another thread or
// the main one, or the library's own close that the keep-window-on-close setting kept,
// before the end. The end still destroys the window (its display window too), lets go of
// its lock, comes back and leaves nothing queued; the next start comes up and its first
// pump runs. Each row's end has a limit, since an end that waits for what nothing posts
// never comes back.
TEST_F(SdlEndTest, AnEndAfterAQuitToTheWindowOrAKeptCloseStillClosesTheWindow) {
    enum class Before { WindowQuit, WindowQuitFromAnotherThread, KeptClose };
    const struct {
        const char* name;
        Before before;
    } cases[] = {
        {"a quit posted to the window", Before::WindowQuit},
        {"a quit posted to the window by another thread", Before::WindowQuitFromAnotherThread},
        {"the library's own close, kept by the setting", Before::KeptClose},
    };
    char lock[4096];
    const DWORD length = GetClassLockPathA("QzLib", lock, sizeof lock);
    ASSERT_TRUE(length > 0 && length < sizeof lock);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qztest::HangWatch watch(c.name, qztest::ScaledLimit(60'000));
        g_windowSystem.keepWindowOnClose = c.before == Before::KeptClose ? 1 : 0;
        ApiChangeWindowMode(1);
        ASSERT_EQ(ApiInitializeLibrary(), 0);
        HWND window = GetMainWindowHwnd();
        switch (c.before) {
        case Before::WindowQuit: Locked([&] { return PostMessageA(window, WM_QUIT, 0, 0); }); break;
        case Before::WindowQuitFromAnotherThread: std::thread([window] { PostMessageA(window, WM_QUIT, 0, 0); }).join(); break;
        case Before::KeptClose:
            // A display of another depth and a smaller size, with no recovery handler.
            Locked([&] { return PostMessageA(window, WM_DISPLAYCHANGE, 8, MAKELPARAM(320, 200)); });
            for (int pump = 0; pump < 100 && g_windowSystem.endingFlag != 4; ++pump) ApiProcessMessage();
            ASSERT_EQ(g_windowSystem.endingFlag, 4) << "the close was not handled";
            ASSERT_TRUE(IsWindow(window)) << "the close was not kept";
            break;
        }
        EXPECT_EQ(ApiTerminateLibrary(), 0);
        EXPECT_FALSE(ptest::GetWindowView(window).exists);
        qztest::ExpectTheEndLeftNoWindow(window, lock);
        g_windowSystem.keepWindowOnClose = 0;

        EXPECT_EQ(ApiInitializeLibrary(), 0);
        EXPECT_EQ(ApiProcessMessage(), 0);
        EXPECT_EQ(ApiTerminateLibrary(), 0);
        qztest::ResetLibraryRecords();
    }
}

// Opens and closes sound through dsound: 1 when it opened.
int OpenAndCloseSound() {
    CoInitialize(nullptr);
    IDirectSound* sound = nullptr;
    int opened = 0;
    if (CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_ALL, IID_IDirectSound, reinterpret_cast<void**>(&sound)) ==
        S_OK) {
        opened = sound->Initialize(nullptr) == DS_OK ? 1 : 0;
        sound->Release();
    }
    CoUninitialize();
    return opened;
}

// A callback the program put on a hint may call into the platform, here to open and
// close sound, when the end puts the program's value back: it runs under no lock of the
// library's, which its call would wait for on its own thread. Another thread's call waits
// until the hints are put back (given a tenth of a second to try, it has not opened),
// then goes through, and its end leaves the program's hints as they were. In a child,
// where a wait on its own thread is a hang that the limit ends.
TEST_F(SdlEndTest, AHintCallbackOfTheProgramsMayCallInWhileTheEndPutsItsHintBack) {
    const auto failures = exitruns::RunChildren(
        dir.path(), 1, 1, "", static_cast<int>(qztest::ScaledLimit(60)), {}, [](int) {
            static bool ending = false;
            static int openedInTheCallback = 0;
            static std::atomic<int> openedOnTheOtherThread{-1};
            static std::thread other;
            static bool otherWaited = false;
            SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
            SDL_SetHintWithPriority(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0", SDL_HINT_NORMAL);
            SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "0", SDL_HINT_DEFAULT);
            if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) _exit(1);
            SDL_AddHintCallback(
                SDL_HINT_VIDEO_ALLOW_SCREENSAVER,
                [](void*, const char*, const char*, const char* now) {
                    if (!ending || now == nullptr || std::strcmp(now, "0") != 0 || other.joinable()) return;
                    openedInTheCallback += OpenAndCloseSound();
                    // Not the other way round: that thread holds the device's lock while it
                    // waits, which a call here would wait for.
                    other = std::thread([] { openedOnTheOtherThread = OpenAndCloseSound(); });
                    const timespec tenth = {0, 100 * 1000 * 1000};
                    nanosleep(&tenth, nullptr);
                    otherWaited = openedOnTheOtherThread == -1;
                },
                nullptr);
            ApiChangeWindowMode(1);
            if (ApiInitializeLibrary() != 0) _exit(2);
            ending = true;
            ApiTerminateLibrary();
            if (other.joinable()) other.join();
            // The end of the other thread's sound is the main thread's, at its next pump.
            MSG msg;
            PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
            const char* screenSaver = SDL_GetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER);
            const char* signalHandlers = SDL_GetHint(SDL_HINT_NO_SIGNAL_HANDLERS);
            std::fprintf(stderr,
                         "opened in the callback: %d, on the other thread: %d, which waited: %d; "
                         "hints %s at %d, %s at %d\n",
                         openedInTheCallback, openedOnTheOtherThread.load(), otherWaited,
                         screenSaver ? screenSaver : "(none)", PriorityOf(SDL_HINT_VIDEO_ALLOW_SCREENSAVER),
                         signalHandlers ? signalHandlers : "(none)", PriorityOf(SDL_HINT_NO_SIGNAL_HANDLERS));
            const bool hintsKept = screenSaver != nullptr && std::strcmp(screenSaver, "0") == 0 &&
                                   PriorityOf(SDL_HINT_VIDEO_ALLOW_SCREENSAVER) == SDL_HINT_NORMAL &&
                                   signalHandlers != nullptr && std::strcmp(signalHandlers, "0") == 0 &&
                                   PriorityOf(SDL_HINT_NO_SIGNAL_HANDLERS) == SDL_HINT_DEFAULT;
            if (openedInTheCallback != 1 || openedOnTheOtherThread != 1 || !otherWaited || !hintsKept) _exit(3);
            SDL_QuitSubSystem(SDL_INIT_EVENTS);
            std::exit(0);
        });
    EXPECT_EQ(failures, std::vector<std::string>{});
}

// dsound takes calls from any thread: a program may end its sound on another thread with
// no window of the library's up. SDL wants its end on its main thread, which ends it at
// its next pump.
TEST_F(SdlEndTest, SoundEndedOnAnotherThreadLeavesTheEndOfSdlToTheMainThread) {
    // A device where the machine has none; the end keeps this hint too.
    HintsResetAtEnd reset{{SDL_HINT_AUDIODRIVER}};
    ASSERT_TRUE(SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy"));
    CoInitialize(nullptr);
    IDirectSound* sound = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_ALL, IID_IDirectSound,
                               reinterpret_cast<void**>(&sound)),
              S_OK);
    ASSERT_EQ(sound->Initialize(nullptr), DS_OK);
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    const int ends = g_sdlEnds, offMain = g_sdlEndsOffMain;

    std::thread([sound] { sound->Release(); }).join();
    EXPECT_EQ(SDL_WasInit(0), 0u);
    EXPECT_EQ(g_sdlEnds, ends) << "SDL ended on the thread that closed sound";
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    EXPECT_EQ(g_sdlEnds, ends + 1);
    EXPECT_EQ(g_sdlEndsOffMain, offMain);
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_AUDIODRIVER), "dummy");
    EXPECT_EQ(SDL_GetHint(SDL_HINT_NO_SIGNAL_HANDLERS), nullptr) << "the backend's own hint is left set";

    // A start before that pump takes SDL up again, and ends it on the main thread after.
    std::thread([] {
        CoInitialize(nullptr);
        IDirectSound* again = nullptr;
        CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_ALL, IID_IDirectSound, reinterpret_cast<void**>(&again));
        if (again != nullptr) {
            EXPECT_EQ(again->Initialize(nullptr), DS_OK);
            again->Release();
        }
        EXPECT_NE(again, nullptr);
        CoUninitialize();
    }).join();
    IDirectSound* onMain = nullptr;
    CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_ALL, IID_IDirectSound, reinterpret_cast<void**>(&onMain));
    ASSERT_NE(onMain, nullptr);
    EXPECT_EQ(onMain->Initialize(nullptr), DS_OK);
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "the end left from before came while sound played";
    onMain->Release();
    EXPECT_EQ(g_sdlEnds, ends + 2);
    EXPECT_EQ(g_sdlEndsOffMain, offMain);
    CoUninitialize();
}

}  // namespace

}  // namespace QzWinStartup_window_test
