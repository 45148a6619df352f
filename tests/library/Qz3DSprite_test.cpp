// Sprites through Direct3D: where the quads' corners land, which pixels they cover and
// which texel each pixel shows; clipping, rotation pivots, free corners, the batch and
// its limits, the CPU-target flag, additive drawing and the bright colour.
#include <cmath>
#include <cstring>
#include <random>

#include "FastDraws.h"
#include "Qz3DFixture.h"

namespace Qz3DSprite_test {

namespace {

using d3dfix::kGuard;
using d3dfix::Pattern;

// Copies the recorded vertex bytes into D3DVertexTex1 records; the count is the byte size divided
// by the record size, so the result only makes sense for calls made with the one-texture vertex
// format.
std::vector<D3DVertexTex1> Vertices1(const ptest::D3DCall& call) {
    std::vector<D3DVertexTex1> v(call.vertices.size() / sizeof(D3DVertexTex1));
    std::memcpy(v.data(), call.vertices.data(), v.size() * sizeof(D3DVertexTex1));
    return v;
}

// Returns the first recorded call with this method name, or nullptr. The pointer points into
// calls, so it is only good while that vector lives unchanged.
const ptest::D3DCall* Find(const std::vector<ptest::D3DCall>& calls, const std::string& method) {
    for (const auto& c : calls)
        if (c.method == method)
            return &c;
    return nullptr;
}

class SpriteTest : public d3dfix::D3DTest {
protected:
    // The screen after one draw onto the guard colour.
    template <typename Draw>
    std::vector<uint32_t> DrawOnGuard(Draw draw) {
        // Ending the scene before the fill keeps anything still queued from a previous draw from
        // landing on top of the guard colour afterwards.
        ClearBack();
        draw();
        // Back() ends the scene, which draws the batch, so the pixels returned include everything
        // draw queued.
        return Back();
    }
    // Counts every pixel of the whole screen that differs from kGuard; unlike ChangedOutside it
    // excludes no rectangle.
    static int CountChanged(const std::vector<uint32_t>& screen) {
        int n = 0;
        for (uint32_t p : screen)
            n += p != kGuard;
        return n;
    }
};

TEST_F(SpriteTest, PlainSpritePutsEachTexelOnItsPixelAndTouchesNothingElse) {
    Start();
    GraphData* g = FilledGraph(32, 32, Pattern);
    ClearBack();
    std::vector<ptest::D3DCall> calls = Calls([&] {
        EXPECT_EQ(G_D3D_DrawGraph(10, 20, g, 0, 1), 0);
        // Without the flush the quad would stay in the batch and its DrawPrimitive would fall
        // outside the recording.
        G_D3D_FlushVertexBatch();
    });
    const ptest::D3DCall* draw = Find(calls, "DrawPrimitive");
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->args[0], (uint64_t)D3DPT_TRIANGLELIST);
    EXPECT_EQ(draw->args[1], (uint64_t)kD3DFvfTex1);
    std::vector<D3DVertexTex1> v = Vertices1(*draw);
    ASSERT_EQ(v.size(), 6u);
    // Corners sit half a pixel up and left of the draw position, lining texel centres up with
    // pixel centres: top-left 10 - 0.5 = 9.5, 20 - 0.5 = 19.5; bottom-right 10 + 32 - 0.5 = 41.5,
    // 20 + 32 - 0.5 = 51.5.
    EXPECT_EQ(v[0].x, 9.5f);
    EXPECT_EQ(v[0].y, 19.5f);
    EXPECT_EQ(v[3].x, 41.5f);
    EXPECT_EQ(v[3].y, 51.5f);
    EXPECT_EQ(v[0].u, 0.0f);
    // The 32-wide graphic fills its texture exactly, so u and v run from 0 to 1.
    EXPECT_EQ(v[3].u, 1.0f);
    EXPECT_EQ(v[3].v, 1.0f);
    // Opaque white comes from ResetDrawState: blend mode 0 at 255 and bright colour 0xFFFFFF.
    EXPECT_EQ(v[0].diffuse, 0xFFFFFFFFu);

