// The test machinery itself: a test program that ends in the middle of its cases fails
// (TestMain.cpp), and the listing CTest's tests are declared from refuses what would hide a
// case (DiscoverTests.cmake). And the package sets of scripts/setup: the game's alone
// configures the release build that scripts/play makes. And scripts/stoppable, which
// scripts/test runs under: a stop ends every process the run started.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestTime.h"

namespace Machinery_test {
namespace {

// The cases the early-exit check starts this program for: registered only in that child,
// as QZ_EARLY_EXIT_PROBE asks ("exit": one of them ends the process; "pass": none does).
class Probe : public testing::Test {
public:
    explicit Probe(bool exits) : exits_(exits) {}
    void TestBody() override {
        if (exits_) std::exit(0);
    }

private:
    bool exits_;
};

[[maybe_unused]] const bool g_probesRegistered = [] {
    const char* mode = std::getenv("QZ_EARLY_EXIT_PROBE");
    if (!mode) return false;
    const bool exits = std::string(mode) == "exit";
    for (const char* name : {"Before", "EndsTheProcess", "After"}) {
        const bool ends = exits && std::string(name) == "EndsTheProcess";
        testing::RegisterTest("EarlyExitProbe", name, nullptr, nullptr, __FILE__, __LINE__,
                              [ends]() -> testing::Test* { return new Probe(ends); });
    }
    return true;
}();

struct Ran {
    int status = -1;  // the exit status, or -1 where the process did not exit
    std::string output;
};

Ran RunCommand(const std::string& command) {
    Ran ran;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return ran;
    std::array<char, 4096> chunk;
    size_t got;
    while ((got = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) ran.output.append(chunk.data(), got);
    const int status = pclose(pipe);
    if (status != -1 && WIFEXITED(status)) ran.status = WEXITSTATUS(status);
    return ran;
}

std::string SelfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

TEST(TestMainTest, AProgramThatEndsBeforeItsCasesHaveRunFails) {
    const struct {
        const char* mode;
        int status;
        bool saysSo;
    } cases[] = {{"exit", 1, true}, {"pass", 0, false}};
    for (const auto& c : cases) {
        const Ran ran = RunCommand(std::string("QZ_EARLY_EXIT_PROBE=") + c.mode + " '" + SelfPath() +
                                   "' --gtest_filter='EarlyExitProbe.*'");
        EXPECT_EQ(ran.status, c.status) << c.mode << "\n" << ran.output;
        EXPECT_EQ(ran.output.find("ended before its cases had all run, during EarlyExitProbe.EndsTheProcess") !=
                      std::string::npos,
                  c.saysSo)
            << c.mode << "\n" << ran.output;
    }
}

// Runs the declaration script over a program that lists `listing`, as CTest would, and
// keeps what it wrote.
class DiscoverTestsTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qz-discover-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    Ran Discover(const std::string& listing, const std::string& isolated, const std::string& properties = "") {
        std::ofstream(dir_ + "/listing.txt", std::ios::binary) << listing;
        const std::string program = dir_ + "/program";
        std::ofstream(program) << "#!/bin/sh\ncat \"$(dirname \"$0\")/listing.txt\"\n";
        chmod(program.c_str(), 0755);
        return RunCommand(std::string("'") + QZ_CMAKE + "' -Dwrite_only=ON -Dprogram='" + program + "' -Dsettings='" +
                          dir_ + "/settings' -Dworking_dir='" + dir_ + "' -Dtests_file='" + dir_ +
                          "/tests.cmake' -Dgrouped=ON '-Disolated=" + isolated + "' '-Dtest_properties=" + properties +
                          "' -Dlabels=unit -Dtimeout=300 -P '" QZ_SOURCE_DIR "/tests/DiscoverTests.cmake'");
    }

    std::string Declared() const {
        std::ifstream in(dir_ + "/tests.cmake");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string dir_;
};

TEST_F(DiscoverTestsTest, DeclaresASuiteAProcessAndEachIsolatedOrDisabledCaseApart) {
    const Ran ran = Discover(
        "Grouped.\n  Runs\n  DISABLED_Off\n"
        "Isolated.\n  Alone\n  DISABLED_Off\n"
        "Stage/Whole.\n  Play/0  # GetParam() = 1\n  Play/1  # GetParam() = 2\n"
        "DISABLED_Suite.\n  Any\n",
        "Isolated;Stage/Whole");
    ASSERT_EQ(ran.status, 0) << ran.output;
    const std::string declared = Declared();
    const auto has = [&](const std::string& text) { return declared.find(text) != std::string::npos; };
    EXPECT_TRUE(has("add_test([==[Grouped.*]==]"));
    EXPECT_FALSE(has("add_test([==[Grouped.Runs]==]"));
    EXPECT_TRUE(has("add_test([==[Isolated.Alone]==]"));
    EXPECT_TRUE(has("add_test([==[Stage/Whole.Play/1]==]") && has("add_test([==[Stage/Whole.Play/2]==]"));
    EXPECT_FALSE(has("add_test([==[DISABLED_Suite.*]==]"));
    for (const char* name : {"Grouped.DISABLED_Off", "Isolated.DISABLED_Off", "DISABLED_Suite.Any"}) {
        const size_t at = declared.find(std::string("set_tests_properties([==[") + name + "]==]");
        ASSERT_NE(at, std::string::npos) << name;
        EXPECT_NE(declared.substr(at, declared.find('\n', at) - at).find(" DISABLED TRUE"), std::string::npos) << name;
    }
}

// A test's own properties come after the common ones, which they override.
TEST_F(DiscoverTestsTest, GivesATestItsOwnPropertiesAfterTheCommonOnes) {
    const Ran ran = Discover("Grouped.\n  Runs\nIsolated.\n  Alone\n  Other\n", "Isolated",
                             "Grouped.* PROCESSORS 4;Isolated.Alone TIMEOUT 900;Isolated.Alone PROCESSORS 2");
    ASSERT_EQ(ran.status, 0) << ran.output;
    const std::string declared = Declared();
    const auto line = [&](const std::string& name) {
        const size_t at = declared.find("set_tests_properties([==[" + name + "]==]");
        return at == std::string::npos ? std::string() : declared.substr(at, declared.find('\n', at) - at);
    };
    EXPECT_NE(line("Grouped.*").find(" TIMEOUT 300 "), std::string::npos) << line("Grouped.*");
    EXPECT_NE(line("Grouped.*").find(" PROCESSORS 4)"), std::string::npos) << line("Grouped.*");
    EXPECT_NE(line("Isolated.Alone").find(" TIMEOUT 900 PROCESSORS 2)"), std::string::npos) << line("Isolated.Alone");
    EXPECT_EQ(line("Isolated.Other").find("PROCESSORS"), std::string::npos) << line("Isolated.Other");
    EXPECT_EQ(line("Isolated.Other").find("900"), std::string::npos) << line("Isolated.Other");
}

TEST_F(DiscoverTestsTest, RefusesWhatWouldHideACase) {
    const struct {
        const char* listing;
        const char* isolated;
        const char* properties;
        const char* says;
    } cases[] = {
        {"", "", "", "lists no case"},
        {"Suite.\n  Case\n", "Suite;Gone", "", "has no suite Gone"},
        // Two parameters printed alike would give two cases one name.
        {"Suite.\n  Case/0  # GetParam() = same\n  Case/1  # GetParam() = same\n", "Suite", "",
         "declared as Suite.Case/same"},
        {"Suite.\n  Case\nnot a listing line\n", "", "", "Unexpected line"},
        // A case of a suite that runs whole is no test of its own: its properties would be lost.
        {"Suite.\n  Case\n", "", "Suite.Case PROCESSORS 2", "declares no test Suite.Case"},
        {"Suite.\n  Case\n", "", "Suite.* 2", "Not \"<test name> <PROPERTY> <value>\""},
    };
    for (const auto& c : cases) {
        const Ran ran = Discover(c.listing, c.isolated, c.properties);
        EXPECT_NE(ran.status, 0) << c.says;
        // CMake folds its messages' lines.
        std::string said;
        for (char ch : ran.output) {
            const bool space = std::isspace(static_cast<unsigned char>(ch));
            if (!space) said += ch;
            else if (!said.empty() && said.back() != ' ') said += ' ';
        }
        EXPECT_NE(said.find(c.says), std::string::npos) << c.says << "\n" << ran.output;
    }
}

// scripts/play installs only the game set of scripts/setup. The release build it makes
// (tests and benchmarks off) must configure with that set and what its packages depend
// on: pkg-config sees only the modules those packages bring, and the test and benchmark
// frameworks' CMake packages are switched off, so that asking for any of them fails.
TEST(PackageSetsTest, TheGameSetAloneConfiguresTheGamesReleaseBuild) {
    char pattern[] = "/tmp/qz-packages-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    std::ofstream(dir + "/configure.sh") <<
        "set -eu\n"
        "packages=$('" QZ_SOURCE_DIR "/scripts/setup' --list game)\n"
        "mkdir \"$1/pkgconfig\"\n"
        "apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \\\n"
        "    --no-enhances $packages | grep -v '^[ <]' | sort -u >\"$1/closure\"\n"
        "xargs dpkg -L <\"$1/closure\" 2>/dev/null | grep '[.]pc$' | sort -u | while read -r module; do\n"
        "  if [ -f \"$module\" ]; then ln -sf \"$module\" \"$1/pkgconfig/\"; fi\n"
        "done\n"
        "PKG_CONFIG_LIBDIR=\"$1/pkgconfig\" '" QZ_CMAKE "' -S '" QZ_SOURCE_DIR "' -B \"$1/build\" -G Ninja \\\n"
        "    -DCMAKE_BUILD_TYPE=Release -DQZ_TESTS=OFF -DQZ_OPTIMIZED_TESTS=OFF -DQZ_BENCH=OFF \\\n"
        "    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON\n";
    const Ran ran = RunCommand("bash '" + dir + "/configure.sh' '" + dir + "'");
    EXPECT_EQ(ran.status, 0) << ran.output;
    std::filesystem::remove_all(dir);
}

// True once `done` holds, false where it still does not after `seconds` (scaled).
bool WaitFor(const std::function<bool()>& done, int seconds) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(qztest::ScaledLimit(seconds));
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Gone, or dead and waiting for a parent to reap it (an orphan's is init, which may be slow).
bool Ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// A tree of sleepers, each of which a plain stop of the script's own process group or
// children would miss: a child, an orphan whose parent has ended, one in a process group
// of its own (as xvfb-run's Xvfb may be), one in a session of its own, one that ignores
// SIGTERM. Each writes its id into the file "$1"; "ready" follows the last.
const char kSleepers[] =
    "sleep 1000 & echo $! >>\"$1\"\n"
    "(sleep 1000 & echo $! >>\"$1\")\n"
    "set -m; sleep 1000 & echo $! >>\"$1\"; set +m\n"
    "setsid sleep 1000 & echo $! >>\"$1\"\n"
    "(trap '' TERM; exec sleep 1000) & echo $! >>\"$1\"\n"
    "echo ready >>\"$1\"\n"
    "wait\n";

// One run of scripts/stoppable over the tree of sleepers, in a folder of its own; whatever
// a failed case left running ends with it.
class SleeperRun {
public:
    SleeperRun() {
        char pattern[] = "/tmp/qz-stoppable-XXXXXX";
        if (mkdtemp(pattern)) dir_ = pattern;
    }
    ~SleeperRun() {
        if (runner_ > 0) {
            kill(runner_, SIGKILL);
            waitpid(runner_, nullptr, 0);
        }
        for (pid_t pid : Sleepers()) kill(pid, SIGKILL);
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    // Starts it with the usual meaning of every signal, whatever this process was started with.
    bool Start() {
        if (dir_.empty()) return false;
        const std::string script = QZ_SOURCE_DIR "/scripts/stoppable";
        const std::string pids = dir_ + "/pids";
        std::vector<const char*> argv = {"bash", script.c_str(), "bash", "-c", kSleepers, "sleepers",
                                         pids.c_str(), nullptr};
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t signals;
        sigfillset(&signals);
        posix_spawnattr_setsigdefault(&attributes, &signals);
        sigemptyset(&signals);
        posix_spawnattr_setsigmask(&attributes, &signals);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        const int spawned =
            posix_spawnp(&runner_, "bash", nullptr, &attributes, const_cast<char* const*>(argv.data()), environ);
        posix_spawnattr_destroy(&attributes);
        if (spawned != 0) runner_ = -1;
        return spawned == 0;
    }

    // The sleepers' ids, once the tree has written them all; none before.
    std::vector<pid_t> Sleepers() const {
        std::ifstream in(dir_ + "/pids");
        std::vector<pid_t> pids;
        std::string line;
        while (std::getline(in, line)) {
            if (line == "ready") return pids;
            pids.push_back(std::atoi(line.c_str()));
        }
        return {};
    }

    // Its wait status once it has ended within `seconds` (scaled), else -1.
    int Ended(int seconds) {
        int status = 0;
        if (!WaitFor([&] { return waitpid(runner_, &status, WNOHANG) == runner_; }, seconds)) return -1;
        runner_ = -1;
        return status;
    }

    pid_t runner() const { return runner_; }

private:
    std::string dir_;
    pid_t runner_ = -1;
};

// The three runs go side by side, so that the case costs one grace, not three.
TEST(StoppableTest, AStopEndsEveryProcessTheCommandStartedAndExitsWithTheSignal) {
    const struct {
        const char* name;
        int signal;
    } cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    SleeperRun runs[std::size(cases)];
    for (size_t i = 0; i < std::size(cases); ++i) ASSERT_TRUE(runs[i].Start()) << cases[i].name;
    for (size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_TRUE(WaitFor([&] { return runs[i].Sleepers().size() == 5; }, 20)) << cases[i].name << ": no tree";
        ASSERT_EQ(kill(runs[i].runner(), cases[i].signal), 0) << cases[i].name;
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        // A few seconds' grace and a KILL: far inside this limit, which only catches a hang.
        const int status = runs[i].Ended(30);
        ASSERT_NE(status, -1) << "scripts/stoppable did not end";
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 128 + cases[i].signal);
        for (pid_t pid : runs[i].Sleepers())
            EXPECT_TRUE(WaitFor([&] { return Ended(pid); }, 10)) << "left running: " << pid;
    }
}

TEST(StoppableStatusTest, ACommandThatEndsOnItsOwnGivesItsStatus) {
    for (int status : {0, 3}) {
        const Ran ran =
            RunCommand("'" QZ_SOURCE_DIR "/scripts/stoppable' sh -c 'exit " + std::to_string(status) + "'");
        EXPECT_EQ(ran.status, status);
    }
}

}  // namespace
}  // namespace Machinery_test
