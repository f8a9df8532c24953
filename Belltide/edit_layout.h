// Small helpers the edit dialogs lay their forms out with: a control's place in the form,
// moving it, showing it (the labels' face font comes from Belltide/face_font.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "Belltide/face_font.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"

namespace belltide::editor {

// A control's rectangle in the form's own coordinates, where MoveWindow places it. Measured
// from the client area, not the dialog's outer frame, so that a control moved to a measured
// place lands exactly there. An empty rectangle for a missing control.
handset::RECT FormRect(handset::HWND dialog, int id);
inline int32_t TopOf(handset::HWND dialog, int id) {
    return FormRect(dialog, id).top;
}
inline int32_t LeftOf(handset::HWND dialog, int id) {
    return FormRect(dialog, id).left;
}
inline int32_t WidthOf(handset::HWND dialog, int id) {
    handset::RECT r = FormRect(dialog, id);
    return r.right - r.left;
}
int32_t ClientWidth(handset::HWND dialog);

// Moves a control's top (keeping its left, width and height).
void MoveTop(handset::HWND dialog, int id, int32_t top);
// Moves a control's top and stretches it to a width (keeping its left and height).
void MoveTopWidth(handset::HWND dialog, int id, int32_t top, int32_t width);
// Moves a control's top-left corner (keeping its size).
void MoveCorner(handset::HWND dialog, int id, int32_t left, int32_t top);
void ShowItem(handset::HWND dialog, int id, bool shown);
// Sets a font on a control without redrawing it.
void SetItemFont(handset::HWND dialog, int id, handset::HFONT font);

}  // namespace belltide::editor
