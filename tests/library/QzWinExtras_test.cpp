// The window extras: when the menu is on the window, the menu-item table, the shape made
// from an image, the cursor, the mouse in screen-mode coordinates and dropped names.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ImageWriters.h"
#include "LibraryFixture.h"
#include "QzInputKey.h"
#include "QzWinExtras.h"
#include "QzWinMenu.h"
#include "QzWinWindow.h"
#include "platform/gdi.h"

namespace QzWinExtras_test {

namespace {

using WindowExtrasTest = LibraryTest;

// ---- the menu on the window ------------------------------------------------------------------------

struct AttachCase {
    int mouseY;  // client y
    bool hidden;
    bool alwaysShown;
    bool shown[2];  // full screen, window mode
};
// In full screen the menu appears only with the mouse above client y 60, unless it is always
// shown. In window mode it stays on whatever the mouse does. Hiding it wins over both, even when
// it is always shown.
const AttachCase kAttachCases[] = {
    {59, false, false, {true, true}},   {60, false, false, {false, true}}, {60, false, true, {true, true}},
    {0, true, false, {false, false}},   {300, true, true, {false, false}},
};

TEST_F(WindowExtrasTest, TheMenuIsOnTheWindowInWindowModeOrNearTheTopInFullScreen) {
    // Mode 0 is full screen and mode 1 is window mode, matching the index into shown. The library
    // is started and ended in each round so that the chosen mode applies from start-up.
    for (int windowMode : {0, 1}) {
        ApiChangeWindowMode(windowMode);
        ASSERT_EQ(ApiInitializeLibrary(), 0);
        HWND window = GetMainWindowHwnd();
        for (const AttachCase& c : kAttachCases) {
            // The client rectangle is read after start-up, and again for each case, because the
            // mouse is placed relative to it.
            const RECT client = g_windowSystem.clientRect;
            // The mouse sits 10 pixels inside the left edge, so only its height decides the
            // full-screen case.
            ptest::SetMousePosition(client.left + 10, client.top + c.mouseY);
            // The menu state is set, the menu updated and its attachment read inside one Locked
            // call. The menu is then switched off before returning, so every case starts with no
            // menu on the window.
            const bool attached = Locked([&c] {
                g_windowSystem.menu.alwaysShown = c.alwaysShown;
                SetMenuEnabled(1);
                SetMenuVisible(c.hidden ? 0 : 1);
                UpdateFullScreenMenu();
                bool on = GetMenu(GetMainWindowHwnd()) != nullptr;
                SetMenuEnabled(0);
                return on;
            });
            EXPECT_EQ(attached, c.shown[windowMode])
                << (windowMode ? "window" : "full screen") << ", mouse y " << c.mouseY << (c.hidden ? ", hidden" : "")
                << (c.alwaysShown ? ", always shown" : "");
            // This is checked outside the lock, after SetMenuEnabled(0), to confirm that switching
            // off took the menu back off.
            EXPECT_EQ(GetMenu(window), nullptr) << "switched off again";
        }
        ApiTerminateLibrary();
    }
}

// ---- the item table --------------------------------------------------------------------------------------

TEST_F(WindowExtrasTest, TheItemTableListsItemsDepthFirstWithoutSeparators) {
    ASSERT_EQ(ApiInitializeLibrary(), 0);
    // The tree built here is A, a separator, B with a submenu (B1, a separator, B2 with id
    // 0x10004), then C. Separators are left out of the table, so the expected table indices are A
    // 0, B 1, B1 2, B2 3 and C 4.
    HMENU menu = CreateMenu();
    HMENU sub = CreateMenu();
    ptest::AppendMenuItem(menu, "A", 1);
    ptest::AppendMenuItem(menu, "", 0, true);
    ptest::AppendMenuItem(menu, "B", 2, false, sub);
    ptest::AppendMenuItem(sub, "B1", 3);
    ptest::AppendMenuItem(sub, "", 0, true);
    ptest::AppendMenuItem(sub, "B2", 0x10004);
    ptest::AppendMenuItem(menu, "C", 5);
    Locked([menu] {
        // inUse is raised for the enumeration and cleared again at the end of the test.
        g_windowSystem.menu.inUse = 1;
        return EnumMenuItems(menu);
    });
    const MenuState& m = g_windowSystem.menu;
    std::vector<std::string> names;
    for (int i = 0; i < m.itemCount; i++) names.push_back(m.items[i].name);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "B1", "B2", "C"}));
    // B2's position is 2, not 1. The position counts the submenu's separator even though the table
    // skips it.
    EXPECT_EQ(m.items[3].menu, sub);
    EXPECT_EQ(m.items[3].position, 2);

    Locked([&] {
        EXPECT_EQ(FindMenuItemEntry("B1", 0), &m.items[2]);
        // 0x20004 and the registered 0x10004 share the low 16 bits 0x0004, so the lookup lands on
        // B2.
        EXPECT_EQ(FindMenuItemEntry(nullptr, 0x20004), &m.items[3]) << "ids are 16 bits";
        EXPECT_EQ(FindMenuItemEntry("Z", 0), nullptr);
        HMENU found = nullptr;
        int position = -1;
        // SearchMenuItem walks the real menus rather than the table. It reports the submenu that
        // holds B2 and its position there.
        EXPECT_EQ(SearchMenuItem("B2", 0, menu, &found, &position), 1);
        EXPECT_EQ(found, sub);
        EXPECT_EQ(position, 2);
        // Id 5 is C, at position 3 of the top menu: A 0, separator 1, B 2, C 3.
        EXPECT_EQ(SearchMenuItem(nullptr, 5, menu, &found, &position), 1);
        EXPECT_EQ(position, 3);
        EXPECT_EQ(SearchMenuItem(nullptr, 99, menu, &found, &position), 0);
        char name[128];
        EXPECT_EQ(LookUpMenuItemName(3, name), 0);
        EXPECT_STREQ(name, "B1");
        // The table holds ids 1, 2, 3, 0x10004 and 5.
        EXPECT_EQ(GetFreeMenuItemId(), 6) << "5 entries: 5 is used";

        // A has no submenu of its own. The first call creates one, and the second must hand back
        // that same handle rather than a new one.
        HMENU made = GetMenuItemSubMenu("A", 0);
        EXPECT_NE(made, nullptr);
        EXPECT_EQ(GetMenuItemSubMenu("A", 0), made) << "made once";
        EXPECT_EQ(GetMenuItemSubMenu("B", 0), sub);
        EXPECT_EQ(GetMenuItemSubMenu("none", 0), nullptr);

        // Deleting B removes only B's entry, even though B1 and B2 sit under it. The count drops
        // from 5 to 4.
        EXPECT_EQ(DeleteMenuItemEntry("B", 0), 0);
        EXPECT_EQ(m.itemCount, 4);
        EXPECT_STREQ(m.items[1].name, "B1") << "later entries move up";
        EXPECT_EQ(DeleteMenuItemEntry(nullptr, 42), -1);
        return 0;
    });
    // The menu and inUse are cleared by hand, since they were not made through the library.
    DestroyMenu(menu);
    g_windowSystem.menu.inUse = 0;
}

