// Windows: creation and destruction, send and post, the default procedure, window values,
// properties and text.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/ui/ui_internal.h"

namespace handset {
namespace {

// Live windows and their threads; guarded because PostMessage may come from any thread.
std::mutex& LiveMutex() {
    // A function-local static is built on first use, so windows do not depend on the
    // initialization order of other source files.
    static std::mutex mutex;
    return mutex;
}
std::unordered_map<Window*, ThreadId>& LiveWindows() {
    // Looking up a handle compares the pointer without reading through it, so a handle whose
    // window has been deleted can still be checked. The thread is kept here so that PostMessage
    // need not touch the Window either.
    static std::unordered_map<Window*, ThreadId> live;
    return live;
}

// A default x takes the whole work area and ignores the other three values. A default width or
// height alone takes the work area's size but still counts from x or y: with an area 240 wide and
// x at 20, the right edge is 260.
RECT DefaultTopLevelRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    RECT area = GetWorkArea();
    if (x == CW_USEDEFAULT) {
        return area;
    }
    if (width == CW_USEDEFAULT) width = area.right - area.left;
    if (height == CW_USEDEFAULT) height = area.bottom - area.top;
    return RECT{x, y, x + width, y + height};
}

// For a child, a default x zeroes y as well, and a default width zeroes height as well, so such a
// child starts empty.
RECT InitialRect(HWND parent, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!parent) return DefaultTopLevelRect(x, y, width, height);
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) width = height = 0;
    return RECT{x, y, x + width, y + height};
}

// Sibling lists run from bottom to top, so a new window starts above its siblings.
void Link(HWND window, HWND parent) {
    if (parent) {
        parent->children.push_back(window);
    } else {
        TopLevelWindows().push_back(window);
    }
}

void Unlink(HWND window) {
    auto& siblings = window->parent ? window->parent->children : TopLevelWindows();
    siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
}

// Sends the client size, then the client origin relative to the parent's client area, or to the
// screen for a top-level window. With the parent's origin at 10, 30 and the child's at 15, 50,
// WM_MOVE carries 5, 20. Coordinates are cut to 16 bits, so -5 travels as 0xFFFB and must be read
// back as signed.
void SendInitialGeometry(HWND window) {
    RECT client = ClientRectOf(*window);
    SendMessage(window, WM_SIZE, 0, MAKELPARAM(uint16_t(client.right), uint16_t(client.bottom)));
    POINT origin = ClientOriginOnScreen(window);
    if (window->parent) {
        POINT parentOrigin = ClientOriginOnScreen(window->parent);
        origin.x -= parentOrigin.x;
        origin.y -= parentOrigin.y;
    }
    SendMessage(window, WM_MOVE, 0, MAKELPARAM(uint16_t(origin.x), uint16_t(origin.y)));
}

// A window gets WM_DESTROY before its children do, while they still exist, but the children are
// deleted first. The caller must pass a live window, which is gone on return.
void DestroyTree(HWND window) {
    // Set before the message goes out, so a handler that calls DestroyWindow on this window gets
    // false instead of deleting it a second time.
    window->destroying = true;
    SendMessage(window, WM_DESTROY, 0, 0);
    // Works on a copy because each destroyed child unlinks itself from window->children. The live
    // check then skips children that another child's handler has already destroyed.
    std::vector<HWND> children = window->children;
    for (HWND child : children) {
        if (LiveWindow(child)) DestroyTree(child);
    }
    RemoveWindowTimers(window);
    ForgetWindowFocus(window);
    {
        // The lock covers just the erase. The mutex is not recursive and LiveWindow takes it, so
        // holding it while a window procedure runs would deadlock.
        std::lock_guard lock(LiveMutex());
        LiveWindows().erase(window);
    }
    // Needs window->parent to find the right list, so it must come before the delete.
    Unlink(window);
    delete window;
}

}  // namespace

// The answer holds only for the moment: a message handler may destroy the window, so code that
// goes on using it after a send must ask again.
Window* LiveWindow(HWND window) {
    if (!window) return nullptr;
    std::lock_guard lock(LiveMutex());
    return LiveWindows().count(window) ? window : nullptr;
}

