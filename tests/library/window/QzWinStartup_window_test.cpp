// The library's end on a real SDL display (under Xvfb) leaves the process as its start
// found it: no SDL subsystem up, no connection to the display, no renderer thread; so a
// child forked after the end opens a display of its own. What the program started of
// SDL itself stays up.
#include <SDL.h>
#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "../ExitRuns.h"
#include "../LibraryFixture.h"
#include "QzWinWindow.h"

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

// Threads leave a moment after they are told to; they have 10 s to be gone.
Holdings SettledAt(const Holdings& before) {
    Holdings now = Now();
    const timespec tick = {0, 10 * 1000 * 1000};
    for (int waited = 0; waited < 1000 && now.threads > before.threads; ++waited) {
        nanosleep(&tick, nullptr);
        now = Now();
    }
    return now;
}

using SdlEndTest = LibraryTest;

TEST_F(SdlEndTest, AnEndLeavesNoSubsystemDisplayConnectionOrThreadOfSdls) {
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
        const Holdings before = Now();
        ASSERT_GE(before.sockets, 0);
        if (c.failing) ptest::FailCall(c.failing);
        ApiChangeWindowMode(1);
        EXPECT_EQ(ApiInitializeLibrary(), c.started);
        EXPECT_EQ(ApiTerminateLibrary(), 0);
        EXPECT_EQ(SDL_WasInit(0), 0u);
        const Holdings after = SettledAt(before);
        EXPECT_EQ(after.sockets, before.sockets) << "a display connection is left open";
        EXPECT_EQ(after.threads, before.threads);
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
    const auto failures = exitruns::RunChildren(dir.path(), 2, 1, "", 30, {}, [](int) {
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

}  // namespace

}  // namespace QzWinStartup_window_test
