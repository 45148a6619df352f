// d3d/raster_avx2.cpp: the fast paths' sprite rows and spans eight pixels at a time, for
// processors with AVX2: the library's sprite states (raster_fast.cpp's hot blend rows and
// shapes) on upright rows and on rotated or scaled spans, and the premultiplied
// rows. x86-64's baseline stops at SSE2, so everything between the pragmas is compiled for
// AVX2 on its own and raster_fast.cpp reaches it only when Avx2Available(). Each routine
// gives the bytes of its SSE2 twin, and so of the reference path.
#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "d3d/raster_sprite.h"

#if defined(__clang__)
#define QZ_AVX2_BEGIN _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define QZ_AVX2_END _Pragma("clang attribute pop")
#else
#define QZ_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define QZ_AVX2_END _Pragma("GCC pop_options")
#endif

// Per-pixel bodies inside the row and span loops: a call per eight pixels would spill the
// kernel's constants.
#define QZ_INLINE inline __attribute__((always_inline))

namespace d3d::fast {

namespace {

QZ_AVX2_BEGIN

using V = __m256i;

QZ_INLINE V Load8(const void* p) { return _mm256_loadu_si256(static_cast<const V*>(p)); }
QZ_INLINE void Store8(void* p, V v) { _mm256_storeu_si256(static_cast<V*>(p), v); }
QZ_INLINE V Set8(uint32_t v) { return _mm256_set1_epi32(static_cast<int>(v)); }
QZ_INLINE V LoadLanes(const void* p, V lanes) { return _mm256_maskload_epi32(static_cast<const int*>(p), lanes); }
QZ_INLINE void StoreLanes(void* p, V lanes, V v) { _mm256_maskstore_epi32(static_cast<int*>(p), lanes, v); }
// All ones in lanes [0, count).
QZ_INLINE V FirstLanes(int count) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(count), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// round(a * b / 255) on 16-bit lanes holding bytes, as Mul255: (t * 257) >> 16, t = a b + 128.
QZ_INLINE V Mul255(V a, V b) {
    const V t = _mm256_add_epi16(_mm256_mullo_epi16(a, b), _mm256_set1_epi16(128));
    return _mm256_mulhi_epu16(t, _mm256_set1_epi16(257));
}

// Unpacks and packs work within each 16-byte half; a pack after the matching unpacks puts
// every byte back in its place.
QZ_INLINE V Modulate(V a, V b) {
    const V zero = _mm256_setzero_si256();
    const V lo = Mul255(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero));
    const V hi = Mul255(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero));
    return _mm256_packus_epi16(lo, hi);
}

// The source alpha of two pixels on 16-bit lanes, in all four channels.
QZ_INLINE V AlphaLanes(V x) { return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(x, 0xFF), 0xFF); }

template <uint32_t F>
QZ_INLINE V Term(V x, V s, V d) {
    if constexpr (F == factor::Zero) {
        return _mm256_setzero_si256();
    } else if constexpr (F == factor::One) {
        return x;
    } else if constexpr (F == factor::SrcColor) {
        return Mul255(x, s);
    } else if constexpr (F == factor::SrcAlpha) {
        return Mul255(x, AlphaLanes(s));
    } else if constexpr (F == factor::InvSrcAlpha) {
        return Mul255(x, _mm256_xor_si256(AlphaLanes(s), _mm256_set1_epi16(0x00FF)));
    } else {
        static_assert(F == factor::InvDestColor);
        return Mul255(x, _mm256_xor_si256(d, _mm256_set1_epi16(0x00FF)));
    }
}

// min(255, src x SF + dst x DF) per byte, as BlendPixel.
template <uint32_t SF, uint32_t DF>
QZ_INLINE V Blend(V src, V dst) {
    if constexpr (SF == factor::One && DF == factor::Zero) {
        return src;
    } else {
        const V zero = _mm256_setzero_si256();
        const V sl = _mm256_unpacklo_epi8(src, zero), sh = _mm256_unpackhi_epi8(src, zero);
        const V dl = _mm256_unpacklo_epi8(dst, zero), dh = _mm256_unpackhi_epi8(dst, zero);
        if constexpr (DF == factor::One) {  // the sum saturates as bytes
            return _mm256_adds_epu8(_mm256_packus_epi16(Term<SF>(sl, sl, dl), Term<SF>(sh, sh, dh)), dst);
        } else {
            const V lo = _mm256_add_epi16(Term<SF>(sl, sl, dl), Term<DF>(dl, sl, dl));
            const V hi = _mm256_add_epi16(Term<SF>(sh, sh, dh), Term<DF>(dh, sh, dh));
            return _mm256_packus_epi16(lo, hi);
        }
    }
}