    std::vector<uint32_t> screen = Back();
    // Pattern differs in every pixel, so a one-pixel shift or a wrong texel fails here.
    for (int j = 0; j < 32; ++j)
        for (int i = 0; i < 32; ++i)
            ASSERT_EQ(At(screen, 10 + i, 20 + j), Pattern(i, j)) << "texel " << i << "," << j;
    EXPECT_EQ(ChangedOutside(screen, 10, 20, 42, 52), 0);
}

// A draw that nothing clips writes each piece straight from its record: corners placed at
// the draw position less half a pixel (TL, TR, BL, BR, BL, TR), the piece's texture
// coordinates, with a blend graphic its coordinates over the blend texture, and the
// diffuse colour on the first vertex of each triangle. Graphics of one and of several
// pieces, whole and fractional positions, both vertex formats.
TEST_F(SpriteTest, UnclippedDrawsWriteEachPieceAtItsPlacedCorners) {
    Start();
    // The blend graphic carries x + y in its alpha byte and is built with the alpha flag.
    GraphData* blend = FilledGraph(48, 40, [](int x, int y) { return (uint32_t)(x + y) << 24; }, 1);
    const int sizes[][2] = {{7, 5}, {64, 32}, {300, 70}};
    qztest::Mt19937 rng(0x5EED);
    bool severalPieces = false;
    for (int withBlend = 0; withBlend < 2; ++withBlend) {
        // Without a blend graphic every parameter is -1, which deselects it; the pass with one
        // selects the graphic above.
        ASSERT_EQ(G_D3D_SelectBlendGraph(withBlend ? blend : nullptr, withBlend ? 128 : -1, withBlend ? 100 : -1), 0);
        // Blend coordinates are piece corners divided by the blend texture's size, so this uses
        // the store's width rather than the graphic's 48.
        const float blendW = withBlend ? 1.0f / (float)Store(blend)->width : 0.0f;
        const float blendH = withBlend ? 1.0f / (float)Store(blend)->height : 0.0f;
        for (const auto& size : sizes) {
            // The small maximum holds only while the graphic is built, so the 300-wide graphic
            // splits into several pieces; drawing then runs with the normal maximum.
            g_d3d.maxTextureSize = 64;  // the widest graphic takes several textures
            GraphData* g = FilledGraph(size[0], size[1], Pattern);
            g_d3d.maxTextureSize = 2048;
            severalPieces = severalPieces || g->pieceCount > 1;
            // Odd n draws at whole positions with the integer flag; even n adds a quarter-pixel
            // fraction with the flag off.
            for (int n = 0; n < 6; ++n) {
                const int intFlag = n % 2;
                // x stays below 640 - width (fraction included), so the whole graphic is on screen
                // and nothing clips.
                const double x = double(rng() % uint32_t(640 - size[0])) + (intFlag ? 0.0 : (rng() % 4) / 4.0);
                const double y = double(rng() % uint32_t(480 - size[1])) + (intFlag ? 0.0 : (rng() % 4) / 4.0);
                SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1] << " at " << x << "," << y
                                                << (withBlend ? " with a blend graphic" : ""));
                // A failing ASSERT here only leaves the lambda, not the test.
                std::vector<ptest::D3DCall> calls = Calls([&] {
                    ASSERT_EQ(G_D3D_DrawGraph(x, y, g, 0, intFlag), 0);
                    G_D3D_FlushVertexBatch();
                });
                // One batch per piece: each piece binds its own texture.
                std::vector<uint8_t> vertices;
                // The vertex bytes of every DrawPrimitive are joined in order, so the pieces can
                // be checked as one run.
                for (const ptest::D3DCall& call : calls)
                    if (call.method == "DrawPrimitive")
                        vertices.insert(vertices.end(), call.vertices.begin(), call.vertices.end());
                const size_t stride = withBlend ? sizeof(D3DVertexTex2) : sizeof(D3DVertexTex1);
                // Six vertices per piece, whatever the number of flushes.
                ASSERT_EQ(vertices.size(), stride * 6 * g->pieceCount);
                // With the integer flag the position is truncated by (int), otherwise rounded to
                // float; either way half a pixel is taken off, e.g. x 12.25 without the flag gives
                // 11.75.
                const float ox = (float)(intFlag ? (double)(int)x : (double)(float)x) - 0.5f;
                const float oy = (float)(intFlag ? (double)(int)y : (double)(float)y) - 0.5f;
                for (int i = 0; i < g->pieceCount; ++i) {
                    // The piece's record keeps local corners: entry 1 holds the right edge and
                    // entry 2 the bottom edge, as the u, v, px and py pairs read them.
                    const D3DVertexTex1* c = Piece(g, i)->vertices;
                    const float u[2] = {c[0].u, c[1].u}, v[2] = {c[0].v, c[2].v};
                    const float px[2] = {ox + c[0].x, ox + c[1].x}, py[2] = {oy + c[0].y, oy + c[2].y};
                    // Bit 0 of a corner number picks the right side and bit 1 the bottom, e.g.
                    // corner 2 (bottom-left) reads px[0] and py[1].
                    const int corners[6] = {0, 1, 2, 3, 2, 1};
                    for (int k = 0; k < 6; ++k) {
                        const int at = corners[k];
                        const uint8_t* vertex = vertices.data() + stride * (6 * i + k);
                        float got[8];
                        std::memcpy(got, vertex, 4 * 2);
                        EXPECT_EQ(got[0], px[at & 1]) << "piece " << i << " vertex " << k;
                        EXPECT_EQ(got[1], py[at >> 1]) << "piece " << i << " vertex " << k;
                        uint32_t diffuse;
                        // The diffuse colour is read from the four bytes at offset 16 of each
                        // vertex.
                        std::memcpy(&diffuse, vertex + 16, 4);
                        // Only the first vertex of each triangle, 0 and 3, is checked for the
                        // colour.
                        if (k == 0 || k == 3) {
                            EXPECT_EQ(diffuse, 0xFFFFFFFFu) << "piece " << i << " vertex " << k;
                        }
                        // With a blend graphic the first pair read is the blend coordinates and
                        // the piece's own pair follows it.
                        std::memcpy(got, vertex + (withBlend ? 24 : 20), withBlend ? 16 : 8);
                        const float* uv = withBlend ? got + 2 : got;
                        EXPECT_EQ(uv[0], u[at & 1]) << "piece " << i << " vertex " << k;
                        EXPECT_EQ(uv[1], v[at >> 1]) << "piece " << i << " vertex " << k;
                        if (withBlend) {
                            // Blend coordinate = piece-local corner × the reciprocal of the blend
                            // texture's size.
                            EXPECT_EQ(got[0], c[at].x * blendW) << "piece " << i << " vertex " << k;
                            EXPECT_EQ(got[1], c[at].y * blendH) << "piece " << i << " vertex " << k;
                        }
                    }
                }
            }
        }
    }
    EXPECT_TRUE(severalPieces);
    // The blend graphic is global draw state, so it is deselected before the test ends.
    EXPECT_EQ(G_D3D_SelectBlendGraph(nullptr, -1, -1), 0);
}

