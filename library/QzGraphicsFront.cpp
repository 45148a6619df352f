// QzGraphicsFront.cpp: the drawing front end's state: target selection with its camera,
// the draw area, the clear, the blend, bright and filter settings, and the subtract
// emulation. The Direct3D layer is told only while Direct3D drawing is usable; the 2D
// layer always.
#include "QzGraphicsFront.h"

#include <algorithm>

#include "Qz3DScene.h"
#include "Qz3DSprite.h"
#include "QzDraw2D.h"
#include "QzDrawPresent.h"
#include "QzDrawScreen.h"
#include "QzDrawScreenColor.h"
#include "QzDrawSurfaces.h"
#include "QzGraphicsData.h"
#include "QzGraphicsDrawState.h"
#include "QzGraphicsMatrix.h"
#include "QzGraphicsMask.h"
#include "QzGraphicsSystem.h"
#include "QzWinLog.h"
#include "QzWinMessage.h"
#include "QzWinState.h"
#include "QzWinWindow.h"

namespace {

// The Direct3D and DirectDraw selection of a target; true when either layer took it.
bool SelectInLayers(int target) {
    // The Direct3D layer is asked only while its drawing is usable; otherwise its result is -1, so
    // the DirectDraw answer alone decides. DirectDraw is always asked, even when Direct3D has
    // already accepted the target.
    const int d3d = IsDirect3DDrawingUsable() ? G_D3D_SelectDrawTarget(target) : -1;
    const int dd = SetDrawTargetSurface(target);
    return d3d == 0 || dd == 0;
}

// Only the front target, in window mode without software rendering, gets the window's client
// rectangle as its origin. Every other case returns an all-zero rectangle.
RECT OriginFor(int target) {
    RECT origin = {0, 0, 0, 0};
    if (target == kDrawTargetFront && IsWindowMode() && !g_screen.softwareRender)
        GetWindowClientRect(&origin);
    return origin;
}

// ClearDrawTarget relies on this test. It holds only for the front target under software rendering
// at a depth other than 8 bits.
bool IsSoftwareFrontScreen() {
    return g_drawState.drawScreen == kDrawTargetFront && g_screen.softwareRender && g_screen.colorBitDepth != 8;
}

}  // namespace

int SelectDrawTarget(int target) {
    if (!IsGraphDataInitialized())
        return -1;
    if (WaitForWindowActive() != 0)
        return -1;
    // Masking is switched off for the switch and switched back on at each exit from this point on.
    // The closing EnableMaskDraw(1) recomputes drawOrigin from the target selected by then.
    const int masked = g_drawState.maskRequested;
    if (masked)
        EnableMaskDraw(0);
    // A raw slot number names a graphic only while its slot holds one.
    if (target >= 0 && target < kGraphTableSize && GetGraphTable()->records[target] == nullptr) {
        if (masked)
            EnableMaskDraw(1);
        return -1;
    }
    // The old target, size and origin are kept so that a selection neither layer accepts can be
    // undone.
    const int previous = g_drawState.drawScreen;
    const int previousWidth = g_drawState.drawScreenWidth, previousHeight = g_drawState.drawScreenHeight;
    const RECT previousOrigin = g_drawState.drawOrigin;
    g_drawState.drawScreen = target;
    g_drawState.drawOrigin = OriginFor(target);
    // On failure the screen and origin are restored and the old target is selected again in both
    // layers. The stored width and height have not been written yet, so they need no undo.
    if (!SelectInLayers(target)) {
        g_drawState.drawScreen = previous;
        g_drawState.drawOrigin = previousOrigin;
        SelectInLayers(previous);
        if (masked)
            EnableMaskDraw(1);
        return -1;
    }
    int width = 0, height = 0;
    GetGraphDimensions(target, &width, &height);
    g_drawState.drawScreenWidth = width;
    g_drawState.drawScreenHeight = height;
    // A new target of the same size keeps the current draw area. For example, a 640x480 target
    // replaced by another 640x480 target keeps a 100..200 area. A different size resets the area
    // to the whole target.
    if (width == previousWidth && height == previousHeight) {
        const RECT area = g_drawState.drawArea;
        SetDrawClipArea(area.left, area.top, area.right, area.bottom);
    } else {
        SetDrawClipArea(0, 0, width, height);
    }
    // The camera is set up after the clip area, from the new target's size.
    SetupDrawTargetCamera(width, height);
    if (masked)
        EnableMaskDraw(1);
    return 0;
}

