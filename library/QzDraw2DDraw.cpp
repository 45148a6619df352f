// QzDraw2DDraw.cpp: the software-draw bracket and the 2D front ends.
//
// Between Begin and End, drawArea is the bracket's clipped rectangle: the blitters clip
// to it, so they touch only what was locked or copied. The source side is likewise only
// the rectangle a draw can read.
#include "QzDraw2DDraw.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "Qz3DDevice.h"
#include "Qz3DScene.h"
#include "Qz3DText.h"
#include "QzDraw2D.h"
#include "QzDrawBlit.h"
#include "QzDrawConvert.h"
#include "QzDrawPresent.h"
#include "QzDrawScreen.h"
#include "QzGraphicsFont.h"
#include "QzGraphicsMask.h"
#include "QzDrawSurfaceData.h"
#include "QzGraphicsDrawState.h"
#include "QzGraphicsText.h"
#include "QzUseCLib.h"
#include "QzWinLog.h"

namespace {

MEMIMGDrawBracket& B() {
    return g_screen.bracket;
}

const ColorFormat* StandardOfScreen() {
    return GetMEMIMGColorFormat(g_screen.colorBitDepth == 16 ? 0 : 1, 0, 0);
}

int ScreenType() {
    return g_screen.colorBitDepth == 16 ? 0 : 1;
}

bool IsSetUp(const MEMIMG* m) {
    return m != nullptr && m->magic == kMemImgMagic;
}

// A header over memory whose pixel (0, 0) is at `pixels`.
void MakeHeader(MEMIMG* m, uint8_t* pixels, int width, int height, int pitch, uint32_t key, int type) {
    std::memset(m, 0, sizeof *m);
    m->pixels = pixels;
    SetupMEMIMG(m, width, height, pitch, key, type, 0, 0, 0);
}

// Converts a locked area in place between the screen format and the standard one.
void ConvertInPlace(void* pixels, int pitch, const ColorFormat* to, const ColorFormat* from, int width, int height) {
    RECT r = {0, 0, width, height};
    ConvertPixelRect(pixels, pitch, to, pixels, pitch, from, nullptr, 0, nullptr, 0, 0, &r, 0, 0, 0, 0, 0, 0, 0);
}

void RestoreDrawArea() {
    if (B().drawAreaNarrowed) {
        SetDrawAreaRect(B().savedDrawArea);
        B().drawAreaNarrowed = 0;
    }
}

// Where the software-rendering blitters draw: the mask image while masking, else the
// target's own image.
MEMIMG* SoftwareTarget() {
    if (g_drawState.maskActive) {
        MEMIMG* mask = GetMaskMEMIMG();
        if (mask)
            return mask;
    }
    MEMIMG* image = g_screen.drawTarget.image;
    return IsSetUp(image) ? image : nullptr;
}

// The piece's pixels as a MEMIMG in software rendering: the store's own, or a view of the
// piece when it covers less than the store.
MEMIMG* SoftwareSource(Surface2D* piece, MEMIMG* view) {
    SurfaceData* sd = piece ? GetSurfaceData(piece->store) : nullptr;
    if (sd == nullptr || !IsSetUp(&sd->memImage))
        return nullptr;
    if (piece->xInStore == 0 && piece->yInStore == 0 && piece->width == sd->width && piece->height == sd->height)
        return &sd->memImage;
    return MakeMEMIMGView(view, &sd->memImage, piece->xInStore, piece->yInStore, piece->width, piece->height);
}

void FlushBeforeDraw() {
    G_D3D_FlushVertexBatch();
    if (g_screen.endSceneBefore2D)
        G_D3D_EndScene();
}

Surface2D* FirstPiece(GraphData* graph) {
    return graph && graph->pieceCount > 0 ? GetSurface2D(graph->pieces[0]) : nullptr;
}

// The blend graphic's view when it covers less than its store; one draw at a time reads it.
MEMIMG g_blendView;

}  // namespace

MEMIMG* GetBlendGraphMEMIMG() {
    if (g_drawState.blendGraph == -1)
        return nullptr;
    GraphData* graph = GetGraphData(g_drawState.blendGraph);
    if (graph == nullptr || graph->useTexture)
        return nullptr;
    // A derived blend graphic is read at its place in the store it shares.
    return SoftwareSource(FirstPiece(graph), &g_blendView);
}

