// The StartUp folder's shortcuts as "handset boot" reads them.
#pragma once

#include <cstdint>
#include <string>

namespace handset::cli {

// A shortcut is one short line; anything larger is no shortcut and is not read.
inline constexpr uint64_t kMaxShortcutBytes = 64u << 10;

// Reads a shortcut file through the device-path service. False with *why ("is larger than a
// shortcut may be", "is no plain file", ...) when it cannot be read as one.
bool ReadShortcut(const std::string& devicePath, std::string* text, std::string* why);

// The target a shortcut's text names: "50#\"\\Program Files\\...\\TickworkCheck.exe\"" gives
// the path between the quotation marks (the quotation marks are optional; a line break or
// terminator after the text is dropped). False when the text names no target.
bool ShortcutTarget(const std::string& text, std::string* target);

}  // namespace handset::cli
