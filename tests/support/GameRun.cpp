// GameRun.cpp: spawning game processes and reading what they leave.
#include "GameRun.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "LogLines.h"
#include "PngRead.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace gamerun {

void Script::Change(int frame, Key key, bool down) { changes_.insert({frame, {key, down}}); }

// One line per change in frame order: frame, "key", the key as two hex digits, then 1 down or 0
// up, e.g. "30 key 1B 1".
std::string Script::Text() const {
    std::string text = "# written by the test\n";
    for (const auto& [frame, change] : changes_) {
        char line[48];
        std::snprintf(line, sizeof line, "%d key %02X %d\n", frame, static_cast<unsigned>(change.first),
                      change.second ? 1 : 0);
        text += line;
    }
    return text;
}

namespace {
const std::pair<Key, int> kPadKeys[] = {{kDown, 0x01}, {kLeft, 0x02}, {kRight, 0x04},
                                        {kUp, 0x08},   {kZ, 0x10},    {kX, 0x20}};
}  // namespace

// Replays changes up to and including frame, later ones per key winning, then ORs the held keys'
// bits; kLeft down at 10 and kZ down at 20 give 0x12 at frame 25.
int Script::PadBits(int frame) const {
    std::map<Key, bool> held;
    for (auto it = changes_.begin(); it != changes_.end() && it->first <= frame; ++it) held[it->second.first] = it->second.second;
    int bits = 0;
    for (const auto& [key, bit] : kPadKeys)
        if (held[key]) bits |= bit;
    return bits;
}

// Emits changes only for bits that differ from the last state: padHeld_ once Pad has run, rebuilt
// otherwise. Since padHeld_ is the last state set, calls must come in frame order; 0x03 to 0x06
// releases kDown and presses kRight.
void Script::Pad(int frame, int bits) {
    const int now = padHeld_ >= 0 ? padHeld_ : PadBits(frame);
    padHeld_ = bits;
    for (const auto& [key, bit] : kPadKeys)
        if ((now ^ bits) & bit) Change(frame, key, (bits & bit) != 0);
}

void WriteStartFile(const std::string& folder, const std::string& name, const std::string& bytes) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    qztest::WriteWholeFile(folder + "/" + name, bytes);
}

pid_t Start(const Run& run) {
    fs::create_directories(run.folder);
    // fs::remove deletes the link itself, not its target, so the link can be made afresh.
    fs::remove(run.folder + "/data");
    if (!run.data.empty()) fs::create_directory_symlink(run.data, run.folder + "/data");
    qztest::WriteWholeFile(run.folder + "/input.txt", run.script.Text());
    // Each process its own runtime folder: the library refuses a second instance.
    std::vector<std::string> environment = {"QZ_BACKEND=null", "QZ_CLOCK=fast", "QZ_MSGBOX=no",
                                            "QZ_INPUT=" + run.folder + "/input.txt",
                                            "XDG_RUNTIME_DIR=" + run.folder};
    environment.insert(environment.end(), run.environment.begin(), run.environment.end());
    // The child must not write the parent's buffered output a second time.
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        if (chdir(run.folder.c_str()) != 0) _exit(127);
        // The platform's diagnostics go to the folder, beside the log.
        if (!freopen("output.txt", "w", stdout) || dup2(fileno(stdout), 2) < 0) _exit(127);
        // An entry without '=' unsets that variable; putenv keeps the pointer, hence strdup.
        for (const std::string& e : environment) {
            if (e.find('=') == std::string::npos)
                unsetenv(e.c_str());
            else
                putenv(strdup(e.c_str()));
        }
        execl(run.program.c_str(), run.program.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails; this 127, like a chdir or redirect failure, is what Wait
        // returns.
        _exit(127);
    }
    return child;
}

// -1 for a non-positive pid, a failed wait or a child ended by a signal.
int Wait(pid_t child) {
    int status = 0;
    const bool waited = child > 0 && waitpid(child, &status, 0) == child;
    return waited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Polls every 20 ms; on timeout the child is killed and reaped, and -2 is returned.
int WaitAtMost(pid_t child, double seconds) {
    if (child <= 0) return -1;
    const double until = Seconds() + seconds;
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && Seconds() < until) usleep(20000);
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return -2;
    }
    return ended == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// All runs start before any is waited for, so they execute together; codes follow the runs' order.
std::vector<int> RunAll(const std::vector<Run>& runs) {
    std::vector<pid_t> children;
    for (const Run& run : runs) children.push_back(Start(run));
    std::vector<int> codes;
    for (pid_t child : children) codes.push_back(Wait(child));
    return codes;
}

bool LogEndsWithEmptyDump(const std::string& folder) {
    return qztest::LastLogLines(ReadFile(folder + "/AppLog.txt"), 2) ==
           std::vector<std::string>{qztest::kEmptyDumpHeading, qztest::kEmptyDumpTotal};
}

Image ReadImage(const std::string& path) {
    Image image;
    image.pixels = qztest::ReadPngRgb(path, &image.width, &image.height);
    return image;
}

std::string ReadFile(const std::string& path) { return qztest::ReadWholeFile(path); }

// Walks RIFF chunks after the 12-byte file header. fmt gives channels at chunk offset 10 and rate
// at 12, so 44100 Hz stereo gives perSecond 88200; it stays 0 without an fmt chunk before data.
// Data size is clipped to the bytes present, and an odd byte is dropped. Chunks are padded to even
// sizes.
std::vector<int16_t> WaveSamples(const std::string& wave, size_t* perSecond) {
    std::vector<int16_t> samples;
    *perSecond = 0;
    size_t at = 12;
    while (at + 8 <= wave.size()) {
        uint32_t size = 0;
        std::memcpy(&size, wave.data() + at + 4, 4);
        if (wave.compare(at, 4, "fmt ") == 0 && at + 16 <= wave.size()) {
            uint16_t channels = 0;
            uint32_t rate = 0;
            std::memcpy(&channels, wave.data() + at + 10, 2);
            std::memcpy(&rate, wave.data() + at + 12, 4);
            *perSecond = size_t{rate} * channels;
        }
        if (wave.compare(at, 4, "data") == 0) {
            size = std::min<uint32_t>(size, uint32_t(wave.size() - at - 8));
            samples.resize(size / 2);
            std::memcpy(samples.data(), wave.data() + at + 8, samples.size() * 2);
            break;
        }
        at += 8 + size + (size & 1);
    }
    return samples;
}

// Monotonic, so deadlines ignore wall-clock changes.
double Seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

}  // namespace gamerun