// Opens a CPU draw on the current target. It returns 0 or -1. A return of 0 leaves the bracket in
// one of three states: plainCopy set with source and destination surfaces and rects for a BltFast;
// destImage (and sourceImage when a piece is given) pointing at usable pixels, with the draw area
// narrowed, so the caller must call EndMEMIMGDrawOnSurface; or, on a software screen, nothing
// touched at all. A return of -1 leaves nothing locked.
int BeginMEMIMGDrawOnSurface(Surface2D* piece, int kind, const RECT* srcRect, const RECT* dstRect, int rawColour,
                             uint32_t* color) {
    // On a software screen the front ends draw on MEMIMGs directly, so there is nothing to lock or
    // copy.
    if (IsSoftwareScreen())
        return 0;
    MEMIMGDrawBracket& b = B();
    // Clearing every flag first lets a failed Begin, and the End that follows, see no locks or
    // images left over from the previous draw.
    b.destLocked = b.sourceLocked = 0;
    b.destWorkCopy = b.sourceWorkCopy = 0;
    b.sourceImage = nullptr;
    b.destImage = nullptr;
    b.drawAreaNarrowed = 0;
    IDirectDrawSurface7* target = g_drawState.maskActive ? GetMaskWorkSurface() : g_screen.drawTarget.surface;
    SurfaceData* sd = piece ? GetSurfaceData(piece->store) : nullptr;
    // Brightness counts as active when any RGB channel is below full; 0xFFFFFF leaves colours as
    // they are.
    bool bright = (g_drawState.brightColor & 0xFFFFFF) != 0xFFFFFF;
    // Mode 1 with parameter 255 is treated as opaque, and mode 0 is no blend; any other mode, an
    // alpha-channel store or a blend graphic means the draw must read destination pixels.
    bool blend = (g_drawState.blendMode == 1 && g_drawState.blendParam != 255) ||
                 (g_drawState.blendMode != 0 && g_drawState.blendMode != 1) || (sd && sd->alphaChannel) ||
                 g_drawState.blendGraph != -1;
    bool videoTarget = g_drawState.maskActive ? (target != nullptr && g_drawState.maskWorkInVideoMemory)
                                              : g_drawState.targetInVideoMemory != 0;

    // The plain-copy case serves only kind 1 with a surface-backed store. It needs no blend and no
    // brightness, and both surfaces in the same kind of memory. srcRect must be non-null here.
    if (kind == 1 && sd && !sd->memImageStore && sd->surface && !blend && !bright && target &&
        ((videoTarget && !sd->systemMemory) || (!videoTarget && sd->systemMemory))) {
        b.plainCopy = 1;
        b.sourceSurface = sd->surface;
        // Rects move into store coordinates for the source and into surface coordinates, through
        // the target offset and draw origin, for the destination.
        b.sourceRect = RECT{srcRect->left + piece->xInStore, srcRect->top + piece->yInStore,
                            srcRect->right + piece->xInStore, srcRect->bottom + piece->yInStore};
        int dx = g_screen.drawTarget.xOffset + g_drawState.drawOrigin.left;
        int dy = g_screen.drawTarget.yOffset + g_drawState.drawOrigin.top;
        b.destSurface = target;
        b.destRect = RECT{dstRect->left + dx, dstRect->top + dy, dstRect->right + dx, dstRect->bottom + dy};
        // Nothing is locked and the draw area is not narrowed, so the caller blits and skips End.
        return 0;
    }
    b.plainCopy = 0;
    // Screen format classes 1 and 3 mark a screen whose pixels must be converted to the standard
    // format before the blitters can work on them.
    b.nonNativeScreen = g_screen.screenFormatClass == 1 || g_screen.screenFormatClass == 3 ? 1 : 0;
    // Clipping to the draw area: for example, dst (-10, 0, 20, 10) in area (0, 0, 640, 480)
    // becomes (0, 0, 20, 10). An empty result fails with -1.
    b.clippedRect = *dstRect;
    ClipRect(&b.clippedRect, &g_drawState.drawArea);
    const RECT& c = b.clippedRect;
    if (c.left == c.right || c.top == c.bottom)
        return -1;
    int cw = c.right - c.left, ch = c.bottom - c.top;
    int screenBytes = g_screen.screenFormat.pixelBytes;

    MEMIMG* targetImage = g_screen.drawTarget.image;
    // The software engine draws only on 16- and 32-bit pixels: an 8-bit surface, target or
    // source, has a byte where the engine would read and write four.
    const bool surfaceTarget = g_drawState.maskActive || !IsSetUp(targetImage);
    const bool surfaceSource = sd != nullptr && !sd->memImageStore && sd->surface != nullptr && srcRect != nullptr;
    if (g_screen.colorBitDepth == 8 && (surfaceTarget || surfaceSource)) {
        WriteLog("８ビットカラーモードの画面にはソフトウエアでの描画はできません\n");
        return -1;
    }
    // A target with its own set-up image needs no lock: the header is only moved to the target
    // offset. For example, ox 8 and oy 2 at 4 bytes and pitch 2560 start it 32 + 5120 bytes in.
    if (!g_drawState.maskActive && IsSetUp(targetImage)) {
        int ox = g_screen.drawTarget.xOffset, oy = g_screen.drawTarget.yOffset;
        if (ox == 0 && oy == 0) {
            b.destImage = targetImage;
        } else {
            MakeHeader(&b.destHeader, targetImage->pixels + (ptrdiff_t)ox * targetImage->format->pixelBytes +
                                          (ptrdiff_t)oy * targetImage->pitch,
                       g_drawState.drawScreenWidth, g_drawState.drawScreenHeight, targetImage->pitch, 0, ScreenType());
            b.destImage = &b.destHeader;
        }
    } else {
        // The remaining targets are surfaces, the mask work surface or a target without an image,
        // and must be locked.
        if (target == nullptr)
            return -1;
        // A work copy is taken when blending onto video memory, or on a non-native screen that
        // blends or was given rawColour 0.
        b.destWorkCopy = (videoTarget && blend) || (b.nonNativeScreen && (blend || rawColour == 0)) ? 1 : 0;
        int dx = g_drawState.drawOrigin.left + g_screen.drawTarget.xOffset;
        int dy = g_drawState.drawOrigin.top + g_screen.drawTarget.yOffset;
        RECT surfaceRect = {c.left + dx, c.top + dy, c.right + dx, c.bottom + dy};
        b.targetRect = surfaceRect;
        b.targetSurface = target;
        DDSURFACEDESC2 lock;
        std::memset(&lock, 0, sizeof lock);
        lock.dwSize = sizeof lock;
        if (b.destWorkCopy) {
            // The clipped target rect is copied to work[0] at (0, 0) and locked there, so the work
            // area is cw by ch.
            IDirectDrawSurface7* work = g_screen.work[0];
            b.destRect = RECT{0, 0, cw, ch};
            if (work == nullptr || CopyBetweenSurfaces(work, target, 0, 0, &surfaceRect, g_screen.copyMethod) != 0 ||
                work->Lock(&b.destRect, &lock, DDLOCK_WAIT, nullptr) != DD_OK)
                return -1;
            b.destSurface = work;
            // The work pixels become standard-format pixels, and the caller's colour is converted
            // the same way, so the blitters see one format.
            if (b.nonNativeScreen) {
                ConvertInPlace(lock.lpSurface, lock.lPitch, StandardOfScreen(), &g_screen.screenFormat, cw, ch);
                if (color)
                    *color = ConvertPixelValue(StandardOfScreen(), &g_screen.screenFormat, *color);
            }
        } else {
            // Without a work copy, only the clipped rect of the target itself is locked.
            b.destRect = surfaceRect;
            if (target->Lock(&b.destRect, &lock, DDLOCK_WAIT, nullptr) != DD_OK)
                return -1;
            b.destSurface = target;
        }
        b.destLocked = 1;
        // The lock points at clipped pixel (c.left, c.top), so the origin is moved back to
        // draw-coordinate (0, 0). With c.left 100, c.top 50, 4 bytes and pitch 4096, it moves back
        // 400 + 204800 bytes. The blitters then use draw coordinates unchanged and must stay
        // inside c.
        MakeHeader(&b.destHeader,
                   (uint8_t*)lock.lpSurface - (ptrdiff_t)c.left * screenBytes - (ptrdiff_t)c.top * lock.lPitch,
                   g_drawState.drawScreenWidth, g_drawState.drawScreenHeight, lock.lPitch, 0, ScreenType());
        b.destImage = &b.destHeader;
    }

    if (sd != nullptr) {
        // An image-backed store needs no lock: a whole-store piece uses the store image, and a
        // smaller piece uses a view at its place in the store.
        if (sd->memImageStore) {
            MEMIMG& store = sd->memImage;
            if (piece->xInStore == 0 && piece->yInStore == 0 && piece->width == sd->width &&
                piece->height == sd->height) {
                b.sourceImage = &store;
            } else {
                MakeMEMIMGView(&b.sourceHeader, &store, piece->xInStore, piece->yInStore, piece->width, piece->height);
                b.sourceImage = &b.sourceHeader;
            }
        } else if (sd->surface != nullptr && srcRect != nullptr) {
            // The source is copied to work[1] when it is not in system memory or the screen is
            // non-native, because the conversion must not alter the store.
            b.sourceWorkCopy = !sd->systemMemory || b.nonNativeScreen ? 1 : 0;
            RECT storeRect = {srcRect->left + piece->xInStore, srcRect->top + piece->yInStore,
                              srcRect->right + piece->xInStore, srcRect->bottom + piece->yInStore};
            int sw = srcRect->right - srcRect->left, sh = srcRect->bottom - srcRect->top;
            DDSURFACEDESC2 lock;
            std::memset(&lock, 0, sizeof lock);
            lock.dwSize = sizeof lock;
            bool ok;
            if (b.sourceWorkCopy) {
                IDirectDrawSurface7* work = g_screen.work[1];
                b.sourceRect = RECT{0, 0, sw, sh};
                ok = work != nullptr && CopyBetweenSurfaces(work, sd->surface, 0, 0, &storeRect, -1) == 0 &&
                     work->Lock(&b.sourceRect, &lock, DDLOCK_WAIT, nullptr) == DD_OK;
                b.sourceSurface = work;
                if (ok && b.nonNativeScreen)
                    ConvertInPlace(lock.lpSurface, lock.lPitch, StandardOfScreen(), &g_screen.screenFormat, sw, sh);
            } else {
                b.sourceRect = storeRect;
                ok = sd->surface->Lock(&b.sourceRect, &lock, DDLOCK_WAIT, nullptr) == DD_OK;
                b.sourceSurface = sd->surface;
            }
            // On a source failure the destination lock is released here, since the caller will not
            // call End after -1; the draw area has not been narrowed yet.
            if (!ok) {
                if (b.destLocked) {
                    b.destSurface->Unlock(&b.destRect);
                    b.destLocked = 0;
                }
                return -1;
            }
            b.sourceLocked = 1;
            // The key the surface's BltFast uses, in the header's format.
            DDCOLORKEY key = {0, 0};
            sd->surface->GetColorKey(DDCKEY_SRCBLT, &key);
            uint32_t headerKey = key.dwColorSpaceLowValue;
            // The key goes into the standard format like the converted pixels, so transparent
            // pixels still match it.
            if (b.nonNativeScreen)
                headerKey = ConvertPixelValue(StandardOfScreen(), &g_screen.screenFormat, headerKey);
            // The origin moves back by srcRect, so the header uses piece coordinates. For example,
            // srcRect.left 5 at 4 bytes starts it 20 bytes before the locked pixels. The header
            // spans the whole piece, but only srcRect is locked or copied.
            MakeHeader(&b.sourceHeader,
                       (uint8_t*)lock.lpSurface - (ptrdiff_t)srcRect->left * screenBytes -
                           (ptrdiff_t)srcRect->top * lock.lPitch,
                       piece->width, piece->height, lock.lPitch, headerKey, ScreenType());
            b.sourceImage = &b.sourceHeader;
        }
    }
    // Narrowing the draw area to the clipped rect makes every blitter clip to the locked pixels;
    // End restores the saved area.
    b.savedDrawArea = g_drawState.drawArea;
    SetDrawAreaRect(c);
    b.drawAreaNarrowed = 1;
    return 0;
}

