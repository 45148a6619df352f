// kernel/paths.cpp: CP932 Windows paths to Linux paths, with the drive, the two
// separators and the case-insensitive fallback (rules in kernel/paths.h). Any thread.
#include "kernel/paths.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <mutex>
#include <sys/stat.h>
#include <unordered_map>

#include "kernel/filecontrols.h"
#include "kernel/text.h"

namespace kernel {
namespace {

bool IsSeparator(unsigned char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

unsigned char FoldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Characters Windows refuses in a name. Only single-byte characters are checked: the
// second byte of a Shift-JIS character may be 0x7C ('|') and is part of the name.
bool IsRefusedInName(unsigned char c) { return c < 0x20 || std::strchr(":*?\"<>|", c) != nullptr; }

// ---- escaped spellings (rules in kernel/paths.h) -------------------------------------

constexpr char kEscape = '?';

// A single byte of a Linux name that its Windows spelling escapes: what Windows refuses
// ('?', the escape itself, among it) and '\\', which separates there.
bool NeedsEscape(unsigned char c) { return c == '\\' || IsRefusedInName(c); }

void AppendEscape(unsigned char byte, std::string* out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out->push_back(kEscape);
    out->push_back(kHex[byte >> 4]);
    out->push_back(kHex[byte & 0x0F]);
}

int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The length of the well-formed UTF-8 sequence at p (1 for ASCII), or 0.
size_t Utf8Length(const unsigned char* p, size_t left) {
    size_t length = p[0] < 0x80 ? 1 : p[0] >= 0xC2 && p[0] <= 0xDF ? 2 : p[0] >= 0xE0 && p[0] <= 0xEF ? 3
                                  : p[0] >= 0xF0 && p[0] <= 0xF4 ? 4 : 0;
    if (length == 0 || length > left) return 0;
    for (size_t i = 1; i < length; ++i)
        if ((p[i] & 0xC0) != 0x80) return 0;
    return length;
}

// UTF-8 text whose CP932 form reads back as exactly the same text.
bool ConvertsExactly(std::string_view utf8, std::string* cp932) {
    *cp932 = Utf8ToCp932(utf8);
    std::string back;
    return Cp932ToUtf8Strict(*cp932, &back) && back == utf8;
}

// Appends the Windows spelling of one Linux name component: its CP932 form, but for the
// characters that have none that reads back exactly, whose bytes are escaped.
void AppendSpelling(std::string_view name, std::string* out) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
    bool asciiToEscape = false;
    for (unsigned char c : name) asciiToEscape |= NeedsEscape(c);
    std::string cp932;
    // Most names convert whole: the conversion keeps no state, so that is the same as
    // converting character by character.
    if (!asciiToEscape && ConvertsExactly(name, &cp932)) {
        out->append(cp932);
        return;
    }
    for (size_t at = 0; at < name.size();) {
        size_t length = Utf8Length(bytes + at, name.size() - at);
        if (length == 1 && !NeedsEscape(bytes[at])) {
            out->push_back(name[at]);
        } else if (length > 1 && ConvertsExactly(name.substr(at, length), &cp932)) {
            out->append(cp932);
        } else {
            if (length == 0) length = 1;
            for (size_t i = 0; i < length; ++i) AppendEscape(bytes[at + i], out);
        }
        at += length;
    }
}

// Appends the Windows spelling of a Linux path's components, '/' becoming '\\'.
void AppendPathSpelling(std::string_view path, std::string* out) {
    for (size_t at = 0; at <= path.size();) {
        size_t slash = path.find('/', at);
        if (slash == std::string_view::npos) slash = path.size();
        AppendSpelling(path.substr(at, slash - at), out);
        if (slash < path.size()) *out += '\\';
        at = slash + 1;
    }
}

// The Linux bytes an escaped component stands for: its escapes as bytes, everything else
// as its UTF-8. False when it is not the spelling AppendSpelling gives those bytes (hex
// digits aside, which may come in either case: a name made upper case still reads), or
// when it would put '/' or NUL into a name.
bool ReadEscapedComponent(std::string_view cp932, std::string* utf8) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(cp932.data());
    std::string normalized;  // the component with its hex digits in upper case
    std::string converted;
    utf8->clear();
    size_t literal = 0;  // start of the run of characters since the last escape
    auto takeLiteral = [&](size_t end) {
        if (end == literal) return true;
        if (!Cp932ToUtf8Strict(cp932.substr(literal, end - literal), &converted)) return false;
        utf8->append(converted);
        return true;
    };
    size_t at = 0;
    while (at < cp932.size()) {
        if (IsSjisLeadByte(bytes[at])) {
            at += 2;
            continue;
        }
        if (bytes[at] != kEscape) {
            ++at;
            continue;
        }
        if (at + 2 >= cp932.size() || !takeLiteral(at)) return false;
        const int high = HexValue(bytes[at + 1]), low = HexValue(bytes[at + 2]);
        if (high < 0 || low < 0) return false;
        const auto byte = static_cast<unsigned char>(high * 16 + low);
        if (byte == 0 || byte == '/') return false;
        normalized.append(cp932.substr(literal, at - literal));
        AppendEscape(byte, &normalized);
        utf8->push_back(static_cast<char>(byte));
        at += 3;
        literal = at;
    }
    if (at > cp932.size() || !takeLiteral(cp932.size())) return false;
    normalized.append(cp932.substr(literal));
    std::string spelled;
    AppendSpelling(*utf8, &spelled);
    return spelled == normalized;
}

// Case-folded names of one folder, each with its first variant in byte order.
struct Listing {
    dev_t device;
    ino_t inode;
    timespec modified;
    timespec changed;
    std::unordered_map<std::string, std::string> firstByFolded;
};

// Only ASCII letters fold: UTF-8 multibyte sequences are all bytes >= 0x80, so folding
// byte by byte leaves them as they are.
std::string FoldName(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) c = static_cast<char>(FoldAscii(static_cast<unsigned char>(c)));
    return folded;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool ReadListing(const std::string& folder, Listing* listing) {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return false;
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        auto [it, added] = listing->firstByFolded.try_emplace(FoldName(name), name);
        if (!added && name < std::string_view(it->second)) it->second = name;
    }
    closedir(dir);
    return true;
}

