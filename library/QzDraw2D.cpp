// QzDraw2D.cpp: the Surface2D table and the transfers into pieces.
//
// Every copy into a store is clipped first: the source rectangle to the image (and its
// alpha image), the destination to the store. Nothing left is -1; nothing is written
// outside either side.
#include "QzDraw2D.h"

#include <algorithm>
#include <cstring>

#include "Qz3DDevice.h"
#include "Qz3DScene.h"
#include "QzDrawConvert.h"
#include "QzDrawMemImg.h"
#include "QzDrawPresent.h"
#include "QzDrawScreen.h"
#include "QzDrawScreenColor.h"
#include "QzGraphicsMask.h"
#include "QzDrawSurfaceData.h"
#include "QzGraphicsDib.h"
#include "QzGraphicsDrawState.h"
#include "QzGraphicsImage.h"
#include "QzGraphicsSystem.h"
#include "QzWinLog.h"
#include "QzWinMemory.h"
#include "QzWinWindow.h"

// SetupBlendGraphTable fills this table, one value in 0..255 for each 8-bit level of the blend
// graphic.
uint8_t BlendGraphTable[256];

namespace {

// These are the backing slots of the Surface2D handle table. Each slot holds a piece allocated by
// AddSurface2D, or null, and DeleteAllSurface2D skips the null ones.
void* g_records[kSurface2DTableSize];
HandleTable g_table = {kHandleKindSurface2D, kSurface2DTableSize, g_records, 0, 0, 0, false, 0};

// Clips a copy of (src rect) to (dstX, dstY): the source to srcW x srcH, the destination
// to the box (boxX, boxY, boxW, boxH). False when nothing is left.
bool ClipTransfer(RECT* src, int* dstX, int* dstY, int srcW, int srcH, int boxX, int boxY, int boxW, int boxH) {
    // The arithmetic is in 64 bits, so adding widths to offsets near the int limits cannot wrap.
    // For example, src {-3, 0, 10, 5} to (2, 0), with a 20 x 5 source and a 100 x 100 box, becomes
    // src {0, 0, 10, 5} at (5, 0).
    int64_t sx = src->left, sy = src->top, w = (int64_t)src->right - src->left, h = (int64_t)src->bottom - src->top;
    int64_t dx = *dstX, dy = *dstY;
    // A negative source start drops those columns or rows. It also moves the destination by the
    // same amount, so each source pixel keeps its target.
    if (sx < 0) { w += sx; dx -= sx; sx = 0; }
    if (sy < 0) { h += sy; dy -= sy; sy = 0; }
    // A destination left of or above the box skips the matching source pixels instead.
    if (dx < boxX) { w -= boxX - dx; sx += boxX - dx; dx = boxX; }
    if (dy < boxY) { h -= boxY - dy; sy += boxY - dy; dy = boxY; }
    // The width ends at whichever runs out first: the requested width, the source's remaining
    // width or the box's remaining width.
    w = std::min({w, srcW - sx, (int64_t)boxX + boxW - dx});
    h = std::min({h, srcH - sy, (int64_t)boxY + boxH - dy});
    // On failure the caller's rectangle and point are left untouched, because they are only
    // written after this check.
    if (w <= 0 || h <= 0)
        return false;
    *src = RECT{(LONG)sx, (LONG)sy, (LONG)(sx + w), (LONG)(sy + h)};
    *dstX = (int)dx;
    *dstY = (int)dy;
    return true;
}

// A GraphImage over a MEMIMG (for the mask screen and the movie copy).
void ImageOfMemImg(const MEMIMG* m, GraphImage* out) {
    // Zeroing first leaves every GraphImage field not set below at zero. The view shares the
    // MEMIMG's pixel buffer.
    std::memset(out, 0, sizeof *out);
    out->colorFormat = *GetMEMIMGColorFormat(m->type, m->useAlpha, m->usePalette);
    out->width = m->width;
    out->height = m->height;
    out->pitch = m->pitch;
    out->pixels = m->pixels;
}

// This gives null for a null graphic or one with no pieces, and also whatever GetSurface2D gives
// for a dead first handle.
Surface2D* FirstPiece(GraphData* graph) {
    return graph && graph->pieceCount > 0 ? GetSurface2D(graph->pieces[0]) : nullptr;
}

}  // namespace

