// EndChecks.h: what an end of the library must leave behind, checked alike headless and on a
// display.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "FileLocks.h"
#include "platform/win32.h"

namespace qztest {

// After ApiTerminateLibrary: the window is gone, its lock is free and nothing of it waits in
// the queue. Then clears away what a faulty end left, so that one case's fault does not reach
// the next start-up's.
inline void ExpectTheEndLeftNoWindow(HWND window, const std::string& lock) {
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(FlockHolder(lock), 0) << "the window's lock is still held";
    MSG left = {};
    EXPECT_FALSE(PeekMessageA(&left, nullptr, 0, 0, PM_NOREMOVE)) << "message " << left.message << " is left";
    if (IsWindow(window)) DestroyWindow(window);
    UnregisterClassA("QzLib", GetModuleHandleA(nullptr));
    while (PeekMessageA(&left, nullptr, 0, 0, PM_REMOVE)) {
    }
}

}  // namespace qztest
