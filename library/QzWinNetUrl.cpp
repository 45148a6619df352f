// QzWinNetUrl.cpp: URL splitting, request forming, URL encoding and progress texts.
// Every output is bounded by kHttpUrlTextSize: a URL whose parts do not fit fails
// instead of writing past the caller's buffers.
#include "QzWinNetUrl.h"

#include <cstdio>
#include <cstring>

#include "QzUseCLib.h"
#include "QzWinState.h"

// Proxy setting read by ResolveHttpUrl: an empty hostName turns proxying off even when proxyFlag
// is 1.
HttpProxySetting g_httpProxy;

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Copies n bytes and a terminator; false (nothing written) when that does not fit.
bool CopyPart(char* out, const char* from, size_t n) {
    // The "+ 1" reserves the terminator, so a part of exactly kHttpUrlTextSize bytes is refused.
    if (n + 1 > static_cast<size_t>(kHttpUrlTextSize)) return false;
    std::memcpy(out, from, n);
    out[n] = '\0';
    return true;
}

// Letters, digits and ". _ - *" always pass unescaped; '/', ':' and '%' pass in every mode but 1,
// so in those modes existing %XX escapes are not escaped again.
bool IsKept(unsigned char c, int mode) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    if (c == '.' || c == '_' || c == '-' || c == '*') return true;
    if (c == '/' || c == ':' || c == '%') return mode != 1;
    return false;
}

// Only mode 0 escapes a double-byte character as one unit.
bool PairsDoubleBytes(int mode) { return mode == 0; }

// The exact length EncodeUrlText gives (double-byte pairs recognised as it does).
int EncodedLength(const char* text, int mode) {
    int length = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == ' ' || IsKept(c, mode)) {
            length += 1;
        } else if (PairsDoubleBytes(mode) && IsDoubleByteLeadChar(p, g_windowSystem.codePageMode) && p[1] != '\0') {
            length += 6;
            ++p;
        } else {
            length += 3;
        }
    }
    return length;
}

// Writes exactly three bytes and no terminator, e.g. 0x2F gives "%2F".
void WriteEscape(char* at, unsigned char c) {
    at[0] = '%';
    at[1] = kHexDigits[c >> 4];
    at[2] = kHexDigits[c & 15];
}

}  // namespace

// Null outputs are pointed at local scratch, so a caller may ask for any subset of host, path,
// file name and port.
int ParseHttpUrl(const char* url, char* host, char* path, char* fileName, int* port) {
    char scratchHost[kHttpUrlTextSize], scratchPath[kHttpUrlTextSize], scratchFile[kHttpUrlTextSize];
    int scratchPort;
    if (host == nullptr) host = scratchHost;
    if (path == nullptr) path = scratchPath;
    if (fileName == nullptr) fileName = scratchFile;
    if (port == nullptr) port = &scratchPort;

    // Whatever comes before the first "//" is ignored, so the scheme is never checked.
    const char* slashes = std::strstr(url, "//");
    if (slashes == nullptr) return -1;
    const char* hostStart = slashes + 2;
    const char* pathStart = FindFirstChar(hostStart, '/');
    if (pathStart != nullptr) {
        if (!CopyPart(host, hostStart, static_cast<size_t>(pathStart - hostStart))) return -1;
        if (!CopyPart(path, pathStart, std::strlen(pathStart))) return -1;
    } else {
        if (!CopyPart(host, hostStart, std::strlen(hostStart))) return -1;
        CopyPart(path, "/", 1);
    }

    // "h:8080" gives host "h" and port 8080; a port of 0 or one with no readable digits is
    // reported as -1, the same as no port.
    char* colon = std::strchr(host, ':');
    if (colon != nullptr) {
        // Read with saturation, so "h:4294967376" is not port 80; past 65535 is no port.
        int64_t value = 0;
        if (!ReadSaturatedDecimal(colon + 1, &value)) value = -1;
        if (value > 65535) return -1;
        *port = value <= 0 ? -1 : static_cast<int>(value);
        *colon = '\0';
    } else {
        *port = -1;
    }

    // "/a/b.txt" gives "b.txt", and "/a/" gives "index.htm".
    const char* lastSlash = FindLastChar(path, '/');
    const char* name = lastSlash != nullptr ? lastSlash + 1 : path;
    if (*name == '\0') name = "index.htm";
    CopyPart(fileName, name, std::strlen(name));  // never longer than the path
    return 0;
}

