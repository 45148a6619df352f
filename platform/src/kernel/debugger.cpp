// kernel/debugger.cpp: OutputDebugStringA. On Windows the text reaches an attached
// debugger and nobody else; here it goes to standard error, converted from CP932 to
// UTF-8, while a debugger traces the process (TracerPid in /proc/self/status, read at
// every call, since one may attach at any time) or QZ_DEBUG_OUTPUT asks for it, and is
// dropped otherwise, so that a player's terminal shows only what concerns them. A test
// may capture the exact bytes instead (testing.h). Any thread; the controls are guarded
// by g_captureLock.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

#include "kernel/controls.h"
#include "kernel/text.h"
#include "platform/testing.h"

namespace {

std::mutex g_captureLock;
bool g_capturing = false;  // guarded by g_captureLock
std::string g_captured;
bool g_toStandardErrorSet = false;  // false: QZ_DEBUG_OUTPUT decides
bool g_toStandardError = false;

// The process's tracer, as the kernel reports it: "TracerPid:\t0" when there is none.
bool DebuggerAttached() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 10, "TracerPid:") == 0) return std::strtol(line.c_str() + 10, nullptr, 10) != 0;
    return false;
}

}  // namespace

namespace kernel {

void ResetDebugControls() {
    std::lock_guard<std::mutex> hold(g_captureLock);
    g_capturing = false;
    g_captured.clear();
    g_toStandardErrorSet = false;
}

}  // namespace kernel

namespace ptest {

void CaptureDebugOutput(bool on) {
    std::lock_guard<std::mutex> hold(g_captureLock);
    g_capturing = on;
}

void SetDebugOutputToStandardError(bool on) {
    std::lock_guard<std::mutex> hold(g_captureLock);
    g_toStandardError = on;
    g_toStandardErrorSet = true;
}

bool IsDebugOutputOnStandardError() {
    {
        std::lock_guard<std::mutex> hold(g_captureLock);
        if (g_toStandardErrorSet) return g_toStandardError;
    }
    return kernel::EnvironmentAsksDebugOutput() || DebuggerAttached();
}

std::string TakeDebugOutput() {
    std::lock_guard<std::mutex> hold(g_captureLock);
    std::string text;
    text.swap(g_captured);
    return text;
}

}  // namespace ptest

void OutputDebugStringA(LPCSTR text) {
    if (text == nullptr) return;
    {
        std::lock_guard<std::mutex> hold(g_captureLock);
        if (g_capturing) {
            g_captured += text;
            return;
        }
    }
    if (!ptest::IsDebugOutputOnStandardError()) return;
    std::string utf8 = kernel::Cp932ToUtf8(std::string_view(text, std::strlen(text)));
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
}
