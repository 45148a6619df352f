// QZA archives: LZ blocks, scrambling, search keys, absolute paths, the archive-aware
// file set (probing, the remembered archive, the open-file table), members, the cache and
// damaged archives. Archives are written by the tests' ArchiveWriter with the product's
// own keys; drive C: is mapped to the test's folder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ArchiveWriter.h"
#include "QzArchive_FileSet.h"
#include "QzArchive_Key.h"
#include "QzArchive_LZ.h"
#include "QzArchive_Reader.h"
#include "QzWinFileAccess.h"
#include "QzWinLog.h"
#include "QzWinState.h"
#include "TempDir.h"
#include "platform/testing.h"

namespace QzArchive_test {

namespace {

// Builds deterministic test data of the given size from a linear congruential generator seeded
// with seed, mixing four kinds of pieces chosen by bits 16 and up of each step: a fixed word, a
// run of one byte, a copy of 32 bytes from the middle of what is already there, and 16 noisy
// bytes. The same seed always gives the same bytes, so a failing case can be run again as it
// stands.
std::string Mixed(size_t size, uint32_t seed) {
    std::string bytes;
    uint32_t x = seed;
    while (bytes.size() < size) {
        x = x * 1103515245u + 12345u;
        switch ((x >> 16) % 4) {
        case 0: bytes += "sprite row "; break;                        // text
        case 1: bytes.append((x >> 8) % 40, static_cast<char>(x)); break;  // runs
        // When bytes is empty, size / 2 is 0 and substr gives an empty string rather than
        // throwing; later it copies at most 32 bytes, fewer near the end.
        case 2: bytes += bytes.substr(bytes.size() / 2, 32); break;   // repeats
        default:
            for (int i = 0; i < 16; i++) bytes.push_back(static_cast<char>((x >> (i % 24)) * 7));  // noise
        }
    }
    // The last piece may overshoot; cutting back makes the length exact, so Mixed(100, s) is
    // always 100 bytes long.
    bytes.resize(size);
    return bytes;
}

// Runs the decoder twice: first with a null output to read the declared plain size from the
// header, then into a buffer of exactly that size. The markers keep a refused header apart from a
// body that decodes to a different count.
std::string Decode(const std::string& block) {
    int size = DecodeArchiveLZ(block.data(), nullptr);
    if (size < 0) return "<refused header>";
    std::string out(static_cast<size_t>(size), '\0');
    if (DecodeArchiveLZ(block.data(), out.data()) != size) return "<damaged>";
    return out;
}

// ---- LZ -----------------------------------------------------------------------------------

TEST(ArchiveLZTest, WorkedExample) {
    // The first two little-endian words are the plain size 12 and 15, the array's own length; byte
    // 8 is the escape, then three literals, then one escape-led match that repeats them to 12
    // bytes.
    const unsigned char block[] = {0x0C, 0, 0, 0, 0x0F, 0, 0, 0, 0xFF, 'a', 'b', 'c', 0xFF, 0x28, 0x02};
    // A null output asks only for the size, so this checks the header alone.
    EXPECT_EQ(DecodeArchiveLZ(block, nullptr), 12);
    char out[12];
    EXPECT_EQ(DecodeArchiveLZ(block, out), 12);
    EXPECT_EQ(std::string(out, 12), "abcabcabcabc");
}

// A token: literals, or a match (length, distance, distance bytes; 0 bytes = selector 3).
struct Token {
    // Empty literals with a positive length is a bare match; distanceBytes picks the encoded width
    // of the distance.
    std::string literals;
    int length = 0, distance = 0, distanceBytes = 0;
};

// One scenario for EveryTokenKindDecodes: the builder's escape byte and the tokens it writes, in
// order.
struct TokenCase {
    const char* name;
    uint8_t escape;
    std::vector<Token> tokens;
};

// What the tokens decode to, copied byte by byte as the format defines it.
std::string Reference(const std::vector<Token>& tokens) {
    // Copying one byte at a time is what makes an overlapping match repeat: "ab" then length 7,
    // distance 2 reads bytes it has just written and gives "ababababa".
    std::string out;
    for (const Token& t : tokens) {
        out += t.literals;
        for (int i = 0; i < t.length; i++) out.push_back(out[out.size() - static_cast<size_t>(t.distance)]);
    }
    return out;
}

// Each case goes through the test builder and the product decoder, and the result must equal the
// byte-by-byte reference, so builder and decoder agree on every token kind listed.
TEST(ArchiveLZTest, EveryTokenKindDecodes) {
    // The long literal runs exist only to give the two- and three-byte distance cases, 300 and
    // 70000, something that far back to copy from.
    const std::string record300 = Mixed(300, 1), far = Mixed(70000, 2);
    const TokenCase cases[] = {
        {"doubled escape is a literal escape", 'e', {{"aeebe"}}},
        {"code above the escape stands for one less", 0x10, {{"abcdef"}, {"", 6, 3, 1}}},
        {"code below the escape", 0xF0, {{"abcdef"}, {"", 6, 3, 1}}},
        {"extra length byte", 0x00, {{"xy"}, {"", 100, 2, 1}}},
        {"longest match", 0x00, {{"z"}, {"", 8195, 1, 1}}},
        {"two-byte distance", 0xFF, {{record300}, {"", 10, 300, 2}}},
        {"three-byte distance", 0xFF, {{far}, {"", 8, 70000, 3}}},
        {"selector 3 repeats the previous distance", 0xFF,
         {{"abcdefgh"}, {"", 4, 8, 1}, {"12345678"}, {"", 4, 8, 0}, {"", 36, 8, 0}}},
        {"overlapping copy repeats", 0xFF, {{"ab"}, {"", 7, 2, 1}}},
        {"escape byte as a match code's neighbour", 0x28, {{"abc"}, {"", 9, 3, 1}}},
    };
    // SCOPED_TRACE tags any failure with the case name, since all cases share one test.
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh builder per case, so no escape or earlier distance carries over to the next
        // case.
        qztest::ArchiveLZBuilder builder(c.escape);
        for (const Token& t : c.tokens) {
            if (!t.literals.empty()) builder.Literals(t.literals);
            if (t.length > 0) builder.Match(t.length, t.distance, t.distanceBytes);
        }
        // Compared with == inside EXPECT_TRUE so a mismatch does not print the 70000-byte strings.
        EXPECT_TRUE(Decode(builder.Block()) == Reference(c.tokens));
    }
}

// Round-trips the tests' own encoder through the product decoder, from an empty input up to 300000
// bytes, each size seeded with itself.
TEST(ArchiveLZTest, EncoderRoundTrips) {
    for (size_t size : {0u, 1u, 5u, 4096u, 300000u}) {
        SCOPED_TRACE(size);
        std::string data = Mixed(size, static_cast<uint32_t>(size));
        std::string block = qztest::CompressArchiveLZ(data);
        EXPECT_TRUE(Decode(block) == data);
        // Only larger inputs must shrink: a tiny input can grow by the header and escape overhead.
        if (size >= 4096) {
            EXPECT_LT(block.size(), data.size());
        }
    }
}

// One block per check of the decoder; each must be refused.
struct DamagedBlock {
    // Names the single decoder check this block breaks.
    const char* name;
    std::string block;
    // DamagedBlocksFailTheMemberOpen stores this next to the block, so the entry and the block can
    // disagree as the case needs.
    uint32_t plainSize;  // what an archive entry holding the block declares
};

// Each block is damaged in one way only, so a refusal can be tied to the check that made it; the
// list is shared by the raw decoder test and the archive member test.
std::vector<DamagedBlock> DamagedBlocks() {
    using B = qztest::ArchiveLZBuilder;
    return {
        {"block size below the header", B(0xFF).Literals("ab").Block(2, 8), 2},
        {"escape at the end", B(0xEE).Literals("ab").Raw("\xEE").Block(2), 2},
        {"extra length byte missing", B(0xFF).Literals("ab").Raw("\xFF\x04").Block(40), 40},
        {"distance field cut", B(0xFF).Literals("ab").Raw("\xFF\x02\x01").Block(6), 6},
        {"selector 3 before any match", B(0xFF).Literals("abcd").Match(4, 4, 0).Block(), 8},
        {"distance beyond the output", B(0xFF).Literals("ab").Match(4, 3, 1).Block(), 6},
        {"match past the plain size", B(0xFF).Literals("ab").Match(6, 2, 1).Block(4), 4},
        {"literals past the plain size", B(0xFF).Literals("abcdef").Block(4), 4},
        {"fewer bytes than declared", B(0xFF).Literals("abc").Block(5), 5},
        {"plain size above INT_MAX", B(0xFF).Literals("abc").Block(0x80000000ll), 0x80000000u},
    };
}

// Either the header is refused, or the body must be; no block may decode to success.
TEST(ArchiveLZTest, DamagedBlocksAreRefused) {
    for (const DamagedBlock& c : DamagedBlocks()) {
        SCOPED_TRACE(c.name);
        int size = DecodeArchiveLZ(c.block.data(), nullptr);
        // A negative size means the header check already refused the block, which passes this
        // case.
        if (size < 0) continue;
        // An output buffer of exactly the declared size: a write past it would be caught.
        std::vector<char> out(static_cast<size_t>(size));
        EXPECT_EQ(DecodeArchiveLZ(c.block.data(), out.data()), -1);
    }
}

// ---- scrambling and names ------------------------------------------------------------------

TEST(ArchiveKeyTest, KeyAppliesByFilePosition) {
    // kArchiveKeySize is the length in bytes of every key buffer here.
    unsigned char key[kArchiveKeySize], second[kArchiveKeySize];
    // A null key string gives the built-in first key, which must differ from the second key.
    MakeArchiveKey(nullptr, key);
    MakeArchiveSecondKey(second);
    EXPECT_NE(std::memcmp(key, second, kArchiveKeySize), 0);
    std::string data = Mixed(100, 3), whole = data, split = data;
    // The third argument is the file position of the buffer's first byte: 7 for the whole run, and
    // 44 = 7 + 37 for the second half of the split, so both ways scramble every byte with the same
    // key byte.
    ApplyArchiveKey(whole.data(), 100, 7, key);
    ApplyArchiveKey(split.data(), 37, 7, key);
    ApplyArchiveKey(split.data() + 37, 63, 44, key);
    EXPECT_TRUE(whole == split);
    // Applying the key again at the same position restores the data, so one call both scrambles
    // and unscrambles.
    ApplyArchiveKey(whole.data(), 100, 7, key);
    EXPECT_TRUE(whole == data);
    // A key string is repeated to 12 bytes: "ab" and "abab" make the same key.
    unsigned char ab[kArchiveKeySize], abab[kArchiveKeySize];
    MakeArchiveKey("ab", ab);
    MakeArchiveKey("abab", abab);
    EXPECT_EQ(std::memcmp(ab, abab, kArchiveKeySize), 0);
}

// MakeArchiveSearchKey turns the first path component into an upper-cased name padded with zeros
// to a multiple of 4 bytes, reports how many input bytes it took, and sums the padded bytes.
TEST(ArchiveKeyTest, SearchKeys) {
    struct KeyCase {
        const char* text;
        // Upper-cased, with zero padding up to the next multiple of 4 bytes.
        std::string form;  // padded
        // Bytes of the text used; scanning stops at a backslash, so "ab\cd" takes 2.
        int taken;
    };
    const KeyCase cases[] = {
        {"a.bmp", std::string("A.BMP\0\0\0", 8), 5},
        {"abcd", std::string("ABCD\0\0\0\0", 8), 4},
        {"abc", std::string("ABC\0", 4), 3},
        {"ab\\cd", std::string("AB\0\0", 4), 2},
        {"Ｂa", std::string("\x82\x61" "A\0", 4), 3},   // the pair's trail byte 'a' stays
        {"ソx\\y", std::string("\x83\x5CX\0", 4), 3},  // a 0x5C trail byte does not end the name
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.text);
        ArchiveSearchKey key;
        int taken = -1;
        EXPECT_EQ(MakeArchiveSearchKey(&key, c.text, &taken), 0);
        EXPECT_EQ(taken, c.taken);
        // length counts 4-byte words: "a.bmp" is 5 bytes padded to 8, so length 2.
        EXPECT_EQ(key.length * 4, static_cast<int>(c.form.size()));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(key.name), c.form.size()), c.form);
        unsigned sum = 0;
        for (char ch : c.form) sum += static_cast<uint8_t>(ch);
        // The checksum is the byte sum of the padded name kept to 16 bits; zero padding adds
        // nothing.
        EXPECT_EQ(key.checksum, sum & 0xFFFF);
    }
}

