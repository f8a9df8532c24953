// Fonts by face name for the list and the editor.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/ui/gdi.h"

namespace belltide {

inline constexpr uint8_t kVariablePitchRoman = 0x12;

// The font record of a face: height, weight, italic 0/1, pitch-and-family variable pitch /
// Roman, the face name cut to what the record holds at a character boundary; every other field
// stays zero.
handset::LOGFONT FaceFontRequest(std::string_view face, int32_t weight, int32_t height,
                                 bool italic);
// That record turned into the window system's font. None when no font can be loaded.
handset::HFONT CreateFaceFont(std::string_view face, int32_t weight, int32_t height, bool italic);

}  // namespace belltide
