// Fonts by face name for the list and the editor.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/ui/gdi.h"

namespace belltide {

// The font routine of the shared helpers turned into the window system's font: the face,
// weight, height and italic flag, variable pitch. None when no font can be loaded.
handset::HFONT CreateFaceFont(std::string_view face, int32_t weight, int32_t height, bool italic);

}  // namespace belltide
