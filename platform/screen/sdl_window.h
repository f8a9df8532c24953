// The SDL2 front-end: a window showing the framebuffer scaled up, keys mapped to the phone's.
#pragma once

#include <cstdint>

#include "platform/ui/display.h"

namespace handset {

class SdlWindow : public DisplayDriver {
public:
    ~SdlWindow() override;
    bool Open(int32_t width, int32_t height, int32_t scale);
    void Present(const Surface& screen) override;
    bool WantsPolling() const override { return true; }
    void Poll() override;
    // The window's own pixels, read back from the renderer, at screen size (for tests).
    bool ReadBack(Surface* out);

private:
    struct Native;
    Native* native_ = nullptr;
};

}  // namespace handset