// Asks for a row of the target ahead of its drawing (rows lie a pitch apart, a stride the
// hardware prefetcher does not follow).
QZ_INLINE void PrefetchRow(const uint8_t* row, int bytes) {
    for (int k = 0; k < bytes; k += 64) _mm_prefetch(reinterpret_cast<const char*>(row + k), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(row + bytes - 1), _MM_HINT_T0);
}
constexpr int kPrefetchRows = 3;

// One sprite state on eight pixels: the raw 32-bit texel, its product with the multiplier,
// the constant alpha, the colour key and the alpha test (Greater, the only one of the hot
// shapes), then the blend onto the target. The compile-time shape fixes every choice.
template <uint32_t SF, uint32_t DF, int Shape>
struct Kernel {
    static constexpr bool kCopy = SF == factor::One && DF == factor::Zero;
    static constexpr bool kMul = (Shape & kMultiply) != 0, kKeyed = (Shape & kKey) != 0;
    static constexpr bool kTested = (Shape & kGreater) != 0, kConst = (Shape & kConstAlpha) != 0;
    static constexpr bool kMasked = kKeyed || kTested;
    const V texFill, mul, rgb, alphaBits, key, dstFill, andMask, ref;
    const bool clears;  // andMask clears bits

    explicit Kernel(const SpriteParams& p)
        : texFill(Set8(p.texFill)),
          mul(Set8(p.multiplier)),
          rgb(Set8(0x00FFFFFFu)),
          alphaBits(Set8(p.alphaBits)),
          key(Set8(p.keyRgb)),
          dstFill(Set8(p.dstFill)),
          andMask(Set8(p.andMask)),
          ref(_mm256_set1_epi32(p.ref)),
          clears(p.andMask != 0xFFFFFFFFu) {}

    QZ_INLINE V Colour(V tv) const {
        V c = kMul ? Modulate(tv, mul) : tv;
        if (kConst) c = _mm256_or_si256(_mm256_and_si256(c, rgb), alphaBits);
        return c;
    }

    // All ones in the lanes that the alpha test and the colour key keep.
    QZ_INLINE V Keep(V tv, V c) const {
        V keep = _mm256_set1_epi32(-1);
        if (kTested) keep = _mm256_cmpgt_epi32(_mm256_srli_epi32(c, 24), ref);
        if (kKeyed) keep = _mm256_andnot_si256(_mm256_cmpeq_epi32(_mm256_and_si256(tv, rgb), key), keep);
        return keep;
    }

    // Eight pixels at out.
    QZ_INLINE void Eight(V raw, uint8_t* out) const {
        const V tv = _mm256_or_si256(raw, texFill);
        const V c = Colour(tv);
        if constexpr (kMasked) {
            const V keep = Keep(tv, c);
            if constexpr (kCopy) {
                // The discarded pixels are left as they are, without reading them.
                StoreLanes(out, keep, _mm256_and_si256(c, andMask));
                return;
            } else {
                if (_mm256_testz_si256(keep, keep)) return;
                const V d = Load8(out);
                const V v = _mm256_and_si256(Blend<SF, DF>(c, _mm256_or_si256(d, dstFill)), andMask);
                Store8(out, _mm256_blendv_epi8(d, v, keep));
                return;
            }
        }
        if constexpr (kCopy) {
            Store8(out, _mm256_and_si256(c, andMask));
            return;
        } else {
            if constexpr (SF == factor::SrcAlpha && (DF == factor::InvSrcAlpha || DF == factor::One)) {
                // Alpha 0 leaves the destination (its X bits cleared); alpha 255 over
                // INVSRCALPHA is the source.
                const V a = _mm256_srli_epi32(c, 24);
                if (_mm256_testz_si256(a, a)) {
                    if (clears) Store8(out, _mm256_and_si256(Load8(out), andMask));
                    return;
                }
                if constexpr (DF == factor::InvSrcAlpha) {
                    const V opaque = _mm256_cmpeq_epi32(a, _mm256_set1_epi32(255));
                    if (_mm256_movemask_epi8(opaque) == -1) {
                        Store8(out, _mm256_and_si256(c, andMask));
                        return;
                    }
                }
            }
            const V d = Load8(out);
            Store8(out, _mm256_and_si256(Blend<SF, DF>(c, _mm256_or_si256(d, dstFill)), andMask));
        }
    }

