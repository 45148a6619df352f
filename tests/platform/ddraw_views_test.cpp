// The older views of DirectDraw objects and surfaces that the movie code uses, and the
// overlay model: one object or surface behind every view, the first surface description,
// UpdateOverlay's record, the overlay capabilities a test sets, and the faults by name.
#include <gtest/gtest.h>

#include <cstring>

#include "dshow_support.h"

namespace ddraw_views_test {

using namespace movietest;

namespace {

// The overlay formats and capabilities a case allows, its faults and the overlay's record
// last until ResetControls: every case starts and ends without them.
class DirectDrawViews : public ::testing::Test {
protected:
    // Resetting before each case as well as after means a case never depends on faults, allowed
    // formats or overlay capabilities left set by an earlier case or suite.
    void SetUp() override { ptest::ResetControls(); }
    void TearDown() override { ptest::ResetControls(); }
};

TEST_F(DirectDrawViews, EveryViewIsTheSameObjectWithOneCount) {
    Screen screen;
    IDirectDraw4* dd4 = nullptr;
    ASSERT_EQ(screen.dd->QueryInterface(IID_IDirectDraw4, (void**)&dd4), S_OK);
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    dd4->QueryInterface(IID_IUnknown, (void**)&a);
    screen.dd->QueryInterface(IID_IUnknown, (void**)&b);
    // Asking two different interfaces for IUnknown returns the same pointer only when both belong
    // to one object, so this checks that dd4 and dd are one DirectDraw object.
    EXPECT_EQ(a, b);
    a->Release();
    b->Release();

    IDirectDrawSurface* first = screen.Surface(8, 4, X8R8G8B8());
    IDirectDrawSurface4* fourth = nullptr;
    IDirectDrawSurface7* seventh = nullptr;
    ASSERT_EQ(first->QueryInterface(IID_IDirectDrawSurface4, (void**)&fourth), S_OK);
    ASSERT_EQ(fourth->QueryInterface(IID_IDirectDrawSurface7, (void**)&seventh), S_OK);
    // The label is read while all three views hold the surface, so it can be compared after some
    // of them are released. rfind at position 0 tests that the label begins with "offscreen".
    const std::string label = ptest::GetSurfaceLabel(seventh);
    EXPECT_EQ(label.rfind("offscreen", 0), 0u);
    // Released in any order, the surface lives until the last view goes.
    first->Release();
    seventh->Release();
    // Two of the three views are gone here, but fourth still holds a reference, so the surface
    // must keep its label and still answer IsLost.
    EXPECT_EQ(ptest::GetSurfaceLabel(seventh), label);
    EXPECT_EQ(fourth->IsLost(), DD_OK);
    fourth->Release();
    // The test expects an empty label once the last view is released, which shows the surface
    // itself is gone.
    EXPECT_EQ(ptest::GetSurfaceLabel(seventh), "");
    dd4->Release();
}

TEST_F(DirectDrawViews, EachViewLocksDescribesAndRestoresTheSamePixels) {
    Screen screen;
    IDirectDrawSurface* first = screen.Surface(8, 4, R5G6B5());
    IDirectDrawSurface4* fourth = nullptr;
    IDirectDrawSurface7* seventh = nullptr;
    first->QueryInterface(IID_IDirectDrawSurface4, (void**)&fourth);
    first->QueryInterface(IID_IDirectDrawSurface7, (void**)&seventh);

    DDSURFACEDESC old;
    std::memset(&old, 0, sizeof old);
    // The older DDSURFACEDESC is zeroed and sized the way the movie code fills it. dwSize is the
    // only thing that tells it apart from DDSURFACEDESC2.
    old.dwSize = sizeof old;
    ASSERT_EQ(first->GetSurfaceDesc(&old), DD_OK);
    EXPECT_EQ(old.dwWidth, 8u);
    EXPECT_EQ(old.dwHeight, 4u);
    EXPECT_EQ(old.ddpfPixelFormat.dwRBitMask, 0xF800u);
    EXPECT_TRUE(old.ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY);
    DDSURFACEDESC2 full = {};
    full.dwSize = sizeof full;
    ASSERT_EQ(fourth->GetSurfaceDesc(&full), DD_OK);
    // Both description sizes describe one block of pixels, so they must report the same pitch.
    EXPECT_EQ(full.lPitch, old.lPitch);

    // Written through the first view, read through the fourth.
    ASSERT_EQ(first->Lock(nullptr, &old, DDLOCK_WAIT, nullptr), DD_OK);
    // In a 16-bit row, element 3 is pixel (3,0). 0xF800 sets every red bit and no others.
    static_cast<uint16_t*>(old.lpSurface)[3] = 0xF800;
    EXPECT_EQ(ptest::GetLockedSurfaceCount(), 1);
    // While the first view holds the lock, the fourth view of the same surface is refused as busy
    // rather than given a second lock.
    EXPECT_EQ(fourth->Lock(nullptr, &full, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
    ASSERT_EQ(first->Unlock(old.lpSurface), DD_OK);
    // Worked through Widen: the red field is 5 bits, all ones, which is 31. That gives (31<<3) |
    // (31>>2), which is 248 | 7, or 255. Green and blue are 0, so the colour is 0xFF0000.
    EXPECT_EQ(PixelAt(fourth, 3, 0), 0xFF0000u);

    // A description of the wrong size is refused by both.
    DDSURFACEDESC wrong;
    std::memset(&wrong, 0, sizeof wrong);
    // The buffer is DDSURFACEDESC-sized but claims DDSURFACEDESC2's size. Lock and GetSurfaceDesc
    // must both refuse it.
    wrong.dwSize = sizeof(DDSURFACEDESC2);
    EXPECT_EQ(first->Lock(nullptr, &wrong, 0, nullptr), DDERR_INVALIDPARAMS);
    EXPECT_EQ(first->GetSurfaceDesc(&wrong), DDERR_INVALIDPARAMS);

    // Loss is seen, and mended, through every view.
    ptest::MarkSurfaceLost(seventh);
    EXPECT_EQ(first->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(fourth->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(fourth->Lock(nullptr, &full, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
    // Restore through the first view clears the loss for every view, as seventh's IsLost then
    // shows. Calling Restore again on a surface that is no longer lost still succeeds.
    EXPECT_EQ(first->Restore(), DD_OK);
    EXPECT_EQ(seventh->IsLost(), DD_OK);
    EXPECT_EQ(fourth->Restore(), DD_OK);
    EXPECT_EQ(PixelAt(fourth, 3, 0), 0u);  // restored pixels are zero
    first->Release();
    fourth->Release();
    seventh->Release();
}

TEST_F(DirectDrawViews, QueryInterfaceFaultsByName) {
    Screen screen;
    IDirectDrawSurface* first = screen.Surface(8, 4, X8R8G8B8());
    const struct {
        const char* fault;
        IUnknown* object;
        const IID* iid;
    } cases[] = {
        {"QueryInterface:IDirectDraw4", screen.dd, &IID_IDirectDraw4},
        {"QueryInterface:IDirectDrawSurface4", first, &IID_IDirectDrawSurface4},
        {"QueryInterface:IDirectDrawSurface7", first, &IID_IDirectDrawSurface7},
    };
    for (const auto& c : cases) {
        ptest::FailCall(c.fault);
        // got starts out non-null (it points at screen), so the test can see the failing call
        // clear the out pointer to null.
        void* got = &screen;
        EXPECT_EQ(c.object->QueryInterface(*c.iid, &got), E_NOINTERFACE) << c.fault;
        EXPECT_EQ(got, nullptr) << c.fault;
        ASSERT_EQ(c.object->QueryInterface(*c.iid, &got), S_OK) << c.fault << ": only the next call fails";
        // The successful query added a reference. Releasing it leaves first holding only its own
        // reference.
        static_cast<IUnknown*>(got)->Release();
    }
    first->Release();
}

TEST_F(DirectDrawViews, OverlayCapsAreWhatTheTestSet) {
    Screen screen;
    IDirectDraw* older = nullptr;
    screen.dd->QueryInterface(IID_IDirectDraw, (void**)&older);
    DDCAPS caps = {};
    caps.dwSize = sizeof caps;
    ASSERT_EQ(older->GetCaps(&caps, nullptr), DD_OK);
    // Before any caps are set, none of the four alignment flags are reported.
    EXPECT_EQ(caps.dwCaps & (DDCAPS_ALIGNBOUNDARYSRC | DDCAPS_ALIGNSIZESRC | DDCAPS_ALIGNBOUNDARYDEST |
                             DDCAPS_ALIGNSIZEDEST),
              0u);
    ptest::OverlayCaps set;
    set.minStretch = 1000;
    set.maxStretch = 4000;
    // Only two alignment flags are set, yet all four boundary and size values are given. The
    // checks below expect GetCaps to report each value as set.
    set.alignFlags = DDCAPS_ALIGNBOUNDARYSRC | DDCAPS_ALIGNSIZEDEST;
    set.boundarySrc = 4;
    set.sizeSrc = 2;
    set.boundaryDest = 8;
    set.sizeDest = 16;
    ptest::SetOverlayCaps(set);
    ASSERT_EQ(older->GetCaps(&caps, nullptr), DD_OK);
    EXPECT_EQ(caps.dwMinOverlayStretch, 1000u);
    EXPECT_EQ(caps.dwMaxOverlayStretch, 4000u);
    EXPECT_EQ(caps.dwCaps & 0x1Eu, DDCAPS_ALIGNBOUNDARYSRC | DDCAPS_ALIGNSIZEDEST);
    EXPECT_EQ(caps.dwAlignBoundarySrc, 4u);
    EXPECT_EQ(caps.dwAlignSizeSrc, 2u);
    EXPECT_EQ(caps.dwAlignBoundaryDest, 8u);
    EXPECT_EQ(caps.dwAlignSizeDest, 16u);
    older->Release();
}

TEST_F(DirectDrawViews, UpdateOverlayKeepsTheLastPlacement) {
    // YUY2 is allowed before the overlay surface is created. TearDown clears the permission again.
    ptest::AllowOverlayFormat("YUY2");
    Screen screen;
    IDirectDrawSurface* overlayView =
        screen.Surface(64, 48, FourCC('Y', 'U', 'Y', '2'), DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY);
    IDirectDrawSurface7* overlay = nullptr;
    overlayView->QueryInterface(IID_IDirectDrawSurface7, (void**)&overlay);
    // The older view is released at once, so the seventh view alone keeps the overlay surface
    // alive.
    overlayView->Release();
    DDSURFACEDESC2 desc = {};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    IDirectDrawSurface7* primary = nullptr;
    // Only DDSD_CAPS is set, because a primary surface takes its size and format from the display.
    ASSERT_EQ(screen.dd->CreateSurface(&desc, &primary, nullptr), DD_OK);
    IDirectDrawSurface* plainView = screen.Surface(64, 48, X8R8G8B8());
    IDirectDrawSurface7* plain = nullptr;
    plainView->QueryInterface(IID_IDirectDrawSurface7, (void**)&plain);
    plainView->Release();

    // No UpdateOverlay call has been made yet, so the record's count starts at zero.
    EXPECT_EQ(ptest::GetLastOverlayPlacement().updates, 0);
    // The source lies inside the 64 x 48 overlay. The destination is a 64 x 48 area whose top-left
    // corner is at (100,50).
    RECT src = {2, 4, 34, 28};
    RECT dst = {100, 50, 164, 98};
    ASSERT_EQ(overlay->UpdateOverlay(&src, primary, &dst, DDOVER_SHOW, nullptr), DD_OK);
    ptest::OverlayPlacement placed = ptest::GetLastOverlayPlacement();
    EXPECT_EQ(placed.updates, 1);
    EXPECT_EQ(placed.surface, ptest::GetSurfaceLabel(overlay));
    EXPECT_TRUE(placed.shown);
    EXPECT_EQ(placed.source.left, 2);
    EXPECT_EQ(placed.source.bottom, 28);
    EXPECT_EQ(placed.destination.left, 100);
    EXPECT_EQ(placed.destination.bottom, 98);

    // Refused calls leave the record as it was.
    RECT outside = {0, 0, 65, 48};
    RECT empty = {10, 10, 10, 20};
    // outside reaches x = 65, one past the overlay's width of 64. empty has left equal to right
    // (10), so its width is zero.
    EXPECT_EQ(overlay->UpdateOverlay(&outside, primary, &dst, DDOVER_SHOW, nullptr), DDERR_INVALIDRECT);
    EXPECT_EQ(overlay->UpdateOverlay(&src, primary, &empty, DDOVER_SHOW, nullptr), DDERR_INVALIDRECT);
    // Asking to show and hide in one call is contradictory, and the call is refused as invalid.
    EXPECT_EQ(overlay->UpdateOverlay(&src, primary, &dst, DDOVER_SHOW | DDOVER_HIDE, nullptr), DDERR_INVALIDPARAMS);
    // An offscreen plain surface is not accepted as the overlay's destination.
    EXPECT_EQ(overlay->UpdateOverlay(&src, plain, &dst, DDOVER_SHOW, nullptr), DDERR_INVALIDPARAMS);
    // A surface made without DDSCAPS_OVERLAY cannot be placed at all.
    EXPECT_EQ(plain->UpdateOverlay(&src, primary, &dst, DDOVER_SHOW, nullptr), DDERR_NOTAOVERLAYSURFACE);
    // The count is still one, which shows that none of the five refused calls changed the record.
    EXPECT_EQ(ptest::GetLastOverlayPlacement().updates, 1);

    // Hiding needs no rectangles. It still counts as an update, and the recorded destination goes
    // back to zero.
    ASSERT_EQ(overlay->UpdateOverlay(nullptr, primary, nullptr, DDOVER_HIDE, nullptr), DD_OK);
    placed = ptest::GetLastOverlayPlacement();
    EXPECT_EQ(placed.updates, 2);
    EXPECT_FALSE(placed.shown);
    EXPECT_EQ(placed.destination.right, 0);
    overlay->Release();
    plain->Release();
    primary->Release();
}

}  // namespace

}  // namespace ddraw_views_test
