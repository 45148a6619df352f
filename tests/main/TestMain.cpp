// The main of every test program. It differs from GoogleTest's own in two things:
// - a run in which a case was skipped and none failed ends with kSkippedStatus, which CTest
//   reports as a skipped test. CTest runs a whole suite in one process, where a skipped case
//   would otherwise hide behind its suite's pass;
// - a process that ends while its cases are still running (a case calling exit(0), say)
//   fails with kEarlyExitStatus, naming the case: the cases after it never ran, and its
//   own status would otherwise pass the whole suite.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {
constexpr int kSkippedStatus = 77;
constexpr int kEarlyExitStatus = 1;

pid_t g_runner = 0;
bool g_running = false;

void FailAnEarlyExit() {
    // Children forked by cases (death tests, peers) end as they like.
    if (!g_running || getpid() != g_runner) return;
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::fprintf(stderr, "\nThe test program ended before its cases had all run, during %s%s%s; the cases after it did not run.\n",
                 test ? test->test_suite_name() : "no case", test ? "." : "", test ? test->name() : "");
    std::fflush(stderr);
    _exit(kEarlyExitStatus);
}

// A death test's child process, started again by GoogleTest, ends inside its case by design.
bool IsDeathTestChild(int argc, char** argv) {
    for (int i = 1; i < argc; i++)
        if (std::strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0) return true;
    return false;
}
}  // namespace

int main(int argc, char** argv) {
    const bool deathTestChild = IsDeathTestChild(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    if (!deathTestChild) {
        g_runner = getpid();
        std::atexit(FailAnEarlyExit);
    }
    g_running = true;
    const int status = RUN_ALL_TESTS();
    g_running = false;
    if (status == 0 && testing::UnitTest::GetInstance()->skipped_test_count() > 0)
        return kSkippedStatus;
    return status;
}
