// DirectDraw's fast paths against its general code, bit for bit: colour and depth fills,
// plain, keyed and stretched copies (Blt and BltFast, clipped by a clipper window or not,
// a surface onto itself), and presents of each primary format, in window mode (the
// window partly off the desktop) and in full screen. Each case runs once with the general
// path forced and once without, on identical random pixels; a CRC of every output is
// pinned so that a change of either path shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "FastDraws.h"
#include "platform/ddraw.h"
#include "platform/testing.h"
#include "present_support.h"
#include "TempDir.h"

namespace ddraw_fast_test {

namespace {

using qztest::Crc32;

// Cheap random bytes for large surfaces.
struct Bytes {
    // The xorshift state. A state of zero stays zero on every step, so both seeds used below are
    // nonzero.
    uint64_t state;
    // One 64-bit xorshift step with shifts 13, 7 and 17. The result is bits 16 to 47 of the new
    // state.
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<uint32_t>(state >> 16);
    }
};

// A surface format under test: a name for failure messages, the bit depth and the channel masks.
// An alpha mask of 0 means the format has no alpha channel.
struct Format {
    const char* name;
    int bits;
    DWORD r, g, b, a;
};
// Five formats at two depths, picked by rng() % 5. Both 16-bit formats and both 32-bit formats
// share the same colour masks, so X and A variants differ only in the alpha mask.
const Format kFormats[] = {
    {"R5G6B5", 16, 0xF800, 0x07E0, 0x001F, 0},
    {"X1R5G5B5", 16, 0x7C00, 0x03E0, 0x001F, 0},
    {"A1R5G5B5", 16, 0x7C00, 0x03E0, 0x001F, 0x8000},
    {"X8R8G8B8", 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {"A8R8G8B8", 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u},
};

// DDPF_ALPHAPIXELS is set only when the alpha mask is nonzero. So X1R5G5B5 and A1R5G5B5 produce
// the same descriptor except for that flag and the mask.
DDPIXELFORMAT PixelFormatOf(const Format& f) {
    DDPIXELFORMAT p = {};
    p.dwSize = sizeof p;
    p.dwFlags = DDPF_RGB | (f.a ? DDPF_ALPHAPIXELS : 0);
    p.dwRGBBitCount = f.bits;
    p.dwRBitMask = f.r;
    p.dwGBitMask = f.g;
    p.dwBBitMask = f.b;
    p.dwRGBAlphaBitMask = f.a;
    return p;
}

// Creates COM, then the object, then initialises it. The destructor releases the object before
// CoUninitialize, in the reverse of that order.
struct DirectDraw {
    IDirectDraw7* dd = nullptr;
    DirectDraw() {
        CoInitialize(nullptr);
        EXPECT_EQ(CoCreateInstance(CLSID_DirectDraw7, nullptr, CLSCTX_ALL, IID_IDirectDraw7, (void**)&dd), S_OK);
        EXPECT_EQ(dd->Initialize(nullptr), DD_OK);
    }
    ~DirectDraw() {
        dd->Release();
        CoUninitialize();
    }
    // Makes an offscreen system-memory surface in the given format. A failed creation only records
    // a test failure and returns whatever pointer CreateSurface left, nullptr if it wrote none.
    IDirectDrawSurface7* Surface(int width, int height, const Format& f) {
        DDSURFACEDESC2 desc = {};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        desc.dwWidth = width;
        desc.dwHeight = height;
        desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        desc.ddpfPixelFormat = PixelFormatOf(f);
        IDirectDrawSurface7* s = nullptr;
        EXPECT_EQ(dd->CreateSurface(&desc, &s, nullptr), DD_OK);
        return s;
    }
};

// A surface's rows, without the pitch's padding.
std::vector<uint8_t> ReadBytes(IDirectDrawSurface7* s) {
    DDSURFACEDESC2 d = {};
    d.dwSize = sizeof d;
    EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT | DDLOCK_READONLY, nullptr), DD_OK);
    // Bytes of pixels per row. Both depths here divide by 8 exactly, e.g. 7 pixels of 16 bits give
    // 14 bytes, while lPitch may be larger.
    const size_t row = size_t(d.dwWidth) * (d.ddpfPixelFormat.dwRGBBitCount / 8);
    std::vector<uint8_t> out(row * d.dwHeight);
    for (DWORD y = 0; y < d.dwHeight; ++y)
        std::memcpy(&out[y * row], static_cast<uint8_t*>(d.lpSurface) + size_t(y) * d.lPitch, row);
    s->Unlock(nullptr);
    return out;
}