// Undoes the bracket in order: converting the work copy back, unlocking, copying the work copy to
// the target, releasing headers and restoring the draw area. After a plain copy or a failed Begin
// the flags are clear, so little more than the draw-area restore runs.
int EndMEMIMGDrawOnSurface() {
    if (IsSoftwareScreen())
        return 0;
    MEMIMGDrawBracket& b = B();
    const RECT& c = b.clippedRect;
    int cw = c.right - c.left, ch = c.bottom - c.top;
    // The header origin is shifted by c, so passing c.left and c.top converts exactly the cw by ch
    // work pixels back to the screen format before they leave.
    if (b.destWorkCopy && b.nonNativeScreen && b.destLocked) {
        RECT r = c;
        ConvertPixelRect(b.destHeader.pixels, b.destHeader.pitch, &g_screen.screenFormat, b.destHeader.pixels,
                         b.destHeader.pitch, StandardOfScreen(), nullptr, 0, nullptr, c.left, c.top, &r, 0, 0, 0, 0, 0,
                         0, 0);
    }
    // Unlocking comes before the copy back, which moves the work surface's pixels through a
    // surface copy rather than through the lock.
    if (b.destLocked)
        b.destSurface->Unlock(&b.destRect);
    if (b.sourceLocked)
        b.sourceSurface->Unlock(&b.sourceRect);
    // The work copy returns to the target at the surface rect recorded in Begin.
    if (b.destWorkCopy && b.destLocked) {
        RECT back = {0, 0, cw, ch};
        CopyBetweenSurfaces(b.targetSurface, b.destSurface, b.targetRect.left, b.targetRect.top, &back, -1);
    }
    // Only the bracket's own headers are released; the store image, the store view and the
    // target's image are not.
    if (b.sourceImage == &b.sourceHeader && b.sourceLocked)
        ReleaseMEMIMG(&b.sourceHeader);
    if (b.destImage == &b.destHeader)
        ReleaseMEMIMG(&b.destHeader);
    b.destLocked = b.sourceLocked = 0;
    b.destWorkCopy = b.sourceWorkCopy = 0;
    RestoreDrawArea();
    return 0;
}

