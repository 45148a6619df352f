// sdl/sdl_machine.cpp: the backend's counts of SDL's subsystems and the hints it changed
// (see the header).
#include "backend/sdl/sdl_machine.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/testing.h"

namespace backend::sdlmachine {
namespace {

// A hint as the program has it: whether one stands, its value and its priority.
struct Hint {
    std::string name;
    bool set;
    std::string value;
    SDL_HintPriority priority;
};

const char* const kHintNames[] = {
#include "backend/sdl/sdl_hint_names.inc"
};

std::mutex g_lock;
// The backend's counts, by subsystem flag.
struct Held {
    Uint32 subsystem;
    int count;
};
Held g_held[] = {{SDL_INIT_VIDEO, 0}, {SDL_INIT_JOYSTICK, 0}, {SDL_INIT_HAPTIC, 0}, {SDL_INIT_AUDIO, 0}};
// The program's hints under the names the backend set, as they were before its first set.
// Never destroyed: an exit may come while the backend holds SDL.
std::vector<Hint>& g_saved = *new std::vector<Hint>;
// A stop off the main thread left the end to the main thread's next pump.
std::atomic<bool> g_endPending{false};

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

bool Saved(const char* name) {
    for (const Hint& hint : g_saved)
        if (hint.name == name) return true;
    return false;
}

Hint Read(const char* name) {
    Hint hint{name, false, "", SDL_HINT_DEFAULT};
    const char* value = SDL_GetHint(name);
    if (value == nullptr) return hint;
    const char* environment = SDL_getenv(name);
    if (environment != nullptr) {
        // SDL answers the environment's value unless a hint of override priority stands.
        if (std::strcmp(value, environment) != 0) hint = {name, true, value, SDL_HINT_OVERRIDE};
        return hint;
    }
    hint.set = true;
    hint.value = value;
    // Setting the value a hint has changes nothing (no callback runs), and is refused
    // below the hint's own priority: so the lowest accepted is its priority.
    if (SDL_SetHintWithPriority(name, hint.value.c_str(), SDL_HINT_DEFAULT))
        hint.priority = SDL_HINT_DEFAULT;
    else if (SDL_SetHintWithPriority(name, hint.value.c_str(), SDL_HINT_NORMAL))
        hint.priority = SDL_HINT_NORMAL;
    else
        hint.priority = SDL_HINT_OVERRIDE;
    return hint;
}

void PutBack(const Hint& hint) {
    if (hint.set)
        SDL_SetHintWithPriority(hint.name.c_str(), hint.value.c_str(), hint.priority);
    else
        SDL_ResetHint(hint.name.c_str());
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
    if (!Saved(name)) g_saved.push_back(Read(name));
    SDL_SetHint(name, value);
}

void FinishIfIdle() {
    std::lock_guard<std::mutex> hold(g_lock);
    if (HoldsAny()) return;
    if (!ptest::IsMainThread()) {
        g_endPending.store(true);
        return;
    }
    g_endPending.store(false);
    if (SDL_WasInit(0) == 0) {
        // The backend's own names go back to their values before its first set, below.
        std::vector<Hint> program;
        for (const char* name : kHintNames) {
            if (Saved(name)) continue;
            Hint hint = Read(name);
            if (hint.set) program.push_back(std::move(hint));
        }
        SDL_Quit();
        for (const Hint& hint : program) PutBack(hint);
    }
    for (auto it = g_saved.rbegin(); it != g_saved.rend(); ++it) PutBack(*it);
    g_saved.clear();
}

void FinishPending() {
    if (g_endPending.load(std::memory_order_relaxed) && g_endPending.exchange(false)) FinishIfIdle();
}

void CallingFromThisThread() {
    struct AtThreadEnd {
        ~AtThreadEnd() { SDL_TLSCleanup(); }
    };
    if (ptest::IsMainThread()) return;
    thread_local AtThreadEnd atEnd;
    (void)atEnd;
}

}  // namespace backend::sdlmachine