HandleTable* GetSurface2DTable() {
    return &g_table;
}

// Callers in this file treat a null result as "no piece".
Surface2D* GetSurface2D(int handle) {
    return (Surface2D*)GetHandleRecord(&g_table, handle);
}

// This is the same lookup as GetSurface2D.
Surface2D* GetSurface2D2(int handle) {
    return (Surface2D*)GetHandleRecord(&g_table, handle);
}

// It returns the new handle. A failure returns -1 for bad sizes and otherwise what WriteLog
// returns. The handle slot is only taken at the very end, after the record and its store exist.
int AddSurface2D(int width, int height, int xInGraphic, int yInGraphic, int owner, Surface2D* parent, int xInStore,
                 int yInStore, const uint8_t flags[8]) {
    if (g_screen.directDraw == nullptr)
        return WriteLog("ＱＺライブラリが初期化されていません\n");
    // The record keeps sizes and positions in 16 bits.
    if (width < 1 || width > 65535 || height < 1 || height > 65535)
        return -1;
    // Positions are limited to 16 bits as well, both in the graphic and in the store.
    for (int v : {xInGraphic, yInGraphic, xInStore, yInStore})
        if (v < 0 || v > 65535)
            return -1;
    int slot = ChooseHandleSlot(&g_table);
    if (slot < 0)
        return WriteLog("２Ｄグラフィックの量が許容量を越えました\n");
    auto* piece = (Surface2D*)AllocZeroedMemory((int)sizeof(Surface2D), "QzDraw", __LINE__);
    if (piece == nullptr)
        return WriteLog("メモリの確保に失敗しました in AddSurface2D \n");
    int store;
    // A piece with a parent shares the parent's store and adds one reference to it. Without a
    // parent, a new store of exactly the piece's size is made.
    if (parent) {
        store = parent->store;
        // A failed reference count falls into the same failure path as a failed new store.
        if (IncSurfaceDataRefCount(store) < 0)
            store = -1;
    } else {
        store = AddSurfaceData(1, width, height, g_graphCreateSettings.transColor, flags);
    }
    if (store < 0) {
        // The record is freed here, so a failed store leaks nothing.
        FreeMemory(piece);
        return WriteLog("メモリの確保に失敗しました in AddSurface2D \n");
    }
    piece->xInGraphic = (uint16_t)xInGraphic;
    piece->yInGraphic = (uint16_t)yInGraphic;
    piece->xInStore = (uint16_t)xInStore;
    piece->yInStore = (uint16_t)yInStore;
    piece->width = (uint16_t)width;
    piece->height = (uint16_t)height;
    piece->owner = owner;
    piece->store = store;
    // Only SetSurface2DDeleteNotify sets this field.
    piece->deleteNotify = nullptr;
    return TakeHandleSlot(&g_table, slot, piece);
}

int DeleteSurface2D(int handle) {
    // A handle that is not live counts as already deleted and returns 0.
    Surface2D* piece = GetSurface2D(handle);
    if (piece == nullptr)
        return 0;
    // The store is deleted only when its last reference goes. Deleting one piece therefore keeps a
    // store that derived pieces still use.
    if (DecSurfaceDataRefCount(piece->store) == 0)
        DeleteSurfaceData(piece->store);
    // The watcher's flag is set to 1 before the record is freed.
    if (piece->deleteNotify)
        *piece->deleteNotify = 1;
    ReleaseHandleSlot(&g_table, GetHandleSlot(handle));
    FreeMemory(piece);
    return 0;
}

int DeleteAllSurface2D() {
    if (g_screen.directDraw == nullptr)
        return -1;
    // Only slots below the table's highWater are walked, and each live record is deleted through
    // its handle.
    int top = g_table.highWater;
    for (int slot = 0; slot < top; ++slot)
        if (g_table.records[slot] != nullptr)
            DeleteSurface2D(GetSlotHandle(&g_table, slot));
    return 0;
}

