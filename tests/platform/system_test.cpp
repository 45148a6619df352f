// The emulated system (version, memory, code pages, processor, desktop), the debugger
// output, fault injection and the end of the process.
#include <malloc.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "TempDir.h"
#include "TestTime.h"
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

// Writing and checking a block's bytes, one tag for all, fast enough for blocks of tens of
// MiB in the sanitizer builds. ThreadSanitizer records every word memset and memcmp touch,
// which took the threaded cases a minute; it is here to watch the heap's calls, so the
// cases' own passes over their blocks go unrecorded there.
#if defined(__SANITIZE_THREAD__)
__attribute__((no_sanitize("thread"))) void TagBytes(void* block, unsigned char tag, size_t size) {
    auto* bytes = static_cast<unsigned char*>(block);
    size_t i = 0;
    for (; i < size && reinterpret_cast<uintptr_t>(bytes + i) % 8 != 0; ++i) bytes[i] = tag;
    const uint64_t word = 0x0101010101010101u * tag;
    for (; i + 8 <= size; i += 8) *reinterpret_cast<uint64_t*>(bytes + i) = word;
    for (; i < size; ++i) bytes[i] = tag;
}

__attribute__((no_sanitize("thread"))) bool AllBytesAre(const void* block, size_t size, unsigned char tag) {
    const auto* bytes = static_cast<const unsigned char*>(block);
    size_t i = 0;
    for (; i < size && reinterpret_cast<uintptr_t>(bytes + i) % 8 != 0; ++i)
        if (bytes[i] != tag) return false;
    const uint64_t word = 0x0101010101010101u * tag;
    for (; i + 8 <= size; i += 8)
        if (*reinterpret_cast<const uint64_t*>(bytes + i) != word) return false;
    for (; i < size; ++i)
        if (bytes[i] != tag) return false;
    return true;
}
#else
void TagBytes(void* block, unsigned char tag, size_t size) { std::memset(block, tag, size); }

bool AllBytesAre(const void* block, size_t size, unsigned char tag) {
    const auto* bytes = static_cast<const unsigned char*>(block);
    return size == 0 || (bytes[0] == tag && std::memcmp(bytes, bytes + 1, size - 1) == 0);
}
#endif

// Resizes a block whose first `size` bytes are `tag` and tags the bytes it gains; null
// when the resize failed or lost a byte.
unsigned char* ResizeTagged(unsigned char* block, size_t& size, size_t next, unsigned char tag) {
    auto* moved = static_cast<unsigned char*>(HeapReAlloc(GetProcessHeap(), 0, block, next));
    if (moved == nullptr || !AllBytesAre(moved, std::min(size, next), tag)) return nullptr;
    if (next > size) TagBytes(moved + size, tag, next - size);
    size = next;
    return moved;
}

// Threads that grow, move, shrink and free large blocks at once each keep their own: a
// block moved by one thread leaves its pages' addresses free for another's new mapping.
// Each thread runs all 12 rounds where they take under half a minute (a quiet machine of
// two cores or more); on a slower or busier one, no round starts after that once it has
// run 4.
TEST_F(Memory, ThreadsResizingLargeBlocksAtOnceKeepEveryByte) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 12;
    constexpr int kLeastRounds = 4;
    const auto started = std::chrono::steady_clock::now();
    const auto budget = std::chrono::seconds(qztest::ScaledLimit(30));
    std::atomic<int> rounds{0};
    // Out of the C heap into a mapping, moved by its pages, past the size the C heap would
    // map itself, and back; then a block made as a mapping, grown and shrunk.
    const size_t grown[] = {300 << 10, 20 << 20, 70 << 20, 20 << 20, 300 << 10, 5};
    const size_t mapped[] = {66 << 20, (64 << 20) + 1};
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds && bad.load() == 0; ++round) {
                if (round >= kLeastRounds && std::chrono::steady_clock::now() - started > budget) break;
                rounds.fetch_add(1);
                // Every thread and round has its own tag: a page of another block shows.
                const auto tag = static_cast<unsigned char>(1 + t * 60 + round % 60);
                size_t size = 100;
                auto* block = static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), 0, size));
                if (block != nullptr) TagBytes(block, tag, size);
                for (size_t next : grown)
                    if (block != nullptr) block = ResizeTagged(block, size, next, tag);
                if (block == nullptr || !HeapFree(GetProcessHeap(), 0, block)) bad.fetch_add(1);

                size = 64 << 20;
                block = static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), 0, size));
                if (block != nullptr) TagBytes(block, tag, size);
                for (size_t next : mapped)
                    if (block != nullptr) block = ResizeTagged(block, size, next, tag);
                if (block == nullptr || !HeapFree(GetProcessHeap(), 0, block)) bad.fetch_add(1);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::printf("%d of %d rounds run\n", rounds.load(), kThreads * kRounds);
    EXPECT_EQ(bad.load(), 0);
}

