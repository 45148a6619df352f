// kernel/controls.cpp: the environment variables behind testing.h's controls, and the
// reset of every control. This is the only file that reads the environment. Any thread.
#include "kernel/controls.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

#include "backend/null/null_backend.h"

#include "platform/testing.h"

namespace kernel {

// True only for exactly "fast"; an unset variable, an empty one or another spelling such as "Fast"
// gives false, since the comparison is case-sensitive.
bool EnvironmentAsksFastClock() {
    const char* clock = std::getenv("QZ_CLOCK");
    return clock != nullptr && std::strcmp(clock, "fast") == 0;
}

bool EnvironmentAsksDebugOutput() {
    const char* output = std::getenv("QZ_DEBUG_OUTPUT");
    return output != nullptr && std::strcmp(output, "stderr") == 0;
}

// Like the other string getters below, it returns "" rather than null when the variable is unset,
// so a caller may read the first character without a null check, as GetWindowLockFolder does.
const char* EnvironmentTempFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr ? folder : "";
}

const char* EnvironmentAudioCapture() {
    const char* file = std::getenv("QZ_AUDIO_CAPTURE");
    return file != nullptr ? file : "";
}

const char* EnvironmentInputScript() {
    const char* file = std::getenv("QZ_INPUT");
    return file != nullptr ? file : "";
}

const char* EnvironmentCaptureFolder() {
    const char* folder = std::getenv("QZ_CAPTURE");
    return folder != nullptr ? folder : "";
}

const char* EnvironmentFrameHashLog() {
    const char* file = std::getenv("QZ_FRAMEHASH");
    return file != nullptr ? file : "";
}

const char* EnvironmentVideoDriver() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    return driver != nullptr ? driver : "";
}

const char* EnvironmentDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr ? display : "";
}

// A variable that is set but empty counts as unset; either one being non-empty is enough.
bool EnvironmentMayReachWayland() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* display = std::getenv("WAYLAND_DISPLAY");
    return (runtime != nullptr && runtime[0] != '\0') || (display != nullptr && display[0] != '\0');
}

const char* EnvironmentScreenshots() {
    const char* list = std::getenv("QZ_SCREENSHOT");
    return list != nullptr ? list : "";
}

}  // namespace kernel

namespace ptest {

// Any value other than exactly "null", unset included, selects "sdl".
const char* GetBackendName() {
    const char* name = std::getenv("QZ_BACKEND");
    return (name != nullptr && std::strcmp(name, "null") == 0) ? "null" : "sdl";
}

// After every module's reset, ClearFaults also drops every fault armed through FailCall, so no
// injected failure outlives the reset.
void ResetControls() {
    kernel::ResetClockControls();
    kernel::ResetDebugControls();
    kernel::ResetSystemControls();
    kernel::ResetCpuControls();
    kernel::ResetFileControls();
    kernel::ResetAudioControls();
    kernel::ResetWindowControls();
    kernel::ResetGraphicsControls();
    kernel::ResetD3DControls();
    kernel::ResetInputControls();
    kernel::ResetFontControls();
    kernel::ResetWinSockControls();
    kernel::ResetResolverControls();
    ClearFaults();
}

}  // namespace ptest

// ---- windows: the message box's answer and the second-instance lock folder ---------------
namespace {

std::mutex g_windowControlLock;
// False means QZ_MSGBOX decides, read on each call; while it is false, g_messageBoxAnswer is
// ignored.
bool g_messageBoxAnswerSet = false;
ptest::MessageBoxAnswer g_messageBoxAnswer = ptest::MessageBoxAnswer::Show;
std::string g_windowLockFolder;  // "": the environment's

}  // namespace

namespace kernel {

void ResetWindowControls() {
    {
        std::lock_guard<std::mutex> hold(g_windowControlLock);
        g_messageBoxAnswerSet = false;
        // Only the flag is cleared; the stale answer stays but is never read until
        // SetMessageBoxAnswer sets both again.
        g_windowLockFolder.clear();
    }
    // Called after the inner block has released g_windowControlLock, so the lock is never held
    // across the backend call.
    backend::ResetNullDesktop();
}

}  // namespace kernel

namespace ptest {

void SetMessageBoxAnswer(MessageBoxAnswer answer) {
    std::lock_guard<std::mutex> hold(g_windowControlLock);
    g_messageBoxAnswer = answer;
    g_messageBoxAnswerSet = true;
}

// Precedence: an answer set by a test, then QZ_MSGBOX exactly "yes" or "no", otherwise Show.
MessageBoxAnswer GetMessageBoxAnswer() {
    std::lock_guard<std::mutex> hold(g_windowControlLock);
    if (g_messageBoxAnswerSet) return g_messageBoxAnswer;
    const char* answer = std::getenv("QZ_MSGBOX");
    if (answer != nullptr && std::strcmp(answer, "yes") == 0) return MessageBoxAnswer::Yes;
    if (answer != nullptr && std::strcmp(answer, "no") == 0) return MessageBoxAnswer::No;
    return MessageBoxAnswer::Show;
}

void SetWindowLockFolder(const std::string& folder) {
    std::lock_guard<std::mutex> hold(g_windowControlLock);
    g_windowLockFolder = folder;
}

// Precedence: a folder set by a test, then XDG_RUNTIME_DIR if it is an absolute path, then an
// absolute TMPDIR, else /tmp. For example, user id 1000 with neither variable set gives
// "/tmp/qzlib-1000". The per-user suffix is added only on the temporary-folder path, not to a
// runtime or set folder.
std::string GetWindowLockFolder() {
    std::lock_guard<std::mutex> hold(g_windowControlLock);
    if (!g_windowLockFolder.empty()) return g_windowLockFolder;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') return runtime;
    // Without a runtime folder, the user's temporary folder, as other programs use it.
    const char* temporary = kernel::EnvironmentTempFolder();
    // An unset TMPDIR reads as "", whose first character is not '/', so /tmp is used; a relative
    // TMPDIR is also ignored.
    const std::string base = temporary[0] == '/' ? temporary : "/tmp";
    return base + "/qzlib-" + std::to_string(getuid());
}

}  // namespace ptest
