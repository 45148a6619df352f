// The sdl backend's audio device and a program's own ALSA error handler: the device's open
// keeps ALSA quiet, and leaves the program's handler in place for what ALSA says later.
// Needs no sound card: the open fails through ALSA without one, and SDL's dummy driver
// opens on any machine.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "TempDir.h"
#include "backend/audio.h"

namespace sdl_audio_test {

namespace {

using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int error, const char* format,
                                  ...);
using AlsaSetErrorHandler = int (*)(AlsaErrorHandler handler);
using AlsaPcmOpen = int (*)(void** pcm, const char* name, int stream, int mode);
using AlsaPcmClose = int (*)(void* pcm);

int g_reports = 0;

void CountReport(const char*, int, const char*, int, const char*, ...) { ++g_reports; }

void Silence(int16_t* out, int frames) {
    for (int i = 0; i < frames * 2; ++i) out[i] = 0;
}

// Sets environment variables for one case and puts back what was there.
class ScopedEnvironment {
public:
    void Set(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old != nullptr, old != nullptr ? old : ""});
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->had)
                setenv(it->name, it->value.c_str(), 1);
            else
                unsetenv(it->name);
        }
    }

private:
    struct Saved {
        const char* name;
        bool had;
        std::string value;
    };
    std::vector<Saved> saved_;
};

TEST(SdlAudio, AProgramsOwnAlsaHandlerHearsAlsaAfterTheDeviceIsOpenedOrFailsToOpen) {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (alsa == nullptr) GTEST_SKIP() << "no ALSA library on this machine";
    auto setHandler = reinterpret_cast<AlsaSetErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    auto pcmOpen = reinterpret_cast<AlsaPcmOpen>(dlsym(alsa, "snd_pcm_open"));
    auto pcmClose = reinterpret_cast<AlsaPcmClose>(dlsym(alsa, "snd_pcm_close"));
    ASSERT_NE(setHandler, nullptr);
    ASSERT_NE(pcmOpen, nullptr);
    ASSERT_NE(pcmClose, nullptr);
    qztest::TempDir dir;
    const std::string emptyConfig = dir.path() + "/asound.conf";
    qztest::WriteWholeFile(emptyConfig, "");

    const struct {
        const char* name;
        const char* driver;
        bool opens;
    } cases[] = {
        {"ALSA with no card", "alsa", false},
        {"SDL's dummy device", "dummy", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment environment;
        environment.Set("SDL_AUDIODRIVER", c.driver);
        environment.Set("ALSA_CONFIG_PATH", emptyConfig);
        setHandler(CountReport);
        g_reports = 0;
        const bool opened = backend::SdlAudio().open({44100, 2}, Silence);
        EXPECT_EQ(opened, c.opens);
        EXPECT_EQ(g_reports, 0) << "the device's search is silent";

        // A device that does not exist is one report, open or not.
        void* pcm = nullptr;
        const int playback = 0;
        const int result = pcmOpen(&pcm, "qz_no_such_device", playback, 0);
        EXPECT_LT(result, 0);
        if (result >= 0) pcmClose(pcm);
        EXPECT_GE(g_reports, 1) << "the program's handler is still ALSA's";
        if (opened) backend::SdlAudio().close();
        setHandler(nullptr);  // ALSA's own again
    }
    dlclose(alsa);
}

}  // namespace

}  // namespace sdl_audio_test
