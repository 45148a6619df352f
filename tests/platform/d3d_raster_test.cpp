// The software rasterizer under the Direct3D device: coverage and the fill rule, the
// per-pixel rules (stages, tests, key, blending, 16-bit targets), lines, sampling,
// robustness, and the fast paths against the reference path on seeded random draws.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "d3d/raster.h"
#include "d3d/raster_pixel.h"
#include "d3d_support.h"
#include "FastDraws.h"
#include "platform/testing.h"

namespace d3d_raster_test {

using d3d::PixelFormat;
using d3d::RasterPath;
using d3d::RasterState;
using d3dtest::Image;
using d3dtest::kPaths;
using d3dtest::PathName;
using d3dtest::VertexBuffer;

namespace {

// Fill value for targets whose untouched pixels are checked: any pixel still equal to it after a
// draw was never written.
constexpr uint32_t kGuard = 0x5A5A5A5Au;

// Checks Mul255 against (2ab + 255) / 510 for all 65536 byte pairs, which is a * b / 255 rounded
// to nearest. For example, 128 x 128 gives 33023 / 510 = 64, and 255 x 255 gives 130305 / 510 =
// 255, so full intensity stays full.
TEST(RasterArithmetic, ProductRoundsToNearestForEveryPairOfBytes) {
    for (uint32_t a = 0; a < 256; ++a)
        for (uint32_t b = 0; b < 256; ++b)
            ASSERT_EQ(d3d::Mul255(a, b), (2 * a * b + 255) / 510) << a << " x " << b;
    // The pinned widening entries each equal floor(v * 255 / max): 16 of 31 gives 131, 32 of 63
    // gives 129 (129.5 truncated), and 8 of 15 gives exactly 136. The top entry reaches 255.
    EXPECT_EQ(d3d::kWiden.w5[16], 131);  // floor(16 * 255 / 31)
    EXPECT_EQ(d3d::kWiden.w5[31], 255);
    EXPECT_EQ(d3d::kWiden.w6[32], 129);
    EXPECT_EQ(d3d::kWiden.w4[8], 136);
}

// The 32x32 sprite at (10, 20): texel (i, j) on pixel (10 + i, 20 + j), nothing else.
TEST(RasterSprite, TexelsLandOnTheirPixelsInBothWindingsAndEveryPath) {
    // Each texel carries its own column in red and its row in green, so a texel drawn on the wrong
    // pixel shows which one it was.
    Image tex(32, 32, PixelFormat::A8R8G8B8);
    for (int j = 0; j < 32; ++j)
        for (int i = 0; i < 32; ++i) tex.Set(i, j, 0xFF000000u | uint32_t(i) << 16 | uint32_t(j) << 8 | 0x5Au);
    // Runs on every path in kPaths, with both splits of the quad into triangles, so no path or
    // diagonal is let off.
    for (RasterPath path : kPaths) {
        for (int winding = 0; winding < 2; ++winding) {
            // Filled with kGuard so that a write outside the sprite is caught.
            Image target(64, 64, PixelFormat::X8R8G8B8, kGuard);
            VertexBuffer vb(d3d::kFvfColorTex1);
            // Edges half a pixel before the first centre: 9.5 to 41.5 spans the 32 centres 10..41,
            // and 19.5 to 51.5 spans 20..51. With coordinates 0..1, that maps one texel to each
            // pixel.
            float l = 9.5f, t = 19.5f, r = 41.5f, b = 51.5f;
            if (winding == 0) {
                vb.Quad(l, t, r, b, 0xFFFFFFFFu);
            } else {  // the other diagonal, listed clockwise on screen
                // Two triangles sharing the diagonal from the top-left to the bottom-right corner,
                // with coordinates given per corner.
                vb.Add(l, t, 0xFFFFFFFFu, 0, 0);
                vb.Add(l, b, 0xFFFFFFFFu, 0, 1);
                vb.Add(r, b, 0xFFFFFFFFu, 1, 1);
                vb.Add(l, t, 0xFFFFFFFFu, 0, 0);
                vb.Add(r, b, 0xFFFFFFFFu, 1, 1);
                vb.Add(r, t, 0xFFFFFFFFu, 1, 0);
            }
            d3d::Draw(target.Target(), d3dtest::TextureState(64, 64, tex.Texture()), vb.List(), path);
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x) {
                    // Inside is exactly the 32 x 32 block of centres covered by the half-pixel
                    // edges.
                    bool inside = x >= 10 && x <= 41 && y >= 20 && y <= 51;
                    // The X8R8G8B8 target stores 0 in its top byte, so the expected pixel is the
                    // texel with its alpha byte cleared.
                    uint32_t want = inside ? (tex.Get(x - 10, y - 20) & 0x00FFFFFFu) : kGuard;
                    ASSERT_EQ(target.Get(x, y), want) << PathName(path) << " winding " << winding << " at " << x << ","
                                                      << y;
                }
        }
    }
}

// ---- coverage ----------------------------------------------------------------------------------------
// Additive drawing of 1 per covered pixel shows a double as 2 and a gap as 0.
RasterState CountingState(int w, int h) {
    // Additive One/One blending on a diffuse-only state: each draw of colour 0x00010101 adds 1 to
    // every channel, so a pixel's blue byte counts how often it was covered.
    RasterState st = d3dtest::DiffuseState(w, h);
    st.blend = true;
    st.srcBlend = d3d::factor::One;
    st.destBlend = d3d::factor::One;
    return st;
}

// Reads the blue byte of each pixel in row-major order. On a zero-filled target this is the cover
// count for each pixel, which lets whole images be compared as vectors.
std::vector<uint32_t> Counts(const Image& img) {
    std::vector<uint32_t> out;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) out.push_back(img.Get(x, y) & 0xFF);
    return out;
}

struct Pt {
    float x, y;
};

// A convex polygon drawn as a fan from corner k (list or strip order) covers each pixel once,
// and the same pixels whichever corner the fan starts from.
TEST(RasterCoverage, SharedEdgesDrawEachPixelOnceAtAnyAngle) {
    // The 17.3 degree angle gives edges that cross the pixel grid at an irregular slope. Zero and
    // 90 degrees give edges along the grid.
    const double angles[] = {0.0, 30.0, 45.0, 90.0, 17.3};
    for (RasterPath path : kPaths) {
        for (double deg : angles) {
            double a = deg * 3.14159265358979323846 / 180.0;
            std::vector<Pt> quad;
            // An 18 x 12 rectangle centred on (24, 24), turned by a about its centre.
            for (auto [px, py] : {std::pair{-9.0, -6.0}, {9.0, -6.0}, {9.0, 6.0}, {-9.0, 6.0}})
                quad.push_back({float(24.0 + px * std::cos(a) - py * std::sin(a)),
                                float(24.0 + px * std::sin(a) + py * std::cos(a))});
            std::vector<uint32_t> first;
            // With start 0, the two triangles share the diagonal from corner 0 to corner 2. With
            // start 1, they share the one from corner 1 to corner 3. Each triangle is corners
            // {start, start+t+1, start+t+2}.
            for (int start = 0; start < 2; ++start) {
                Image img(48, 48, PixelFormat::X8R8G8B8, 0);
                VertexBuffer vb;
                for (int t = 0; t < 2; ++t)
                    for (int k : {0, t + 1, t + 2}) {
                        Pt p = quad[(start + k) % 4];
                        vb.Add(p.x, p.y, 0x00010101u);
                    }
                d3d::Draw(img.Target(), CountingState(48, 48), vb.List(), path);
                std::vector<uint32_t> counts = Counts(img);
                uint32_t covered = 0;
                for (uint32_t c : counts) {
                    // A count of 2 would mean the shared diagonal was drawn by both triangles.
                    ASSERT_LE(c, 1u) << PathName(path) << " angle " << deg;
                    covered += c;
                }
                // The covered count may differ from the area 18 * 12 = 216 by at most 30 pixels,
                // the sum of the sides.
                EXPECT_NEAR(covered, 18 * 12, 18 + 12) << PathName(path) << " angle " << deg;
                // The first split's counts are kept. The second split must cover exactly the same
                // pixels, not just the same number.
                if (start == 0)
                    first = counts;
                else
                    EXPECT_EQ(counts, first) << PathName(path) << " angle " << deg << ": the diagonal matters";
            }
        }
    }
}