// ---- the file set ----------------------------------------------------------------------------

class ArchiveFileSetTest : public ::testing::Test {
protected:
    // Drive C: is the test folder, the archive table and file access table start empty, and
    // baseline records the live block count so each test can prove it freed what it took.
    void SetUp() override {
        ptest::MapDriveC(dir.path());
        ClearArchiveTable();
        SetFileAccessTable(nullptr);
        baseline = g_windowSystem.tracker.count;
    }
    // The cache keeps an archive nobody uses until the library ends, and a case that
    // failed may leave files open: both go here, so that no case leaves blocks behind.
    void TearDown() override {
        // A handle is the slot number with kArchiveHandleTag set; open members are closed first,
        // because an open member keeps its archive in use and FreeUnusedArchives would keep it.
        for (int slot = 0; slot < kArchiveOpenFileSlots; slot++)
            if (GetArchiveTable()->files[slot] != nullptr) ArchiveFileClose(static_cast<FileHandle>(slot) | kArchiveHandleTag);
        FreeUnusedArchives();
        // Checked after the cleanup, so a block leaked by any open or close path fails the test
        // here.
        EXPECT_EQ(g_windowSystem.tracker.count, baseline) << "blocks left behind";
        ClearArchiveTable();
        ptest::ResetControls();
    }

