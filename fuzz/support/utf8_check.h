// Whether text is well-formed UTF-8 (what the handset's conversions must always produce).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace belltide_fuzz {

// Walks the text one sequence at a time: the lead byte gives the number of following bytes and the
// top bits, each following byte adds six bits, and the result is range-checked. Empty text passes.
inline bool IsWellFormedUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const uint8_t lead = uint8_t(text[i]);
        size_t follow = 0;
        uint32_t cp = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            follow = 1, cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            follow = 2, cp = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            follow = 3, cp = lead & 0x07;
        } else {
            return false;
        }
        if (i + follow >= text.size()) return false;  // cut short
        for (size_t k = 1; k <= follow; ++k) {
            const uint8_t next = uint8_t(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (next & 0x3F);
        }
        // E0 80 80 decodes to 0 (overlong), ED A0 80 to 0xD800 (a surrogate), F4 90 80 80 to
        // 0x110000; all are refused.
        if ((follow == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (follow == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
            return false;
        }
        i += follow + 1;
    }
    return true;
}

}  // namespace belltide_fuzz
