/*
 * Keeps one current cursor and shows the wait cursor as a small topmost popup with an hourglass,
 * since no pointer is drawn here. SetCursor swaps the handle, then ShowHourglass creates or
 * destroys the popup to match. The popup is painted and presented at once, because its usual
 * caller is about to stop pumping messages.
 */
#include "platform/ui/shell/busy_cursor.h"

#include "platform/ui/display.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"

namespace handset {

struct Cursor {
    int id;
};

namespace {

constexpr const char* kBusyClass = "ShellBusyCursor";
constexpr int kSize = 22;
Cursor gArrow{IDC_ARROW};
Cursor gWait{IDC_WAIT};
HCURSOR gCurrent = &gArrow;
HWND gBusyWindow = nullptr;

// Two triangles meeting at the waist, outlined, with sand in the lower half.
void PaintHourglass(HWND window) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (!dc) return;
    RECT client{0, 0, kSize, kSize};
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    COLORREF ink = GetSysColor(COLOR_WINDOWTEXT), sand = RGB(200, 150, 40);
    int half = kSize / 2;
    for (int y = 2; y < kSize - 2; ++y) {
        // The distance from the waist gives the half width, scaled to leave a margin: row 2 has 9
        // * 8 / 11 + 1 = 7, so x runs from 4 to 18, and rows 10 and 11 narrow to 1.
        int reach = y < half ? half - y : y - half + 1;
        reach = reach * (half - 3) / half + 1;
        for (int x = half - reach; x <= half + reach; ++x) {
            bool edge = x == half - reach || x == half + reach || y == 2 || y == kSize - 3;
            if (edge)
                SetPixel(dc, x, y, ink);
            else if (y > half + 2)
                SetPixel(dc, x, y, sand);
        }
    }
    EndPaint(window, &paint);
}

LRESULT BusyProc(HWND window, uint32_t code, WPARAM wParam, LPARAM lParam) {
    if (code == WM_PAINT) {
        PaintHourglass(window);
        return 0;
    }
    return DefWindowProc(window, code, wParam, lParam);
}

void ShowHourglass(bool show) {
    if (!show) {
        if (gBusyWindow) DestroyWindow(gBusyWindow);
        gBusyWindow = nullptr;
        return;
    }
    // Setting the wait cursor again keeps the popup that is already up.
    if (gBusyWindow) return;
    WNDCLASS existing;
    // The class outlives the popup, so it is registered only the first time.
    if (!GetClassInfo(nullptr, kBusyClass, &existing)) {
        WNDCLASS windowClass;
        windowClass.windowProc = BusyProc;
        windowClass.className = kBusyClass;
        RegisterClass(&windowClass);
    }
    int x = (GetSystemMetrics(SM_CXSCREEN) - kSize) / 2,
        y = (GetSystemMetrics(SM_CYSCREEN) - kSize) / 2;
    gBusyWindow =
        CreateWindowEx(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kBusyClass, "", WS_POPUP | WS_VISIBLE, x,
                       y, kSize, kSize, nullptr, nullptr, nullptr, nullptr);
    // The program is about to work without pumping messages: draw now.
    if (gBusyWindow) UpdateWindow(gBusyWindow);
    PresentScreen();
}

}  // namespace

HCURSOR LoadCursor(HINSTANCE, int id) {
    // Handles are addresses of statics, so callers have nothing to free.
    if (id == IDC_WAIT) return &gWait;
    if (id == IDC_ARROW) return &gArrow;
    return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR previous = gCurrent;
    gCurrent = cursor;
    ShowHourglass(cursor && cursor->id == IDC_WAIT);
    return previous;
}

bool BusyCursorShown() {
    return gBusyWindow != nullptr;
}

}  // namespace handset
