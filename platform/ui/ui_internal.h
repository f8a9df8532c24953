// The window system's own records behind the opaque handles. Not for programs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/thread.h"
#include "platform/kernel/types.h"
#include "platform/ui/display.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"

namespace handset {

struct Icon {
    HBITMAP bitmap = nullptr;
    COLORREF transparent = 0;
};

struct DeviceContext {
    Surface* target = nullptr;
    Surface own;   // a memory context's surface while no bitmap is selected
    POINT origin;  // where the context's 0, 0 lies on the target
    RECT clip;     // on the target; drawing never leaves it
    HWND window = nullptr;
    bool memory = false;
    bool onScreen = false;
    HFONT font = nullptr;
    HPEN pen = nullptr;
    HBRUSH brush = nullptr;
    HBITMAP bitmap = nullptr;
    COLORREF textColour = RGB(0, 0, 0);
    COLORREF bkColour = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    POINT position;
};

struct WindowClass {
    WNDCLASS info;
    std::string name;
};

struct Window {
    std::shared_ptr<WindowClass> windowClass;
    WNDPROC proc = nullptr;
    std::string text;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    RECT rect;  // in the parent's client coordinates (the screen's for a top-level window)
    HWND parent = nullptr;
    HWND owner = nullptr;
    std::vector<HWND> children;  // bottom to top
    int id = 0;
    HINSTANCE instance = nullptr;
    std::map<std::string, void*> properties;
    std::map<int, intptr_t> values;  // GWL_USERDATA and the free slots
    bool hasUpdate = false;
    bool eraseUpdate = false;
    RECT update;  // client coordinates
    bool redraw = true;
    HFONT font = nullptr;
    SCROLLINFO scroll[2];
    bool scrollShown[2] = {false, false};
    ThreadId thread = 0;
    bool destroying = false;
};

// Window tree helpers shared by the window system's files.
std::vector<HWND>& TopLevelWindows();  // bottom to top
HWND& FocusWindowSlot();
HWND& ActiveWindowSlot();
std::shared_ptr<WindowClass> FindWindowClass(const char* name);
Window* LiveWindow(HWND window);  // none for a handle that is not a live window
POINT ClientOriginOnScreen(HWND window);
RECT WindowRectOnScreen(HWND window);
RECT ClientRectOnScreen(HWND window);
RECT VisibleClientOnScreen(HWND window);  // client area clipped by the ancestors
RECT VisibleWindowOnScreen(HWND window);
RECT ClientRectOf(const Window& window);  // origin 0, 0
std::vector<HWND> PaintOrder();           // every window, parents before children, bottom first
HWND TopLevelOf(HWND window);
void InvalidateScreenArea(const RECT& screenArea);
void MarkScreenDirty();
void DrawNonClient(HWND window);

// Device contexts. A window context with no window draws in screen coordinates.
HDC CreateWindowDC(HWND window, const RECT& clipOnScreen);
HFONT SystemFont();
Surface* ActiveScreenSurface();  // the opened screen, else the unseen default surface

// Timers and the idle work of the message loop.
bool NextDueTimer(MSG* message, uint32_t* waitMs);
void RemoveWindowTimers(HWND window);
bool NextPaintMessage(MSG* message);
void ForgetWindowFocus(HWND window);
// Tells the shell's hook windows (WM_HANDSET_SHELLNOTIFY).
void NotifyShell(WPARAM what, HWND window);
bool RunPendingCall(const MSG& message);
DisplayDriver* CurrentDisplayDriver();

}  // namespace handset
