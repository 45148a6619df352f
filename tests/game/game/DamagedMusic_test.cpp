// The game, headless, with its title music replaced by a damaged Ogg Vorbis file (right page
// checksums over damaged packets), in the two sound modes that play Ogg: loaded at start (1)
// and per track (4). It plays on without that music and quits with Esc as usual; the log
// says why the file did not load.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "GameRun.h"
#include "TempDir.h"

namespace DamagedMusic_test {

namespace {

namespace fs = std::filesystem;

TEST(DamagedMusic, TheGamePlaysOnWithoutItInBothOggModes) {
    qztest::TempDir dir;
    // The game's data, but for the title music.
    const std::string data = dir.file("data");
    fs::create_directories(data);
    for (const fs::directory_entry& entry : fs::directory_iterator(QZ_DATA_DIR)) {
        if (entry.path().filename() == "zarnovik-title.ogg") continue;
        fs::create_symlink(entry.path(), fs::path(data) / entry.path().filename());
    }
    const std::string damaged = qztest::ReadFixture("ogg-divide-after-bad-link.ogg");
    ASSERT_FALSE(damaged.empty());
    qztest::WriteWholeFile(data + "/zarnovik-title.ogg", damaged);

    gamerun::Script script;
    script.Down(300, gamerun::kEsc);  // well after the title's music has been asked for
    std::vector<gamerun::Run> runs;
    for (int mode : {1, 4}) {
        const std::string folder = dir.file("mode" + std::to_string(mode));
        gamerun::WriteStartFile(folder, "soundon.txt", std::to_string(mode) + "\r\n");
        runs.push_back({QZ_ZARNOVIK, folder, data, script, {}});
    }
    EXPECT_EQ(gamerun::RunAll(runs), std::vector<int>(runs.size(), 0));
    for (const gamerun::Run& run : runs) {
        SCOPED_TRACE(run.folder);
        const std::string log = gamerun::ReadFile(run.folder + "/AppLog.txt");
        EXPECT_NE(log.find("音声データの変換に失敗しました\r\n"), std::string::npos);
        EXPECT_NE(log.find("右記の音声ファイルのロードに失敗しました_2：data/zarnovik-title.ogg\r\n"), std::string::npos);
        EXPECT_TRUE(gamerun::LogEndsWithEmptyDump(run.folder));
    }
}

}  // namespace

}  // namespace DamagedMusic_test
