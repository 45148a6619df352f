// kernel/paths.h: Windows path names (CP932 bytes) to Linux paths (UTF-8), for every
// platform call that takes a file or folder name (files, the current directory, and
// later temporary files, archives and movies).
//
// Rules:
// - "\" and "/" both separate; they are found Shift-JIS-aware, so the 0x5C second byte
//   of a character such as 0x83 0x5C is part of the name.
// - "C:" is the Linux root (or the folder a test mapped it to): "C:\a" is "/a", "\a" is
//   "/a", "C:a" and "a" are relative to the current directory. Any other drive letter
//   names nothing (ERROR_PATH_NOT_FOUND).
// - A component not found exactly is matched ASCII-case-insensitively; of several
//   matches the first in byte order wins.
// - Characters Windows refuses in names (control characters and :*?"<>|) make the name
//   invalid (ERROR_INVALID_NAME); so do bytes that are not CP932 characters.
// - A Linux file or folder may be named with bytes that have no Windows spelling (UTF-8
//   letters CP932 lacks, bytes that are not UTF-8, ':' and the other refused characters,
//   '\'). Such a name is shown (the current and the temporary folder, dropped files) with
//   those bytes as escapes: '?' and the byte in two hex digits, so "andr\xC3\xA9" reads
//   "andr?C3?A9" and "a:b" reads "a?3Ab". Every other character stays as its CP932 form.
//   A component in that form reads back as the exact bytes it stands for (its hex digits
//   in either case), but only where it names an existing entry (a folder, or a file as
//   the last component) and is the one spelling DrivePathOf gives those bytes: a name the
//   program makes up itself, a file or a folder to create, stays invalid, as the rule
//   above says.
// Any thread. A lookup costs one stat() when the name exists as written, two when only
// its last component is missing; only then is a folder read, and the listing of a folder
// left unmodified is kept for the next lookup.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/win32.h"

namespace kernel {

struct ParsedPath {
    bool absolute = false;           // starts at the drive root
    std::vector<std::string> parts;  // UTF-8 components, "." and ".." kept as written
    bool trailingSeparator = false;  // the name ended in "\" or "/"
    // Empty when no component is in the escaped form; else one entry per part, true where
    // it is: such a part may only name an existing folder, or an existing file as the last
    // part (ResolvePath checks).
    std::vector<bool> escaped;
};

// Splits and converts a CP932 path without touching the file system. Returns 0, or
// ERROR_PATH_NOT_FOUND (empty name, another drive) or ERROR_INVALID_NAME (bytes that
// are not CP932 characters, refused characters, an escape DrivePathOf would not write).
DWORD ParsePath(std::string_view cp932, ParsedPath* out);

// The Linux path the components spell: "/a/b", "a/b", "/" or ".".
std::string LinuxPathOf(const ParsedPath& parsed);

struct ResolvedPath {
    std::string path;          // the Linux path to use: the existing variant when found
    bool exists = false;       // an entry of this name exists (exactly or in another case)
    bool isDirectory = false;  // that entry is a folder
    bool trailingSeparator = false;  // the name ended in a separator: only a folder fits
};

// Finds what a CP932 path names. Returns 0 with `exists` false when only the last
// component is missing (`path` then spells it as written, for creating it), or the
// error when the path can name nothing: ERROR_PATH_NOT_FOUND for a missing folder on
// the way, ERROR_INVALID_NAME for an escaped component that names nothing existing (or a
// file on the way), and ParsePath's errors.
DWORD ResolvePath(const char* cp932, ResolvedPath* out);

// The "C:\..." form of an absolute Linux path, in CP932, with the escapes above where a
// component has no Windows spelling: ResolvePath of the result (and of any name below it)
// reaches exactly that Linux path, for every byte a Linux name may hold. A path made only
// of ASCII without refused characters costs no conversion; another is converted once per
// thread until it changes.
std::string DrivePathOf(std::string_view linuxAbsolute);

// The Windows spelling of any Linux path: DrivePathOf for an absolute one, a relative one's
// components spelled alike and joined by '\'.
std::string SpellingOf(std::string_view linuxPath);

// A CP932 path as the person running the program reads it, in UTF-8: a component in the
// escaped form becomes the bytes it stands for, any other its UTF-8 (what CP932 does not
// define, '?'); the drive and the separators stay. Nothing is looked up.
std::string ReadableFormOf(std::string_view cp932);

// The Windows error for an errno of a file operation.
DWORD ErrorFromErrno(int error);

}  // namespace kernel
