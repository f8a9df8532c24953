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

// The font set with WM_SETFONT, else the system font.
HFONT EffectiveFont(HFONT chosen);

// WM_COMMAND to the parent with the control's id and the notification code.
LRESULT NotifyParentCommand(HWND control, uint16_t code);
// WM_NOTIFY to the parent; fills the header from the control.
LRESULT NotifyParent(HWND control, uint32_t code, NMHDR* header);

// Whether the control shows the keyboard focus now.
inline bool HasFocus(HWND control) { return GetFocus() == control; }

// Fills the client area with the window colour, or the highlight colour when focused, and
// sets the text colour to match. Returns the colour now used for text.
COLORREF PaintControlBackground(HWND control, HDC dc, const RECT& area, bool highlighted);

}  // namespace handset