TEST(RasterCoverage, FansStripsAndIndexedStripsHitEachPixelOnce) {
    for (RasterPath path : kPaths) {
        // A fan of thin slivers around a centre off the pixel grid.
        Image fan(40, 40, PixelFormat::X8R8G8B8, 0);
        VertexBuffer vb;
        // With 37 slices, the slice edge at angle 0 is the only one along the pixel grid, because
        // 37 is not divisible by 2 or 4.
        const int kSlices = 37;
        for (int k = 0; k < kSlices; ++k) {
            double a0 = 2 * 3.14159265358979 * k / kSlices, a1 = 2 * 3.14159265358979 * (k + 1) / kSlices;
            // Every slice starts at the shared centre (20.3, 19.7), which lies on no pixel centre.
            // Its neighbours touch it along thin edges, where a double or a gap is most likely.
            vb.Add(20.3f, 19.7f, 0x00010101u);
            vb.Add(float(20.3 + 15 * std::cos(a0)), float(19.7 + 15 * std::sin(a0)), 0x00010101u);
            vb.Add(float(20.3 + 15 * std::cos(a1)), float(19.7 + 15 * std::sin(a1)), 0x00010101u);
        }
        d3d::Draw(fan.Target(), CountingState(40, 40), vb.List(), path);
        for (uint32_t c : Counts(fan)) ASSERT_LE(c, 1u) << PathName(path);
        // Pixel (20, 20) lies a fraction of a pixel from the shared centre vertex, where all 37
        // triangles meet. It must still be drawn exactly once.
        EXPECT_EQ(fan.Get(20, 20) & 0xFF, 1u);
        // Pixel (34, 20) is just above the only horizontal edge, between the first and last
        // slices, near the rim.
        EXPECT_EQ(fan.Get(20 + 14, 20) & 0xFF, 1u);

        // A grid of 6 x 5 vertices with jittered inner points as indexed strips, one
        // strip per row pair linked by repeated indices, and the same as plain strips.
        const int cols = 6, rows = 5;
        VertexBuffer grid;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                // Only inner vertices are jittered, so the outer boundary stays the rectangle
                // (2.5, 3.25)-(32.5, 31.25). The largest jitter, 4 * 0.37 across and 6 * 0.29
                // down, is well below the 6 and 7 pixel spacing, so no cell folds over.
                float jx = (c > 0 && c < cols - 1) ? float((r * 7 + c * 3) % 5) * 0.37f : 0.f;
                float jy = (r > 0 && r < rows - 1) ? float((r * 3 + c * 5) % 7) * 0.29f : 0.f;
                grid.Add(2.5f + c * 6.f + jx, 3.25f + r * 7.f + jy, 0x00010101u);
            }
        // Each row pair alternates the lower row and the upper row column by column. Between
        // pairs, the last index of one strip and the first of the next are repeated. The zero-area
        // triangles this makes must draw nothing. Five rows give 4 * 12 + 3 * 2 = 54 indices.
        std::vector<uint16_t> idx;
        for (int r = 0; r + 1 < rows; ++r) {
            if (!idx.empty()) idx.push_back(uint16_t((r + 1) * cols));
            for (int c = 0; c < cols; ++c) {
                idx.push_back(uint16_t((r + 1) * cols + c));
                idx.push_back(uint16_t(r * cols + c));
            }
            if (r + 2 < rows) idx.push_back(idx.back());
        }
        Image indexed(40, 40, PixelFormat::X8R8G8B8, 0);
        // Vertices are given as a strip, and the index list then replaces the plain vertex order.
        d3d::Primitives p = grid.List(d3d::Primitive::TriangleStrip);
        p.indices = idx.data();
        p.indexCount = uint32_t(idx.size());
        d3d::Draw(indexed.Target(), CountingState(40, 40), p, path);
        uint32_t covered = 0;
        for (uint32_t c : Counts(indexed)) {
            ASSERT_LE(c, 1u) << PathName(path);
            covered += c;
        }
        // Width 2.5..32.5 covers centres 3..32 (30 columns), and height 3.25..31.25 covers centres
        // 4..31 (28 rows), so full cover is 840.
        EXPECT_EQ(covered, 30u * 28u) << PathName(path);  // (2.5, 3.25) - (32.5, 31.25)

        // Draws each row pair as its own unindexed strip by copying the 20-byte vertices of the
        // grid buffer. Equal counts show that the linking indices added nothing.
        Image strips(40, 40, PixelFormat::X8R8G8B8, 0);
        for (int r = 0; r + 1 < rows; ++r) {
            VertexBuffer strip;
            for (int c = 0; c < cols; ++c) {
                auto copy = [&](int v) { strip.Put(grid.bytes.data() + v * 20, 20); };
                copy((r + 1) * cols + c);
                copy(r * cols + c);
            }
            d3d::Draw(strips.Target(), CountingState(40, 40), strip.List(d3d::Primitive::TriangleStrip), path);
        }
        EXPECT_EQ(Counts(strips), Counts(indexed)) << PathName(path);
    }
}

// Edges lie exactly on pixel centres. Under the top-left rule, the centres on the left edge (x 2)
// and top edge (y 3) are drawn, and those on the right edge (x 6) and bottom edge (y 5) are not.
TEST(RasterCoverage, EdgesOnPixelCentresBelongToTopAndLeft) {
    for (RasterPath path : kPaths) {
        Image img(16, 16, PixelFormat::X8R8G8B8, 0);
        VertexBuffer vb;
        vb.Quad(2.0f, 3.0f, 6.0f, 5.0f, 0x00010101u);  // centres 2..5 x 3..4
        d3d::Draw(img.Target(), CountingState(16, 16), vb.List(), path);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(img.Get(x, y), (x >= 2 && x <= 5 && y >= 3 && y <= 4) ? 0x00010101u : 0u)
                    << PathName(path) << " " << x << "," << y;
    }
}

// ---- the per-pixel rules --------------------------------------------------------------------------------
struct RuleCase {
    // Label shown when a case fails.
    const char* name;
    // Applied to the state after TextureState, before drawing.
    std::function<void(RasterState&)> configure;
    // Colour on the first vertex of each triangle. With stale colours, only these vertices carry
    // it.
    uint32_t diffuse;
    // Raw pixel expected at (0, 0), in the target's own format. For 16-bit targets, this is the
    // packed 16-bit value.
    uint32_t expected;
    // The remaining fields have defaults, so a case that lists only name, configure, diffuse and
    // expected draws an opaque 0xFF112233 texel onto an X8R8G8B8 target holding 0x00102030.
    PixelFormat target = PixelFormat::X8R8G8B8;
    uint32_t dst = 0x00102030u;
    PixelFormat texFormat = PixelFormat::A8R8G8B8;
    uint32_t texel = 0xFF112233u;
    uint32_t specular = 0xFFFFFFFFu;
};

