// QzWinMessage.h: the message pump, the message thread and the wait for an active
// window. Both threads run the pump only under the library lock.
#pragma once

#include <platform/win32.h>

// Dispatches the main thread's messages (at most six a call on an active window), keeps
// pumping while the window is inactive, then runs the upkeep tail. 0, or -1 once the quit
// flag is set.
int ProcessMessage();
// The message thread: pump and upkeep every 17 ms under the lock, until the quit flag.
DWORD WINAPI MessageThreadProc(LPVOID parameter);
// Starts the message thread, storing its handle and id; false when it could not start.
// A process that then exits without ending the library ends the thread first.
bool StartMessageThread();
// Waits until the started message thread has left its loop (it leaves once the quit flag
// is set), then closes its handle; nothing when none runs.
void WaitForMessageThreadEnd();
// Takes every WM_QUIT out of this thread's queue: the thread's own and those posted to its
// windows (a program's other threads can reach it only through a window). The end calls it
// before its close, for the program's own quits, and once the window is gone: its
// WM_DESTROY posts WM_QUIT behind the close, and a call whose count of six ran out with the
// close leaves it queued, for the next start-up's pump to take as its quit.
void DropQuitMessages();
// Pumps until the window is active again, then restores lost surfaces: 0. -1 at once
// when there is no main window, and the caller fails as it would for any other reason.
int WaitForWindowActive();
// Sets the quit flag and wakes the message thread if it waits for the lock, so the end
// of the window never waits out one of its 1000-ms slices.
void SetQuitFlag();
