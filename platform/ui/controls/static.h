// Static text ("static"): a label drawn with its font, left-aligned (or centred, right-aligned)
// and word-wrapped in its rectangle.
#pragma once

#include <cstdint>

namespace handset {

inline constexpr const char* WC_STATIC = "static";
inline constexpr uint32_t SS_LEFT = 0x0000;
inline constexpr uint32_t SS_CENTER = 0x0001;
inline constexpr uint32_t SS_RIGHT = 0x0002;
inline constexpr uint32_t SS_LEFTNOWORDWRAP = 0x000C;
inline constexpr uint32_t SS_NOPREFIX = 0x0080;

bool RegisterStaticClass();

}  // namespace handset