TEST_F(SpriteTest, LeftClippedSpriteMovesUAndShowsTheUnclippedPixels) {
    Start();
    GraphData* g = FilledGraph(32, 32, Pattern);
    ClearBack();
    std::vector<ptest::D3DCall> calls = Calls([&] {
        EXPECT_EQ(G_D3D_DrawGraph(-5, 0, g, 0, 1), 0);
        G_D3D_FlushVertexBatch();
    });
    const ptest::D3DCall* draw = Find(calls, "DrawPrimitive");
    ASSERT_NE(draw, nullptr);
    std::vector<D3DVertexTex1> v = Vertices1(*draw);
    // The left edge at -5 - 0.5 = -5.5 is clamped to 0, and u moves by the same 5.5 pixels as a
    // share of the 32-texel width.
    EXPECT_EQ(v[0].x, 0.0f);                  // clamped, was -5.5
    EXPECT_EQ(v[0].u, 5.5f / 32.0f);          // moved by 5.5 texels
    EXPECT_EQ(v[2].x, 0.0f);
    // The right edge is -5 + 32 - 0.5 = 26.5, unchanged by the clip.
    EXPECT_EQ(v[3].x, 26.5f);                 // the right corners stay
    EXPECT_EQ(v[3].u, 1.0f);
    std::vector<uint32_t> screen = Back();
    // Screen column x shows texel x + 5; 32 - 5 = 27 columns stay visible.
    for (int j = 0; j < 32; ++j)
        for (int x = 0; x < 27; ++x)
            ASSERT_EQ(At(screen, x, j), Pattern(x + 5, j)) << x << "," << j;
    EXPECT_EQ(ChangedOutside(screen, 0, 0, 27, 32), 0);
}

struct RotationCase {
    const char* name;
    int w, h;
    int left, top;  // where the graphic's top-left pixel lands when centred on (100, 100)
};

