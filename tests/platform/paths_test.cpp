// Path translation without the file system: how a CP932 name splits and converts, and
// how a Linux path reads on drive C:.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "kernel/paths.h"

namespace paths_test {

namespace {

std::string U8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

TEST(PathTranslation, SplitsShiftJisAwareAndConverts) {
    const struct {
        std::string name;
        DWORD error;
        bool absolute;
        std::vector<std::string> parts;  // UTF-8
        bool trailing;
    } cases[] = {
        {"a\\b/c", 0, false, {"a", "b", "c"}, false},
        {"C:\\", 0, true, {}, false},
        {"c:", 0, false, {}, false},
        {"C:data\\x", 0, false, {"data", "x"}, false},
        {"\\\\a//b\\", 0, true, {"a", "b"}, true},
        // 0x5C and 0x7C as second bytes belong to their characters.
        {"\x83\x5C\x95\x5C\\x", 0, false, {U8(u8"ソ表"), "x"}, false},
        {"\x81\x7C", 0, false, {U8(u8"－")}, false},  // U+FF0D, as CP932 maps it
        {"\xB1\xB2", 0, false, {U8(u8"ｱｲ")}, false},  // single-byte katakana
        {"..\\.\\a", 0, false, {"..", ".", "a"}, false},
        {"D:\\a", ERROR_PATH_NOT_FOUND, false, {}, false},
        {"z:", ERROR_PATH_NOT_FOUND, false, {}, false},
        {"", ERROR_PATH_NOT_FOUND, false, {}, false},
        {"a\x83", ERROR_INVALID_NAME, false, {}, false},      // a lead byte at the end
        {"a\xFD", ERROR_INVALID_NAME, false, {}, false},      // not a CP932 character
        {"a|b", ERROR_INVALID_NAME, false, {}, false},
        {"a\\b:c", ERROR_INVALID_NAME, false, {}, false},
        {"a*", ERROR_INVALID_NAME, false, {}, false},
        {std::string("a\tb"), ERROR_INVALID_NAME, false, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.name));
        kernel::ParsedPath parsed;
        EXPECT_EQ(kernel::ParsePath(c.name, &parsed), c.error);
        if (c.error != 0) continue;
        EXPECT_EQ(parsed.absolute, c.absolute);
        EXPECT_EQ(parsed.parts, c.parts);
        EXPECT_EQ(parsed.trailingSeparator, c.trailing);
    }
}

TEST(PathTranslation, LinuxPathsReadOnDriveC) {
    const struct {
        std::string linuxPath;
        std::string shown;  // CP932
    } cases[] = {
        {"/", "C:\\"},
        {"/home/user", "C:\\home\\user"},
        {U8(u8"/ソ表/x"), "C:\\\x83\x5C\x95\x5C\\x"},
        // Bytes without a Windows spelling are escaped, each as '?' and two hex digits.
        {U8(u8"/a☃b"), "C:\\a?E2?98?83b"},  // not in CP932
        {"/bad\xFF", "C:\\bad?FF"},            // not UTF-8
        {U8(u8"/home/andré"), "C:\\home\\andr?C3?A9"},
        {"/games:old/a*b/back\\slash", "C:\\games?3Aold\\a?2Ab\\back?5Cslash"},
        {U8(u8"/ソé"), "C:\\\x83\x5C?C3?A9"},  // only what CP932 lacks
        {U8(u8"/¥"), "C:\\?C2?A5"},  // CP932 has it only as 0x5C, which reads back as '\\'
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.linuxPath));
        EXPECT_EQ(kernel::DrivePathOf(c.linuxPath), c.shown);
    }
}

// The shown form of a Linux folder leads back to exactly that folder, whatever bytes its
// name holds: every byte but '/' and NUL, letters CP932 lacks or maps to another
// character, broken UTF-8. Hex digits read in either case, as a name made upper case has
// them; names in the escaped form that the folder's spelling would not be stay invalid.
TEST(PathTranslation, ShownFoldersReadBackExactly) {
    std::string everyByte;
    for (int c = 1; c < 256; ++c)
        if (c != '/') everyByte += static_cast<char>(c);
    std::vector<std::string> names = {
        everyByte, U8(u8"andré"), "a:b", "?", "a?3Ab", U8(u8"〜"), U8(u8"～"), U8(u8"‖"), U8(u8"∥"), U8(u8"‾"),
        U8(u8"ｱゲーム☃"), "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80", "\xE3\x83", "\x83\x5C", ". ", "..."};
    // A fixed series of short names drawn from bytes that matter here.
    const std::string pool =
        "aZ.?:\\|* \x7F\x80\x83\x5C\xA5\xC2\xC3\xA9\xE2\x80\x94\xE3\x82\xB2\xEF\xBD\xB1\xFF";
    unsigned seed = 12345;
    for (int n = 0; n < 3000; ++n) {
        std::string name;
        const int length = 1 + static_cast<int>((seed >> 8) % 6);
        for (int i = 0; i < length; ++i) {
            seed = seed * 1103515245u + 12345u;
            name += pool[(seed >> 16) % pool.size()];
        }
        if (name != "." && name != "..") names.push_back(name);
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(testing::PrintToString(name));
        const std::string shown = kernel::DrivePathOf("/x/" + name + "/y");
        kernel::ParsedPath parsed;
        ASSERT_EQ(kernel::ParsePath(shown, &parsed), 0u) << shown;
        EXPECT_EQ(parsed.parts, (std::vector<std::string>{"x", name, "y"})) << shown;
        EXPECT_EQ(kernel::LinuxPathOf(parsed), "/x/" + name + "/y");
        EXPECT_EQ(kernel::ReadableFormOf(shown), "C:\\x\\" + name + "\\y") << "a person reads the name itself";
    }

    const struct {
        std::string name;
        DWORD error;
        std::vector<std::string> parts;  // UTF-8
    } cases[] = {
        {"C:\\a?3ab\\andr?c3?a9", 0, {"a:b", U8(u8"andré")}},
        {"ANDR?C3?A9\\X", 0, {U8(u8"ANDRé"), "X"}},
        {"?3F", 0, {"?"}},
        {"a?3A", 0, {"a:"}},
        {"?41", ERROR_INVALID_NAME, {}},           // "A" is spelled as it is
        {"?E3?82?B2", ERROR_INVALID_NAME, {}},     // "ゲ" is spelled in CP932
        {"a?3Ab:c", ERROR_INVALID_NAME, {}},       // a refused character beside an escape
        {"a?2F", ERROR_INVALID_NAME, {}},          // '/' inside a name
        {"a?00", ERROR_INVALID_NAME, {}},
        {"a?3", ERROR_INVALID_NAME, {}},
        {"a?", ERROR_INVALID_NAME, {}},
        {"a?G0", ERROR_INVALID_NAME, {}},
        {"\x83?3A", ERROR_INVALID_NAME, {}},      // a lead byte takes the escape's '?'
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.name));
        kernel::ParsedPath parsed;
        EXPECT_EQ(kernel::ParsePath(c.name, &parsed), c.error);
        if (c.error == 0) {
            EXPECT_EQ(parsed.parts, c.parts);
        }
    }
}

}  // namespace

}  // namespace paths_test
