// The small pictures the shell shows for the phone's sound: the active profile's mark in the
// title bar beside the clock, and the ringing or vibrating phone of an incoming call.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/ui/ui_types.h"

namespace handset {

enum class SoundMark { None, Speaker, Loud, Silent, Vibrate, Automatic, Headset, Car };

// The mark of a profile: by its name for the phone's own profiles (Normal, Silent, Meeting,
// Loud, Automatic, Headset, Car), else by what it does (silent, vibrating, loud or not).
SoundMark MarkOfProfile(std::string_view name, uint32_t ringVolume, bool vibrate);

inline constexpr int kSoundMarkWidth = 14;
inline constexpr int kSoundMarkHeight = 11;
// Draws the mark with its top-left at x, y, every dot `scale` pixels square, in `ink` (a
// strike-through in red).
void DrawSoundMark(HDC dc, int x, int y, SoundMark mark, COLORREF ink, int scale = 1);

}  // namespace handset
