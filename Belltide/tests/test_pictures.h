// The program's resource table names the picture files as bitmaps 128..140 and icon 100;
// tests without the program register the same names themselves.
#pragma once

#ifdef BELLTIDE_APP_BITMAPS
#include <cstdio>

#include "platform/ui/resources.h"
#endif

namespace belltide::testing {

inline bool RegisterTestPictures() {
#ifdef BELLTIDE_APP_BITMAPS
    static const bool registered = [] {
        handset::ResourceTable table;
        for (int id = 128; id <= 140; ++id) {
            if (id == 129) continue;  // 129 is a menu, not a picture
            static char names[14][20];
            std::snprintf(names[id - 128], sizeof names[0], "bitmap_%d.bmp", id);
            table.bitmaps.push_back({uint16_t(id), names[id - 128]});
        }
        table.icons.push_back({100, "icon_100.bmp", handset::RGB(111, 254, 12)});
        return handset::RegisterResources(table);
    }();
    return registered;
#else
    return true;
#endif
}

}  // namespace belltide::testing
