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
// the backend holds nothing, the hints are the program's again; and where no subsystem of
// anyone's is left, SDL_Quit drops what SDL keeps for the process besides (its
// session-bus connection, a socket that stopping every subsystem leaves open).
//
// Promises on hints, whether or not the end could make SDL_Quit:
// - Every hint the program set reads, after the end, the value (or nothing) and the
//   priority it gave it. Under a name the backend sets for itself, that is the hint
//   before the backend's first set, or the one the program set there since (its set
//   differs from the backend's, which is its value at normal priority).
// - While the backend holds SDL, its set takes a name from a program hint at default or
//   normal priority: it needs its value (signals stay the program's, the screen saver
//   follows the program's setting, no invisible video driver). A program hint at
//   override priority, or a name the environment gives, stays the program's.
// - No callback the program put on a hint runs under the backend's lock: each set that
//   may call one is made outside it, on the calling thread, which may call back in.
//   Another thread's call waits for the sets to be done, since SDL's hints take no lock
//   of their own; so a callback must not wait for a thread that may be calling in (dsound
//   opens its device holding its own lock: a callback that opens sound while another
//   thread does waits for that thread). An end that makes SDL_Quit calls none (SDL_Quit
//   drops every callback before the hints are set again).
//
// What SDL makes impossible:
// - SDL can list neither the hints set nor the callbacks on them, and SDL_Quit clears
//   both: so the end reads, before it, the hints under every name SDL_hints.h defines
//   (the build lists them), the names SDL documents, and sets them again after. The
//   callbacks, and the log priorities SDL_Quit resets, are not put back.
// - No call reads a hint's priority: it is found as the lowest at which setting the
//   hint's own value again is taken, which changes nothing.
// - Where the environment names a hint, SDL answers the environment's value and refuses
//   every set below override priority: only a hint of override priority that differs
//   from it can be read back.
// - A hint can go down in priority only through a reset to none: putting back a program
//   hint below the backend's priority calls the program's callbacks twice, with nothing
//   and then its value.
// - A program's set of the backend's own value at normal priority cannot be told from
//   the backend's, and ends as the backend's would.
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
// Sets a hint for the backend. The program's hint there is put back once the backend
// holds no subsystem (FinishIfIdle).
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