int DeleteAllSurface2DIfReady() {
    // Before DirectDraw exists this does nothing and returns 0.
    return g_screen.directDraw ? DeleteAllSurface2D() : 0;
}

int SetSurface2DDeleteNotify(int handle, int32_t* notify) {
    Surface2D* piece = GetSurface2D(handle);
    if (piece == nullptr)
        return -1;
    // Registering a watcher resets its flag to 0; DeleteSurface2D later writes 1 through this
    // pointer.
    piece->deleteNotify = notify;
    if (notify)
        *notify = 0;
    return 0;
}

// These hooks do nothing and report success.
int EmptySurface2DHook() {
    return 0;
}
int Surface2DSetClipArea(const RECT*) {
    return 0;
}
int Surface2DEnableMask(int) {
    return 0;
}
int Surface2DSetWorldMatrix(const Matrix*) {
    return 0;
}
int Surface2DSetViewMatrix(const Matrix*) {
    return 0;
}
int Surface2DSetProjectionMatrix(const Matrix*) {
    return 0;
}

int CreateGraphSurface2D(GraphData* graph) {
    // The graphic gets one piece covering its full size, at (0, 0), with a store of its own.
    int piece = AddSurface2D(graph->width, graph->height, 0, 0, graph->handle, nullptr, 0, 0, &graph->useTexture);
    if (piece < 0)
        return -1;
    graph->pieces[0] = piece;
    graph->pieceCount = 1;
    return 0;
}

int DeriveGraphSurface2D(GraphData* graph, int xInStore, int yInStore, int width, int height, GraphData* source) {
    // The new piece shares the store of the source graphic's first piece. xInStore and yInStore
    // are a place in that store itself, not an offset from the parent piece's place.
    Surface2D* parent = FirstPiece(source);
    if (parent == nullptr)
        return -1;
    int piece = AddSurface2D(width, height, 0, 0, graph->handle, parent, xInStore, yInStore, &graph->useTexture);
    if (piece < 0)
        return -1;
    graph->pieces[0] = piece;
    graph->pieceCount = 1;
    return 0;
}

int DeleteGraphSurfaces2D(GraphData* graph) {
    int result = 0;
    // Every piece is deleted even after one fails, and the results are ORed together.
    for (int i = 0; i < graph->pieceCount; ++i)
        result |= DeleteSurface2D(graph->pieces[i]);
    return result;
}

int RestoreGraphSurfaces2D(GraphData* graph) {
    int result = 0;
    for (int i = 0; i < graph->pieceCount; ++i) {
        Surface2D* piece = GetSurface2D(graph->pieces[i]);
        // Unlike deletion, this stops at the first dead piece with -1.
        if (piece == nullptr)
            return -1;
        result |= RestoreSurfaceData(piece->store);
    }
    return result;
}

int FillGraphSurfaces2D(GraphData* graph, int r, int g, int b, int a) {
    if (g_screen.endSceneBefore2D)
        G_D3D_EndScene();
    // The vertex batch is flushed before any store changes, so vertices already queued are drawn
    // first.
    G_D3D_FlushVertexBatch();
    for (int i = 0; i < graph->pieceCount; ++i) {
        Surface2D* piece = GetSurface2D(graph->pieces[i]);
        if (piece == nullptr)
            return -1;
        FillSurfaceData(piece->store, r, g, b, a);
    }
    return 0;
}

int TransferImageToGraphSurfaces(const ColorFormat* format, HBITMAP bitmap, HBITMAP alphaBitmap, int srcX, int srcY,
                                 GraphData* graph, int bitmapFlag, GraphImage* image, GraphImage* alphaImage) {
    for (int i = 0; i < graph->pieceCount; ++i) {
        Surface2D* piece = GetSurface2D(graph->pieces[i]);
        if (piece == nullptr)
            return -1;
        // Each piece reads from its own offset in the graphic. A piece at xInGraphic 256, for
        // example, reads from image column srcX + 256.
        if (TransferImageToSurface2D(format, bitmap, alphaBitmap, srcX + piece->xInGraphic, srcY + piece->yInGraphic,
                                     graph->pieces[i], bitmapFlag, image, alphaImage, graph->blendImageSetting) != 0)
            return -1;
    }
    return 0;
}

