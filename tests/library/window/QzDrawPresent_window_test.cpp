// Presenting on a real SDL display (under Xvfb): the frame in the window at its size in
// window mode, and letterboxed in the desktop's full screen, which the X server itself
// shows whole, with or without a window manager (CI's Xvfb has none).
#include <unistd.h>

#include <vector>

#include "../LibraryFixture.h"
#include "QzDraw2DDraw.h"
#include "QzDrawPresent.h"
#include "QzDrawScreen.h"
#include "QzDrawScreenColor.h"
#include "QzGraphicsFront.h"
#include "QzWinMessage.h"
#include "QzWinWindow.h"
#include "XScreen.h"

namespace QzDrawPresent_window_test {

namespace {

using SdlPresentTest = LibraryTest;

void DrawFrame() {
    SelectDrawTarget(-2);
    ClearDrawTarget();
    FillBoxByCpu(10, 20, 110, 70, GetScreenColorValue(255, 0, 0));
    FillBoxByCpu(600, 400, 640, 480, GetScreenColorValue(0, 0, 255));
    PresentScreen();
}

TEST_F(SdlPresentTest, WindowModeShowsTheFrameInTheWindow) {
    g_screen.colorBitDepth = 32;
    ApiChangeWindowMode(1);
    ASSERT_EQ(ApiInitializeLibrary(), 0);
    Locked([] {
        DrawFrame();
        return 0;
    });
    std::vector<uint32_t> shown;
    int w = 0, h = 0;
    ASSERT_TRUE(ptest::ReadBackScreen(&shown, &w, &h));
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    EXPECT_EQ(shown[20 * 640 + 10], 0xFF0000u);
    EXPECT_EQ(shown[69 * 640 + 109], 0xFF0000u);
    EXPECT_EQ(shown[70 * 640 + 110], 0u);
    EXPECT_EQ(shown[479 * 640 + 639], 0x0000FFu);
}

// A window the user (or a window manager) resizes shows the whole frame stretched over
// its new client area, on the X screen itself.
TEST_F(SdlPresentTest, AResizedWindowIsFilledWithTheFrame) {
    g_screen.colorBitDepth = 32;
    ApiSetWindowCaption("PresentResize");
    ApiChangeWindowMode(1);
    ApiSetWindowResizableFlag(1);
    ASSERT_EQ(ApiInitializeLibrary(), 0);
    ASSERT_TRUE(xscreen::ResizeWindow("PresentResize", 800, 600));
    std::vector<uint32_t> screen;
    int screenW = 0, screenH = 0, x = 0, y = 0, w = 0, h = 0;
    auto at = [&](int fx, int fy) { return screen[(size_t)(y + fy * h / 480) * screenW + x + fx * w / 640]; };
    // SDL hears of the new size through the X server's events, which the pump reads.
    for (int i = 0; i < 50; ++i) {
        Locked([] {
            DrawFrame();
            return ProcessMessage();
        });
        ASSERT_TRUE(xscreen::WindowArea("PresentResize", &x, &y, &w, &h));
        ASSERT_TRUE(xscreen::ReadRoot(&screen, &screenW, &screenH));
        if (w == 800 && h == 600 && x + w <= screenW && y + h <= screenH && at(620, 440) == 0x0000FFu) break;
        usleep(20000);
    }
    ASSERT_EQ(w, 800);
    ASSERT_EQ(h, 600);
    ASSERT_LE(x + w, screenW);
    ASSERT_LE(y + h, screenH);
    EXPECT_EQ(at(12, 22), 0xFF0000u);
    EXPECT_EQ(at(108, 68), 0xFF0000u);
    EXPECT_EQ(at(300, 300), 0u);
    EXPECT_EQ(at(620, 440), 0x0000FFu);
    EXPECT_EQ(at(639, 479), 0x0000FFu);
}

TEST_F(SdlPresentTest, FullScreenLetterboxesTheFrameIntoTheDesktop) {
    g_screen.colorBitDepth = 32;
    ApiChangeWindowMode(0);
    ASSERT_EQ(ApiInitializeLibrary(), 0);
    std::vector<uint32_t> shown;
    int w = 0, h = 0;
    // The window takes the desktop's size when SDL has seen its own change.
    for (int i = 0; i < 50; ++i) {
        Locked([] {
            DrawFrame();
            return ProcessMessage();
        });
        ASSERT_TRUE(ptest::ReadBackScreen(&shown, &w, &h));
        if (w != 640)
            break;
        usleep(20000);  // real time: SDL waits for the display server
    }
    int desktopW = 0, desktopH = 0, bits = 0;
    Locked([&] { return GetDesktopScreenMode(&desktopW, &desktopH, &bits); });
    ASSERT_EQ(w, desktopW);
    ASSERT_EQ(h, desktopH);
    // The largest 4:3 area that fits, centred.
    int areaW = w, areaH = w * 480 / 640;
    if (areaH > h) {
        areaH = h;
        areaW = h * 640 / 480;
    }
    int left = (w - areaW) / 2, top = (h - areaH) / 2;
    auto at = [&](int fx, int fy) {
        int x = left + fx * areaW / 640, y = top + fy * areaH / 480;
        return shown[(size_t)y * w + x];
    };
    EXPECT_EQ(at(60, 45), 0xFF0000u);
    EXPECT_EQ(at(300, 300), 0u);
    EXPECT_EQ(at(620, 440), 0x0000FFu);
    if (top > 0) {
        EXPECT_EQ(shown[0], 0u);                      // a bar above
        EXPECT_EQ(shown[(size_t)(top + areaH) * w], 0u);  // and below
    }

    // The screen itself shows all of it: the window covers the display, no window manager
    // needed. The X server may take a moment to show the last present.
    std::vector<uint32_t> screen;
    int screenW = 0, screenH = 0;
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(xscreen::ReadRoot(&screen, &screenW, &screenH));
        if (screen == shown) break;
        Locked([] {
            DrawFrame();
            return ProcessMessage();
        });
        usleep(20000);
    }
    ASSERT_EQ(screenW, w);
    ASSERT_EQ(screenH, h);
    size_t differing = 0;
    for (size_t i = 0; i < screen.size(); ++i) differing += screen[i] != shown[i];
    EXPECT_EQ(differing, 0u) << "of " << screen.size() << " pixels of the X screen; at the red box "
                             << std::hex << screen[(size_t)(top + 45 * areaH / 480) * w + left + 60 * areaW / 640];
}

}  // namespace

}  // namespace QzDrawPresent_window_test