    // Writes a file below the test folder, making its folders.
    void Put(const std::string& relative, const std::string& bytes) {
        // The path is joined with '/', so relative must already use host separators.
        std::filesystem::path path = dir.path() + "/" + relative;
        std::filesystem::create_directories(path.parent_path());
        qztest::WriteWholeFile(path.string(), bytes);
    }
    // Takes a Windows-style folder below C:, makes it on the host with '/' separators, and enters
    // it through SetCurrentDirectoryA, so later relative names resolve below C:\<folder>.
    void Enter(const char* folder) {
        std::string linuxFolder = folder;
        for (char& c : linuxFolder)
            if (c == '\\') c = '/';
        std::filesystem::create_directories(dir.path() + "/" + linuxFolder);
        ASSERT_TRUE(SetCurrentDirectoryA((std::string("C:\\") + folder).c_str()));
    }
    // Reads in small pieces, 7 bytes by default, so every read past the first goes through the
    // member's running position; a zero or negative count ends the loop.
    static std::string ReadAll(FileHandle h, int piece = 7) {
        std::string out;
        std::vector<char> buffer(static_cast<size_t>(piece));
        for (;;) {
            int got = FileAccessRead(buffer.data(), 1, piece, h);
            if (got <= 0) break;
            out.append(buffer.data(), static_cast<size_t>(got));
        }
        return out;
    }
    // Opens and reads a whole file; "<none>" when the open fails.
    static std::string Slurp(const char* path) {
        // Handle 0 is the failed open, which is why ReadAll is never given a 0 handle.
        FileHandle h = FileAccessOpen(path, 0, 1);
        if (h == 0) return "<none>";
        std::string bytes = ReadAll(h);
        FileAccessClose(h);
        return bytes;
    }
    // The log is created in the current directory, taken as the start-up folder; captured debug
    // output lets TakeDebugOutput compare the exact messages written.
    void StartLog() {
        FileAccessGetDir(g_windowSystem.startupDir);
        CreateLogFile();
        ptest::CaptureDebugOutput(true);
    }

    qztest::TempDir dir;
    int baseline = 0;
};

// Each archive format version is written with each key and, where given, a compressed member, and
// must read back the same 5000 bytes.
TEST_F(ArchiveFileSetTest, ArchivesOfEveryVersionAndKeyOpen) {
    struct VersionCase {
        int version;
        qztest::ArchiveKey key;
        bool compressed;
    };
    const VersionCase cases[] = {
        {0, qztest::ArchiveKey::First, false}, {1, qztest::ArchiveKey::Second, false},
        {2, qztest::ArchiveKey::First, true},  {3, qztest::ArchiveKey::Second, true},
        {3, qztest::ArchiveKey::First, false},
    };
    Enter("GAME");
    const std::string content = Mixed(5000, 9);
    for (const VersionCase& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version));
        qztest::ArchiveWriter writer(c.version);
        writer.AddFile("IMG\\A.BMP", content, c.compressed);
        Put("GAME/DATA.QZA", writer.Build(c.key));
        // The same DATA.QZA is rewritten each round; clearing the table keeps the last round's
        // remembered archive from serving this read.
        ClearArchiveTable();
        EXPECT_TRUE(Slurp("data\\img\\a.bmp") == content);
        FreeUnusedArchives();
    }
}

