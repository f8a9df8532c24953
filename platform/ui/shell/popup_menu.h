// A popup menu shown above the soft-key bar and driven by the keys: Up/Down move, the action
// key or the left soft key chooses, back or the right soft key closes. Grayed items can be
// reached but do nothing; separators are passed over.
#pragma once

#include <cstdint>

#include "platform/ui/menu.h"

namespace handset {

// Runs the menu until it closes; returns the chosen command id, 0 when none was chosen.
uint32_t TrackSoftKeyMenu(HMENU menu, HWND owner);

// The window of the popup while it runs (for pictures and tests); none otherwise.
HWND ActiveSoftKeyMenu();

}  // namespace handset