    // The lanes of `lanes` only (the first one to seven); memory under the others is
    // neither read nor written.
    QZ_INLINE void Some(V raw, uint8_t* out, V lanes) const {
        const V tv = _mm256_or_si256(raw, texFill);
        const V c = Colour(tv);
        const V keep = kMasked ? _mm256_and_si256(Keep(tv, c), lanes) : lanes;
        if constexpr (kCopy) {
            StoreLanes(out, keep, _mm256_and_si256(c, andMask));
        } else {
            const V d = LoadLanes(out, lanes);
            StoreLanes(out, keep, _mm256_and_si256(Blend<SF, DF>(c, _mm256_or_si256(d, dstFill)), andMask));
        }
    }
};

template <uint32_t SF, uint32_t DF, int Shape>
void Rows(const SpriteRect& rect, const SpriteParams& params, bool) {
    const Kernel<SF, DF, Shape> kernel(params);
    const int n = rect.width, body = n & ~7;
    const V tail = FirstLanes(n - body);
    int64_t t = rect.t;
    uint8_t* dst = rect.dst;
    for (int r = 0; r < kPrefetchRows && r < rect.rows; ++r) PrefetchRow(dst + r * rect.dstPitch, 4 * n);
    for (int r = 0; r < rect.rows; ++r, t += rect.dt, dst += rect.dstPitch) {
        const uint8_t* tex = rect.texColumn + (t >> 16) * rect.texPitch;
        if (r + kPrefetchRows < rect.rows) PrefetchRow(dst + kPrefetchRows * rect.dstPitch, 4 * n);
        int k = 0;
        for (; k != body; k += 8) kernel.Eight(Load8(tex + 4 * k), dst + 4 * k);
        if (k != n) kernel.Some(LoadLanes(tex + 4 * k, tail), dst + 4 * k, tail);
    }
}

// A span of n pixels whose texel coordinates start at (s, t) and step by (ds, dt), clamped
// to the texture as point sampling does. Eight coordinates go at a time in 32-bit lanes
// when every one of them fits (`gather`: the texture's bytes are addressable by 32-bit
// offsets); else each is found in 64 bits.
template <typename Kernel>
QZ_INLINE void Walk(const Kernel& kernel, const TextureView& tex, bool gather, int64_t s, int64_t t, int64_t ds,
                    int64_t dt, uint8_t* dst, int n) {
    constexpr int64_t kLimit = int64_t(1) << 30;
    auto fits = [](int64_t v) { return v > -kLimit && v < kLimit; };
    // The lanes past the span's end step on from it too.
    const int64_t sEnd = s + ds * (n + 7), tEnd = t + dt * (n + 7);
    int k = 0;
    if (gather && fits(s) && fits(t) && fits(sEnd) && fits(tEnd)) {
        const V step = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        V sv = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(s)),
                                _mm256_mullo_epi32(step, _mm256_set1_epi32(static_cast<int>(ds))));
        V tv = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(t)),
                                _mm256_mullo_epi32(step, _mm256_set1_epi32(static_cast<int>(dt))));
        const V s8 = _mm256_set1_epi32(static_cast<int>(8 * ds)), t8 = _mm256_set1_epi32(static_cast<int>(8 * dt));
        const V zero = _mm256_setzero_si256();
        const V maxX = _mm256_set1_epi32(tex.width - 1), maxY = _mm256_set1_epi32(tex.height - 1);
        const V pitch = _mm256_set1_epi32(tex.pitch);
        const int* base = reinterpret_cast<const int*>(tex.pixels);
        auto offsets = [&] {
            const V x = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(sv, 16), zero), maxX);
            const V y = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(tv, 16), zero), maxY);
            return _mm256_add_epi32(_mm256_mullo_epi32(y, pitch), _mm256_slli_epi32(x, 2));
        };
        for (; k + 8 <= n; k += 8) {
            kernel.Eight(_mm256_i32gather_epi32(base, offsets(), 1), dst + 4 * k);
            sv = _mm256_add_epi32(sv, s8);
            tv = _mm256_add_epi32(tv, t8);
        }
        if (k != n) {
            const V lanes = FirstLanes(n - k);
            kernel.Some(_mm256_mask_i32gather_epi32(zero, base, offsets(), lanes, 1), dst + 4 * k, lanes);
        }
        return;
    }
    for (; k < n; k += 8) {
        alignas(32) uint32_t raw[8] = {};
        const int count = n - k < 8 ? n - k : 8;
        for (int i = 0; i < count; ++i, s += ds, t += dt)
            std::memcpy(&raw[i], tex.pixels + static_cast<intptr_t>(ClampIndex(t >> 16, tex.height)) * tex.pitch +
                                     static_cast<intptr_t>(ClampIndex(s >> 16, tex.width)) * 4,
                        4);
        if (count == 8)
            kernel.Eight(Load8(raw), dst + 4 * k);
        else
            kernel.Some(Load8(raw), dst + 4 * k, FirstLanes(count));
    }
}

