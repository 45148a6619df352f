// LibraryRecords.h: the library's window, screen and sound records put back as a process
// starts with them, for fixtures: what one case set (a hook library, the system keys, the
// system's version, the clocks' readings, the screen mode, the sound mode and the state of
// its last song) never reaches the next.
#pragma once

#include <cstddef>
#include <cstring>

#include "QzDrawScreen.h"
#include "QzSoundSystem.h"
#include "QzWinState.h"

namespace qztest {

// The allocation tracker and the lock are kept: live blocks and waiting threads point
// into them. The screen's record is kept while DirectDraw is up, the sound's while sound
// is started. Only for a library that is not running.
inline void ResetLibraryRecords() {
    WindowSystemState& ws = g_windowSystem;
    const AllocTrackerState tracker = ws.tracker;
    std::memset(static_cast<void*>(&ws), 0, offsetof(WindowSystemState, lock));
    ws.tracker = tracker;
    if (g_screen.directDraw == nullptr) g_screen = ScreenState{};
    if (g_soundSystem.directSound == nullptr) g_soundSystem = SoundSystemState{};
}

}  // namespace qztest
