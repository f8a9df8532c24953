// The phone drawn around the screen in the SDL2 window: its keys (the two soft keys, the four
// arrows with the action key in their middle, Back), which the mouse can press, and a one-line
// legend of the keyboard keys under them. Only the layout and the drawing live here; the
// window owns the renderer and the events.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SDL_Renderer;

namespace handset {

struct FrameRect {
    int32_t x = 0, y = 0, w = 0, h = 0;
    [[nodiscard]] bool Contains(int32_t px, int32_t py) const {
        return px >= x && py >= y && px < x + w && py < y + h;
    }
};

enum class KeyMark { SoftLeft, SoftRight, Up, Down, Left, Right, Action, Back };

struct FrameKey {
    uint32_t virtualKey;
    KeyMark mark;
    FrameRect area;
};

struct PhoneFrame {
    FrameRect screen;  // where the screen's pixels go, scaled
    std::vector<FrameKey> keys;
    FrameRect legend;
    int32_t width = 0, height = 0;  // the whole window
};

// The layout for a screen of width x height shown scale times.
PhoneFrame LayOutPhone(int32_t width, int32_t height, int32_t scale);

// The key under the window point, or nullptr.
const FrameKey* KeyAt(const PhoneFrame& frame, int32_t x, int32_t y);

// The body, every key (those whose virtual key is in `lit` drawn pressed) and the legend;
// the screen area is left for the caller.
void DrawPhone(SDL_Renderer* renderer, const PhoneFrame& frame, const std::vector<uint32_t>& lit);

// "Belltide — handset DIR" for the handset at root (none: without the folder).
std::string PhoneTitle(const char* root);

}  // namespace handset
