// The title bar: the foreground window's text on the caption colour, across the top. It is a
// shell hook window, so it hears when the foreground window or a top-level title changes.
// The shell's first start-up also routes the soft keys and puts message boxes on the screen.
#include <algorithm>
#include <string>

#include "platform/ui/controls/common_controls.h"
#include "platform/ui/display.h"
#include "platform/ui/gdi.h"
#include "platform/ui/shell/screen_message_box.h"
#include "platform/ui/shell/shell_metrics.h"
#include "platform/ui/shell/softkey_bar.h"
#include "platform/ui/window.h"

namespace handset {
namespace {

constexpr const char* kTitleBarClass = "ShellTitleBar";
HWND gTitleBar = nullptr;
std::string gShownTitle;

int SystemFontHeight() {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    TEXTMETRIC metrics;
    GetTextMetrics(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return std::max(metrics.height, 10);
}

std::string ForegroundTitle() {
    HWND top = GetForegroundWindow();
    if (!top) top = GetActiveWindow();
    return top ? GetWindowText(top) : std::string();
}

void PaintTitle(HWND window) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (!dc) return;
    RECT client;
    GetClientRect(window, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_ACTIVECAPTION));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
    HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    RECT text{client.left + 4, client.top, client.right - 4, client.bottom};
    gShownTitle = ForegroundTitle();
    DrawText(dc, gShownTitle, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    SelectObject(dc, old);
    EndPaint(window, &paint);
}

LRESULT TitleBarProc(HWND window, uint32_t code, WPARAM wParam, LPARAM lParam) {
    switch (code) {
        case WM_PAINT:
            PaintTitle(window);
            return 0;
        case WM_HANDSET_SHELLNOTIFY:
            // Drawn at once rather than left invalid: a program that empties its queue
            // without dispatching (a clean-up after its window went) must not find paints.
            if (ForegroundTitle() != gShownTitle) RefreshTitleBar();
            return 0;
        case WM_DESTROY:
            gTitleBar = nullptr;
            return 0;
        default:
            return DefWindowProc(window, code, wParam, lParam);
    }
}

}  // namespace

int TitleBarHeight() {
    return SystemFontHeight() + 6;
}
int SoftKeyBarHeight() {
    return SystemFontHeight() + 8;
}

bool EnsureShellBars() {
    if (gTitleBar && IsWindow(gTitleBar)) return true;
    WNDCLASS existing;
    if (!GetClassInfo(nullptr, kTitleBarClass, &existing)) {
        WNDCLASS windowClass;
        windowClass.windowProc = TitleBarProc;
        windowClass.className = kTitleBarClass;
        if (!RegisterClass(&windowClass)) return false;
    }
    int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    gTitleBar =
        CreateWindowEx(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kTitleBarClass, "", WS_POPUP | WS_VISIBLE,
                       0, 0, width, TitleBarHeight(), nullptr, nullptr, nullptr, nullptr);
    if (!gTitleBar) return false;
    RegisterShellHookWindow(gTitleBar);
    InstallSoftKeyFilter();
    SetWorkArea(RECT{0, TitleBarHeight(), width, height - SoftKeyBarHeight()});
    return true;
}

void RefreshTitleBar() {
    if (!gTitleBar) return;
    InvalidateRect(gTitleBar, nullptr, true);
    UpdateWindow(gTitleBar);
}

// A program that starts the shell has a screen to show its message boxes on. Only the first
// start-up installs them, so a presenter the program chose afterwards stays its own.
bool SHInitExtraControls() {
    static bool boxesInstalled = false;
    if (!boxesInstalled) {
        InstallScreenMessageBoxes();
        boxesInstalled = true;
    }
    return EnsureShellBars() && RegisterAllControlClasses();
}

}  // namespace handset