// Each foreign file sits where the archive would be; it must be passed over, with the plain file
// on disk read instead and nothing added to the table.
TEST_F(ArchiveFileSetTest, ForeignArchivesAreNotFound) {
    Enter("GAME");
    Put("GAME/DATA/IMG/A.BMP", "plain");
    qztest::ArchiveWriter writer(3);
    writer.AddFile("IMG\\A.BMP", "member");
    std::string image = writer.Image();
    struct ForeignCase {
        const char* name;
        std::string file;
    };
    std::string wrongMagic = image, version4 = image;
    // A single changed byte in the magic, scrambled with either key, must be enough to reject the
    // file.
    wrongMagic[1] = 'X';
    // Offset 2 holds a 16-bit version; 4 lies outside the versions 0 to 3 that open.
    qztest::Put16(&version4, 2, 4);
    const ForeignCase cases[] = {
        {"not scrambled", image},
        {"wrong magic, key 1", qztest::ArchiveWriter::Scramble(wrongMagic, qztest::ArchiveKey::First)},
        {"wrong magic, key 2", qztest::ArchiveWriter::Scramble(wrongMagic, qztest::ArchiveKey::Second)},
        {"version 4", qztest::ArchiveWriter::Scramble(version4, qztest::ArchiveKey::First)},
        {"shorter than a header", qztest::ArchiveWriter::Scramble(image, qztest::ArchiveKey::First).substr(0, 20)},
    };
    for (const ForeignCase& c : cases) {
        SCOPED_TRACE(c.name);
        Put("GAME/DATA.QZA", c.file);
        EXPECT_EQ(Slurp("data\\img\\a.bmp"), "plain");
        EXPECT_EQ(GetArchiveTable()->archiveCount, 0);
    }
    // The same image scrambled properly does open, so every case above failed only because of its
    // one difference.
    Put("GAME/DATA.QZA", qztest::ArchiveWriter::Scramble(image, qztest::ArchiveKey::First));
    EXPECT_EQ(Slurp("data\\img\\a.bmp"), "member");
}

// With the current directory C:\A\B, relative names become absolute upper-cased paths; -1 means
// refused.
TEST_F(ArchiveFileSetTest, AbsolutePaths) {
    Enter("A\\B");
    struct PathCase {
        const char* path;
        const char* absolute;  // null: -1
    };
    // 253 bytes after the 7-byte "C:\A\B\" prefix overflow the 256-byte output buffer, so the call
    // must refuse it.
    const std::string tooLong = std::string(250, 'x') + "\\yy";
    const PathCase cases[] = {
        {"..\\x", "C:\\A\\X"},
        {"\\y", "C:\\Y"},
        {"d:z", "D:\\Z"},
        {"a\\\\b", nullptr},
        {".\\x", "C:\\A\\B\\X"},
        {"x\\", "C:\\A\\B\\X"},
        {"x/./y", "C:\\A\\B\\X\\Y"},
        {"..\\..\\..\\..\\y", "C:\\Y"},
        {"x\\.", "C:\\A\\B\\X\\."},
        {"ｱa\\b", "C:\\A\\B\\ｱA\\B"},
        {"Ｂa", "C:\\A\\B\\Ｂ" "A"},
        {tooLong.c_str(), nullptr},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.path);
        char out[256];
        int result = MakeAbsolutePath(c.path, out);
        if (c.absolute == nullptr) {
            EXPECT_EQ(result, -1);
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_STREQ(out, c.absolute);
        }
    }
    // A null path yields the current directory itself, without a trailing backslash.
    char out[256];
    EXPECT_EQ(MakeAbsolutePath(nullptr, out), 0);
    EXPECT_STREQ(out, "C:\\A\\B");
}

// ArchiveGetCurrentDir reports the current directory in C: form, and ArchiveSetCurrentDir returns
// -1 for a folder that does not exist.
TEST_F(ArchiveFileSetTest, CurrentDirectoryOfTheSet) {
    Enter("GAME");
    char buffer[256] = "garbage";
    EXPECT_EQ(ArchiveGetCurrentDir(buffer), 0);
    EXPECT_STREQ(buffer, "C:\\GAME");
    EXPECT_EQ(ArchiveSetCurrentDir("C:\\MISSING"), -1);
    EXPECT_EQ(ArchiveSetCurrentDir("C:\\"), 0);
    // A current directory longer than 255 bytes does not fit: -1 and an empty name.
    std::string deep = std::string(120, 'x') + "/" + std::string(120, 'y') + "/" + std::string(30, 'z');
    std::filesystem::create_directories(dir.path() + "/" + deep);
    // Entered with std::filesystem, which, unlike SetCurrentDirectoryA, does not refuse the long
    // path.
    std::filesystem::current_path(dir.path() + "/" + deep);
    std::strcpy(buffer, "garbage");
    EXPECT_EQ(ArchiveGetCurrentDir(buffer), -1);
    EXPECT_STREQ(buffer, "");
    char absolute[256];
    // MakeAbsolutePath builds on the current directory, so it fails the same way when that does
    // not fit.
    EXPECT_EQ(MakeAbsolutePath("a.bmp", absolute), -1);
}

// From a folder whose name Windows cannot spell, archives and files opened by relative
// names read as from any other folder: the full names lead back to it.
TEST_F(ArchiveFileSetTest, RelativeNamesFromAFolderWindowsCannotSpellRead) {
    // Host folder names that Windows paths cannot hold, each with the form MakeAbsolutePath gives
    // "x" from inside it.
    const struct {
        std::string folder;
        const char* absolute;  // MakeAbsolutePath("x")
    } cases[] = {{reinterpret_cast<const char*>(u8"andré"), "C:\\ANDR?C3?A9\\X"}, {"a:b", "C:\\A?3AB\\X"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.folder));
        qztest::ArchiveWriter writer;
        writer.AddFile("IMG\\A.BMP", "member of " + c.folder);
        Put(c.folder + "/DATA.QZA", writer.Build(qztest::ArchiveKey::First));
        Put(c.folder + "/plain.txt", "plain");
        // inside makes the folder current for the rest of this iteration.
        const qztest::CurrentFolder inside(dir.path() + "/" + c.folder);
        char absolute[256];
        EXPECT_EQ(MakeAbsolutePath("x", absolute), 0);
        EXPECT_STREQ(absolute, c.absolute);
        EXPECT_EQ(Slurp("data\\img\\a.bmp"), "member of " + c.folder);
        EXPECT_EQ(Slurp("plain.txt"), "plain");
        // Frees this round's archive so the next folder's DATA.QZA is probed and opened on its
        // own.
        FreeUnusedArchives();
    }
}