// Returns -1 without DirectDraw or a valid piece, and 0 otherwise, even when clipping leaves
// nothing to draw.
int DrawSurface2D(int x, int y, int pieceHandle, int transparent) {
    if (g_screen.directDraw == nullptr)
        return -1;
    Surface2D* piece = GetSurface2D(pieceHandle);
    if (piece == nullptr)
        return -1;
    if (IsSoftwareScreen()) {
        MEMIMG view;
        MEMIMG* source = SoftwareSource(piece, &view);
        MEMIMG* target = SoftwareTarget();
        if (source && target)
            PutMEMIMG(target, source, x, y, transparent, GetBlendGraphMEMIMG());
        return 0;
    }
    // A piece whose far edge would pass the 32-bit range lies off every screen.
    if ((int64_t)x + piece->width > INT_MAX || (int64_t)y + piece->height > INT_MAX)
        return 0;
    // Batched 3D vertices are flushed first, so earlier 3D draws land before the CPU writes the
    // surface.
    FlushBeforeDraw();
    RECT dst = {x, y, x + piece->width, y + piece->height};
    ClipRect(&dst, &g_drawState.drawArea);
    if (dst.left == dst.right || dst.top == dst.bottom)
        return 0;
    // src is the clipped rect in piece coordinates. For example, x -5 with the area starting at 0
    // gives dst.left 0 and src.left 5.
    RECT src = {dst.left - x, dst.top - y, dst.right - x, dst.bottom - y};
    // Kind 1 is the only caller that allows the plain-copy case.
    if (BeginMEMIMGDrawOnSurface(piece, 1, &src, &dst, 0, nullptr) != 0)
        return -1;
    MEMIMGDrawBracket& b = B();
    // The plain copy locked nothing and did not narrow the draw area, so it returns without End.
    if (b.plainCopy) {
        b.destSurface->BltFast((DWORD)b.destRect.left, (DWORD)b.destRect.top, b.sourceSurface, &b.sourceRect,
                               transparent ? DDBLTFAST_SRCCOLORKEY : DDBLTFAST_NOCOLORKEY);
        return 0;
    }
    // The blitter gets the unclipped x and y; the narrowed draw area does the clipping.
    if (b.sourceImage && b.destImage)
        PutMEMIMG(b.destImage, b.sourceImage, x, y, transparent, GetBlendGraphMEMIMG());
    EndMEMIMGDrawOnSurface();
    return 0;
}