int TransferImageRegionToGraphSurfaces(const ColorFormat* format, HBITMAP bitmap, HBITMAP alphaBitmap,
                                       const RECT* srcRect, int dstX, int dstY, GraphData* graph, int bitmapFlag,
                                       GraphImage* image, GraphImage* alphaImage) {
    int w = srcRect->right - srcRect->left, h = srcRect->bottom - srcRect->top;
    for (int i = 0; i < graph->pieceCount; ++i) {
        Surface2D* piece = GetSurface2D(graph->pieces[i]);
        if (piece == nullptr)
            return -1;
        // The part of the destination (in graphic coordinates) that lies in this piece.
        int left = std::max(dstX, (int)piece->xInGraphic), top = std::max(dstY, (int)piece->yInGraphic);
        int right = std::min(dstX + w, piece->xInGraphic + piece->width);
        int bottom = std::min(dstY + h, piece->yInGraphic + piece->height);
        // Pieces the region does not reach are skipped without error.
        if (left >= right || top >= bottom)
            continue;
        RECT part = {srcRect->left + (left - dstX), srcRect->top + (top - dstY), srcRect->left + (right - dstX),
                     srcRect->top + (bottom - dstY)};
        if (CopyImageToSurface2D(format, bitmap, alphaBitmap, &part, piece->xInStore + (left - piece->xInGraphic),
                                 piece->yInStore + (top - piece->yInGraphic), graph->pieces[i], bitmapFlag, image,
                                 alphaImage, 0) != 0)
            return -1;
    }
    return 0;
}

int TransferImageToSurface2D(const ColorFormat* format, HBITMAP bitmap, HBITMAP alphaBitmap, int srcX, int srcY,
                             int pieceHandle, int bitmapFlag, GraphImage* image, GraphImage* alphaImage, int option) {
    Surface2D* piece = GetSurface2D(pieceHandle);
    if (piece == nullptr)
        return -1;
    // The source rectangle is piece-sized, at (srcX, srcY). It goes to the piece's place in its
    // store.
    RECT src = {srcX, srcY, srcX + piece->width, srcY + piece->height};
    return CopyImageToSurface2D(format, bitmap, alphaBitmap, &src, piece->xInStore, piece->yInStore, pieceHandle,
                                bitmapFlag, image, alphaImage, option);
}