// An archive named after a directory takes its place: members are found under the archive's name,
// and the directory itself is no longer read.
TEST_F(ArchiveFileSetTest, ArchivesStandInForDirectories) {
    Enter("GAME");
    qztest::ArchiveWriter writer;
    writer.AddFile("IMG\\A.BMP", "member a");
    writer.AddFile("Ｂa.BMP", "pair");
    Put("GAME/DATA.QZA", writer.Build(qztest::ArchiveKey::First));
    Put("GAME/DATA/IMG/B.BMP", "plain b");
    Put("GAME/DATA2/X.BMP", "plain x");

    // From here every name handed to the host open is recorded and can be taken as a list.
    ptest::RecordFileOpens(true);
    EXPECT_EQ(Slurp("data\\img\\a.bmp"), "member a");
    // Probing tries each prefix of the absolute path with ".QZA" added, shortest first, and stops
    // at the first archive found.
    EXPECT_EQ(ptest::TakeRecordedFileOpens(),
              (std::vector<std::string>{"C:.QZA", "C:\\GAME.QZA", "C:\\GAME\\DATA.QZA"}));
    // The archive is remembered: nothing is probed, nothing is opened again.
    EXPECT_EQ(Slurp("DATA/Img/A.bmp"), "member a");
    EXPECT_EQ(ptest::TakeRecordedFileOpens(), std::vector<std::string>{});
    // An archive hides the directory it stands for.
    EXPECT_EQ(Slurp("data\\img\\b.bmp"), "<none>");
    // The archive holds IMG only as a directory, and only file entries open.
    EXPECT_EQ(Slurp("data\\img"), "<none>");
    // A member cannot be used as a directory.
    EXPECT_EQ(Slurp("data\\img\\a.bmp\\x"), "<none>");
    // ASCII case is ignored, a Shift-JIS pair must match as it stands.
    EXPECT_EQ(Slurp("data\\Ｂa.bmp"), "pair");
    // This name's first two bytes differ from the member's Shift-JIS pair, so the ASCII case
    // folding elsewhere does not reach it.
    EXPECT_EQ(Slurp("data\\\x82\x41" "a.bmp"), "<none>");
    // Drops what the earlier reads recorded, so the next check sees only the DATA2 read.
    ptest::TakeRecordedFileOpens();
    // "C:\GAME\DATA2" begins with the remembered prefix, but no backslash follows it.
    EXPECT_EQ(Slurp("data2\\x.bmp"), "plain x");
    // The prefixes are probed again, then the plain file is opened by the relative name it was
    // given.
    EXPECT_EQ(ptest::TakeRecordedFileOpens(),
              (std::vector<std::string>{"C:.QZA", "C:\\GAME.QZA", "C:\\GAME\\DATA2.QZA", "data2\\x.bmp"}));
    FreeUnusedArchives();
    EXPECT_EQ(g_windowSystem.tracker.count, baseline);
}

// Both GAME.QZA and GAME\DATA.QZA could hold the member; probing shortest first finds the outer
// archive and remembers it.
TEST_F(ArchiveFileSetTest, ShortestPrefixWins) {
    Enter("GAME");
    qztest::ArchiveWriter outer, inner;
    outer.AddFile("DATA\\IMG\\A.BMP", "outer");
    inner.AddFile("IMG\\A.BMP", "inner");
    Put("GAME.QZA", outer.Build(qztest::ArchiveKey::First));
    Put("GAME/DATA.QZA", inner.Build(qztest::ArchiveKey::Second));
    EXPECT_EQ(Slurp("data\\img\\a.bmp"), "outer");
    EXPECT_STREQ(GetArchiveTable()->rememberedPath, "C:\\GAME.QZA");
}

// Opens the same member until the open-file table is full, then checks the refusal, reuse of a
// freed slot and the archive's user count.
TEST_F(ArchiveFileSetTest, OpenFileTableLimit) {
    Enter("GAME");
    qztest::ArchiveWriter writer;
    writer.AddFile("A.BMP", "a");
    Put("GAME/DATA.QZA", writer.Build(qztest::ArchiveKey::First));
    StartLog();
    std::vector<FileHandle> open;
    for (int i = 0; i < kArchiveOpenFileSlots; i++) {
        open.push_back(FileAccessOpen("data\\a.bmp", 0, 1));
        ASSERT_NE(open.back(), 0u) << i;
    }
    // The last of the 512 slots: a handle is the slot number with 0xF0000000 set.
    EXPECT_EQ(open[511], 511u | 0xF0000000u);
    // Clears what was captured earlier so the next check sees only the refusal message.
    ptest::TakeDebugOutput();
    EXPECT_EQ(FileAccessOpen("data\\a.bmp", 0, 1), 0u);
    EXPECT_EQ(ptest::TakeDebugOutput(), "同時に開けるファイルの数が限界を超えました\r\n");
    // Each open member counts as one user of its archive, 512 in all; the refused 513th open added
    // none.
    EXPECT_EQ(GetArchiveTable()->archives[0]->userCount, 512);
    FileAccessClose(open[3]);
    FileHandle again = FileAccessOpen("data\\a.bmp", 0, 1);
    EXPECT_EQ(again, 3u | 0xF0000000u);  // the lowest empty slot
    open[3] = again;
    // Every open, including the reopened slot 3, must close with 0, which leaves the archive with
    // no users.
    for (FileHandle h : open) EXPECT_EQ(FileAccessClose(h), 0);
    EXPECT_EQ(GetArchiveTable()->archives[0]->userCount, 0);

    // Empty or impossible slots.
    char buffer[4];
    // Slot 5 has just been closed, 600 is beyond the table, and 0 lacks the tag; every call must
    // give -1 for all three.
    for (FileHandle h : {FileHandle(0xF0000005u), FileHandle(0xF0000000u | 600u), FileHandle(0)}) {
        EXPECT_EQ(ArchiveFileClose(h), -1);
        EXPECT_EQ(ArchiveFileTell(h), -1);
        EXPECT_EQ(ArchiveFileSeek(h, 0, 0), -1);
        EXPECT_EQ(ArchiveFileRead(buffer, 1, 4, h), -1);
        EXPECT_EQ(ArchiveFileEof(h), -1);
    }
}

