// sdl/sdl_audio.cpp: the machine's audio device through SDL. Opened and closed on the
// thread that starts and ends sound, one at a time (the mixer's device lock), which may be
// any thread; SDL's audio thread pulls the mix. The audio subsystem is held while the
// device is open; the end of SDL that a close may bring waits for the main thread
// (sdl_machine.h).
//
// A machine without a sound card (a remote X session, a kiosk, a container) is a normal
// place to run: it gets one line saying that sound is off, once per process. The ALSA
// library SDL loads would print its own diagnostics of the failed search on standard
// error, eight lines and more; its error handler is made silent for the open, and SDL's
// own message names the cause in that one line. The handler is ALSA's for the whole
// process, and the program may have set its own: the one there before is put back as
// soon as the open is over.
#include <SDL.h>
#include <dlfcn.h>

#include "backend/audio.h"
#include "backend/sdl/sdl_machine.h"
#include "kernel/diag.h"

namespace backend {
namespace {

SDL_AudioDeviceID g_device = 0;
AudioRenderFn g_render = nullptr;
int g_channels = 2;
bool g_saidNoDevice = false;

// ALSA's error handler type, its setter and the variable that holds it, as libasound.so.2
// exports them.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int error, const char* format,
                                  ...);
using AlsaSetErrorHandler = int (*)(AlsaErrorHandler handler);

void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

struct AlsaErrors {
    AlsaSetErrorHandler set = nullptr;
    AlsaErrorHandler* current = nullptr;
};

// Looked up once; the library stays loaded (SDL uses the same copy). Without ALSA on the
// machine, or without either symbol, there is nothing to silence.
const AlsaErrors& FindAlsaErrors() {
    static const AlsaErrors found = [] {
        AlsaErrors errors;
        void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (alsa == nullptr) return errors;
        errors.set = reinterpret_cast<AlsaSetErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
        errors.current = static_cast<AlsaErrorHandler*>(dlsym(alsa, "snd_lib_error"));
        if (errors.set == nullptr || errors.current == nullptr) errors = AlsaErrors{};
        return errors;
    }();
    return found;
}

// ALSA silent for its lifetime, then the handler that was there before.
class AlsaSilence {
public:
    AlsaSilence() : errors_(FindAlsaErrors()) {
        if (errors_.set == nullptr) return;
        previous_ = *errors_.current;
        errors_.set(IgnoreAlsaError);
    }
    ~AlsaSilence() {
        if (errors_.set != nullptr) errors_.set(previous_);
    }
    AlsaSilence(const AlsaSilence&) = delete;
    AlsaSilence& operator=(const AlsaSilence&) = delete;

private:
    const AlsaErrors& errors_;
    AlsaErrorHandler previous_ = nullptr;
};

void SayNoDevice() {
    if (!g_saidNoDevice) kernel::Diag("dsound: no audio device, running without sound (%s)", SDL_GetError());
    g_saidNoDevice = true;
}

void Callback(void*, Uint8* stream, int length) {
    g_render(reinterpret_cast<int16_t*>(stream), length / (2 * g_channels));
}

bool Open(const AudioFormat& format, AudioRenderFn render) {
    if (g_device != 0) return true;
    sdlmachine::CallingFromThisThread();
    AlsaSilence silence;
    // Ctrl+C keeps ending the process: SDL's events, which audio starts too, would
    // otherwise take the signal for a quit event nobody reads.
    sdlmachine::SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (!sdlmachine::StartSubsystem(SDL_INIT_AUDIO)) {
        SayNoDevice();
        sdlmachine::FinishIfIdle();
        return false;
    }
    g_render = render;
    g_channels = format.channels;
    SDL_AudioSpec want = {};
    want.freq = format.rate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(format.channels);
    want.samples = 1024;
    want.callback = Callback;
    // Without allowed changes SDL converts to whatever the device takes.
    g_device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (g_device == 0) {
        SayNoDevice();
        sdlmachine::StopSubsystem(SDL_INIT_AUDIO);
        sdlmachine::FinishIfIdle();
        return false;
    }
    SDL_PauseAudioDevice(g_device, 0);
    return true;
}

void Close() {
    if (g_device == 0) return;
    sdlmachine::CallingFromThisThread();
    SDL_CloseAudioDevice(g_device);
    g_device = 0;
    sdlmachine::StopSubsystem(SDL_INIT_AUDIO);
    sdlmachine::FinishIfIdle();
}

void Sync() {}

std::vector<std::string> DeviceNames() {
    std::vector<std::string> names;
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0) return names;
    sdlmachine::CallingFromThisThread();
    const int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        if (name != nullptr) names.emplace_back(name);
    }
    return names;
}

}  // namespace

const AudioBackend& SdlAudio() {
    static const AudioBackend table = {"sdl", Open, Close, Sync, DeviceNames};
    return table;
}

}  // namespace backend
