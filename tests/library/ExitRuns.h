// ExitRuns.h: children that start the library, play a looping sound and call exit(0)
// without ending the library, as a program may (a return from main is the same). Their
// exit handlers and static destructors then run while the library's threads and the
// sound device's are still going. Forked from a test process in which the library is
// not up, each in a folder of its own with a window lock of its own.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../platform/sound_support.h"
#include "QzApi.h"
#include "TempDir.h"
#include "platform/testing.h"

namespace exitruns {

// One line per child that did not exit with 0 or whose standard error holds a sanitizer's
// report (which may come after the status is already 0): "run 7: died of signal 11".
// Runs `atOnce` children at a time under `parent`, with `environment` set in each; a batch
// with a failure ends the runs, since a fault shows in most of them and a hang costs a
// minute.
inline std::vector<std::string> Run(const std::string& parent, int runs, int atOnce,
                                    const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    const std::string wave = soundtest::WaveFile(soundtest::Tone(440, 44100, 44100), 44100, 2);
    std::vector<std::string> failures;
    for (int first = 0; first < runs && failures.empty(); first += atOnce) {
        std::vector<std::pair<pid_t, std::string>> children;
        for (int i = first; i < first + atOnce && i < runs; ++i) {
            const std::string folder = parent + "/run" + std::to_string(i);
            std::filesystem::create_directories(folder);
            qztest::WriteWholeFile(folder + "/tone.wav", wave);
            std::fflush(nullptr);
            const pid_t child = fork();
            if (child != 0) {
                children.push_back({child, folder});
                continue;
            }
            alarm(60);  // a hang ends as SIGALRM
            const int errors = open((folder + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (errors < 0 || dup2(errors, 2) < 0 || chdir(folder.c_str()) != 0) _exit(120);
            for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
            ptest::SetWindowLockFolder(folder);
            ApiChangeWindowMode(1);
            if (ApiInitializeLibrary() != 0) _exit(121);
            // Started on whichever clock the test chose, the sound plays on the real one.
            ptest::SetClockMode(ptest::ClockMode::Real);
            const int sound = ApiLoadFileToSound("tone.wav", 1);
            if (sound < 0 || ApiPlaySoundHandle(sound, 3, 1) != 0) _exit(122);
            std::exit(0);
        }
        for (const auto& [child, folder] : children) {
            const std::string run = folder.substr(folder.rfind('/') + 1);
            int status = 0;
            if (child < 0 || waitpid(child, &status, 0) != child) {
                failures.push_back(run + ": no child");
                continue;
            }
            if (!WIFEXITED(status))
                failures.push_back(run + ": died of signal " + std::to_string(WTERMSIG(status)));
            else if (WEXITSTATUS(status) != 0)
                failures.push_back(run + ": exited with " + std::to_string(WEXITSTATUS(status)));
            const std::string said = qztest::ReadWholeFile(folder + "/stderr.txt");
            if (said.find("ERROR: ") != std::string::npos || said.find("runtime error:") != std::string::npos)
                failures.push_back(run + ": " + said.substr(0, 400));
        }
    }
    return failures;
}

}  // namespace exitruns