// A child forked while another thread is inside a large-block call allocates, grows and
// frees blocks, frees the blocks it inherited, and exits. Children that do not end in time
// are killed and counted: a child that hangs fails the case instead of holding it.
// All 300 where they take under half a minute (a quiet machine of two cores or more); on a
// slower or busier one, no batch starts after that once 100 have run.
TEST_F(Memory, ChildForkedAtAnyMomentUsesTheHeap) {
    constexpr int kChildren = 300;
    constexpr int kLeastChildren = 100;
    constexpr int kBatch = 25;
    const auto started = std::chrono::steady_clock::now();
    const auto budget = std::chrono::seconds(qztest::ScaledLimit(30));
    const size_t inheritedSize = 1 << 20;
    auto* inherited = static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), 0, 100));
    ASSERT_NE(inherited, nullptr);
    inherited = static_cast<unsigned char*>(HeapReAlloc(GetProcessHeap(), 0, inherited, inheritedSize));
    ASSERT_NE(inherited, nullptr);
    TagBytes(inherited, 0x5A, inheritedSize);
    void* inheritedLarge = HeapAlloc(GetProcessHeap(), 0, 64 << 20);
    ASSERT_NE(inheritedLarge, nullptr);

    std::atomic<bool> stop{false};
    std::thread busy([&] {
        while (!stop.load()) {
            void* block = HeapAlloc(GetProcessHeap(), 0, 100);
            for (size_t next : {size_t{300} << 10, size_t{20} << 20, size_t{300} << 10})
                if (block != nullptr) block = HeapReAlloc(GetProcessHeap(), 0, block, next);
            HeapFree(GetProcessHeap(), 0, block);
            HeapFree(GetProcessHeap(), 0, HeapAlloc(GetProcessHeap(), 0, 64 << 20));
        }
    });
    // The child's steps; its exit code is the first that failed. Heap calls only: nothing
    // else of the process is promised to work in a child forked beside a busy thread.
    auto child = [&]() -> int {
        if (!AllBytesAre(inherited, inheritedSize, 0x5A)) return 1;
        size_t size = 100;
        auto* block = static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), 0, size));
        if (block == nullptr) return 2;
        TagBytes(block, 7, size);
        for (size_t next : {size_t{300} << 10, size_t{4} << 20, size_t{200} << 10})
            if ((block = ResizeTagged(block, size, next, 7)) == nullptr) return 3;
        if (!HeapFree(GetProcessHeap(), 0, block)) return 4;
        void* large = HeapAlloc(GetProcessHeap(), 0, 64 << 20);
        if (large == nullptr || !HeapFree(GetProcessHeap(), 0, large)) return 5;
        if (!HeapFree(GetProcessHeap(), 0, inherited) || !HeapFree(GetProcessHeap(), 0, inheritedLarge)) return 6;
        return 0;
    };

    int hung = 0, failed = 0, forked = 0, batches = 0;
    for (int start = 0; start < kChildren && hung == 0; start += kBatch) {
        if (start >= kLeastChildren && std::chrono::steady_clock::now() - started > budget) break;
        ++batches;
        std::vector<pid_t> children;
        for (int i = start; i < std::min(kChildren, start + kBatch); ++i) {
            const pid_t pid = fork();
            if (pid == 0) _exit(child());
            if (pid > 0) children.push_back(pid);
            if (pid < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
        }
        forked += static_cast<int>(children.size());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(qztest::ScaledLimit(60));
        while (!children.empty()) {
            for (size_t i = 0; i < children.size();) {
                int status = 0;
                if (waitpid(children[i], &status, WNOHANG) == children[i]) {
                    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
                    children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
                } else {
                    ++i;
                }
            }
            if (children.empty() || std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            for (pid_t pid : children) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                ++hung;
            }
            children.clear();
        }
    }
    stop.store(true);
    busy.join();
    EXPECT_EQ(hung, 0);
    if (hung == 0) {
        EXPECT_EQ(forked, std::min(kChildren, batches * kBatch));
        EXPECT_GE(forked, kLeastChildren);
    }
    std::printf("%d of %d children forked\n", forked, kChildren);
    EXPECT_EQ(failed, 0);
    EXPECT_TRUE(AllBytesAre(inherited, inheritedSize, 0x5A));
    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, inherited));
    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, inheritedLarge));
}

