// ExitRuns.h: children that start the library, play a looping sound and call exit(0)
// without ending the library, as a program may (a return from main is the same, and so
// is a signal handler that exits, which may interrupt the library anywhere). Their
// exit handlers and static destructors then run while the library's threads and the
// sound device's are still going. Forked from a test process in which the library is
// not up, each in a folder of its own with a window lock of its own.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../platform/sound_support.h"
#include "QzApi.h"
#include "QzSoundData.h"
#include "TempDir.h"
#include "TestTime.h"
#include "platform/testing.h"
#include "platform/win32.h"

namespace exitruns {

using Environment = std::vector<std::pair<std::string, std::string>>;

// What the child does once its standard error, folder, environment and window lock are
// its own; it ends the process itself, or with 122 if it returns.
using ChildBody = std::function<void(int run)>;

// How many children a fault-finding run forks. All `runs` where the machine keeps up; on a
// slow or busy one, no child starts once `budgetSeconds` (scaled by QZ_TEST_TIMEOUT_FACTOR)
// have passed since the first, if at least `leastRuns` have started: the run then costs about
// its budget and still has the power of `leastRuns` children. A number alone is that many
// children, whatever they cost.
struct Runs {
    Runs(int all) : runs(all), leastRuns(all), budgetSeconds(0) {}
    Runs(int all, int least, int seconds) : runs(all), leastRuns(least), budgetSeconds(seconds) {}
    int runs;
    int leastRuns;
    int budgetSeconds;
};

// One line per child that did not exit with 0 or whose standard error holds a sanitizer's
// report (which may come after the status is already 0): "run 7: died of signal 11".
// Keeps `atOnce` children running under `parent`, a new one started as soon as one ends,
// with `environment` set in each and `wave` as tone.wav in its folder: a child that takes
// long (an exit that waits out its bound) holds one place, not the others'. A child still
// running `limitSeconds` after its start (as given: the caller scales it) is killed and
// counted as hung. A failure starts no more children, since a fault shows in most of them
// and a hang costs the limit. How many ran, and in how long, is printed.
inline std::vector<std::string> RunChildren(const std::string& parent, Runs count, int atOnce, const std::string& wave,
                                            int limitSeconds, const Environment& environment, const ChildBody& body) {
    std::vector<std::string> failures;
    const auto seconds = [] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
    };
    const double started = seconds();
    const int64_t budget = qztest::ScaledLimit(count.budgetSeconds);
    struct Child {
        pid_t pid;
        std::string folder;
        double started;
    };
    std::vector<Child> running;
    // What an ended child left: its status (or why it has none), and any report it wrote.
    const auto judge = [&failures](const Child& c, int status, const std::string& hung) {
        const std::string run = c.folder.substr(c.folder.rfind('/') + 1);
        if (!hung.empty())
            failures.push_back(run + ": " + hung);
        else if (!WIFEXITED(status))
            failures.push_back(run + ": died of signal " + std::to_string(WTERMSIG(status)));
        else if (WEXITSTATUS(status) != 0)
            // What it said tells why (a start that failed says so on standard error).
            failures.push_back(run + ": exited with " + std::to_string(WEXITSTATUS(status)) + ": " +
                               qztest::ReadWholeFile(c.folder + "/stderr.txt").substr(0, 400));
        const std::string said = qztest::ReadWholeFile(c.folder + "/stderr.txt");
        if (said.find("ERROR: ") != std::string::npos || said.find("runtime error:") != std::string::npos)
            failures.push_back(run + ": " + said.substr(0, 400));
    };
    int next = 0;
    // Polled, so that a hung child is seen at its limit and killed.
    const timespec tick = {0, 10 * 1000 * 1000};
    for (;;) {
        while (static_cast<int>(running.size()) < atOnce && next < count.runs && failures.empty() &&
               (next < count.leastRuns || seconds() - started <= static_cast<double>(budget))) {
            const int i = next++;
            const std::string folder = parent + "/run" + std::to_string(i);
            std::filesystem::create_directories(folder);
            qztest::WriteWholeFile(folder + "/tone.wav", wave);
            std::fflush(nullptr);
            const pid_t child = fork();
            if (child < 0) {
                failures.push_back("run" + std::to_string(i) + ": no child");
                break;
            }
            if (child == 0) {
                const int errors = open((folder + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (errors < 0 || dup2(errors, 2) < 0 || chdir(folder.c_str()) != 0) _exit(120);
                for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
                ptest::SetWindowLockFolder(folder);
                body(i);
                _exit(122);
            }
            running.push_back({child, folder, seconds()});
        }
        if (running.empty()) break;
        nanosleep(&tick, nullptr);
        for (size_t k = 0; k < running.size();) {
            const Child c = running[k];
            int status = 0;
            if (waitpid(c.pid, &status, WNOHANG) == c.pid) {
                judge(c, status, "");
            } else if (seconds() - c.started > limitSeconds) {
                kill(c.pid, SIGKILL);
                waitpid(c.pid, &status, 0);
                judge(c, status, "still running after " + std::to_string(limitSeconds) + " s");
            } else {
                ++k;
                continue;
            }
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(k));
        }
    }
    std::printf("%d of %d children ran in %.0f s\n", next, count.runs, seconds() - started);
    return failures;
}

// Each child plays a looping tone and calls exit(0) from its main thread.
inline std::vector<std::string> Run(const std::string& parent, Runs runs, int atOnce,
                                    const Environment& environment = {}) {
    const std::string wave = soundtest::WaveFile(soundtest::Tone(440, 44100, 44100), 44100, 2);
    return RunChildren(parent, runs, atOnce, wave, static_cast<int>(qztest::ScaledLimit(60)), environment, [](int) {
        ApiChangeWindowMode(1);
        if (ApiInitializeLibrary() != 0) _exit(121);
        // Started on whichever clock the test chose, the sound plays on the real one.
        ptest::SetClockMode(ptest::ClockMode::Real);
        const int sound = ApiLoadFileToSound("tone.wav", 1);
        if (sound < 0 || ApiPlaySoundHandle(sound, 3, 1) != 0) _exit(122);
        std::exit(0);
    });
}

inline void ExitAtOnce(int) { std::exit(0); }

// Where the children's main thread mixes: in a sound call, holding the library lock (on
// the fast clock, each call has 200 ms to mix), or in a buffer's own call made outside
// it, as a program's other thread may, holding the headless device's lock, for which the
// message thread's pump passes then wait.
enum class MixOn { LibraryCalls, BufferCallsOutsideTheLock };

// Each child plays sixteen looping tones, mixed on its main thread, and a timer's SIGALRM,
// taken by that thread alone, calls exit(0) from its handler a few milliseconds in: most
// often in the middle of a mix, holding the mixer's lock. Nothing in the loop allocates,
// so the signal does not come inside the allocator, whose lock the exit's own frees would
// wait for.
inline std::vector<std::string> RunExitingFromAnAlarm(const std::string& parent, Runs runs, int atOnce, MixOn mixOn) {
    // Not at the output's rate, so every voice is resampled and a mix takes its time.
    const std::string wave = soundtest::WaveFile(soundtest::Tone(440, 32000, 32000), 32000, 2);
    return RunChildren(parent, runs, atOnce, wave, static_cast<int>(qztest::ScaledLimit(60)), {}, [mixOn](int run) {
        sigset_t alarmOnly;
        sigemptyset(&alarmOnly);
        sigaddset(&alarmOnly, SIGALRM);
        // The library's threads start with it blocked.
        pthread_sigmask(SIG_BLOCK, &alarmOnly, nullptr);
        struct sigaction action = {};
        action.sa_handler = ExitAtOnce;
        sigaction(SIGALRM, &action, nullptr);
        ApiChangeWindowMode(1);
        if (ApiInitializeLibrary() != 0) _exit(121);
        ptest::SetClockMode(ptest::ClockMode::Fast);
        int sound = -1;
        for (int i = 0; i < 16; ++i) {
            sound = ApiLoadFileToSound("tone.wav", 1);
            if (sound < 0 || ApiPlaySoundHandle(sound, 3, 1) != 0) _exit(122);
        }
        IDirectSoundBuffer* buffer = GetSoundData(sound)->buffers[0];
        auto mix = [mixOn, sound, buffer] {
            Sleep(200);
            DWORD status = 0;
            if (mixOn == MixOn::LibraryCalls)
                ApiSetSoundHandleVolume(10000, sound);
            else
                buffer->GetStatus(&status);
        };
        for (int warm = 0; warm < 4; ++warm) mix();
        const itimerval soon = {{0, 0}, {0, 2000 + (run % 16) * 1000}};
        setitimer(ITIMER_REAL, &soon, nullptr);
        pthread_sigmask(SIG_UNBLOCK, &alarmOnly, nullptr);
        for (;;) mix();
    });
}

}  // namespace exitruns
