// The application's pictures as bitmap and icon resources: the profile pictures 128..140 and
// the class icon 100, embedded from resources/bitmaps (drawn by resources/tools/make_pictures).
#pragma once

#include "platform/ui/resources.h"
#include "platform/ui/ui_types.h"

namespace belltide {

// Transparent colour of every picture.
inline constexpr handset::COLORREF kPictureTransparent = handset::RGB(111, 254, 12);
inline constexpr int kClassIconId = 100;

const handset::ResourceTable& PictureResources();
// Adds the pictures to the program's resources once; true when they are there.
bool RegisterPictureResources();

}  // namespace belltide