// Whether any page of the range is mapped: msync fails with ENOMEM on a page that is not.
bool AnyPageMapped(void* block, size_t length) {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    for (size_t at = 0; at < length; at += page)
        if (msync(static_cast<unsigned char*>(block) + at, page, MS_ASYNC) == 0) return true;
    return false;
}

// Large blocks freed just before a fork may still wait for the parent's unmapping thread
// when the child is made. The child has no such thread: it gives those blocks back itself
// instead of keeping them mapped for good. Its exit code is the number it still kept after
// five seconds (scaled, as the wait for it is); a child that does not end in time is killed
// and counted.
TEST_F(Memory, ChildGivesBackLargeBlocksFreedJustBeforeTheFork) {
    constexpr int kRounds = 4;
    constexpr int kBlocks = 4;  // as much as waits to be unmapped at most
    constexpr size_t kSize = size_t{64} << 20;
    int kept = 0, hung = 0;
    for (int round = 0; round < kRounds && kept == 0 && hung == 0; ++round) {
        void* blocks[kBlocks];
        for (void*& block : blocks) {
            block = HeapAlloc(GetProcessHeap(), 0, kSize);
            ASSERT_NE(block, nullptr);
            // Written pages take the longer to give back; a byte a page writes them all.
            for (size_t at = 0; at < kSize; at += 4096) static_cast<unsigned char*>(block)[at] = 0x6B;
        }
        for (void* block : blocks) ASSERT_TRUE(HeapFree(GetProcessHeap(), 0, block));
        const pid_t pid = fork();
        if (pid == 0) {
            // No heap call, nothing that could map pages where the blocks were.
            int mapped = kBlocks;
            const int64_t tries = qztest::ScaledLimit(500);
            for (int64_t tried = 0; tried < tries && mapped > 0; ++tried) {
                mapped = 0;
                for (void* block : blocks) mapped += AnyPageMapped(block, kSize) ? 1 : 0;
                if (mapped > 0) usleep(10 * 1000);
            }
            _exit(mapped);
        }
        ASSERT_GT(pid, 0) << std::strerror(errno);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(qztest::ScaledLimit(60));
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) != pid) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                ++hung;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (hung == 0) {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            kept = WEXITSTATUS(status);
            EXPECT_EQ(kept, 0) << "of " << kBlocks << " blocks kept mapped in the child of round " << round;
        }
    }
    EXPECT_EQ(hung, 0);
}

