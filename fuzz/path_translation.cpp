// Path translation on arbitrary bytes: parsing and converting a Windows name, resolving
// it against the file system (read-only: stat and directory reads), and showing a
// Linux path on drive C:. Looks for crashes and broken invariants.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kernel/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);

    kernel::ParsedPath parsed;
    if (kernel::ParsePath(bytes, &parsed) == 0) {
        for (const std::string& part : parsed.parts)
            if (part.empty() || part.find('/') != std::string::npos || part.find('\0') != std::string::npos) std::abort();
        std::string linuxPath = kernel::LinuxPathOf(parsed);
        if (linuxPath.empty() || (parsed.absolute && linuxPath[0] != '/')) std::abort();
    }

    kernel::ResolvedPath resolved;
    if (kernel::ResolvePath(bytes.c_str(), &resolved) == 0 && resolved.path.empty()) std::abort();

    // The other direction takes any bytes a Linux name may hold, and its result leads back
    // to exactly those bytes (empty components aside, which name nothing).
    std::string shown = kernel::DrivePathOf("/" + bytes);
    if (shown.compare(0, 3, "C:\\") != 0) std::abort();
    if (bytes.find('\0') == std::string::npos) {
        std::string expected;
        for (size_t at = 0; at <= bytes.size();) {
            size_t slash = std::min(bytes.find('/', at), bytes.size());
            if (slash > at) expected += "/" + bytes.substr(at, slash - at);
            at = slash + 1;
        }
        if (expected.empty()) expected = "/";
        kernel::ParsedPath back;
        if (kernel::ParsePath(shown, &back) != 0 || kernel::LinuxPathOf(back) != expected) std::abort();
        // Made readable, it is the Linux path's own bytes on drive C:, every separator kept.
        std::string readable = "C:\\" + bytes;
        std::replace(readable.begin(), readable.end(), '/', '\\');
        if (kernel::ReadableFormOf(shown) != readable) std::abort();
    }
    return 0;
}