// Replaces a whole stage record with the given operations and arguments, keeps that stage's
// texCoordIndex, and sets both filters to point sampling.
void Stage(RasterState& st, int k, uint32_t cop, uint32_t c1, uint32_t c2, uint32_t aop, uint32_t a1, uint32_t a2) {
    st.stages[k] = {cop, c1, c2, aop, a1, a2, st.stages[k].texCoordIndex, d3d::filter::Point, d3d::filter::Point};
}

using namespace d3d::op;
namespace A = d3d::arg;
namespace F = d3d::factor;

// Switches blending on with the given source and destination factors.
void Blend(RasterState& st, uint32_t s, uint32_t d) {
    st.blend = true;
    st.srcBlend = s;
    st.destBlend = d;
}

// Each row is traced through the stage arithmetic. For example, "modulate rounds" gives
// Mul255(0x80, 0x80) = 0x40 per channel. In "modulate2x saturates", red 0xC0 * 0xC0 gives 145, and
// doubling to 290 clips to 0xFF, while blue 0x40 * 0x40 gives 16, doubled to 0x20. In "src alpha,
// inverse src alpha", red is 255 * 128/255 = 0x80, and blue 255 * 127/255 = 0x7F comes from the
// destination.
const RuleCase kRuleCases[] = {
    {"modulate rounds", [](RasterState& s) { Stage(s, 0, Modulate, A::Texture, A::Diffuse, Disable, 0, 0); },
     0xFF808080u, 0x00404040u, PixelFormat::X8R8G8B8, 0, PixelFormat::A8R8G8B8, 0xFF808080u},
    {"modulate by 255 is identity", [](RasterState& s) { Stage(s, 0, Modulate, A::Texture, A::Diffuse, Disable, 0, 0); },
     0x0080FFFFu, 0x00808001u, PixelFormat::X8R8G8B8, 0, PixelFormat::A8R8G8B8, 0x00FF8001u},
    {"modulate2x saturates", [](RasterState& s) { Stage(s, 0, Modulate2x, A::Texture, A::Diffuse, Disable, 0, 0); },
     0xFFC0C040u, 0x00FFFF20u, PixelFormat::X8R8G8B8, 0, PixelFormat::A8R8G8B8, 0xFFC0C040u},
    {"modulate4x saturates", [](RasterState& s) { Stage(s, 0, Modulate4x, A::Texture, A::Diffuse, Disable, 0, 0); },
     0xFFC0C040u, 0x00FFFF40u, PixelFormat::X8R8G8B8, 0, PixelFormat::A8R8G8B8, 0xFFC0C040u},
    {"add saturates", [](RasterState& s) { Stage(s, 0, Add, A::Texture, A::Diffuse, Disable, 0, 0); }, 0x00808010u,
     0x00FFFF20u, PixelFormat::X8R8G8B8, 0, PixelFormat::A8R8G8B8, 0x00C08010u},
    {"subtract stops at zero", [](RasterState& s) { Stage(s, 0, Subtract, A::Texture, A::Diffuse, Disable, 0, 0); },
     0x00803010u, 0x00005020u, PixelFormat::X8R8G8B8, 0, PixelFormat::A8R8G8B8, 0x00408030u},
    {"select arg 2", [](RasterState& s) { Stage(s, 0, SelectArg2, A::Texture, A::Diffuse, Disable, 0, 0); },
     0x00ABCDEFu, 0x00ABCDEFu},
    {"texture factor", [](RasterState& s) {
         // The texture factor's low 24 bits give the expected 0x223344. Its alpha 0x11 does not
         // survive the X8R8G8B8 target.
         Stage(s, 0, SelectArg1, A::TFactor, A::Diffuse, Disable, 0, 0);
         s.textureFactor = 0x11223344u;
     }, 0, 0x00223344u},
    {"specular", [](RasterState& s) { Stage(s, 0, Modulate, A::Specular, A::Diffuse, Disable, 0, 0); }, 0x00808080u,
     0x00804000u, PixelFormat::X8R8G8B8, 0, PixelFormat::A8R8G8B8, 0, 0x00FF8000u},
    {"current at stage 0 is diffuse", [](RasterState& s) { Stage(s, 0, SelectArg1, A::Current, A::Texture, Disable, 0, 0); },
     0x00456789u, 0x00456789u},
    {"cascade stops at the first disabled stage", [](RasterState& s) {
         // Stage 2 is set to select the texture factor, yet the expected result is the texel
         // alone. The stage between them, left as TextureState sets it, ends the cascade.
         Stage(s, 0, SelectArg1, A::Texture, A::Diffuse, Disable, 0, 0);
         Stage(s, 2, SelectArg1, A::TFactor, A::Diffuse, Disable, 0, 0);
     }, 0, 0x00112233u},
    {"second stage adds current and diffuse", [](RasterState& s) {
         // Current is the texel 0x101010 from stage 0. Adding diffuse 0x010203 gives 0x111213.
         Stage(s, 0, SelectArg1, A::Texture, A::Diffuse, Disable, 0, 0);
         Stage(s, 1, Add, A::Current, A::Diffuse, Disable, 0, 0);
     }, 0x00010203u, 0x00111213u, PixelFormat::X8R8G8B8, 0, PixelFormat::A8R8G8B8, 0x00101010u},
    {"unbound texture reads opaque white", [](RasterState& s) {
         // With no texture bound, a texel reads as opaque white. Modulating by the diffuse then
         // returns the diffuse unchanged in colour and alpha, 0x7F345678, on the A8R8G8B8 target.
         Stage(s, 0, Modulate, A::Texture, A::Diffuse, Modulate, A::Texture, A::Diffuse);
         s.textures[0] = d3d::TextureView{};
     }, 0x7F345678u, 0x7F345678u, PixelFormat::A8R8G8B8},
    {"alpha op disabled passes current alpha",
     [](RasterState& s) { Stage(s, 0, SelectArg1, A::Texture, A::Diffuse, Disable, 0, 0); }, 0x7F000000u,
     0x7F112233u, PixelFormat::A8R8G8B8},
    {"alpha modulates apart from colour",
     [](RasterState& s) { Stage(s, 0, SelectArg1, A::Texture, A::Diffuse, Modulate, A::Texture, A::Diffuse); },
     0x80FFFFFFu, 0x40112233u, PixelFormat::A8R8G8B8, 0, PixelFormat::A8R8G8B8, 0x80112233u},
    // Blend factors (texture colour unmodified; destination as given).
    {"src alpha, inverse src alpha", [](RasterState& s) { Blend(s, F::SrcAlpha, F::InvSrcAlpha); }, 0,
     0x0080007Fu, PixelFormat::X8R8G8B8, 0x000000FFu, PixelFormat::A8R8G8B8, 0x80FF0000u},
    {"src alpha, one", [](RasterState& s) { Blend(s, F::SrcAlpha, F::One); }, 0, 0x00C08040u,
     PixelFormat::X8R8G8B8, 0x00404040u, PixelFormat::A8R8G8B8, 0x80FF8000u},
    {"inverse dest colour inverts", [](RasterState& s) { Blend(s, F::InvDestColor, F::Zero); }, 0, 0x00EFDFCFu,
     PixelFormat::X8R8G8B8, 0x00102030u, PixelFormat::A8R8G8B8, 0xFFFFFFFFu},
    {"zero, src colour multiplies", [](RasterState& s) { Blend(s, F::Zero, F::SrcColor); }, 0, 0x00802010u,
     PixelFormat::X8R8G8B8, 0x00FF4020u, PixelFormat::A8R8G8B8, 0xFF808080u},
    {"one, one saturates", [](RasterState& s) { Blend(s, F::One, F::One); }, 0, 0x00FF90A0u, PixelFormat::X8R8G8B8,
     0x00A01020u, PixelFormat::A8R8G8B8, 0x00808080u},
    {"alpha channel blends with the same factors", [](RasterState& s) { Blend(s, F::SrcAlpha, F::InvSrcAlpha); }, 0,
     0x60800000u, PixelFormat::A8R8G8B8, 0x40000000u, PixelFormat::A8R8G8B8, 0x80FF0000u},
    {"inverse dest colour on a target alpha", [](RasterState& s) { Blend(s, F::InvDestColor, F::Zero); }, 0,
     0xBFEFDFCFu, PixelFormat::A8R8G8B8, 0x40102030u, PixelFormat::A8R8G8B8, 0xFFFFFFFFu},
    // 16-bit targets and textures.
    {"R5G6B5 store truncates", [](RasterState& s) { Stage(s, 0, SelectArg1, A::Diffuse, A::Diffuse, Disable, 0, 0); },
     0x00FF8040u, 0xFC08u, PixelFormat::R5G6B5, 0},
    {"X1R5G5B5 writes X 0", [](RasterState& s) { Stage(s, 0, SelectArg1, A::Diffuse, A::Diffuse, Disable, 0, 0); },
     0xFFFFFFFFu, 0x7FFFu, PixelFormat::X1R5G5B5, 0},
    {"A1R5G5B5 keeps alpha from its top bit",
     [](RasterState& s) { Stage(s, 0, SelectArg1, A::Diffuse, A::Diffuse, SelectArg1, A::Diffuse, A::Diffuse); },
     0x80FFFFFFu, 0xFFFFu, PixelFormat::A1R5G5B5, 0},
    {"A4R4G4B4 stores nibbles",
     [](RasterState& s) { Stage(s, 0, SelectArg1, A::Diffuse, A::Diffuse, SelectArg1, A::Diffuse, A::Diffuse); },
     0x8FF1E2D3u, 0x8FEDu, PixelFormat::A4R4G4B4, 0},
    {"R5G6B5 destination widens before blending", [](RasterState& s) { Blend(s, F::InvDestColor, F::Zero); }, 0,
     0x7BEFu, PixelFormat::R5G6B5, 0x8410u, PixelFormat::A8R8G8B8, 0xFFFFFFFFu},
    {"transparent source keeps a 16-bit pixel", [](RasterState& s) { Blend(s, F::SrcAlpha, F::InvSrcAlpha); }, 0,
     0x8411u, PixelFormat::R5G6B5, 0x8411u, PixelFormat::A8R8G8B8, 0x00FFFFFFu},
    {"R5G6B5 texel widens", [](RasterState&) {}, 0, 0x00838183u, PixelFormat::X8R8G8B8, 0, PixelFormat::R5G6B5,
     0x8410u},
    {"A4R4G4B4 texel widens", [](RasterState&) {}, 0, 0xFF88CC33u, PixelFormat::A8R8G8B8, 0, PixelFormat::A4R4G4B4,
     0xF8C3u},
    {"A1R5G5B5 texel widens", [](RasterState&) {}, 0, 0x00000008u, PixelFormat::A8R8G8B8, 0, PixelFormat::A1R5G5B5,
     0x0001u},
    {"X8R8G8B8 texel reads alpha 255", [](RasterState&) {}, 0, 0xFF123456u, PixelFormat::A8R8G8B8, 0,
     PixelFormat::X8R8G8B8, 0x00123456u},
};

