// The gallery's screens: each shows one control (or shell part) filling the work area.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/window.h"

namespace handset {

struct GalleryScreen {
    const char* name;   // file-name stem of its screenshot
    const char* title;  // shown in the title bar
    // Builds the screen's children inside the gallery window. A screen that runs modally
    // (menu, message box, form) calls `whileShown` once it is on the screen, then closes.
    void (*build)(HWND window, void (*whileShown)());
};

const std::vector<GalleryScreen>& GalleryScreens();
// Handles the gallery window's private messages WM_USER + 1 and + 2 (pictures of modal screens).
void RunGalleryPicture(HWND window, uint32_t code);

}  // namespace handset