void WriteBytes(IDirectDrawSurface7* s, const std::vector<uint8_t>& bytes) {
    DDSURFACEDESC2 d = {};
    d.dwSize = sizeof d;
    // ASSERT_EQ in a void function returns early on failure, so an unlocked surface is never
    // written.
    ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    const size_t row = size_t(d.dwWidth) * (d.ddpfPixelFormat.dwRGBBitCount / 8);
    for (DWORD y = 0; y < d.dwHeight; ++y)
        std::memcpy(static_cast<uint8_t*>(d.lpSurface) + size_t(y) * d.lPitch, &bytes[y * row], row);
    s->Unlock(nullptr);
}

std::vector<uint8_t> RandomBytes(Bytes& random, size_t n) {
    std::vector<uint8_t> out(n);
    // Fills four bytes per random word; a short final chunk takes the word's low bytes. For n = 6,
    // bytes 0 to 3 come from one word and bytes 4 and 5 from the low half of the next.
    for (size_t i = 0; i < n; i += 4) {
        uint32_t v = random.Next();
        std::memcpy(&out[i], &v, std::min<size_t>(4, n - i));
    }
    return out;
}

// Sizes 1..300, mostly small so that thousands of cases stay quick; odd and 1 included.
int PickSize(qztest::Mt19937& rng) {
    // Each of the four bands has probability 1/4, and size 1 is possible in each one. For example,
    // band 0 gives 1 to 4.
    switch (rng() % 4) {
    case 0: return 1 + int(rng() % 4);
    case 1: return 1 + int(rng() % 40);
    case 2: return 1 + int(rng() % 100);
    default: return 1 + int(rng() % 300);
    }
}

RECT PickRect(qztest::Mt19937& rng, int width, int height) {
    // l lies in [0, width) and r in (l, width], so the rectangle is never empty and never leaves
    // the surface. With width 5 and l = 3, r is 4 or 5.
    int l = int(rng() % width), t = int(rng() % height);
    int r = l + 1 + int(rng() % (width - l)), b = t + 1 + int(rng() % (height - t));
    return RECT{l, t, r, b};
}

// A rectangle reaching up to 40 pixels past the surface (only clipped blits take it).
RECT PickLooseRect(qztest::Mt19937& rng, int width, int height) {
    // Left and top run from -40 to size+39, and right and bottom from start+1 to start+size+40.
    // For width 10 that is left in [-40, 49] and right up to left+50.
    int l = int(rng() % (width + 80)) - 40, t = int(rng() % (height + 80)) - 40;
    return RECT{l, t, l + 1 + int(rng() % (width + 40)), t + 1 + int(rng() % (height + 40))};
}

// A fill or key value: 0, all ones, bytes of the parameters, or random.
uint32_t PickValue(qztest::Mt19937& rng) {
    const uint32_t kSpecial[] = {0, 1, 127, 128, 254, 255, 0xFFFF, 0x7FFF, 0x8000, 0xFFFFFFFFu, 0x00FF00FFu};
    // One draw in three takes a listed edge value; otherwise any 32-bit value.
    return rng() % 3 == 0 ? kSpecial[rng() % (sizeof kSpecial / sizeof kSpecial[0])] : uint32_t(rng());
}

// The desktop, the 16-bit display format and the forced general path last until
// ResetControls: every case starts and ends without them.
class DirectDrawFastPaths : public ::testing::Test {
protected:
    // Both SetUp and TearDown reset the controls, so a case that stops on a failed ASSERT cannot
    // leave the forced general path or a desktop size to the next test.
    void SetUp() override { ptest::ResetControls(); }
    void TearDown() override { ptest::ResetControls(); }
};

// Op(rng() % 6) needs exactly these six enumerators, in the same order as kOpNames.
enum class Op { Fill, DepthFill, Copy, CopySelf, Fast, FastSelf };
const char* const kOpNames[] = {"fill", "depth fill", "copy", "copy onto itself", "BltFast", "BltFast onto itself"};