// Draws only the graph's first piece; intFlag is ignored because both int and float positions are
// truncated.
int DrawGraphSurface2D(double x, double y, GraphData* graph, int transparent, int intFlag) {
    if (g_screen.directDraw == nullptr)
        return -1;
    if (graph == nullptr || graph->pieceCount < 1)
        return -1;
    G_D3D_FlushVertexBatch();
    (void)intFlag;  // ints and floats alike are taken truncated
    return DrawSurface2D((int)x, (int)y, graph->pieces[0], transparent);
}

int DrawGraphScaled2D(double fx1, double fy1, double fx2, double fy2, GraphData* graph, int transparent, int intFlag,
                      int pieceHandle) {
    if (g_screen.directDraw == nullptr || graph == nullptr)
        return -1;
    // Rejects coordinates that are not finite or that fall outside the int range before they are
    // truncated.
    for (double v : {fx1, fy1, fx2, fy2})
        if (!std::isfinite(v) || v < INT_MIN || v > INT_MAX)
            return -1;
    int x1 = (int)fx1, y1 = (int)fy1, x2 = (int)fx2, y2 = (int)fy2;
    // Handle -1 means the graph's first piece, measured by the graph's own size.
    Surface2D* piece = pieceHandle == -1 ? FirstPiece(graph) : GetSurface2D(pieceHandle);
    if (piece == nullptr)
        return -1;
    int sourceW = pieceHandle == -1 ? graph->width : piece->width;
    int sourceH = pieceHandle == -1 ? graph->height : piece->height;
    // A second corner before the first mirrors that axis. given keeps the caller's order so the
    // scaled blitter sees the mirror, while sorted is used for clipping.
    bool mirrorX = x2 < x1, mirrorY = y2 < y1;
    RECT sorted = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    RECT given = {x1, y1, x2, y2};
    if (IsSoftwareScreen()) {
        MEMIMG view;
        MEMIMG* source = SoftwareSource(piece, &view);
        MEMIMG* target = SoftwareTarget();
        if (source && target)
            PutMEMIMGScaled(target, source, &given, transparent, GetBlendGraphMEMIMG());
        return 0;
    }
    if (sorted.left == sorted.right || sorted.top == sorted.bottom)
        return -1;
    int width = sorted.right - sorted.left, height = sorted.bottom - sorted.top;
    // The same size with no mirror falls back to the unscaled draw; intFlag 1 passes the truncated
    // coordinates.
    if (width == sourceW && height == sourceH && !mirrorX && !mirrorY) {
        if (pieceHandle != -1)
            return DrawSurface2D(x1, y1, pieceHandle, transparent);
        return DrawGraphSurface2D(intFlag == 1 ? (double)x1 : fx1, intFlag == 1 ? (double)y1 : fy1, graph, transparent,
                                  intFlag);
    }
    if (sourceW <= 0 || sourceH <= 0)
        return -1;
    // 16.16 factors in 64 bits; one that is 0 or does not fit is refused.
    int64_t sx = ((int64_t)width << 16) / sourceW;
    int64_t sy = ((int64_t)height << 16) / sourceH;
    if (sx <= 0 || sy <= 0 || sx > INT_MAX || sy > INT_MAX)
        return -1;
    RECT clipped = sorted;
    ClipRect(&clipped, &g_drawState.drawArea);
    if (clipped.left == clipped.right || clipped.top == clipped.bottom)
        return -1;
    // Source pixels cut off by clipping. With sorted.left -50, clipped.left 0 and sx 131072, left
    // is (50 << 16) / 131072 = 25. right rounds up so that partly visible source columns are kept.
    int64_t left = clipped.left > sorted.left ? ((int64_t)(clipped.left - sorted.left) << 16) / sx : 0;
    int64_t top = clipped.top > sorted.top ? ((int64_t)(clipped.top - sorted.top) << 16) / sy : 0;
    int64_t right = left + ((((int64_t)(clipped.right - clipped.left)) << 16) + sx - 1) / sx;
    int64_t bottom = top + ((((int64_t)(clipped.bottom - clipped.top)) << 16) + sy - 1) / sy;
    // Mirroring flips the source range: with sourceW 100, 25..60 becomes 40..75.
    if (mirrorX) {
        int64_t a = left, b = right;
        left = sourceW - b;
        right = sourceW - a;
    }
    if (mirrorY) {
        int64_t a = top, b = bottom;
        top = sourceH - b;
        bottom = sourceH - a;
    }
    // Clamped to the piece, src bounds only what Begin locks or copies; the blitter maps given
    // over the whole piece.
    RECT src = {(LONG)std::clamp<int64_t>(left, 0, sourceW), (LONG)std::clamp<int64_t>(top, 0, sourceH),
                (LONG)std::clamp<int64_t>(right, 0, sourceW), (LONG)std::clamp<int64_t>(bottom, 0, sourceH)};
    FlushBeforeDraw();
    if (BeginMEMIMGDrawOnSurface(piece, 0, &src, &clipped, 0, nullptr) != 0)
        return -1;
    MEMIMGDrawBracket& b = B();
    if (b.sourceImage && b.destImage)
        PutMEMIMGScaled(b.destImage, b.sourceImage, &given, transparent, GetBlendGraphMEMIMG());
    EndMEMIMGDrawOnSurface();
    return 0;
}

