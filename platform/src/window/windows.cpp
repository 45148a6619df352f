// window/windows.cpp: window classes, creation and destruction, showing, activation,
// placement, long values and text. Any thread may ask; only the owner thread destroys.
#include <cstring>
#include <unistd.h>

#include <vector>

#include "gdi/regions.h"
#include "kernel/diag.h"
#include "kernel/text.h"
#include "window/model.h"

using namespace window;

namespace {

// Fails with the window layer's error for a handle that names no live window.
template <typename T>
T BadWindow(T result) {
    // Hands back whatever failure value the caller passes, so each call site can pick FALSE, null
    // or 0 to match its own return type.
    return kernel::Fail(ERROR_INVALID_WINDOW_HANDLE, result);
}

}  // namespace

// ---- classes ------------------------------------------------------------------------------

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass) {
    // The size field must match this structure exactly. A null or empty class name is refused
    // before the fault check and the lock, so a malformed request always reports
    // ERROR_INVALID_PARAMETER.
    if (windowClass == nullptr || windowClass->cbSize != sizeof(WNDCLASSEXA) ||
        windowClass->lpszClassName == nullptr || windowClass->lpszClassName[0] == '\0')
        return kernel::Fail(ERROR_INVALID_PARAMETER, ATOM(0));
    // A test can make registration fail here as if memory ran out; nothing has been stored yet.
    if (kernel::ConsumeFault("RegisterClassExA")) return kernel::Fail(ERROR_NOT_ENOUGH_MEMORY, ATOM(0));
    std::lock_guard<std::mutex> hold(Mutex());
    // Classes are keyed by the folded name, so two spellings with the same folded form are one
    // class. The same key is used by lookups in CreateWindowExA and UnregisterClassA.
    std::string key = FoldClassName(windowClass->lpszClassName);
    if (Classes().count(key)) return kernel::Fail(ERROR_CLASS_ALREADY_EXISTS, ATOM(0));
    // The entry keeps the name as given; it becomes each new window's className.
    WindowClass entry{windowClass->lpszClassName, *windowClass};
    // The stored copy must not point into the caller's strings, which need not outlive this call,
    // so both pointers are cleared.
    entry.info.lpszClassName = nullptr;
    entry.info.lpszMenuName = nullptr;
    Classes().emplace(key, entry);
    // An atom only has to be non-zero and distinct among the live classes.
    static ATOM nextAtom = 0xC000;
    // The static counter is advanced while Mutex() is held, so concurrent registrations get
    // different atoms. The first class gets 0xC001. After 0xFFFF the increment wraps to 0, and the
    // counter restarts at 0xC001 rather than returning 0, which means failure.
    if (++nextAtom == 0) nextAtom = 0xC001;
    return nextAtom;
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
    std::lock_guard<std::mutex> hold(Mutex());
    std::string key = FoldClassName(className);
    // Unregistering a name that is not registered fails; a second UnregisterClassA of the same
    // name fails the same way.
    if (!Classes().count(key)) return kernel::Fail(ERROR_CLASS_DOES_NOT_EXIST, FALSE);
    // Any window of the class still in the table blocks removal, including one that is part-way
    // through DestroyWindow.
    for (const auto& [id, w] : Windows())
        if (FoldClassName(w.className.c_str()) == key) return kernel::Fail(ERROR_ACCESS_DENIED, FALSE);
    Classes().erase(key);
    return TRUE;
}

