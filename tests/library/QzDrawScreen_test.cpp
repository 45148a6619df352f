// The DirectDraw screen: start-up, the lookup tables, the overlay probe, the mode change
// with its pacing and fallbacks, the screen surfaces of each mode, the draw target, and
// presenting with its waits.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "LibraryFixture.h"
#include "PngRead.h"
#include "QzDrawDevice.h"
#include "QzDrawPresent.h"
#include "QzDrawScreen.h"
#include "QzDrawScreenColor.h"
#include "QzDrawScreenMode.h"
#include "QzDrawSurfaces.h"
#include "QzGraphicsDrawState.h"
#include "QzGraphicsFront.h"
#include "QzWinMessage.h"
#include "QzWinTime.h"
#include "QzWinWindow.h"
#include "platform/ddraw.h"

namespace QzDrawScreen_test {

namespace {

// Fixture for the screen tests, with helpers to start the library in a chosen window mode and to
// read the graphics call journal. Journal and Count work together: Journal records only the calls
// made by one locked library call, and Count counts how many of them have a given method name.
class ScreenTest : public LibraryTest {
protected:
    // The window mode has to be set before StartLibrary, because start-up builds the surfaces for
    // that mode. The SCOPED_TRACE labels below read 1 as window and 0 as full screen.
    void Start(int windowMode) {
        ApiChangeWindowMode(windowMode);
        StartLibrary();
    }
    // Takes what the journal holds and keeps only the calls whose method equals the given name. A
    // null name keeps every call.
    static std::vector<ptest::GraphicsCall> Calls(const char* method) {
        std::vector<ptest::GraphicsCall> out;
        for (const ptest::GraphicsCall& c : ptest::TakeGraphicsCalls())
            if (method == nullptr || c.method == method)
                out.push_back(c);
        return out;
    }
    // Runs a library call as an entry point would and returns what the journal saw.
    template <typename Call>
    std::vector<ptest::GraphicsCall> Journal(Call call) {
        // Recording is on only around the call, and the calls are taken before it is switched off,
        // so the result holds only what this call did.
        ptest::RecordGraphicsCalls(true);
        // Locked takes a callable that returns a value, so the wrapper returns 0 after running the
        // call.
        Locked([&] {
            call();
            return 0;
        });
        std::vector<ptest::GraphicsCall> calls = ptest::TakeGraphicsCalls();
        ptest::RecordGraphicsCalls(false);
        return calls;
    }
    // Adds the result of each comparison, so every matching entry adds exactly 1.
    static int Count(const std::vector<ptest::GraphicsCall>& calls, const std::string& method) {
        int n = 0;
        for (const auto& c : calls)
            n += c.method == method;
        return n;
    }
};

// Spot checks of the three lookup tables built by BuildBlendLookupTables. The expected values pin
// the ends of each row and a middle entry.
TEST(BlendTables, ListedEntries) {
    BuildBlendLookupTables();
    EXPECT_EQ(SignedScaleTable[1][0], -1);
    EXPECT_EQ(SignedScaleTable[1][1], 0);
    EXPECT_EQ(SignedScaleTable[1][255], 0);
    EXPECT_EQ(SignedScaleTable[255][510], 255);
    EXPECT_EQ(SignedScaleTable[255][0], -255);
    EXPECT_EQ(SignedScaleTable[7][511], 0);
    EXPECT_EQ(ScaleTable[255][255], 255);
    EXPECT_EQ(ScaleTable[128][255], 128);
    EXPECT_EQ(ScaleTable[1][254], 0);
    // LerpTable64 is indexed as a * 4096 + b * 64 + c, with three values each from 0 to 63. A
    // weight of 63 gives b (40), a weight of 0 gives c (7), and 31 between 63 and 0 gives 31.
    EXPECT_EQ(LerpTable64[63 * 4096 + 40 * 64 + 7], 40);
    EXPECT_EQ(LerpTable64[0 * 4096 + 40 * 64 + 7], 7);
    EXPECT_EQ(LerpTable64[31 * 4096 + 63 * 64 + 0], 31);
}

// ---- start-up ----------------------------------------------------------------------------------

struct FatalCase {
    const char* name;
    // The fault is injected on the nth call of this name, so one name with nth 1, 2 and 3 reaches
    // three different surfaces created in sequence.
    const char* fault;  // FailCall name
    int nth;
    // Cases with 0 take the full-screen path, where the primary is a flip chain and the back
    // buffer is fetched from it.
    int windowMode;
    // The log line the process must write before it exits.
    const char* text;
};

// Each case runs in a child process through EXPECT_EXIT: it injects the fault, starts the library
// and must exit with code 255. The log is checked afterwards by the parent.
TEST_F(ScreenTest, FatalStartUpFailuresEndTheProcessWithTheirText) {
    const FatalCase cases[] = {
        {"object", "CreateDirectDraw", 1, 1, "DirectDrawオブジェクトの作成に失敗しました"},
        {"initialise", "DirectDrawInitialize", 1, 1, "DirectDrawオブジェクトの作成に失敗しました"},
        {"clipper", "CreateClipper", 1, 1, "DirectDrawClipperオブジェクトの作成時にエラーが発生しました"},
        {"primary", "CreateSurface:Primary", 1, 1, "プライマリサーフェスの作成に失敗しました"},
        {"back", "CreateSurface:Offscreen", 1, 1, "バックサーフェスの作成に失敗しました"},
        {"work 1", "CreateSurface:Offscreen", 2, 1, "作業用サーフェスの作成に失敗しました"},
        {"work 2", "CreateSurface:Offscreen", 3, 1, "作業用サーフェス２の作成に失敗しました"},
        {"z", "CreateSurface:ZBuffer", 1, 1, "Ｚバッファの作成に失敗しました"},
        {"chain", "CreateSurface:FlipChain", 1, 0, "プライマリサーフェスの作成に失敗しました"},
        {"back buffer", "GetAttachedSurface", 1, 0, "バックバッファのポインタ取得に失敗しました"},
    };
    for (const FatalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The window-mode Offscreen cases show the creation order: the back surface first, then
        // the two work surfaces.
        EXPECT_EXIT(
            {
                ptest::FailCall(c.fault, c.nth);
                ApiChangeWindowMode(c.windowMode);
                ApiInitializeLibrary();
            },
            ::testing::ExitedWithCode(255), "");
        std::string log = Log();
        // On failure the message shows only the last 600 characters of the log, or the whole log
        // when it is shorter.
        EXPECT_NE(log.find(std::string(c.text) + "\r\n"), std::string::npos) << log.substr(log.size() > 600 ? log.size() - 600 : 0);
        // The fatal exit also writes the allocation memory dump.
        EXPECT_NE(log.find("Alloc memory dump"), std::string::npos);
    }
}

// Only YUY2 is allowed, so the probe settles on it at index 1 of its list and logs its name.
TEST_F(ScreenTest, OverlayProbeFindsTheAllowedFormat) {
    ptest::AllowOverlayFormat("YUY2");
    Start(1);
    EXPECT_EQ(g_screen.overlayFormatIndex, 1);
    EXPECT_NE(Log().find("オーバーレイサーフェスを使用します　　　 YUY2"), std::string::npos);
    const DDPIXELFORMAT* format = GetOverlayPixelFormat();
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->dwFourCC, MAKEFOURCC('Y', 'U', 'Y', '2'));
    // At 320 x 240 no overlay format is returned, so the result depends on the current screen
    // size. The size is set back so that teardown sees 640 x 480.
    g_screen.width = 320;
    g_screen.height = 240;
    EXPECT_EQ(GetOverlayPixelFormat(), nullptr);
    g_screen.width = 640;
    g_screen.height = 480;
}

TEST_F(ScreenTest, DriverStringsAreCutAndEmptyOnFailure) {
    // The description is 600 characters long, and start-up stores only the first 255 of them.
    ptest::SetDeviceIdentifier("driver.drv", std::string(600, 'd'));
    Start(1);
    EXPECT_STREQ(g_windowSystem.systemInfo.videoDriverName, "driver.drv");
    EXPECT_EQ(std::strlen(g_windowSystem.systemInfo.videoDriverDescription), 255u);
    // The reported total video memory is 16 MB, which is 16 shifted left by 20.
    EXPECT_EQ(g_windowSystem.systemInfo.totalVideoMemory, 16u << 20);
    ApiTerminateLibrary();

    // When the identifier cannot be read, both strings are left empty rather than holding stale
    // values.
    ptest::FailCall("GetDeviceIdentifier");
    Start(1);
    EXPECT_STREQ(g_windowSystem.systemInfo.videoDriverName, "");
    EXPECT_STREQ(g_windowSystem.systemInfo.videoDriverDescription, "");
}

// The palette read has to check the signature, the header and the length. Each failure below
// returns -1.
TEST_F(ScreenTest, BmpPaletteReadsCheckEveryStep) {
    // A BMP with a 108-byte info header: the palette follows that header.
    std::string bmp(14 + 108 + 1024 + 4, '\0');
    bmp[0] = 'B';
    bmp[1] = 'M';
    // The info header size is 108, stored in the low byte at offset 14, so the palette starts at
    // 14 + 108 = 122.
    bmp[14] = 108;
    bmp[14 + 14] = 8;  // bit count
    // Each of the 256 four-byte palette entries has its first byte set to its own index. That lets
    // the check below find entry 7 at byte 28.
    for (int i = 0; i < 256; ++i)
        bmp[14 + 108 + i * 4] = (char)i;
    qztest::WriteWholeFile(dir.file("pal.bmp"), bmp);
    // Only 100 of the 1024 palette bytes are kept, so the read runs out of data.
    qztest::WriteWholeFile(dir.file("short.bmp"), bmp.substr(0, 14 + 108 + 100));
    qztest::WriteWholeFile(dir.file("bad.bmp"), "XM" + bmp.substr(2));
    Start(1);
    uint8_t buffer[1024];
    // The buffer is filled with 0xEE first, so a success that wrote nothing would not pass the
    // check on entry 7.
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(Locked([&] { return ReadBmpPalette("pal.bmp", buffer); }), 0);
    EXPECT_EQ(buffer[4 * 7], 7);
    EXPECT_EQ(Locked([&] { return ReadBmpPalette("short.bmp", buffer); }), -1);
    EXPECT_EQ(Locked([&] { return ReadBmpPalette("bad.bmp", buffer); }), -1);
    EXPECT_EQ(Locked([&] { return ReadBmpPalette("missing.bmp", buffer); }), -1);
}

// ---- the mode change --------------------------------------------------------------------------

TEST_F(ScreenTest, ChangesCloseTogetherWaitForTheDisplay) {
    // A clock read step of 0 is set for this test, and 1000 is set back at the end.
    Start(1);
    ptest::SetFastClockReadStep(0);
    struct Gap {
        // The gap is produced by moving lastModeChange back by this amount from the current time.
        int sinceLast;  // milliseconds since the previous change
        int force;
        int sleep;      // the first Sleep, or -1 for none at all
    };
    // A forced change 500 ms after the previous one first sleeps 1560 ms, and one after 3000 ms
    // still sleeps 60 ms. The same 500 ms gap without force does not sleep at all.
    const Gap gaps[] = {{500, 1, 1560}, {3000, 1, 60}, {500, 0, -1}};
    for (const Gap& g : gaps) {
        SCOPED_TRACE(g.sinceLast);
        g_screen.lastModeChange = GetMillisecondTime(0) - g.sinceLast;
        // Every other argument is -1, so only the force flag and the gap differ between the cases.
        auto calls = Journal([&] { ChangeScreenMode(-1, -1, -1, g.force, -1); });
        int first = -1;
        for (const auto& c : calls)
            if (c.method == "Sleep") {
                // The journal records the Sleep duration in the flags field.
                first = (int)c.flags;
                break;
            }
        EXPECT_EQ(first, g.sleep);
    }
    ptest::SetFastClockReadStep(1000);
}

// FindRepeatedFrameSample returns a sample that occurs more than once among the four, or -1 when
// all four differ. For 16, 17, 16, 17 the result is 16; for 15, 16, 17, 17 it is 17.
TEST_F(ScreenTest, FrameTimeRules) {
    const int repeated[4] = {16, 17, 16, 17};
    const int distinct[4] = {16, 17, 18, 19};
    const int late[4] = {15, 16, 17, 17};
    EXPECT_EQ(FindRepeatedFrameSample(repeated), 16);
    EXPECT_EQ(FindRepeatedFrameSample(distinct), -1);
    EXPECT_EQ(FindRepeatedFrameSample(late), 17);
    // Pacing takes a frame time of 16 to 9 and 17 to 10, and keeps -1 (unknown) as -1.
    EXPECT_EQ(PacingTimeOf(16), 9);
    EXPECT_EQ(PacingTimeOf(17), 10);
    EXPECT_EQ(PacingTimeOf(-1), -1);

    // The emulated display's frame is measured the same on every run, and the copy
    // methods tie under the fast clock, which goes to BitBlt.
    Start(0);
    // A 16.7 ms frame polled in 1 ms clock steps: 15 to 17 ms by the phase at which the
    // measurement starts, which the log lines written before it move.
    EXPECT_GE(g_screen.frameTime, 15);
    EXPECT_LE(g_screen.frameTime, 17);
    // The pacing time is derived from the measured frame time by the same rule as tested above.
    EXPECT_EQ(g_screen.pacingTime, PacingTimeOf(g_screen.frameTime));
    // Under the fast clock the copy methods tie, and the tie goes to method 1, which the log names
    // as BitBlt.
    EXPECT_EQ(g_screen.copyMethod, 1);
    EXPECT_NE(Log().find("サーフェス間転送には BitBlt を使用します"), std::string::npos);
}

TEST_F(ScreenTest, NoScanLineLeavesTheFrameTimeUnknown) {
    // Without scan-line readings the measurement cannot run, so both times stay at -1 and the log
    // says so.
    ptest::SetNoScanLine(true);
    Start(0);
    EXPECT_EQ(g_screen.frameTime, -1);
    EXPECT_EQ(g_screen.pacingTime, -1);
    EXPECT_NE(Log().find("１フレームの時間を正常に取得できませんでした\r\n"), std::string::npos);
}

TEST_F(ScreenTest, FullScreenFallbacks) {
    Start(0);
    // A refresh rate the display refuses: set at the default rate, which no longer is the
    // request, the old mode or 640 x 480 x 16.
    ptest::RefuseDisplayMode(640, 480, 32, 60);
    // The request is refused at 60 Hz, but the mode is still set at the default rate. The call
    // returns -1, and the refresh rate is now 0 while the depth is 32.
    EXPECT_EQ(Locked([] { return SetScreenMode(640, 480, 32, 60); }), -1);
    EXPECT_EQ(g_screen.refreshRate, 0);
    EXPECT_EQ(g_screen.colorBitDepth, 32);
    // 640 x 480 x 16 at a refused rate after another mode: -2.
    ptest::RefuseDisplayMode(640, 480, 16, 60);
    // Once another mode is current, a refused 640 x 480 x 16 at 60 Hz returns -2 instead.
    EXPECT_EQ(Locked([] { return SetScreenMode(640, 480, 16, 60); }), -2);
    // A refused mode goes back to the old one.
    ptest::RefuseDisplayMode(800, 600, 32, -1);
    EXPECT_EQ(Locked([] { return SetScreenMode(800, 600, 32, 0); }), -1);
    EXPECT_EQ(g_screen.width, 640);
    EXPECT_EQ(g_screen.colorBitDepth, 16);
    // 24 bits is not refused by the harness, yet the library still rejects it with -1.
    EXPECT_EQ(Locked([] { return SetScreenMode(640, 480, 24, 60); }), -1);
}

// This runs in both window modes, and it includes INT_MIN so that negation or doubling of the size
// would be caught.
TEST_F(ScreenTest, SizesOfZeroOrLessAreRefusedAndChangeNothing) {
    for (int windowMode : {1, 0}) {
        SCOPED_TRACE(windowMode ? "window" : "full screen");
        Start(windowMode);
        for (auto [w, h] : {std::pair{0, 480}, {-640, 480}, {640, -480}, {-2, -2}, {INT_MIN, 480}}) {
            // Each size is rejected with -1, and the screen size stays at 640 x 480 after each
            // attempt.
            EXPECT_EQ(Locked([&] { return SetScreenMode(w, h, 32, 60); }), -1) << w << " x " << h;
            EXPECT_EQ(g_screen.width, 640);
            EXPECT_EQ(g_screen.height, 480);
        }
        ApiTerminateLibrary();
    }
}

// Both 16 and 32 bits at 640 x 480 are refused at every rate, so no fallback is left. Start-up and
// a later change are fatal with different log lines.
TEST_F(ScreenTest, ModesThatCannotBeSetAtAllAreFatal) {
    struct Case {
        const char* name;
        bool later;
        const char* text;
    };
    const Case cases[] = {{"first", false, "予期せぬ画面モード変更不能現象が起きました\r\n"},
                          {"later", true, "予期せぬ画面モード変更不能現象が起きました2\r\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                if (c.later) {
                    // The later case first starts normally in full screen and then refuses the
                    // modes before changing.
                    Start(0);
                } else {
                    ApiChangeWindowMode(0);
                }
                for (int bits : {16, 32})
                    ptest::RefuseDisplayMode(640, 480, bits, -1);
                if (c.later)
                    Locked([] { return ChangeScreenMode(640, 480, 32, 1, 0); });
                else
                    ApiInitializeLibrary();
            },
            ::testing::ExitedWithCode(255), "");
        EXPECT_NE(Log().find(c.text), std::string::npos);
    }
}

