/*
 * Measures and moves a dialog's controls by id, in the dialog's client coordinates. The movers
 * take whatever the caller leaves out from the control's present rectangle, then go through Place,
 * which makes the one MoveWindow call. An id with no control measures as zero and is passed over
 * when moved, shown or given a font.
 */
#include "Belltide/edit_layout.h"

#include <string>

#include "common/helpers.h"
#include "platform/kernel/types.h"

namespace belltide::editor {

using namespace handset;

RECT FormRect(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    RECT r;
    if (!control || !GetWindowRect(control, &r)) return RECT{};
    POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    // GetWindowRect answers in screen coordinates, and a null source window stands for the screen
    // here.
    MapWindowPoints(nullptr, dialog, corners, 2);
    return RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

int32_t ClientWidth(HWND dialog) {
    RECT client;
    return GetClientRect(dialog, &client) ? client.right - client.left : 0;
}

namespace {
void Place(HWND dialog, int id, int32_t left, int32_t top, int32_t width) {
    HWND control = GetDlgItem(dialog, id);
    if (!control) return;
    RECT r = FormRect(dialog, id);
    MoveWindow(control, left, top, width, r.bottom - r.top, true);
}
}  // namespace

void MoveTop(HWND dialog, int id, int32_t top) {
    RECT r = FormRect(dialog, id);
    Place(dialog, id, r.left, top, r.right - r.left);
}

void MoveTopWidth(HWND dialog, int id, int32_t top, int32_t width) {
    Place(dialog, id, LeftOf(dialog, id), top, width);
}

void MoveCorner(HWND dialog, int id, int32_t left, int32_t top) {
    Place(dialog, id, left, top, WidthOf(dialog, id));
}

void ShowItem(HWND dialog, int id, bool shown) {
    // SW_SHOWNA shows the control without activating it.
    if (HWND control = GetDlgItem(dialog, id)) ShowWindow(control, shown ? SW_SHOWNA : SW_HIDE);
}

void SetItemFont(HWND dialog, int id, HFONT font) {
    if (HWND control = GetDlgItem(dialog, id))
        SendMessage(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
}

}  // namespace belltide::editor
