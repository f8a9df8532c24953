// Small pieces every control of this folder shares: class registration, the control's font,
// per-window state and notifications to the parent.
#pragma once

#include <cstdint>

#include "platform/ui/gdi.h"
#include "platform/ui/window.h"

namespace handset {

// Registers a control class with the window-colour background, once per process.
bool RegisterControlClass(const char* className, WNDPROC procedure);

// The state object a control keeps in GWL_USERDATA, created at WM_CREATE.
template <class State>
State* ControlState(HWND window) {
    return reinterpret_cast<State*>(GetWindowLongPtr(window, GWL_USERDATA));
}
template <class State>
State* AttachControlState(HWND window) {
    State* state = new State();
    SetWindowLongPtr(window, GWL_USERDATA, reinterpret_cast<intptr_t>(state));
    return state;
}
template <class State>
void DetachControlState(HWND window) {
    delete ControlState<State>(window);
    SetWindowLongPtr(window, GWL_USERDATA, 0);
}

// WM_SETFONT, WM_GETFONT and WM_SETTEXT as every control that shows its text answers them
// (the state keeps the font in `font`); false, with *result untouched, for any other message.
template <class State>
bool HandleFontAndText(HWND window, uint32_t code, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    State* state = ControlState<State>(window);
    switch (code) {
        case WM_SETFONT:
            if (state) {
                state->font = reinterpret_cast<HFONT>(wParam);
                if (LOWORD(uintptr_t(lParam))) InvalidateRect(window, nullptr, true);
            }
            *result = 0;
            return true;
        case WM_GETFONT:
            *result = reinterpret_cast<LRESULT>(state ? state->font : nullptr);
            return true;
        case WM_SETTEXT:
            *result = DefWindowProc(window, code, wParam, lParam);
            InvalidateRect(window, nullptr, true);
            return true;
        default:
            return false;
    }
}

// The font set with WM_SETFONT, else the system font.
HFONT EffectiveFont(HFONT chosen);

// WM_COMMAND to the parent with the control's id and the notification code.
LRESULT NotifyParentCommand(HWND control, uint16_t code);
// WM_NOTIFY to the parent; fills the header from the control.
LRESULT NotifyParent(HWND control, uint32_t code, NMHDR* header);

// Whether the control shows the keyboard focus now.
inline bool HasFocus(HWND control) {
    return GetFocus() == control;
}

// Fills the client area with the window colour, or the highlight colour when focused, and
// sets the text colour to match. Returns the colour now used for text.
COLORREF PaintControlBackground(HWND control, HDC dc, const RECT& area, bool highlighted);

}  // namespace handset