TEST_F(WindowExtrasTest, TheItemTableStopsAt128AndCutsLongNames) {
    ASSERT_EQ(ApiInitializeLibrary(), 0);
    HMENU menu = CreateMenu();
    // 130 items with ids 0 to 129 are appended, two more than the table can hold.
    for (int i = 0; i < 130; i++) ptest::AppendMenuItem(menu, "item" + std::to_string(i), static_cast<UINT>(i));
    Locked([menu] { return EnumMenuItems(menu); });
    // Enumeration stops at 128 entries instead of failing.
    EXPECT_EQ(g_windowSystem.menu.itemCount, 128);
    // Once the table is full, adding one more entry is refused with -1.
    EXPECT_EQ(Locked([] { return AddMenuItemEntry(nullptr, 0, 1, "x"); }), -1);
    Locked([] {
        // The count is emptied so that the long name goes into entry 0.
        g_windowSystem.menu.itemCount = 0;
        // 100 two-byte characters: 127 bytes would end inside one.
        std::string name;
        for (int i = 0; i < 100; i++) name += "\x83\x41";
        return AddMenuItemEntry(nullptr, 0, 1, name.c_str());
    });
    // The 200-byte name ends up as 126 bytes, which is 63 whole pairs.
    EXPECT_EQ(std::strlen(g_windowSystem.menu.items[0].name), 126u);
    g_windowSystem.menu.itemCount = 0;
    DestroyMenu(menu);
}

// ---- the shape from an image --------------------------------------------------------------------------------

