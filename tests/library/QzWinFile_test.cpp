// The file layer: the direct set in plain and read-ahead thread mode, memory streams and
// archive members side by side, the installed table, temporary files and the path walker.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ArchiveWriter.h"
#include "QzArchive_FileSet.h"
#include "QzWinFileAccess.h"
#include "QzWinFileDirect.h"
#include "QzWinFilePath.h"
#include "QzWinFileStream.h"
#include "QzWinFileTemp.h"
#include "QzWinLog.h"
#include "QzWinState.h"
#include "TempDir.h"
#include "TestTime.h"
#include "platform/testing.h"

namespace QzWinFile_test {

namespace {

std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    // Each byte depends on its offset, so a read from the wrong place shows. Byte 0 is 0, byte 1
    // is 131 and byte 2 is 262 & 0xFF = 6. The i / 251 term shifts the values every 251 bytes so
    // the sequence does not repeat with period 256.
    for (size_t i = 0; i < size; i++) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return bytes;
}

class FileLayerTest : public ::testing::Test {
protected:
    // Controls set by FailCall and the other ptest switches are reset so they cannot carry into
    // the next test.
    void TearDown() override { ptest::ResetControls(); }
    // The files written into this directory are then opened by bare names such as "plain.bin".
    qztest::TempDir dir;
};

// One readable source of the three kinds, behind the same six operations.
struct Source {
    // Arguments are buffer, item size and item count. The result is in each source's own unit,
    // which differs between sources.
    std::function<int(void*, int, int)> read;
    std::function<int(int, int)> seek;
    std::function<int()> tell;
    std::function<int()> eof;
    std::function<void()> close;
};

// The same bytes as a plain file, a memory stream and an archive member.
class ThreeSources {
public:
    // The archive table is emptied after writing, so the member is looked up afresh in the new
    // pack.
    explicit ThreeSources(const qztest::TempDir& dir, const std::string& bytes) : bytes_(bytes) {
        qztest::WriteWholeFile(dir.file("plain.bin"), bytes);
        qztest::ArchiveWriter writer;
        writer.AddFile("MEMBER.BIN", bytes);
        qztest::WriteWholeFile(dir.file("pack.qza"), writer.Build(qztest::ArchiveKey::First));
        ClearArchiveTable();
    }