template <uint32_t SF, uint32_t DF, int Shape>
void Spans(const SpriteArea& area, const SpriteParams& params, bool) {
    const Kernel<SF, DF, Shape> kernel(params);
    const Triangle& tri = *area.tri;
    const TextureView& tex = *area.tex;
    const bool gather = tex.pitch >= 0 && static_cast<int64_t>(tex.height) * tex.pitch <= INT32_MAX;
    const Plane &sp = tri.s[0], &tp = tri.t[0];
    auto span = [&](int32_t j, int32_t x0, int32_t x1) {
        Walk(kernel, tex, gather, sp.At(x0, j), tp.At(x0, j), sp.dx, tp.dx,
             area.pixels + static_cast<intptr_t>(j) * area.pitch + static_cast<intptr_t>(x0) * 4, x1 - x0 + 1);
    };
    if (area.rect != nullptr) {
        for (int32_t j = area.rect->top; j <= area.rect->bottom; ++j) span(j, area.rect->left, area.rect->right);
        return;
    }
    SpanEnds ends(tri);
    for (int32_t j = tri.top; j <= tri.bottom; ++j) {
        int32_t lo, hi;
        if (ends.Next(&lo, &hi)) span(j, lo, hi);
    }
}

// A texel of alpha 0 holds colour 0, so the saturating add leaves the destination as the
// blend does; X bits are cleared.
void AddPremul(const SpriteRect& rect) {
    const int bytes = 4 * rect.width, body = bytes & ~31;
    const V tail = FirstLanes((bytes - body) >> 2);
    const bool partial = body != bytes;
    const uint8_t* const column = rect.texColumn;
    const intptr_t texPitch = rect.texPitch, pitch = rect.dstPitch;
    const int64_t dt = rect.dt;
    int64_t t = rect.t;
    uint8_t* dst = rect.dst;
    const V rgb = Set8(0x00FFFFFFu);
    for (int r = 0; r < kPrefetchRows && r < rect.rows; ++r) PrefetchRow(dst + r * pitch, bytes);
    for (int left = rect.rows; left > 0; --left, t += dt, dst += pitch) {
        if (left > kPrefetchRows) PrefetchRow(dst + kPrefetchRows * pitch, bytes);
        const uint8_t* pre = column + (t >> 16) * texPitch;
        uint8_t* out = dst;
        for (uint8_t* const stop = dst + body; out != stop; out += 32, pre += 32)
            Store8(out, _mm256_and_si256(_mm256_adds_epu8(Load8(pre), Load8(out)), rgb));
        if (partial)
            StoreLanes(out, tail, _mm256_and_si256(_mm256_adds_epu8(LoadLanes(pre, tail), LoadLanes(out, tail)), rgb));
    }
}

