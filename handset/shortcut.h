// The StartUp folder's shortcuts as "handset boot" reads them.
#pragma once

#include <string>

namespace handset::cli {

// The target a shortcut's text names: "50#\"\\Program Files\\...\\TickworkCheck.exe\"" gives
// the path between the quotation marks (the quotation marks are optional; a line break or
// terminator after the text is dropped). False when the text names no target.
bool ShortcutTarget(const std::string& text, std::string* target);

}  // namespace handset::cli
