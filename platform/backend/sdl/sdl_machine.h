// sdl/sdl_machine.h: what the sdl backend has started of SDL, so that its end leaves the
// process as it found it: no display connection, no renderer thread, no subsystem up,
// no hint of its own. A child forked after the end then opens a display of its own
// instead of sharing the parent's.
//
// The backend holds SDL while it shows something: video from its first window on the
// display to the last one's end, and the pads the pump reads with it; the audio device
// while it is open. A question asked with no window up (the desktop's mode, a message
// box) starts video for that question and ends it after.
//
// Every start here takes one of SDL's own counts of the subsystem and every stop gives
// that one back, so a subsystem the program started itself stays up through both. When
// the backend holds nothing, the hints it set go back to the program's values; and where
// no subsystem of anyone's is left, SDL_Quit drops what SDL keeps for the process besides
// (its session-bus connection), and with it any hint the program set and has no
// subsystem of its own for.
//
// Threads: the main thread, and the thread that opens and closes sound.
#pragma once

#include <SDL.h>

namespace backend::sdlmachine {

// One count of the subsystem for the backend; false when SDL cannot start it.
bool StartSubsystem(Uint32 subsystem);
// Gives back one count taken by StartSubsystem.
void StopSubsystem(Uint32 subsystem);
// Sets a hint for the backend. The value there before is put back once the backend holds
// no subsystem (FinishIfIdle).
void SetHint(const char* name, const char* value);
// After a stop: with no subsystem of the backend's left, undoes the rest (see above).
void FinishIfIdle();

// Main thread: a window of the backend is on the display (video is held for it).
bool WindowsUp();
// Main thread: closes the pads and their haptics and stops their subsystems
// (sdl_input.cpp). The last window's end calls it before video stops.
void ClosePads();

}  // namespace backend::sdlmachine
