/*
 * Turns a target path into a shortcut's text and a shortcut's text back into the path.
 * ShortcutText builds the bytes, ReadShortcut fetches a file's bytes or words the reason it could
 * not, and ShortcutTarget takes the path out of them. The reading side does not check the number
 * before the '#', nor does it convert the Latin-1 bytes back to UTF-8.
 */
#include "platform/shell/shortcut.h"

#include <cstdio>
#include <new>

#include "platform/kernel/files.h"
#include "platform/kernel/types.h"
#include "platform/kernel/utf16.h"

namespace handset {

namespace {

// The ANSI code page of the handset is Latin-1; what it cannot hold becomes '?'.
std::string ToAnsi(std::string_view utf8) {
    std::string out;
    // Works by UTF-16 unit, so a character that needs a surrogate pair becomes two '?'.
    for (char16_t unit : Utf8ToUtf16(utf8))
        out.push_back(unit <= 0xFF ? static_cast<char>(unit) : '?');
    return out;
}

}  // namespace

std::string ShortcutText(std::string_view target) {
    const std::string ansi = ToAnsi(target);
    char text[kShortcutLimit + 1];
    // The 2 counts the quotation marks: the six characters of \a.exe give 8#"\a.exe".
    int n = std::snprintf(text, sizeof text, "%d%c\"%s\"", static_cast<int>(ansi.size() + 2), '#',
                          ansi.c_str());
    // snprintf returns the length the full text would have had, so a long target must be held to
    // the bytes really in the buffer.
    return std::string(
        text, static_cast<size_t>(n) < kShortcutLimit ? static_cast<size_t>(n) : kShortcutLimit);
}

bool ReadShortcut(const std::string& devicePath, std::string* text, std::string* why) {
    if (ReadWholeFile(devicePath, text, kMaxShortcutBytes)) return true;
    switch (GetLastError()) {
        case kErrorFileTooLarge:
            *why = "is larger than a shortcut may be (" + std::to_string(kMaxShortcutBytes >> 10) +
                   " KiB)";
            break;
        case kErrorAccessDenied:
            *why = "cannot be read (no plain file, or no access)";
            break;
        case kErrorNotEnoughMemory:
            *why = "does not fit in memory";
            break;
        default:
            *why = "cannot be read (error " + std::to_string(GetLastError()) + ")";
            break;
    }
    return false;
}

bool ShortcutTarget(const std::string& text, std::string* target) {
    size_t hash = text.find('#');
    if (hash == std::string::npos || hash + 1 >= text.size()) return false;
    std::string rest = text.substr(hash + 1);
    // Line ends and terminators go first, since the closing quotation mark is looked for at the
    // very end.
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n' || rest.back() == '\0')) {
        rest.pop_back();
    }
    // Needs two characters, so a lone quotation mark is not taken for both ends.
    if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') {
        rest = rest.substr(1, rest.size() - 2);
    }
    if (rest.empty()) return false;
    *target = rest;
    return true;
}

}  // namespace handset
