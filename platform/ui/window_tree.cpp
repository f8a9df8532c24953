// The window tree: hierarchy, geometry, visibility, moving and sizing.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "platform/ui/ui_internal.h"

namespace handset {
namespace {

// ClientRectOf subtracts this width, and DrawVerticalBar gets it through GetSystemMetrics, so the
// painted strip matches the space taken from the client area.
constexpr int32_t kScrollBarWidth = 5;

RECT& WorkAreaSlot() {
    static RECT area{0, 0, 0, 0};
    return area;
}

int32_t BorderOf(const Window& w) {
    return (w.style & WS_BORDER) ? 1 : 0;
}

// Appends a window before its children and siblings in list order, so whatever comes later in the
// result lies on top.
void CollectPaintOrder(HWND window, std::vector<HWND>* order) {
    order->push_back(window);
    for (HWND child : window->children) CollectPaintOrder(child, order);
}

// Returns the live list by reference, since SetWindowPos reorders it in place.
std::vector<HWND>& Siblings(HWND window) {
    return window->parent ? window->parent->children : TopLevelWindows();
}

}  // namespace

std::vector<HWND>& TopLevelWindows() {
    static std::vector<HWND> windows;
    return windows;
}

// The origin is always 0,0, so right and bottom are the client width and height. A 100x50 window
// with a border and a vertical bar gives 100 - 2 - 5 = 93 by 48; a window too small for its frame
// gives 0, not a negative size.
RECT ClientRectOf(const Window& w) {
    int32_t border = BorderOf(w);
    int32_t width = w.rect.right - w.rect.left - 2 * border;
    int32_t height = w.rect.bottom - w.rect.top - 2 * border;
    if (w.scrollShown[SB_VERT]) width -= kScrollBarWidth;
    if (w.scrollShown[SB_HORZ]) height -= kScrollBarWidth;
    return RECT{0, 0, std::max(width, 0), std::max(height, 0)};
}

// A child's rect is relative to its parent's client origin, so this and ClientOriginOnScreen call
// each other up the parent chain. With a bordered top-level window at 10,20, a child at 5,5 lands
// at 16,26.
RECT WindowRectOnScreen(HWND window) {
    RECT rect = window->rect;
    if (window->parent) {
        POINT origin = ClientOriginOnScreen(window->parent);
        OffsetRect(&rect, origin.x, origin.y);
    }
    return rect;
}

POINT ClientOriginOnScreen(HWND window) {
    RECT rect = WindowRectOnScreen(window);
    int32_t border = BorderOf(*window);
    return POINT{rect.left + border, rect.top + border};
}

RECT ClientRectOnScreen(HWND window) {
    RECT client = ClientRectOf(*window);
    POINT origin = ClientOriginOnScreen(window);
    OffsetRect(&client, origin.x, origin.y);
    return client;
}

// Clips by the client area of each ancestor in turn. Siblings lying on top and the WS_VISIBLE bits
// are not considered, so callers that care about visibility check IsWindowVisible first.
RECT VisibleWindowOnScreen(HWND window) {
    RECT visible = WindowRectOnScreen(window);
    for (HWND up = window->parent; up; up = up->parent) {
        RECT client = ClientRectOnScreen(up);
        if (!IntersectRect(&visible, &visible, &client)) return RECT{};
    }
    return visible;
}

RECT VisibleClientOnScreen(HWND window) {
    RECT visible = VisibleWindowOnScreen(window);
    RECT client = ClientRectOnScreen(window);
    IntersectRect(&visible, &visible, &client);
    return visible;
}

std::vector<HWND> PaintOrder() {
    std::vector<HWND> order;
    for (HWND top : TopLevelWindows()) CollectPaintOrder(top, &order);
    return order;
}

HWND TopLevelOf(HWND window) {
    while (window && window->parent) window = window->parent;
    return window;
}

bool GetWindowRect(HWND window, RECT* rect) {
    if (!LiveWindow(window) || !rect) return false;
    *rect = WindowRectOnScreen(window);
    return true;
}

bool GetClientRect(HWND window, RECT* rect) {
    if (!LiveWindow(window) || !rect) return false;
    *rect = ClientRectOf(*window);
    return true;
}

bool ClientToScreen(HWND window, POINT* point) {
    if (!LiveWindow(window) || !point) return false;
    POINT origin = ClientOriginOnScreen(window);
    point->x += origin.x;
    point->y += origin.y;
    return true;
}

bool ScreenToClient(HWND window, POINT* point) {
    if (!LiveWindow(window) || !point) return false;
    POINT origin = ClientOriginOnScreen(window);
    point->x -= origin.x;
    point->y -= origin.y;
    return true;
}

// A handle that is not live counts as the screen, with origin 0,0. The shift is returned even
// without points, x in the low 16 bits and y in the high: from origin 16,26 to the screen gives 16
// | (26 << 16).
int MapWindowPoints(HWND from, HWND to, POINT* points, uint32_t count) {
    POINT a = LiveWindow(from) ? ClientOriginOnScreen(from) : POINT{};
    POINT b = LiveWindow(to) ? ClientOriginOnScreen(to) : POINT{};
    int32_t dx = a.x - b.x, dy = a.y - b.y;
    for (uint32_t i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    return int((dx & 0xFFFF) | (dy << 16));
}

namespace {

void NotifyGeometry(HWND window, const RECT& before) {
    RECT after = window->rect;
    bool sized = (after.right - after.left) != (before.right - before.left) ||
                 (after.bottom - after.top) != (before.bottom - before.top);
    bool moved = after.left != before.left || after.top != before.top;
    if (sized) {
        RECT client = ClientRectOf(*window);
        SendMessage(window, WM_SIZE, 0,
                    MAKELPARAM(uint16_t(client.right), uint16_t(client.bottom)));
    }
    // The WM_SIZE handler may have destroyed the window, so it is checked again before its style
    // is read. The position sent is that of the client area, hence the added border.
    if (moved && LiveWindow(window)) {
        SendMessage(window, WM_MOVE, 0,
                    MAKELPARAM(uint16_t(after.left + BorderOf(*window)),
                               uint16_t(after.top + BorderOf(*window))));
    }
}

}  // namespace

bool SetWindowPos(HWND window, HWND insertAfter, int32_t x, int32_t y, int32_t width,
                  int32_t height, uint32_t flags) {
    Window* w = LiveWindow(window);
    if (!w) return false;
    bool visible = IsWindowVisible(w);
    // The old visible area must be taken before the rect changes, or the place the window leaves
    // could not be repainted.
    RECT oldScreen = visible ? VisibleWindowOnScreen(w) : RECT{};
    RECT before = w->rect;
    RECT target = before;
    if (!(flags & SWP_NOMOVE)) {
        OffsetRect(&target, x - before.left, y - before.top);
    }
    // Sizing starts from the already moved left and top, so moving and sizing combine in one call.
    // Negative sizes become 0.
    if (!(flags & SWP_NOSIZE)) {
        target.right = target.left + std::max(width, 0);
        target.bottom = target.top + std::max(height, 0);
    }
    w->rect = target;
    // Only HWND_TOP changes the order; other insertAfter values leave it alone. The end of the
    // list is painted last, so moving the window there puts it above its siblings.
    if (!(flags & SWP_NOZORDER) && insertAfter == HWND_TOP) {
        auto& siblings = Siblings(w);
        siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
        siblings.push_back(window);
    }
    if (visible && !(flags & SWP_NOREDRAW)) {
        InvalidateScreenArea(oldScreen);
        InvalidateRect(w, nullptr, true);
    }
    // Sent after the rect is stored, so handlers that ask for the geometry get the new one.
    NotifyGeometry(w, before);
    if (flags & SWP_SHOWWINDOW) ShowWindow(window, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(window, SW_HIDE);
    return true;
}

bool MoveWindow(HWND window, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint) {
    return SetWindowPos(window, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

HWND GetParent(HWND window) {
    Window* w = LiveWindow(window);
    if (!w) return nullptr;
    // A top-level window answers with its owner, so a non-null result does not prove that the
    // window is a child.
    return w->parent ? w->parent : w->owner;
}

HWND GetWindow(HWND window, int relation) {
    Window* w = LiveWindow(window);
    if (!w) return nullptr;
    if (relation == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
    if (relation == GW_OWNER) return w->owner;
    // The remaining relations follow list order, which is paint order: the next window is the one
    // painted later.
    auto& siblings = Siblings(w);
    auto it = std::find(siblings.begin(), siblings.end(), window);
    switch (relation) {
        case GW_HWNDFIRST:
            return siblings.front();
        case GW_HWNDLAST:
            return siblings.back();
        case GW_HWNDNEXT:
            return (it + 1) == siblings.end() ? nullptr : *(it + 1);
        case GW_HWNDPREV:
            return it == siblings.begin() ? nullptr : *(it - 1);
        default:
            return nullptr;
    }
}

std::vector<HWND> GetChildren(HWND window) {
    Window* w = LiveWindow(window);
    return w ? w->children : std::vector<HWND>{};
}

std::vector<HWND> GetTopLevelWindows() {
    // Returns a copy, so a caller can walk it while windows are created, destroyed or reordered.
    return TopLevelWindows();
}

// A window is not its own child, which is why callers here that mean "this window or anything
// inside it" also compare for equality.
bool IsChild(HWND parent, HWND window) {
    if (!LiveWindow(parent) || !LiveWindow(window)) return false;
    for (HWND up = window->parent; up; up = up->parent) {
        if (up == parent) return true;
    }
    return false;
}

HWND GetDlgItem(HWND parent, int id) {
    Window* w = LiveWindow(parent);
    if (!w) return nullptr;
    // Searches direct children only. If ids repeat, the first in paint order wins, so raising a
    // child can change the answer.
    for (HWND child : w->children) {
        if (child->id == id) return child;
    }
    return nullptr;
}

int GetDlgCtrlID(HWND window) {
    Window* w = LiveWindow(window);
    return w ? w->id : 0;
}

// A null class or title matches anything. Class names ignore case and titles must match exactly;
// among several matches, the lowest in the stacking order is returned.
HWND FindWindow(const char* className, const char* title) {
    for (HWND top : TopLevelWindows()) {
        if (className && strcasecmp(top->windowClass->name.c_str(), className) != 0) continue;
        if (title && top->text != title) continue;
        return top;
    }
    return nullptr;
}

bool ShowWindow(HWND window, int command) {
    Window* w = LiveWindow(window);
    if (!w) return false;
    bool wasVisible = (w->style & WS_VISIBLE) != 0;
    bool show = command != SW_HIDE;
    if (show != wasVisible) {
        // Invalidated while the window still counts as visible; showing instead invalidates after
        // the style bit is set.
        if (!show) InvalidateScreenArea(VisibleWindowOnScreen(w));
        SendMessage(w, WM_SHOWWINDOW, show ? 1 : 0, 0);
        // The WM_SHOWWINDOW handler may destroy the window, and the style must not be touched
        // then. That handler still sees the old visibility bit.
        if (!LiveWindow(w)) return wasVisible;
        w->style = show ? (w->style | WS_VISIBLE) : (w->style & ~WS_VISIBLE);
        if (show) InvalidateRect(w, nullptr, true);
    }
    // Stands outside the change check, so showing an already visible top-level window still
    // activates it, unless the command or the extended style forbids it.
    bool activates = show && !w->parent && !(w->exStyle & WS_EX_NOACTIVATE) &&
                     command != SW_SHOWNA && command != SW_SHOWNOACTIVATE;
    if (activates) SetActiveWindow(w);
    // Focus must not stay inside a hidden window; it passes to the parent, or to none for a
    // top-level window.
    if (!show && (GetFocus() == w || IsChild(w, GetFocus()))) SetFocus(w->parent);
    if (!show && !w->parent && GetActiveWindow() == w) {
        // The slot is emptied first, so if the search from the topmost window down finds no other
        // visible one, GetActiveWindow is null and the shell is told that nothing is active.
        ActiveWindowSlot() = nullptr;
        auto& tops = TopLevelWindows();
        for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
            if (*it != w && ((*it)->style & WS_VISIBLE)) {
                SetActiveWindow(*it);
                break;
            }
        }
        if (!GetActiveWindow()) NotifyShell(HSHELL_WINDOWACTIVATED, nullptr);
    }
    return wasVisible;
}

bool IsWindowVisible(HWND window) {
    if (!LiveWindow(window)) return false;
    // Each ancestor must have WS_VISIBLE too: a child keeps its own bit while a hidden parent
    // keeps it off the screen.
    for (HWND w = window; w; w = w->parent) {
        if (!(w->style & WS_VISIBLE)) return false;
    }
    return true;
}

bool EnableWindow(HWND window, bool enable) {
    Window* w = LiveWindow(window);
    if (!w) return false;
    bool wasDisabled = (w->style & WS_DISABLED) != 0;
    // Both sides are true when disabling a disabled window, both false when enabling an enabled
    // one; either way there is no message and no repaint.
    if (wasDisabled == !enable) return wasDisabled;
    w->style = enable ? (w->style & ~WS_DISABLED) : (w->style | WS_DISABLED);
    if (!enable && (GetFocus() == w || IsChild(w, GetFocus()))) SetFocus(nullptr);
    SendMessage(w, WM_ENABLE, enable ? 1 : 0, 0);
    InvalidateRect(w, nullptr, true);
    return wasDisabled;
}

bool IsWindowEnabled(HWND window) {
    Window* w = LiveWindow(window);
    return w && !(w->style & WS_DISABLED);
}

bool BringWindowToTop(HWND window) {
    // The zeros are ignored because of the two flags; only the stacking order changes, and the
    // window is neither shown nor activated.
    return SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

int GetSystemMetrics(int index) {
    Surface* screen = ActiveScreenSurface();
    switch (index) {
        case SM_CXSCREEN:
            return screen->width;
        case SM_CYSCREEN:
            return screen->height;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
            return kScrollBarWidth;
        default:
            return 0;
    }
}

RECT GetWorkArea() {
    RECT area = WorkAreaSlot();
    // Until a work area is set, the whole screen serves. The fallback is not stored, so it follows
    // the current screen size, and setting an empty area brings it back.
    if (IsRectEmpty(&area)) {
        Surface* screen = ActiveScreenSurface();
        area = RECT{0, 0, screen->width, screen->height};
    }
    return area;
}

void SetWorkArea(const RECT& area) {
    WorkAreaSlot() = area;
}

}  // namespace handset