std::vector<std::vector<LONG>> Rects(HRGN region) {
    // GetRegionRects failing is recorded as a test failure, and an empty list is returned.
    std::vector<RECT> rects;
    EXPECT_TRUE(ptest::GetRegionRects(region, &rects));
    std::vector<std::vector<LONG>> out;
    // Each rectangle becomes {left, top, right, bottom} so that whole lists compare with one
    // EXPECT_EQ.
    for (const RECT& r : rects) out.push_back({r.left, r.top, r.right, r.bottom});
    return out;
}

TEST(WindowRegionFromImage, RunsOfNonZeroPixelsBecomeRectangles) {
    // The same picture is read at 1, 2, 3 and 4 bytes per pixel.
    for (int bytes = 1; bytes <= 4; bytes++) {
        SCOPED_TRACE("bytes per pixel " + std::to_string(bytes));
        // Rows 5 pixels wide, padded to 24 bytes; the last row's padding is not there to read.
        const int width = 5, height = 3, pitch = 24;
        // The buffer is two full rows plus the last row's pixels only. At 4 bytes per pixel that
        // is 24 * 2 + 5 * 4 = 68 bytes.
        const size_t size = static_cast<size_t>(pitch) * (height - 1) + static_cast<size_t>(width) * bytes;
        std::unique_ptr<unsigned char[]> pixels(new unsigned char[size]());
        // Only a pixel's last byte is set to 1. Its other bytes stay zero, so the pixel must count
        // through that byte alone.
        auto set = [&](int x, int y) { pixels[static_cast<size_t>(y) * pitch + x * bytes + bytes - 1] = 1; };
        set(1, 0);
        set(2, 0);
        set(4, 0);
        set(1, 1);
        set(2, 1);
        set(0, 2);
        // Row 0's padding is filled with 0xFF, so reading padding as pixels would add rectangles.
        std::memset(&pixels[static_cast<size_t>(width) * bytes], 0xFF, static_cast<size_t>(pitch - width * bytes));
        HRGN region = MakeRegionFromImage(width, height, pixels.get(), pitch, bytes);
        ASSERT_NE(region, nullptr);
        // Row 0 has pixels 1, 2 and 4, giving runs [1,3) and [4,5). Row 1's [1,3) is kept apart
        // from row 0's rather than merged, and row 2 has pixel 0.
        EXPECT_EQ(Rects(region),
                  (std::vector<std::vector<LONG>>{{1, 0, 3, 1}, {4, 0, 5, 1}, {1, 1, 3, 2}, {0, 2, 1, 3}}));
        DeleteObject(region);
    }
    const unsigned char rgb[6] = {0, 0, 1, 0, 0, 0};  // (0, 0, 1) counts, (0, 0, 0) does not
    // This is two pixels of 3 bytes in a 6-byte row. Only the first pixel has a non-zero byte.
    HRGN region = MakeRegionFromImage(2, 1, rgb, 6, 3);
    EXPECT_EQ(Rects(region), (std::vector<std::vector<LONG>>{{0, 0, 1, 1}}));
    DeleteObject(region);
    // A pixel size of 0 and a pixel size of 5 are both rejected with a null region.
    EXPECT_EQ(MakeRegionFromImage(2, 1, rgb, 6, 0), nullptr) << "below a byte a pixel";
    EXPECT_EQ(MakeRegionFromImage(2, 1, rgb, 6, 5), nullptr);
}

TEST_F(WindowExtrasTest, RemovingTheShapeLeavesTheWindowWithoutOne) {
    ASSERT_EQ(ApiInitializeLibrary(), 0);
    // One row of 1-byte pixels with the runs [0,1) and [2,4). That is the two rectangles checked
    // below.
    const unsigned char pixels[4] = {1, 0, 1, 1};
    Locked([&] {
        g_windowSystem.windowRegion = MakeRegionFromImage(4, 1, pixels, 4, 1);
        SetWindowRgn(GetMainWindowHwnd(), g_windowSystem.windowRegion, TRUE);
        return 0;
    });
    std::vector<RECT> rects;
    EXPECT_TRUE(ptest::GetWindowRegionRects(GetMainWindowHwnd(), &rects));
    EXPECT_EQ(rects.size(), 2u);
    // A null file name removes the shape and succeeds.
    EXPECT_EQ(Locked([] { return SetWindowRegionFromFile(nullptr); }), 0);
    EXPECT_EQ(HasWindowRegion(), 0);
    // Afterwards the window reports no region at all, not an empty one.
    EXPECT_FALSE(ptest::GetWindowRegionRects(GetMainWindowHwnd(), &rects));
    EXPECT_EQ(Locked([] { return SetWindowRegionFromFile("shape.bmp"); }), -1) << "no such file";
}