bool EqualsFolded(std::string_view name, std::string_view folded) {
    if (name.size() != folded.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (FoldAscii(static_cast<unsigned char>(name[i])) != static_cast<unsigned char>(folded[i])) return false;
    return true;
}

// The first entry in byte order that folds to `folded`, read from the folder itself:
// for a folder whose listing would not be kept, nothing else is worth building.
bool ScanForVariant(const std::string& folder, std::string_view folded, std::string* variant) {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return false;
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == ".." || !EqualsFolded(name, folded)) continue;
        if (!found || name < std::string_view(*variant)) *variant = name;
        found = true;
    }
    closedir(dir);
    return found;
}

// Folders whose listing is known. A folder's modification and change times move with
// every entry added, removed or renamed, so a listing stays valid while they stand.
// Only folders not modified for a while before the listing was read are kept: the file
// system stamps times from a coarse clock (a tick of at most 10 ms, rounded down to the
// file system's own step: whole seconds, two on FAT, 10 ms on exFAT, finer elsewhere),
// and a change within the same tick as the listing would go unseen; a change after a
// settled time always gives a new modification time. A stamp with a fraction of a
// second comes from a file system that keeps fractions, whose tick and step stay well
// below the short wait; a whole-second stamp waits the long one. A folder such as /tmp,
// changed every second or so, is thus listed about once per change, not per look-up.
constexpr size_t kMaxListings = 64;
constexpr int64_t kSettledNanoseconds = 2'000'000'000;
constexpr int64_t kSettledFineNanoseconds = 50'000'000;
std::mutex g_listingLock;
std::vector<Listing> g_listings;  // guarded by g_listingLock