TEST_F(SpriteTest, UnrotatedDrawsAtScaleOneCoverExactlyTheirPixels) {
    Start();
    // In the square case left is 100 - 16 = 84, yet a 32-wide graphic lands at 85 when its height
    // is odd, so the horizontal pivot depends on both sides.
    const RotationCase cases[] = {
        {"32 x 32: pivot 16, centre -0.5", 32, 32, 84, 84},
        {"33 x 33: pivot 16.5", 33, 33, 84, 84},
        {"32 x 33: pivot 15.5, 16.5", 32, 33, 85, 84},
    };
    for (const RotationCase& c : cases) {
        SCOPED_TRACE(c.name);
        GraphData* g = FilledGraph(c.w, c.h, Pattern);
        std::vector<uint32_t> screen =
            DrawOnGuard([&] { EXPECT_EQ(G_D3D_DrawScaleRotateGraph(100, 100, 1.0, 0.0, g, 0, 0), 0); });
        // Exactly w × h changed pixels means the quad leaves no gaps and spills onto no
        // neighbouring pixel.
        EXPECT_EQ(CountChanged(screen), c.w * c.h);
        EXPECT_EQ(At(screen, c.left, c.top), Pattern(0, 0));
        EXPECT_EQ(At(screen, c.left + c.w - 1, c.top + c.h - 1), Pattern(c.w - 1, c.h - 1));
    }
}

TEST_F(SpriteTest, MirrorSwapsLeftAndRightAndAQuarterTurnGoesClockwise) {
    Start();
    GraphData* g = FilledGraph(32, 32, Pattern);
    std::vector<uint32_t> mirrored =
        DrawOnGuard([&] { EXPECT_EQ(G_D3D_DrawScaleRotateGraph(100, 100, 1.0, 0.0, g, 0, 1), 0); });
    // The last argument 1 mirrors: screen column i shows texel column 31 - i.
    for (int j = 0; j < 32; ++j)
        for (int i = 0; i < 32; ++i)
            ASSERT_EQ(At(mirrored, 84 + i, 84 + j), Pattern(31 - i, j)) << i << "," << j;

    // Clockwise on screen: the top row (texel y 0) becomes the right-hand column.
    std::vector<uint32_t> turned =
        DrawOnGuard([&] { EXPECT_EQ(G_D3D_DrawScaleRotateGraph(100, 100, 1.0, M_PI / 2, g, 0, 0), 0); });
    EXPECT_EQ(CountChanged(turned), 32 * 32);
    // Pixel (100 + k, 100 + m) shows texel (16 + m, 15 - k); e.g. the top-right pixel (115, 84)
    // has k 15, m -16 and shows texel (0, 0), as checked below.
    for (int m = -16; m < 16; ++m)
        for (int k = -16; k < 16; ++k)
            ASSERT_EQ(At(turned, 100 + k, 100 + m), Pattern(16 + m, 15 - k)) << k << "," << m;
    EXPECT_EQ(At(turned, 115, 84), Pattern(0, 0));
}

TEST_F(SpriteTest, ZeroScaleAndZeroWidthStretchAreRefused) {
    Start();
    GraphData* g = FilledGraph(32, 32, Pattern);
    std::vector<uint32_t> screen = DrawOnGuard([&] {
        EXPECT_EQ(G_D3D_DrawScaleRotateGraph(100, 100, 0.0, 0.0, g, 0, 0), -1);
        EXPECT_EQ(G_D3D_DrawStretchedGraph(10, 10, 10, 50, g, 0, 1), -1);
        EXPECT_EQ(G_D3D_DrawStretchedGraph(10.2, 10, 10.7, 50, g, 0, 0), -1);  // equal as integers
        // The refused draws queue no vertices at all.
        EXPECT_EQ(Slot()->batchCount, 0);
    });
    EXPECT_EQ(CountChanged(screen), 0);
}

TEST_F(SpriteTest, StretchedDrawDoublesEachTexelExactly) {
    Start();
    GraphData* g = FilledGraph(32, 32, Pattern);
    std::vector<uint32_t> screen =
        DrawOnGuard([&] { EXPECT_EQ(G_D3D_DrawStretchedGraph(100, 50, 164, 114, g, 0, 1), 0); });
    // 32 texels stretched over 64 pixels: pixel x shows texel x / 2, e.g. pixels 100 and 101 both
    // show texel 0.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(At(screen, 100 + x, 50 + y), Pattern(x / 2, y / 2)) << x << "," << y;
    EXPECT_EQ(ChangedOutside(screen, 100, 50, 164, 114), 0);
}

