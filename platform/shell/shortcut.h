// The StartUp folder's shortcuts: one short line, the quoted target's length, '#', and the
// target in quotation marks ("50#\"\\Program Files\\...\\TickworkCheck.exe\""). The installer
// writes them and the boot reads them: both go through here, so the two never disagree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace handset {

// What a shortcut written here holds at most, in bytes.
inline constexpr size_t kShortcutLimit = 256;
// A shortcut is one short line; anything larger is no shortcut and is not read.
inline constexpr uint64_t kMaxShortcutBytes = 64u << 10;

// The shortcut's bytes for `target` (UTF-8): the quoted target's length, '#', the quoted
// target, in the ANSI code page (Latin-1; what it cannot hold becomes '?'), without a
// terminator, cut at kShortcutLimit bytes.
std::string ShortcutText(std::string_view target);

// Reads a shortcut file through the device-path service. False with *why ("is larger than a
// shortcut may be", "is no plain file", ...) when it cannot be read as one.
bool ReadShortcut(const std::string& devicePath, std::string* text, std::string* why);

// The target a shortcut's text names: "50#\"\\Program Files\\...\\TickworkCheck.exe\"" gives
// the path between the quotation marks (the quotation marks are optional; a line break or
// terminator after the text is dropped). False when the text names no target.
bool ShortcutTarget(const std::string& text, std::string* target);

}  // namespace handset