TEST_F(DirectDrawFastPaths, BlitsMatchTheGeneralPathBitForBit) {
    qztest::TempDir dir;
    ptest::SetWindowLockFolder(dir.path());
    // The desktop the clipper's window lives on. The window is moved within it before each clipped
    // case.
    ptest::SetDesktopSize(400, 400);
    const presenttest::PopupWindow popup("DDrawFastTest", 0, 0, 50, 50);
    HWND window = popup.get();
    ASSERT_NE(window, nullptr);
    // Both seeds are fixed. The pinned CRC depends on them and on the order of every rng() and
    // random call below, so adding, removing or reordering any draw changes it.
    qztest::Mt19937 rng(20261211);
    Bytes random{0x9E3779B97F4A7C15ull};
    uint32_t crc = 0;
    // Counts cases that succeeded and changed the destination, checked against 1500 after the
    // loop.
    int drawn = 0;
    {
        DirectDraw dd;
        // Normal level with no window, so the primary is not used here; the window serves only the
        // clipper.
        ASSERT_EQ(dd.dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
        IDirectDrawClipper* clipper = nullptr;
        ASSERT_EQ(dd.dd->CreateClipper(0, &clipper, nullptr), DD_OK);
        ASSERT_EQ(clipper->SetHWnd(0, window), DD_OK);
        for (int n = 0; n < 2500; ++n) {
            const Format& f = kFormats[rng() % (sizeof kFormats / sizeof kFormats[0])];
            const Op op = Op(rng() % 6);
            const int dw = PickSize(rng), dh = PickSize(rng);
            // The two self ops use dst as their own source, so the source size equals the
            // destination size.
            const bool self = op == Op::CopySelf || op == Op::FastSelf;
            const int sw = self ? dw : PickSize(rng), sh = self ? dh : PickSize(rng);
            IDirectDrawSurface7* dst = dd.Surface(dw, dh, f);
            IDirectDrawSurface7* src = self ? dst : dd.Surface(sw, sh, f);
            // Only Fill and Copy take the clipper, in one case out of three.
            const bool clipped = (op == Op::Fill || op == Op::Copy) && rng() % 3 == 0;
            if (clipped) {
                // The clip is the window's client area on the desktop.
                const RECT area{int(rng() % (dw + 20)) - 10, int(rng() % (dh + 20)) - 10, 1 + int(rng() % (dw + 10)),
                                1 + int(rng() % (dh + 10))};
                // MoveWindow takes width and height, so area.right and area.bottom hold a size,
                // not corners. The window's corner lands between -10 and size+9, and its size lies
                // between 1 and size+10.
                MoveWindow(window, area.left, area.top, area.right, area.bottom, FALSE);
                ASSERT_EQ(dst->SetClipper(clipper), DD_OK);
            }
            RECT to = clipped ? PickLooseRect(rng, dw, dh) : PickRect(rng, dw, dh);
            RECT from = PickRect(rng, sw, sh);
            // The destination is shrunk to the source's size where it fits, then the source is
            // shrunk to match, so no stretch happens. With a source 10 wide, to.left = 3 and dw =
            // 8, to.right becomes 8 and the source becomes 5 wide. A clipped case's limit of
            // to.right+300 never binds, so it keeps the full width.
            if (rng() % 2 == 0) {  // unscaled, where it fits
                to.right = std::min<LONG>(to.left + (from.right - from.left), clipped ? to.right + 300 : dw);
                to.bottom = std::min<LONG>(to.top + (from.bottom - from.top), clipped ? to.bottom + 300 : dh);
                from.right = from.left + (to.right - to.left);
                from.bottom = from.top + (to.bottom - to.top);
            }
            // Keyed is also drawn for fills, whose blit calls then ignore the key although the
            // source still receives it.
            const bool keyed = rng() % 2 == 0;
            std::vector<uint8_t> srcBytes = RandomBytes(random, size_t(sw) * sh * f.bits / 8);
            if (keyed) {
                // A key that some pixels hit: one of the source's own values, or a range.
                uint32_t low = 0;
                // The low end of the key is one of the source's own pixels, so at least that pixel
                // matches the key.
                std::memcpy(&low, &srcBytes[(rng() % (size_t(sw) * sh)) * (f.bits / 8)], f.bits / 8);
                uint32_t high = low;
                // One in three widens the key to a range above low, by less than 0x4000 on 16 bits
                // or less than 0x40000000 on 32.
                if (rng() % 3 == 0) high = low + uint32_t(rng() % (f.bits == 16 ? 0x4000 : 0x40000000));
                // One in five replaces both ends with unrelated values; low may then exceed high.
                if (rng() % 5 == 0) low = PickValue(rng), high = PickValue(rng);
                DDCOLORKEY key{low, high};
                ASSERT_EQ(src->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
            }
            // In the self cases the destination starts as the same bytes as the source, since both
            // are one surface.
            const std::vector<uint8_t> dstBytes = self ? srcBytes : RandomBytes(random, size_t(dw) * dh * f.bits / 8);
            const uint32_t value = PickValue(rng);
            // One fill in eight passes a null rectangle, which covers the whole surface. Copies
            // ignore this flag.
            const bool whole = rng() % 8 == 0;
            std::vector<uint8_t> out[2];
            HRESULT result[2];
            // Pass 0 runs the fast path and pass 1 the forced general path. Both passes rewrite
            // source and destination first, so each starts from identical pixels.
            for (int general = 0; general < 2; ++general) {
                ptest::ForceDDrawGeneralPath(general == 1);
                // In a self case, writing dst alone also restores the source.
                if (!self) WriteBytes(src, srcBytes);
                WriteBytes(dst, dstBytes);
                DDBLTFX fx = {};
                fx.dwSize = sizeof fx;
                fx.dwFillColor = value;
                fx.dwFillDepth = value;
                switch (op) {
                case Op::Fill:
                case Op::DepthFill:
                    result[general] = dst->Blt(whole ? nullptr : &to, nullptr, nullptr,
                                               (op == Op::Fill ? DDBLT_COLORFILL : DDBLT_DEPTHFILL) | DDBLT_WAIT, &fx);
                    break;
                case Op::Copy:
                case Op::CopySelf:
                    result[general] = dst->Blt(&to, src, &from, DDBLT_WAIT | (keyed ? DDBLT_KEYSRC : 0), nullptr);
                    break;
                case Op::Fast:
                case Op::FastSelf:
                    // BltFast takes only a corner point; the copied size follows from `from`, and
                    // to.right and to.bottom go unused.
                    result[general] = dst->BltFast(DWORD(to.left), DWORD(to.top), src, &from,
                                                   DDBLTFAST_WAIT | (keyed ? DDBLTFAST_SRCCOLORKEY : 0));
                    break;
                }
                out[general] = ReadBytes(dst);
            }
            // Unforced before the checks, so a failing ASSERT does not leave the general path on
            // for the rest of the loop.
            ptest::ForceDDrawGeneralPath(false);
            // The return codes must match as well, so a refusal on one path alone fails the case.
            ASSERT_EQ(result[0], result[1]) << "case " << n;
            ASSERT_TRUE(out[0] == out[1]) << "case " << n << ": " << kOpNames[int(op)] << " " << f.name << " " << dw
                                          << "x" << dh << " from " << sw << "x" << sh << (keyed ? " keyed" : "")
                                          << (clipped ? " clipped" : "");
            drawn += result[0] == DD_OK && out[0] != dstBytes;
            // The CRC chains each case's result code and the fast path's output. The two paths'
            // outputs are equal here, so either one would give the same CRC.
            crc = Crc32(crc, &result[0], sizeof result[0]);
            crc = Crc32(crc, out[0].data(), out[0].size());
            // In a self case src is dst, so only one release is due.
            if (!self) src->Release();
            dst->Release();
        }
        clipper->Release();
    }
    ptest::ResetControls();
    // With 2500 cases, more than 1500 must have drawn something. Otherwise the CRC could pass on
    // refusals alone.
    EXPECT_GT(drawn, 1500);  // the cases write pixels, not only refusals
    std::printf("DirectDraw blits: CRC %08x\n", crc);
    // The pinned value changes when either path's output changes, or when case generation changes.
    EXPECT_EQ(crc, 0xd513be94u);
}

TEST_F(DirectDrawFastPaths, PresentsMatchTheGeneralPathBitForBit) {
    qztest::TempDir dir;
    ptest::SetWindowLockFolder(dir.path());
    qztest::Mt19937 rng(777);
    Bytes random{0x2545F4914F6CDD1Dull};
    uint32_t crc = 0;
    // 120 cases that alternate between window mode, for even n, and full screen.
    for (int n = 0; n < 120; ++n) {
        const bool windowed = n % 2 == 0;
        // A windowed primary has the desktop's 32 bits; full screen takes either depth.
        const int bits = windowed || rng() % 3 == 0 ? 32 : 16;
        const bool rgb555 = rng() % 2 == 0;
        // The 16-bit display format is set in every case, even at 32 bits, and always consumes one
        // draw.
        ptest::SetDisplay16Format(rgb555 ? ptest::Display16::X1R5G5B5 : ptest::Display16::R5G6B5);
        const int width = PickSize(rng), height = PickSize(rng);
        HWND window = nullptr;
        std::optional<presenttest::PopupWindow> popup;
        if (windowed) {
            // The desktop is the primary; the window may hang over any of its edges.
            ptest::SetDesktopSize(width, height);
        }
        CoInitialize(nullptr);
        IDirectDraw7* dd = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_DirectDraw7, nullptr, CLSCTX_ALL, IID_IDirectDraw7, (void**)&dd), S_OK);
        ASSERT_EQ(dd->Initialize(nullptr), DD_OK);
        if (windowed) {
            // Corner between -10 and size+9, size 1 to 300, so the window can be larger than the
            // desktop.
            const RECT at{int(rng() % (width + 20)) - 10, int(rng() % (height + 20)) - 10, 1 + int(rng() % 300),
                          1 + int(rng() % 300)};  // left, top, width, height
            // Each case gets its own window name.
            popup.emplace(("DDrawPresent" + std::to_string(n)).c_str(), at.left, at.top, at.right, at.bottom);
            window = popup->get();
            ASSERT_NE(window, nullptr);
            ASSERT_EQ(dd->SetCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
        } else {
            ASSERT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
            // In full screen the mode is exactly width by height at the chosen depth.
            ASSERT_EQ(dd->SetDisplayMode(width, height, bits, 0, 0), DD_OK);
        }
        DDSURFACEDESC2 desc = {};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DDSD_CAPS;
        desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        IDirectDrawSurface7* primary = nullptr;
        ASSERT_EQ(dd->CreateSurface(&desc, &primary, nullptr), DD_OK);
        // Refills desc with the primary's real size and format. The byte count below comes from
        // these values, not from width and height.
        primary->GetSurfaceDesc(&desc);
        const int depth = int(desc.ddpfPixelFormat.dwRGBBitCount);
        EXPECT_EQ(depth, bits) << "case " << n;
        const std::vector<uint8_t> pixels = RandomBytes(random, size_t(desc.dwWidth) * desc.dwHeight * depth / 8);
        std::vector<uint32_t> frame[2];
        for (int general = 0; general < 2; ++general) {
            ptest::ForceDDrawGeneralPath(general == 1);
            WriteBytes(primary, pixels);  // the writable unlock presents
            ptest::PresentedFrame f = ptest::GetLastPresentedFrame();
            frame[general] = f.pixels;
            // Both passes' frame sizes enter the CRC, so a difference in size changes it even if
            // the pixels compare equal.
            crc = Crc32(crc, &f.width, sizeof f.width);
            crc = Crc32(crc, &f.height, sizeof f.height);
        }
        ptest::ForceDDrawGeneralPath(false);
        // An empty frame means no present happened, and the comparison would then prove nothing.
        ASSERT_FALSE(frame[0].empty()) << "case " << n;
        ASSERT_TRUE(frame[0] == frame[1]) << "case " << n << ": " << bits << " bits" << (rgb555 ? " X1R5G5B5" : "")
                                          << (windowed ? " windowed " : " full screen ") << width << "x" << height;
        // Each presented pixel is a uint32_t, so the frame hashes as size*4 bytes.
        crc = Crc32(crc, frame[0].data(), frame[0].size() * 4);
        // Surface first, then the object, then COM, mirroring the setup above. The popup window is
        // destroyed with the iteration's scope.
        primary->Release();
        dd->Release();
        CoUninitialize();
    }
    ptest::ResetControls();
    std::printf("DirectDraw presents: CRC %08x\n", crc);
    EXPECT_EQ(crc, 0x395c8349u);
}

}  // namespace

}  // namespace ddraw_fast_test
