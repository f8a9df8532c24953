/*
 * Runs a soft-key menu in a modal message loop of its own. TrackSoftKeyMenu copies the menu's
 * entries, sizes and creates a window above the soft-key bar, then pulls messages until the run is
 * done: key messages are kept for the menu, others are dispatched as usual. PopupRun lives on that
 * function's stack and gRun points to it while the loop runs, which is how PaintPopup finds the
 * entries and how a second menu is refused. HandleKey sets `done`, and `chosen` stays 0 unless
 * Choose took an entry.
 */
#include "platform/ui/shell/popup_menu.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/kernel/thread.h"
#include "platform/ui/gdi.h"
#include "platform/ui/shell/shell_metrics.h"
#include "platform/ui/window.h"

namespace handset {
namespace {

constexpr const char* kPopupClass = "ShellPopupMenu";

struct Entry {
    std::string text;
    uint32_t id = 0;
    bool separator = false;
    bool grayed = false;
};

struct PopupRun {
    HWND window = nullptr;
    std::vector<Entry> entries;
    int highlighted = -1;
    int rowHeight = 0;
    bool done = false;
    uint32_t chosen = 0;
};

PopupRun* gRun = nullptr;

// A copy taken once: changes to the menu while it is open do not reach the popup. MF_GRAYED and
// MF_DISABLED are treated alike.
std::vector<Entry> ReadEntries(HMENU menu) {
    std::vector<Entry> entries;
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        uint32_t state = GetMenuState(menu, uint32_t(i), MF_BYPOSITION);
        Entry e;
        e.separator = state & MF_SEPARATOR;
        e.grayed = state & (MF_GRAYED | MF_DISABLED);
        e.id = GetMenuItemID(menu, i);
        e.text = GetMenuString(menu, uint32_t(i), MF_BYPOSITION);
        entries.push_back(e);
    }
    return entries;
}

// Used for both measuring and painting; the two must agree, or the rows would not fit the window's
// height.
int SeparatorHeight() {
    return 5;
}

void PaintPopup(HWND window) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    // The window is created visible before gRun is set, so a paint may find no run; once begun it
    // still has to be ended.
    if (!dc || !gRun) {
        if (dc) EndPaint(window, &paint);
        return;
    }
    RECT client;
    GetClientRect(window, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_MENU));
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    // The null brush makes Rectangle draw the border alone and keep the background just filled.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, 0, 0, client.right, client.bottom);
    SetBkMode(dc, TRANSPARENT);
    int y = 1;
    for (size_t i = 0; i < gRun->entries.size(); ++i) {
        const Entry& e = gRun->entries[i];
        if (e.separator) {
            MoveToEx(dc, 3, y + SeparatorHeight() / 2, nullptr);
            LineTo(dc, client.right - 3, y + SeparatorHeight() / 2);
            y += SeparatorHeight();
            continue;
        }
        RECT row{1, y, client.right - 1, y + gRun->rowHeight};
        bool lit = int(i) == gRun->highlighted;
        if (lit) FillRect(dc, &row, GetSysColorBrush(COLOR_HIGHLIGHT));
        int ink = e.grayed ? COLOR_GRAYTEXT : lit ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT;
        SetTextColor(dc, GetSysColor(ink));
        RECT text{row.left + 6, row.top, row.right - 4, row.bottom};
        DrawText(dc, e.text, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        y += gRun->rowHeight;
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldFont);
    EndPaint(window, &paint);
}

LRESULT PopupProc(HWND window, uint32_t code, WPARAM wParam, LPARAM lParam) {
    if (code == WM_PAINT) {
        PaintPopup(window);
        return 0;
    }
    return DefWindowProc(window, code, wParam, lParam);
}

void MoveHighlight(PopupRun* run, int direction) {
    int count = int(run->entries.size());
    for (int step = 1; step <= count; ++step) {
        // The second modulo brings a negative remainder back into range: with 4 entries, going up
        // from 0 gives -1, then 3. The last step returns to the current entry, so a lone one stays
        // lit; with nothing but separators the highlight stays at -1 and Choose does nothing.
        int next = ((run->highlighted + direction * step) % count + count) % count;
        if (!run->entries[next].separator) {
            run->highlighted = next;
            InvalidateRect(run->window, nullptr, true);
            return;
        }
    }
}

