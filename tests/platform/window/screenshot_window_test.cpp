// Screenshots on a real SDL display (under Xvfb): what the window shows right after the
// present a screenshot names equals the frame captured for that present.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../present_support.h"
#include "TempDir.h"
#include "platform/ddraw.h"
#include "platform/testing.h"
#include "platform/win32.h"

namespace screenshot_window_test {

namespace {

// Fills the 64x48 system-memory source with one colour, then blits it onto the primary surface
// over the window's client area. The test treats each call as one present, so the indices in the
// screenshot list count these calls. An ASSERT failing here returns only from Paint, not from the
// test.
void Paint(IDirectDrawSurface7* primary, IDirectDrawSurface7* source, uint32_t colour) {
    DDBLTFX fx = {};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = colour;
    ASSERT_EQ(source->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    // The window sits at 200,150 and its client area is 64x48, which gives a right edge of 264 and
    // a bottom edge of 198.
    RECT to = {200, 150, 264, 198};  // the window's client area on the desktop
    ASSERT_EQ(primary->Blt(&to, source, nullptr, DDBLT_WAIT, nullptr), DD_OK);
}

TEST(SdlScreenshot, TheShownWindowMatchesTheCapturedFrame) {
    qztest::TempDir dir;
    ptest::SetWindowLockFolder(dir.path());
    // The popup is placed and sized to match the rectangle Paint blits to, so each present lands
    // exactly on the window.
    const presenttest::PopupWindow popup("ScreenshotTest", 200, 150, 64, 48);
    HWND window = popup.get();
    ASSERT_NE(window, nullptr);
    // The queue is drained so the creation and show messages are handled before anything is drawn.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    ptest::SetCaptureFolder(dir.path());
    // The list pairs each present index with a file. Presents 0 and 2 are saved and present 1 is
    // not. The capture folder records a frame-NNNNNN.png for each present, and those frames are
    // compared below.
    ptest::SetScreenshots("0:" + dir.file("first.png") + ",2:" + dir.file("third.png"));
    {
        // COM is started because DirectDraw is obtained through CoCreateInstance. An object made
        // that way also needs Initialize before any other call.
        CoInitialize(nullptr);
        IDirectDraw7* dd = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_DirectDraw7, nullptr, CLSCTX_ALL, IID_IDirectDraw7, (void**)&dd), S_OK);
        ASSERT_EQ(dd->Initialize(nullptr), DD_OK);
        ASSERT_EQ(dd->SetCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
        DDSURFACEDESC2 desc = {};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DDSD_CAPS;
        desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        IDirectDrawSurface7* primary = nullptr;
        ASSERT_EQ(dd->CreateSurface(&desc, &primary, nullptr), DD_OK);
        IDirectDrawClipper* clipper = nullptr;
        // The clipper is bound to the window, so blits to the primary surface are clipped to the
        // window's region of the desktop.
        ASSERT_EQ(dd->CreateClipper(0, &clipper, nullptr), DD_OK);
        ASSERT_EQ(clipper->SetHWnd(0, window), DD_OK);
        ASSERT_EQ(primary->SetClipper(clipper), DD_OK);
        desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        desc.dwWidth = 64;
        desc.dwHeight = 48;
        desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        IDirectDrawSurface7* source = nullptr;
        ASSERT_EQ(dd->CreateSurface(&desc, &source, nullptr), DD_OK);
        // Red, green and blue become presents 0, 1 and 2, so the screenshots should hold red and
        // blue.
        for (uint32_t colour : {0x00FF0000u, 0x0000FF00u, 0x000000FFu}) Paint(primary, source, colour);
        // Every object is released before CoUninitialize ends COM on this thread.
        source->Release();
        primary->Release();
        clipper->Release();
        dd->Release();
        CoUninitialize();
    }
    // Clearing the list and the folder stops capturing, so later tests in the same process save
    // nothing.
    ptest::SetScreenshots("");
    ptest::SetCaptureFolder("");
    // Each case names a screenshot, the captured frame of the same present and the colour
    // expected: red for present 0 and blue for present 2.
    const presenttest::ShotCase cases[] = {{"first.png", "frame-000000.png", 0xFF0000},
                                           {"third.png", "frame-000002.png", 0x0000FF}};
    // The frames are 64x48, and 32,24 is the middle of that area.
    for (const presenttest::ShotCase& c : cases) presenttest::ExpectShotMatchesFrame(dir, c, 64, 48, 32, 24);
}

}  // namespace

}  // namespace screenshot_window_test
