/*
 * Builds on first use the table that ties bitmap ids 128 and 130 to 140 (129 is absent) and the
 * class icon to their file names, and registers it a single time: later calls repeat the first
 * result, even a failure.
 */
#include "Belltide/picture_resources.h"

namespace belltide {

const handset::ResourceTable& PictureResources() {
    static const handset::ResourceTable table = {
        {},
        {},
        {
            {128, "bitmap_128.bmp"}, {130, "bitmap_130.bmp"}, {131, "bitmap_131.bmp"},
            {132, "bitmap_132.bmp"}, {133, "bitmap_133.bmp"}, {134, "bitmap_134.bmp"},
            {135, "bitmap_135.bmp"}, {136, "bitmap_136.bmp"}, {137, "bitmap_137.bmp"},
            {138, "bitmap_138.bmp"}, {139, "bitmap_139.bmp"}, {140, "bitmap_140.bmp"},
        },
        {{kClassIconId, "icon_100.bmp", kPictureTransparent}},
    };
    return table;
}

bool RegisterPictureResources() {
    static const bool registered = handset::RegisterResources(PictureResources());
    return registered;
}

}  // namespace belltide
