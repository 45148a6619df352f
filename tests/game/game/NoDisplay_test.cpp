// The game started where no display answers, as from a terminal without an X server: it
// cannot be seen, so it must not run unseen. It ends at once with the start-up's failure
// status, and standard error holds one line that names DISPLAY and the headless backend:
// no complaint of a display probe, no message box's lines, no sound line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameRun.h"
#include "TempDir.h"
#include "TestTime.h"

namespace NoDisplay_test {

namespace {

// A sanitizer build's start-up on a busy machine takes a few seconds; a game that runs
// unseen never ends.
const double kWaitSeconds = static_cast<double>(qztest::ScaledLimit(60));

TEST(NoDisplay, TheStartFailsInOneLineNamingDisplayAndTheHeadlessBackend) {
    const struct {
        const char* name;
        std::vector<std::string> environment;
    } cases[] = {
        // DISPLAY unset on a terminal without XDG_RUNTIME_DIR either (where a Wayland
        // probe complains about it), and the full-screen question asked as a player is
        // asked it.
        {"no-display", {"DISPLAY", "XDG_RUNTIME_DIR", "QZ_MSGBOX"}},
        // DISPLAY naming no server.
        {"display-77", {"DISPLAY=:77", "QZ_MSGBOX=no"}},
    };
    qztest::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir.file(c.name);
        gamerun::Script s;
        s.Down(60, gamerun::kEsc);  // a game that did come up quits, rather than run on
        std::vector<std::string> environment = {"QZ_BACKEND=sdl", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER",
                                                "LSAN_OPTIONS=print_suppressions=0"};
        environment.insert(environment.end(), c.environment.begin(), c.environment.end());
        // Without a runtime folder the lock goes under TMPDIR: the run's own, so that no
        // other copy of the library on this machine is taken for a first copy.
        environment.push_back("TMPDIR=" + folder);
        const pid_t game = gamerun::Start({QZ_ZARNOVIK, folder, QZ_DATA_DIR, s, environment});
        ASSERT_GT(game, 0);
        EXPECT_EQ(gamerun::WaitAtMost(game, kWaitSeconds), 255) << "the start-up's -1 (-2: still running)";

        const std::string said = gamerun::ReadFile(folder + "/output.txt");
        ASSERT_FALSE(said.empty());
        EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
        EXPECT_NE(said.find("DISPLAY"), std::string::npos) << said;
        EXPECT_NE(said.find("QZ_BACKEND=null"), std::string::npos) << said;
        EXPECT_NE(gamerun::ReadFile(folder + "/AppLog.txt").find("ウインドウの作成に失敗しました\r\n"), std::string::npos);
        EXPECT_TRUE(gamerun::LogEndsWithEmptyDump(folder));
    }
}

}  // namespace

}  // namespace NoDisplay_test
