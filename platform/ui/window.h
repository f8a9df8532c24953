// Windows and messages: classes, windows, window procedures (replaceable and chainable),
// send and post, the message loop, focus and activation, invalidation and painting, timers.
//
// The window system is single-threaded per program: every call below except PostMessage
// belongs on the thread that created the windows (the user-interface thread). Window messages
// travel in that thread's handset message queue (platform/kernel/thread.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel/thread.h"
#include "platform/ui/ui_types.h"

namespace handset {

using MSG = Message;  // Message::window holds the HWND; see MessageWindow()
inline HWND MessageWindow(const MSG& message) {
    return static_cast<HWND>(message.window);
}

using WNDPROC = LRESULT (*)(HWND, uint32_t, WPARAM, LPARAM);

// ---- Message codes ----
inline constexpr uint32_t WM_NULL = 0x0000;
inline constexpr uint32_t WM_CREATE = 0x0001;  // lParam: const CREATESTRUCT*; -1 refuses
inline constexpr uint32_t WM_DESTROY = 0x0002;
inline constexpr uint32_t WM_MOVE = 0x0003;       // lParam: client origin x, y (in the parent)
inline constexpr uint32_t WM_SIZE = 0x0005;       // lParam: client width, height
inline constexpr uint32_t WM_ACTIVATE = 0x0006;   // LOWORD(wParam): WA_*; lParam: the other window
inline constexpr uint32_t WM_SETFOCUS = 0x0007;   // wParam: window that lost the focus
inline constexpr uint32_t WM_KILLFOCUS = 0x0008;  // wParam: window that gets the focus
inline constexpr uint32_t WM_ENABLE = 0x000A;
inline constexpr uint32_t WM_SETREDRAW = 0x000B;
inline constexpr uint32_t WM_SETTEXT = 0x000C;  // lParam: const char* (UTF-8)
inline constexpr uint32_t WM_GETTEXT = 0x000D;  // wParam: buffer size, lParam: char*
inline constexpr uint32_t WM_GETTEXTLENGTH = 0x000E;
inline constexpr uint32_t WM_PAINT = 0x000F;
inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_QUIT = kQuitMessage;     // 0x0012
inline constexpr uint32_t WM_ERASEBKGND = 0x0014;     // wParam: HDC; answer non-zero when erased
inline constexpr uint32_t WM_SHOWWINDOW = 0x0018;     // wParam: shown (1) or hidden (0)
inline constexpr uint32_t WM_SETTINGCHANGE = 0x001A;  // wParam: what changed (e.g. 0x3002)
inline constexpr uint32_t WM_DRAWITEM = 0x002B;       // wParam: control id; lParam: DRAWITEMSTRUCT*
inline constexpr uint32_t WM_MEASUREITEM = 0x002C;    // lParam: MEASUREITEMSTRUCT*
inline constexpr uint32_t WM_SETFONT = 0x0030;        // wParam: HFONT; LOWORD(lParam): redraw
inline constexpr uint32_t WM_GETFONT = 0x0031;
inline constexpr uint32_t WM_NOTIFY = 0x004E;  // wParam: control id; lParam: NMHDR*
inline constexpr uint32_t WM_GETDLGCODE = 0x0087;
inline constexpr uint32_t WM_KEYDOWN = 0x0100;  // wParam: virtual key
inline constexpr uint32_t WM_KEYUP = 0x0101;
inline constexpr uint32_t WM_CHAR = 0x0102;  // wParam: character (from TranslateMessage)
inline constexpr uint32_t WM_INITDIALOG = 0x0110;
inline constexpr uint32_t WM_COMMAND = kCommandMessage;  // 0x0111: LOWORD(wParam) id,
                                                         // HIWORD(wParam) notification,
                                                         // lParam control window
inline constexpr uint32_t WM_TIMER = 0x0113;             // wParam: timer id
inline constexpr uint32_t WM_HSCROLL = 0x0114;
inline constexpr uint32_t WM_VSCROLL = 0x0115;
inline constexpr uint32_t WM_USER = 0x0400;
// Private to the window system and the screen front-ends (a call to run on the UI thread).
inline constexpr uint32_t WM_HANDSET_CALL = 0x7F00;
// Sent to the shell's hook windows: wParam HSHELL_*, lParam the window concerned.
inline constexpr uint32_t WM_HANDSET_SHELLNOTIFY = 0x7F01;
inline constexpr WPARAM HSHELL_REDRAW = 6;           // a top-level window's text changed
inline constexpr WPARAM HSHELL_WINDOWACTIVATED = 4;  // the active window changed (may be none)

inline constexpr uint32_t SETTINGCHANGE_RESET = 0x3002;

// WM_ACTIVATE states.
inline constexpr uint16_t WA_INACTIVE = 0;
inline constexpr uint16_t WA_ACTIVE = 1;
inline constexpr uint16_t WA_CLICKACTIVE = 2;

// WM_GETDLGCODE answers.
inline constexpr LRESULT DLGC_WANTARROWS = 0x0001;
inline constexpr LRESULT DLGC_WANTTAB = 0x0002;
inline constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
inline constexpr LRESULT DLGC_WANTCHARS = 0x0080;

// ---- Virtual keys (the handset's keys are F1/F2 soft keys, arrows, action, back) ----
inline constexpr uint32_t VK_BACK = 0x08;
inline constexpr uint32_t VK_TAB = 0x09;
inline constexpr uint32_t VK_RETURN = 0x0D;  // the action key
inline constexpr uint32_t VK_ESCAPE = 0x1B;  // the back key
inline constexpr uint32_t VK_SPACE = 0x20;
inline constexpr uint32_t VK_PRIOR = 0x21;
inline constexpr uint32_t VK_NEXT = 0x22;
inline constexpr uint32_t VK_END = 0x23;
inline constexpr uint32_t VK_HOME = 0x24;
inline constexpr uint32_t VK_LEFT = 0x25;
inline constexpr uint32_t VK_UP = 0x26;
inline constexpr uint32_t VK_RIGHT = 0x27;
inline constexpr uint32_t VK_DOWN = 0x28;
inline constexpr uint32_t VK_DELETE = 0x2E;
inline constexpr uint32_t VK_F1 = 0x70;  // left soft key
inline constexpr uint32_t VK_F2 = 0x71;  // right soft key
inline constexpr uint32_t VK_TSOFT1 = VK_F1;
inline constexpr uint32_t VK_TSOFT2 = VK_F2;
// '0'..'9' and 'A'..'Z' are their ASCII codes.

// ---- Styles ----
inline constexpr uint32_t WS_OVERLAPPED = 0x00000000;
inline constexpr uint32_t WS_POPUP = 0x80000000;
inline constexpr uint32_t WS_CHILD = 0x40000000;
inline constexpr uint32_t WS_VISIBLE = 0x10000000;
inline constexpr uint32_t WS_DISABLED = 0x08000000;
inline constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000;
inline constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
inline constexpr uint32_t WS_CAPTION = 0x00C00000;
inline constexpr uint32_t WS_BORDER = 0x00800000;  // one-pixel frame outside the client area
inline constexpr uint32_t WS_DLGFRAME = 0x00400000;
inline constexpr uint32_t WS_VSCROLL = 0x00200000;
inline constexpr uint32_t WS_HSCROLL = 0x00100000;
inline constexpr uint32_t WS_SYSMENU = 0x00080000;
inline constexpr uint32_t WS_GROUP = 0x00020000;
inline constexpr uint32_t WS_TABSTOP = 0x00010000;
inline constexpr uint32_t WS_EX_NOACTIVATE = 0x08000000;  // a top-level window never activated
inline constexpr uint32_t WS_EX_TOPMOST = 0x00000008;     // stays above the others

inline constexpr uint32_t CS_VREDRAW = 0x0001;
inline constexpr uint32_t CS_HREDRAW = 0x0002;

inline constexpr int32_t CW_USEDEFAULT = int32_t(0x80000000);

// GetWindowLongPtr / SetWindowLongPtr indices. Any other index (the dialog slots 0, 4, 8 …)
// is a free per-window value, 0 until set.
inline constexpr int GWL_WNDPROC = -4;
inline constexpr int GWL_ID = -12;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWL_USERDATA = -21;
inline constexpr int DWL_MSGRESULT = 0;
inline constexpr int DWL_DLGPROC = 4;
inline constexpr int DWL_USER = 8;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_SHOWNA = 8;

// SetWindowPos flags.
inline constexpr uint32_t SWP_NOSIZE = 0x0001;
inline constexpr uint32_t SWP_NOMOVE = 0x0002;
inline constexpr uint32_t SWP_NOZORDER = 0x0004;
inline constexpr uint32_t SWP_NOREDRAW = 0x0008;
inline constexpr uint32_t SWP_NOACTIVATE = 0x0010;
inline constexpr uint32_t SWP_SHOWWINDOW = 0x0040;
inline constexpr uint32_t SWP_HIDEWINDOW = 0x0080;
inline const HWND HWND_TOP = nullptr;

// GetWindow relations.
inline constexpr int GW_HWNDFIRST = 0;
inline constexpr int GW_HWNDLAST = 1;
inline constexpr int GW_HWNDNEXT = 2;
inline constexpr int GW_HWNDPREV = 3;
inline constexpr int GW_OWNER = 4;
inline constexpr int GW_CHILD = 5;

// GetSystemMetrics.
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXVSCROLL = 2;
inline constexpr int SM_CYHSCROLL = 3;

// Scroll bars.
inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;
inline constexpr uint32_t SIF_RANGE = 0x1;
inline constexpr uint32_t SIF_PAGE = 0x2;
inline constexpr uint32_t SIF_POS = 0x4;
inline constexpr uint32_t SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS;

// ---- Records ----
struct WNDCLASS {
    uint32_t style = 0;
    WNDPROC windowProc = nullptr;
    int32_t classExtra = 0;
    int32_t windowExtra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    void* cursor = nullptr;
    HBRUSH background = nullptr;  // erases the client area; none leaves it as it is
    const char* menuName = nullptr;
    const char* className = nullptr;  // compared without regard to case
};

struct CREATESTRUCT {
    void* createParams = nullptr;
    HINSTANCE instance = nullptr;
    HMENU menu = nullptr;
    HWND parent = nullptr;
    int32_t cy = 0, cx = 0, y = 0, x = 0;
    uint32_t style = 0;
    const char* name = nullptr;
    const char* className = nullptr;
    uint32_t exStyle = 0;
};

struct PAINTSTRUCT {
    HDC hdc = nullptr;
    bool erase = false;  // true when the background still needs erasing
    RECT paint;          // the update rectangle, client coordinates
};

// Sent in WM_NOTIFY; controls extend it (the header comes first).
struct NMHDR {
    HWND hwndFrom = nullptr;
    uintptr_t idFrom = 0;
    uint32_t code = 0;
};

// Owner-drawn items.
inline constexpr uint32_t ODT_MENU = 1;
inline constexpr uint32_t ODT_LISTBOX = 2;
inline constexpr uint32_t ODT_BUTTON = 4;
inline constexpr uint32_t ODT_LISTVIEW = 102;
inline constexpr uint32_t ODA_DRAWENTIRE = 0x1;
inline constexpr uint32_t ODA_SELECT = 0x2;
inline constexpr uint32_t ODA_FOCUS = 0x4;
inline constexpr uint32_t ODS_SELECTED = 0x1;
inline constexpr uint32_t ODS_GRAYED = 0x2;
inline constexpr uint32_t ODS_DISABLED = 0x4;
inline constexpr uint32_t ODS_FOCUS = 0x10;

struct DRAWITEMSTRUCT {
    uint32_t ctlType = 0;
    uint32_t ctlId = 0;
    uint32_t itemId = 0;
    uint32_t itemAction = 0;
    uint32_t itemState = 0;
    HWND hwndItem = nullptr;
    HDC hdc = nullptr;
    RECT rcItem;
    uintptr_t itemData = 0;
};

struct MEASUREITEMSTRUCT {
    uint32_t ctlType = 0;
    uint32_t ctlId = 0;
    uint32_t itemId = 0;
    uint32_t itemWidth = 0;
    uint32_t itemHeight = 0;
    uintptr_t itemData = 0;
};

struct SCROLLINFO {
    uint32_t size = sizeof(SCROLLINFO);
    uint32_t mask = 0;
    int32_t min = 0;
    int32_t max = 0;
    uint32_t page = 0;
    int32_t pos = 0;
    int32_t trackPos = 0;
};

// ---- Classes ----
// A class registered with no instance (or any instance) is visible to the whole program.
// False when the name is empty, the procedure missing or the name already registered.
bool RegisterClass(const WNDCLASS* windowClass);
bool UnregisterClass(const char* className, HINSTANCE instance);
bool GetClassInfo(HINSTANCE instance, const char* className, WNDCLASS* out);
std::string GetClassName(HWND window);

// ---- Windows ----
// Sends WM_CREATE (answer -1 destroys the window and returns none), then WM_SIZE and WM_MOVE.
// A top-level window at CW_USEDEFAULT fills the work area. For a child, menuOrId is the
// control id cast to HMENU.
HWND CreateWindowEx(uint32_t exStyle, const char* className, const char* text, uint32_t style,
                    int32_t x, int32_t y, int32_t width, int32_t height, HWND parent,
                    HMENU menuOrId, HINSTANCE instance, void* createParam);
HWND CreateWindow(const char* className, const char* text, uint32_t style, int32_t x, int32_t y,
                  int32_t width, int32_t height, HWND parent, HMENU menuOrId, HINSTANCE instance,
                  void* createParam);
// Sends WM_DESTROY to the window, then to its descendants, and frees them all.
bool DestroyWindow(HWND window);
bool IsWindow(HWND window);

LRESULT SendMessage(HWND window, uint32_t code, WPARAM wParam, LPARAM lParam);
// Queues the message on the window's thread; false for a destroyed window. Safe from any thread.
bool PostMessage(HWND window, uint32_t code, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProc(HWND window, uint32_t code, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC proc, HWND window, uint32_t code, WPARAM wParam, LPARAM lParam);

// Window values; GWL_WNDPROC replaces the procedure (returns the previous one), which is how a
// control is subclassed: the new procedure hands on with CallWindowProc(previous, …).
intptr_t GetWindowLongPtr(HWND window, int index);
intptr_t SetWindowLongPtr(HWND window, int index, intptr_t value);  // returns the old value
inline intptr_t GetWindowLong(HWND w, int index) {
    return GetWindowLongPtr(w, index);
}
inline intptr_t SetWindowLong(HWND w, int index, intptr_t v) {
    return SetWindowLongPtr(w, index, v);
}

// Properties by name (case-sensitive); removed with the window.
bool SetProp(HWND window, const char* name, void* value);
void* GetProp(HWND window, const char* name);
void* RemoveProp(HWND window, const char* name);

bool SetWindowText(HWND window, const char* text);  // sends WM_SETTEXT
std::string GetWindowText(HWND window);             // sends WM_GETTEXT
int GetWindowText(HWND window, char* buffer, int bufferSize);
int GetWindowTextLength(HWND window);

// Geometry. The window rectangle is in screen coordinates; the client rectangle has its origin
// at 0, 0 and excludes the border and a shown scroll bar.
bool GetWindowRect(HWND window, RECT* rect);
bool GetClientRect(HWND window, RECT* rect);
bool ClientToScreen(HWND window, POINT* point);
bool ScreenToClient(HWND window, POINT* point);
// Maps points from one window's client coordinates to another's (none = the screen).
int MapWindowPoints(HWND from, HWND to, POINT* points, uint32_t count);
// Position in the parent's client coordinates (the screen's for a top-level window).
// A change of size sends WM_SIZE, a move WM_MOVE; repaint invalidates old and new places.
bool MoveWindow(HWND window, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint);
bool SetWindowPos(HWND window, HWND insertAfter, int32_t x, int32_t y, int32_t width,
                  int32_t height, uint32_t flags);

// Hierarchy. Children are kept bottom to top (creation order unless raised).
HWND GetParent(HWND window);
HWND GetWindow(HWND window, int relation);
std::vector<HWND> GetChildren(HWND window);  // direct children, bottom to top
std::vector<HWND> GetTopLevelWindows();      // bottom to top
bool IsChild(HWND parent, HWND window);      // any depth
HWND GetDlgItem(HWND parent, int id);        // a direct child by control id
int GetDlgCtrlID(HWND window);
// Finds a top-level window by class and title; a none argument matches any.
HWND FindWindow(const char* className, const char* title);

// State.
bool ShowWindow(HWND window, int command);    // returns whether it was visible before
bool IsWindowVisible(HWND window);            // itself and every ancestor visible
bool EnableWindow(HWND window, bool enable);  // returns whether it was disabled before
bool IsWindowEnabled(HWND window);

// Focus and activation. Keys go to the focus window (else to the active window).
HWND SetFocus(HWND window);  // returns the previous focus; activates the window's top level
HWND GetFocus();
HWND SetActiveWindow(HWND window);  // top-level windows; sends WM_ACTIVATE to both
HWND GetActiveWindow();
bool SetForegroundWindow(HWND window);  // raises and activates the window's top level
HWND GetForegroundWindow();
bool BringWindowToTop(HWND window);

// Invalidation and painting. A null rectangle means the whole client area. Invalid windows
// receive WM_PAINT when their thread's queue is empty, parents before children, lower windows
// before higher ones; overlapping higher windows are repainted over them.
bool InvalidateRect(HWND window, const RECT* rect, bool erase);
bool ValidateRect(HWND window, const RECT* rect);
bool GetUpdateRect(HWND window, RECT* rect, bool erase);
bool UpdateWindow(HWND window);  // paints it (and its children) now if invalid
void UpdateAllWindows();         // paints everything invalid now
// Begin sends WM_ERASEBKGND when the erase flag is set; the device context is clipped to the
// update rectangle and the window's visible part.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
bool EndPaint(HWND window, const PAINTSTRUCT* paint);

// Scroll bars (drawn by the window system beside the client area).
int SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, bool redraw);  // returns pos
bool GetScrollInfo(HWND window, int bar, SCROLLINFO* info);
bool ShowScrollBar(HWND window, int bar, bool show);

// Timers: WM_TIMER with the id is delivered by the message loop every interval.
uintptr_t SetTimer(HWND window, uintptr_t id, uint32_t intervalMs, void* unused);
bool KillTimer(HWND window, uintptr_t id);

// The shell's bars show what belongs to the top-level windows (the title, the soft keys); a
// hook window hears of every change to that (WM_HANDSET_SHELLNOTIFY), so nothing polls.
bool RegisterShellHookWindow(HWND window);
bool DeregisterShellHookWindow(HWND window);  // destroyed windows are dropped on their own

// ---- Message loop ----
// Like the queue's GetMessage, but when the queue is empty it delivers due timers and paint
// messages, and lets the screen front-end run. Thread key messages go to the focus window.
// False for the quit message (its wParam is the exit code). The filter and range are accepted
// for the familiar call shape but not applied: every message of the thread comes back.
bool GetMessage(MSG* message, HWND filter, uint32_t first, uint32_t last);
inline constexpr uint32_t PM_NOREMOVE = 0;
inline constexpr uint32_t PM_REMOVE = 1;
bool PeekMessage(MSG* message, HWND filter, uint32_t first, uint32_t last, uint32_t remove);
// Posts WM_CHAR after a key-down of a character key (action, back, digits, letters, space).
bool TranslateMessage(const MSG* message);
LRESULT DispatchMessage(const MSG* message);
// Translates and dispatches every message already waiting in the calling thread's queue,
// then returns (for programs and tests that drive the screen without a message loop).
void DispatchPendingMessages();
// get, translate, dispatch until WM_QUIT; returns its exit code.
int RunMessageLoop();
// A filter that sees every key message GetMessage and PeekMessage (removing) take from the
// queue before the caller does, whatever window has the focus; one that answers true has
// handled the key and the caller never sees it. The shell's soft keys use it. None removes it.
using KeyFilter = bool (*)(const MSG& message);
void SetKeyFilter(KeyFilter filter);

// ---- System ----
int GetSystemMetrics(int index);
// The area top-level windows fill by default (screen minus the shell's bars). The shell sets it.
RECT GetWorkArea();
void SetWorkArea(const RECT& area);

}  // namespace handset