// Returns -1 for non-finite arguments, so the casts and trigonometry below get ordinary numbers.
int DrawGraphRotated2D(float x, float y, double scale, double angle, GraphData* graph, int transparent, int mirror) {
    if (g_screen.directDraw == nullptr || graph == nullptr)
        return -1;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(scale) || !std::isfinite(angle))
        return -1;
    Surface2D* piece = FirstPiece(graph);
    if (piece == nullptr)
        return -1;
    int cx = (int)x, cy = (int)y;
    if (IsSoftwareScreen()) {
        MEMIMG view;
        MEMIMG* source = SoftwareSource(piece, &view);
        MEMIMG* target = SoftwareTarget();
        if (source && target)
            PutMEMIMGRotated(target, source, cx, cy, (float)angle, (float)scale, transparent, mirror,
                             GetBlendGraphMEMIMG());
        return 0;
    }
    float s, c;
    // The bounding box of the scaled piece turned about (cx, cy). For example, a 100 by 50 piece
    // at scale 1 and angle 0 has corners at ±50, ±25.
    GetSinCos((float)angle, &s, &c);
    double hw = graph->width * scale * 0.5, hh = graph->height * scale * 0.5;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    const double corners[4][2] = {{-hw, -hh}, {hw, -hh}, {-hw, hh}, {hw, hh}};
    for (int i = 0; i < 4; ++i) {
        double px = corners[i][0] * c - corners[i][1] * s + cx;
        double py = corners[i][0] * s + corners[i][1] * c + cy;
        if (i == 0 || px < minX)
            minX = px;
        if (i == 0 || px > maxX)
            maxX = px;
        if (i == 0 || py < minY)
            minY = py;
        if (i == 0 || py > maxY)
            maxY = py;
    }
    // The rectangle holds every pixel the rotated drawer reaches: its own box runs from two
    // pixels before its turned corners (about the whole-pixel centre, truncated toward
    // zero) to four past them, and a narrower rectangle would clip that box, which changes
    // the source step of its lines, moving pixels by a source pixel, and cuts edges off.
    // One pixel more on each side covers the drawer's single-precision corners.
    double left = std::floor(minX) - 3, top = std::floor(minY) - 3;
    double right = std::ceil(maxX) + 5, bottom = std::ceil(maxY) + 5;
    // Boxes beyond half the int range are refused before their values are cast to LONG.
    if (left < INT_MIN / 2 || top < INT_MIN / 2 || right > INT_MAX / 2 || bottom > INT_MAX / 2)
        return -1;
    RECT dst = {(LONG)left, (LONG)top, (LONG)right, (LONG)bottom};
    // The whole piece is locked or copied, since any source pixel may be reached.
    RECT src = {0, 0, piece->width, piece->height};
    FlushBeforeDraw();
    if (BeginMEMIMGDrawOnSurface(piece, 0, &src, &dst, 0, nullptr) != 0)
        return -1;
    MEMIMGDrawBracket& b = B();
    if (b.sourceImage && b.destImage)
        PutMEMIMGRotated(b.destImage, b.sourceImage, cx, cy, (float)angle, (float)scale, transparent, mirror,
                         GetBlendGraphMEMIMG());
    EndMEMIMGDrawOnSurface();
    return 0;
}

