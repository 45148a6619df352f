// XScreen.cpp: the root window through libX11. Built outside the unity files: Xlib's
// macros (None, Bool, Status) would reach the tests' headers there.
#include "XScreen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

namespace xscreen {

namespace {

// Scales the channel that mask selects to 8 bits. Both values are shifted down to the mask's
// lowest bit, then the value is widened by 8 and narrowed by the mask's width. For example, mask
// 0xF800 and value 0xF800 become 0x1F of 5 bits, and 0x1F00 >> 5 gives 0xF8. An 8-bit mask keeps
// the value as it is, and a zero mask gives 0.
unsigned Channel(unsigned long value, unsigned long mask) {
    if (mask == 0) return 0;
    while (!(mask & 1)) mask >>= 1, value >>= 1;
    int bits = 0;
    for (unsigned long top = mask; top; top >>= 1) ++bits;
    return static_cast<unsigned>((value & mask) << 8 >> bits) & 0xFF;
}

// The top-level window whose name is `title`, or 0.
Window FindTitled(Display* display, const char* title) {
    // XQueryTree writes the root back into root and lists only its direct children, so only
    // top-level windows are searched, and the first whose name matches wins.
    Window root = DefaultRootWindow(display), parent, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name != nullptr) {
            if (std::string(name) == title) found = children[i];
            XFree(name);
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

}  // namespace

bool ResizeWindow(const char* title, int width, int height) {
    // Each call opens and closes its own display connection, so no connection outlives it.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    const Window window = FindTitled(display, title);
    if (window != 0) {
        XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
        // XSync makes the resize reach the server before the connection closes.
        XSync(display, False);
    }
    XCloseDisplay(display);
    return window != 0;
}

bool WindowArea(const char* title, int* x, int* y, int* width, int* height) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    const Window window = FindTitled(display, title);
    XWindowAttributes attributes;
    Window child;
    // x and y are the window's origin translated into root coordinates. width and height are
    // written only when both calls succeed.
    const bool found = window != 0 && XGetWindowAttributes(display, window, &attributes) &&
                       XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, x, y, &child);
    if (found) {
        *width = attributes.width;
        *height = attributes.height;
    }
    XCloseDisplay(display);
    return found;
}

bool ReadRoot(std::vector<uint32_t>* pixels, int* width, int* height) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        XCloseDisplay(display);
        return false;
    }
    *width = attributes.width;
    *height = attributes.height;
    // Pixels are row-major at index y * width + x, each packed as 0xRRGGBB from the image's three
    // masks.
    pixels->assign(static_cast<size_t>(attributes.width) * attributes.height, 0);
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long v = XGetPixel(image, x, y);
            (*pixels)[static_cast<size_t>(y) * attributes.width + x] =
                Channel(v, image->red_mask) << 16 | Channel(v, image->green_mask) << 8 | Channel(v, image->blue_mask);
        }
    XDestroyImage(image);
    XCloseDisplay(display);
    return true;
}

}  // namespace xscreen