// A shape and a background picture set before start-up belong to the window made then,
// and both end with the library, whether or not the window was ever made.
TEST_F(WindowExtrasTest, AShapeAndPictureSetBeforeStartUpAreTheWindowsAndEndWithTheLibrary) {
    // The negative height makes a top-down bitmap, so pixels[0..3] is the top row. Row 0 has
    // non-zero pixels at 0, 2 and 3 (0x010000 and 0x000001 each carry one low bit in a different
    // channel), giving {0,0,1,1} and {2,0,4,1}. Row 1 has only 0x808080 at 1, giving {1,1,2,2}.
    qztest::BmpSpec shape;
    shape.width = 4;
    shape.height = -2;
    shape.pixels = {0xFFFFFF, 0, 0x010000, 0x000001, 0, 0x808080, 0, 0};
    qztest::WriteWholeFile(dir.file("shape.bmp"), qztest::WriteBmp(shape));
    qztest::BmpSpec picture;
    picture.width = picture.height = 8;
    picture.pixels.assign(64, 0x00FF8040);
    qztest::WriteWholeFile(dir.file("pic.bmp"), qztest::WriteBmp(picture));
    const std::vector<RECT> wanted = {{0, 0, 1, 1}, {2, 0, 4, 1}, {1, 1, 2, 2}};
    // The first round starts the library normally. The second makes window creation fail, to show
    // that the shape and picture are released either way.
    for (bool windowMade : {true, false}) {
        SCOPED_TRACE(windowMade ? "window made" : "the window could not be made");
        // The tracked-block count is taken before the picture is loaded, so the final check
        // catches its pixels if they are never freed.
        const int blocks = g_windowSystem.tracker.count;
        ASSERT_EQ(Locked([] { return SetWindowRegionFromFile("shape.bmp"); }), 0);
        ASSERT_EQ(Locked([] { return SetWindowBackgroundPicture("pic.bmp", nullptr, 0); }), 0);
        const HRGN region = g_windowSystem.windowRegion;
        ASSERT_NE(region, nullptr);
        // Forcing CreateWindowExA to fail makes start-up return -1 with no main window.
        if (!windowMade) ptest::FailCall("CreateWindowExA");
        ApiChangeWindowMode(1);
        if (windowMade) {
            ASSERT_EQ(ApiInitializeLibrary(), 0);
            std::vector<RECT> rects;
            EXPECT_TRUE(ptest::GetWindowRegionRects(GetMainWindowHwnd(), &rects)) << "no shape on the window";
            EXPECT_EQ(rects.size(), wanted.size());
            for (size_t i = 0; i < rects.size() && i < wanted.size(); i++) {
                const RECT& r = rects[i];
                const RECT& w = wanted[i];
                EXPECT_TRUE(r.left == w.left && r.top == w.top && r.right == w.right && r.bottom == w.bottom)
                    << "rectangle " << i << ": " << r.left << "," << r.top << "-" << r.right << "," << r.bottom;
            }
            EXPECT_EQ(HasWindowRegion(), 1);
            EXPECT_NE(g_windowSystem.backgroundImage.pixels, nullptr) << "the picture was lost";
            EXPECT_EQ(g_windowSystem.backgroundImage.width, 8);
            EXPECT_EQ(ApiTerminateLibrary(), 0);
        } else {
            ASSERT_EQ(ApiInitializeLibrary(), -1);
            ASSERT_EQ(GetMainWindowHwnd(), nullptr);
        }
        std::vector<RECT> rects;
        // GetRegionRects failing on the saved handle shows that the region object itself was
        // deleted.
        EXPECT_FALSE(ptest::GetRegionRects(region, &rects)) << "the shape was never deleted";
        EXPECT_EQ(g_windowSystem.windowRegion, nullptr);
        EXPECT_EQ(g_windowSystem.backgroundImage.pixels, nullptr);
        EXPECT_EQ(g_windowSystem.tracker.count, blocks) << "the picture's pixels were never freed";
    }
}

// ---- the cursor and the mouse ---------------------------------------------------------------------------------