    Source Direct() {
        // Mode 0 opens the plain set, while mode 1 opens thread mode, as the thread-mode tests
        // check.
        DirectFile* f = DirectFileOpen("plain.bin", 0, 1);
        EXPECT_NE(f, nullptr);
        return {[f](void* b, int s, int c) { return DirectFileRead(b, s, c, f); },
                [f](int o, int origin) { return DirectFileSeek(f, o, origin); },
                [f] { return DirectFileTell(f); }, [f] { return DirectFileEof(f); }, [f] { DirectFileClose(f); }};
    }
    Source Memory() {
        // The stream reads straight from bytes_, so this object must outlive every memory source
        // it hands out.
        MemoryStream* m = OpenMemoryStream(bytes_.data(), static_cast<int>(bytes_.size()));
        EXPECT_NE(m, nullptr);
        return {[m](void* b, int s, int c) { return MemoryStreamRead(b, s, c, m); },
                [m](int o, int origin) { return MemoryStreamSeek(m, o, origin); },
                [m] { return MemoryStreamTell(m); }, [m] { return MemoryStreamEof(m); }, [m] { CloseMemoryStream(m); }};
    }
    Source Member() {
        // The member was stored as MEMBER.BIN but is opened in lower case under the pack's name
        // without its extension.
        FileHandle h = ArchiveFileOpen("pack\\member.bin", 0, 1);
        EXPECT_NE(h, 0u);
        return {[h](void* b, int s, int c) { return ArchiveFileRead(b, s, c, h); },
                [h](int o, int origin) { return ArchiveFileSeek(h, o, origin); },
                [h] { return ArchiveFileTell(h); }, [h] { return ArchiveFileEof(h); }, [h] { ArchiveFileClose(h); }};
    }

private:
    std::string bytes_;
};

struct ReadCase {
    const char* name;
    int size, count;
    int result[3];     // direct, memory, member
    int delivered[3];  // bytes the read moved the position by
    int eof[3];        // end-of-file afterwards
};

TEST_F(FileLayerTest, ReadResultsDifferBySourceAsSpecified) {
    ThreeSources sources(dir, Pattern(10));
    // Ten bytes are left in each case. Direct and memory reads of 3 items of 4 return 2 whole
    // items and move 8, while a member returns bytes, 10. For 16-byte items direct gives 0, stays
    // put and marks the end with -1, but memory returns 1 after moving 10. 65536 * 65536 is 2^32,
    // which overflows 32 bits, yet it gives the same results as the 16-byte case.
    const ReadCase cases[] = {
        {"3 items of 4, 10 left", 4, 3, {2, 2, 10}, {8, 8, 10}, {0, 0, 0}},
        {"1 item of 16, 10 left", 16, 1, {0, 1, 10}, {0, 10, 10}, {-1, 0, 0}},
        {"0 items", 4, 0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {"size x count past 2^32", 65536, 65536, {0, 1, 10}, {0, 10, 10}, {-1, 0, 0}},
    };
    for (const ReadCase& c : cases) {
        // Fresh sources are opened for every case, so each read starts at position 0.
        Source all[3] = {sources.Direct(), sources.Memory(), sources.Member()};
        for (int k = 0; k < 3; k++) {
            SCOPED_TRACE(std::string(c.name) + (k == 0 ? " / direct" : k == 1 ? " / memory" : " / member"));
            // The buffer is prefilled with 0x55, and only the bytes the position moved over are
            // compared.
            std::vector<char> buffer(64, '\x55');
            EXPECT_EQ(all[k].read(buffer.data(), c.size, c.count), c.result[k]);
            EXPECT_EQ(all[k].tell(), c.delivered[k]);
            EXPECT_EQ(std::string(buffer.data(), c.delivered[k]), Pattern(10).substr(0, c.delivered[k]));
            EXPECT_EQ(all[k].eof(), c.eof[k]);
            all[k].close();
        }
    }
    // After every close, releasing unused archives must leave no tracked block.
    FreeUnusedArchives();
    EXPECT_EQ(g_windowSystem.tracker.count, 0);
}

TEST_F(FileLayerTest, EndOfDataAndSeeks) {
    ThreeSources sources(dir, Pattern(10));
    // Reading at the end marks end-of-file as -1 for direct files and members but 1 for memory
    // streams.
    const int endFlag[3] = {-1, 1, -1};
    Source all[3] = {sources.Direct(), sources.Memory(), sources.Member()};
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(k == 0 ? "direct" : k == 1 ? "memory" : "member");
        char buffer[16];
        // Seek origins 0, 1 and 2 are start, current and end. A successful seek returns 0.
        ASSERT_EQ(all[k].seek(0, 2), 0);
        EXPECT_EQ(all[k].read(buffer, 1, 1), 0);
        EXPECT_EQ(all[k].eof(), endFlag[k]);
        // Stepping back 4 from the end clears the end flag and lands on 10 - 4 = 6.
        EXPECT_EQ(all[k].seek(-4, 1), 0);
        EXPECT_EQ(all[k].eof(), 0);
        EXPECT_EQ(all[k].tell(), 6);
    }
    // Memory streams and members clip their seeks; the direct set does not.
    EXPECT_EQ(all[1].seek(-5, 0), 0);
    EXPECT_EQ(all[1].tell(), 0);
    EXPECT_EQ(all[1].seek(10, 2), 0);
    EXPECT_EQ(all[1].tell(), 10);
    EXPECT_EQ(all[2].seek(-10, 0), 0);
    EXPECT_EQ(all[2].tell(), 0);

    char buffer[16];
    // The direct set allows a seek past the end. A read there gives 0 items, leaves the position
    // at 25 and sets the end flag.
    EXPECT_EQ(all[0].seek(25, 0), 0);
    EXPECT_EQ(all[0].read(buffer, 1, 4), 0);
    EXPECT_EQ(all[0].tell(), 25);
    EXPECT_EQ(all[0].eof(), -1);
    // 25 - 30 would be -5. The seek fails with -1, and both position and flag are unchanged.
    EXPECT_EQ(all[0].seek(-30, 1), -1);
    EXPECT_EQ(all[0].tell(), 25);
    EXPECT_EQ(all[0].eof(), -1);
    for (Source& s : all) s.close();
}

TEST_F(FileLayerTest, PlainReadsReportWhatTheSystemDelivered) {
    qztest::WriteWholeFile(dir.file("data.bin"), Pattern(1000));
    DirectFile* f = DirectFileOpen("data.bin", 0, 1);
    ASSERT_NE(f, nullptr);
    std::vector<char> buffer(1000);
    // ReadFileShort makes the system deliver half, so 100 one-byte items yield 50 and the position
    // moves 50.
    ptest::FailCall("ReadFileShort");
    EXPECT_EQ(DirectFileRead(buffer.data(), 1, 100, f), 50);
    EXPECT_EQ(DirectFileTell(f), 50);
    // A failed ReadFile returns 0 and does not move the position.
    ptest::FailCall("ReadFile");
    EXPECT_EQ(DirectFileRead(buffer.data(), 1, 100, f), 0);
    EXPECT_EQ(DirectFileTell(f), 50);
    // The next read of 5 items of 10 starts at 50 and ends at 100, so the buffer holds bytes 50 to
    // 99.
    EXPECT_EQ(DirectFileRead(buffer.data(), 10, 5, f), 5);
    EXPECT_EQ(std::string(buffer.data(), 50), Pattern(1000).substr(50, 50));
    ptest::FailCall("SetFilePointer");
    // A failed SetFilePointer returns -1 and leaves the position at 100.
    EXPECT_EQ(DirectFileSeek(f, 0, 0), -1);
    EXPECT_EQ(DirectFileTell(f), 100);
    ptest::FailCall("CloseHandle");
    // A failed CloseHandle still returns -1, but the file's block is freed either way.
    EXPECT_EQ(DirectFileClose(f), -1);
    EXPECT_EQ(g_windowSystem.tracker.count, 0);
}

// One sequence of reads and seeks, applied to a file of either mode; returns what each
// step gave and the bytes delivered.
std::vector<std::string> RunSequence(DirectFile* f, bool idle) {
    std::vector<std::string> log;
    // 200 KiB holds the largest request, 4 * 50000 = 200000 bytes.
    std::vector<char> buffer(200 * 1024);
    auto read = [&](int size, int count) {
        int result = DirectFileRead(buffer.data(), size, count, f);
        // Each entry reads "result@position:" followed by the bytes the read delivered, result *
        // size of them.
        log.push_back(std::to_string(result) + "@" + std::to_string(DirectFileTell(f)) + ":" +
                      std::string(buffer.data(), static_cast<size_t>(result) * size));
    };
    auto seek = [&](int offset, int origin) {
        log.push_back("seek " + std::to_string(DirectFileSeek(f, offset, origin)) + " eof " + std::to_string(DirectFileEof(f)));
    };
    read(1, 1000);
    if (idle) Sleep(350);  // the thread fills its cache in idle slices
    read(4, 50000);        // across the 128 KiB cache
    read(1, 10);
    seek(100000, 0);
    read(16, 100);
    if (idle) Sleep(250);
    read(1000, 200);  // runs into the end: whole items only
    read(1, 5000);
    seek(-10, 2);
    // Ten bytes are left at this point. Only whole items are taken, so 3 items of 3 use 9 bytes
    // and leave one for the next read.
    read(3, 10);
    read(1, 1);
    // The last seek goes past the end of the 300 KiB file, so the final read returns 0.
    seek(500000, 0);
    read(1, 1);
    return log;
}

TEST_F(FileLayerTest, ThreadModeReadsLikePlainMode) {
    qztest::WriteWholeFile(dir.file("big.bin"), Pattern(300 * 1024));
    DirectFile* plain = DirectFileOpen("big.bin", 0, 1);
    ASSERT_NE(plain, nullptr);
    std::vector<std::string> expected = RunSequence(plain, false);
    EXPECT_EQ(DirectFileClose(plain), 0);

    // Mode 1 starts the read-ahead thread, as the threadMode field confirms.
    DirectFile* threaded = DirectFileOpen("big.bin", 1, 1);
    ASSERT_NE(threaded, nullptr);
    EXPECT_EQ(threaded->threadMode, 1);
    std::vector<std::string> got = RunSequence(threaded, true);
    // The sequence ends with a seek, which the thread runs while the caller goes on: on a
    // busy machine it may not have run yet. It must end within moments.
    int idle = DirectFileIdle(threaded);
    // The wait is in 5 ms steps up to the scaled limit, and stops as soon as the thread reports it
    // is idle.
    for (int64_t waited = 0; idle == 0 && waited < qztest::ScaledLimit(5000); waited += 5) {
        Sleep(5);
        idle = DirectFileIdle(threaded);
    }
    EXPECT_EQ(idle, 1);
    EXPECT_EQ(DirectFileClose(threaded), 0);
    ASSERT_EQ(got.size(), expected.size());
    // Thread mode must match plain mode step for step: results, positions and bytes.
    for (size_t i = 0; i < got.size(); i++) EXPECT_TRUE(got[i] == expected[i]) << "step " << i;
    EXPECT_EQ(g_windowSystem.tracker.count, 0);
}

TEST_F(FileLayerTest, ThreadModeCountsShortReadsTruly) {
    const std::string content = Pattern(20000);
    qztest::WriteWholeFile(dir.file("data.bin"), content);
    DirectFile* f = DirectFileOpen("data.bin", 1, 1);
    ASSERT_NE(f, nullptr);
    // Wherever the short read lands (a request or a read-ahead), the bytes delivered and
    // the results agree, so reading on gives the file exactly.
    ptest::FailCall("ReadFileShort");
    std::string got;
    std::vector<char> buffer(3000);
    // 20000 bytes need at least 7 reads of 3000. The 100-step bound only stops a loop that never
    // reaches 0.
    for (int steps = 0; steps < 100; steps++) {
        int before = DirectFileTell(f);
        int result = DirectFileRead(buffer.data(), 1, 3000, f);
        // With items of 1 byte, the position must move by exactly the result even when a read came
        // back short.
        ASSERT_EQ(DirectFileTell(f) - before, result);
        if (result == 0) break;
        got.append(buffer.data(), static_cast<size_t>(result));
    }
    EXPECT_TRUE(got == content);
    DirectFileClose(f);
}

TEST_F(FileLayerTest, ThreadModeOpenFailuresAreLogged) {
    // The log file is opened in the startup directory so that failed opens write their lines.
    FileAccessGetDir(g_windowSystem.startupDir);
    CreateLogFile();
    ptest::CaptureDebugOutput(true);
    // A missing file fails while it is being measured, before any thread exists, so nothing is
    // logged.
    EXPECT_EQ(DirectFileOpen("missing.bin", 1, 1), nullptr);  // measuring fails: no line
    EXPECT_EQ(ptest::TakeDebugOutput(), "");
    qztest::WriteWholeFile(dir.file("data.bin"), "x");
    ptest::FailCall("CreateThread");
    EXPECT_EQ(DirectFileOpen("data.bin", 1, 1), nullptr);
    // A failed thread creation must write its line to the log.
    EXPECT_NE(ptest::TakeDebugOutput().find("ファイルアクセス専用スレッドの作成に失敗しました"), std::string::npos);
    ptest::FailCall("CreateFileA:data.bin", 2);  // the thread's own open
    EXPECT_EQ(DirectFileOpen("data.bin", 1, 1), nullptr);
    EXPECT_NE(ptest::TakeDebugOutput().find("ファイルのオープンに失敗しました"), std::string::npos);
    // None of the failed opens may leave a tracked block behind.
    EXPECT_EQ(g_windowSystem.tracker.count, 0);
}

TEST_F(FileLayerTest, OpenFindsCaseVariantsAndRefusesDirectories) {
    qztest::WriteWholeFile(dir.file("Data.Bin"), "abc");
    std::filesystem::create_directory(dir.file("folder"));
    EXPECT_EQ(DirectFileOpen("missing.bin", 0, 1), nullptr);
    EXPECT_EQ(DirectFileOpen("folder", 0, 1), nullptr);
    EXPECT_EQ(g_windowSystem.tracker.count, 0);
    // The file was written as Data.Bin and is found when opened as DATA.BIN. Its size, 3, is read
    // at open.
    DirectFile* f = DirectFileOpen("DATA.BIN", 0, 1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->size, 3);
    DirectFileClose(f);
}

TEST_F(FileLayerTest, InstalledSetsAndStreamTables) {
    qztest::WriteWholeFile(dir.file("data.bin"), Pattern(10));
    SetFileAccessTable(nullptr);
    FileHandle h = FileAccessOpen("data.bin", 0, 1);
    ASSERT_NE(h, 0u);
    // Handles from the default table carry 0xF in their top four bits.
    EXPECT_EQ(h & 0xF0000000u, 0xF0000000u);
    ReadStream stream;
    // The stream functions are set up before a read stream is made from the handle.
    SetupStreamFunctions();
    MakeFileReadStream(&stream, h);
    char buffer[10];
    // Two items of 5 read all 10 bytes, so the result is 2 and tell gives 10.
    EXPECT_EQ(stream.functions.read(buffer, 5, 2, stream.data), 2);
    EXPECT_EQ(stream.functions.tell(stream.data), 10);
    EXPECT_EQ(stream.functions.close(stream.data), 0);

    // With the archives-off setting the direct set answers: its handles are addresses.
    g_windowSystem.archivesOff = 1;
    // The table is reinstalled after the flag is set, so the archives-off choice takes effect.
    SetFileAccessTable(nullptr);
    h = FileAccessOpen("data.bin", 0, 1);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(reinterpret_cast<DirectFile*>(h)->size, 10);
    EXPECT_EQ(FileAccessClose(h), 0);
}

TEST_F(FileLayerTest, MemoryStreamWritesWholeItems) {
    char block[10] = {};
    MemoryStream* m = OpenMemoryStream(block, 10);
    // The block has room for 10 bytes. After "abcd", only one more 4-byte item fits in the 6 left,
    // then "xy" fills the last 2 and "z" is refused.
    EXPECT_EQ(MemoryStreamWrite("abcd", 4, 1, m), 1);
    EXPECT_EQ(MemoryStreamWrite("efghijkl", 4, 2, m), 1);  // only one more whole item fits
    EXPECT_EQ(MemoryStreamWrite("xy", 2, 1, m), 1);
    EXPECT_EQ(MemoryStreamWrite("z", 1, 1, m), 0);
    EXPECT_EQ(MemoryStreamEof(m), 1);
    EXPECT_EQ(std::string(block, 10), "abcdefghxy");
    CloseMemoryStream(m);
}

TEST_F(FileLayerTest, TemporaryFilesAreNewEmptyAndWritable) {
    std::filesystem::create_directory(dir.file("tmp"));
    // The temporary folder is redirected into the test directory, so the new file can be found and
    // counted.
    ptest::SetTempFolder(dir.file("tmp"));
    char folder[256];
    ASSERT_GT(GetTempPathA(sizeof folder, folder), 0u);
    char path[MAX_PATH] = {};
    HANDLE file = CreateTemporaryFile(path);
    ASSERT_NE(file, nullptr);
    std::string name = path;
    EXPECT_EQ(name.substr(0, std::string(folder).size()), folder);
    // The name is the temporary folder followed by a "tmp" prefix.
    EXPECT_EQ(name.substr(std::string(folder).size(), 3), "tmp");
    std::vector<std::filesystem::path> made;
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("tmp"))) made.push_back(entry.path());
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(std::filesystem::file_size(made[0]), 0u);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "data", 4, &written, nullptr));
    EXPECT_EQ(written, 4u);
    CloseHandle(file);
    EXPECT_EQ(qztest::ReadWholeFile(made[0].string()), "data");

    // This buffer shows that failures leave the caller's path untouched.
    char untouched[MAX_PATH] = "untouched";
    ptest::FailCall("GetTempFileNameA");
    EXPECT_EQ(CreateTemporaryFile(untouched), nullptr);
    ptest::FailCall("GetTempPathA");
    EXPECT_EQ(CreateTemporaryFile(untouched), nullptr);
    EXPECT_STREQ(untouched, "untouched");
}