int64_t Nanoseconds(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// Whether a listing read from `listedAt` on can be kept for a folder modified at `modified`.
bool IsSettled(const timespec& modified, const timespec& listedAt) {
    const int64_t wait = modified.tv_nsec != 0 ? kSettledFineNanoseconds : kSettledNanoseconds;
    return Nanoseconds(modified) + wait < Nanoseconds(listedAt);
}

// The first entry of the folder in byte order that equals `name` ignoring ASCII case.
// `info` is the folder's stat().
bool FindCaseVariant(const std::string& folder, const struct stat& info, const std::string& name, std::string* variant) {
    std::string folded = FoldName(name);
    {
        std::lock_guard<std::mutex> hold(g_listingLock);
        for (const Listing& listing : g_listings) {
            if (listing.device != info.st_dev || listing.inode != info.st_ino) continue;
            if (!SameTime(listing.modified, info.st_mtim) || !SameTime(listing.changed, info.st_ctim)) break;
            auto it = listing.firstByFolded.find(folded);
            if (it == listing.firstByFolded.end()) return false;
            *variant = it->second;
            return true;
        }
    }
    // The time is taken before the folder is read: whatever changes after it stamps a
    // later time than a settled folder's.
    timespec listedAt;
    clock_gettime(CLOCK_REALTIME, &listedAt);
    if (!IsSettled(info.st_mtim, listedAt)) return ScanForVariant(folder, folded, variant);
    Listing listing{info.st_dev, info.st_ino, info.st_mtim, info.st_ctim, {}};
    if (!ReadListing(folder, &listing)) return false;
    auto it = listing.firstByFolded.find(folded);
    bool found = it != listing.firstByFolded.end();
    if (found) *variant = it->second;

    std::lock_guard<std::mutex> hold(g_listingLock);
    std::erase_if(g_listings, [&](const Listing& old) { return old.device == info.st_dev && old.inode == info.st_ino; });
    if (g_listings.size() >= kMaxListings) g_listings.erase(g_listings.begin());
    g_listings.push_back(std::move(listing));
    return found;
}

// Whether a kept listing of the folder (`info` its stat()) shows that no entry is `name`
// in any case. Without a listing nothing is known.
bool IsKnownAbsent(const struct stat& info, const std::string& name) {
    if (name == "." || name == "..") return false;
    const std::string folded = FoldName(name);
    std::lock_guard<std::mutex> hold(g_listingLock);
    for (const Listing& listing : g_listings) {
        if (listing.device != info.st_dev || listing.inode != info.st_ino) continue;
        if (!SameTime(listing.modified, info.st_mtim) || !SameTime(listing.changed, info.st_ctim)) return false;
        return !listing.firstByFolded.contains(folded);
    }
    return false;
}

// Finds the entry `part` of `folder` (a folder path ending in '/', or empty for the
// current one; `folderInfo` its stat()), exactly or as a case variant. Returns the
// entry's path with its stat(), or false with `error` 0 when it is missing.
// `missing` names a path already found missing, which is not asked for again.
bool FindEntry(const std::string& folder, const struct stat& folderInfo, const std::string& part,
               const std::string& missing, std::string* path, struct stat* info, DWORD* error) {
    *error = 0;
    *path = folder + part;
    // A name missing from a settled folder is answered without asking the file system:
    // a game asks for archives and companions that do not exist on every load.
    if (IsKnownAbsent(folderInfo, part)) return false;
    if (*path == missing) {
        errno = ENOENT;
    } else if (stat(path->c_str(), info) == 0) {
        return true;
    }
    if (errno != ENOENT) {
        *error = ErrorFromErrno(errno);
        return false;
    }
    std::string variant;
    if (part == "." || part == ".." || !FindCaseVariant(folder, folderInfo, part, &variant)) return false;
    *path = folder + variant;
    if (stat(path->c_str(), info) == 0) return true;
    // The variant went away between the listing and now.
    *path = folder + part;
    return false;
}

// The end of the component that starts at `start`: the next separator, or the end. A
// double-byte character is stepped over whole, since its trail byte may be a separator's.
// *escaped says whether the component holds kEscape, *refused whether it holds another
// byte no name may hold.
size_t ComponentEnd(const unsigned char* bytes, size_t length, size_t start, bool* escaped, bool* refused) {
    size_t stop = start;
    while (stop < length && !IsSeparator(bytes[stop])) {
        if (IsSjisLeadByte(bytes[stop]) && stop + 1 < length) {
            stop += 2;
            continue;
        }
        if (bytes[stop] == kEscape) *escaped = true;
        else *refused |= IsRefusedInName(bytes[stop]);
        ++stop;
    }
    return stop;
}

}  // namespace