// Stored and compressed members must behave alike for seek, tell, read and end of file.
TEST_F(ArchiveFileSetTest, MemberReads) {
    Enter("GAME");
    const std::string content = Mixed(100, 4), other = Mixed(3000, 5);
    qztest::ArchiveWriter writer;
    writer.AddFile("STORED.BIN", content);
    writer.AddFile("PACKED.BIN", content, true);
    writer.AddFile("OTHER.BIN", other);
    Put("GAME/DATA.QZA", writer.Build(qztest::ArchiveKey::First));

    for (const char* name : {"data\\stored.bin", "data\\packed.bin"}) {
        SCOPED_TRACE(name);
        FileHandle h = FileAccessOpen(name, 0, 1);
        ASSERT_NE(h, 0u);
        char buffer[128];
        EXPECT_EQ(FileAccessSeek(h, 60, 0), 0);
        // A read near the end gives only the 40 bytes left of 100, not the 100 asked for.
        EXPECT_EQ(FileAccessRead(buffer, 1, 100, h), 40);
        EXPECT_TRUE(std::string(buffer, 40) == content.substr(60));
        EXPECT_EQ(FileAccessRead(buffer, 1, 100, h), 0);
        // At the end the flag is nonzero, here -1; a seek that moves back clears it.
        EXPECT_EQ(FileAccessEof(h), -1);
        // Whence 0 is from the start; a position before the start is clamped to 0 and the seek
        // still returns 0.
        EXPECT_EQ(FileAccessSeek(h, -10, 0), 0);
        EXPECT_EQ(FileAccessTell(h), 0);
        EXPECT_EQ(FileAccessEof(h), 0);
        // Whence 2 is from the end; moving past the end is clamped to the size, 100.
        EXPECT_EQ(FileAccessSeek(h, 30, 2), 0);
        EXPECT_EQ(FileAccessTell(h), 100);
        // Whence 1 is from the current position: 100 - 30 = 70, where the next read starts.
        EXPECT_EQ(FileAccessSeek(h, -30, 1), 0);
        EXPECT_EQ(FileAccessRead(buffer, 4, 3, h), 12);  // bytes, not items
        EXPECT_TRUE(std::string(buffer, 12) == content.substr(70, 12));
        FileAccessClose(h);
    }

    // Two stored members of one archive file, read in turns.
    FileHandle a = FileAccessOpen("data\\stored.bin", 0, 1), b = FileAccessOpen("data\\other.bin", 0, 1);
    std::string gotA, gotB;
    char buffer[13];
    // 300 rounds of 13 and 11 bytes more than cover 100 and 3000 bytes; reads past the end give 0
    // and are skipped, as is any negative count.
    for (int i = 0; i < 300; i++) {
        int n = FileAccessRead(buffer, 1, 13, a);
        gotA.append(buffer, static_cast<size_t>(n > 0 ? n : 0));
        n = FileAccessRead(buffer, 1, 11, b);
        gotB.append(buffer, static_cast<size_t>(n > 0 ? n : 0));
    }
    EXPECT_TRUE(gotA == content);
    EXPECT_TRUE(gotB == other);
    FileAccessClose(b);

    // The archive file shrinks under an open member: a read gives what arrives.
    FileHandle c = FileAccessOpen("data\\other.bin", 0, 1);
    // The offset of OTHER.BIN's data in the archive, so the cut below leaves exactly its first
    // 1000 bytes.
    uint32_t dataStart = writer.layout().data.at("OTHER.BIN");
    std::filesystem::resize_file(dir.path() + "/GAME/DATA.QZA", dataStart + 1000);
    std::vector<char> big(3000);
    // A stored member is read from the archive file at read time, so the shrunken file yields only
    // the 1000 bytes still present.
    EXPECT_EQ(FileAccessRead(big.data(), 1, 3000, c), 1000);
    EXPECT_TRUE(std::string(big.data(), 1000) == other.substr(0, 1000));
    EXPECT_EQ(FileAccessRead(big.data(), 1, 3000, c), 0);
    EXPECT_EQ(FileAccessTell(c), 1000);
    FileAccessClose(c);
    FileAccessClose(a);
}

// OpenArchiveCached returns the slot of an archive, reusing an open one by path, and adds a user
// on every call; ReleaseArchive takes one away.
TEST_F(ArchiveFileSetTest, CacheCountsUsers) {
    qztest::ArchiveWriter writer;
    writer.AddFile("A.BMP", "a");
    const std::string archive = writer.Build(qztest::ArchiveKey::First);
    Put("ONE.QZA", archive);
    Put("TWO.QZA", archive);
    int one = OpenArchiveCached("C:\\ONE.QZA", -1);
    ASSERT_GE(one, 0);
    EXPECT_EQ(OpenArchiveCached("C:\\ONE.QZA", -1), one);
    // The second argument names a slot to use; giving the slot the path is already in still adds
    // one user.
    EXPECT_EQ(OpenArchiveCached("C:\\ONE.QZA", one), one);
    EXPECT_EQ(GetArchiveTable()->archives[one]->userCount, 3);
    int two = OpenArchiveCached("C:\\TWO.QZA", -1);
    // A new path takes the next free slot.
    EXPECT_EQ(two, one + 1);
    EXPECT_EQ(OpenArchiveCached("C:\\MISSING.QZA", -1), -1);
    EXPECT_EQ(ReleaseArchive(two), 0);
    // A second release finds no user left and fails, as does a slot beyond the table.
    EXPECT_EQ(ReleaseArchive(two), -1);
    EXPECT_EQ(ReleaseArchive(500), -1);
    // Only TWO has no users, so only its slot is emptied.
    FreeUnusedArchives();
    EXPECT_EQ(GetArchiveTable()->archives[two], nullptr);
    ASSERT_NE(GetArchiveTable()->archives[one], nullptr);
    EXPECT_EQ(GetArchiveTable()->archiveCount, 1);
    for (int i = 0; i < 3; i++) ReleaseArchive(one);
    // All three users of ONE are gone, so the table ends empty and every block is freed.
    ReleaseUnusedArchives();
    EXPECT_EQ(GetArchiveTable()->archiveCount, 0);
    EXPECT_EQ(g_windowSystem.tracker.count, baseline);
}