// The flags the heap declares: HEAP_NO_SERIALIZE is taken (every call is serialised
// anyway); HEAP_GENERATE_EXCEPTIONS and any bit it does not declare are refused, with the
// block left as it was.
TEST_F(Memory, HeapCallsRefuseFlagsTheyDoNotHonour) {
    HANDLE heap = GetProcessHeap();
    auto* block = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_NO_SERIALIZE, 16));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x3C, 16);
    for (DWORD flags : {DWORD{HEAP_GENERATE_EXCEPTIONS}, DWORD{0x2}, DWORD{0x10}, DWORD{0x80000000u},
                        DWORD{HEAP_ZERO_MEMORY | 0x100}}) {
        SCOPED_TRACE(flags);
        SetLastError(0);
        EXPECT_EQ(HeapAlloc(heap, flags, 16), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        SetLastError(0);
        EXPECT_EQ(HeapReAlloc(heap, flags, block, 400 << 10), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        if (flags != HEAP_ZERO_MEMORY) {
            SetLastError(0);
            EXPECT_FALSE(HeapFree(heap, flags, block));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        }
        EXPECT_TRUE(AllBytesAre(block, 16, 0x3C));
    }
    block = static_cast<unsigned char*>(HeapReAlloc(heap, HEAP_NO_SERIALIZE, block, 400 << 10));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(AllBytesAre(block, 16, 0x3C));
    EXPECT_TRUE(HeapFree(heap, HEAP_NO_SERIALIZE, block));
}

// HEAP_ZERO_MEMORY on a resize zeroes what the block gains, wherever its pages come from:
// the C heap, a freed mapping kept for reuse, the rest of its own mapping after a shrink,
// or pages a move adds. A block of the C heap gains from the size the C heap holds for it
// (malloc_usable_size), the size asked for in the sanitizer builds.
TEST_F(Memory, ZeroedResizeZeroesWhatTheBlockGains) {
    HANDLE heap = GetProcessHeap();
    auto* block = static_cast<unsigned char*>(HeapAlloc(heap, 0, 4000));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xCC, 4000);
    block = static_cast<unsigned char*>(HeapReAlloc(heap, 0, block, 100));
    ASSERT_NE(block, nullptr);
    size_t held = malloc_usable_size(block);
    block = static_cast<unsigned char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, block, 4000));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(AllBytesAre(block, 100, 0xCC));
    EXPECT_TRUE(AllBytesAre(block + held, 4000 - held, 0));
    EXPECT_TRUE(HeapFree(heap, 0, block));

    // A freed mapping is kept, its bytes as they were, for the next block that grows.
    const size_t kept = 4 << 20;
    auto* freed = static_cast<unsigned char*>(HeapReAlloc(heap, 0, HeapAlloc(heap, 0, 100), kept));
    ASSERT_NE(freed, nullptr);
    std::memset(freed, 0xCC, kept);
    EXPECT_TRUE(HeapFree(heap, 0, freed));
    block = static_cast<unsigned char*>(HeapAlloc(heap, 0, 100));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x11, 100);
    held = malloc_usable_size(block);
    block = static_cast<unsigned char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, block, kept - 8));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(AllBytesAre(block, 100, 0x11));
    EXPECT_TRUE(AllBytesAre(block + held, kept - 8 - held, 0));

    // Mapped: shrunk within its last page and grown back, then shrunk by pages and moved.
    struct Step {
        size_t shrunk, grown;
    } steps[] = {{kept - 3000, kept}, {(1 << 20) + 100, 8 << 20}};
    size_t size = kept - 8;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.grown);
        std::memset(block, 0x22, size);
        block = static_cast<unsigned char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, block, step.shrunk));
        ASSERT_NE(block, nullptr);
        block = static_cast<unsigned char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, block, step.grown));
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(AllBytesAre(block, step.shrunk, 0x22));
        EXPECT_TRUE(AllBytesAre(block + step.shrunk, step.grown - step.shrunk, 0));
        size = step.grown;
    }
    EXPECT_TRUE(HeapFree(heap, 0, block));
}

