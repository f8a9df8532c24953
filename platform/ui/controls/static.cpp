/*
 * Draws a text label. The window procedure attaches a small per-window record at WM_CREATE and
 * detaches it at WM_DESTROY; messages without a case of their own go first to the shared font and
 * text handler, then to DefWindowProc. Painting reads the text, style and enabled state afresh, so
 * the font is the one thing the record keeps.
 */
#include "platform/ui/controls/static.h"

#include "platform/ui/controls/control_util.h"

namespace handset {
namespace {

struct StaticState {
    HFONT font = nullptr;
};

uint32_t DrawFormat(uint32_t style) {
    uint32_t format = DT_NOPREFIX;
    // The low four bits hold one value, not separate flags, so they are compared whole:
    // SS_LEFTNOWORDWRAP with SS_NOPREFIX is 0x8C, which masks to 0x0C.
    switch (style & 0x0F) {
        case SS_CENTER:
            format |= DT_CENTER | DT_WORDBREAK;
            break;
        case SS_RIGHT:
            format |= DT_RIGHT | DT_WORDBREAK;
            break;
        case SS_LEFTNOWORDWRAP:
            format |= DT_SINGLELINE;
            break;
        default:
            format |= DT_WORDBREAK;
            break;
    }
    return format;
}

void PaintStatic(HWND window) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (!dc) return;
    RECT client;
    GetClientRect(window, &client);
    StaticState* state = ControlState<StaticState>(window);
    // With no record attached the label still paints, using whatever EffectiveFont gives for null.
    HFONT old = SelectObject(dc, EffectiveFont(state ? state->font : nullptr));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(IsWindowEnabled(window) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    std::string text = GetWindowText(window);
    DrawText(dc, text, &client, DrawFormat(uint32_t(GetWindowLongPtr(window, GWL_STYLE))));
    SelectObject(dc, old);
    EndPaint(window, &paint);
}

LRESULT StaticProc(HWND window, uint32_t code, WPARAM wParam, LPARAM lParam) {
    switch (code) {
        case WM_CREATE:
            AttachControlState<StaticState>(window);
            return 0;
        case WM_DESTROY:
            DetachControlState<StaticState>(window);
            return 0;
        case WM_PAINT:
            PaintStatic(window);
            return 0;
        default: {
            LRESULT result = 0;
            if (HandleFontAndText<StaticState>(window, code, wParam, lParam, &result))
                return result;
            return DefWindowProc(window, code, wParam, lParam);
        }
    }
}

}  // namespace

bool RegisterStaticClass() {
    return RegisterControlClass(WC_STATIC, StaticProc);
}

}  // namespace handset