// Fills every cache slot with a distinct archive; a further open fails while all are in use, and
// reuses the slot of one released archive.
TEST_F(ArchiveFileSetTest, FullCacheMakesRoomFromUnusedArchives) {
    qztest::ArchiveWriter writer;
    writer.AddFile("A.BMP", "a");
    const std::string archive = writer.Build(qztest::ArchiveKey::First);
    // kArchiveCacheSlots + 2 files, so names past the last slot, A512 among them, exist on disk.
    for (int i = 0; i <= kArchiveCacheSlots + 1; i++) Put("A" + std::to_string(i) + ".QZA", archive);
    for (int i = 0; i < kArchiveCacheSlots; i++)
        ASSERT_EQ(OpenArchiveCached(("C:\\A" + std::to_string(i) + ".QZA").c_str(), -1), i);
    EXPECT_EQ(OpenArchiveCached("C:\\A512.QZA", -1), -1);  // every one in use
    ReleaseArchive(7);
    // The released slot 7 is reused for the new archive, so the count stays at the number of
    // slots.
    EXPECT_EQ(OpenArchiveCached("C:\\A512.QZA", -1), 7);
    EXPECT_EQ(GetArchiveTable()->archiveCount, kArchiveCacheSlots);
    for (int i = 0; i < kArchiveCacheSlots; i++) ReleaseArchive(i);
    FreeUnusedArchives();
    EXPECT_EQ(g_windowSystem.tracker.count, baseline);
}

// ---- damaged archives ----------------------------------------------------------------------

struct DamageCase {
    // Names the single field the case damages.
    const char* name;
    bool archiveFound;  // false: the archive is "not found" and the plain file opens
    // Edits the unscrambled image in place, using the writer's layout to find the offsets of
    // records and fields.
    std::function<void(std::string*, const qztest::ArchiveLayout&)> damage;
};

// Each case damages one field of a fresh archive; a damaged header or table makes the archive
// count as missing, while a damaged record or member leaves the archive found but the member
// unopenable, and nothing may be left open or allocated.
TEST_F(ArchiveFileSetTest, DamagedArchivesFailCleanly) {
    Enter("GAME");
    Put("GAME/DATA/IMG/A.BMP", "plain");
    using L = qztest::ArchiveLayout;
    // Near the top of the 32-bit range, so an offset plus a size wraps round.
    const uint32_t kHuge = 0xFFFFFFF0u;
    const DamageCase cases[] = {
        {"table block past the end", false, [](std::string* i, const L& l) { qztest::Put32(i, 4, l.tableSize + 1); }},
        {"table offset past the end", false, [=](std::string* i, const L&) { qztest::Put32(i, 12, kHuge); }},
        {"table offset plus size wraps", false,
         [](std::string* i, const L&) { qztest::Put32(i, 4, 0xFFFFFFFFu); }},
        {"file table outside the block", false, [](std::string* i, const L& l) { qztest::Put32(i, 16, l.tableSize + 1); }},
        {"directory table outside the block", false,
         [](std::string* i, const L& l) { qztest::Put32(i, 20, l.tableSize + 4); }},
        {"root record cut by the block's end", true,
         [](std::string* i, const L& l) { qztest::Put32(i, 20, l.tableSize - 8); }},
        {"directory record outside the block", true,
         [=](std::string* i, const L& l) { qztest::Put32(i, l.entry.at("IMG") + 32, kHuge); }},
        {"entry count past the block", true,
         [](std::string* i, const L& l) { qztest::Put32(i, l.dirRecord.at("IMG") + 8, 0x10000000u); }},
        {"first entry past the block", true,
         [=](std::string* i, const L& l) { qztest::Put32(i, l.dirRecord.at("IMG") + 12, kHuge); }},
        {"name record outside the block", true,
         [=](std::string* i, const L& l) { qztest::Put32(i, l.entry.at("IMG\\A.BMP"), kHuge); }},
        {"name length past the block", true,
         [](std::string* i, const L& l) { qztest::Put16(i, l.nameRecord.at("IMG\\A.BMP"), 0xFFFF); }},
        {"member data past the end", true,
         [=](std::string* i, const L& l) { qztest::Put32(i, l.entry.at("IMG\\A.BMP") + 32, kHuge); }},
        {"plain size past the end", true,
         [](std::string* i, const L& l) { qztest::Put32(i, l.entry.at("IMG\\A.BMP") + 36, 0x7FFFFFF0u); }},
        {"plain size above INT_MAX", true,
         [](std::string* i, const L& l) { qztest::Put32(i, l.entry.at("IMG\\A.BMP") + 36, 0x90000000u); }},
        {"compressed size past the end", true,
         [](std::string* i, const L& l) { qztest::Put32(i, l.entry.at("IMG\\A.BMP") + 40, 0x7FFFFFF0u); }},
        {"compressed size below 9", true, [](std::string* i, const L& l) { qztest::Put32(i, l.entry.at("IMG\\A.BMP") + 40, 8); }},
        {"block size differs from the entry", true,
         [](std::string* i, const L& l) {
             // Offset 40 in an entry is its compressed size; one less than the block really holds
             // must be refused.
             uint32_t at = l.entry.at("IMG\\A.BMP") + 40;
             qztest::Put32(i, at, qztest::Get32(*i, at) - 1);
         }},
        {"plain size differs from the block", true,
         [](std::string* i, const L& l) { qztest::Put32(i, l.entry.at("IMG\\A.BMP") + 36, 5000); }},
        {"block's own plain size differs", true,
         [](std::string* i, const L& l) { qztest::Put32(i, l.data.at("IMG\\A.BMP"), 5000); }},
        {"block's first match reaches before the start", true,
         [](std::string* i, const L& l) {
             // An escape, the code of a 4-byte match with a one-byte distance, distance 256.
             size_t at = l.data.at("IMG\\A.BMP");
             // Byte 8 of a block is its escape; writing it at byte 9 starts a match token right
             // after the header.
             char escape = (*i)[at + 8];
             (*i)[at + 9] = escape;
             (*i)[at + 10] = static_cast<uint8_t>(escape) == 0 ? 1 : 0;
             (*i)[at + 11] = '\xFF';
         }},
    };
    // Each case builds its archive from scratch, so damage never carries over.
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        qztest::ArchiveWriter writer;
        writer.AddFile("IMG\\A.BMP", Mixed(4000, 6), true);
        writer.AddFile("IMG\\B.BMP", "b");
        std::string image = writer.Image();
        c.damage(&image, writer.layout());
        Put("GAME/DATA.QZA", qztest::ArchiveWriter::Scramble(image, qztest::ArchiveKey::First));
        ClearArchiveTable();
        // A found archive hides its directory, so a failed member gives no file at all instead of
        // the plain one.
        EXPECT_EQ(Slurp("data\\img\\a.bmp"), c.archiveFound ? "<none>" : "plain");
        // fileCount 0: the failed open left nothing in the open-file table.
        EXPECT_EQ(GetArchiveTable()->fileCount, 0);
        FreeUnusedArchives();
        EXPECT_EQ(g_windowSystem.tracker.count, baseline);
    }
}

