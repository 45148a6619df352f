// The library's start-up and end: the order of the log, the 24-bit refusal, failures on
// the way up, a second instance, a second start-up, a fatal error inside the end, a process
// that exits without ending the library (from a signal handler too), and repeated start
// and end in one process.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "ExitRuns.h"
#include "EndChecks.h"
#include "FileLocks.h"
#include "HangWatch.h"
#include "LibraryFixture.h"
#include "QzDrawScreen.h"
#include "QzWinLog.h"
#include "QzWinStartup.h"
#include "QzWinWindow.h"
#include "TestTime.h"
#include "platform/win32.h"

namespace QzWinStartup_test {

namespace {

class StartupTest : public LibraryTest {
protected:
    // Starts the library in a window from the current folder, logs `line` and ends it, both
    // without failing; what standard error said.
    static std::string StartLogAndEnd(const char* line) {
        ApiChangeWindowMode(1);
        testing::internal::CaptureStderr();
        const int started = ApiInitializeLibrary();
        Locked([line] { return WriteLog(line); });
        const int ended = ApiTerminateLibrary();
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(started, 0);
        EXPECT_EQ(ended, 0);
        return said;
    }

    // The log at `path` holds the start, the line and the end's memory dump, in that order.
    static void ExpectLogged(const std::string& path, const char* line) {
        std::string missing;
        EXPECT_TRUE(InOrder(qztest::ReadWholeFile(path), {"ＣＯＭの初期化... 成功しました\r\n", line, "Alloc memory dump"},
                            &missing))
            << "missing or out of order: " << missing;
    }
};

std::string CurrentDirectory() {
    char buffer[MAX_PATH];
    GetCurrentDirectoryA(sizeof buffer, buffer);
    return buffer;
}

TEST_F(StartupTest, ANormalStartAndEndLogsInOrderAndLeavesNothing) {
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        ApiChangeWindowMode(1);
        ASSERT_EQ(ApiInitializeLibrary(), 0);
        HWND window = GetMainWindowHwnd();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(ptest::GetWindowView(window).shown);
        const std::string startupDir = g_windowSystem.startupDir;
        SetCurrentDirectoryA("..");

        EXPECT_EQ(ApiTerminateLibrary(), 0);
        std::string log = Log();
        std::string missing;
        EXPECT_TRUE(InOrder(log,
                            {"システムの情報を出力します", "ＣＯＭの初期化... 成功しました\r\n",
                             "ソフトの２重起動検査... ２重起動はされていませんでした\r\n",
                             "ウインドウクラスを登録します... 登録に成功しました\r\n",
                             "ウインドウモード起動用のウインドウを作成します\r\n", "タイマーの精度を検査します\r\n",
                             "精度結果 更新回数", "ＣＯＭを終了... 完了\r\n", "Alloc memory dump"},
                            &missing))
            << "missing or out of order: " << missing;
        // The empty dump is the end: its total, then the empty line the dump closes with.
        const std::string total = "Total size:0(0.000kb)  Alloc num:0\r\n";
        size_t at = log.rfind(total);
        ASSERT_NE(at, std::string::npos);
        std::string rest = log.substr(at + total.size());
        EXPECT_EQ(rest.find(':'), rest.size() - 3) << "only the closing line follows: " << rest;
        EXPECT_EQ(rest.substr(rest.size() - 2), "\r\n");

        EXPECT_FALSE(IsWindow(window));
        EXPECT_EQ(g_windowSystem.messageThreadFinished, 1);
        EXPECT_EQ(g_windowSystem.messageThread, nullptr);
        EXPECT_EQ(CurrentDirectory(), startupDir) << "the start-up directory is current again";
        EXPECT_TRUE(ptest::IsScreenSaverEnabled());
        EXPECT_EQ(ReadLockState(&g_windowSystem.lock).created, 0);
    }
}

TEST_F(StartupTest, TwentyFourBitDesktopsAndScreensAreRefusedWhereTheyMatter) {
    struct Case {
        const char* name;
        int desktopDepth;
        int windowMode;
        int requestedDepth;  // 0: unset, which reads 16
        int expected;
    };
    const Case cases[] = {
        {"24-bit desktop, window", 24, 1, 0, -1},
        {"24-bit desktop, full screen", 24, 0, 0, 0},
        {"24-bit desktop, full screen, 32-bit screen", 24, 0, 32, 0},
        {"32-bit desktop, window, 24-bit screen", 32, 1, 24, -1},
        {"32-bit desktop, full screen, 24-bit screen", 32, 0, 24, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ptest::SetDesktopDepth(c.desktopDepth);
        g_screen.graphicsBitDepth = c.requestedDepth;
        ApiChangeWindowMode(c.windowMode);
        EXPECT_EQ(ApiInitializeLibrary(), c.expected);
        if (c.expected == 0) {
            EXPECT_NE(GetMainWindowHwnd(), nullptr);
            ApiTerminateLibrary();
        } else {
            EXPECT_EQ(GetMainWindowHwnd(), nullptr) << "no window is made";
            EXPECT_NE(Log().find("ＱＺライブラリは２４ビットカラーモードに対応していません\r\n"), std::string::npos);
            EXPECT_EQ(Log().find("Alloc memory dump"), std::string::npos) << "the refusal runs no end sequence";
            DestroyLibraryLock(false);
        }
    }
}

TEST_F(StartupTest, AComFailureRunsTheEndSequence) {
    const std::string startupDir = CurrentDirectory();
    ptest::FailCall("CoInitialize");
    EXPECT_EQ(ApiInitializeLibrary(), -1);
    std::string log = Log();
    std::string missing;
    EXPECT_TRUE(InOrder(log, {"ＣＯＭの初期化... ＣＯＭの初期化に失敗しました\r\n", "Alloc memory dump"}, &missing))
        << missing;
    EXPECT_EQ(Count(log, "ＣＯＭを終了"), 0);
    EXPECT_EQ(CurrentDirectory(), startupDir);
    EXPECT_EQ(GetMainWindowHwnd(), nullptr);
    EXPECT_EQ(Locked([] { return TerminateLibrary(); }), 0) << "ending again is harmless";
}

// Every start-up that fails says so in one line on standard error and points at the log.
TEST_F(StartupTest, AFailedStartSaysSoInOneLinePointingAtTheLog) {
    const struct {
        const char* name;
        const char* failedCall;  // nullptr: a 24-bit desktop in window mode
    } cases[] = {{"COM", "CoInitialize"},
                 {"window class", "RegisterClassExA"},
                 {"window", "CreateWindowExA"},
                 {"24-bit desktop", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.failedCall) {
            ptest::FailCall(c.failedCall);
        } else {
            ptest::SetDesktopDepth(24);
            ApiChangeWindowMode(1);
        }
        testing::internal::CaptureStderr();
        EXPECT_EQ(ApiInitializeLibrary(), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "The library could not start; AppLog.txt says why\n");
        EXPECT_EQ(GetMainWindowHwnd(), nullptr);
        DestroyLibraryLock(false);  // as the program's end would
        ptest::SetDesktopDepth(0);
    }
}

// A start from a folder whose full name passes MAX_PATH, up to near Linux's own limit,
// keeps its log there, says nothing on standard error and ends back in that folder. In a
// folder so deep that its log's own name passes the limit, the start goes on, standard
// error says once, naming the log in full, that the log is lost, and no empty log is left.
TEST_F(StartupTest, AStartFromAFolderPastMaxPathKeepsItsLog) {
    const struct {
        size_t length;
        const char* said;  // after the log's full name; nullptr: the log is written, standard error stays empty
    } cases[] = {
        {300, nullptr},
        {4000, nullptr},
        {4090, " cannot be written (The system cannot find the path specified.); the log is lost\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // Its first folder is named in Japanese, which standard error shows in UTF-8.
        std::string deep = dir.path() + reinterpret_cast<const char*>(u8"/ログ");
        while (deep.size() < c.length) deep += "/" + std::string(std::min<size_t>(200, c.length - deep.size()), 'd');
        std::filesystem::create_directories(deep);
        const qztest::CurrentFolder inside(deep);
        EXPECT_EQ(StartLogAndEnd("deep\n"), c.said ? qztest::DriveForm(deep) + "\\AppLog.txt" + c.said : std::string());
        if (!c.said) {
            ExpectLogged(deep + "/AppLog.txt", "deep\r\n");
        } else {
            // Asked from inside: the full name is past Linux's limit.
            EXPECT_FALSE(std::filesystem::exists("AppLog.txt")) << "no empty log is left";
        }
        EXPECT_EQ(std::filesystem::current_path().string(), deep) << "the start-up folder is current again";
    }
}

// A start from a folder whose name Windows cannot spell (a letter Shift-JIS lacks, the
// characters Windows refuses, a backslash, bytes that are not UTF-8) keeps its log there
// as from any other folder, and standard error stays empty. Where the log cannot be
// written there (a folder has its name), standard error names the folder by its own bytes.
TEST_F(StartupTest, AStartFromAFolderWindowsCannotSpellKeepsItsLog) {
    const std::string names[] = {reinterpret_cast<const char*>(u8"andré"), "a:b", "a*b?c\"<>|", "back\\slash",
                                 "bad\xFF"};
    for (const std::string& name : names) {
        SCOPED_TRACE(testing::PrintToString(name));
        const std::string folder = dir.file(name);
        std::filesystem::create_directory(folder);
        const qztest::CurrentFolder inside(folder);
        EXPECT_EQ(StartLogAndEnd("here\n"), "");
        ExpectLogged(folder + "/AppLog.txt", "here\r\n");
        EXPECT_EQ(std::filesystem::current_path().string(), folder) << "the start-up folder is current again";

        std::filesystem::remove(folder + "/AppLog.txt");
        std::filesystem::create_directory(folder + "/AppLog.txt");
        EXPECT_EQ(StartLogAndEnd("lost\n"), qztest::DriveForm(folder) +
                                                "\\AppLog.txt cannot be written (Access is denied.); the log is lost\n");
    }
}

// A start whose folder has been removed cannot place its log: standard error says so once.
TEST_F(StartupTest, AStartFromARemovedFolderSaysOnceThatTheLogIsLost) {
    const std::string gone = dir.file("gone");
    std::filesystem::create_directory(gone);
    std::string told;
    {
        const qztest::CurrentFolder inside(gone);
        std::filesystem::remove(gone);
        ApiChangeWindowMode(1);
        testing::internal::CaptureStderr();
        if (ApiInitializeLibrary() == 0) ApiTerminateLibrary();
        told = testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(Count(told, "AppLog.txt cannot be written (the start-up folder's name cannot be read); the log is lost\n"),
              1)
        << told;
}

TEST_F(StartupTest, ASecondInstanceIsRefused) {
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Another process of the same user with a window of the library's class.
        WNDCLASSEXA wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "QzLib";
        RegisterClassExA(&wc);
        HWND window = CreateWindowExA(0, "QzLib", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        char byte = window ? 'y' : 'n';
        if (write(ready[1], &byte, 1) != 1) _exit(2);
        if (read(release[0], &byte, 1) != 1) _exit(3);
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');

    testing::internal::CaptureStderr();
    EXPECT_EQ(ApiInitializeLibrary(), -1);
    const std::string said = testing::internal::GetCapturedStderr();
    // One line, naming the lock the other process holds, so that a person can find it.
    const std::string prefix = "Another copy of the program is already running; its lock is ";
    // (No ASSERT before the child is released: it would wait for ever.)
    const bool oneLine = said.rfind(prefix, 0) == 0 && said.find('\n') == said.size() - 1;
    EXPECT_TRUE(oneLine) << said;
    if (oneLine) {
        const std::string lock = said.substr(prefix.size(), said.size() - prefix.size() - 1);
        EXPECT_EQ(qztest::FlockHolder(lock), child) << "the named file is the other process's lock: " << lock;
    }
    EXPECT_NE(Log().find("ソフトの２重起動検査... ２重起動されています、ソフトを終了します\r\n"), std::string::npos);
    EXPECT_NE(Log().find("Alloc memory dump"), std::string::npos);
    EXPECT_EQ(GetMainWindowHwnd(), nullptr);

    ASSERT_EQ(write(release[1], "x", 1), 1);
    int status = 0;
    waitpid(child, &status, 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

TEST_F(StartupTest, AFailingSoundStartIsSurvived) {
    ptest::FailCall("SoundDevice");
    EXPECT_EQ(ApiInitializeLibrary(), 0);
    EXPECT_NE(Log().find("初期化に失敗しました"), std::string::npos);
    EXPECT_NE(Log().find("DirectDraw 関連の初期化は正常に終了しました"), std::string::npos);
    EXPECT_NE(Log().find("文字コードバッファの初期化を行います... 完了しました\r\n"), std::string::npos)
        << "the start-up went on to the key input";
}

// A program written in the usual Windows way posts its own quit, then ends the library:
// to the thread (PostQuitMessage), or to the main window, which is how another thread
// reaches the main thread's queue. Or the library asked it to end: it posted its own close
// for a display change it cannot follow, which the keep-window-on-close setting kept. The
// end still destroys the window, lets go of its lock, comes back and leaves nothing queued,
// so the next start in the process comes up and its first pump runs; a quit posted after
// an end, though, is the next start's. Each row's end has a limit, since an end that waits
// for what nothing posts never comes back.
TEST_F(StartupTest, AnEndAfterTheProgramsOwnQuitStillClosesTheWindow) {
    enum class Before { ThreadQuits, WindowQuits, WindowQuitFromAnotherThread, KeptClose };
    const struct {
        const char* name;
        int ownMessages;  // posted to the window before the quits
        Before before;
        int quits;
        bool pumped;  // one pump (-1) between the quits and the end
        int noQuitMessage;
    } cases[] = {
        {"one quit", 0, Before::ThreadQuits, 1, false, 0},
        {"one quit, then a pump", 0, Before::ThreadQuits, 1, true, 0},
        {"two quits", 0, Before::ThreadQuits, 2, false, 0},
        {"one quit, no-quit-message setting", 0, Before::ThreadQuits, 1, false, 1},
        {"six messages of its own, then a quit", 6, Before::ThreadQuits, 1, false, 0},
        {"a quit posted to the window", 0, Before::WindowQuits, 1, false, 0},
        {"a quit posted to the window by another thread", 0, Before::WindowQuitFromAnotherThread, 1, false, 0},
        {"the library's own close, kept by the setting", 0, Before::KeptClose, 0, false, 0},
    };
    char lock[4096];
    const DWORD length = GetClassLockPathA("QzLib", lock, sizeof lock);
    ASSERT_TRUE(length > 0 && length < sizeof lock);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qztest::HangWatch watch(c.name, qztest::ScaledLimit(60'000));
        g_windowSystem.noQuitMessage = c.noQuitMessage;
        g_windowSystem.keepWindowOnClose = c.before == Before::KeptClose ? 1 : 0;
        ApiChangeWindowMode(1);
        ASSERT_EQ(ApiInitializeLibrary(), 0);
        HWND window = GetMainWindowHwnd();
        if (c.before == Before::WindowQuitFromAnotherThread) {
            std::thread([window] { PostMessageA(window, WM_QUIT, 0, 0); }).join();
        }
        Locked([&] {
            for (int i = 0; i < c.ownMessages; ++i) PostMessageA(window, WM_USER + i, 0, 0);
            for (int i = 0; i < c.quits && c.before == Before::ThreadQuits; ++i) PostQuitMessage(0);
            for (int i = 0; i < c.quits && c.before == Before::WindowQuits; ++i) PostMessageA(window, WM_QUIT, 0, 0);
            // A display of another depth and a smaller size, with no recovery handler.
            if (c.before == Before::KeptClose) PostMessageA(window, WM_DISPLAYCHANGE, 8, MAKELPARAM(320, 200));
            return 0;
        });
        if (c.pumped) {
            EXPECT_EQ(ApiProcessMessage(), -1);
        }
        if (c.before == Before::KeptClose) {
            for (int pump = 0; pump < 10 && g_windowSystem.endingFlag != 4; ++pump) EXPECT_EQ(ApiProcessMessage(), 0);
            EXPECT_EQ(g_windowSystem.endingFlag, 4) << "the close was not handled";
            EXPECT_EQ(g_windowSystem.closePosted, 1);
            EXPECT_TRUE(IsWindow(window)) << "the close was not kept";
            EXPECT_NE(Log().find("画面が２４ビットカラーに変更されたため終了します"), std::string::npos);
        }
        EXPECT_EQ(ApiTerminateLibrary(), 0);
        qztest::ExpectTheEndLeftNoWindow(window, lock);
        g_windowSystem.keepWindowOnClose = 0;

        EXPECT_EQ(ApiInitializeLibrary(), 0);
        EXPECT_EQ(ApiProcessMessage(), 0);
        EXPECT_EQ(ApiTerminateLibrary(), 0);
        PostQuitMessage(0);
        EXPECT_EQ(ApiInitializeLibrary(), 0);
        EXPECT_EQ(ApiProcessMessage(), -1) << "the quit posted after the end";
        EXPECT_EQ(ApiTerminateLibrary(), 0);
        g_windowSystem.noQuitMessage = 0;
    }
}

TEST_F(StartupTest, ASecondStartUpIsRefusedAndTouchesNothing) {
    ASSERT_EQ(ApiInitializeLibrary(), 0);
    HWND window = GetMainWindowHwnd();
    const std::string before = Log();
    EXPECT_EQ(ApiInitializeLibrary(), -1);
    EXPECT_EQ(GetMainWindowHwnd(), window);
    EXPECT_TRUE(IsWindow(window));
    const std::string after = Log();
    EXPECT_EQ(after.substr(0, before.size()), before) << "the running log is not recreated";
    EXPECT_EQ(Count(after, "Alloc memory dump"), 0);
    EXPECT_EQ(Count(after, "ＣＯＭの初期化"), 1);
    EXPECT_EQ(g_windowSystem.libraryInitialized, 1);
}

TEST_F(StartupTest, AFatalErrorInsideTheEndExitsOnceWithoutASecondEnd) {
    // The child is forked (the default style), so it writes this test's folder.
    auto run = [] {
        ASSERT_EQ(ApiInitializeLibrary(), 0);
        // The window is destroyed inside the end; the program's message callback sees it.
        g_windowSystem.userMessageCallback = [](HWND, UINT message, WPARAM, LPARAM) {
            if (message == WM_DESTROY) ExitWithFatalError("終了できません");
        };
        ApiTerminateLibrary();
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(255), "");
    std::string log = Log();
    EXPECT_EQ(Count(log, "終了できません\r\n"), 1);
    EXPECT_EQ(Count(log, "Alloc memory dump"), 0) << "no second end sequence";
    EXPECT_EQ(Count(log, "ＣＯＭを終了"), 0);
}

// The children a run forks, counted by their folders.
int ChildFolders(const std::string& parent) {
    int folders = 0;
    for (const auto& entry : std::filesystem::directory_iterator(parent)) folders += entry.is_directory() ? 1 : 0;
    return folders;
}

// A run of children stops at its budget only once it has run its least number, and runs
// them all while within it; a number alone runs them all.
TEST(ExitRunsTest, ARunStopsAtItsBudgetOnlyAfterItsLeastNumber) {
    const struct {
        exitruns::Runs runs;
        int ran;
    } cases[] = {
        {{12, 4, 0}, 4},  // out of time at once: only the least number starts
        {{12, 5, 0}, 5},  // and no more, though two run at a time
        {{12, 4, 600}, 12},
        {5, 5},
    };
    for (const auto& c : cases) {
        qztest::TempDir dir;
        SCOPED_TRACE(std::to_string(c.runs.runs) + " runs, at least " + std::to_string(c.runs.leastRuns) + " within " +
                     std::to_string(c.runs.budgetSeconds) + " s");
        EXPECT_EQ(exitruns::RunChildren(dir.path(), c.runs, 2, "", 60, {}, [](int) { _exit(0); }),
                  std::vector<std::string>{});
        EXPECT_EQ(ChildFolders(dir.path()), c.ran);
    }
}

// A program may exit with the library up: the message thread must not pump, and mix the
// sound that plays, over what the exit handlers destroy. A hundred children where they
// take under a minute (a quiet machine of two cores or more); on a slower or busier one,
// at least 24 and then as many as a minute holds (see exitruns::Runs).
TEST_F(StartupTest, AProcessThatExitsWithTheLibraryUpEndsWithItsOwnStatus) {
    EXPECT_EQ(exitruns::Run(dir.path(), exitruns::Runs(100, 24, 60), 4), std::vector<std::string>{});
}

// A signal handler that calls exit is common, though exit is not safe there: the exit
// handlers then run on a thread that may hold any of the library's locks, inside a mix.
// Outside the library lock the message thread's upkeep may wait for the exiting thread:
// the exit waits for it only a bounded time, so those runs are fewer. Each way runs all its
// children where they fit its budget (a quiet machine of two cores or more), and on a
// slower or busier one at least its least number, then as many as the budget holds (see
// exitruns::Runs): the case stays near two minutes where it took five.
TEST_F(StartupTest, AnExitFromASignalHandlerInTheMiddleOfAMixEndsWithItsOwnStatus) {
#if defined(__SANITIZE_THREAD__)
    // It reports every free of the exit's destructors as a call unsafe in a signal handler,
    // which is what this test does on purpose, and takes longer than the wait for each.
    GTEST_SKIP() << "exit() inside a signal handler is what ThreadSanitizer reports";
#endif
    using exitruns::MixOn;
    const struct {
        MixOn mixOn;
        exitruns::Runs runs;
    } cases[] = {{MixOn::LibraryCalls, {200, 40, 90}}, {MixOn::BufferCallsOutsideTheLock, {24, 8, 30}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mixOn == MixOn::LibraryCalls ? "library calls" : "buffer calls outside the lock");
        const std::string parent = dir.path() + (c.mixOn == MixOn::LibraryCalls ? "/inside" : "/outside");
        EXPECT_EQ(exitruns::RunExitingFromAnAlarm(parent, c.runs, 4, c.mixOn), std::vector<std::string>{});
    }
}

}  // namespace

}  // namespace QzWinStartup_test