// There are three paths. A locked DirectDraw surface is used when the screen is not 8-bit and the
// store has no MEMIMG. The MEMIMG is used when the store has one. GDI is used on an 8-bit screen.
// Every path that copies then refreshes the store's colour key.
int CopyImageToSurface2D(const ColorFormat* bitmapFormat, HBITMAP bitmap, HBITMAP alphaBitmap, const RECT* srcRect,
                         int dstX, int dstY, int pieceHandle, int bitmapFlag, GraphImage* image,
                         GraphImage* alphaImage, int option) {
    Surface2D* piece = GetSurface2D(pieceHandle);
    SurfaceData* sd = piece ? GetSurfaceData(piece->store) : nullptr;
    if (g_screen.directDraw == nullptr || sd == nullptr || srcRect == nullptr)
        return -1;
    // The pixels come from the image, or in bitmap mode from the bitmaps.
    GraphImage bitmapImage, bitmapAlpha;
    const GraphImage* source = image;
    const GraphImage* alpha = alphaImage;
    if (bitmapFlag == 1) {
        if (bitmapFormat == nullptr || !ImageOfBitmap(bitmap, bitmapFormat, &bitmapImage))
            return -1;
        source = &bitmapImage;
        // In bitmap mode the alpha bitmap is optional: if no image can be made of it, alpha stays
        // null.
        alpha = ImageOfBitmap(alphaBitmap, bitmapFormat, &bitmapAlpha) ? &bitmapAlpha : nullptr;
    }
    if (source == nullptr || source->pixels == nullptr)
        return -1;
    RECT src = *srcRect;
    int srcW = source->width, srcH = source->height;
    // Clipping to the smaller of the image and its alpha image keeps reads of both inside their
    // pixels.
    if (alpha && alpha->pixels) {
        srcW = std::min(srcW, alpha->width);
        srcH = std::min(srcH, alpha->height);
    }
    // The destination is clipped to the whole store, not to the piece's own rectangle inside it.
    if (!ClipTransfer(&src, &dstX, &dstY, srcW, srcH, 0, 0, sd->width, sd->height))
        return -1;
    int w = src.right - src.left, h = src.bottom - src.top;

    if (g_screen.colorBitDepth != 8 && !sd->memImageStore) {
        // Only the clipped destination is locked. The lock's pointer is at its top-left, so
        // ConvertPixelRect gets a destination offset of 0, 0.
        RECT lockRect = {dstX, dstY, dstX + w, dstY + h};
        DDSURFACEDESC2 desc;
        std::memset(&desc, 0, sizeof desc);
        desc.dwSize = sizeof desc;
        if (sd->surface == nullptr ||
            sd->surface->Lock(&lockRect, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr) != DD_OK)
            return WriteLogFormat("２Ｄサーフェスのロックに失敗しました");
        // Bitmap mode passes the graphics DIB option. Image mode passes `option` as 0 or 1 in a
        // different argument.
        if (bitmapFlag == 1)
            ConvertPixelRect(desc.lpSurface, desc.lPitch, GetScreenColorFormat(), source->pixels, source->pitch,
                             &source->colorFormat, nullptr, 0, nullptr, 0, 0, &src, 0, 0, 0, GetGraphDibOption(), 0, 0,
                             0);
        else
            ConvertPixelRect(desc.lpSurface, desc.lPitch, GetScreenColorFormat(), source->pixels, source->pitch,
                             &source->colorFormat, nullptr, 0, nullptr, 0, 0, &src, 0, 0, 0, 0, 0, option ? 1 : 0, 0);
        sd->surface->Unlock(&lockRect);
    } else if (g_screen.colorBitDepth != 8) {
        ConvertImageToMEMIMG(source, alpha, &sd->memImage, src.left, src.top, w, h, dstX, dstY);
        if (sd->paletteImage) {
            // The key is the first palette entry of the transparent colour; none matches
            // nothing (0xFFFF is no index).
            MEMIMG& m = sd->memImage;
            // transColor holds red in bits 16..23, green in 8..15 and blue in 0..7. The key is
            // packed in the MEMIMG's own colour format.
            uint32_t key = PackPixelRGBA(GetMEMIMGColorFormat(m.type, sd->alphaChannel, 0),
                                         (int)(sd->transColor >> 16 & 0xFF), (int)(sd->transColor >> 8 & 0xFF),
                                         (int)(sd->transColor & 0xFF), 255);
            m.colorKey = 0xFFFF;
            const uint8_t* entries = (const uint8_t*)m.palette;
            for (int i = 0; i < 256; ++i) {
                uint32_t e = 0;
                // Type 0 palettes hold 2-byte entries compared on 16 bits. The others hold 4-byte
                // entries compared on their low 24 bits. The search covers 256 entries.
                if (m.type == 0) {
                    std::memcpy(&e, entries + i * 2, 2);
                    if (e == (key & 0xFFFF)) {
                        m.colorKey = (uint32_t)i;
                        break;
                    }
                } else {
                    std::memcpy(&e, entries + i * 4, 4);
                    if ((e & 0xFFFFFF) == (key & 0xFFFFFF)) {
                        m.colorKey = (uint32_t)i;
                        break;
                    }
                }
            }
        }
    } else {
        // An 8-bit screen: through GDI.
        HDC memory = CreateCompatibleDC(nullptr);
        HDC target = nullptr;
        // The memory DC is deleted on this early exit too.
        if (sd->surface == nullptr || sd->surface->GetDC(&target) != DD_OK) {
            DeleteDC(memory);
            return -1;
        }
        HBITMAP section = nullptr;
        int result = 0;
        if (bitmapFlag != 1) {
            BITMAPINFO* info = (BITMAPINFO*)AllocZeroedMemory(kDibInfoSize, __FILE_NAME__, __LINE__);
            void* bits = nullptr;
            // A result of 1 leaves the bits in a buffer that this code frees once the section is
            // made.
            const int converted = info ? ConvertGraphImageToDib(source, info, &bits, 0, 0) : -1;
            if (converted < 0) {
                result = WriteLogFormat("GraphImage を BMP に変換する処理が失敗しました");
            } else {
                section = MakeDibSection(info, bits, 0, nullptr);
                if (converted == 1)
                    FreeMemory(bits);
                if (section == nullptr)
                    result = WriteLogFormat("ＢＭＰデータからＢＭＰハンドルを作成する処理が失敗しました");
            }
            if (info != nullptr)
                FreeMemory(info);
        }
        if (result == 0) {
            // The old object is selected back before the section is deleted, because GDI cannot
            // delete a bitmap that is still selected into a DC.
            HGDIOBJ old = SelectObject(memory, bitmapFlag == 1 ? bitmap : section);
            BitBlt(target, dstX, dstY, w, h, memory, src.left, src.top, SRCCOPY);
            SelectObject(memory, old);
        }
        if (section)
            DeleteObject(section);
        // The surface's DC is released on every path before the result is checked.
        sd->surface->ReleaseDC(target);
        DeleteDC(memory);
        if (result != 0)
            return -1;
    }
    // Every successful copy refreshes the store's colour key, whichever path wrote the pixels.
    SetSurfaceDataColorKey(piece->store);
    return 0;
}