// Premultiplied texels over the target (SRCALPHA, INVSRCALPHA): p + d x (255 - alpha), X bits
// cleared. Eight pixels of alpha 0 leave the destination, eight of 255 are the texels; a
// row marked mixed has neither, so it blends without looking (groups of eight from a
// multiple of four hold two such groups of four).
void OverPremul(const SpriteRect& rect) {
    const int n = rect.width, body = n & ~7;
    const V tail = FirstLanes(n - body);
    const V rgb = Set8(0x00FFFFFFu), ff = _mm256_set1_epi16(0x00FF), zero = _mm256_setzero_si256();
    const V opaque = _mm256_set1_epi32(255);
    auto over = [&](V p, V a, V d) {
        const V ia = _mm256_xor_si256(_mm256_or_si256(a, _mm256_slli_epi32(a, 16)), ff);
        const V dl = _mm256_unpacklo_epi8(d, zero), dh = _mm256_unpackhi_epi8(d, zero);
        d = _mm256_packus_epi16(Mul255(dl, _mm256_unpacklo_epi32(ia, ia)), Mul255(dh, _mm256_unpackhi_epi32(ia, ia)));
        return _mm256_and_si256(_mm256_adds_epu8(p, d), rgb);
    };
    int64_t t = rect.t;
    uint8_t* dst = rect.dst;
    for (int r = 0; r < kPrefetchRows && r < rect.rows; ++r) PrefetchRow(dst + r * rect.dstPitch, 4 * n);
    for (int r = 0; r < rect.rows; ++r, t += rect.dt, dst += rect.dstPitch) {
        const uint8_t* pre = rect.texColumn + (t >> 16) * rect.texPitch;
        if (r + kPrefetchRows < rect.rows) PrefetchRow(dst + kPrefetchRows * rect.dstPitch, 4 * n);
        int k = 0;
        if (rect.mixedRows != nullptr && rect.mixedRows[t >> 16]) {
            for (; k != body; k += 8) {
                const V p = Load8(pre + 4 * k);
                Store8(dst + 4 * k, over(p, _mm256_srli_epi32(p, 24), Load8(dst + 4 * k)));
            }
        }
        for (; k != body; k += 8) {
            const V p = Load8(pre + 4 * k);
            uint8_t* out = dst + 4 * k;
            const V a = _mm256_srli_epi32(p, 24);
            if (_mm256_testz_si256(a, a)) {
                Store8(out, _mm256_and_si256(Load8(out), rgb));
                continue;
            }
            if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(a, opaque)) == -1) {
                Store8(out, _mm256_and_si256(p, rgb));
                continue;
            }
            Store8(out, over(p, a, Load8(out)));
        }
        if (k != n) {
            const V p = LoadLanes(pre + 4 * k, tail);
            StoreLanes(dst + 4 * k, tail, over(p, _mm256_srli_epi32(p, 24), LoadLanes(dst + 4 * k, tail)));
        }
    }
}

QZ_AVX2_END

// ---- tables (HotBlendRow's numbering) ------------------------------------------------------------
template <uint32_t SF, uint32_t DF, int... Shape>
constexpr void FillShapes(SpriteRowFn* rows, SpriteSpanFn* spans, std::integer_sequence<int, Shape...>) {
    ((rows[Shape] = &Rows<SF, DF, Shape>), ...);
    ((spans[Shape] = &Spans<SF, DF, Shape>), ...);
}
struct Tables {
    SpriteRowFn rows[5][kHotShapes] = {};
    SpriteSpanFn spans[5][kHotShapes] = {};
    constexpr Tables() {
        constexpr auto shapes = std::make_integer_sequence<int, kHotShapes>{};
        FillShapes<factor::One, factor::Zero>(rows[0], spans[0], shapes);
        FillShapes<factor::SrcAlpha, factor::InvSrcAlpha>(rows[1], spans[1], shapes);
        FillShapes<factor::SrcAlpha, factor::One>(rows[2], spans[2], shapes);
        FillShapes<factor::InvDestColor, factor::Zero>(rows[3], spans[3], shapes);
        FillShapes<factor::Zero, factor::SrcColor>(rows[4], spans[4], shapes);
    }
};
constexpr Tables kTables{};

}  // namespace

void AddPremulRowsAvx2(const SpriteRect& rect) { AddPremul(rect); }

void OverPremulRowsAvx2(const SpriteRect& rect) { OverPremul(rect); }

SpriteRowFn Avx2SpriteRows(int hotRow, int shape) {
    return hotRow >= 0 && hotRow < 5 && shape >= 0 && shape < kHotShapes ? kTables.rows[hotRow][shape] : nullptr;
}

SpriteSpanFn Avx2SpriteSpans(int hotRow, int shape) {
    return hotRow >= 0 && hotRow < 5 && shape >= 0 && shape < kHotShapes ? kTables.spans[hotRow][shape] : nullptr;
}

}  // namespace d3d::fast
