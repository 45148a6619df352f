// Two copies of the game on one lock folder, headless: the second is refused at start-up,
// says so on standard error in one line that names the first copy's lock, and ends with
// the start-up's failure status. Its log keeps the refusal and is made anew.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "FileLocks.h"
#include "GameRun.h"
#include "TempDir.h"
#include "TestTime.h"

namespace SecondCopy_test {

namespace {

// The first copy holds its lock from its window's creation on; its log shows this line
// just after.
constexpr const char* kWindowMade = "ＩＭＥを無効にしました\r\n";
const int64_t kWaitTenths = qztest::ScaledLimit(3000);  // 300 s: a sanitizer build's start on a busy machine

TEST(SecondCopy, IsRefusedInOneLineNamingTheFirstCopysLock) {
    qztest::TempDir dir;
    const std::string firstFolder = dir.file("first");
    const std::string secondFolder = dir.file("second");
    gamerun::Run first{QZ_ZARNOVIK, firstFolder, QZ_DATA_DIR, {}, {}};
    // Its lock folder (the runtime folder) is the first copy's folder.
    gamerun::Run second{QZ_ZARNOVIK, secondFolder, QZ_DATA_DIR, {}, {"XDG_RUNTIME_DIR=" + firstFolder}};
    // A second copy that is wrongly let in quits at once instead of playing on.
    second.script.Down(60, gamerun::kEsc);
    gamerun::WriteStartFile(secondFolder, "AppLog.txt", "a log of an earlier run\r\n");

    const pid_t firstPid = gamerun::Start(first);
    ASSERT_GT(firstPid, 0);
    bool up = false, ended = false;
    for (int64_t tenth = 0; tenth < kWaitTenths && !up && !ended; tenth++) {
        up = gamerun::ReadFile(firstFolder + "/AppLog.txt").find(kWindowMade) != std::string::npos;
        ended = !up && waitpid(firstPid, nullptr, WNOHANG) != 0;
        if (!up && !ended) usleep(100000);
    }
    if (up) {
        EXPECT_EQ(gamerun::RunAll({second}), std::vector<int>{255}) << "the start-up's -1";
        const std::string said = gamerun::ReadFile(secondFolder + "/output.txt");
        const std::string prefix = "Another copy of the program is already running; its lock is ";
        ASSERT_EQ(said.rfind(prefix, 0), 0u) << said;
        ASSERT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
        const std::string lock = said.substr(prefix.size(), said.size() - prefix.size() - 1);
        EXPECT_EQ(lock.rfind(firstFolder + "/", 0), 0u) << lock;
        EXPECT_EQ(qztest::FlockHolder(lock), firstPid) << "the named file is the first copy's lock: " << lock;

        const std::string log = gamerun::ReadFile(secondFolder + "/AppLog.txt");
        EXPECT_NE(log.find("ソフトの２重起動検査... ２重起動されています、ソフトを終了します\r\n"), std::string::npos);
        EXPECT_EQ(log.find("an earlier run"), std::string::npos) << "the log is made anew";
        EXPECT_TRUE(gamerun::LogEndsWithEmptyDump(secondFolder));
    }
    // The first copy has done its part: it sits on the title until it is stopped.
    if (!ended) {
        kill(firstPid, SIGKILL);
        gamerun::Wait(firstPid);
    }
    ASSERT_TRUE(up) << "the first copy never made its window:\n" << gamerun::ReadFile(firstFolder + "/output.txt");
}

}  // namespace

}  // namespace SecondCopy_test