// A mode change releases the DirectDraw object and makes a new one; when the new one
// cannot be made the process ends with its line, rather than going on without an object.
TEST_F(ScreenTest, AModeChangeThatCannotRemakeTheObjectIsFatal) {
    // Each window mode runs in a child process: the start-up succeeds, and only the object made
    // during the change fails.
    for (int windowMode : {1, 0}) {
        SCOPED_TRACE(windowMode ? "window" : "full screen");
        EXPECT_EXIT(
            {
                Start(windowMode);
                ptest::FailCall("CreateDirectDraw");
                Locked([] { return ChangeScreenMode(640, 480, 32, 1, 0); });
            },
            ::testing::ExitedWithCode(255), "");
        const std::string log = Log();
        std::string missing;
        // InOrder checks that the release line comes before the creation error, and it reports any
        // line it could not find in missing.
        EXPECT_TRUE(InOrder(log,
                            {"ＤｉｒｅｃｔＤｒａｗオブジェクトを解放しました\r\n",
                             "DirectDraw オブジェクトの作成処理時にエラーが発生しました\r\n"},
                            &missing))
            << missing;
    }
}

// A mode change sets the old object back to the normal level just before releasing it;
// that it refuses is of no consequence. The new object's level is vital.
TEST_F(ScreenTest, TheReleasedObjectMayRefuseItsLastLevelTheNewOneMayNot) {
    // The line written when the new object's cooperative level is refused.
    const std::string fatal = "DirectDrawの協調レベルの設定に失敗しました、ソフトを終了します\r\n";
    for (int windowMode : {1, 0}) {
        SCOPED_TRACE(windowMode ? "window" : "full screen");
        // In a process of its own: were the refusal fatal, the process would end.
        EXPECT_EXIT(
            {
                Start(windowMode);
                ptest::FailCooperativeLevel(DDERR_GENERIC);
                int result = -9;
                std::vector<ptest::GraphicsCall> levels;
                for (const ptest::GraphicsCall& c : Journal([&] { result = ChangeScreenMode(640, 480, 32, 1, 0); }))
                    if (c.method == "SetCooperativeLevel") levels.push_back(c);
                const bool refusedFirst = levels.size() >= 2 && levels[0].result == DDERR_GENERIC &&
                                          levels[0].flags == (uint32_t)DDSCL_NORMAL;
                const bool changed = result == 0 && g_screen.directDraw != nullptr && g_screen.colorBitDepth == 32;
                std::_Exit(refusedFirst && changed ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
        // The parent confirms that the fatal line was not written.
        EXPECT_EQ(Log().find(fatal), std::string::npos);
    }
    for (int windowMode : {1, 0}) {
        SCOPED_TRACE(windowMode ? "window" : "full screen");
        EXPECT_EXIT(
            {
                Start(windowMode);
                ptest::FailCooperativeLevel(DDERR_GENERIC, 2);
                Locked([] { return ChangeScreenMode(640, 480, 32, 1, 0); });
            },
            ::testing::ExitedWithCode(255), "");
        EXPECT_NE(Log().find(fatal), std::string::npos);
    }
}

TEST_F(ScreenTest, WindowModeOnADesktopTooSmallIsFatal) {
    // A 600 x 400 desktop cannot hold the 640 x 480 window screen.
    ptest::SetDesktopSize(600, 400);
    EXPECT_EXIT(Start(1), ::testing::ExitedWithCode(255), "");
    EXPECT_NE(Log().find("デスクトップ画面のサイズが足りません、ソフトを終了します\r\n"), std::string::npos);
}

TEST_F(ScreenTest, TwentyFourBitDesktopRefusesWindowMode) {
    Start(1);
    // The harness desktop depth is set to 24 after a normal start, and set back to 0 after the
    // check.
    ptest::SetDesktopDepth(24);
    // In window mode with the flag 1, a 24-bit desktop makes ApplyDisplayMode return -1.
    EXPECT_EQ(Locked([] {
                  return ApplyDisplayMode(g_screen.directDraw, 1920, 1080, 640, 480, 32, nullptr, nullptr, 1, nullptr,
                                          GetMainWindowHwnd());
              }),
              -1);
    ptest::SetDesktopDepth(0);
}

TEST_F(ScreenTest, HardwareGraphicsTakeTheScreenDepthSoftwareKeepsTheRequest) {
    Start(1);  // the stored request is 16 bits; the desktop is 32
    // With hardware graphics, both the screen depth and the reported colour depth follow the
    // 32-bit desktop.
    EXPECT_EQ(g_screen.colorBitDepth, 32);
    EXPECT_EQ(GetColorBitDepth(), 32);
    ApiTerminateLibrary();
    // These fields are set between terminate and start, and the next start reads them.
    g_screen.softwareRender = 1;
    g_screen.graphicsBitDepth = 16;
    g_screen.colorBitDepth = 16;
    Start(1);
    EXPECT_EQ(g_screen.colorBitDepth, 32);
    // Under software rendering the screen still runs at 32 bits, but GetColorBitDepth reports the
    // 16-bit graphics depth.
    EXPECT_EQ(GetColorBitDepth(), 16);
    EXPECT_EQ(g_screen.frontImage.type, 0);
}

// ---- screen surfaces -------------------------------------------------------------------------------

TEST_F(ScreenTest, BackBufferCountFollowsVideoMemory) {
    // The budget is 16 MB in the first run and 8 MB in the second, and full screen is started each
    // time.
    for (uint64_t megabytes : {16u, 8u}) {
        SCOPED_TRACE(megabytes);
        ptest::SetVideoMemoryBudget(megabytes << 20);
        // The size and depth are set again before each start, so both runs ask for the same 640 x
        // 480 x 32 chain.
        g_screen.width = 640;
        g_screen.height = 480;
        g_screen.colorBitDepth = 32;
        Start(0);
        DDSURFACEDESC2 desc = {};
        desc.dwSize = sizeof desc;
        g_screen.primary->GetSurfaceDesc(&desc);
        // The 16 MB budget gets two back buffers and the 8 MB budget gets one.
        EXPECT_EQ(desc.dwBackBufferCount, megabytes == 16 ? 2u : 1u);
        ApiTerminateLibrary();
    }
}

TEST_F(ScreenTest, SurfaceSetOfEachModeFromTheJournal) {
    struct Case {
        const char* name;
        int windowMode;
        int software;
        // Full screen replaces the separate primary and back surfaces with one complex flip chain.
        // Software rendering makes just a system-memory primary and one offscreen surface.
        std::vector<DWORD> caps;  // CreateSurface caps, in order
    };
    const DWORD offscreen = DDSCAPS_OFFSCREENPLAIN;
    const Case cases[] = {
        {"hardware window", 1, 0,
         {DDSCAPS_PRIMARYSURFACE | DDSCAPS_3DDEVICE, offscreen | DDSCAPS_3DDEVICE, offscreen | DDSCAPS_SYSTEMMEMORY,
          offscreen | DDSCAPS_SYSTEMMEMORY, DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY}},
        {"hardware full screen", 0, 0,
         {DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE, offscreen | DDSCAPS_SYSTEMMEMORY,
          offscreen | DDSCAPS_SYSTEMMEMORY, DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY}},
        {"software", 1, 1, {DDSCAPS_PRIMARYSURFACE | DDSCAPS_SYSTEMMEMORY, offscreen | DDSCAPS_SYSTEMMEMORY}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_screen.softwareRender = c.software;
        Start(c.windowMode);
        // A forced change rebuilds every screen surface, so the journal holds the whole set for
        // the mode.
        auto calls = Journal([] { ChangeScreenMode(-1, -1, -1, 1, -1); });
        std::vector<DWORD> caps;
        // The default font's cache texture comes and goes with graphics management.
        for (const auto& call : calls)
            if (call.method == "CreateSurface" && !(call.flags & DDSCAPS_TEXTURE))
                caps.push_back(call.flags);
        EXPECT_EQ(caps, c.caps);
        // The screen images are made only under software rendering, so this flag equals the case's
        // software value.
        EXPECT_EQ(g_screen.screenImagesMade, c.software);
        ApiTerminateLibrary();
        // Put back so the next case and later tests start with hardware rendering.
        g_screen.softwareRender = 0;
    }
}

// The back image is wrapped around the back surface only when the surface's pixel format is the
// one the image uses.
TEST_F(ScreenTest, BackImageWrapsTheBackSurfaceOnlyInItsOwnFormat) {
    g_screen.softwareRender = 1;
    g_screen.width = 640;
    g_screen.height = 480;
    g_screen.colorBitDepth = 32;
    g_screen.graphicsBitDepth = 32;
    Start(0);
    EXPECT_EQ(g_screen.backImageWrapsSurface, 1);
    // The wrapped surface stays locked while the library runs, and termination unlocks it.
    EXPECT_EQ(ptest::GetLockedSurfaceCount(), 1);  // the back surface stays locked
    ApiTerminateLibrary();
    EXPECT_EQ(ptest::GetLockedSurfaceCount(), 0);

    // The 16-bit display reports X1R5G5B5, which puts the screen in format class 1. The back image
    // then stays unwrapped, nothing is locked, and its type is 0.
    ptest::SetDisplay16Format(ptest::Display16::X1R5G5B5);
    g_screen.colorBitDepth = 16;
    g_screen.graphicsBitDepth = 16;
    Start(0);
    EXPECT_EQ(g_screen.screenFormatClass, 1);
    EXPECT_EQ(g_screen.backImageWrapsSurface, 0);
    EXPECT_EQ(ptest::GetLockedSurfaceCount(), 0);
    EXPECT_EQ(g_screen.backImage.type, 0);
    g_screen.softwareRender = 0;
}

// A colour value reads back in the format it was packed in. Under software rendering that
// is the screen images' own R5G6B5, whatever the 16-bit display reports; read through the
// display's X1R5G5B5 a red would come back dimmer and a green as red.
TEST_F(ScreenTest, ColourValuesReadBackInTheFormatTheyWerePackedIn) {
    // The display is set to X1R5G5B5 for every pass, so only the software flag changes the
    // packing.
    ptest::SetDisplay16Format(ptest::Display16::X1R5G5B5);
    struct Channels {
        int r, g, b;
    };
    const struct {
        Channels in, out;
    } colours[] = {
        {{255, 0, 0}, {255, 0, 0}},     {{0, 255, 0}, {0, 255, 0}},       {{0, 0, 255}, {0, 0, 255}},
        {{255, 255, 255}, {255, 255, 255}}, {{0, 0, 0}, {0, 0, 0}},
    };
    // Software rendering runs first, and each pass starts and terminates the library.
    for (int software : {1, 0}) {
        SCOPED_TRACE(software ? "software rendering" : "hardware");
        g_screen.softwareRender = software;
        g_screen.width = 640;
        g_screen.height = 480;
        g_screen.colorBitDepth = 16;
        g_screen.graphicsBitDepth = 16;
        Start(0);
        ASSERT_EQ(g_screen.screenFormatClass, 1);
        ASSERT_EQ(g_screen.softwareRender, software);
        for (const auto& c : colours) {
            // Each value is packed and then unpacked again, and it must give the same channels
            // back.
            const uint32_t value = GetScreenColorValue(c.in.r, c.in.g, c.in.b);
            Channels got = {-1, -1, -1};
            EXPECT_EQ(GetColorValueRGB(value, &got.r, &got.g, &got.b), 0);
            EXPECT_TRUE(got.r == c.out.r && got.g == c.out.g && got.b == c.out.b)
                << c.in.r << "," << c.in.g << "," << c.in.b << " -> 0x" << std::hex << value << std::dec << " -> "
                << got.r << "," << got.g << "," << got.b;
        }
        // 128 per channel: 5 and 6 bits of software rendering's R5G6B5, 5 bits each on the display.
        const uint32_t grey = GetScreenColorValue(128, 128, 128);
        // R5G6B5 packs 16, 32 and 16 into 0x8000 | 0x0400 | 0x10 = 0x8410. The display packs 16,
        // 16 and 16 into 0x4210 with its top bit set as well, giving 0xC210.
        EXPECT_EQ(grey, software ? 0x8410u : 0xC210u);
        Channels got = {-1, -1, -1};
        GetColorValueRGB(grey, &got.r, &got.g, &got.b);
        // 16 of 31 reads back as 16 x 255 / 31 = 131.6, cut to 131. Green with 6 bits reads 32 of
        // 63 back as 129.
        EXPECT_EQ(got.r, 131);
        EXPECT_EQ(got.g, software ? 129 : 131);
        EXPECT_EQ(got.b, 131);
        ApiTerminateLibrary();
    }
    g_screen.softwareRender = 0;
}

TEST_F(ScreenTest, WindowModeFrontClearStaysInTheClientArea) {
    // A scale of 0.5 makes the client area smaller than the screen, so the primary has pixels
    // outside the client area.
    g_windowSystem.windowScale = 0.5;  // a client smaller than the screen
    Start(1);
    RECT client;
    Locked([&] { return GetWindowClientRect(&client); });
    IDirectDrawSurface7* primary = g_screen.primary;
    DDBLTFX fx = {};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = 0x123456;
    // The whole primary is filled first, so any pixel outside the client area that the clear
    // touched would lose the fill.
    primary->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx);
    Locked([] {
        SelectDrawTarget(-4);
        return ClearDrawTarget2D();
    });
    DDSURFACEDESC2 d = {};
    d.dwSize = sizeof d;
    ASSERT_EQ(primary->Lock(nullptr, &d, DDLOCK_READONLY, nullptr), DD_OK);
    // Reads the 32-bit pixel at x, y through the pitch and masks off the top byte.
    auto at = [&](int x, int y) { return *(uint32_t*)((uint8_t*)d.lpSurface + y * d.lPitch + x * 4) & 0xFFFFFF; };
    EXPECT_EQ(at(client.left, client.top), 0u);
    EXPECT_EQ(at(client.right - 1, client.bottom - 1), 0u);
    // The pixels just right of, below and left of the client area keep the fill, so the clear
    // covers only the client area.
    EXPECT_EQ(at(client.right, client.top), 0x123456u);
    EXPECT_EQ(at(client.left, client.bottom), 0x123456u);
    EXPECT_EQ(at(client.left - 1, client.top), 0x123456u);
    primary->Unlock(nullptr);
}

TEST_F(ScreenTest, OnlyLostSurfacesAreRestored) {
    Start(1);
    // Only the back surface is marked lost, so exactly one Restore is expected, and it must be on
    // that surface.
    ptest::MarkSurfaceLost(g_screen.back);
    auto calls = Journal([] { RestoreMainSurfaces(); });
    int restores = 0;
    for (const auto& c : calls)
        if (c.method == "Restore") {
            ++restores;
            EXPECT_EQ(c.object, ptest::GetSurfaceLabel(g_screen.back));
        }
    EXPECT_EQ(restores, 1);
    // After the restore the back surface no longer reports itself as lost.
    EXPECT_EQ(g_screen.back->IsLost(), DD_OK);
}

TEST_F(ScreenTest, TheWindowClipperFollowsTheTargetInWindowModeOnly) {
    Start(1);
    IDirectDrawClipper* clipper = nullptr;
    Locked([] { return SelectDrawTarget(-4); });
    // In window mode, selecting -4 leaves the primary with no clipper.
    EXPECT_EQ(g_screen.primary->GetClipper(&clipper), DDERR_NOCLIPPERATTACHED);
    Locked([] { return SelectDrawTarget(-2); });
    // Selecting -2 attaches the window clipper, and GetClipper adds a reference that the Release
    // below gives back.
    ASSERT_EQ(g_screen.primary->GetClipper(&clipper), DD_OK);
    EXPECT_EQ(clipper, g_screen.clipper);
    clipper->Release();
    ApiTerminateLibrary();

    Start(0);
    auto calls = Journal([] {
        SelectDrawTarget(-4);
        SelectDrawTarget(-2);
    });
    // In full screen the clipper is not set for either target.
    EXPECT_EQ(Count(calls, "SetClipper"), 0);
}

// ---- present -----------------------------------------------------------------------------------

TEST_F(ScreenTest, FrontTargetWithTheWaitFlagWaitsOneBlankWithoutAFlip) {
    Start(0);
    Locked([] { return SelectDrawTarget(-4); });
    // With the wait flag on, presenting to the front target waits one blank and adds one to the
    // frame count without any Flip.
    SetVBlankWaitFlag(1);
    uint64_t before = GetFrameCount();
    auto calls = Journal([] { PresentScreen(); });
    EXPECT_EQ(Count(calls, "Flip"), 0);
    EXPECT_EQ(GetFrameCount(), before + 1);
    // Without the flag it only counts.
    SetVBlankWaitFlag(0);
    // With the flag off, the present still adds one to the count.
    calls = Journal([] { PresentScreen(); });
    EXPECT_EQ(Count(calls, "Flip"), 0);
    EXPECT_EQ(GetFrameCount(), before + 2);
}

TEST_F(ScreenTest, ThreePresentsCountThreeAndFlipTheChain) {
    Start(0);
    Locked([] {
        ChangeScreenMode(-1, -1, -1, 1, -1);  // the count starts again at every mode change
        return SelectDrawTarget(-2);
    });
    auto calls = Journal([] {
        for (int i = 0; i < 3; ++i)
            PresentScreen();
    });
    // After the mode change the count starts again at 0, so three presents give 3, with one Flip
    // each on the chain.
    EXPECT_EQ(GetFrameCount(), 3u);
    EXPECT_EQ(Count(calls, "Flip"), 3);
}

TEST_F(ScreenTest, WindowScaleStretchesTheCopyIntoTheClientArea) {
    // A scale of 1.5 gives a 960 x 720 client area for the 640 x 480 screen.
    g_windowSystem.windowScale = 1.5;
    Start(1);
    Locked([] { return SelectDrawTarget(-2); });
    DDBLTFX fx = {};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = 0x00FF00;
    // Only the bottom-right back pixel, at 639, 479, is made green.
    RECT corner = {639, 479, 640, 480};
    g_screen.back->Blt(&corner, nullptr, nullptr, DDBLT_COLORFILL, &fx);
    qztest::TempDir frames;
    // Setting a capture folder saves each present as a numbered PNG. The empty folder set
    // afterwards ends the capture.
    ptest::SetCaptureFolder(frames.path());
    Locked([] { return PresentScreen(); });
    ptest::SetCaptureFolder("");
    int w = 0, h = 0;
    std::vector<uint32_t> png = qztest::ReadPngRgb(frames.file("frame-000000.png"), &w, &h);
    EXPECT_EQ(w, 960);
    EXPECT_EQ(h, 720);
    ASSERT_EQ(png.size(), 960u * 720u);
    // The last back pixel stretches over the last client pixel. Pixel 957, 717 maps back to 638,
    // 478, which is still black.
    EXPECT_EQ(png[719 * 960 + 959], 0x00FF00u);
    EXPECT_EQ(png[717 * 960 + 957], 0u);
}

TEST_F(ScreenTest, PacedWaitSleepsInSteps) {
    Start(1);
    // With the clock step at 0, only the pacing sleeps move time in this test.
    ptest::SetFastClockReadStep(0);
    // A pacing time of 10 and a last wait 3 ms ago leave 10 - 3 = 7 one-millisecond sleeps before
    // the blank wait.
    g_screen.frameTime = 17;
    g_screen.pacingTime = 10;
    g_screen.lastVBlankWait = GetMillisecondTime(0) - 3;
    auto calls = Journal([] { WaitVBlankByFrameTime(); });
    // Sleep(0) is the library lock's yield when the message thread waits for it;
    // only the pacing sleeps count here.
    int sleeps = 0;
    for (const auto& c : calls)
        if (c.method == "Sleep" && c.flags != 0) {
            EXPECT_EQ(c.flags, 1u);
            ++sleeps;
        }
    EXPECT_EQ(sleeps, 7);
    auto last = std::find_if(calls.rbegin(), calls.rend(),
                             [](const auto& c) { return !(c.method == "Sleep" && c.flags == 0); });
    ASSERT_NE(last, calls.rend());
    // The last call that is not a Sleep(0) is the wait for the blank itself, so all the pacing
    // comes before it.
    EXPECT_EQ(last->method, "WaitForVerticalBlank");

    // An unknown frame time paces at 5 ms.
    g_screen.frameTime = -1;
    // With 5 ms pacing and the last wait 3 ms ago, 2 one-millisecond sleeps are left.
    g_screen.pacingTime = -1;
    g_screen.lastVBlankWait = GetMillisecondTime(0) - 3;
    calls = Journal([] { WaitVBlankByFrameTime(); });
    int pacingSleeps = 0;
    for (const auto& c : calls) pacingSleeps += (c.method == "Sleep" && c.flags != 0);
    EXPECT_EQ(pacingSleeps, 2);
    ptest::SetFastClockReadStep(1000);
}

TEST_F(ScreenTest, WaitForVBlankCountsBlankStarts) {
    Start(1);
    ptest::SetFastClockReadStep(0);
    // Inside a blank: count 0 returns at once.
    ptest::SetFastClockMicroseconds(1000000 + 15300);
    // The clock is placed 15300 microseconds past the second, which the harness treats as inside a
    // blank.
    uint64_t before = ptest::GetFastClockMicroseconds();
    EXPECT_EQ(Locked([] { return WaitForVBlank(0); }), 0);
    EXPECT_LT(ptest::GetFastClockMicroseconds() - before, 1000u);
    // Two blank starts from line 0: the second one, 1 2/3 frames later.
    ptest::SetFastClockMicroseconds(2000000);
    EXPECT_EQ(Locked([] { return WaitForVBlank(2); }), 0);
    uint64_t after = ptest::GetFastClockMicroseconds();
    EXPECT_GE(after, 2000000u + 15238 + 16667);
    EXPECT_LT(after, 2000000u + 15238 + 16667 + 1000);
    // A pump that reports the end ends the wait.
    Locked([] { return PostMessageA(GetMainWindowHwnd(), WM_CLOSE, 0, 0); });
    EXPECT_EQ(Locked([] { return WaitForVBlank(1); }), -1);
    ptest::SetFastClockReadStep(1000);
}

TEST_F(ScreenTest, SoftwarePresentFollowsARelocatedBackSurface) {
    // Software rendering at 32 bits in full screen wraps the back surface, which the assert below
    // confirms.
    g_screen.softwareRender = 1;
    g_screen.colorBitDepth = 32;
    g_screen.graphicsBitDepth = 32;
    Start(0);
    ASSERT_EQ(g_screen.backImageWrapsSurface, 1);
    Locked([] { return SelectDrawTarget(-2); });
    uint64_t frames = GetFrameCount();
    // From here on, every lock of the back surface moves its memory, so each present relocates the
    // back surface.
    ptest::SetRelocateOnLock(true);
    for (int i = 0; i < 3; ++i) {
        uint8_t* before = g_screen.backImage.pixels;
        Locked([] { return PresentScreen(); });
        // Each present must point the back image at the new memory.
        EXPECT_NE(g_screen.backImage.pixels, before);
        // Drawing into the header after the present must reach the new memory.
        uint32_t marker = 0x00ABCDEFu + (uint32_t)i;
        // The marker goes into the first pixel through the back image, so it shows up only if the
        // image follows the relocation.
        std::memcpy(g_screen.backImage.pixels, &marker, 4);
    }
    Locked([] { return PresentScreen(); });
    ptest::PresentedFrame frame = ptest::GetLastPresentedFrame();
    // The last marker written, 0x00ABCDEF + 2, is the first pixel of the final presented frame.
    EXPECT_EQ(frame.pixels[0], 0x00ABCDEFu + 2);
    // The three presents in the loop plus the final one add 4 to the frame count.
    EXPECT_EQ(GetFrameCount(), frames + 4);
    ptest::SetRelocateOnLock(false);
    g_screen.softwareRender = 0;
}

}  // namespace

}  // namespace QzDrawScreen_test