// Draws a 4 x 4 target filled with dst as two flat triangles, sampling a 1 x 1 texture. The first
// vertex of each triangle carries the case's diffuse and specular. The other vertices carry
// different values when staleOthers is set, so reading them instead of the first would show. The
// function returns pixel (0, 0) from the first triangle and stores pixel (3, 3) from the second in
// *corner.
uint32_t DrawOnePixelCase(const RuleCase& c, RasterPath path, bool staleOthers, uint32_t* corner) {
    Image tex(1, 1, c.texFormat, c.texel);
    Image target(4, 4, c.target, c.dst);
    RasterState st = d3dtest::TextureState(4, 4, tex.Texture());
    c.configure(st);
    // This layout carries a specular colour and a second coordinate set, so specular cases can be
    // drawn.
    VertexBuffer vb(d3d::kFvfColorSpecTex2);
    uint32_t stale = staleOthers ? 0x9ABCDEF0u : c.diffuse;
    uint32_t staleSpec = staleOthers ? 0x12345678u : c.specular;
    // The arguments are position, diffuse, texture coordinates, then specular. The corners at -0.5
    // and 3.5 put all 16 pixel centres inside.
    vb.Add(-0.5f, -0.5f, c.diffuse, 0, 0, c.specular);
    vb.Add(3.5f, -0.5f, stale, 1, 0, staleSpec);
    vb.Add(-0.5f, 3.5f, stale, 0, 1, staleSpec);
    // The second triangle's first vertex, (3.5, 3.5), also gets the case's colours.
    vb.Add(3.5f, 3.5f, c.diffuse, 1, 1, c.specular);
    vb.Add(-0.5f, 3.5f, stale, 0, 1, staleSpec);
    vb.Add(3.5f, -0.5f, stale, 1, 0, staleSpec);
    d3d::Draw(target.Target(), st, vb.List(), path);
    *corner = target.Get(3, 3);  // in the second triangle
    return target.Get(0, 0);
}

// Every rule on every path, once with all vertices alike and once with stale colours on the
// non-leading vertices.
TEST(RasterRules, CaseTable) {
    for (const RuleCase& c : kRuleCases) {
        for (RasterPath path : kPaths) {
            for (bool stale : {false, true}) {
                uint32_t corner = 0;
                uint32_t got = DrawOnePixelCase(c, path, stale, &corner);
                EXPECT_EQ(got, c.expected) << c.name << " (" << PathName(path) << (stale ? ", stale colours" : "")
                                           << ") got 0x" << std::hex << got;
                EXPECT_EQ(corner, got) << c.name << ": flat colour from the first vertex of each triangle";
            }
        }
    }
}

// The reference is 128, and the alpha values 127, 128 and 129 sit on either side of it. The
// function values 0 and 9, outside the named comparisons, are expected to pass every alpha. A pass
// draws the texel colour 0x112233, and a failure leaves the target's 0x102030.
TEST(RasterRules, AlphaTestFunctionsAtTheirBoundaries) {
    struct Expect {
        uint32_t func;
        bool pass[3];  // alpha 127, 128, 129 against 128
    };
    const Expect kFuncs[] = {
        {d3d::cmp::Never, {false, false, false}},  {d3d::cmp::Less, {true, false, false}},
        {d3d::cmp::Equal, {false, true, false}},   {d3d::cmp::LessEqual, {true, true, false}},
        {d3d::cmp::Greater, {false, false, true}}, {d3d::cmp::NotEqual, {true, false, true}},
        {d3d::cmp::GreaterEqual, {false, true, true}}, {d3d::cmp::Always, {true, true, true}},
        {0, {true, true, true}},                   {9, {true, true, true}},
    };
    for (const Expect& e : kFuncs) {
        for (int k = 0; k < 3; ++k) {
            uint32_t alpha = 127 + k;
            // The case's configure captures e by reference. This holds because DrawOnePixelCase
            // calls it before the loop moves on.
            RuleCase c{"alpha test", [&](RasterState& s) {
                           s.alphaTest = true;
                           s.alphaRef = 128;
                           s.alphaFunc = e.func;
                       },
                       0, e.pass[k] ? 0x00112233u : 0x00102030u};
            // Only the texel's alpha varies; its colour stays 0x112233, the value a pass must
            // draw.
            c.texel = alpha << 24 | 0x112233u;
            for (RasterPath path : kPaths) {
                uint32_t corner;
                EXPECT_EQ(DrawOnePixelCase(c, path, false, &corner), c.expected)
                    << "func " << e.func << " alpha " << alpha << " " << PathName(path);
            }
        }
    }
}