// A null graph draws a flat triangle in color with no source; a graph with no piece fails.
int DrawGraphTriangle2D(const MEMIMGVertex vertex[3], GraphData* graph, int transparent, uint32_t color) {
    if (g_screen.directDraw == nullptr)
        return -1;
    Surface2D* piece = graph ? FirstPiece(graph) : nullptr;
    if (graph && piece == nullptr)
        return -1;
    if (IsSoftwareScreen()) {
        MEMIMG view;
        MEMIMG* source = piece ? SoftwareSource(piece, &view) : nullptr;
        MEMIMG* target = SoftwareTarget();
        if (target)
            PutMEMIMGTriangle(target, source, vertex, transparent, GetBlendGraphMEMIMG(), color);
        return 0;
    }
    // Bounding boxes of the vertices and their texture coordinates. The +1 below makes them
    // exclusive: x values 10, 30 and 20 give 10..31.
    RECT dst = {vertex[0].x, vertex[0].y, vertex[0].x, vertex[0].y};
    RECT src = {vertex[0].u, vertex[0].v, vertex[0].u, vertex[0].v};
    for (int i = 0; i < 3; ++i) {
        dst.left = std::min<LONG>(dst.left, vertex[i].x);
        dst.top = std::min<LONG>(dst.top, vertex[i].y);
        dst.right = std::max<LONG>(dst.right, vertex[i].x);
        dst.bottom = std::max<LONG>(dst.bottom, vertex[i].y);
        src.left = std::min<LONG>(src.left, vertex[i].u);
        src.top = std::min<LONG>(src.top, vertex[i].v);
        src.right = std::max<LONG>(src.right, vertex[i].u);
        src.bottom = std::max<LONG>(src.bottom, vertex[i].v);
    }
    ++dst.right;
    ++dst.bottom;
    ++src.right;
    ++src.bottom;
    // The source box is clipped to the piece, so Begin never locks beyond it.
    if (piece) {
        RECT whole = {0, 0, piece->width, piece->height};
        ClipRect(&src, &whole);
    }
    FlushBeforeDraw();
    // Without a piece, srcRect is null, so Begin locks no source.
    if (BeginMEMIMGDrawOnSurface(piece, 0, piece ? &src : nullptr, &dst, 0, nullptr) != 0)
        return -1;
    MEMIMGDrawBracket& b = B();
    if (b.destImage)
        PutMEMIMGTriangle(b.destImage, piece ? b.sourceImage : nullptr, vertex, transparent, GetBlendGraphMEMIMG(),
                          color);
    EndMEMIMGDrawOnSurface();
    return 0;
}

int DrawGraphQuad2D(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, GraphData* graph,
                    int transparent) {
    if (graph == nullptr)
        return -1;
    // Texture corners: p is top-left, q top-right, r bottom-left and s bottom-right. The two
    // triangles p q r and q r s share the q–r diagonal.
    MEMIMGVertex p = {x1, y1, 0, 0}, q = {x2, y2, graph->width, 0}, r = {x3, y3, 0, graph->height},
                 s = {x4, y4, graph->width, graph->height};
    MEMIMGVertex first[3] = {p, q, r};
    MEMIMGVertex second[3] = {q, r, s};
    // The triangles' results are not checked; a non-null graph always returns 0.
    DrawGraphTriangle2D(first, graph, transparent, 0);
    DrawGraphTriangle2D(second, graph, transparent, 0);
    return 0;
}

int DrawGraphQuad2DF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, GraphData* graph,
                     int transparent) {
    // Values beyond 1e9 or not finite are refused before truncation to int.
    for (float v : {x1, y1, x2, y2, x3, y3, x4, y4})
        if (!std::isfinite(v) || std::fabs(v) > 1e9f)
            return -1;
    return DrawGraphQuad2D((int)x1, (int)y1, (int)x2, (int)y2, (int)x3, (int)y3, (int)x4, (int)y4, graph,
                           transparent);
}

// The box is passed as given. rawColour 1 together with &color lets Begin convert the colour when
// it makes a non-native work copy.
int FillBoxByCpu(int x1, int y1, int x2, int y2, uint32_t color) {
    if (g_screen.directDraw == nullptr)
        return -1;
    RECT box = {x1, y1, x2, y2};
    if (IsSoftwareScreen()) {
        if (MEMIMG* target = SoftwareTarget())
            FillMEMIMGRect(target, &box, color);
        return 0;
    }
    FlushBeforeDraw();
    if (BeginMEMIMGDrawOnSurface(nullptr, 0, nullptr, &box, 1, &color) != 0)
        return -1;
    if (B().destImage)
        FillMEMIMGRect(B().destImage, &box, color);
    EndMEMIMGDrawOnSurface();
    return 0;
}

int OutlineBoxByCpu(int x1, int y1, int x2, int y2, uint32_t color) {
    // Corners are sorted, and right and bottom are exclusive, so edges run at x2 - 1 and y2 - 1.
    // For example, (10, 10, 20, 15) draws to 19 and 14.
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
    // Each line carries the current blend parameter.
    int param = g_drawState.blendParam;
    const MEMIMGLine lines[4] = {
        {x1, y1, x2 - 1, y1, (int)color, param},
        {x2 - 1, y1, x2 - 1, y2 - 1, (int)color, param},
        {x2 - 1, y2 - 1, x1, y2 - 1, (int)color, param},
        {x1, y2 - 1, x1, y1, (int)color, param},
    };
    return DrawLineList2D(lines, 4);
}