HWND CreateWindowEx(uint32_t exStyle, const char* className, const char* text, uint32_t style,
                    int32_t x, int32_t y, int32_t width, int32_t height, HWND parent,
                    HMENU menuOrId, HINSTANCE instance, void* createParam) {
    auto windowClass = FindWindowClass(className);
    // Refuses an unknown class, a parent that is no longer live, and a child style without a
    // parent, all before anything is allocated.
    if (!windowClass || (parent && !LiveWindow(parent)) || ((style & WS_CHILD) && !parent)) {
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    auto* window = new Window;
    window->windowClass = windowClass;
    window->proc = windowClass->info.windowProc;
    window->text = text ? text : "";
    window->style = style;
    window->exStyle = exStyle;
    // The parent argument becomes the parent of a WS_CHILD window but the owner of a top-level
    // one, never both. Position and id follow the same split, so an owned dialog is placed in
    // screen coordinates and has id 0.
    window->parent = (style & WS_CHILD) ? parent : nullptr;
    window->owner = (style & WS_CHILD) ? nullptr : parent;
    window->rect = InitialRect(window->parent, x, y, width, height);
    window->id = (style & WS_CHILD) ? int(reinterpret_cast<uintptr_t>(menuOrId)) : 0;
    window->instance = instance;
    window->thread = CurrentThreadId();
    {
        std::lock_guard lock(LiveMutex());
        // Must precede WM_CREATE, since SendMessage drops messages for windows missing from this
        // table.
        LiveWindows().emplace(window, window->thread);
    }
    Link(window, window->parent);

    // Lives on the stack and points into the window's text, so a WM_CREATE handler must copy
    // whatever it wants to keep.
    CREATESTRUCT create;
    create.createParams = createParam;
    create.instance = instance;
    create.menu = menuOrId;
    create.parent = parent;
    create.x = window->rect.left;
    create.y = window->rect.top;
    create.cx = window->rect.right - window->rect.left;
    create.cy = window->rect.bottom - window->rect.top;
    create.style = style;
    create.name = window->text.c_str();
    create.className = windowClass->name.c_str();
    create.exStyle = exStyle;
    // Only -1 refuses creation; other results, including the 0 of a handler that ignores the
    // message, let it continue.
    if (SendMessage(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyTree(window);
        return nullptr;
    }
    // The handler may have destroyed its own window, leaving this pointer dangling. The same check
    // follows the size and move messages.
    if (!LiveWindow(window)) return nullptr;
    SendInitialGeometry(window);
    if (!LiveWindow(window)) return nullptr;
    if (style & WS_VISIBLE) {
        // The bit is cleared so that ShowWindow starts from a hidden window and performs the
        // change itself.
        window->style &= ~WS_VISIBLE;
        ShowWindow(window, SW_SHOW);
    }
    // Showing can run handlers too, so the result is null if the window did not survive.
    return LiveWindow(window);
}

HWND CreateWindow(const char* className, const char* text, uint32_t style, int32_t x, int32_t y,
                  int32_t width, int32_t height, HWND parent, HMENU menuOrId, HINSTANCE instance,
                  void* createParam) {
    return CreateWindowEx(0, className, text, style, x, y, width, height, parent, menuOrId,
                          instance, createParam);
}

// Returns false for a dead handle or a window already being destroyed. The screen area is
// invalidated first, while the window's geometry can still be read.
bool DestroyWindow(HWND window) {
    Window* w = LiveWindow(window);
    if (!w || w->destroying) return false;
    if (IsWindowVisible(w)) InvalidateScreenArea(VisibleWindowOnScreen(w));
    // Owned top-level windows (dialogs over it) go first.
    for (HWND top : std::vector<HWND>(TopLevelWindows())) {
        // The loop runs over a copy, since each destruction changes the real list. The live check
        // must come before top->owner is read, because an earlier pass may have deleted that
        // window.
        if (LiveWindow(top) && top->owner == w) DestroyWindow(top);
    }
    // Asked before DestroyTree, while w still names an existing window.
    bool wasActive = ActiveWindowSlot() == w;
    DestroyTree(w);
    if (wasActive) {
        ActiveWindowSlot() = nullptr;
        auto& tops = TopLevelWindows();
        // Walks from the top down and activates the first visible window that accepts activation.
        // If none does, the shell is told that no window is active.
        for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
            if (((*it)->style & WS_VISIBLE) && !((*it)->exStyle & WS_EX_NOACTIVATE)) {
                SetActiveWindow(*it);
                break;
            }
        }
        if (!GetActiveWindow()) NotifyShell(HSHELL_WINDOWACTIVATED, nullptr);
    }
    return true;
}

bool IsWindow(HWND window) {
    return LiveWindow(window) != nullptr;
}

// Calls the procedure directly on the caller's thread, with the lock already released. A dead
// window gives 0, which callers cannot tell from a handler's own 0.
LRESULT SendMessage(HWND window, uint32_t code, WPARAM wParam, LPARAM lParam) {
    Window* w = LiveWindow(window);
    if (!w || !w->proc) return 0;
    return w->proc(w, code, wParam, lParam);
}

// Reads only the table, not the Window, so it can be called from any thread. The lock is released
// before the message is queued.
bool PostMessage(HWND window, uint32_t code, WPARAM wParam, LPARAM lParam) {
    ThreadId thread = 0;
    {
        std::lock_guard lock(LiveMutex());
        auto it = LiveWindows().find(window);
        if (it == LiveWindows().end()) return false;
        thread = it->second;
    }
    return PostMessageToQueue(thread, Message{window, code, wParam, lParam});
}

// Lets a replacement procedure pass messages on to the one that SetWindowLongPtr returned when it
// was installed.
LRESULT CallWindowProc(WNDPROC proc, HWND window, uint32_t code, WPARAM wParam, LPARAM lParam) {
    if (!proc || !LiveWindow(window)) return 0;
    return proc(window, code, wParam, lParam);
}

namespace {

// size includes the terminator, the result does not: "Settings" with size 5 stores "Sett" and
// returns 4.
LRESULT CopyText(const Window& w, WPARAM size, LPARAM buffer) {
    char* out = reinterpret_cast<char*>(buffer);
    if (!out || size == 0) return 0;
    size_t n = std::min<size_t>(w.text.size(), size - 1);
    std::memcpy(out, w.text.data(), n);
    out[n] = '\0';
    return LRESULT(n);
}

// Returns 1 if the background was filled, and 0 if the class has no brush and the pixels were left
// alone.
LRESULT EraseBackground(HWND window, HDC dc) {
    HBRUSH background = window->windowClass->info.background;
    if (!background) return 0;
    RECT client;
    GetClientRect(window, &client);
    FillRect(dc, &client, background);
    return 1;
}

LRESULT PaintNothing(HWND window) {
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    EndPaint(window, &paint);
    return 0;
}

}  // namespace

LRESULT DefWindowProc(HWND window, uint32_t code, WPARAM wParam, LPARAM lParam) {
    Window* w = LiveWindow(window);
    if (!w) return 0;
    switch (code) {
        case WM_SETTEXT: {
            std::string text = lParam ? reinterpret_cast<const char*>(lParam) : "";
            // Setting the same text counts as success but spares the shell a notification.
            if (text == w->text) return 1;
            w->text = std::move(text);
            if (!w->parent) NotifyShell(HSHELL_REDRAW, w);  // the title bar may show it
            return 1;
        }
        case WM_GETTEXT:
            return CopyText(*w, wParam, lParam);
        case WM_GETTEXTLENGTH:
            return LRESULT(w->text.size());
        case WM_ERASEBKGND:
            return EraseBackground(w, reinterpret_cast<HDC>(wParam));
        case WM_PAINT:
            return PaintNothing(w);
        case WM_SETFONT:
            w->font = reinterpret_cast<HFONT>(wParam);
            // The low word of lParam says whether the sender wants a repaint with the new font.
            if (LOWORD(uintptr_t(lParam))) InvalidateRect(w, nullptr, true);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(w->font);
        case WM_SETREDRAW:
            w->redraw = wParam != 0;
            // Switching drawing back on repaints the whole client area; switching it off only
            // stores the flag.
            if (w->redraw) InvalidateRect(w, nullptr, true);
            return 0;
        case WM_CLOSE:
            // A procedure that wants to keep its window must handle WM_CLOSE itself. After this
            // call w may be deleted, so it is not touched again.
            DestroyWindow(w);
            return 0;
        case WM_ACTIVATE:
            // Takes the focus only if neither the window nor one of its descendants has it, so a
            // focused control keeps it.
            if (LOWORD(wParam) != WA_INACTIVE && !IsChild(w, GetFocus()) && GetFocus() != w) {
                SetFocus(w);
            }
            return 0;
        default:
            return 0;
    }
}

intptr_t GetWindowLongPtr(HWND window, int index) {
    Window* w = LiveWindow(window);
    if (!w) return 0;
    switch (index) {
        case GWL_WNDPROC:
            return reinterpret_cast<intptr_t>(w->proc);
        case GWL_ID:
            return w->id;
        case GWL_STYLE:
            return intptr_t(w->style);
        case GWL_EXSTYLE:
            return intptr_t(w->exStyle);
        default: {
            auto it = w->values.find(index);
            return it == w->values.end() ? 0 : it->second;
        }
    }
}

// Only stores the value: a new style is neither painted nor announced by message. The result 0 can
// mean a dead window, a refused null procedure or a previous value of 0.
intptr_t SetWindowLongPtr(HWND window, int index, intptr_t value) {
    Window* w = LiveWindow(window);
    if (!w) return 0;
    intptr_t previous = GetWindowLongPtr(window, index);
    switch (index) {
        case GWL_WNDPROC:
            if (!value) return 0;  // a window always has a procedure
            w->proc = reinterpret_cast<WNDPROC>(value);
            break;
        case GWL_ID:
            w->id = int(value);
            break;
        case GWL_STYLE:
            w->style = uint32_t(value);
            break;
        case GWL_EXSTYLE:
            w->exStyle = uint32_t(value);
            break;
        default:
            w->values[index] = value;
            break;
    }
    return previous;
}

// Only the pointer is stored. Replacing it or destroying the window does not free what it points
// to, so that stays with the caller.
bool SetProp(HWND window, const char* name, void* value) {
    Window* w = LiveWindow(window);
    if (!w || !name) return false;
    w->properties[name] = value;
    return true;
}

void* GetProp(HWND window, const char* name) {
    Window* w = LiveWindow(window);
    if (!w || !name) return nullptr;
    auto it = w->properties.find(name);
    return it == w->properties.end() ? nullptr : it->second;
}

// Hands the pointer back so that the caller can release what it refers to.
void* RemoveProp(HWND window, const char* name) {
    Window* w = LiveWindow(window);
    if (!w || !name) return nullptr;
    auto it = w->properties.find(name);
    if (it == w->properties.end()) return nullptr;
    void* value = it->second;
    w->properties.erase(it);
    return value;
}

bool SetWindowText(HWND window, const char* text) {
    if (!LiveWindow(window)) return false;
    // Goes through the window's procedure, so a control can intercept the text; a null text is
    // sent as an empty one.
    return SendMessage(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) != 0;
}

int GetWindowTextLength(HWND window) {
    return int(SendMessage(window, WM_GETTEXTLENGTH, 0, 0));
}

int GetWindowText(HWND window, char* buffer, int bufferSize) {
    if (!buffer || bufferSize <= 0) return 0;
    // Terminated up front, so the buffer holds a valid empty string even if the window is gone or
    // its procedure writes nothing.
    buffer[0] = '\0';
    return int(
        SendMessage(window, WM_GETTEXT, WPARAM(bufferSize), reinterpret_cast<LPARAM>(buffer)));
}

std::string GetWindowText(HWND window) {
    int length = GetWindowTextLength(window);
    if (length <= 0) return {};
    // One extra byte holds the terminator, so a length of 8 needs 9 bytes. The string is then cut
    // to what was actually copied, because a procedure may answer the two messages differently.
    std::string text(size_t(length) + 1, '\0');
    int got = GetWindowText(window, text.data(), length + 1);
    text.resize(size_t(std::max(got, 0)));
    return text;
}

}  // namespace handset