int CopyMovieFrameToSurface2D(const MovieFrameSource* movie, GraphData* graph) {
    Surface2D* piece = FirstPiece(graph);
    SurfaceData* sd = piece ? GetSurfaceData(piece->store) : nullptr;
    if (movie == nullptr || movie->frameSurface == nullptr || sd == nullptr)
        return -1;
    DDSURFACEDESC2 frame;
    std::memset(&frame, 0, sizeof frame);
    frame.dwSize = sizeof frame;
    // The frame is locked read-only for the whole copy. Every exit below unlocks it.
    if (movie->frameSurface->Lock(nullptr, &frame, DDLOCK_WAIT | DDLOCK_READONLY, nullptr) != DD_OK)
        return WriteLogFormat("ムービーグラフィックサーフェスのロックに失敗しました");
    uint8_t* dstPixels;
    int dstPitch;
    const ColorFormat* dstFormat;
    bool locked = false;
    DDSURFACEDESC2 desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    // A software screen or a MEMIMG store is written directly, with no lock.
    if (IsSoftwareScreen() || sd->memImageStore) {
        dstPixels = sd->memImage.pixels;
        dstPitch = sd->memImage.pitch;
        dstFormat = sd->memImage.format;
    } else {
        if (sd->surface == nullptr || sd->surface->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr) != DD_OK) {
            // If the destination lock fails, the frame is unlocked before returning.
            movie->frameSurface->Unlock(nullptr);
            return WriteLogFormat("ムービーグラフィック転送先サーフェスのロックに失敗しました");
        }
        locked = true;
        dstPixels = (uint8_t*)desc.lpSurface;
        dstPitch = desc.lPitch;
        dstFormat = GetScreenColorFormat();
    }
    // The frame goes to the piece's place in its store, clipped to the frame and the store.
    // A graphic derived from the movie's graphic shows the frame from its own offset.
    RECT src = {graph->sourceX, graph->sourceY, graph->sourceX + graph->width, graph->sourceY + graph->height};
    int dx = piece->xInStore, dy = piece->yInStore;
    // A null destination or an empty clip skips the copy, but the function still unlocks
    // everything and returns 0.
    if (dstPixels && ClipTransfer(&src, &dx, &dy, movie->width, movie->height, 0, 0, sd->width, sd->height)) {
        // Mode 2 or differing pixel formats need conversion. Otherwise rows are copied as raw
        // bytes, using the destination's pixel size, which matches the frame's.
        if (movie->mode == 2 || !ComparePixelFormat(movie->format, dstFormat)) {
            // Converted into the format the store really has (a MEMIMG's own, or the screen's).
            ConvertPixelRect(dstPixels, dstPitch, dstFormat, frame.lpSurface, frame.lPitch, movie->format, nullptr, 0,
                             nullptr, dx, dy, &src, 0, 0, 0, GetGraphDibOption(), 0, 0, 0);
        } else {
            int rowBytes = (src.right - src.left) * dstFormat->pixelBytes;
            // Each row is addressed through its own surface's pitch, since the frame and store
            // pitches can differ.
            for (int row = 0; row < src.bottom - src.top; ++row)
                std::memcpy(dstPixels + (ptrdiff_t)(dy + row) * dstPitch + (ptrdiff_t)dx * dstFormat->pixelBytes,
                            (uint8_t*)frame.lpSurface + (ptrdiff_t)(src.top + row) * frame.lPitch +
                                (ptrdiff_t)src.left * dstFormat->pixelBytes,
                            (size_t)rowBytes);
        }
    }
    if (locked)
        sd->surface->Unlock(nullptr);
    movie->frameSurface->Unlock(nullptr);
    return 0;
}