// ---- creation and destruction ------------------------------------------------------------------

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    // Injected failure comes first, before any class lookup or table change, so nothing has to be
    // undone.
    if (kernel::ConsumeFault("CreateWindowExA")) return kernel::Fail(ERROR_NOT_ENOUGH_MEMORY, HWND(nullptr));
    // CW_USEDEFAULT in x places the window at (0,0) whatever y says. CW_USEDEFAULT in width gives
    // 640 by 480, ignoring height.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) width = 640, height = 480;
    // Negative sizes are clamped so the rectangle never has right < left or bottom < top.
    if (width < 0) width = 0;
    if (height < 0) height = 0;

    HWND handle = nullptr;
    {
        std::lock_guard<std::mutex> hold(Mutex());
        auto cls = Classes().find(FoldClassName(className));
        if (cls == Classes().end()) return kernel::Fail(ERROR_CANNOT_FIND_WND_CLASS, HWND(nullptr));
        const bool child = (style & WS_CHILD) != 0;
        // A child needs a live parent. For a window without WS_CHILD the parent argument is
        // ignored and w.parent stays null.
        if (child && !Find(parent)) return BadWindow(HWND(nullptr));
        Window w;
        if (child) w.parent = parent;
        w.id = NewHandleValue();
        // The creating thread owns the window; DestroyWindow refuses any other thread.
        w.owner = GetCurrentThreadId();
        w.className = cls->second.name;
        w.proc = cls->second.info.lpfnWndProc;
        // Keeping WS_VISIBLE off until after WM_CREATE means the procedure runs before anything
        // shows. ShowWindow below sets the bit again.
        w.style = static_cast<LONG>(style & ~static_cast<DWORD>(WS_VISIBLE));  // shown after WM_CREATE
        w.exStyle = static_cast<LONG>(exStyle);
        w.rect = {x, y, x + width, y + height};
        w.title = windowName ? windowName : "";
        w.instance = instance;
        w.menu = menu;
        w.onTop = (exStyle & WS_EX_TOPMOST) != 0;
        // Only top-level windows get a backend window; a child exists only in the table.
        if (!child) w.machine = Machine().createWindow(SpecOf(w));
        // The backend has said why on standard error, once: the display is missing or
        // refused the window. A second line here would only repeat it.
        if (!child && !w.machine) return kernel::Fail(ERROR_DEVICE_NOT_CONNECTED, HWND(nullptr));
        // The class lock is counted per window and released in DestroyWindow.
        HoldClassLock(w.className);
        handle = ToHandle(w.id);
        // The window enters the table before the mutex is released. WM_CREATE below then runs
        // unlocked, so the procedure can call back into these functions with its handle.
        Windows().emplace(w.id, std::move(w));
    }

    // The structure carries the adjusted position and size, not the raw arguments: a CW_USEDEFAULT
    // width arrives as cx 640, cy 480.
    CREATESTRUCTA create = {param,  instance, menu, parent,   height, width, y, x, static_cast<LONG>(style),
                            windowName, className, exStyle};
    // A procedure returning -1 aborts creation. DestroyWindow sends WM_DESTROY and tears the
    // window down, and the caller gets null.
    if (CallProcedure(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(handle);
        return kernel::Fail(ERROR_NOT_ENOUGH_MEMORY, HWND(nullptr));
    }
    // SW_SHOW on a fresh top-level window also activates it, because everShown is still false.
    if (style & WS_VISIBLE) ShowWindow(handle, SW_SHOW);
    return handle;
}

BOOL DestroyWindow(HWND window) {
    {
        std::lock_guard<std::mutex> hold(Mutex());
        Window* w = Find(window);
        // The destroying mark makes a nested DestroyWindow, for example one from the WM_DESTROY
        // handler, fail as a bad handle. It also keeps the window from being destroyed twice while
        // the mutex is released below.
        if (!w || w->destroying) return BadWindow(FALSE);
        if (w->owner != GetCurrentThreadId()) return kernel::Fail(ERROR_ACCESS_DENIED, FALSE);
        w->destroying = true;
    }
    // WM_DESTROY is sent without the mutex so the procedure can use the window functions.
    CallProcedure(window, WM_DESTROY, 0, 0);

    // As on the desktop, the children go after their parent heard WM_DESTROY.
    std::vector<HWND> children;
    {
        std::lock_guard<std::mutex> hold(Mutex());
        // Children are collected under the lock but destroyed after releasing it, because
        // DestroyWindow takes the mutex itself. Grandchildren are reached through the recursion.
        for (const auto& [id, other] : Windows())
            if (other.parent == window && !other.destroying) children.push_back(ToHandle(id));
    }
    for (HWND child : children) DestroyWindow(child);

    std::lock_guard<std::mutex> hold(Mutex());
    // The window is looked up again because the table may have changed while unlocked. The
    // destroying mark kept every other DestroyWindow from erasing this entry.
    Window* w = Find(window);
    ThreadQueue& queue = QueueOf(w->owner);
    // Messages posted to the window are dropped from its owner's queue so they are never
    // dispatched to a dead handle.
    std::erase_if(queue.posted, [&](const MSG& m) { return m.hwnd == window; });
    // Senders waiting on this window get 0.
    std::erase_if(queue.sent, [&](const std::shared_ptr<SentCall>& call) {
        if (call->window != window) return false;
        call->done = true;
        return true;
    });
    DropMachineEvents(w->id);
    if (w->region) gdi::DeleteRegion(w->region);
    w->region = nullptr;
    if (w->machine) Machine().destroyWindow(w->machine);
    // This pairs with HoldClassLock in CreateWindowExA. The last window of a class closes the lock
    // file, so other processes no longer find it.
    ReleaseClassLock(w->className);
    if (Foreground() == window) Foreground() = nullptr;
    Windows().erase(w->id);
    // Wakes anyone waiting on the window table, such as the senders whose calls were marked done
    // above.
    Changed().notify_all();
    return TRUE;
}

