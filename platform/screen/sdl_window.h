// The SDL2 front-end: a window showing the framebuffer scaled up, keys mapped to the phone's.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/display.h"

union SDL_Event;

namespace handset {

class SdlWindow : public DisplayDriver {
  public:
    ~SdlWindow() override;
    [[nodiscard]] bool Open(int32_t width, int32_t height, int32_t scale);
    void Present(const Surface& screen) override;
    [[nodiscard]] bool WantsPolling() const override { return true; }
    void Poll() override;
    // The window's own pixels, read back from the renderer, at screen size (for tests).
    [[nodiscard]] bool ReadBack(Surface* out);
    // Where the drawn key for the virtual key sits in the window, for tests that click it.
    [[nodiscard]] bool KeyCentre(uint32_t virtualKey, int32_t* x, int32_t* y) const;
    // The colour of one window pixel as shown (for tests of the drawn keys).
    [[nodiscard]] bool WindowPixel(int32_t x, int32_t y, uint32_t* rgb);
    // A left mouse button press or release at the window point, queued as the window system
    // would queue it; the next Poll handles it.
    [[nodiscard]] bool PushMouseButton(int32_t x, int32_t y, bool down);
    std::string Title() const;
    // While on, the phone in the window shakes as a vibrating phone does, in bursts.
    void SetShaking(bool on);
    // How far the phone stands from its place now (0 at rest), in window pixels.
    int32_t ShakeOffset() const;

  private:
    [[nodiscard]] bool HandleMouse(
        const SDL_Event& event);  // true when it was a button of the mouse
    struct Native;
    Native* native_ = nullptr;
};

// The window StartScreen opened, or none (the screen is off-screen). UI thread.
SdlWindow* ScreenSdlWindow();

}  // namespace handset