// Each case states whether keying is on, whether the texture has a key, and whether the texel must
// be dropped. The key differs from the texel only in alpha or unused bits, or in one colour step.
TEST(RasterRules, ColourKeyComparesRgbBitsOnly) {
    struct KeyCase {
        const char* name;
        PixelFormat format;
        uint32_t texel, key;
        bool enabled, keyed, discard;
    };
    const KeyCase kCases[] = {
        {"X bits set on the texel", PixelFormat::X8R8G8B8, 0x12FF00FFu, 0x00FF00FFu, true, true, true},
        {"alpha differs", PixelFormat::A8R8G8B8, 0x80FF00FFu, 0xFFFF00FFu, true, true, true},
        {"one blue step away", PixelFormat::X8R8G8B8, 0x00FF00FEu, 0x00FF00FFu, true, true, false},
        {"16-bit alpha bit ignored", PixelFormat::A1R5G5B5, 0x7C1Fu, 0xFC1Fu, true, true, true},
        {"16-bit unused bit ignored", PixelFormat::X1R5G5B5, 0xFC1Fu, 0x7C1Fu, true, true, true},
        {"R5G6B5 green differs", PixelFormat::R5G6B5, 0xF81Fu, 0xF83Fu, true, true, false},
        {"keying off", PixelFormat::X8R8G8B8, 0x00FF00FFu, 0x00FF00FFu, false, true, false},
        {"texture without key", PixelFormat::X8R8G8B8, 0x00FF00FFu, 0x00FF00FFu, true, false, false},
    };
    for (const KeyCase& k : kCases) {
        for (RasterPath path : kPaths) {
            // A 2 x 2 texture of one texel value, so any sample the quad takes is that texel.
            Image tex(2, 2, k.format, k.texel);
            Image target(4, 4, PixelFormat::X8R8G8B8, 0x00102030u);
            d3d::TextureView view = tex.Texture();
            view.keyed = k.keyed;
            view.key = k.key;
            RasterState st = d3dtest::TextureState(4, 4, view);
            st.colorKey = k.enabled;
            VertexBuffer vb(d3d::kFvfColorTex1);
            vb.Quad(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFFu);
            d3d::Draw(target.Target(), st, vb.List(), path);
            // The texel is widened to 32 bits for comparison, and its top byte is cleared, as the
            // X8R8G8B8 target stores it.
            uint32_t drawn = d3d::Widen(k.format, k.texel) & 0x00FFFFFFu;
            EXPECT_EQ(target.Get(2, 1), k.discard ? 0x00102030u : drawn) << k.name << " " << PathName(path);
        }
    }
}

// Red rises linearly from 0 at x = -0.5 to 0x80 at x = 3.5, in both triangles. At centre x, it is
// 128 * (x + 0.5) / 4, which gives 16, 48, 80 and 112. Pixels 0..1 fall in the first triangle and
// 2..3 in the second.
TEST(RasterRules, GouraudRoundsAtPixelCentres) {
    for (RasterPath path : kPaths) {
        Image target(4, 1, PixelFormat::X8R8G8B8, 0);
        RasterState st = d3dtest::DiffuseState(4, 1);
        st.gouraud = true;
        VertexBuffer vb;
        vb.Add(-0.5f, -0.5f, 0);
        vb.Add(3.5f, -0.5f, 0x00800000u);
        vb.Add(-0.5f, 0.5f, 0);
        vb.Add(3.5f, 0.5f, 0x00800000u);
        vb.Add(-0.5f, 0.5f, 0);
        vb.Add(3.5f, -0.5f, 0x00800000u);
        d3d::Draw(target.Target(), st, vb.List(), path);
        const uint32_t want[] = {16, 48, 80, 112};
        for (int x = 0; x < 4; ++x) EXPECT_EQ(target.Get(x, 0), want[x] << 16) << PathName(path) << " x " << x;
    }
}

// ---- sampling ----------------------------------------------------------------------------------------------
TEST(RasterSampling, LinearWeightsAndTheFilterChoice) {
    // Two texels, black and full red, so the red channel of each result is the weight given to the
    // second texel.
    Image tex(2, 1, PixelFormat::X8R8G8B8);
    tex.Set(0, 0, 0x000000u);
    tex.Set(1, 0, 0xFF0000u);
    // Four pixels over two texels give a texel position s - 1/2 of -0.25, 0.25, 0.75 and 1.25.
    // Clamping at both ends gives weights 0, 64/256 and 192/256 on 255, and full. Rounded, these
    // are 0, 64, 191 and 255.
    for (RasterPath path : kPaths) {
        // Magnified 2x: the four texels around (s - 1/2) with 1/256 weights.
        Image target(4, 1, PixelFormat::X8R8G8B8, 0);
        RasterState st = d3dtest::TextureState(4, 1, tex.Texture());
        st.stages[0].magFilter = d3d::filter::Linear;
        VertexBuffer vb(d3d::kFvfColorTex1);
        vb.Quad(-0.5f, -0.5f, 3.5f, 0.5f, 0xFFFFFFFFu);
        d3d::Draw(target.Target(), st, vb.List(), path);
        const uint32_t want[] = {0, 64, 191, 255};
        for (int x = 0; x < 4; ++x) EXPECT_EQ(target.Get(x, 0), want[x] << 16) << PathName(path) << " x " << x;

        // Minified, the min filter (point) applies.
        Image big(8, 1, PixelFormat::X8R8G8B8);
        // Texel x has red x * 30. Four pixels over eight texels put pixel x's centre at texel
        // coordinate 2x + 1, so point sampling reads texel 2x + 1, although the mag filter is
        // linear.
        for (int x = 0; x < 8; ++x) big.Set(x, 0, uint32_t(x * 30) << 16);
        Image small(4, 1, PixelFormat::X8R8G8B8, 0);
        RasterState min = d3dtest::TextureState(4, 1, big.Texture());
        min.stages[0].magFilter = d3d::filter::Linear;
        d3d::Draw(small.Target(), min, vb.List(), path);
        for (int x = 0; x < 4; ++x) EXPECT_EQ(small.Get(x, 0), uint32_t((2 * x + 1) * 30) << 16) << PathName(path);

        // Unscaled, linear equals point.
        Image one(2, 1, PixelFormat::X8R8G8B8, 0);
        VertexBuffer unscaled(d3d::kFvfColorTex1);
        unscaled.Quad(-0.5f, -0.5f, 1.5f, 0.5f, 0xFFFFFFFFu);
        RasterState lin = d3dtest::TextureState(2, 1, tex.Texture());
        lin.stages[0].magFilter = lin.stages[0].minFilter = d3d::filter::Linear;
        d3d::Draw(one.Target(), lin, unscaled.List(), path);
        EXPECT_EQ(one.Get(0, 0), 0u);
        EXPECT_EQ(one.Get(1, 0), 0xFF0000u);
    }
}

// ---- lines ------------------------------------------------------------------------------------------------
std::string LitPixels(const Image& img) {
    std::string out;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (img.Get(x, y) != 0) out += "(" + std::to_string(x) + "," + std::to_string(y) + ")";
    return out;
}