TEST_F(SpriteTest, UprightIntegerFreeQuadIsTheStretchedDraw) {
    Start();
    GraphData* g = FilledGraph(32, 32, Pattern);
    std::vector<uint32_t> stretched =
        DrawOnGuard([&] { EXPECT_EQ(G_D3D_DrawStretchedGraph(10, 20, 74, 68, g, 0, 1), 0); });
    std::vector<uint32_t> quad =
        DrawOnGuard([&] { EXPECT_EQ(G_D3D_DrawFreeQuadGraphInt(10, 20, 74, 20, 10, 68, 74, 68, g, 0), 0); });
    EXPECT_TRUE(stretched == quad);
}

TEST_F(SpriteTest, ParallelogramBatchesTwoTrianglesTrapezoidDrawsAGrid) {
    Start();
    GraphData* g = FilledGraph(32, 32, Pattern);
    ClearBack();
    std::vector<ptest::D3DCall> calls = Calls([&] {
        // Sheared by 16 pixels: still a parallelogram.
        EXPECT_EQ(G_D3D_DrawFreeQuadGraph(100, 100, 132, 100, 116, 132, 148, 132, g, 0), 0);
        EXPECT_EQ(Slot()->batchCount, 6);
    });
    EXPECT_EQ(CountCalls(calls, "DrawPrimitive"), 0);
    EXPECT_EQ(CountCalls(calls, "DrawIndexedPrimitive"), 0);

    // The top edge is 32 wide and the bottom 52, so this is a trapezoid: the queued parallelogram
    // is flushed first, then the grid is drawn at once with indices.
    calls = Calls([&] { EXPECT_EQ(G_D3D_DrawFreeQuadGraph(200, 100, 232, 100, 190, 132, 242, 132, g, 0), 0); });
    EXPECT_EQ(CountCalls(calls, "DrawPrimitive"), 1);  // the parallelogram, flushed first
    const ptest::D3DCall* grid = Find(calls, "DrawIndexedPrimitive");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->args[2], 64u);   // vertices
    EXPECT_EQ(grid->args[3], 124u);  // indices
    // The grid is drawn straight away, not queued, so the batch is left empty.
    EXPECT_EQ(Slot()->batchCount, 0);
    std::vector<uint32_t> screen = Back();
    // Both points lie inside their quads: at y 116 the parallelogram covers x 108 to 140.
    EXPECT_NE(At(screen, 216, 116), kGuard);
    EXPECT_NE(At(screen, 130, 116), kGuard);  // the parallelogram
    // The bounding box of both quads; bottom-right 242, 131 is the last pixel inside.
    EXPECT_EQ(ChangedOutside(screen, 100, 100, 243, 132), 0);
}

TEST_F(SpriteTest, CpuTargetFlagMakesEveryDrawANoOp) {
    Start();
    GraphData* g = FilledGraph(32, 32, Pattern);
    ClearBack();
    // With this flag every draw below returns 0, yet makes no device call and queues nothing.
    g_d3d.cpuTarget = 1;
    std::vector<ptest::D3DCall> calls = Calls([&] {
        EXPECT_EQ(G_D3D_DrawGraph(10, 10, g, 0, 1), 0);
        EXPECT_EQ(G_D3D_DrawStretchedGraph(10, 10, 50, 50, g, 0, 1), 0);
        EXPECT_EQ(G_D3D_DrawScaleRotateGraph(100, 100, 1.0, 0.3, g, 0, 0), 0);
        EXPECT_EQ(G_D3D_DrawFreeQuadGraph(0, 0, 30, 0, 0, 30, 40, 40, g, 0), 0);
        EXPECT_EQ(G_D3D_DrawFreeQuadGraphInt(0, 0, 30, 0, 0, 30, 40, 40, g, 0), 0);
        EXPECT_EQ(Slot()->batchCount, 0);
    });
    EXPECT_TRUE(calls.empty());
    // The flag is cleared before Back() so the scene end and readback run normally.
    g_d3d.cpuTarget = 0;
    EXPECT_EQ(CountChanged(Back()), 0);
}