int GetSelectedDrawTarget() {
    return g_drawState.drawScreen;
}

int SetDrawClipArea(int x1, int y1, int x2, int y2) {
    if (WaitForWindowActive() != 0)
        return -1;
    // The request is stored here exactly as given, before any swap or clamp.
    g_windowSystem.drawArea = RECT{x1, y1, x2, y2};
    const int target = g_drawState.drawScreen;
    const char* name;
    int width = 0, height = 0;
    if (target == kDrawTargetFront) {
        name = "Front Buffer";
        GetScreenSize(&width, &height);
        if (IsWindowMode()) {
            // Only the part of the window on the desktop can be drawn.
            RECT client;
            GetWindowClientRect(&client);
            // When the client area starts off the desktop, the start is replaced, not raised. For
            // example, client.left -50 makes x1 50 whatever was requested.
            if (client.left < 0)
                x1 = -client.left;
            if (client.top < 0)
                y1 = -client.top;
            // The size is capped at the desktop edge. With a 1920-wide desktop, client.left 1600
            // and width 640, the width becomes 320.
            width = std::min(width, GetSystemMetrics(SM_CXSCREEN) - (int)client.left);
            height = std::min(height, GetSystemMetrics(SM_CYSCREEN) - (int)client.top);
        }
    } else if (target == kDrawTargetBack) {
        name = "Back Buffer";
        GetScreenSize(&width, &height);
    } else {
        name = "Image Buffer";
        // A target whose dimensions cannot be read leaves the area untouched and still returns 0.
        if (GetGraphDimensions(target, &width, &height) != 0)
            return 0;
    }
    // Swapping the corners lets them come in either order.
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
    // Negative sizes become 0, so the clamp bounds below are never inverted. For example, with
    // width 640, x1 -10 and x2 700 become 0 and 640.
    width = std::max(width, 0), height = std::max(height, 0);
    x1 = std::clamp(x1, 0, width), x2 = std::clamp(x2, 0, width);
    y1 = std::clamp(y1, 0, height), y2 = std::clamp(y2, 0, height);
    SetDrawAreaRect(RECT{x1, y1, x2, y2});
    // An empty area reaches neither layer. A Direct3D viewport failure is only logged: the 2D
    // layer is still told and 0 is still returned.
    if (!g_drawState.drawAreaEmpty) {
        if (IsDirect3DDrawingUsable() && G_D3D_SetClipViewport(&g_drawState.drawArea) != 0)
            WriteLogFormat("ビューポートの設定に失敗しました %s", name);
        Surface2DSetClipArea(&g_drawState.drawArea);
    }
    return 0;
}

int ClearDrawTarget() {
    if (WaitForWindowActive() != 0)
        return -1;
    if (IsDirect3DDrawingUsable())
        G_D3D_ClearDrawTarget();
    ClearDrawTarget2D();
    // For the software front screen, the whole screen rectangle is handed to
    // CopyFrontMEMIMGToPrimary after the clear.
    if (IsSoftwareFrontScreen()) {
        int width = 0, height = 0;
        GetScreenSize(&width, &height);
        const RECT whole = {0, 0, width, height};
        CopyFrontMEMIMGToPrimary(&whole);
    }
    return 0;
}

int SetDrawFilterMode(int mode) {
    // An unchanged mode returns before the window wait, so it succeeds even while the window is
    // inactive.
    if (mode == g_drawState.filterMode)
        return 0;
    if (WaitForWindowActive() != 0)
        return -1;
    g_drawState.filterMode = mode;
    if (IsDirect3DDrawingUsable())
        G_D3D_SetDrawFilterMode(mode);
    return 0;
}

int GetDrawFilterMode() {
    return g_drawState.filterMode;
}