int CaptureDrawTargetToSurface2D(int x1, int y1, int x2, int y2, GraphData* graph) {
    if (g_screen.directDraw == nullptr || graph == nullptr)
        return -1;
    int w = x2 - x1, h = y2 - y1;
    // The rectangle must match the graphic's size exactly and lie inside the draw screen; nothing
    // here is clipped.
    if (w < 1 || h < 1 || w != graph->width || h != graph->height || x1 < 0 || y1 < 0 ||
        x2 > g_drawState.drawScreenWidth || y2 > g_drawState.drawScreenHeight)
        return -1;
    Surface2D* piece = FirstPiece(graph);
    SurfaceData* sd = piece ? GetSurfaceData(piece->store) : nullptr;
    if (sd == nullptr)
        return -1;
    if (g_screen.endSceneBefore2D)
        G_D3D_EndScene();
    RECT rect = {x1, y1, x2, y2};
    // The capture lands at the piece's place in its (possibly shared) store.
    int px = piece->xInStore, py = piece->yInStore;
    // The capture must also fit at the piece's place in its store, or -1 is returned.
    if (px + w > sd->width || py + h > sd->height)
        return -1;
    DrawTarget& target = g_screen.drawTarget;
    bool front = g_drawState.drawScreen == -4;
    // On a software screen only MEMIMG-to-MEMIMG copies are possible, so a store without a MEMIMG
    // fails.
    if (IsSoftwareScreen()) {
        if (front)
            RefreshFrontMEMIMG();
        if (target.image == nullptr || !sd->memImageStore)
            return -1;
        CopyMEMIMGConverted(&sd->memImage, target.image, &rect, px, py);
        return 0;
    }
    // The target's pixel (0, 0) on its surface: a derived graphic's place in its store.
    int ox = target.xOffset, oy = target.yOffset;
    // In this case the client rectangle's offset is also added to the surface coordinates.
    if (front) {
        RECT client;
        GetWindowClientRect(&client);
        ox += client.left;
        oy += client.top;
    }
    RECT offsetRect = {x1 + ox, y1 + oy, x2 + ox, y2 + oy};
    // Queued vertices are drawn before the target is read, so the capture includes them.
    G_D3D_FlushVertexBatch();
    if (g_screen.endSceneBefore2D)
        G_D3D_EndScene();
    bool imageSetUp = target.image != nullptr && target.image->magic == kMemImgMagic;
    // Four sources and stores are handled. Surface to surface uses Blt. MEMIMG to MEMIMG is copied
    // directly. Surface to a MEMIMG store goes through the first work surface. MEMIMG to a surface
    // store locks the store.
    if (target.surface && !sd->memImageStore) {
        RECT to = {px, py, px + w, py + h};
        sd->surface->Blt(&to, target.surface, &offsetRect, DDBLT_WAIT, nullptr);
    } else if (imageSetUp && sd->memImageStore) {
        CopyMEMIMGConverted(&sd->memImage, target.image, &rect, px, py);
    } else if (target.surface) {
        IDirectDrawSurface7* work = g_screen.work[0];
        if (work == nullptr)
            return -1;
        // The source area goes to the work surface's origin. Only its w x h corner is locked and
        // converted into the MEMIMG at (px, py).
        CopyBetweenSurfaces(work, target.surface, 0, 0, &offsetRect, -1);
        RECT lockRect = {0, 0, w, h};
        DDSURFACEDESC2 desc;
        std::memset(&desc, 0, sizeof desc);
        desc.dwSize = sizeof desc;
        if (work->Lock(&lockRect, &desc, DDLOCK_WAIT, nullptr) != DD_OK)
            return -1;
        RECT whole = {0, 0, w, h};
        ConvertPixelRect(sd->memImage.pixels, sd->memImage.pitch, sd->memImage.format, desc.lpSurface, desc.lPitch,
                         GetScreenColorFormat(), nullptr, 0, nullptr, px, py, &whole, 0, 0, 0, 0, 0, 0, 0);
        work->Unlock(&lockRect);
    } else if (imageSetUp) {
        RECT lockRect = {px, py, px + w, py + h};
        DDSURFACEDESC2 desc;
        std::memset(&desc, 0, sizeof desc);
        desc.dwSize = sizeof desc;
        if (sd->surface == nullptr || sd->surface->Lock(&lockRect, &desc, DDLOCK_WAIT, nullptr) != DD_OK)
            return -1;
        // The MEMIMG source is read with the unshifted rectangle; the offsets apply only to
        // surface sources.
        ConvertPixelRect(desc.lpSurface, desc.lPitch, GetScreenColorFormat(), target.image->pixels,
                         target.image->pitch, target.image->format, nullptr, 0, nullptr, 0, 0, &rect, 0, 0, 0, 0, 0, 0,
                         0);
        sd->surface->Unlock(&lockRect);
    } else {
        return -1;
    }
    return 0;
}