int ResolveHttpUrl(const char* url, int proxyFlag, char* host, char* request, char* fileName, int* port) {
    char scratchHost[kHttpUrlTextSize];
    if (host == nullptr) host = scratchHost;
    host[0] = '\0';
    // Without a proxy host the flag changes nothing: the request is the direct one, which
    // may fit where the absolute form would not.
    if (proxyFlag == 1 && g_httpProxy.hostName[0] != '\0') {
        char urlHost[kHttpUrlTextSize], localPath[kHttpUrlTextSize];
        int urlPort;
        if (ParseHttpUrl(url, urlHost, localPath, fileName, &urlPort) == -1) return -1;
        // The length is checked before encoding because EncodeUrlText grows the text in place
        // inside a kHttpUrlTextSize buffer; ">=" keeps room for the terminator.
        if (EncodedLength(localPath, 0) >= kHttpUrlTextSize) return -1;
        EncodeUrlText(localPath, 0, 0);
        // Sized so that a host and path of full length, plus scheme and port, cannot truncate; a
        // result too long for the caller is refused just below.
        char absolute[kHttpUrlTextSize * 2 + 32];
        // In the absolute form a port appears only when the URL named one; the direct form
        // defaults to 80 instead.
        int n = urlPort != -1 ? std::snprintf(absolute, sizeof(absolute), "http://%s:%d%s", urlHost, urlPort, localPath)
                              : std::snprintf(absolute, sizeof(absolute), "http://%s%s", urlHost, localPath);
        if (n < 0 || n >= kHttpUrlTextSize) return -1;
        // n + 1 copies the terminator as well.
        if (request != nullptr) std::memcpy(request, absolute, static_cast<size_t>(n) + 1);
        // The proxy's host name fits its own 256 bytes, not necessarily the caller's 128.
        if (!CopyPart(host, g_httpProxy.hostName, strnlen(g_httpProxy.hostName, sizeof(g_httpProxy.hostName) - 1)))
            return -1;
        if (port != nullptr) *port = g_httpProxy.port;
        return 0;
    }
    char scratchRequest[kHttpUrlTextSize];
    if (request == nullptr) request = scratchRequest;
    int directPort;
    if (ParseHttpUrl(url, host, request, fileName, &directPort) == -1) return -1;
    if (directPort == -1) directPort = 80;
    if (port != nullptr) *port = directPort;
    if (EncodedLength(request, 0) >= kHttpUrlTextSize) return -1;
    EncodeUrlText(request, 0, 0);
    return 0;
}

// Encodes in place, so text must hold the encoded length plus a terminator. For example, "a b/" in
// mode 1 becomes "a+b%2F" and returns 6. With countOnly it only counts; a pair still counts 3 + 3,
// the same as 6.
int EncodeUrlText(char* text, int mode, int countOnly) {
    int length = 0;
    char* p = text;
    while (*p != '\0') {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == ' ') {
            if (!countOnly) *p = '+';
            length += 1;
            p += 1;
        } else if (IsKept(c, mode)) {
            length += 1;
            p += 1;
        } else if (countOnly) {
            length += 3;
            p += 1;
        } else if (PairsDoubleBytes(mode) && IsDoubleByteLeadChar(p, g_windowSystem.codePageMode) && p[1] != '\0') {
            const unsigned char second = static_cast<unsigned char>(p[1]);
            // Moves the tail, terminator included, four bytes right so that six escape bytes
            // replace the two source bytes.
            std::memmove(p + 6, p + 2, std::strlen(p + 2) + 1);
            WriteEscape(p, c);
            WriteEscape(p + 3, second);
            length += 6;
            p += 6;
        } else {
            // Moves the tail two bytes right so that three bytes replace one.
            std::memmove(p + 3, p + 1, std::strlen(p + 1) + 1);
            WriteEscape(p, c);
            length += 3;
            p += 3;
        }
    }
    return length;
}

int FormatByteSizeText(int bytes, char* out) {
    const double x = static_cast<double>(bytes);
    // The thresholds are 0.8 of a GiB and of a MiB, so 900000 bytes shows as "0.9" with 'M' rather
    // than as 878.9 k.
    if (x > 858993459.2) {
        std::sprintf(out, "%.1f", x * (1.0 / 1073741824.0));
        return 'G';
    }
    if (x > 838860.8) {
        std::sprintf(out, "%.1f", x * (1.0 / 1048576.0));
        return 'M';
    }
    std::sprintf(out, "%.1f", x * (1.0 / 1024.0));
    // Small negative counts would otherwise print as "-0.0".
    if (std::strcmp(out, "-0.0") == 0) std::strcpy(out, "0.0");
    return 'k';
}

// Shows at most two units: days and hours, hours and minutes, or minutes and seconds. For example,
// 3723000 ms gives "1時間 2分 ", with the trailing space and no seconds.
int FormatTimeText(int milliseconds, char* out) {
    out[0] = '\0';
    int ms = milliseconds;
    bool days = false, hours = false;
    if (ms >= 86400000) {
        std::sprintf(out + std::strlen(out), "%d日 ", ms / 86400000);
        ms %= 86400000;
        days = true;
    }
    if (ms >= 3600000) {
        std::sprintf(out + std::strlen(out), "%d時間 ", ms / 3600000);
        ms %= 3600000;
        hours = true;
    }
    if (ms >= 60000 && !days) {
        std::sprintf(out + std::strlen(out), "%d分 ", ms / 60000);
        ms %= 60000;
    }
    if (!days && !hours) std::sprintf(out + std::strlen(out), "%d秒", ms / 1000);
    return 0;
}
