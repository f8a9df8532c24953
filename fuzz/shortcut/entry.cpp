// Fuzz entry: the StartUp shortcut reader of "handset boot" and the installer's removal list.
// The same bytes are read as a shortcut, as a removal list, and as a target the installer
// writes a shortcut for, which the reader must give back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "TickworkSetup/setup_steps.h"
#include "fuzz/support/utf8_check.h"
#include "platform/kernel/types.h"
#include "platform/shell/shortcut.h"

namespace {

void CheckShortcut(const std::string& text) {
    std::string target;
    if (!handset::ShortcutTarget(text, &target)) return;
    if (target.empty() || text.find(target) == std::string::npos) std::abort();
}

// What the installer writes must read back as its target, whenever the shortcut was not cut.
void CheckShortcutRoundTrip(std::string_view bytes) {
    std::string target;
    for (char c : bytes) {
        // Printable ASCII without the quotation mark: the same bytes in UTF-8 and Latin-1.
        if (c >= 0x20 && c < 0x7F && c != '"') target.push_back(c);
    }
    if (target.empty()) return;
    const std::string text = handset::ShortcutText(target);
    if (text.size() >= 256) return;
    std::string read;
    if (!handset::ShortcutTarget(text, &read) || read != target) std::abort();
}

void CheckRemovalList(std::string_view bytes) {
    const std::vector<std::u16string> lines = belltide::setup::RemovalListLines(bytes);
    std::u16string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty()) std::abort();
        const bool last = i + 1 == lines.size();
        const size_t feed = lines[i].find(u'\n');
        if (feed != std::u16string::npos && feed != lines[i].size() - 1) std::abort();
        if (!last && feed == std::u16string::npos) std::abort();
        joined += lines[i];
    }
    if (joined.size() != (bytes.size() >= 2 ? (bytes.size() - 2) / 2 : 0)) std::abort();
    for (const std::u16string& line : lines) {
        std::string key;
        if (!belltide::setup::RemovalListKey(line, &key)) continue;
        // Never the root (or all of HKEY_CURRENT_USER), always a name below it.
        if (key.empty() || key.front() == '\\' || !belltide_fuzz::IsWellFormedUtf8(key)) {
            std::abort();
        }
        if (handset::Utf8ToUtf16(key).size() > 259) std::abort();  // the list's line buffer
    }
}

}  // namespace

int FuzzShortcut(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckShortcut(text);
    CheckShortcutRoundTrip(text);
    CheckRemovalList(text);
    return 0;
}