BOOL IsWindow(HWND window) {
    std::lock_guard<std::mutex> hold(Mutex());
    return Find(window) ? TRUE : FALSE;
}

// ---- showing and activation ------------------------------------------------------------------------

BOOL ShowWindow(HWND window, int command) {
    // The return value is the visibility before the call, as on the desktop.
    bool wasVisible = false, activate = false;
    {
        std::lock_guard<std::mutex> hold(Mutex());
        Window* w = Find(window);
        if (!w) return BadWindow(FALSE);
        wasVisible = w->visible;
        // Every command except SW_HIDE counts as showing, including the minimize ones.
        bool show = command != SW_HIDE;
        w->visible = show;
        if (show)
            w->style |= WS_VISIBLE;
        else
            w->style &= ~WS_VISIBLE;
        // A window that becomes visible needs painting; UpdateWindow checks this mark.
        if (show && !wasVisible) w->invalid = true;
        if (w->machine) Machine().setShown(w->machine, show);
        bool activating = command != SW_HIDE && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE &&
                          command != SW_SHOWMINNOACTIVE && command != SW_MINIMIZE;
        // Activation happens only on the first show of a top-level window with an activating
        // command. everShown is set by any show, so SW_SHOWNA followed by SW_SHOW never activates.
        activate = activating && !w->everShown && w->parent == nullptr;
        if (show) w->everShown = true;
    }
    // Activate runs after the mutex is released.
    if (activate) Activate(window);
    return wasVisible ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND window) {
    bool paint = false;
    {
        std::lock_guard<std::mutex> hold(Mutex());
        Window* w = Find(window);
        if (!w) return BadWindow(FALSE);
        // WM_PAINT is sent only to a visible window marked invalid, and it is sent without the
        // lock.
        paint = w->visible && w->invalid;
    }
    if (paint) CallProcedure(window, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL BringWindowToTop(HWND window) { return IsWindow(window) ? TRUE : BadWindow(FALSE); }

HWND SetActiveWindow(HWND window) {
    // The previous foreground window is read before the handle is checked, and returned on
    // success.
    HWND previous = GetForegroundWindow();
    if (!IsWindow(window)) return BadWindow(HWND(nullptr));
    Activate(window);
    return previous;
}

BOOL SetForegroundWindow(HWND window) {
    // Unlike its neighbours, a bad handle here returns FALSE without calling BadWindow.
    if (!IsWindow(window)) return FALSE;
    Activate(window);
    return TRUE;
}

HWND GetForegroundWindow() {
    std::lock_guard<std::mutex> hold(Mutex());
    return Foreground();
}

DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId) {
    std::lock_guard<std::mutex> hold(Mutex());
    Window* w = Find(window);
    if (!w) return BadWindow(DWORD(0));
    // Every window in the table belongs to this process.
    if (processId) *processId = static_cast<DWORD>(getpid());
    return w->owner;
}

BOOL AttachThreadInput(DWORD, DWORD, BOOL) { return TRUE; }

// ---- placement ------------------------------------------------------------------------------------

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    // The new rectangle is worked out under the lock and applied by PlaceWindow after it is
    // released.
    RECT rect;
    {
        std::lock_guard<std::mutex> hold(Mutex());
        Window* w = Find(window);
        if (!w) return BadWindow(FALSE);
        // Only HWND_TOPMOST and HWND_NOTOPMOST change anything; other insertAfter values leave the
        // order as it is.
        if (!(flags & SWP_NOZORDER)) {
            if (insertAfter == HWND_TOPMOST) w->onTop = true;
            if (insertAfter == HWND_NOTOPMOST) w->onTop = false;
            if (w->machine) Machine().setOnTop(w->machine, w->onTop);
        }
        rect = w->rect;
        if (!(flags & SWP_NOMOVE)) {
            // Moving keeps the size: {10,20,110,70} moved to (0,0) gives right 110+0-10=100 and
            // bottom 70+0-20=50, so {0,0,100,50}.
            rect.right += x - rect.left;
            rect.bottom += y - rect.top;
            rect.left = x;
            rect.top = y;
        }
        if (!(flags & SWP_NOSIZE)) {
            rect.right = rect.left + (width < 0 ? 0 : width);
            rect.bottom = rect.top + (height < 0 ? 0 : height);
        }
    }
    PlaceWindow(window, rect);
    // SW_SHOWNA never activates, so SWP_SHOWWINDOW only shows.
    if (flags & SWP_SHOWWINDOW) ShowWindow(window, SW_SHOWNA);
    if (flags & SWP_HIDEWINDOW) ShowWindow(window, SW_HIDE);
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
    if (!IsWindow(window)) return BadWindow(FALSE);
    PlaceWindow(window, {x, y, x + (width < 0 ? 0 : width), y + (height < 0 ? 0 : height)});
    return TRUE;
}