TEST(RasterLines, DiamondExitRule) {
    struct LineCase {
        const char* name;
        float x0, y0, x1, y1;
        const char* lit;
    };
    // A pixel is lit when the line leaves the diamond around its centre. Ending at 4.9 inside
    // pixel 5's diamond lights 4 but not 5. Ending on centre 4 leaves 4 unlit, and reaching the
    // border at 4.5 counts as leaving it. A start at 1.6 is already inside pixel 2's diamond, so
    // pixel 1 stays dark. Drawn backwards from 4.9, pixel 5 is left and so lit, and the line ends
    // on centre 1.
    const LineCase kCases[] = {
        {"ends inside a diamond", 1.0f, 1.0f, 4.9f, 1.0f, "(1,1)(2,1)(3,1)(4,1)"},
        {"ends on a centre", 1.0f, 1.0f, 4.0f, 1.0f, "(1,1)(2,1)(3,1)"},
        {"ends on a diamond's border", 1.0f, 1.0f, 4.5f, 1.0f, "(1,1)(2,1)(3,1)(4,1)"},
        {"starts beside a diamond", 1.6f, 2.0f, 4.0f, 2.0f, "(2,2)(3,2)"},
        {"vertical", 2.0f, 1.0f, 2.0f, 3.9f, "(2,1)(2,2)(2,3)"},
        {"zero length", 2.0f, 2.0f, 2.0f, 2.0f, ""},
        {"starts inside a diamond, backwards", 4.9f, 1.0f, 1.0f, 1.0f, "(2,1)(3,1)(4,1)(5,1)"},
    };
    for (const LineCase& c : kCases) {
        for (RasterPath path : kPaths) {
            Image img(6, 5, PixelFormat::X8R8G8B8, 0);
            VertexBuffer vb;
            // White in the low 24 bits, so every drawn pixel is nonzero.
            vb.Add(c.x0, c.y0, 0x00FFFFFFu);
            vb.Add(c.x1, c.y1, 0x00FFFFFFu);
            d3d::Draw(img.Target(), d3dtest::DiffuseState(6, 5), vb.List(d3d::Primitive::LineList), path);
            EXPECT_EQ(LitPixels(img), c.lit) << c.name << " " << PathName(path);
        }
    }
}

// The outline of (10, 10)-(20, 20) as the library sends it: rows 10 and 19, columns 10
// and 19, each pixel once, flat colour from vertex 2i.
TEST(RasterLines, BoxOutlineLightsItsBorderOnce) {
    for (RasterPath path : kPaths) {
        Image img(24, 24, PixelFormat::X8R8G8B8, 0);
        VertexBuffer vb;
        // The four lines are: row 10 from 10 to 18.9 (pixels 10..18), column 19 from 10 to 18.9,
        // row 19 from 10 to 19.9 (pixels 10..19), and column 10 from 11 to 18.9. Each border pixel
        // is reached by exactly one of them. Counting blending would show a shared end pixel as 2.
        float L = 10, T = 10, R = 19, B = 19;
        const float pts[8][2] = {{L, T}, {R - 0.1f, T}, {R, T}, {R, B - 0.1f}, {L, B}, {R + 0.9f, B}, {L, T + 1.0f}, {L, B - 0.1f}};
        // Even vertices are dim and odd vertices white, so the expected 0x00010101 shows each
        // line's colour comes from its first vertex.
        for (int k = 0; k < 8; ++k) vb.Add(pts[k][0], pts[k][1], k % 2 == 0 ? 0x00010101u : 0x00FFFFFFu);
        d3d::Draw(img.Target(), CountingState(24, 24), vb.List(d3d::Primitive::LineList), path);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) {
                bool border = x >= 10 && x <= 19 && y >= 10 && y <= 19 && (x == 10 || x == 19 || y == 10 || y == 19);
                ASSERT_EQ(img.Get(x, y), border ? 0x00010101u : 0u) << PathName(path) << " " << x << "," << y;
            }
    }
}

// ---- robustness ----------------------------------------------------------------------------------------------
TEST(RasterGuards, WildVerticesNeverWriteOutsideTheViewport) {
    // Vertices are NaN, infinite, huge or ordinary, with wild texture coordinates. Nothing may
    // change outside the 20 x 22 viewport at (4, 5), which covers columns 4..23 and rows 5..26.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    qztest::Mt19937 rng(1234);
    auto pick = [&](float lo, float hi) { return lo + (hi - lo) * float(rng() % 100000) / 100000.0f; };
    for (int round = 0; round < 200; ++round) {
        VertexBuffer vb(d3d::kFvfColorTex1);
        for (int k = 0; k < 12; ++k) {
            float x, y;
            switch (rng() % 6) {
            case 0: x = nan; y = pick(0, 30); break;
            case 1: x = pick(-1e9f, 1e9f); y = pick(-1e9f, 1e9f); break;
            case 2: x = (rng() % 2) ? inf : -inf; y = pick(-50, 50); break;
            case 3: x = 1048575.0f; y = -1048575.0f; break;
            default: x = pick(-20, 50); y = pick(-20, 50); break;
            }
            // Texture coordinates span plus or minus a million or a few units, and are NaN a
            // quarter of the time.
            vb.Add(x, y, rng(), pick(-1e6f, 1e6f), (rng() % 4) ? pick(-2, 2) : nan);
        }
        // Degenerate: collinear and repeated points.
        vb.Add(5, 5, 0xFFFFFFFFu);
        vb.Add(10, 10, 0xFFFFFFFFu);
        vb.Add(15, 15, 0xFFFFFFFFu);
        Image tex(4, 4, PixelFormat::A8R8G8B8, 0xFF00FF00u);
        for (RasterPath path : kPaths) {
            for (d3d::Primitive type :
                 {d3d::Primitive::TriangleList, d3d::Primitive::TriangleStrip, d3d::Primitive::LineList}) {
                Image target(32, 32, PixelFormat::X8R8G8B8, kGuard);
                RasterState st = d3dtest::TextureState(32, 32, tex.Texture());
                // Rounds alternate between linear and point filtering, and every third round uses
                // Gouraud shading, so each sampling and shading setup meets the wild input.
                st.stages[0].magFilter = st.stages[0].minFilter = (round % 2) ? d3d::filter::Linear : d3d::filter::Point;
                st.gouraud = round % 3 == 0;
                st.viewX = 4;
                st.viewY = 5;
                st.viewWidth = 20;
                st.viewHeight = 22;
                d3d::Draw(target.Target(), st, vb.List(type), path);
                for (int y = 0; y < 32; ++y)
                    for (int x = 0; x < 32; ++x)
                        if (x < 4 || x >= 24 || y < 5 || y >= 27) {
                            ASSERT_EQ(target.Get(x, y), kGuard) << "round " << round << " " << PathName(path);
                        }
            }
        }
    }
}

// ---- fast paths against the reference --------------------------------------------------------------------
// Seeded random draws (formats, states, textures, layouts, primitives, positions on and off
// the pixel grid, upright rectangles), each drawn by every path; the bytes must agree,
// and the reference must leave everything outside viewport and target as it was.
struct RandomCase {
    // Each case owns its generator, so a case's draw depends only on its seed.
    qztest::Mt19937 rng;
    explicit RandomCase(uint32_t seed) : rng(seed) {}
    // Uniform choice in [0, n).
    uint32_t Next(uint32_t n) { return rng() % n; }
    // Steps of 1e-6 from lo up to and including hi, since rng() % 1000001 can reach 1000000.
    float Real(float lo, float hi) { return lo + (hi - lo) * float(rng() % 1000001) / 1000000.0f; }
};

using d3d::BytesPerPixel;
const PixelFormat kAllFormats[] = {PixelFormat::R5G6B5,   PixelFormat::X1R5G5B5, PixelFormat::A1R5G5B5,
                                   PixelFormat::A4R4G4B4, PixelFormat::X8R8G8B8, PixelFormat::A8R8G8B8};
