// The busy (wait) cursor: an hourglass in the middle of the screen while the program works.
#pragma once

#include "platform/ui/ui_types.h"

namespace handset {

struct Cursor;
using HCURSOR = Cursor*;
inline constexpr int IDC_ARROW = 32512;
inline constexpr int IDC_WAIT = 32514;

HCURSOR LoadCursor(HINSTANCE instance, int id);  // the system's cursors only
// IDC_WAIT shows the hourglass, anything else (or none) hides it; returns the previous one.
HCURSOR SetCursor(HCURSOR cursor);
bool BusyCursorShown();

}  // namespace handset
