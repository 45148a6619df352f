// sdl/sdl_machine.cpp: the backend's counts of SDL's subsystems and the hints it changed
// (see the header).
#include "backend/sdl/sdl_machine.h"

#include <mutex>
#include <string>
#include <vector>

namespace backend::sdlmachine {
namespace {

struct SavedHint {
    std::string name;
    bool had;
    std::string value;
};

std::mutex g_lock;
// The backend's counts, by subsystem flag.
struct Held {
    Uint32 subsystem;
    int count;
};
Held g_held[] = {{SDL_INIT_VIDEO, 0}, {SDL_INIT_JOYSTICK, 0}, {SDL_INIT_HAPTIC, 0}, {SDL_INIT_AUDIO, 0}};
// Never destroyed: an exit may come while the backend holds SDL.
std::vector<SavedHint>& g_saved = *new std::vector<SavedHint>;

int* CountOf(Uint32 subsystem) {
    for (Held& held : g_held)
        if (held.subsystem == subsystem) return &held.count;
    return nullptr;
}

bool HoldsAny() {
    for (const Held& held : g_held)
        if (held.count > 0) return true;
    return false;
}

}  // namespace

bool StartSubsystem(Uint32 subsystem) {
    std::lock_guard<std::mutex> hold(g_lock);
    int* count = CountOf(subsystem);
    if (count == nullptr || SDL_InitSubSystem(subsystem) != 0) return false;
    ++*count;
    return true;
}

void StopSubsystem(Uint32 subsystem) {
    std::lock_guard<std::mutex> hold(g_lock);
    int* count = CountOf(subsystem);
    if (count == nullptr || *count == 0) return;
    --*count;
    SDL_QuitSubSystem(subsystem);
}

void SetHint(const char* name, const char* value) {
    std::lock_guard<std::mutex> hold(g_lock);
    bool saved = false;
    for (const SavedHint& hint : g_saved) saved = saved || hint.name == name;
    if (!saved) {
        const char* before = SDL_GetHint(name);
        g_saved.push_back({name, before != nullptr, before ? before : ""});
    }
    SDL_SetHint(name, value);
}

void FinishIfIdle() {
    std::lock_guard<std::mutex> hold(g_lock);
    if (HoldsAny()) return;
    if (SDL_WasInit(0) == 0) SDL_Quit();
    for (auto it = g_saved.rbegin(); it != g_saved.rend(); ++it) {
        if (it->had)
            SDL_SetHint(it->name.c_str(), it->value.c_str());
        else
            SDL_ResetHint(it->name.c_str());
    }
    g_saved.clear();
}

}  // namespace backend::sdlmachine