// Disable is left out and set separately, so it can be given a chosen share of cases.
const uint32_t kAllOps[] = {SelectArg1, SelectArg2, Modulate, Modulate2x, Modulate4x, Add, Subtract};
const uint32_t kAllFactors[] = {F::Zero, F::One, F::SrcColor, F::SrcAlpha, F::InvSrcAlpha, F::InvDestColor};

// One-line summary of the draw for failure messages. snprintf cuts anything past 511 characters.
std::string Describe(const RasterState& st, const d3d::Primitives& p, const Image& target) {
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "target %dx%d fmt %d, view %lld,%lld %lldx%lld, prim %d fvf 0x%X count %u indexed %d, blend %d "
                  "%u/%u, test %d %u/%u, key %d, gouraud %d, stage0 %u(%u,%u)/%u(%u,%u) tex %dx%d fmt %d",
                  target.width, target.height, int(target.format), (long long)st.viewX, (long long)st.viewY,
                  (long long)st.viewWidth, (long long)st.viewHeight, int(p.type), p.fvf, p.vertexCount,
                  p.indices != nullptr, st.blend, st.srcBlend, st.destBlend, st.alphaTest, st.alphaFunc,
                  st.alphaRef, st.colorKey, st.gouraud, st.stages[0].colorOp, st.stages[0].colorArg1,
                  st.stages[0].colorArg2, st.stages[0].alphaOp, st.stages[0].alphaArg1, st.stages[0].alphaArg2,
                  st.textures[0].width, st.textures[0].height, int(st.textures[0].format));
    return buf;
}

