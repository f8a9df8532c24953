// Message boxes on the screen: a full-screen form with the caption in the title bar, an icon,
// the text word-wrapped, and the buttons on the soft keys (OK on the left; Yes left, No right).
// The action key chooses the default button; back chooses No (or OK).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/ui/window.h"

namespace handset {

int ScreenMessageBox(HWND owner, std::string_view text, std::string_view caption, uint32_t flags);
// Makes MessageBox (platform/shell/message_box.h) show on the screen while one is open, and
// write to standard error otherwise.
void InstallScreenMessageBoxes();

}  // namespace handset
