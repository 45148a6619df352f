// FillMEMIMGRect and PlotMEMIMGLines: every blend mode in both depths against a
// per-channel model, the bright colour, corner normalising, the draw area, line end
// points and line clipping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "FastDraws.h"
#include "GuardedPixels.h"
#include "QzDrawDevice.h"
#include "QzDrawMemImg.h"
#include "QzDrawPrimitive.h"
#include "QzGraphicsDrawState.h"

namespace QzDrawFill_test {

namespace {

// One pixel from the per-channel statements of the rules (not the packed forms).
uint32_t Model(bool is32, int mode, int p, uint32_t f, uint32_t d) {
    // Mode 1 at full parameter is folded into mode 0, so it gives a plain store of the fill colour
    // rather than a blend that would round each channel.
    if (mode == 1 && p == 255)
        mode = 0;
    // Modes above 4, and modes 1 to 3 at parameter 0, leave the destination pixel as it was. Mode
    // 4 is not in this test, so it still multiplies at parameter 0.
    if (mode > 4 || (mode >= 1 && mode <= 3 && p == 0))
        return d;
    if (mode == 0)
        return f;
    // Shifts and maxima for blue, green and red. In 32 bits the channels are whole bytes at 0, 8
    // and 16. In 16 bits they are R5G6B5 fields at 0, 5 and 11, with maxima 31, 63 and 31.
    const int sh[3] = {0, is32 ? 8 : 5, is32 ? 16 : 11};
    const int mx[3] = {is32 ? 255 : 31, is32 ? 255 : 63, is32 ? 255 : 31};
    int F[3], D[3], S[3], N[3];
    for (int i = 0; i < 3; ++i) {
        F[i] = (int)(f >> sh[i]) & mx[i];
        D[i] = (int)(d >> sh[i]) & mx[i];
        // S is the fill channel scaled by the parameter, and only add and subtract use it. For
        // example, p 128 and F 200 give 128 * 200 / 255 = 100.
        S[i] = p * F[i] / 255;
    }
    // Blend and multiply keep byte 3 of a 32-bit destination. Add sets it from the carry out of
    // red, and subtract clears it.
    uint32_t top = is32 ? (d & 0xFF000000u) : 0;
    // Blend in 32 bits rounds with a shift by 8 over a bias of 256 * D. For F 255, D 0 and p 128
    // that is 32640 >> 8 = 127, which the worked examples expect. In 16 bits the blend divides by
    // 255 instead.
    if (mode == 1)
        for (int i = 0; i < 3; ++i)
            N[i] = is32 ? D[i] + (((F[i] - D[i]) * p + 256 * D[i]) >> 8) - D[i] : D[i] + p * (F[i] - D[i]) / 255;
    else if (mode == 4)
        for (int i = 0; i < 3; ++i)
            N[i] = F[i] * D[i] >> (is32 || i != 1 ? (is32 ? 8 : 5) : 6);
    else if (mode == 2) {
        // Blue adds whole; green and red add their upper bits, carry in from below.
        bool carry = S[0] + D[0] > mx[0];
        // Blue saturates at its maximum, and its overflow becomes the carry into green.
        N[0] = carry ? mx[0] : S[0] + D[0];
        for (int i = 1; i < 3; ++i) {
            // Green and red add their top bits only. The low bit of the result is set if either
            // input's low bit is set or a carry came up from the channel below.
            int hi = (S[i] >> 1) + (D[i] >> 1);
            bool c = hi > (mx[i] >> 1);
            bool low = carry || (S[i] & 1) || (D[i] & 1);
            // On saturation a 16-bit green keeps its low-bit rule over 62, while red, and every
            // 32-bit channel, goes to its maximum.
            N[i] = c ? (is32 || i == 2 ? mx[i] : (62 | (low ? 1 : 0))) : (hi << 1 | (low ? 1 : 0));
            carry = c;
        }
        // In 32 bits a carry out of red lands in bit 24. For example, 0x808080 + 0x808080
        // saturates every channel and gives 0x01FFFFFF.
        top = is32 && carry ? 0x01000000u : 0;
    } else {
        // Subtract works like add: blue whole with a borrow, green and red on their top bits, and
        // a channel going below zero gives 0.
        bool under = D[0] < S[0];
        N[0] = under ? 0 : D[0] - S[0];
        for (int i = 1; i < 3; ++i) {
            bool u = (D[i] >> 1) < (S[i] >> 1);
            // The low bit is set only when the channel below did not borrow. A 16-bit green always
            // gets 0 there. So 0 - 0 in 16 bits gives red 1 (1 << 11), as one worked example
            // expects.
            bool low = is32 || i == 2 ? !under : false;
            N[i] = u ? 0 : (((D[i] >> 1) - (S[i] >> 1)) << 1 | (low ? 1 : 0));
            under = u;
        }
        // Subtract clears byte 3 even in 32 bits.
        top = 0;
    }
    return top | (uint32_t)N[2] << sh[2] | (uint32_t)N[1] << sh[1] | (uint32_t)N[0];
}

// Each test gets a 16 x 16 draw area, mode 0 at parameter 255 and a white bright colour. A fill is
// therefore a plain store unless the test changes the draw state.
class FillTest : public ::testing::Test {
protected:
    void SetUp() override {
        BuildBlendLookupTables();
        g_drawState.drawArea = {0, 0, 16, 16};
        g_drawState.blendMode = 0;
        g_drawState.blendParam = 255;
        g_drawState.brightColor = 0xFFFFFF;
    }
    void TearDown() override {
        // Tests release and rebuild img inside their loops, so this release may run on a header
        // that was already released.
        ReleaseMEMIMG(&img);
    }
    // The header is zeroed first, because a null pixel pointer makes SetupMEMIMG allocate and a
    // header still marked as set up is refused.
    void Make(int type, int w = 16, int h = 16) {
        std::memset(&img, 0, sizeof img);
        ASSERT_EQ(SetupMEMIMG(&img, w, h, -1, 0, type, 0, 0, 0), 0);
        Clear(0);
    }
    uint32_t Get(int x, int y) const {
        uint32_t v = 0;
        // Copies pixelBytes bytes (2 or 4) at the pixel's address into the low bytes of a zeroed
        // word.
        std::memcpy(&v, img.pixels + y * img.pitch + x * img.format->pixelBytes, img.format->pixelBytes);
        return v;
    }
    void Set(int x, int y, uint32_t v) {
        std::memcpy(img.pixels + y * img.pitch + x * img.format->pixelBytes, &v, img.format->pixelBytes);
    }
    void Clear(uint32_t v) {
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) Set(x, y, v);
    }
    // Lists pixels in row order, y then x. The line tests sort their expected points the same way
    // before comparing.
    std::vector<std::pair<int, int>> Changed(uint32_t background) const {
        std::vector<std::pair<int, int>> out;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                if (Get(x, y) != background) out.push_back({x, y});
        return out;
    }
    MEMIMG img{};
};

// Type 0 is the 16-bit image and type 1 the 32-bit one, matching the model's is32 flag. Each mode
// and parameter gets a fresh image of seeded random pixels.
TEST_F(FillTest, EveryModeAndDepthMatchesTheChannelModel) {
    qztest::Mt19937 rng(7);
    for (int type = 0; type <= 1; ++type)
        for (int mode = 0; mode <= 5; ++mode)
            for (int p : {0, 1, 128, 254, 255}) {
                ReleaseMEMIMG(&img);
                Make(type);
                std::vector<uint32_t> before(256);
                for (int i = 0; i < 256; ++i) {
                    // A 16-bit pixel keeps only the low 16 bits of the random word.
                    before[i] = type ? (uint32_t)rng() : (uint32_t)rng() & 0xFFFF;
                    Set(i % 16, i / 16, before[i]);
                }
                uint32_t f = type ? (uint32_t)rng() : (uint32_t)rng() & 0xFFFF;
                g_drawState.blendMode = mode;
                g_drawState.blendParam = p;
                // A null rectangle fills the whole draw area, which here is the whole image.
                FillMEMIMGRect(&img, nullptr, f);
                for (int i = 0; i < 256; ++i)
                    ASSERT_EQ(Get(i % 16, i / 16), Model(type, mode, p, f, before[i]))
                        << "type " << type << " mode " << mode << " p " << p << std::hex << " f " << f
                        << " d " << before[i];
            }
}

TEST_F(FillTest, WorkedExamples) {
    struct Case {
        int type, mode, p;
        // Every case sets bright. A bright colour other than white multiplies each channel and
        // shifts right by 8: 16-bit red 31 * 255 >> 8 = 30, and blue 31 * 254 >> 8 = 30.
        uint32_t bright, f, d, want;
    } cases[] = {
        {0, 2, 255, 0xFFFFFF, 16, 16, 31 | 1 << 5},                       // blue carries into green
        {0, 2, 255, 0xFFFFFF, 32 << 5, 32 << 5, 62 << 5 | 1 << 11},       // green carries into red
        {0, 2, 255, 0xFFFFFF, 0xFFFF, 0, 0xFFFF},
        {0, 3, 255, 0xFFFFFF, 0, 0xFFFF, 31 << 11 | 62 << 5 | 31},
        {0, 3, 255, 0xFFFFFF, 0, 0, 1 << 11},
        {0, 3, 255, 0xFFFFFF, 1 << 11, 2 << 11, 3 << 11},
        {0, 3, 255, 0xFFFFFF, 5 << 11 | 5 << 5 | 5, 10 << 11 | 20 << 5 | 10, 7 << 11 | 16 << 5 | 5},
        {1, 2, 255, 0xFFFFFF, 0x808080, 0x808080, 0x01FFFFFF},
        {0, 0, 255, 0xFFFFFE, 0xFFFF, 0, 30 << 11 | 62 << 5 | 30},        // bright multiplies, >> 8
        {1, 1, 128, 0xFFFFFF, 0xFF, 0, 127},
        {1, 1, 128, 0xFFFFFF, 0, 0xFF, 127},
        {0, 4, 0, 0xFFFFFF, 0xFFFF, 0xFFFF, 30 << 11 | 62 << 5 | 30},
        {1, 4, 0, 0xFFFFFF, 0xFFFFFF, 0xABFFFFFF, 0xABFEFEFE},
        {1, 0, 255, 0x808080, 0x12FFFFFF, 0, 0x127F7F7F},                 // byte 3 kept
    };
    // One pixel is enough because a null-rectangle fill treats every pixel of the image alike. (3,
    // 3) is checked.
    for (const Case& c : cases) {
        ReleaseMEMIMG(&img);
        Make(c.type);
        Clear(c.d);
        g_drawState.blendMode = c.mode;
        g_drawState.blendParam = c.p;
        g_drawState.brightColor = c.bright;
        FillMEMIMGRect(&img, nullptr, c.f);
        EXPECT_EQ(Get(3, 3), c.want) << std::hex << "type " << c.type << " mode " << c.mode << " f " << c.f
                                     << " d " << c.d;
    }
}

// The rectangle is given with its left and right swapped. It is normalised to x 5..10 and y
// 10..20, so 5 * 10 = 50 pixels change.
TEST_F(FillTest, RectangleCornersDrawAreaAndRefusals) {
    Make(0, 32, 32);
    g_drawState.drawArea = {0, 0, 32, 32};
    RECT r = {10, 10, 5, 20};
    FillMEMIMGRect(&img, &r, 1);
    auto got = Changed(0);
    ASSERT_EQ(got.size(), 50u);
    for (auto [x, y] : got) EXPECT_TRUE(x >= 5 && x < 10 && y >= 10 && y < 20) << x << "," << y;
    Clear(0);
    // A null rectangle is limited to the draw area: 4 columns by 5 rows gives 20 pixels.
    g_drawState.drawArea = {3, 4, 7, 9};
    FillMEMIMGRect(&img, nullptr, 1);
    got = Changed(0);
    ASSERT_EQ(got.size(), 20u);
    for (auto [x, y] : got) EXPECT_TRUE(x >= 3 && x < 7 && y >= 4 && y < 9);
    // A draw area larger than the image still writes only inside it.
    g_drawState.drawArea = {-10, -10, 100, 100};
    Clear(0);
    FillMEMIMGRect(&img, nullptr, 1);
    EXPECT_EQ(Changed(0).size(), 32u * 32u);
    // With the palette flag set, the fill is refused and no pixel changes.
    img.usePalette = 1;
    Clear(0);
    FillMEMIMGRect(&img, nullptr, 1);
    EXPECT_TRUE(Changed(0).empty());
}

// Each case expects the start point drawn and the end point left out. A line of zero length
// therefore draws nothing, and 3,3 -> 0,0 gives 3,3 down to 1,1.
TEST_F(FillTest, LineEndPoints) {
    using P = std::vector<std::pair<int, int>>;
    struct Case {
        int x1, y1, x2, y2;
        P want;  // in row order
    } cases[] = {
        {0, 0, 3, 0, {{0, 0}, {1, 0}, {2, 0}}},
        {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
        {0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {0, 0, 2, 4, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        {3, 3, 0, 0, {{2, 2}, {1, 1}, {3, 3}}},
        {5, 5, 5, 5, {}},
    };
    // A 32-bit image, so colour 7 stands out against the cleared background.
    Make(1);
    for (const Case& c : cases) {
        Clear(0);
        MEMIMGLine line = {c.x1, c.y1, c.x2, c.y2, 7, 0};
        PlotMEMIMGLines(&img, &line, 1);
        auto got = Changed(0);
        P want = c.want;
        // The expected points are sorted to match the row order of Changed.
        std::sort(want.begin(), want.end(), [](auto a, auto b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
        EXPECT_EQ(got, want) << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
    }
}

// The line runs 45 degrees down from (-10, 0). Its points with x below 0 are clipped, which leaves
// x 0..9 at y 10..19: ten pixels.
TEST_F(FillTest, LineClipsToTheDrawAreaAndCountsEachPixelOnce) {
    Make(1, 100, 100);
    g_drawState.drawArea = {0, 0, 100, 100};
    PlotMEMIMGLine(&img, -10, 0, 10, 20, 7);
    auto got = Changed(0);
    ASSERT_EQ(got.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(got[i], std::make_pair(i, 10 + i));
    // Additive blend: a pixel touched twice would show 2.
    Clear(0);
    // The additive mode at parameter 255 turns each visit of colour 1 into a +1. A pixel plotted
    // twice reads 2, and only the crossing point (50, 50) should.
    g_drawState.blendMode = 2;
    g_drawState.drawArea = {-50, -50, 150, 150};  // larger than the image
    // A row at y 50 from x -30 to 300, and a column at x 50 from y 120 up to -7. Both are clipped
    // to the 100 x 100 image.
    MEMIMGLine lines[2] = {{-30, 50, 300, 50, 1, 0}, {50, 120, 50, -7, 1, 0}};
    PlotMEMIMGLines(&img, lines, 2);
    for (int x = 0; x < 100; ++x) EXPECT_EQ(Get(x, 50), x == 50 ? 2u : 1u) << x;
    EXPECT_EQ(Get(50, 0), 1u);
    EXPECT_EQ(Get(50, 99), 1u);
}

// A line is drawn in 16- or 32-bit units: on a palette image (one byte a pixel) it is
// refused like a fill, and nothing is written in or past the image, whose last byte
// comes before a guard page.
TEST_F(FillTest, LineOnAPaletteImageDrawsNothing) {
    // Both image types are tried. The draw area is restored afterwards.
    const RECT savedArea = g_drawState.drawArea;
    for (int type = 0; type <= 1; ++type) {
        qztest::GuardedMemImg guarded(16, 4, type, 1);
        ASSERT_TRUE(guarded.Ready());
        MEMIMG& pal = guarded.image;
        // Every byte, padding included, gets one marker value. Any byte a line wrote would then
        // fail the check below.
        std::memset(pal.pixels, 0x5A, (size_t)pal.pitch * pal.height);
        g_drawState.drawArea = {0, 0, 16, 4};
        MEMIMGLine lines[2] = {{0, 3, 16, 3, 0x7FFF, 0}, {0, 0, 15, 3, 0x7FFF, 0}};
        PlotMEMIMGLines(&pal, lines, 2);
        // A line running up from the bottom row and past the top edge is also refused.
        PlotMEMIMGLine(&pal, 15, 3, 15, -1, 0x7FFF);
        for (int i = 0; i < pal.pitch * pal.height; ++i)
            ASSERT_EQ(pal.pixels[i], 0x5A) << "type " << type << " byte " << i;
    }
    g_drawState.drawArea = savedArea;
}

}  // namespace

}  // namespace QzDrawFill_test