// A block may be as large as the largest a 32-bit program's heap gives, made so or grown
// to it (its pages untouched but at its ends); one byte more fails, the block kept.
TEST_F(Memory, BlocksReachTheLargestSizeAndNoFurther) {
    constexpr SIZE_T kLargest = 0x7FFF0000;
    HANDLE heap = GetProcessHeap();
    auto* largest = static_cast<unsigned char*>(HeapAlloc(heap, 0, kLargest));
    ASSERT_NE(largest, nullptr);
    largest[0] = largest[kLargest - 1] = 1;
    EXPECT_TRUE(HeapFree(heap, 0, largest));
    SetLastError(0);
    EXPECT_EQ(HeapAlloc(heap, 0, kLargest + 1), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));

    auto* block = static_cast<unsigned char*>(HeapAlloc(heap, 0, 100));
    ASSERT_NE(block, nullptr);
    TagBytes(block, 0x44, 100);
    block = static_cast<unsigned char*>(HeapReAlloc(heap, 0, block, kLargest));
    ASSERT_NE(block, nullptr);
    block[kLargest - 1] = 0x44;
    SetLastError(0);
    EXPECT_EQ(HeapReAlloc(heap, 0, block, kLargest + 1), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_TRUE(AllBytesAre(block, 100, 0x44));
    EXPECT_EQ(block[kLargest - 1], 0x44);
    EXPECT_TRUE(HeapFree(heap, 0, block));
}

// The process's address space in KiB, as the kernel counts it.
size_t AddressSpaceKiB() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 0;
    char line[256];
    size_t kib = 0;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "VmSize: %zu", &kib) == 1) break;
    std::fclose(status);
    return kib;
}

// Large blocks freed faster than they can be given back do not pile up: what waits to
// be unmapped stays bounded, so the address space stays near what the live blocks take.
TEST_F(Memory, LargeBlocksFreedInALoopDoNotPileUp) {
    const size_t before = AddressSpaceKiB();
    ASSERT_NE(before, 0u);
    size_t most = before;
    for (int i = 0; i < 400; ++i) {
        void* block = HeapAlloc(GetProcessHeap(), 0, 64 << 20);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, block));
        if (i % 8 == 0) most = std::max(most, AddressSpaceKiB());
    }
    // The bound on what waits, a block being made, and room for other threads' own.
    EXPECT_LT(most, before + (1u << 20)) << "KiB";
}

// Frees its blocks as the process exits, after every function-local static made since the
// program started (statics are destroyed in the reverse order of their making).
struct FreedAtExit {
    void* blocks[2] = {};
    ~FreedAtExit() {
        for (void* block : blocks)
            if (block != nullptr && !HeapFree(GetProcessHeap(), 0, block)) _exit(3);
    }
} g_freedAtExit;

// Blocks freed while the process exits are still found: large ones are unmapped, not
// handed to the C heap (which the sanitizers, and the C heap itself, would report).
TEST(MemoryDeathTest, BlocksFreedWhileTheProcessExitsAreFound) {
    EXPECT_EXIT(
        {
            g_freedAtExit.blocks[0] = HeapReAlloc(GetProcessHeap(), 0, HeapAlloc(GetProcessHeap(), 0, 100), 1 << 20);
            g_freedAtExit.blocks[1] = HeapAlloc(GetProcessHeap(), 0, 64 << 20);
            if (g_freedAtExit.blocks[0] == nullptr || g_freedAtExit.blocks[1] == nullptr) _exit(2);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST(ExitProcessDeathTest, EndsWithTheLowByteOfTheCode) {
    EXPECT_EXIT(ExitProcess(0xFFFFFFFFu), testing::ExitedWithCode(255), "");
    EXPECT_EXIT(ExitProcess(0x102u), testing::ExitedWithCode(2), "");
    EXPECT_EXIT(ExitProcess(0), testing::ExitedWithCode(0), "");
}

}  // namespace

}  // namespace system_test
