// A damaged Ogg Vorbis file, every way the library decodes one: whole at load, as a stream
// source decoded when added, from its data held in memory or from the file while it plays,
// and as the single sound or music file a game plays per track. Each is played once, then
// looping, then looping again from the top, in a child process, so that a signal fails its
// case.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "CodecFixtures.h"
#include "Fixtures.h"
#include "SoundFixture.h"
#include "QzWinMemory.h"
#include "TestTime.h"

namespace QzSoundDamaged_test {

namespace {

using namespace soundlib;

using DamagedOggTest = SoundTest;

// Mixes two seconds in 1/60 s steps with a refill after each, as the pump would; true when
// anything sounded.
bool Pump() {
    bool heard = false;
    for (int step = 0; step < 120; step++) {
        heard = !AllZero(ptest::PullAudio(735)) || heard;
        RefillAllStreamSounds();
    }
    return heard;
}

// A loaded sound played once, then looping, then looping from the top again; true when
// anything sounded.
bool PlayLoopedAndRestarted(int handle) {
    bool heard = false;
    for (int playType : {1, 3, 3}) {
        PlaySoundHandle(handle, playType, 1);
        heard = Pump() || heard;
    }
    StopSoundHandle(handle);
    DeleteSoundData(handle, 0);
    return heard;
}

int LoadAs(int createType, const char* path) {
    g_soundSystem.createType = createType;
    const int handle = CreateSoundDataFromFile(path, 3);
    g_soundSystem.createType = 0;
    return handle;
}

struct Way {
    const char* name;
    std::function<bool(const char* path)> play;  // true when anything sounded
};

const Way kWays[] = {
    {"whole", [](const char* path) { return PlayLoopedAndRestarted(LoadAs(0, path)); }},
    {"stream of the file's data", [](const char* path) { return PlayLoopedAndRestarted(LoadAs(2, path)); }},
    {"stream read from the file", [](const char* path) { return PlayLoopedAndRestarted(LoadAs(3, path)); }},
    {"stream source decoded when added",
     [](const char* path) {
         const int handle = AddSoundData(-1);
         if (AddFileToStreamSound(path, -1, handle, 0) == 0) PrepareStreamSound(handle);
         return PlayLoopedAndRestarted(handle);
     }},
    {"single sound file",
     [](const char* path) {
         bool heard = false;
         for (int playType : {1, 3, 3}) {
             PlaySingleSoundFile(path, playType);
             heard = Pump() || heard;
         }
         StopSingleSoundFile();
         return heard;
     }},
    {"single music file",
     [](const char* path) {
         bool heard = false;
         for (int playType : {1, 3, 3}) {
             PlaySingleMusicFile(path, playType);
             heard = Pump() || heard;
         }
         StopSingleMusicFile();
         return heard;
     }},
};

// How a child ended: "" for status 0, else what went wrong, with the summary line of a
// sanitizer's report in the file `errorsFile` (a sanitizer reports a signal and exits with 1).
std::string Ended(pid_t child, const std::string& errorsFile) {
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return "no child";
    if (WIFSIGNALED(status)) return "died of signal " + std::to_string(WTERMSIG(status));
    if (WEXITSTATUS(status) == 0) return "";
    if (WEXITSTATUS(status) == 2) return "the sound before the damage was not heard";
    if (WEXITSTATUS(status) == 3) return "blocks left allocated";
    if (WEXITSTATUS(status) == 4) return "the sound system did not start";
    const std::string errors = qztest::ReadWholeFile(errorsFile);
    const size_t summary = errors.find("SUMMARY: ");
    return "exited with " + std::to_string(WEXITSTATUS(status)) +
           (summary != std::string::npos ? ": " + errors.substr(summary, errors.find('\n', summary) - summary) : "");
}

// The file's pages carry right checksums but its packets are damaged: libvorbisfile opens
// it, then its first read fails (OV_EBADLINK), and any read or seek of it after that
// divides by zero inside libvorbis. Behind a whole link, it fails after a second of sound,
// which is heard. Each way fails or ends the sound, and the log says why.
TEST_F(DamagedOggTest, LoadedPlayedLoopingAndRestartedEveryWayItEndsWithALogLine) {
    const std::string damaged = qztest::ReadFixture("ogg-divide-after-bad-link.ogg");
    ASSERT_EQ(damaged.size(), 2905u);
    qztest::WriteWholeFile("damaged.ogg", damaged);
    qztest::WriteWholeFile("late.ogg", qztest::WriteOggVorbis(1, 8000, 8000, 2) + damaged);
    for (const char* path : {"damaged.ogg", "late.ogg"}) {
        for (const Way& way : kWays) {
            SCOPED_TRACE(std::string(path) + ", " + way.name);
            CreateLogFile();
            const pid_t child = fork();
            if (child == 0) {
                alarm(static_cast<unsigned>(qztest::ScaledLimit(60)));  // a hang ends as SIGALRM
                const int errors = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (errors < 0 || dup2(errors, 2) < 0) _exit(1);
                SetSoundSystemMode(0);
                if (InitializeSoundSystem() != 0) _exit(4);
                const int blocks = g_windowSystem.tracker.count;
                const bool heard = way.play(path);
                DeleteAllSounds(0);
                if (!heard && std::string(path) == "late.ogg") _exit(2);
                _exit(g_windowSystem.tracker.count == blocks ? 0 : 3);
            }
            EXPECT_EQ(Ended(child, dir.file("stderr.txt")), "");
            EXPECT_NE(Log().find("音声データの変換に失敗しました\r\n"), std::string::npos) << Log();
        }
    }
}

}  // namespace

}  // namespace QzSoundDamaged_test