// A menu opens on what can be chosen: Enter straight away must do something when anything can.
void HighlightFirstEnabled(PopupRun* run) {
    for (size_t i = 0; i < run->entries.size(); ++i) {
        if (!run->entries[i].separator && !run->entries[i].grayed) {
            run->highlighted = int(i);
            InvalidateRect(run->window, nullptr, true);
            return;
        }
    }
    MoveHighlight(run, +1);  // all grayed: still show where the keys are
}

void Choose(PopupRun* run) {
    if (run->highlighted < 0) return;
    const Entry& e = run->entries[run->highlighted];
    if (e.grayed) return;  // a grayed item does nothing and the menu stays open
    run->chosen = e.id;
    run->done = true;
}

void HandleKey(PopupRun* run, uint32_t key) {
    switch (key) {
        case VK_UP:
            MoveHighlight(run, -1);
            break;
        case VK_DOWN:
            MoveHighlight(run, +1);
            break;
        case VK_RETURN:
        case VK_F1:
            Choose(run);
            break;
        case VK_ESCAPE:
        case VK_F2:
        case VK_LEFT:
            run->done = true;
            break;
        default:
            break;
    }
}

bool CreatePopupWindow(PopupRun* run, HWND owner) {
    WNDCLASS existing;
    if (!GetClassInfo(nullptr, kPopupClass, &existing)) {
        WNDCLASS windowClass;
        windowClass.windowProc = PopupProc;
        windowClass.className = kPopupClass;
        if (!RegisterClass(&windowClass)) return false;
    }
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    TEXTMETRIC metrics;
    GetTextMetrics(dc, &metrics);
    run->rowHeight = metrics.height + 6;
    int width = 0, height = 2;
    for (const Entry& e : run->entries) {
        SIZE size{};
        GetTextExtentPoint32(dc, e.text, &size);
        // The 14 pixels cover the 12 that PaintPopup leaves beside the text, with 2 to spare. The
        // height began at 2 for the border: with rows of 19, three entries and a separator need 2
        // + 57 + 5 = 64.
        width = std::max<int>(width, size.cx + 14);
        height += e.separator ? SeparatorHeight() : run->rowHeight;
    }
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
    // At least half the screen and at most its full width: on a screen 176 wide, 88 to 176. The
    // popup sits against the right edge with its bottom on the soft-key bar.
    width = std::min(std::max(width, screenW / 2), screenW);
    int bottom = screenH - SoftKeyBarHeight();
    height = std::min(height, bottom);
    run->window = CreateWindowEx(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kPopupClass, "",
                                 WS_POPUP | WS_VISIBLE, screenW - width, bottom - height, width,
                                 height, owner, nullptr, nullptr, nullptr);
    return run->window != nullptr;
}

}  // namespace

uint32_t TrackSoftKeyMenu(HMENU menu, HWND owner) {
    // One menu at a time: a handler dispatched from the loop below that tries to open another gets
    // 0, as if nothing was chosen.
    if (!IsMenu(menu) || gRun) return 0;
    PopupRun run;
    run.entries = ReadEntries(menu);
    if (run.entries.empty() || !CreatePopupWindow(&run, owner)) return 0;
    gRun = &run;
    HighlightFirstEnabled(&run);
    MSG message;
    while (!run.done) {
        if (!GetMessage(&message, nullptr, 0, 0)) {
            PostQuitMessage(int(message.wParam));  // the outer loop must see it too
            break;
        }
        // Keys belong to the menu while it is open, whichever window they were meant for.
        if (message.code == WM_KEYDOWN) {
            HandleKey(&run, uint32_t(message.wParam));
            continue;
        }
        // Dropped, so that the program beneath does not see the release or the character of a key
        // the menu took.
        if (message.code == WM_KEYUP || message.code == WM_CHAR) continue;
        DispatchMessage(&message);
    }
    // Cleared before the window goes, so that ActiveSoftKeyMenu does not name a dying window and
    // no pointer to this stack frame is left behind.
    gRun = nullptr;
    DestroyWindow(run.window);
    return run.chosen;
}

// The soft-key filter asks this and lets F1 and F2 pass while a menu is open, so that they reach
// HandleKey.
HWND ActiveSoftKeyMenu() {
    return gRun ? gRun->window : nullptr;
}

}  // namespace handset