TEST_F(SpriteTest, ThreeHundredNinetyQuadsFillTheBatchAndTheNextDrawsIt) {
    Start();
    GraphData* g = FilledGraph(8, 8, Pattern);
    // One draw and a flush leave the batch empty before recording starts.
    G_D3D_DrawGraph(0, 0, g, 0, 1);
    G_D3D_FlushVertexBatch();
    std::vector<ptest::D3DCall> calls = Calls([&] {
        for (int i = 0; i < 390; ++i)
            G_D3D_DrawGraph(i % 80 * 8, i / 80 * 8, g, 0, 1);
        // 390 quads × 6 vertices = 2340 vertices, held in the batch without any draw call.
        EXPECT_EQ(Slot()->batchCount, 2340);
    });
    EXPECT_EQ(CountCalls(calls, "DrawPrimitive"), 0);
    calls = Calls([&] { G_D3D_DrawGraph(0, 100, g, 0, 1); });
    const ptest::D3DCall* draw = Find(calls, "DrawPrimitive");
    ASSERT_NE(draw, nullptr);
    // The next draw first draws the full 2340 vertices, then queues its own 6.
    EXPECT_EQ(draw->args[2], 2340u);
    EXPECT_EQ(Slot()->batchCount, 6);
}

TEST_F(SpriteTest, BadSecondPieceEndsTheDrawAndKeepsTheFirstQueued) {
    Start();
    GraphData* g = FilledGraph(640, 32, Pattern);
    // 640 wide splits into 512 + 128, so there are two pieces.
    ASSERT_EQ(g->pieceCount, 2);
    int second = g->pieces[1];
    // A surface-kind handle with slot 60000 replaces the second piece's handle.
    g->pieces[1] = MakeHandle(kHandleKindSurface3D, 60000, 1);
    // Flushing first makes batchCount count only the draw below.
    G_D3D_FlushVertexBatch();
    EXPECT_EQ(G_D3D_DrawGraph(0, 0, g, 0, 1), -1);
    EXPECT_EQ(Slot()->batchCount, 6);
    // Putting the real handle back lets TearDown delete the real piece.
    g->pieces[1] = second;
}

TEST_F(SpriteTest, AdditiveDrawAddsTheParameterShareAndZeroAddsNothing) {
    Start();
    GraphData* g = FilledGraph(16, 16, [](int x, int y) { return (uint32_t)(x * 16) << 16 | (uint32_t)(y * 16) << 8 | 200; });
    const uint32_t ground = 0x00404040;
    for (int param : {255, 128, 0}) {
        SCOPED_TRACE(param);
        ClearBack(ground);
        SetBlend(2, param);
        EXPECT_EQ(G_D3D_DrawGraph(50, 50, g, 0, 1), 0);
        std::vector<uint32_t> screen = Back();
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                auto add = [&](int src, int dst) {
                    // Each channel is min(255, dst + round(src × param / 255)); e.g. param 128,
                    // src 200: 200 × 128 / 255 ≈ 100.4 gives 100, plus 0x40 = 164, while param 255
                    // with src 240 clamps 304 to 255.
                    return std::min(255, dst + (int)std::floor(src * param / 255.0 + 0.5));
                };
                uint32_t want = (uint32_t)add(x * 16, 0x40) << 16 | (uint32_t)add(y * 16, 0x40) << 8 |
                                (uint32_t)add(200, 0x40);
                // With param 0 every pixel keeps the ground 0x404040.
                ASSERT_EQ(At(screen, 50 + x, 50 + y), want) << x << "," << y;
            }
    }
}

TEST_F(SpriteTest, BrightColourModulatesEveryChannel) {
    Start();
    GraphData* g = FilledGraph(16, 16, Pattern);
    ClearBack();
    SetBright(0xFF8040);
    EXPECT_EQ(G_D3D_DrawGraph(20, 20, g, 0, 1), 0);
    std::vector<uint32_t> screen = Back();
    // Each channel is texel × bright / 255, rounded; e.g. green 3 of texel (0, 0) under 0x80 gives
    // 3 × 128 / 255 ≈ 1.51, so 2.
    auto mul = [](uint32_t t, uint32_t b) { return (uint32_t)std::floor(t * b / 255.0 + 0.5); };
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            uint32_t t = Pattern(x, y);
            uint32_t want = mul(t >> 16 & 0xFF, 0xFF) << 16 | mul(t >> 8 & 0xFF, 0x80) << 8 | mul(t & 0xFF, 0x40);
            ASSERT_EQ(At(screen, 20 + x, 20 + y), want) << x << "," << y;
        }
}

}  // namespace

}  // namespace Qz3DSprite_test
