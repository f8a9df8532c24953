// A parent window on an off-screen 240 x 320 screen that records what its controls tell it,
// and helpers that press keys the way the screen front-end does.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/ui/controls/common_controls.h"
#include "platform/ui/controls/listview.h"
#include "platform/ui/display.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"

namespace handset {

struct ParentRecord {
    std::vector<std::pair<int, int>> commands;  // id, notification
    std::vector<uint32_t> notifications;
    std::vector<NMLISTVIEW> itemChanges;
    std::vector<int> activated;
    int measures = 0;
    std::vector<int> drawnRows;
    // An input, not a recording: the height given in answer to WM_MEASUREITEM. The list asks at
    // creation and on WM_SETFONT, so a test changes it before one of those.
    uint32_t measuredHeight = 30;
};

// The window procedure is a plain function with no fixture pointer, so it finds the current test's
// record here. It uses the pointer unchecked, so this must be set while a parent window can
// receive messages.
inline ParentRecord* gParentRecord = nullptr;
inline constexpr COLORREF kSelectedInk = RGB(200, 0, 0);
inline constexpr COLORREF kRowInk = RGB(0, 160, 0);

inline LRESULT RecordingParentProc(HWND w, uint32_t code, WPARAM wParam, LPARAM lParam) {
    ParentRecord* r = gParentRecord;
    switch (code) {
        case WM_COMMAND:
            // The low word is the id and the high word the notification: the command posted below,
            // with wParam 0x8014, is recorded as {0x8014, 0}, and only once the queue is pumped.
            r->commands.push_back({LOWORD(wParam), HIWORD(wParam)});
            return 0;
        case WM_NOTIFY: {
            const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
            r->notifications.push_back(header->code);
            if (header->code == LVN_ITEMCHANGED) {
                // Copied whole, because the structure belongs to the sender and is only lent for
                // the call.
                NMLISTVIEW change = *reinterpret_cast<const NMLISTVIEW*>(lParam);
                r->itemChanges.push_back(change);
                // As the application's list does: a state change becomes a posted command.
                if (change.uChanged == LVIF_STATE) PostMessage(w, WM_COMMAND, 0x8014, 0);
            }
            if (header->code == LVN_ITEMACTIVATE)
                r->activated.push_back(reinterpret_cast<const NMITEMACTIVATE*>(lParam)->iItem);
            return 0;
        }
        case WM_MEASUREITEM: {
            auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
            if (measure->ctlType != ODT_LISTVIEW) break;
            measure->itemHeight = r->measuredHeight;
            ++r->measures;
            return 1;
        }
        case WM_DRAWITEM: {
            auto* draw = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
            if (draw->ctlType != ODT_LISTVIEW) break;
            r->drawnRows.push_back(int(draw->itemId));
            HBRUSH brush =
                CreateSolidBrush((draw->itemState & ODS_SELECTED) ? kSelectedInk : kRowInk);
            RECT inner = draw->rcItem;
            // FillRect leaves out the bottom edge, so a row 30 high gets 29 painted lines and its
            // last line keeps what was there before.
            inner.bottom -= 1;
            FillRect(draw->hdc, &inner, brush);
            DeleteObject(reinterpret_cast<HGDIOBJ>(brush));
            return 1;
        }
        default:
            break;
    }
    return DefWindowProc(w, code, wParam, lParam);
}

class ControlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(OpenDisplay(240, 320));
        ASSERT_TRUE(RegisterAllControlClasses());
        WNDCLASS windowClass;
        windowClass.windowProc = RecordingParentProc;
        windowClass.background = GetSysColorBrush(COLOR_WINDOW);
        windowClass.className = "ControlTestParent";
        WNDCLASS existing;
        // An earlier test in the process may have registered the class already, so it is
        // registered only when the lookup fails.
        if (!GetClassInfo(nullptr, windowClass.className, &existing)) {
            ASSERT_TRUE(RegisterClass(&windowClass));
        }
        // Set before the window is created, since creation itself sends messages to the procedure.
        gParentRecord = &record;
        parent = CreateWindowEx(0, "ControlTestParent", "Parent", WS_POPUP | WS_VISIBLE, 0, 0, 240,
                                320, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(parent, nullptr);
    }
    void TearDown() override {
        DestroyWindow(parent);
        // Runs messages still queued while the record is in place; the pointer is cleared only
        // afterwards.
        Pump();
        gParentRecord = nullptr;
        CloseDisplay();
    }

    HWND Child(const char* className, uint32_t style, int x, int y, int w, int h, int id) {
        return CreateWindowEx(0, className, "", WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                              reinterpret_cast<HMENU>(uintptr_t(id)), nullptr, nullptr);
    }

    static void Pump() { DispatchPendingMessages(); }
    // A failed assertion here leaves only this helper; the calling test carries on.
    static void Press(uint32_t key) {
        ASSERT_TRUE(PostKey(key));
        Pump();
    }
    static COLORREF ScreenPixel(int x, int y) {
        // Pending paints must reach the surface before the pixel is read. Coordinates are
        // unchecked: x from 0 to 239, y from 0 to 319.
        UpdateAllWindows();
        const Surface* screen = ScreenSurface();
        return ColourFromPixel(screen->Row(y)[x]);
    }

    ParentRecord record;
    HWND parent = nullptr;
};

}  // namespace handset