int BeginMaskedDraw(int x1, int y1, int x2, int y2) {
    DrawTarget& target = g_screen.drawTarget;
    // When the target has a set-up MEMIMG, its pixels are viewed as a GraphImage; otherwise the
    // target surface is used.
    if (target.image != nullptr && target.image->magic == kMemImgMagic) {
        GraphImage view;
        ImageOfMemImg(target.image, &view);
        SaveMaskBackground(x1, y1, x2, y2, nullptr, &view);
    } else {
        SaveMaskBackground(x1, y1, x2, y2, target.surface, nullptr);
    }
    return 0;
}

int EndMaskedDraw(int x1, int y1, int x2, int y2) {
    DrawTarget& target = g_screen.drawTarget;
    // The source is chosen exactly as in BeginMaskedDraw.
    if (target.image != nullptr && target.image->magic == kMemImgMagic) {
        GraphImage view;
        ImageOfMemImg(target.image, &view);
        ApplyMaskAfterDraw(x1, y1, x2, y2, nullptr, &view);
    } else {
        ApplyMaskAfterDraw(x1, y1, x2, y2, target.surface, nullptr);
    }
    return 0;
}

int SetupBlendGraphTable(GraphData*, int border, int range) {
    // With range 255 the spread is 512, and border 128 gives a shift of 256, so entry i is i.
    // Border 0 makes every entry 255. With range 0 and border 128, entries 0..127 are 0, entry 128
    // is 128 and entries 129..255 are 255.
    int spread = (65536 / (range + 1) + 256);
    int shift = (border * spread) >> 8;
    for (int i = 0; i < 256; ++i) {
        int v = i * 256 / (range + 1) + 256 - shift;
        // Values outside a byte are clamped to 0 or 255.
        BlendGraphTable[i] = (uint8_t)std::clamp(v, 0, 255);
    }
    return 0;
}
