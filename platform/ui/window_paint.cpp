// Invalidation and painting. Drawing has one clip rectangle, so overlap is handled by order:
// whatever is invalidated is repainted together with everything drawn above it, lower windows
// first, parents before their children.
#include <algorithm>

#include "platform/ui/ui_internal.h"

namespace handset {
namespace {

RECT& DesktopUpdate() {
    static RECT update{};
    return update;
}

void AddUpdate(Window* w, const RECT& clientArea, bool erase) {
    if (!w->redraw || IsRectEmpty(&clientArea)) return;
    if (w->hasUpdate) {
        UnionRect(&w->update, &w->update, &clientArea);
        w->eraseUpdate = w->eraseUpdate || erase;
    } else {
        w->update = clientArea;
        w->hasUpdate = true;
        w->eraseUpdate = erase;
    }
}

// Marks the part of a window that lies in the screen area (its frame counts as client).
void MarkScreenPart(HWND window, const RECT& screenArea, bool erase) {
    RECT visible = VisibleWindowOnScreen(window);
    RECT part;
    if (!IntersectRect(&part, &visible, &screenArea)) return;
    POINT origin = ClientOriginOnScreen(window);
    OffsetRect(&part, -origin.x, -origin.y);
    RECT client = ClientRectOf(*window);
    if (!IntersectRect(&part, &part, &client)) part = RECT{0, 0, 1, 1};  // frame only
    AddUpdate(window, part, erase);
}

void PaintDesktop() {
    RECT& update = DesktopUpdate();
    if (IsRectEmpty(&update)) return;
    HDC dc = GetDC(nullptr);
    FillRect(dc, &update, GetSysColorBrush(COLOR_BACKGROUND));
    ReleaseDC(nullptr, dc);
    SetRectEmpty(&update);
}

}  // namespace

bool InvalidateRect(HWND window, const RECT* rect, bool erase) {
    if (!window) {
        Surface* screen = ActiveScreenSurface();
        InvalidateScreenArea(RECT{0, 0, screen->width, screen->height});
        return true;
    }
    Window* w = LiveWindow(window);
    if (!w) return false;
    if (!IsWindowVisible(w)) return true;
    RECT area = ClientRectOf(*w);
    if (rect && !IntersectRect(&area, &area, rect)) return true;
    AddUpdate(w, area, erase);
    POINT origin = ClientOriginOnScreen(w);
    RECT screenArea = area;
    OffsetRect(&screenArea, origin.x, origin.y);
    std::vector<HWND> order = PaintOrder();
    auto it = std::find(order.begin(), order.end(), window);
    for (++it; it != order.end(); ++it) {
        if (IsWindowVisible(*it)) MarkScreenPart(*it, screenArea, true);
    }
    return true;
}

void InvalidateScreenArea(const RECT& screenArea) {
    if (IsRectEmpty(&screenArea)) return;
    UnionRect(&DesktopUpdate(), &DesktopUpdate(), &screenArea);
    for (HWND window : PaintOrder()) {
        if (IsWindowVisible(window)) MarkScreenPart(window, screenArea, true);
    }
}

bool ValidateRect(HWND window, const RECT* rect) {
    Window* w = LiveWindow(window);
    if (!w) return false;
    RECT remaining;
    // Only a rectangle that covers the update area can validate it with one clip rectangle.
    if (!rect || (UnionRect(&remaining, &w->update, rect) && remaining == *rect)) {
        w->hasUpdate = false;
        w->eraseUpdate = false;
    }
    return true;
}

bool GetUpdateRect(HWND window, RECT* rect, bool) {
    Window* w = LiveWindow(window);
    if (!w) return false;
    if (rect) *rect = w->hasUpdate ? w->update : RECT{};
    return w->hasUpdate;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    Window* w = LiveWindow(window);
    if (!w || !paint) return nullptr;
    // The desktop lies under every window, so what it still owes is drawn before any window:
    // a window painted at once (UpdateWindow) would otherwise be covered by it afterwards.
    PaintDesktop();
    RECT client = ClientRectOf(*w);
    RECT area = w->hasUpdate ? w->update : RECT{};
    IntersectRect(&area, &area, &client);
    bool erase = w->eraseUpdate;
    w->hasUpdate = false;
    w->eraseUpdate = false;
    RECT clip = area;
    POINT origin = ClientOriginOnScreen(w);
    OffsetRect(&clip, origin.x, origin.y);
    RECT visible = VisibleClientOnScreen(w);
    IntersectRect(&clip, &clip, &visible);
    paint->hdc = CreateWindowDC(w, clip);
    paint->paint = area;
    paint->erase = erase;
    if (erase && !IsRectEmpty(&area)) {
        paint->erase = SendMessage(w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0) == 0;
    }
    return paint->hdc;
}

bool EndPaint(HWND window, const PAINTSTRUCT* paint) {
    if (!paint) return false;
    if (LiveWindow(window)) DrawNonClient(window);
    ReleaseDC(window, paint->hdc);
    return true;
}

bool NextPaintMessage(MSG* message) {
    PaintDesktop();
    for (HWND window : PaintOrder()) {
        if (!window->hasUpdate) continue;
        if (!IsWindowVisible(window)) {
            window->hasUpdate = false;
            continue;
        }
        *message = MSG{window, WM_PAINT, 0, 0};
        return true;
    }
    return false;
}

bool UpdateWindow(HWND window) {
    Window* w = LiveWindow(window);
    if (!w) return false;
    std::vector<HWND> order = PaintOrder();
    auto it = std::find(order.begin(), order.end(), window);
    for (; it != order.end(); ++it) {
        if (*it != window && !IsChild(window, *it)) break;
        if (LiveWindow(*it) && (*it)->hasUpdate && IsWindowVisible(*it)) {
            MSG paint{*it, WM_PAINT, 0, 0};
            DispatchMessage(&paint);
        }
    }
    MarkScreenDirty();
    return true;
}

void UpdateAllWindows() {
    MSG paint;
    // Bounded: a window that keeps invalidating itself must not hang the loop.
    for (int guard = 0; guard < 10000 && NextPaintMessage(&paint); ++guard) {
        DispatchMessage(&paint);
    }
}

}  // namespace handset