// Each case's seed comes from its index alone, so a failing case can be rerun by index without
// running those before it.
TEST(RasterFastPaths, GiveTheReferenceBytesOnSeededRandomDraws) {
    const int kCases = 10000;
    for (int index = 0; index < kCases; ++index) {
        RandomCase r(0x9E3779B9u * uint32_t(index + 1));
        int w = 1 + int(r.Next(40)), h = 1 + int(r.Next(40));
        Image target(w, h, kAllFormats[r.Next(6)]);
        for (uint8_t& b : target.bytes) b = uint8_t(r.Next(256));
        RasterState st;
        st.viewWidth = w;
        st.viewHeight = h;
        // In a quarter of the cases, the viewport starts inside the target and may run up to four
        // pixels past its far edge. This tests clipping by both the viewport and the target.
        if (r.Next(4) == 0) {
            st.viewX = r.Next(uint32_t(w));
            st.viewY = r.Next(uint32_t(h));
            st.viewWidth = 1 + r.Next(uint32_t(w) + 4);
            st.viewHeight = 1 + r.Next(uint32_t(h) + 4);
        }
        // Textures: contents random, keys taken from a texel so that they hit.
        std::vector<Image> textures;
        int stages = 1 + int(r.Next(3));
        for (int k = 0; k < stages; ++k) {
            const int sides[] = {1, 2, 4, 8, 16, 32, 3, 5};
            Image tex(sides[r.Next(8)], sides[r.Next(8)], kAllFormats[r.Next(6)]);
            // A quarter of the texture bytes are forced to 0, so zero alpha and keyed black come
            // up often.
            for (uint8_t& b : tex.bytes) b = uint8_t(r.Next(4) == 0 ? 0 : r.Next(256));
            textures.push_back(tex);
        }
        for (int k = 0; k < stages; ++k) {
            d3d::StageState& s = st.stages[k];
            bool simple = r.Next(3) == 0;  // the library's common records
            s.colorOp = simple ? SelectArg1 : kAllOps[r.Next(7)];
            s.colorArg1 = simple ? A::Texture : r.Next(5);
            s.colorArg2 = r.Next(5);
            s.alphaOp = r.Next(5) == 0 ? Disable : kAllOps[r.Next(7)];
            s.alphaArg1 = r.Next(5);
            s.alphaArg2 = r.Next(5);
            s.texCoordIndex = r.Next(5) == 0 ? 1 : 0;
            s.magFilter = 1 + r.Next(2);
            s.minFilter = 1 + r.Next(2);
            // One stage in eight keeps no texture. The key is copied from a random texel of the
            // top row, so keying discards something.
            if (r.Next(8) != 0) {
                st.textures[k] = textures[k].Texture();
                st.textures[k].keyed = r.Next(2) == 0;
                st.textures[k].key = textures[k].Get(int(r.Next(uint32_t(textures[k].width))), 0);
            }
        }
        // A quarter of the cases disable stage 1 or 2, cutting the cascade short.
        if (r.Next(4) == 0) st.stages[1 + r.Next(2)].colorOp = Disable;
        st.alphaTest = r.Next(3) == 0;
        st.alphaFunc = r.Next(10);
        // One case in eight has an alpha reference above 255, outside the byte range.
        st.alphaRef = r.Next(8) == 0 ? 256 + r.Next(10) : r.Next(256);
        st.blend = r.Next(2) == 0;
        st.srcBlend = kAllFactors[r.Next(6)];
        st.destBlend = kAllFactors[r.Next(6)];
        st.colorKey = r.Next(2) == 0;
        st.gouraud = r.Next(3) == 0;
        st.textureFactor = r.rng();
        // About half the cases are redrawn as the library's own sprites, overriding the random
        // stage, texture, blend, test and key settings above.
        bool library = r.Next(2) == 0;
        if (library) {
            // A sprite as the library draws one: one texture stage, the texture in the
            // target's format or its 32-bit twin, a blend row of its own, the key as
            // alpha test or as colour key.
            const uint32_t alphaOps[][3] = {{SelectArg1, A::Texture, A::Diffuse}, {SelectArg2, A::Texture, A::Diffuse},
                                            {Modulate, A::Texture, A::Diffuse}};
            const uint32_t* a = alphaOps[r.Next(3)];
            // A single stage whose colour comes from the texture, sometimes times the diffuse, and
            // whose alpha uses one of the three records above.
            st.stages[0] = {r.Next(3) == 0 ? Modulate : SelectArg1, A::Texture, A::Diffuse, a[0], a[1], a[2], 0,
                            1 + r.Next(2), 1 + r.Next(2)};
            st.stages[1].colorOp = Disable;
            PixelFormat f = target.format;
            // A 32-bit target may get either 32-bit texture format, and a 1-5-5-5 target either
            // 1-5-5-5 format. Otherwise the texture takes the target's format.
            if (r.Next(2) == 0 && BytesPerPixel(f) == 4)
                f = r.Next(2) ? PixelFormat::A8R8G8B8 : PixelFormat::X8R8G8B8;
            if (r.Next(2) == 0 && (f == PixelFormat::X1R5G5B5 || f == PixelFormat::A1R5G5B5))
                f = r.Next(2) ? PixelFormat::A1R5G5B5 : PixelFormat::X1R5G5B5;
            Image& tex = textures[0];
            // Replaces stage 0's texture with a new image of the same size in the chosen format.
            // Stage 0's view is taken from it below.
            tex = Image(tex.width, tex.height, f);
            for (uint8_t& b : tex.bytes) b = uint8_t(r.Next(4) == 0 ? 0 : r.Next(256));
            if (BytesPerPixel(f) == 4 && r.Next(2) == 0) {
                // Runs of transparent and opaque texels, as sprites have.
                for (int y = 0; y < tex.height; ++y)
                    for (int x = 0; x < tex.width; ++x) {
                        // Runs of eight columns, shifted by one each row, cycle through alpha 0,
                        // alpha 255 and the random alpha.
                        uint32_t run = uint32_t((x / 8 + y) % 3);
                        uint32_t a = run == 0 ? 0 : (run == 1 ? 255 : tex.Get(x, y) >> 24);
                        tex.Set(x, y, (tex.Get(x, y) & 0x00FFFFFFu) | a << 24);
                    }
            }
            st.textures[0] = tex.Texture();
            st.textures[0].keyed = r.Next(2) == 0;
            // The key is texel (0, 0), so keying has a texel that matches.
            st.textures[0].key = tex.Get(0, 0);
            const uint32_t rows[][2] = {{F::One, F::Zero}, {F::SrcAlpha, F::InvSrcAlpha}, {F::SrcAlpha, F::One},
                                        {F::InvDestColor, F::Zero}, {F::Zero, F::SrcColor}};
            int row = int(r.Next(5));
            // The One/Zero copy row is drawn with blending both on and off. Every other row always
            // blends.
            st.blend = row != 0 || r.Next(2) == 0;
            st.srcBlend = rows[row][0];
            st.destBlend = rows[row][1];
            st.alphaTest = r.Next(3) == 0;
            st.alphaFunc = r.Next(2) ? d3d::cmp::Greater : d3d::cmp::GreaterEqual;
            st.alphaRef = r.Next(2) ? 128 : r.Next(256);
            st.colorKey = r.Next(3) == 0;
            st.gouraud = r.Next(6) == 0;
        }

        const uint32_t fvfs[] = {d3d::kFvfColor, d3d::kFvfColorTex1, d3d::kFvfColorSpecTex2};
        VertexBuffer vb(fvfs[r.Next(3)]);
        d3d::Primitive type = d3d::Primitive(r.Next(4) == 0 ? 2 : r.Next(2));
        // Library cases take the upright-rectangle shape at least half the time.
        int shape = library && r.Next(2) == 0 ? 0 : int(r.Next(4));
        int count = 3 + int(r.Next(12));
        auto colour = [&]() { return r.Next(3) == 0 ? 0xFFFFFFFFu : uint32_t(r.rng()); };
        // Rectangles are not built for line lists. When chosen, they force a triangle list
        // whatever type was drawn.
        if (shape == 0 && type != d3d::Primitive::LineList) {
            // Upright rectangles as list pairs, unscaled or scaled by powers of two, on
            // the half-pixel grid or off it, one colour per quad.
            type = d3d::Primitive::TriangleList;
            int quads = 1 + int(r.Next(3));
            for (int q = 0; q < quads; ++q) {
                // Scale is 2^a / 2^b with a and b each 0..2, so from 1/4 to 4.
                float scale = float(1 << r.Next(3)) / float(1 << r.Next(3));
                float x0 = float(int(r.Next(uint32_t(w) + 8)) - 4) - 0.5f, y0 = float(int(r.Next(uint32_t(h) + 8)) - 4) - 0.5f;
                if (r.Next(3) == 0) {
                    x0 += r.Real(0, 1);
                    y0 += r.Real(0, 1);
                }
                // Sized from stage 0's texture, or 8 x 8 if it has no pixels, so scale 1 maps one
                // texel to each pixel.
                int tw = st.textures[0].pixels ? st.textures[0].width : 8, th = st.textures[0].pixels ? st.textures[0].height : 8;
                float x1 = x0 + tw * scale, y1 = y0 + th * scale;
                // A quarter of quads start at a shifted u, and a quarter end at u = -1, mirroring
                // the texture across.
                float u0 = r.Next(4) == 0 ? r.Real(-0.5f, 0.5f) : 0.f, v0 = 0.f;
                float u1 = r.Next(4) == 0 ? -1.f : 1.f;
                uint32_t diffuse = colour();
                vb.Quad(x0, y0, x1, y1, diffuse, u0, v0, u1, 1.f);
                // The same quad moved by whole pixels, as a batch of one sprite repeats it.
                for (int copies = int(r.Next(4)); copies > 0; --copies) {
                    float dx = float(int(r.Next(9)) - 4), dy = float(int(r.Next(9)) - 4);
                    vb.Quad(x0 + dx, y0 + dy, x1 + dx, y1 + dy, r.Next(4) == 0 ? colour() : diffuse, u0, v0, u1, 1.f);
                }
            }
        } else {
            for (int k = 0; k < count; ++k) {
                float x, y;
                // Shape 1 puts vertices on whole or half-pixel positions. Other shapes use
                // arbitrary reals a few pixels beyond the target, and one vertex in 40 gets a NaN
                // x.
                if (shape == 1) {
                    x = float(int(r.Next(uint32_t(w) + 6)) - 3) + (r.Next(2) ? 0.5f : 0.f);
                    y = float(int(r.Next(uint32_t(h) + 6)) - 3) + (r.Next(2) ? 0.5f : 0.f);
                } else {
                    x = r.Real(-6.f, float(w) + 6.f);
                    y = r.Real(-6.f, float(h) + 6.f);
                }
                if (r.Next(40) == 0) x = std::numeric_limits<float>::quiet_NaN();
                vb.Add(x, y, colour(), r.Real(-0.5f, 1.5f), r.Real(-0.5f, 1.5f), colour(), r.Real(-0.2f, 1.2f),
                       r.Real(-0.2f, 1.2f));
            }
        }
        d3d::Primitives p = vb.List(type);
        std::vector<uint16_t> indices;
        // Half the strips are drawn through count + 2 random indices, which may repeat and so give
        // degenerate triangles.
        if (type == d3d::Primitive::TriangleStrip && r.Next(2) == 0) {
            for (int k = 0; k < count + 2; ++k) indices.push_back(uint16_t(r.Next(p.vertexCount)));
            p.indices = indices.data();
            p.indexCount = uint32_t(indices.size());
        }

        Image ref = target;
        d3d::Draw(ref.Target(), st, p, RasterPath::Reference);
        // The viewport clipped to the target. The reference must leave every pixel outside it as
        // it was.
        int64_t cl = std::max<int64_t>(0, st.viewX), ct = std::max<int64_t>(0, st.viewY);
        int64_t cr = std::min<int64_t>(w, st.viewX + st.viewWidth), cb = std::min<int64_t>(h, st.viewY + st.viewHeight);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (x < cl || x >= cr || y < ct || y >= cb) {
                    ASSERT_EQ(ref.Get(x, y), target.Get(x, y)) << "case " << index << " wrote outside the viewport";
                }
        // Whole buffers are compared first. On a mismatch, the pixel loop reports the first pixel
        // that differs. If every pixel agrees, the difference lies in bytes that Get does not
        // read.
        for (RasterPath path : d3dtest::FastPaths()) {
            Image fast = target;
            d3d::Draw(fast.Target(), st, p, path);
            if (fast.bytes != ref.bytes) {
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        ASSERT_EQ(fast.Get(x, y), ref.Get(x, y))
                            << "case " << index << " " << PathName(path) << " at " << x << "," << y << ": "
                            << Describe(st, p, target);
                FAIL() << "case " << index << " row padding differs";
            }
        }
    }
}

TEST(RasterControls, GeneralPathSwitchSelectsTheReference) {
    // Unless the general path is forced, the default path is the AVX2 one where the processor has
    // it, and SSE2 otherwise.
    const RasterPath fast = d3d::Avx2Available() ? RasterPath::FastAvx2 : RasterPath::FastSse2;
    // Resetting before and after keeps a forced setting from leaking into other tests.
    ptest::ResetControls();
    EXPECT_EQ(d3d::DefaultRasterPath(), fast);
    ptest::ForceD3DGeneralPath(true);
    EXPECT_EQ(d3d::DefaultRasterPath(), RasterPath::Reference);
    ptest::ResetControls();
    EXPECT_EQ(d3d::DefaultRasterPath(), fast);
}

}  // namespace

}  // namespace d3d_raster_test
