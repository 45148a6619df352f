// The present hook and the frame-hash log: three presented frames, the first and third equal.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "TempDir.h"
#include "platform/ddraw.h"
#include "platform/testing.h"

namespace frame_hash_test {

namespace {

struct Seen {
    uint64_t frame;
    std::vector<uint32_t> pixels;
    int width, height;
};
std::vector<Seen> g_seen;

void Record(uint64_t frame, const uint32_t* pixels, int width, int height) {
    g_seen.push_back({frame, std::vector<uint32_t>(pixels, pixels + size_t(width) * height), width, height});
}

void FillBack(IDirectDrawSurface7* back, uint32_t colour) {
    DDBLTFX fx = {};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = colour;
    ASSERT_EQ(back->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
}

}  // namespace

TEST(FrameHash, HookSeesEveryPresentAndTheLogHashesEachFrame) {
    qztest::TempDir dir;
    const std::string log = dir.file("hashes.txt");
    ptest::SetFrameHashLog(log);
    ptest::SetPresentHook(Record);
    g_seen.clear();

    CoInitialize(nullptr);
    IDirectDraw7* dd = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_DirectDraw7, nullptr, CLSCTX_ALL, IID_IDirectDraw7, (void**)&dd), S_OK);
    ASSERT_EQ(dd->Initialize(nullptr), DD_OK);
    ASSERT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
    ASSERT_EQ(dd->SetDisplayMode(640, 480, 32, 0, 0), DD_OK);
    DDSURFACEDESC2 desc = {};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.dwBackBufferCount = 1;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    IDirectDrawSurface7* front = nullptr;
    ASSERT_EQ(dd->CreateSurface(&desc, &front, nullptr), DD_OK);
    DDSCAPS2 backCaps = {DDSCAPS_BACKBUFFER, 0, 0, 0};
    IDirectDrawSurface7* back = nullptr;
    ASSERT_EQ(front->GetAttachedSurface(&backCaps, &back), DD_OK);

    const uint64_t first = ptest::GetPresentedFrameCount();
    for (uint32_t colour : {0x102030u, 0x405060u, 0x102030u}) {
        FillBack(back, colour);
        ASSERT_EQ(front->Flip(nullptr, DDFLIP_NOVSYNC), DD_OK);
    }
    ptest::SetPresentHook(nullptr);
    ptest::SetFrameHashLog("");

    ASSERT_EQ(3u, g_seen.size());
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(first + i, g_seen[i].frame);
        EXPECT_EQ(640, g_seen[i].width);
        EXPECT_EQ(480, g_seen[i].height);
        EXPECT_EQ(i == 1 ? 0x405060u : 0x102030u, g_seen[i].pixels[1000]);
    }
    EXPECT_EQ(g_seen[0].pixels, g_seen[2].pixels);

    std::ifstream in(log);
    std::vector<std::pair<uint64_t, std::string>> lines;
    uint64_t n;
    std::string hash;
    while (in >> n >> hash) lines.push_back({n, hash});
    ASSERT_EQ(3u, lines.size());
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(first + i, lines[i].first);
        EXPECT_EQ(16u, lines[i].second.size());
        char expected[17];
        std::snprintf(expected, sizeof expected, "%016llx",
                      (unsigned long long)ptest::HashFrame(g_seen[i].pixels.data(), g_seen[i].pixels.size()));
        EXPECT_EQ(expected, lines[i].second);
    }
    EXPECT_EQ(lines[0].second, lines[2].second);
    EXPECT_NE(lines[0].second, lines[1].second);

    back->Release();
    front->Release();
    dd->Release();
    CoUninitialize();
}

// The hash is the same in every build and process (the record-and-REPLAY case compares the
// sanitizer build's log with the optimized build's), and a frame that differs from another
// in one pixel, wherever it is and whichever bit of it, never hashes as the other does.
TEST(FrameHash, OnePixelChangedAnywhereChangesTheHash) {
    const uint32_t seven[] = {0, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(0x919af8e80a5daeedull, ptest::HashFrame(seven, 7));

    std::vector<uint32_t> frame(640 * 480 + 3);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint32_t(i * 2654435761u) & 0xFFFFFF;
    const uint64_t original = ptest::HashFrame(frame.data(), frame.size());
    EXPECT_EQ(original, ptest::HashFrame(frame.data(), frame.size()));
    const size_t last = frame.size() - 1;
    // The first pixels (one in each lane), a middle one, the last whole group and the tail.
    for (size_t at : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(640 * 240 + 321), last - 3, last - 1, last})
        for (int bit : {0, 7, 8, 15, 16, 23, 24, 31}) {
            SCOPED_TRACE(testing::Message() << "pixel " << at << ", bit " << bit);
            frame[at] ^= 1u << bit;
            EXPECT_NE(original, ptest::HashFrame(frame.data(), frame.size()));
            frame[at] ^= 1u << bit;
        }
    // Two pixels swapped, in lanes of their own and in one lane.
    for (size_t other : {size_t(5), size_t(8)}) {
        std::swap(frame[4], frame[other]);
        EXPECT_NE(original, ptest::HashFrame(frame.data(), frame.size())) << "4 and " << other;
        std::swap(frame[4], frame[other]);
    }
    // A frame one black pixel longer.
    frame.push_back(0);
    EXPECT_NE(original, ptest::HashFrame(frame.data(), frame.size()));
}

}  // namespace frame_hash_test