// Each damaged block from the LZ tests is stored as a member with its declared plain size; the
// open must fail whether the header or the body is refused, and free all it took.
TEST_F(ArchiveFileSetTest, DamagedBlocksFailTheMemberOpen) {
    Enter("GAME");
    for (const DamagedBlock& c : DamagedBlocks()) {
        SCOPED_TRACE(c.name);
        qztest::ArchiveWriter writer;
        writer.AddBlockFile("A.BIN", c.plainSize, c.block);
        Put("GAME/DATA.QZA", writer.Build(qztest::ArchiveKey::First));
        ClearArchiveTable();
        EXPECT_EQ(Slurp("data\\a.bin"), "<none>");
        FreeUnusedArchives();
        EXPECT_EQ(g_windowSystem.tracker.count, baseline);
    }
}

// Fails each of the open's allocations in turn and checks that nothing is left allocated or held.
TEST_F(ArchiveFileSetTest, AllocationFailuresFailTheOpen) {
    Enter("GAME");
    qztest::ArchiveWriter writer;
    writer.AddFile("A.BIN", Mixed(3000, 8), true);
    Put("GAME/DATA.QZA", writer.Build(qztest::ArchiveKey::First));
    ASSERT_NE(Slurp("data\\a.bin"), "<none>");  // cached and remembered from now on
    // The block count with the archive cached; after each failed open it must return to exactly
    // this.
    const int cached = g_windowSystem.tracker.count;
    StartLog();
    // The open takes the slot's record, the plain copy, then the compressed block.
    for (int nth = 1; nth <= 3; nth++) {
        SCOPED_TRACE(nth);
        ptest::TakeDebugOutput();
        // Makes the nth heap allocation fail, so nth picks the step of the open that fails.
        ptest::FailCall("HeapAlloc", nth);
        EXPECT_EQ(FileAccessOpen("data\\a.bin", 0, 1), 0u);
        EXPECT_EQ(g_windowSystem.tracker.count, cached);
        // The failed open handed its user of the cached archive back.
        EXPECT_EQ(GetArchiveTable()->archives[0]->userCount, 0);
        if (nth == 1) {
            // The allocator dumps the live blocks first.
            EXPECT_NE(ptest::TakeDebugOutput().find("ファイルの情報を格納するメモリの確保に失敗しました\r\n"), std::string::npos);
        }
    }
    // With the faults cleared, the same open succeeds, so the failures above came only from the
    // forced allocation faults.
    ptest::ClearFaults();
    EXPECT_EQ(Slurp("data\\a.bin"), Mixed(3000, 8));
}

// Damaged parent links are met only by ".." inside an archive, which the file set never
// passes (absolute paths have no "..").
TEST_F(ArchiveFileSetTest, DamagedParentLinkFailsTheMove) {
    // Drives the archive state directly: the parent link of IMG\SUB is damaged, so only moving up
    // from there meets it.
    qztest::ArchiveWriter writer;
    writer.AddFile("IMG\\SUB\\A.BMP", "a");
    std::string image = writer.Image();
    // Offset 4 of a directory record is its parent link, set far outside the table.
    qztest::Put32(&image, writer.layout().dirRecord.at("IMG\\SUB") + 4, 0xFFFFFFF0u);
    Put("DATA.QZA", qztest::ArchiveWriter::Scramble(image, qztest::ArchiveKey::First));
    ArchiveState state;
    ClearArchiveState(&state);
    // The archive is opened outside the file set, with its own state and no cache.
    ASSERT_EQ(OpenArchiveFile(&state, "C:\\DATA.QZA", nullptr), 0);
    // Moving down follows only child links, so the damage is not yet met.
    EXPECT_EQ(ChangeArchiveDirectory(&state, "IMG\\SUB", 1, nullptr), 0);
    EXPECT_EQ(ChangeArchiveDirectory(&state, "..", 1, nullptr), -1);
    // "\" jumps straight to the root without following a parent link.
    EXPECT_EQ(ChangeArchiveDirectory(&state, "\\", 1, nullptr), 0);
    EXPECT_EQ(ChangeArchiveDirectory(&state, "..", 1, nullptr), -1);  // the root has no parent
    // A path through a missing directory fails, and the current directory stays where it was
    // before the call.
    EXPECT_EQ(ChangeArchiveDirectory(&state, "IMG\\NONE\\X", 1, nullptr), -1);
    EXPECT_EQ(state.currentDir, 0u);  // put back
    // A name with a leading backslash is found from the root, whatever the current directory.
    EXPECT_NE(FindArchiveFileEntry(&state, "\\IMG\\SUB\\A.BMP"), nullptr);
    // A directory is not a file entry, so the lookup gives null.
    EXPECT_EQ(FindArchiveFileEntry(&state, "IMG\\SUB"), nullptr);
    // Closes the state opened above, so no block stays allocated.
    CloseArchiveState(&state);
}

}  // namespace

}  // namespace QzArchive_test