int SetBlendMode(int mode, int parameter) {
    if (mode == g_drawState.blendMode && parameter == g_drawState.blendParam)
        return 0;
    if (WaitForWindowActive() != 0)
        return -1;
    g_drawState.blendMode = mode;
    // The parameter is stored clamped: 300 becomes 255 and -5 becomes 0. The diffuse update runs
    // after the store, so it sees the new mode.
    g_drawState.blendParam = std::clamp(parameter, 0, 255);
    G_D3D_UpdateDiffuseColor(0, 0);
    return 0;
}

int SelectBlendGraph(int handle, int borderParam, int borderRange) {
    DrawState& ds = g_drawState;
    if (handle == ds.blendGraph && borderParam == ds.blendGraphBorderParam && borderRange == ds.blendGraphBorderRange)
        return 0;
    GraphData* graph = nullptr;
    // -1 deselects the blend graph. Any other handle must resolve to graph data, or the call fails
    // before waiting for the window.
    if (handle != -1) {
        graph = GetGraphData(handle);
        if (graph == nullptr)
            return -1;
    }
    if (WaitForWindowActive() != 0)
        return -1;
    ds.blendGraph = handle;
    ds.blendGraphBorderParam = std::clamp(borderParam, 0, 255);
    ds.blendGraphBorderRange = std::clamp(borderRange, 0, 255);
    if (IsDirect3DDrawingUsable())
        G_D3D_SelectBlendGraph(graph, ds.blendGraphBorderParam, ds.blendGraphBorderRange);
    // The blend table is set up on every change, with a null graph when deselecting.
    SetupBlendGraphTable(graph, ds.blendGraphBorderParam, ds.blendGraphBorderRange);
    return 0;
}

void SetBrightColorPacked(uint32_t rgb) {
    // Only the low 24 bits are kept, so 0x12345678 is stored as 0x345678.
    rgb &= 0xFFFFFF;
    if (rgb == g_drawState.brightColor)
        return;
    g_drawState.brightColor = rgb;
    G_D3D_UpdateDiffuseColor2();
}

int SetBrightColor(int r, int g, int b) {
    const uint32_t c = g_drawState.brightColor;
    if (r == (int)(c >> 16 & 0xFF) && g == (int)(c >> 8 & 0xFF) && b == (int)(c & 0xFF))
        return 0;
    // Each channel is clamped before packing. For example, r 300, g 128, b -1 packs to 0xFF8000.
    g_drawState.brightColor = (uint32_t)std::clamp(r, 0, 255) << 16 | (uint32_t)std::clamp(g, 0, 255) << 8 |
                              (uint32_t)std::clamp(b, 0, 255);
    if (IsDirect3DDrawingUsable())
        G_D3D_UpdateDiffuseColor2();
    return 0;
}

namespace {

// The remembered settings of the draw inside the subtract bracket.
uint32_t g_subtractBright = 0xFFFFFF;
// Begin writes these and End reads them, so a second Begin before End overwrites what the first
// saved.
int g_subtractParam = 0;

// A white box in mode 3 at full strength turns the rectangle into its complement.
void InvertRect(const RECT* rect) {
    // Bright is forced to white so the box is drawn unscaled. InvertRect leaves blend mode 3 at
    // 255 in force, which is why both callers set the mode afterwards.
    g_drawState.brightColor = 0xFFFFFF;
    G_D3D_UpdateDiffuseColor2();
    SetBlendMode(3, 255);
    G_D3D_FillBox(rect->left, rect->top, rect->right, rect->bottom, GetScreenColorValue(255, 255, 255));
    // Bright is restored from Begin's saved value. A bright change made inside the bracket is
    // therefore replaced at End.
    g_drawState.brightColor = g_subtractBright;
    G_D3D_UpdateDiffuseColor2();
}

}  // namespace

int BeginSubtractBlendDraw(const RECT* rect) {
    g_subtractBright = g_drawState.brightColor;
    g_subtractParam = g_drawState.blendParam;
    InvertRect(rect);
    // The draw between the two inversions uses mode 5 with the blend parameter saved at Begin.
    SetBlendMode(5, g_subtractParam);
    return 0;
}

int EndSubtractBlendDraw(const RECT* rect) {
    InvertRect(rect);
    // End leaves mode 3 with the saved parameter, whatever the mode was before Begin.
    SetBlendMode(3, g_subtractParam);
    return 0;
}
