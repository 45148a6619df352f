// sdl/sdl_machine.cpp: the backend's counts of SDL's subsystems and the hints it changed
// (see the header).
#include "backend/sdl/sdl_machine.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing.h"

namespace backend::sdlmachine {
namespace {

// A hint as it stands: whether one is set, its value (none: set to nothing, which still
// refuses sets below its priority) and its priority.
struct Hint {
    std::string name;
    bool set;
    bool hasValue;
    std::string value;
    SDL_HintPriority priority;
};

// A name the backend set: the program's hint under it, and the backend's own value while
// its set stands.
struct Saved {
    Hint program;
    bool backendStands;
    std::string backendValue;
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
// The names the backend set, with the program's hints under them. Never destroyed: an
// exit may come while the backend holds SDL.
std::vector<Saved>& g_saved = *new std::vector<Saved>;
// A stop off the main thread left the end to the main thread's next pump.
std::atomic<bool> g_endPending{false};

// Hints are set outside g_lock, since each set runs the callbacks the program put on the
// hint, which may call back in on their thread. Meanwhile that thread goes on, and any
// other waits (Hold), so that none reads a hint half put back. Never destroyed, as above.
std::condition_variable& g_setsDone = *new std::condition_variable;
std::thread::id g_setter;
int g_setsOutside = 0;
// The backend's own sets under way, on g_setter's thread: an end asked for from inside
// them waits for the stop that follows.
int g_backendSets = 0;

std::unique_lock<std::mutex> Hold() {
    std::unique_lock<std::mutex> hold(g_lock);
    g_setsDone.wait(hold, [] { return g_setsOutside == 0 || g_setter == std::this_thread::get_id(); });
    return hold;
}

template <typename Sets>
void OutsideTheLock(std::unique_lock<std::mutex>& hold, const Sets& sets) {
    g_setter = std::this_thread::get_id();
    ++g_setsOutside;
    hold.unlock();
    sets();
    hold.lock();
    if (--g_setsOutside == 0) {
        g_setter = std::thread::id();
        g_setsDone.notify_all();
    }
}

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

Saved* FindSaved(const char* name) {
    for (Saved& saved : g_saved)
        if (saved.program.name == name) return &saved;
    return nullptr;
}

// Asks nothing the program watches: setting the value a hint has runs no callback.
Hint Read(const char* name) {
    Hint hint{name, false, false, "", SDL_HINT_DEFAULT};
    const char* value = SDL_GetHint(name);
    hint.hasValue = value != nullptr;
    if (value != nullptr) hint.value = value;
    const char* environment = SDL_getenv(name);
    if (environment != nullptr) {
        // SDL answers the environment's value unless a hint of override priority stands.
        if (value == nullptr || std::strcmp(value, environment) != 0) {
            hint.set = true;
            hint.priority = SDL_HINT_OVERRIDE;
        }
        return hint;
    }
    // A set is refused below the hint's own priority: the lowest accepted is its
    // priority. A hint set to nothing at the default priority is none at all.
    const char* same = hint.hasValue ? hint.value.c_str() : nullptr;
    if (SDL_SetHintWithPriority(name, same, SDL_HINT_DEFAULT)) {
        hint.set = hint.hasValue;
        return hint;
    }
    hint.set = true;
    hint.priority = SDL_SetHintWithPriority(name, same, SDL_HINT_NORMAL) ? SDL_HINT_NORMAL : SDL_HINT_OVERRIDE;
    return hint;
}

// The backend's set, at normal priority, still stands: the program has set nothing there
// since.
bool BackendStands(const Saved& saved, const Hint& now) {
    return saved.backendStands && now.set && now.hasValue && now.value == saved.backendValue &&
           now.priority == SDL_HINT_NORMAL;
}

// Outside the lock.
void PutBack(const Hint& hint) {
    const char* value = hint.hasValue ? hint.value.c_str() : nullptr;
    if (hint.set && SDL_SetHintWithPriority(hint.name.c_str(), value, hint.priority)) return;
    // Refused under the backend's priority: a reset takes the hint to the lowest.
    SDL_ResetHint(hint.name.c_str());
    if (hint.set) SDL_SetHintWithPriority(hint.name.c_str(), value, hint.priority);
}

}  // namespace

bool StartSubsystem(Uint32 subsystem) {
    std::unique_lock<std::mutex> hold = Hold();
    int* count = CountOf(subsystem);
    if (count == nullptr || SDL_InitSubSystem(subsystem) != 0) return false;
    ++*count;
    return true;
}

void StopSubsystem(Uint32 subsystem) {
    std::unique_lock<std::mutex> hold = Hold();
    int* count = CountOf(subsystem);
    if (count == nullptr || *count == 0) return;
    --*count;
    SDL_QuitSubSystem(subsystem);
}

void SetHint(const char* name, const char* value) {
    std::unique_lock<std::mutex> hold = Hold();
    Saved* saved = FindSaved(name);
    if (saved == nullptr) {
        g_saved.push_back({Read(name), false, ""});
    } else {
        // A hint the program set there since the backend's last set is the one to put back.
        Hint now = Read(name);
        if (!BackendStands(*saved, now)) saved->program = std::move(now);
    }
    bool taken = false;
    ++g_backendSets;
    OutsideTheLock(hold, [&] { taken = SDL_SetHint(name, value); });
    --g_backendSets;
    saved = FindSaved(name);
    if (saved != nullptr) {
        saved->backendStands = taken;
        saved->backendValue = value;
    }
}

void FinishIfIdle() {
    std::unique_lock<std::mutex> hold = Hold();
    if (HoldsAny() || g_backendSets > 0) return;
    if (!ptest::IsMainThread()) {
        g_endPending.store(true);
        return;
    }
    g_endPending.store(false);
    const bool quit = SDL_WasInit(0) == 0;
    std::vector<Hint> putBack;
    for (const Saved& saved : g_saved) {
        Hint now = Read(saved.program.name.c_str());
        if (BackendStands(saved, now)) {
            putBack.push_back(saved.program);
        } else if (quit && now.set) {
            putBack.push_back(std::move(now));
        }
    }
    if (quit) {
        for (const char* name : kHintNames) {
            if (FindSaved(name) != nullptr) continue;
            Hint hint = Read(name);
            if (hint.set) putBack.push_back(std::move(hint));
        }
        // Clears every hint and every callback on one: the sets after it call nobody.
        SDL_Quit();
    }
    g_saved.clear();
    OutsideTheLock(hold, [&] {
        for (const Hint& hint : putBack) PutBack(hint);
    });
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