DWORD ParsePath(std::string_view cp932, ParsedPath* out) {
    *out = ParsedPath();
    size_t end = cp932.find('\0');
    if (end != std::string_view::npos) cp932 = cp932.substr(0, end);
    if (cp932.empty()) return ERROR_PATH_NOT_FOUND;

    const auto* bytes = reinterpret_cast<const unsigned char*>(cp932.data());
    size_t length = cp932.size();
    size_t at = 0;
    if (length >= 2 && bytes[1] == ':' && IsAsciiLetter(bytes[0])) {
        if (FoldAscii(bytes[0]) != 'c') return ERROR_PATH_NOT_FOUND;
        at = 2;
    }
    out->absolute = at < length && IsSeparator(bytes[at]);

    std::string converted;
    size_t start = at;
    while (start <= length) {
        bool escaped = false, refused = false;
        const size_t stop = ComponentEnd(bytes, length, start, &escaped, &refused);
        if (stop > start) {
            if (refused) return ERROR_INVALID_NAME;
            const std::string_view part = cp932.substr(start, stop - start);
            if (escaped ? !ReadEscapedComponent(part, &converted) : !Cp932ToUtf8Strict(part, &converted))
                return ERROR_INVALID_NAME;
            if (escaped && out->escaped.empty()) out->escaped.assign(out->parts.size(), false);
            out->parts.push_back(converted);
            if (!out->escaped.empty()) out->escaped.push_back(escaped);
        }
        if (stop == length) {
            out->trailingSeparator = stop > at && IsSeparator(bytes[stop - 1]) && !out->parts.empty();
            break;
        }
        start = stop + 1;
    }
    return 0;
}

std::string LinuxPathOf(const ParsedPath& parsed) {
    // The drive root prefix is never empty, so only a relative path without parts is ".".
    if (!parsed.absolute && parsed.parts.empty()) return std::string(1, '.');
    std::string path = parsed.absolute ? DriveRootPrefix() : std::string();
    for (size_t i = 0; i < parsed.parts.size(); ++i) {
        if (i > 0) path += '/';
        path += parsed.parts[i];
    }
    return path;
}

