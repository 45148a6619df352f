// d3d/raster_sprite.h: what the fast paths share between their SSE2 file (raster_fast.cpp)
// and their AVX2 file (raster_avx2.cpp): the sprite states as parameters, the rows and
// spans they draw, a triangle's exact span ends, and the AVX2 entry points. Internal to
// the rasterizer.
#pragma once

#include <cstdint>

#include "d3d/raster_setup.h"

namespace d3d::fast {

// ALPHAFUNC with its reference folded to 0-255 (a reference above 255 decides alone).
enum class Test : uint8_t { None, Never, Less, LessEqual, Equal, NotEqual, Greater, GreaterEqual };

// The library's sprite states fused into one pass over a row of unscaled 32-bit texels on a
// 32-bit target: the texel (X8R8G8B8 reads alpha 255), times a constant from the flat
// diffuse (colour, alpha or both), or alpha replaced by the diffuse alpha; the colour key
// on the texel and the alpha test; then the blend row.
struct SpriteParams {
    uint32_t texFill = 0;       // 0xFF000000 for an X8R8G8B8 texture
    bool multiply = false;      // the texel is modulated by `multiplier`
    uint32_t multiplier = 0xFFFFFFFFu;
    bool constAlpha = false;    // alpha is `alphaBits` (the diffuse alpha)
    uint32_t alphaBits = 0;
    Test test = Test::None;
    int32_t ref = 0;
    uint32_t func = cmp::Always, rawRef = 0;  // the same test for the scalar pixels
    bool key = false;
    uint32_t keyRgb = 0;
    uint32_t dstFill = 0, andMask = 0xFFFFFFFFu;
};

struct SpriteRect;
using SpriteRowFn = void (*)(const SpriteRect& rect, const SpriteParams& p, bool sse2);

// Rows of a rectangle: row r reads texture row (t + r * dt) >> 16 from texColumn.
struct SpriteRect {
    const uint8_t* texColumn;
    intptr_t texPitch;
    int64_t t, dt;
    uint8_t* dst;
    intptr_t dstPitch;
    int width, rows;
    // Premultiplied rows whose columns start on a multiple of four: per texture row, 1 when
    // no four texels from a multiple of four have all alpha 0 or all alpha 255 (null: unknown).
    const uint8_t* mixedRows = nullptr;
};

// Compile-time shapes of the sprite kernel for the library's states (every combination of
// the first four flags); kGeneric reads every choice from the parameters at run time.
enum SpriteShape : int { kGreater = 1, kKey = 2, kMultiply = 4, kConstAlpha = 8, kGeneric = 16 };
constexpr int kHotShapes = 16;

struct RectSpan {
    int32_t left, top, right, bottom;  // inclusive, inside the clip
};

inline int64_t FloorDiv(int64_t a, int64_t d) {  // d > 0
    int64_t q = a / d;
    return (a % d != 0 && a < 0) ? q - 1 : q;
}

// A triangle's span ends row by row from its top. E(i) = C - 256 dy i must reach the
// edge's bias, so a sloped edge bounds the row at floor(C / (256 |dy|)) (from above when
// dy > 0, negated from below when dy < 0). C grows by 256 dx a row: its quotient and
// remainder step exactly, with no division per row.
class SpanEnds {
public:
    explicit SpanEnds(const Triangle& tri) : left_(tri.left), right_(tri.right) {
        for (int k = 0; k < 3; ++k) {
            const Edge& e = tri.edges[k];
            Bound& b = bounds_[k];
            b.c = e.dx * (static_cast<int64_t>(tri.top) * 256 - e.y) + e.dy * e.x - e.bias;
            b.step = 256 * e.dx;
            b.dir = e.dy > 0 ? 1 : (e.dy < 0 ? -1 : 0);
            if (b.dir == 0) continue;
            b.d = 256 * (e.dy > 0 ? e.dy : -e.dy);
            b.q = FloorDiv(b.c, b.d);
            b.r = b.c - b.q * b.d;
            b.sq = FloorDiv(b.step, b.d);
            b.sr = b.step - b.sq * b.d;
        }
    }
    // The span of the next row; false when it is empty.
    inline __attribute__((always_inline)) bool Next(int32_t* lo, int32_t* hi) {
        int64_t l = left_, h = right_;
        bool empty = false;
        for (Bound& b : bounds_) {
            if (b.dir == 0) {
                empty = empty || b.c < 0;
                b.c += b.step;
                continue;
            }
            if (b.dir > 0)
                h = b.q < h ? b.q : h;
            else
                l = -b.q > l ? -b.q : l;  // ceil(-C / (256 |dy|))
            b.q += b.sq;
            b.r += b.sr;
            const int64_t carry = b.r >= b.d ? 1 : 0;
            b.q += carry;
            b.r -= carry * b.d;
        }
        *lo = static_cast<int32_t>(l);
        *hi = static_cast<int32_t>(h);
        return !empty && l <= h;
    }

private:
    struct Bound {
        int64_t c = 0, step = 0;  // C at the current row (flat edges); its change per row
        int64_t q = 0, r = 0, sq = 0, sr = 0, d = 0;  // C = q d + r, 0 <= r < d; step = sq d + sr
        int dir = 0;  // the sign of dy
    };
    Bound bounds_[3];
    int64_t left_, right_;
};

// The spans of a triangle, or the rows of an upright rectangle, with the texture and the
// 32-bit target they read and write.
struct SpriteArea {
    const Triangle* tri;
    const RectSpan* rect;  // null: the triangle's own spans
    const TextureView* tex;
    uint8_t* pixels;
    intptr_t pitch;
};
// Draws all the spans of an area, so the kernel is made once for them.
using SpriteSpanFn = void (*)(const SpriteArea& area, const SpriteParams& params, bool sse2);

// ---- AVX2 (raster_avx2.cpp) ----------------------------------------------------------------------
// Call only when Avx2Available(). The same bytes as the SSE2 routines, eight pixels a step.

// Additive premultiplied rows onto an X8R8G8B8 target (X bits cleared).
void AddPremulRowsAvx2(const SpriteRect& rect);
// Premultiplied rows over an X8R8G8B8 target (SRCALPHA, INVSRCALPHA).
void OverPremulRowsAvx2(const SpriteRect& rect);

// The sprite kernels for the library's blend rows (HotBlendRow's numbering) in every hot
// shape; null where the SSE2 kernel serves.
SpriteRowFn Avx2SpriteRows(int hotRow, int shape);
SpriteSpanFn Avx2SpriteSpans(int hotRow, int shape);

}  // namespace d3d::fast
