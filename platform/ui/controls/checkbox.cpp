/*
 * Implements the "button" window class, which paints and runs both check boxes and push buttons,
 * told apart by the type bits of the window style. ButtonProc creates a ButtonState at WM_CREATE
 * and frees it at WM_DESTROY; the helpers look it up from the window each time and allow for its
 * absence. Keys and BM_CLICK meet in Click, which may change the check and then tells the parent,
 * while BM_SETCHECK changes it without a notification. Changes only invalidate the window, and the
 * drawing is left to WM_PAINT.
 */
#include "platform/ui/controls/checkbox.h"

#include <algorithm>

#include "platform/ui/controls/control_util.h"

namespace handset {
namespace {

// The font belongs to whoever sent WM_SETFONT and is not deleted with this state. The check stays
// BST_UNCHECKED for push buttons, since SetCheck ignores them.
struct ButtonState {
    HFONT font = nullptr;
    int check = BST_UNCHECKED;
};

// The type is a number in the low four bits, not a set of flags, so it must be masked and compared
// whole: BS_AUTOCHECKBOX (3) contains the bits of BS_CHECKBOX (2).
uint32_t ButtonType(HWND window) {
    return uint32_t(GetWindowLongPtr(window, GWL_STYLE)) & BS_TYPEMASK;
}
bool IsCheckBox(HWND window) {
    uint32_t type = ButtonType(window);
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX;
}

// The box: a square as tall as the text, with a tick drawn in two strokes when checked.
void DrawCheckMark(HDC dc, const RECT& box, bool checked, COLORREF ink) {
    HPEN pen = CreatePen(PS_SOLID, 1, ink);
    HPEN oldPen = SelectObject(dc, pen);
    HBRUSH oldBrush = SelectObject(dc, GetSysColorBrush(COLOR_WINDOW));
    Rectangle(dc, box.left, box.top, box.right, box.bottom);
    if (checked) {
        int size = box.right - box.left;
        // For a 13-pixel box at left 1, top 3, the tick runs from (3, 9) down to (6, 13) and up to
        // (12, 5), inside the frame.
        int x0 = box.left + 2, y0 = box.top + size / 2;
        int x1 = box.left + size / 2 - 1, y1 = box.bottom - 3;
        int x2 = box.right - 2, y2 = box.top + 2;
        SelectObject(dc, reinterpret_cast<HPEN>(GetStockObject(BLACK_PEN)));
        // The second pass, one pixel lower, makes the tick two pixels thick.
        for (int thick = 0; thick < 2; ++thick) {
            MoveToEx(dc, x0, y0 + thick, nullptr);
            LineTo(dc, x1, y1 + thick);
            LineTo(dc, x2, y2 + thick);
        }
    }
    // The old pen goes back before the new one is deleted, as a pen must not be deleted while a DC
    // has it selected.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(reinterpret_cast<HGDIOBJ>(pen));
}

void PaintButton(HWND window) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (!dc) return;
    ButtonState* state = ControlState<ButtonState>(window);
    RECT client;
    GetClientRect(window, &client);
    HFONT old = SelectObject(dc, EffectiveFont(state ? state->font : nullptr));
    std::string text = GetWindowText(window);
    if (IsCheckBox(window)) {
        FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
        // At most 13 pixels, less in a low control. A client height of 20 gives a box from y = 3
        // to y = 16.
        int size = std::min<int>(client.bottom - client.top, 13);
        RECT box{client.left + 1, client.top + (client.bottom - client.top - size) / 2,
                 client.left + 1 + size, 0};
        box.bottom = box.top + size;
        DrawCheckMark(dc, box, state && state->check == BST_CHECKED, GetSysColor(COLOR_WINDOWTEXT));
        RECT label{box.right + 3, client.top, client.right, client.bottom};
        // The focused box shows its label highlighted, as the smartphone forms do.
        PaintControlBackground(window, dc, label, HasFocus(window));
        // Must follow PaintControlBackground, which sets the text colour itself.
        if (!IsWindowEnabled(window)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        label.left += 2;
        DrawText(dc, text, &label, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    } else {
        PaintControlBackground(window, dc, client, HasFocus(window));
        // The null brush lets Rectangle draw the frame without covering the background just
        // filled.
        HBRUSH oldBrush = SelectObject(dc, reinterpret_cast<HBRUSH>(GetStockObject(NULL_BRUSH)));
        Rectangle(dc, client.left, client.top, client.right, client.bottom);
        SelectObject(dc, oldBrush);
        DrawText(dc, text, &client, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX);
    }
    SelectObject(dc, old);
    EndPaint(window, &paint);
}

// Does nothing for push buttons or an unchanged value, which saves a needless repaint.
void SetCheck(HWND window, int check) {
    ButtonState* state = ControlState<ButtonState>(window);
    if (!state || !IsCheckBox(window) || state->check == check) return;
    state->check = check;
    InvalidateRect(window, nullptr, true);
}

// A disabled button ignores the press. Only the automatic check box turns itself over; with
// BS_CHECKBOX the parent has to answer BN_CLICKED by sending BM_SETCHECK.
void Click(HWND window) {
    ButtonState* state = ControlState<ButtonState>(window);
    if (!state || !IsWindowEnabled(window)) return;
    if (ButtonType(window) == BS_AUTOCHECKBOX)
        SetCheck(window, state->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
    // Sent last, so a parent that asks for BM_GETCHECK in its handler gets the new value.
    NotifyParentCommand(window, BN_CLICKED);
}

LRESULT ButtonProc(HWND window, uint32_t code, WPARAM wParam, LPARAM lParam) {
    switch (code) {
        case WM_CREATE:
            AttachControlState<ButtonState>(window);
            return 0;
        case WM_DESTROY:
            DetachControlState<ButtonState>(window);
            return 0;
        case WM_PAINT:
            PaintButton(window);
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
        case WM_ENABLE:
            // The highlight depends on the focus and the label colour on the enabled state, so
            // each of these changes needs a repaint.
            InvalidateRect(window, nullptr, true);
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_RETURN || wParam == VK_SPACE) Click(window);
            return 0;
        case BM_CLICK:
            Click(window);
            return 0;
        case BM_GETCHECK: {
            ButtonState* state = ControlState<ButtonState>(window);
            return state ? state->check : BST_UNCHECKED;
        }
        case BM_SETCHECK:
            SetCheck(window, int(wParam));
            return 0;
        default: {
            LRESULT result = 0;
            if (HandleFontAndText<ButtonState>(window, code, wParam, lParam, &result))
                return result;
            return DefWindowProc(window, code, wParam, lParam);
        }
    }
}

}  // namespace

bool RegisterButtonClass() {
    return RegisterControlClass(WC_BUTTON, ButtonProc);
}

}  // namespace handset
