// The game in a real window (SDL, under Xvfb in CI): the title, then stage 1 past its
// shutters. What the machine shows right after a present equals the frame presented.
// Without a sound device a player's terminal gets one line saying so, no more.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "GameRun.h"
#include "TempDir.h"

namespace WindowRun_test {

namespace WindowRun_test {

namespace {

TEST(WindowRun, ShowsTheTitleAndTheStageAsPresented) {
    const qztest::TempDir dir;
    const std::string folder = dir.file("window-run");
    std::filesystem::create_directories(folder + "/frames");
    gamerun::Script s;
    s.Press(150, gamerun::kZ);  // START
    s.Press(154, gamerun::kZ);  // NORMAL: stage 1 from present 156
    s.Down(156 + 200, gamerun::kZ);
    s.Hold(156 + 180, 156 + 220, gamerun::kLeft);
    s.Down(156 + 240, gamerun::kEsc);
    const struct {
        const char* name;
        int present;
    } shots[] = {{"title", 140}, {"play", 156 + 230}};
    std::string list = "QZ_SCREENSHOT=";
    for (const auto& shot : shots) list += std::to_string(shot.present) + ":" + folder + "/" + shot.name + ".png,";
    list.pop_back();
    const gamerun::Run run{QZ_ZARNOVIK, folder, QZ_DATA_DIR, s,
                           {"QZ_BACKEND=sdl", "QZ_CAPTURE=" + folder + "/frames", list}};
    ASSERT_EQ(gamerun::RunAll({run}), std::vector<int>{0});
    EXPECT_TRUE(gamerun::LogEndsWithEmptyDump(folder));
    for (const auto& shot : shots) {
        char frame[40];
        std::snprintf(frame, sizeof frame, "/frames/frame-%06d.png", shot.present);
        const gamerun::Image shown = gamerun::ReadImage(folder + "/" + shot.name + ".png");
        const gamerun::Image presented = gamerun::ReadImage(folder + frame);
        ASSERT_EQ(shown.width, 640) << shot.name;
        ASSERT_EQ(shown.height, 480) << shot.name;
        EXPECT_TRUE(shown.pixels == presented.pixels) << shot.name << " differs from" << frame;
        int lit = 0;
        for (uint32_t pixel : shown.pixels) lit += pixel != 0;
        EXPECT_GT(lit, 640 * 480 / 4) << shot.name << " is mostly black";
    }
}

// A start and an Esc on the title, where no sound device can be opened: on this machine as
// it is (CI's has no sound card), and through ALSA with no card configured, which fails
// the same way on any machine. Standard error holds at most the one line that says so.
TEST(WindowRun, WithoutASoundDeviceAStartSaysSoInOneLine) {
    const qztest::TempDir dir;
    const std::string folder = dir.file("no-sound");
    const struct {
        const char* name;
        std::vector<std::string> environment;
    } cases[] = {
        {"the machine's own devices", {}},
        {"ALSA with no card", {"SDL_AUDIODRIVER=alsa", "ALSA_CONFIG_PATH=" + folder + "/asound.conf"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gamerun::WriteStartFile(folder, "asound.conf", "");
        gamerun::Script s;
        s.Press(150, gamerun::kEsc);
        std::vector<std::string> environment = {"QZ_BACKEND=sdl", "LSAN_OPTIONS=print_suppressions=0"};
        environment.insert(environment.end(), c.environment.begin(), c.environment.end());
        // One at a time: two windows on one display would take each other's focus.
        ASSERT_EQ(gamerun::RunAll({{QZ_ZARNOVIK, folder, QZ_DATA_DIR, s, environment}}), std::vector<int>{0});
        const std::string said = gamerun::ReadFile(folder + "/output.txt");
        size_t lines = 0;
        for (char ch : said) lines += ch == '\n';
        EXPECT_LE(lines, 1u) << said;
        EXPECT_TRUE(said.empty() || said.rfind("dsound: no audio device, running without sound (", 0) == 0) << said;
    }
}

}  // namespace

}  // namespace WindowRun_test

}  // namespace WindowRun_test