// The client rectangle grows outward by the frame that FrameOf gives for these style bits; the
// menu flag plays no part.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL, DWORD exStyle) {
    if (!rect) return kernel::Fail(ERROR_INVALID_PARAMETER, FALSE);
    Frame f = FrameOf(static_cast<LONG>(style), static_cast<LONG>(exStyle));
    rect->left -= f.left;
    rect->top -= f.top;
    rect->right += f.right;
    rect->bottom += f.bottom;
    return TRUE;
}

BOOL GetWindowRect(HWND window, LPRECT rect) {
    std::lock_guard<std::mutex> hold(Mutex());
    Window* w = Find(window);
    if (!w || !rect) return BadWindow(FALSE);
    *rect = w->rect;
    // A child's rectangle is stored relative to its parent's client area, so the parent's client
    // origin on the desktop is added.
    if (Window* parent = w->parent ? Find(w->parent) : nullptr) {
        RECT origin = ClientOnDesktop(*parent);
        rect->left += origin.left;
        rect->right += origin.left;
        rect->top += origin.top;
        rect->bottom += origin.top;
    }
    return TRUE;
}

BOOL GetClientRect(HWND window, LPRECT rect) {
    std::lock_guard<std::mutex> hold(Mutex());
    Window* w = Find(window);
    if (!w || !rect) return BadWindow(FALSE);
    RECT client = ClientOnDesktop(*w);
    *rect = {0, 0, client.right - client.left, client.bottom - client.top};
    return TRUE;
}

BOOL ClientToScreen(HWND window, LPPOINT point) {
    std::lock_guard<std::mutex> hold(Mutex());
    Window* w = Find(window);
    if (!w || !point) return BadWindow(FALSE);
    RECT client = ClientOnDesktop(*w);
    point->x += client.left;
    point->y += client.top;
    return TRUE;
}

BOOL SetMenu(HWND window, HMENU menu) {
    std::lock_guard<std::mutex> hold(Mutex());
    Window* w = Find(window);
    if (!w) return BadWindow(FALSE);
    // The menu is stored only; the frame does not change.
    w->menu = menu;
    return TRUE;
}

HMENU GetMenu(HWND window) {
    std::lock_guard<std::mutex> hold(Mutex());
    Window* w = Find(window);
    return w ? w->menu : nullptr;
}

