// XScreen.h: what the X server itself shows, read past SDL, for the window tests.
#pragma once

#include <cstdint>
#include <vector>

namespace xscreen {

// The root window's pixels as the X server shows them now (X8R8G8B8, top row first);
// false without a display.
bool ReadRoot(std::vector<uint32_t>* pixels, int* width, int* height);

// Resizes the top-level window titled `title` as a user (or a window manager) would, past
// SDL; false when there is no such window.
bool ResizeWindow(const char* title, int width, int height);

// The area of the root window that the top-level window titled `title` covers: its
// left-top on the screen and its size; false when there is no such window.
bool WindowArea(const char* title, int* x, int* y, int* width, int* height);

}  // namespace xscreen