// The display count, read by one step up and back.
int CursorCount() {
    // ShowCursor returns the new display count. Stepping up once and subtracting one gives the
    // count as it was. For example, a count of -2 returns -1, and -1 - 1 = -2; the second call
    // restores it.
    int count = ShowCursor(TRUE) - 1;
    ShowCursor(FALSE);
    return count;
}

TEST_F(WindowExtrasTest, HidingTheCursorTakesTheCountBelowZeroOnce) {
    ApiChangeWindowMode(1);
    ASSERT_EQ(ApiInitializeLibrary(), 0);
    int seen = 0;
    // The callback must be a lambda without captures to convert to a plain function pointer. It
    // reaches seen through this static instead.
    static int* counter = &seen;
    g_windowSystem.userMessageCallback = [](HWND, UINT message, WPARAM, LPARAM) {
        if (message == WM_SETCURSOR) ++*counter;
    };
    Locked([] {
        // The count is first raised three steps, so hiding has to bring it from above zero to
        // below zero in one call.
        for (int i = 0; i < 3; i++) ShowCursor(TRUE);
        return UpdateCursorVisibility(0);
    });
    EXPECT_LT(CursorCount(), 0);
    EXPECT_FALSE(ptest::IsCursorShown());
    // Processing messages delivers the WM_SETCURSOR that hiding posted, and the callback counts
    // it.
    ApiProcessMessage();
    EXPECT_GE(seen, 1) << "WM_SETCURSOR posted";
    const int count = CursorCount();
    // Asking for the state the cursor is already in leaves the display count alone.
    Locked([] { return UpdateCursorVisibility(0); });
    EXPECT_EQ(CursorCount(), count) << "no change, no call";
    Locked([] { return UpdateCursorVisibility(1); });
    EXPECT_EQ(CursorCount(), 0);
    // The callback is cleared because it points at a local that dies with the test.
    g_windowSystem.userMessageCallback = nullptr;
}

TEST_F(WindowExtrasTest, TheMousePositionIsInScreenModeCoordinates) {
    ApiChangeWindowMode(1);
    // A window scale of 2.0 doubles the client area, so its 1280 pixels cover a 640-wide screen
    // mode.
    g_windowSystem.windowScale = 2.0;
    ASSERT_EQ(ApiInitializeLibrary(), 0);
    const RECT client = g_windowSystem.clientRect;
    ASSERT_EQ(client.right - client.left, 1280);
    // Client point (100, 31) halves to (50, 15). 31 / 2 = 15.5 drops its fraction.
    ptest::SetMousePosition(client.left + 100, client.top + 31);
    int x = -1, y = -1;
    Locked([&] { return GetClientMousePosition(&x, &y); });
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 15);
    // Null outputs are accepted and still return 0.
    EXPECT_EQ(Locked([] { return GetClientMousePosition(nullptr, nullptr); }), 0);
}

// ---- dropped files --------------------------------------------------------------------------------------------

TEST_F(WindowExtrasTest, ADropKeepsItsNamesInDriveFormUntilFreed) {
    ASSERT_EQ(ApiInitializeLibrary(), 0);
    const int before = g_windowSystem.tracker.count;
    // The third name holds non-ASCII characters. Below it comes back converted to a two-byte
    // encoding.
    HDROP drop = ptest::MakeDrop({"/data/one.bmp", "/data/two.wav", reinterpret_cast<const char*>(u8"/data/三.txt")});
    Locked([drop] { return PostMessageA(GetMainWindowHwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0); });
    ApiProcessMessage();
    ASSERT_EQ(g_windowSystem.droppedFileCount, 3);
    // The leading slash becomes a C: drive and every slash becomes a backslash.
    EXPECT_STREQ(g_windowSystem.droppedFiles[0], "C:\\data\\one.bmp");
    EXPECT_STREQ(g_windowSystem.droppedFiles[2], "C:\\data\\\x8E\x4F.txt");
    // Index 0xFFFFFFFF asks DragQueryFileA for the file count. 0 shows that the handle was already
    // finished while the message was handled.
    EXPECT_EQ(DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0), 0u) << "the drop was finished";
    // Each of the three names holds one tracked block until it is freed.
    EXPECT_EQ(g_windowSystem.tracker.count, before + 3);
    EXPECT_EQ(Locked([] { return FreeDroppedFileNames(); }), 0);
    EXPECT_EQ(g_windowSystem.droppedFileCount, 0);
    EXPECT_EQ(g_windowSystem.tracker.count, before) << "no tracked block left";
}

}  // namespace

}  // namespace QzWinExtras_test
