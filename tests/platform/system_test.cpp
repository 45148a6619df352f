// The emulated system (version, memory, code pages, processor, desktop), the debugger
// output, fault injection and the end of the process.
#include <sys/ptrace.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "TempDir.h"
#include "platform/gdi.h"
#include "platform/testing.h"
#include "platform/win32.h"

namespace system_test {

namespace {

// The overrides (version, memory, processor, desktop, debugger output, faults) last until
// ResetControls: every case starts and ends without them.
class SystemControls : public ::testing::Test {
protected:
    void SetUp() override { ptest::ResetControls(); }
    void TearDown() override { ptest::ResetControls(); }
};
using Version = SystemControls;
using Memory = SystemControls;
using CodePage = SystemControls;
using Cpu = SystemControls;
using Desktop = SystemControls;
using Debugger = SystemControls;
using Faults = SystemControls;

TEST_F(Version, IsXpServicePack3ForBothRecordSizes) {
    OSVERSIONINFOEXA info{};
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    ASSERT_TRUE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&info)));
    EXPECT_EQ(info.dwMajorVersion, 5u);
    EXPECT_EQ(info.dwMinorVersion, 1u);
    EXPECT_EQ(info.dwBuildNumber, 2600u);
    EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
    EXPECT_STREQ(info.szCSDVersion, "Service Pack 3");
    EXPECT_EQ(info.wServicePackMajor, 0);  // beyond the small record: untouched

    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
    ASSERT_TRUE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&info)));
    EXPECT_EQ(info.wServicePackMajor, 3);

    for (DWORD size : {0u, 100u, static_cast<DWORD>(sizeof(OSVERSIONINFOA) + 1)}) {
        info.dwOSVersionInfoSize = size;
        EXPECT_FALSE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&info))) << "size " << size;
    }
}

TEST_F(Version, OverrideIsReturnedAndResetRestoresXp) {
    OSVERSIONINFOEXA windows98{};
    windows98.dwMajorVersion = 4;
    windows98.dwMinorVersion = 10;
    windows98.dwBuildNumber = 2222;
    windows98.dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
    std::strcpy(windows98.szCSDVersion, " A ");
    ptest::OverrideVersion(&windows98);
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwMinorVersion, 10u);
    EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_WINDOWS));
    EXPECT_STREQ(info.szCSDVersion, " A ");
    EXPECT_EQ(info.dwOSVersionInfoSize, sizeof info);

    ptest::ResetControls();
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwBuildNumber, 2600u);
}

TEST_F(Memory, RealTotalsClampTo32BitsAndOverridesAreExact) {
    MEMORYSTATUS status{};
    GlobalMemoryStatus(&status);
    unsigned long long physical =
        static_cast<unsigned long long>(sysconf(_SC_PHYS_PAGES)) * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
    EXPECT_EQ(status.dwLength, sizeof status);
    EXPECT_EQ(status.dwTotalPhys, physical > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(physical));
    EXPECT_GT(status.dwAvailPhys, 0u);
    EXPECT_LE(status.dwAvailPhys, status.dwTotalPhys);
    EXPECT_LE(status.dwMemoryLoad, 100u);

    MEMORYSTATUS small{};
    small.dwTotalPhys = 64u << 20;
    small.dwAvailPhys = 12u << 20;
    ptest::OverrideMemoryStatus(&small);
    GlobalMemoryStatus(&status);
    EXPECT_EQ(status.dwTotalPhys, 64u << 20);
    EXPECT_EQ(status.dwAvailPhys, 12u << 20);
    EXPECT_EQ(status.dwLength, sizeof status);
}

TEST_F(CodePage, IsJapaneseUnlessOverridden) {
    EXPECT_EQ(GetOEMCP(), 932u);
    EXPECT_EQ(GetACP(), 932u);
    ptest::OverrideOemCodePage(949);
    EXPECT_EQ(GetOEMCP(), 949u);
    ptest::ResetControls();
    EXPECT_EQ(GetOEMCP(), 932u);
}