DWORD ResolvePath(const char* cp932, ResolvedPath* out) {
    *out = ResolvedPath();
    if (cp932 == nullptr) return ERROR_PATH_NOT_FOUND;
    ParsedPath parsed;
    if (DWORD error = ParsePath(cp932, &parsed)) return error;
    out->trailingSeparator = parsed.trailingSeparator;

    // An escaped component stands only for an existing entry: a folder, or the file that
    // ends the path.
    auto isEscaped = [&parsed](size_t i) { return !parsed.escaped.empty() && parsed.escaped[i]; };

    // The name as written: one stat() answers the common case.
    struct stat info;
    std::string literal = LinuxPathOf(parsed);
    if (stat(literal.c_str(), &info) == 0) {
        // Every part before the last is a folder, or the name would not be found.
        out->path = std::move(literal);
        out->exists = true;
        out->isDirectory = S_ISDIR(info.st_mode);
        return 0;
    }
    if (errno != ENOENT && errno != ENOTDIR) return ErrorFromErrno(errno);

    // Something along the way differs. Most often only the last component does: try
    // the folder as written first, then walk from the start, falling back to a case
    // variant wherever the exact name is missing.
    // The name as written is known missing; so is its folder when that is the cause.
    std::string missing = errno == ENOENT ? literal : std::string();
    ParsedPath folderOnly = parsed;
    folderOnly.parts.pop_back();  // not empty: a path without components always exists
    std::string folder = LinuxPathOf(folderOnly);
    size_t first = parsed.parts.size() - 1;
    struct stat folderInfo;
    const bool folderFound = stat(folder.c_str(), &folderInfo) == 0;
    if (!folderFound || !S_ISDIR(folderInfo.st_mode)) {
        if (!folderFound && errno == ENOENT) missing = folder;
        first = 0;
        folderOnly.parts.clear();
        folder = LinuxPathOf(folderOnly);
        if (stat(folder.c_str(), &folderInfo) != 0) return ErrorFromErrno(errno);
    }
    // Entries are found as prefix + name: "" for the current folder.
    std::string prefix = folder == "." && !parsed.absolute ? "" : folder.back() == '/' ? folder : folder + "/";

    for (size_t i = first; i < parsed.parts.size(); ++i) {
        bool last = i + 1 == parsed.parts.size();
        std::string path;
        DWORD error = 0;
        if (!FindEntry(prefix, folderInfo, parsed.parts[i], missing, &path, &info, &error)) {
            if (error != 0) return error;
            if (isEscaped(i)) return ERROR_INVALID_NAME;
            if (!last) return ERROR_PATH_NOT_FOUND;
            out->path = std::move(path);
            return 0;
        }
        if (last) {
            out->path = std::move(path);
            out->exists = true;
            out->isDirectory = S_ISDIR(info.st_mode);
            return 0;
        }
        if (!S_ISDIR(info.st_mode)) return isEscaped(i) ? ERROR_INVALID_NAME : ERROR_PATH_NOT_FOUND;
        prefix = path + "/";
        folderInfo = info;
    }
    return ERROR_PATH_NOT_FOUND;  // not reached: the last component always returns
}

std::string DrivePathOf(std::string_view linuxAbsolute) {
    const std::string_view below = PathBelowDriveRoot(linuxAbsolute);
    bool plain = true;
    for (unsigned char c : below) plain &= c < 0x80 && !NeedsEscape(c);
    std::string path = "C:";
    if (plain) {
        path += below;
        for (size_t i = 2; i < path.size(); ++i)
            if (path[i] == '/') path[i] = '\\';
    } else {
        // The current folder is asked for again and again (every full name the library
        // makes): its spelling is kept per thread.
        thread_local std::string lastBelow, lastSpelled;
        if (below != lastBelow) {
            std::string spelled;
            AppendPathSpelling(below, &spelled);
            lastBelow.assign(below);
            lastSpelled = std::move(spelled);
        }
        path += lastSpelled;
    }
    if (path.size() == 2) path += '\\';
    return path;
}

std::string SpellingOf(std::string_view linuxPath) {
    if (!linuxPath.empty() && linuxPath[0] == '/') return DrivePathOf(linuxPath);
    std::string spelled;
    if (!linuxPath.empty()) AppendPathSpelling(linuxPath, &spelled);
    return spelled;
}

std::string ReadableFormOf(std::string_view cp932) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(cp932.data());
    const size_t length = cp932.size();
    std::string readable, component;
    size_t start = 0;
    // The drive is no part of a name.
    if (length >= 2 && bytes[1] == ':' && IsAsciiLetter(bytes[0])) {
        readable.append(cp932.substr(0, 2));
        start = 2;
    }
    for (;;) {
        bool escaped = false, refused = false;
        const size_t stop = ComponentEnd(bytes, length, start, &escaped, &refused);
        const std::string_view part = cp932.substr(start, stop - start);
        if (!escaped || !ReadEscapedComponent(part, &component)) component = Cp932ToUtf8(part);
        readable += component;
        if (stop == length) return readable;
        readable.push_back(cp932[stop]);
        start = stop + 1;
    }
}

DWORD ErrorFromErrno(int error) {
    switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return ERROR_PATH_NOT_FOUND;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_ACCESS_DENIED;
    }
}

}  // namespace kernel
