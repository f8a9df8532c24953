// The screen front-ends: an SDL2 window showing the framebuffer scaled x2, or an off-screen
// framebuffer; both serve ".handset/screen.sock" for key injection and screenshots.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/display.h"

namespace handset {

enum class ScreenMode { Auto, Window, Offscreen };

struct ScreenOptions {
    int32_t width = kDefaultScreenWidth;
    int32_t height = kDefaultScreenHeight;
    ScreenMode mode = ScreenMode::Auto;  // Auto: a window when a display is present
    bool serveSocket = true;             // .handset/screen.sock (needs a handset)
    int32_t scale = 2;                   // window pixels per screen pixel
    int32_t clientBudgetMs = 10'000;     // a socket client's time for its request, its answer
};

// Reads "--headless" (off-screen) and "--screen=176x220" from a program's command line, then
// the environment: HANDSET_SCREEN=offscreen|window, HANDSET_SCREEN_SIZE=176x220.
// The command line wins. Unknown words are left alone (they belong to the program).
ScreenOptions ScreenOptionsFrom(std::string_view commandLine);

// Brings the screen up on the calling thread (the user-interface thread): opens the display,
// starts the front-end and the socket server. False when nothing could be opened; a socket
// that cannot be served is not fatal (ScreenSocketPath() is then empty).
[[nodiscard]] bool StartScreen(const ScreenOptions& options);
// The usual start for a program: options from its command line.
[[nodiscard]] bool StartScreen(std::string_view commandLine);
void StopScreen();
[[nodiscard]] bool ScreenIsWindow();  // the SDL2 window is showing
std::string ScreenSocketPath();       // empty when no socket is served
// What the SDL2 window shows, read back at screen size; false without a window.
[[nodiscard]] bool ReadScreenWindow(Surface* out);

// The key names of the socket and of "handset key": F1 F2 Up Down Left Right Enter Escape
// (Back), Space, Tab, Home, End, PageUp, PageDown, Delete, a single digit or letter.
[[nodiscard]] bool VirtualKeyFromName(std::string_view name, uint32_t* virtualKey);

// Encodes the screen (or any surface) as a 24-bit PNG.
[[nodiscard]] bool EncodePng(const Surface& surface, std::string* png);
[[nodiscard]] bool DecodePng(std::string_view png, Surface* surface);

}  // namespace handset