TEST_F(Cpu, RealAnswersAndEachOverride) {
    DWORD r[4];
    ASSERT_TRUE(CpuIdentify(0, r));
    char vendor[13] = {};
    std::memcpy(vendor, &r[1], 4);
    std::memcpy(vendor + 4, &r[3], 4);
    std::memcpy(vendor + 8, &r[2], 4);
    EXPECT_EQ(std::strlen(vendor), 12u) << vendor;
    ASSERT_TRUE(CpuIdentify(1, r));
    const DWORD realFeatures = r[3];

    const struct {
        const char* label;
        ptest::CpuOverride cpu;
    } cases[] = {
        {"no brand string", {false, true, false, false}},
        {"no time-stamp counter", {false, false, true, false}},
        {"no MMX", {false, false, false, true}},
        {"no CPUID", {true, false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ptest::OverrideCpu(c.cpu);
        if (c.cpu.noCpuid) {
            EXPECT_FALSE(CpuIdentify(0, r));
            EXPECT_FALSE(HasTimeStampCounter());
            continue;
        }
        ASSERT_TRUE(CpuIdentify(1, r));
        EXPECT_EQ((r[3] >> 4) & 1, c.cpu.noTimeStampCounter ? 0u : (realFeatures >> 4) & 1);
        EXPECT_EQ((r[3] >> 23) & 1, c.cpu.noMmx ? 0u : (realFeatures >> 23) & 1);
        EXPECT_EQ(HasTimeStampCounter() != FALSE, ((r[3] >> 4) & 1) != 0);
        if (c.cpu.noTimeStampCounter) {
            EXPECT_EQ(ReadTimeStampCounter(), 0u);
        }
        if (c.cpu.noBrandString) {
            ASSERT_TRUE(CpuIdentify(0x80000000u, r));
            EXPECT_LT(r[0], 0x80000004u);
        }
    }
}

TEST_F(Desktop, ReportsOnePlaneOf32BitsOrTheSetDepth) {
    HDC dc = GetDC(nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL), 32);
    ptest::SetDesktopDepth(24);
    EXPECT_EQ(GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL), 24);
    EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
}

TEST_F(Debugger, CaptureKeepsCp932BytesAndPrintsNothing) {
    ptest::SetDebugOutputToStandardError(true);
    ptest::CaptureDebugOutput(true);
    testing::internal::CaptureStderr();
    OutputDebugStringA("\t\x83\x8D\x83\x4F\r\n");  // "\tログ\r\n"
    OutputDebugStringA("x");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(ptest::TakeDebugOutput(), "\t\x83\x8D\x83\x4F\r\nx");
    EXPECT_EQ(ptest::TakeDebugOutput(), "");
    ptest::ResetControls();
}

// Debugger output reaches standard error, as UTF-8, only while a debugger traces the
// process or the control (or QZ_DEBUG_OUTPUT=stderr) asks for it; a player's terminal
// gets none of it otherwise.
class DebuggerOutput : public ::testing::Test {
protected:
    void SetUp() override {
        const char* value = std::getenv("QZ_DEBUG_OUTPUT");
        hadEnvironment_ = value != nullptr;
        if (hadEnvironment_) environment_ = value;
        unsetenv("QZ_DEBUG_OUTPUT");
        ptest::ResetControls();
    }
    void TearDown() override {
        if (hadEnvironment_) setenv("QZ_DEBUG_OUTPUT", environment_.c_str(), 1);
        else unsetenv("QZ_DEBUG_OUTPUT");
        ptest::ResetControls();
    }
    static std::string Said(const char* cp932) {
        testing::internal::CaptureStderr();
        OutputDebugStringA(cp932);
        return testing::internal::GetCapturedStderr();
    }

private:
    bool hadEnvironment_ = false;
    std::string environment_;
};

TEST_F(DebuggerOutput, GoesToStandardErrorOnlyWhenAskedFor) {
    const std::string utf8 = reinterpret_cast<const char*>(u8"ログ\n");
    const struct {
        const char* name;
        const char* environment;  // null: unset
        int control;              // -1: not set
        bool shown;
    } cases[] = {
        {"nothing asks, no debugger", nullptr, -1, false},
        {"QZ_DEBUG_OUTPUT=stderr", "stderr", -1, true},
        {"QZ_DEBUG_OUTPUT with another value", "yes", -1, false},
        {"the control on", nullptr, 1, true},
        {"the control off over the environment", "stderr", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.environment != nullptr) setenv("QZ_DEBUG_OUTPUT", c.environment, 1);
        else unsetenv("QZ_DEBUG_OUTPUT");
        ptest::ResetControls();
        if (c.control >= 0) ptest::SetDebugOutputToStandardError(c.control == 1);
        EXPECT_EQ(ptest::IsDebugOutputOnStandardError(), c.shown);
        EXPECT_EQ(Said("\x83\x8D\x83\x4F\n"), c.shown ? utf8 : "");
    }
}

