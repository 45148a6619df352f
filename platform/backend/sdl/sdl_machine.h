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
// (its session-bus connection, a socket that stopping every subsystem leaves open).
//
// SDL_Quit also clears every hint, and SDL can neither list the hints set nor close that
// connection any other way; so the end reads the program's hints first and sets them
// again after, with the priority each had. "The program's hints" are those under every
// name SDL_hints.h defines (the build lists them): the names SDL documents. Where
// the environment names a hint, SDL answers the environment's value unless a hint of
// override priority stands, and only such a hint can be read back. The rest of what
// SDL_Quit resets is not put back: callbacks the program added to hints (no call lists
// them) and the log priorities it set.
//
// Threads: the main thread, and any thread that opens and closes sound (dsound takes
// calls from any). SDL wants its end on its main thread: an end due on another thread
// waits for the main thread's next pump of events (FinishPending), unless a start comes
// first.
#pragma once

#include <SDL.h>

namespace backend::sdlmachine {

// One count of the subsystem for the backend; false when SDL cannot start it.
bool StartSubsystem(Uint32 subsystem);
// Gives back one count taken by StartSubsystem.
void StopSubsystem(Uint32 subsystem);
// Sets a hint for the backend. The program's hint there before is put back once the
// backend holds no subsystem (FinishIfIdle).
void SetHint(const char* name, const char* value);
// After a stop: with no subsystem of the backend's left, undoes the rest (see above); off
// the main thread, leaves it to FinishPending.
void FinishIfIdle();
// Main thread, at each pump: the end another thread's stop left, if nothing was started
// since. Costs one atomic read when there is none.
void FinishPending();
// Before SDL calls on a thread other than the main one (sound's): what SDL keeps for the
// thread (its error text) is freed as the thread ends, as SDL asks of a thread it did not
// make. The main thread's goes with SDL's end.
void CallingFromThisThread();

// Main thread: a window of the backend is on the display (video is held for it).
bool WindowsUp();
// Main thread: closes the pads and their haptics and stops their subsystems
// (sdl_input.cpp). The last window's end calls it before video stops.
void ClosePads();

}  // namespace backend::sdlmachine