// Returns -1 without DirectDraw, and 0 for a null or empty list without drawing.
int DrawLineList2D(const MEMIMGLine* lines, int count) {
    if (g_screen.directDraw == nullptr)
        return -1;
    if (lines == nullptr || count <= 0)
        return 0;
    if (IsSoftwareScreen()) {
        if (MEMIMG* target = SoftwareTarget())
            PlotMEMIMGLines(target, lines, count);
        return 0;
    }
    // The lines' bounding box, made exclusive by the +1 below, is the only area Begin locks.
    RECT box = {lines[0].x1, lines[0].y1, lines[0].x1, lines[0].y1};
    for (int i = 0; i < count; ++i) {
        box.left = std::min({box.left, (LONG)lines[i].x1, (LONG)lines[i].x2});
        box.top = std::min({box.top, (LONG)lines[i].y1, (LONG)lines[i].y2});
        box.right = std::max({box.right, (LONG)lines[i].x1, (LONG)lines[i].x2});
        box.bottom = std::max({box.bottom, (LONG)lines[i].y1, (LONG)lines[i].y2});
    }
    ++box.right;
    ++box.bottom;
    FlushBeforeDraw();
    if (BeginMEMIMGDrawOnSurface(nullptr, 0, nullptr, &box, 0, nullptr) != 0)
        return -1;
    if (B().destImage)
        PlotMEMIMGLines(B().destImage, lines, count);
    EndMEMIMGDrawOnSurface();
    return 0;
}

int DrawStringOnSurface2D(int x, int y, const char* text, uint32_t color, int font, uint32_t edgeColor, int vertical) {
    if (g_screen.directDraw == nullptr)
        return -1;
    // Fonts that use the texture cache are drawn by the 3D path and never reach the CPU code.
    if (FontUsesTextureCache(font))
        return G_D3D_DrawStringWithFont(x, y, text, color, font, edgeColor, vertical);
    int w = 0, h = 0;
    if (MeasureFontString(font, text, vertical, &w, &h) != 0)
        return -1;
    bool antialiased = IsFontAntialiased(font) != 0;
    int mode = g_drawState.blendMode, param = g_drawState.blendParam;
    // On a non-8-bit screen, antialiased text or any blend other than opaque mode 1 goes through
    // the font cache. The text is drawn into the cache at (0, 0), then drawn as a transparent
    // piece through DrawSurface2D, which applies the blend.
    if (g_screen.colorBitDepth != 8 && (mode != 0 || antialiased) && (antialiased || mode != 1 || param != 255)) {
        int cachePiece = -1;
        MEMIMG* cache = nullptr;
        if (SetupFontCache(font, &cachePiece, &cache) != 0 || cache == nullptr)
            return -1;
        // The draw area and brightness are restored on both success and failure.
        RECT savedArea = g_drawState.drawArea;
        uint32_t savedBright = g_drawState.brightColor;
        int screenW = 0, screenH = 0;
        GetScreenSize(&screenW, &screenH);
        // The cache area is the text size clipped to the screen size.
        RECT area = {0, 0, w, h};
        RECT screen = {0, 0, screenW, screenH};
        ClipRect(&area, &screen);
        SetDrawAreaRect(area);
        // With alpha the key is 0. Otherwise the key is raised until it differs from both text
        // colours: key 0 with color 0 and edge 1 becomes 2.
        if (cache->useAlpha) {
            cache->colorKey = 0;
        } else {
            while (cache->colorKey == color || cache->colorKey == edgeColor)
                ++cache->colorKey;
        }
        // Filling with the key makes every pixel no glyph covers transparent in the later draw.
        FillMEMIMGRawRect(cache, &area, cache->colorKey);
        int result = -1;
        if (DrawFontStringCore(cache, 0, 0, text, color, font, edgeColor, vertical) == 0) {
            // Brightness is set to full so the cached glyph colours are not modulated, and the
            // draw area is limited to the text box inside the caller's area.
            g_drawState.brightColor = 0xFFFFFF;
            RECT at = {x, y, x + w, y + h};
            ClipRect(&at, &savedArea);
            SetDrawAreaRect(at);
            DrawSurface2D(x, y, cachePiece, 1);
            result = 0;
        }
        SetDrawAreaRect(savedArea);
        g_drawState.brightColor = savedBright;
        return result;
    }
    if (IsSoftwareScreen()) {
        MEMIMG* target = SoftwareTarget();
        return target && DrawFontStringCore(target, x, y, text, color, font, edgeColor, vertical) == 0 ? 0 : -1;
    }
    // rawColour 1 with a null colour pointer leaves the conversion of both text colours to the
    // code below.
    RECT box = {x, y, x + w, y + h};
    FlushBeforeDraw();
    if (BeginMEMIMGDrawOnSurface(nullptr, 0, nullptr, &box, 1, nullptr) != 0)
        return -1;
    MEMIMGDrawBracket& b = B();
    // Only a non-native work copy holds standard-format pixels, so only then are the colours
    // converted to match.
    if (b.destWorkCopy && b.nonNativeScreen) {
        color = ConvertPixelValue(StandardOfScreen(), &g_screen.screenFormat, color);
        edgeColor = ConvertPixelValue(StandardOfScreen(), &g_screen.screenFormat, edgeColor);
    }
    if (b.destImage)
        DrawFontStringCore(b.destImage, x, y, text, color, font, edgeColor, vertical);
    EndMEMIMGDrawOnSurface();
    return 0;
}
