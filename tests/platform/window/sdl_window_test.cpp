// Windows on a real SDL display (run under Xvfb, which has no window manager: nothing
// here waits for focus or decorations from one).
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "TempDir.h"
#include "platform/gdi.h"
#include "platform/testing.h"
#include "platform/win32.h"

namespace sdl_window_test {

namespace {

// Holds the wParam of the last WM_SYSCOMMAND that Proc saw. It starts at 0 and is never reset
// between tests, and only the close test reads it.
UINT g_lastCommand = 0;

// Proc records the command and then always defers to DefWindowProcA, so default handling such as
// closing on SC_CLOSE still happens.
LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SYSCOMMAND) g_lastCommand = static_cast<UINT>(wParam);
    return DefWindowProcA(window, message, wParam, lParam);
}

class SdlWindowTest : public ::testing::Test {
protected:
    // Each test registers the class again, and TearDown unregisters it, so the next SetUp does not
    // hit an existing class. The window lock folder is the test's own temporary directory.
    void SetUp() override {
        ptest::SetWindowLockFolder(dir_.path());
        WNDCLASSEXA wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = "QzSdlTest";
        ASSERT_NE(RegisterClassExA(&wc), 0);
    }
    void TearDown() override { UnregisterClassA("QzSdlTest", nullptr); }

    // AdjustWindowRectEx grows the client rectangle by the frame the styles add. The window is
    // created at that outer size, so its client area is clientWidth by clientHeight, and x,y place
    // the outer frame.
    static HWND Make(DWORD style, DWORD exStyle, int x, int y, int clientWidth, int clientHeight, const char* title) {
        RECT rect = {0, 0, clientWidth, clientHeight};
        AdjustWindowRectEx(&rect, style, FALSE, exStyle);
        return CreateWindowExA(exStyle, "QzSdlTest", title, style, x, y, rect.right - rect.left,
                               rect.bottom - rect.top, nullptr, nullptr, nullptr, nullptr);
    }

    qztest::TempDir dir_;
};

TEST_F(SdlWindowTest, TheDesktopIsTheDisplaysModeAt32Bits) {
    // The desktop metrics must report the display's mode, 1280x1024, rather than a fixed size.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1024);
    HDC dc = GetDC(nullptr);
    // The product of planes and bits per pixel is checked, so 1 plane of 32 bits passes and a
    // 24-bit depth fails.
    EXPECT_EQ(GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL), 32) << "4 bytes per pixel, never 24";
    ReleaseDC(nullptr, dc);
    // SDL_WasInit(0) returns the mask of subsystems that are up. Zero means asking about the
    // desktop without a window did not leave video running.
    EXPECT_EQ(SDL_WasInit(0), 0u) << "a question asked with no window leaves video up";
}

TEST_F(SdlWindowTest, ACaptionedWindowShowsItsUtf8TitleAndClientArea) {
    const DWORD style = 0x80CA0000u;  // popup, caption, system menu, minimise box
    HWND window = Make(style, 0x300, 100, 80, 640, 480, "\x83\x51\x81\x5B\x83\x80 ZARNOVIK");  // ゲーム
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    // The queue is pumped so the show reaches the SDL window before its state is read.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);

    // The view's position is compared with the client origin, because the machine window covers
    // only the client area.
    ptest::WindowView view = ptest::GetWindowView(window);
    EXPECT_TRUE(view.exists);
    EXPECT_EQ(view.title, reinterpret_cast<const char*>(u8"ゲーム ZARNOVIK"));
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    EXPECT_EQ(view.x, origin.x);
    EXPECT_EQ(view.y, origin.y);
    EXPECT_EQ(view.width, 640);
    EXPECT_EQ(view.height, 480);
    EXPECT_TRUE(view.shown);
    EXPECT_TRUE(view.bordered);
    EXPECT_FALSE(view.resizable);

    // Adding WS_THICKFRAME through SetWindowLongA must reach the SDL window as resizable.
    // SetWindowPos with no size and no move changes only the z-order, to top-most.
    SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(style | WS_THICKFRAME));
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOREDRAW);
    view = ptest::GetWindowView(window);
    EXPECT_TRUE(view.resizable);
    EXPECT_TRUE(view.onTop);
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_FALSE(ptest::GetWindowView(window).exists);
    EXPECT_EQ(SDL_WasInit(0), 0u) << "video outlives the last window";
}

TEST_F(SdlWindowTest, AFullScreenWindowIsABorderlessPopupAtTheOrigin) {
    // 0x80000000 is WS_POPUP alone, so there is no frame, and with WS_EX_TOPMOST the window should
    // appear borderless and on top at 0,0.
    HWND window = Make(0x80000000u, WS_EX_TOPMOST, 0, 0, 640, 480, "QzLib");
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    ptest::WindowView view = ptest::GetWindowView(window);
    EXPECT_EQ(view.x, 0);
    EXPECT_EQ(view.y, 0);
    EXPECT_EQ(view.width, 640);
    EXPECT_EQ(view.height, 480);
    EXPECT_FALSE(view.bordered);
    EXPECT_TRUE(view.onTop);
    EXPECT_TRUE(DestroyWindow(window));
}

TEST_F(SdlWindowTest, ACloseThroughSdlsQueueBecomesScClose) {
    HWND window = Make(0x80CA0000u, 0, 10, 10, 320, 240, "close me");
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    // The close request goes into SDL's event queue, not into the window's message queue.
    ptest::InjectClose(window);
    MSG msg;
    while (IsWindow(window) && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    EXPECT_EQ(g_lastCommand, static_cast<UINT>(SC_CLOSE));
    EXPECT_FALSE(IsWindow(window)) << "the default procedure closed it";
}

// Video ends with the last window and starts again from SDL's defaults with the next: a
// cursor the program hid stays hidden in each.
TEST_F(SdlWindowTest, AHiddenCursorStaysHiddenInEveryLaterWindow) {
    // The cursor is hidden before any window exists, so the hidden state must be applied to each
    // SDL window as it appears.
    ShowCursor(FALSE);
    // Each run creates and destroys the only window, so video stops and starts again between runs.
    // The second run checks that the hidden cursor survives that restart.
    for (int run = 0; run < 2; ++run) {
        HWND window = Make(0x80CA0000u, 0, 10, 10, 320, 240, "cursor");
        ASSERT_NE(window, nullptr);
        ShowWindow(window, SW_SHOW);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        // SDL_QUERY reads the cursor state without changing it.
        EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE) << "window " << run + 1;
        EXPECT_TRUE(DestroyWindow(window));
    }
    // Restores the display count so later tests start with the cursor shown.
    ShowCursor(TRUE);
}

}  // namespace

}  // namespace sdl_window_test