// A process traced by a debugger (here: a child that asks its parent to trace it) shows
// the text on standard error with nothing set.
TEST_F(DebuggerOutput, GoesToStandardErrorWhileADebuggerTraces) {
    qztest::TempDir dir;
    const std::string errors = dir.file("errors.txt");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FILE* out = std::freopen(errors.c_str(), "w", stderr);
        if (out == nullptr) _exit(125);
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(77);
        OutputDebugStringA(ptest::IsDebugOutputOnStandardError() ? "\x83\x8D\x83\x4F\n" : "not traced\n");
        std::fflush(stderr);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "this machine lets no process be traced";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(qztest::ReadWholeFile(errors), reinterpret_cast<const char*>(u8"ログ\n"));
    // This process has no tracer: nothing shows.
    EXPECT_FALSE(ptest::IsDebugOutputOnStandardError());
    EXPECT_EQ(Said("x\n"), "");
}

// The nth next call of the named function fails as the platform would fail it, once.
TEST_F(Faults, NamedCallsFailOnTheNthCall) {
    qztest::TempDir dir;
    auto createFile = [] {
        HANDLE file = CreateFileA("f", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        CloseHandle(file);
        return true;
    };
    auto heapAlloc = [] {
        void* block = HeapAlloc(GetProcessHeap(), 0, 16);
        HeapFree(GetProcessHeap(), 0, block);
        return block != nullptr;
    };
    auto createEvent = [] {
        HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (event == nullptr) return false;
        CloseHandle(event);
        return true;
    };
    auto createThread = [] {
        HANDLE thread = CreateThread(nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, nullptr);
        if (thread == nullptr) return false;
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        return true;
    };
    const struct {
        const char* name;
        bool (*call)();
    } cases[] = {
        {"CreateFileA", +createFile},
        {"HeapAlloc", +heapAlloc},
        {"CreateEventA", +createEvent},
        {"CreateThread", +createThread},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ptest::FailCall(c.name, 2);
        EXPECT_TRUE(c.call());
        EXPECT_FALSE(c.call());
        EXPECT_NE(GetLastError(), 0u);
        EXPECT_TRUE(c.call());
    }
    ptest::FailCall("HeapAlloc");
    ptest::ResetControls();
    EXPECT_TRUE(heapAlloc());
}

// A heap block keeps its bytes up to the smaller size through every resize: growing out of
// the C heap into a mapping of its own, growing and shrinking as one, and from a block
// that starts as large as the C heap would map; a zeroed large block starts zeroed.
TEST_F(Memory, HeapBlocksKeepTheirBytesThroughEveryResize) {
    auto pattern = [](size_t i) { return static_cast<unsigned char>(i * 31 + (i >> 12)); };
    auto fill = [&](unsigned char* block, size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) block[i] = pattern(i);
    };
    auto kept = [&](const unsigned char* block, size_t size) {
        for (size_t i = 0; i < size; ++i)
            if (block[i] != pattern(i)) return false;
        return true;
    };
    const size_t sizes[] = {300 << 10, 1 << 20, 70 << 20, 200 << 10, 5};
    auto* block = static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), 0, 100));
    ASSERT_NE(block, nullptr);
    fill(block, 0, 100);
    size_t size = 100;
    for (size_t next : sizes) {
        SCOPED_TRACE(next);
        auto* moved = static_cast<unsigned char*>(HeapReAlloc(GetProcessHeap(), 0, block, next));
        ASSERT_NE(moved, nullptr);
        block = moved;
        EXPECT_TRUE(kept(block, std::min(size, next)));
        if (next > size) fill(block, size, next);
        size = next;
    }
    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, block));

    const size_t large = 65 << 20;
    block = static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, large));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(block[0] == 0 && block[large / 2] == 0 && block[large - 1] == 0);
    fill(block, 0, large);
    auto* grown = static_cast<unsigned char*>(HeapReAlloc(GetProcessHeap(), 0, block, large + 4096));
    ASSERT_NE(grown, nullptr);
    EXPECT_TRUE(kept(grown, large));
    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, grown));
}

TEST(ExitProcessDeathTest, EndsWithTheLowByteOfTheCode) {
    EXPECT_EXIT(ExitProcess(0xFFFFFFFFu), testing::ExitedWithCode(255), "");
    EXPECT_EXIT(ExitProcess(0x102u), testing::ExitedWithCode(2), "");
    EXPECT_EXIT(ExitProcess(0), testing::ExitedWithCode(0), "");
}

}  // namespace

}  // namespace system_test