struct WalkCase {
    const char* path;
    const char* base;
    const char* full;  // MakeFullPath's result, or null for -1
};

TEST(PathWalkTest, FullPathsByComponentRules) {
    const std::string longName(256, 'n');
    // Each case shows one rule. ".." climbs a level but never above the drive root, and a leading
    // backslash means the drive root. A drive letter replaces the base, an empty component or a
    // component of 256 characters fails, and a trailing "." is kept while a trailing separator is
    // not. Forward slashes separate like backslashes.
    const WalkCase cases[] = {
        {"..\\x", "C:\\a\\b", "C:\\a\\x"},
        {"\\x", "C:\\a", "C:\\x"},
        {"d:z", "C:\\a", "d:\\z"},
        {"a\\\\b", "C:\\a", nullptr},
        {"..\\..\\..\\x", "C:\\a", "C:\\x"},
        {".\\x\\.", "C:\\a\\", "C:\\a\\x\\."},
        {"x\\", "C:\\a", "C:\\a\\x"},
        {"a/b\\c", "C:\\", "C:\\a\\b\\c"},
        {"ソ\\表", "C:\\a", "C:\\a\\ソ\\表"},  // 0x5C second bytes never split
        {longName.c_str(), "C:\\a", nullptr},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " on " + c.base);
        char out[MAX_PATH];
        int result = MakeFullPath(c.path, out, c.base);
        if (c.full == nullptr) {
            EXPECT_EQ(result, -1);
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_STREQ(out, c.full);
        }
    }
    char out[MAX_PATH];
    std::string deep = "C:\\" + std::string(250, 'd');
    // 3 + 250 + 1 + 10 = 264 bytes, more than 259.
    EXPECT_EQ(MakeFullPath("0123456789", out, deep.c_str()), -1);  // the result would pass 259 bytes
    // A null path gives the base path unchanged.
    EXPECT_EQ(MakeFullPath(nullptr, out, "C:\\a"), 0);
    EXPECT_STREQ(out, "C:\\a");
}

}  // namespace

}  // namespace QzWinFile_test