int SetWindowRgn(HWND window, HRGN region, BOOL) {
    // The window keeps a copy of its own, so the caller's region may be deleted.
    HRGN copy = nullptr;
    // A null region removes the window's region. A region that cannot be copied fails before the
    // window is touched.
    if (region != nullptr && (copy = gdi::CopyRegion(region)) == nullptr)
        return kernel::Fail(ERROR_INVALID_HANDLE, 0);
    HRGN old = nullptr;
    {
        std::lock_guard<std::mutex> hold(Mutex());
        Window* w = Find(window);
        if (!w) {
            if (copy) gdi::DeleteRegion(copy);
            return BadWindow(0);
        }
        old = w->region;
        w->region = copy;
    }
    // The old region is deleted after the mutex is released.
    if (old) gdi::DeleteRegion(old);
    return 1;
}

// ---- long values, procedures, text -------------------------------------------------------------------

LONG GetWindowLongA(HWND window, int index) {
    std::lock_guard<std::mutex> hold(Mutex());
    Window* w = Find(window);
    if (!w) return BadWindow(LONG(0));
    switch (index) {
    case GWL_STYLE: return w->style;
    case GWL_EXSTYLE: return w->exStyle;
    case GWL_ID: return w->controlId;
    default: return kernel::Fail(ERROR_INVALID_INDEX, LONG(0));
    }
}

LONG SetWindowLongA(HWND window, int index, LONG value) {
    std::lock_guard<std::mutex> hold(Mutex());
    Window* w = Find(window);
    if (!w) return BadWindow(LONG(0));
    LONG previous = 0;
    switch (index) {
    case GWL_STYLE:
        previous = w->style;
        w->style = value;
        break;
    case GWL_EXSTYLE:
        previous = w->exStyle;
        w->exStyle = value;
        break;
    case GWL_ID:
        previous = w->controlId;
        w->controlId = value;
        // A control id does not affect the frame, so this case returns before SyncMachine.
        return previous;
    default: return kernel::Fail(ERROR_INVALID_INDEX, LONG(0));
    }
    // The window keeps its rectangle; the frame, and with it the client area, follows
    // the new bits.
    SyncMachine(*w);
    return previous;
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
    // Other indexes are delegated before locking, because GetWindowLongA takes the same mutex and
    // a std::mutex cannot be locked twice by one thread.
    if (index != GWLP_WNDPROC && index != GWLP_USERDATA && index != GWLP_HINSTANCE)
        return GetWindowLongA(window, index);
    std::lock_guard<std::mutex> hold(Mutex());
    Window* w = Find(window);
    if (!w) return BadWindow(LONG_PTR(0));
    if (index == GWLP_WNDPROC) return reinterpret_cast<LONG_PTR>(w->proc);
    if (index == GWLP_HINSTANCE) return reinterpret_cast<LONG_PTR>(w->instance);
    return w->userData;
}

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
    if (index != GWLP_WNDPROC && index != GWLP_USERDATA && index != GWLP_HINSTANCE)
        return SetWindowLongA(window, index, static_cast<LONG>(value));
    std::lock_guard<std::mutex> hold(Mutex());
    Window* w = Find(window);
    if (!w) return BadWindow(LONG_PTR(0));
    LONG_PTR previous = 0;
    if (index == GWLP_WNDPROC) {
        previous = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
    } else if (index == GWLP_HINSTANCE) {
        previous = reinterpret_cast<LONG_PTR>(w->instance);
        w->instance = reinterpret_cast<HINSTANCE>(value);
    } else {
        previous = w->userData;
        w->userData = value;
    }
    return previous;
}

LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // A null procedure answers 0 instead of being called.
    return procedure ? procedure(window, message, wParam, lParam) : 0;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
    std::lock_guard<std::mutex> hold(Mutex());
    Window* w = Find(window);
    if (!w) return BadWindow(FALSE);
    // The title is kept in CP932, and the backend gets its UTF-8 form.
    w->title = text ? text : "";
    if (w->machine) Machine().setTitle(w->machine, kernel::Cp932ToUtf8(w->title).c_str());
    return TRUE;
}
