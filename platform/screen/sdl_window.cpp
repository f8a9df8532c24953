// The SDL2 window: the screen inside the phone's drawn keys.
#include "platform/screen/sdl_window.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "platform/screen/phone_frame.h"
#include "platform/ui/window.h"

namespace handset {
namespace {

using ShakeClock = std::chrono::steady_clock;

// Half a second of buzzing, half a second of rest; while it buzzes the phone jumps between
// two places a little apart, as fast as the eye follows.
int32_t ShakeOffsetAt(ShakeClock::duration since) {
    // The offset depends on elapsed time alone, so a late or skipped poll can't put the shaking
    // out of step. At 20 ms, 20 / 30 = 0 is even and gives -3; at 40 ms, 1 is odd and gives 3; at
    // 700 ms the phone rests at 0.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    if (ms % 1000 >= 500) return 0;
    return (ms / 30) % 2 ? 3 : -3;
}

// Returns 0 for a key the phone has no use for, and Poll drops those. Letters go from SDL's
// lower-case codes to upper-case ones, so SDLK_b becomes 'B'.
uint32_t KeyFor(SDL_Keycode key) {
    switch (key) {
        case SDLK_F1:
            return VK_F1;
        case SDLK_F2:
            return VK_F2;
        case SDLK_UP:
            return VK_UP;
        case SDLK_DOWN:
            return VK_DOWN;
        case SDLK_LEFT:
            return VK_LEFT;
        case SDLK_RIGHT:
            return VK_RIGHT;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return VK_RETURN;
        case SDLK_ESCAPE:
        case SDLK_BACKSPACE:
            return VK_ESCAPE;
        default:
            if (key >= SDLK_0 && key <= SDLK_9) return uint32_t('0' + (key - SDLK_0));
            if (key >= SDLK_a && key <= SDLK_z) return uint32_t('A' + (key - SDLK_a));
            return 0;
    }
}

}  // namespace

// Everything Render needs to draw the window again at any moment. The SDL pointers stay null until
// Open obtains them, which is how the destructor knows what there is to release.
struct SdlWindow::Native {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t scale = 1;
    PhoneFrame frame;
    std::vector<uint32_t> lit;  // keys held down, by keyboard or mouse
    uint32_t clicked = 0;       // the key the mouse holds down
    bool shown = false;         // the texture holds a screen
    bool shaking = false;
    ShakeClock::time_point shakeStart;
    int32_t offset = 0;  // the phone's shift to the right while it shakes

    // Redraws the whole window from the stored state, so a change of light, screen or offset needs
    // only its field set first. The screen is copied after the phone is drawn, so it lies on top.
    void Render() {
        // Moved while it shakes; clearing ignores the viewport, so the body's colour fills
        // the strip the phone left.
        SDL_Rect moved{offset, 0, frame.width, frame.height};
        SDL_RenderSetViewport(renderer, offset != 0 ? &moved : nullptr);
        DrawPhone(renderer, frame, lit);
        if (shown) {
            // These coordinates are relative to the viewport, so the screen shifts together with
            // the keys and the offset must not be added here.
            SDL_Rect target{frame.screen.x, frame.screen.y, frame.screen.w, frame.screen.h};
            SDL_RenderCopy(renderer, texture, nullptr, &target);
        }
        SDL_RenderSetViewport(renderer, nullptr);
        SDL_RenderPresent(renderer);
    }
    void Shake() {
        int32_t wanted = shaking ? ShakeOffsetAt(ShakeClock::now() - shakeStart) : 0;
        // Poll calls this on every turn; drawing only when the offset changes keeps the turns in
        // between cheap.
        if (wanted == offset) return;
        offset = wanted;
        Render();
    }
    void Light(uint32_t key, bool on) {
        auto found = std::find(lit.begin(), lit.end(), key);
        // Keeps each key in the list at most once, so one erase is enough to put it out. A second
        // press, or the release of a key that isn't lit, changes nothing and draws nothing.
        if (on == (found != lit.end())) return;
        if (on) {
            lit.push_back(key);
        } else {
            lit.erase(found);
        }
        Render();
    }
    bool OnFrame(uint32_t key) const {
        return std::any_of(frame.keys.begin(), frame.keys.end(),
                           [key](const FrameKey& k) { return k.virtualKey == key; });
    }
};

SdlWindow::~SdlWindow() {
    // Open sets native_ only after the video subsystem has started, so the quit below matches a
    // successful start. What was created last goes first, and a half-finished Open is cleaned up
    // here too.
    if (!native_) return;
    if (native_->texture) SDL_DestroyTexture(native_->texture);
    if (native_->renderer) SDL_DestroyRenderer(native_->renderer);
    if (native_->window) SDL_DestroyWindow(native_->window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    delete native_;
}

bool SdlWindow::Open(int32_t width, int32_t height, int32_t scale) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    native_ = new Native;
    native_->width = width;
    native_->height = height;
    native_->scale = scale;
    native_->frame = LayOutPhone(width, height, scale);
    native_->window = SDL_CreateWindow(
        PhoneTitle(std::getenv("HANDSET_ROOT")).c_str(), SDL_WINDOWPOS_CENTERED,
        SDL_WINDOWPOS_CENTERED, native_->frame.width, native_->frame.height, SDL_WINDOW_SHOWN);
    if (!native_->window) return false;
    // Software rendering reads back exactly what it shows, with or without a GPU.
    native_->renderer = SDL_CreateRenderer(native_->window, -1, SDL_RENDERER_SOFTWARE);
    if (!native_->renderer) return false;
    // SDL reads this hint when a texture is created, so it must come before the next call. Without
    // smoothing, enlarged pixels keep their exact colours, which ReadBack relies on.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    native_->texture = SDL_CreateTexture(native_->renderer, SDL_PIXELFORMAT_RGB888,
                                         SDL_TEXTUREACCESS_STREAMING, width, height);
    return native_->texture != nullptr;
}

void SdlWindow::Present(const Surface& screen) {
    // The upload below fills the whole texture from the surface, so a surface of another size is
    // ignored.
    if (!native_ || !native_->texture || screen.width != native_->width ||
        screen.height != native_->height) {
        return;
    }
    // The last argument is the length of a row in bytes, at four a pixel: 960 for a screen 240
    // wide.
    SDL_UpdateTexture(native_->texture, nullptr, screen.pixels.data(), screen.width * 4);
    native_->shown = true;
    native_->Render();
}

bool SdlWindow::HandleMouse(const SDL_Event& event) {
    if (!native_) return false;
    if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_LEFT) {
        const FrameKey* key = KeyAt(native_->frame, event.button.x, event.button.y);
        // A press beside the keys still counts as handled, but posts nothing and leaves clicked as
        // it was.
        if (!key) return true;
        native_->clicked = key->virtualKey;
        native_->Light(key->virtualKey, true);
        PostKey(key->virtualKey);
        return true;
    }
    if (event.type == SDL_MOUSEBUTTONUP && event.button.button == SDL_BUTTON_LEFT) {
        // Puts out the key that was pressed, not the one under the pointer now, so dragging off a
        // key before letting go doesn't leave it lit.
        if (native_->clicked) native_->Light(native_->clicked, false);
        native_->clicked = 0;
        return true;
    }
    return false;
}

void SdlWindow::Poll() {
    if (native_) native_->Shake();
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (HandleMouse(event)) continue;
        // Auto-repeat is dropped, so a key held down is posted once.
        if (event.type == SDL_KEYDOWN && !event.key.repeat) {
            if (uint32_t key = KeyFor(event.key.keysym.sym)) {
                // Keys with no drawn counterpart are posted all the same, only without a light.
                if (native_->OnFrame(key)) native_->Light(key, true);
                PostKey(key);
            }
        } else if (event.type == SDL_KEYUP) {
            if (uint32_t key = KeyFor(event.key.keysym.sym)) native_->Light(key, false);
        } else if (event.type == SDL_QUIT) {
            // Closing the window asks the foreground window to close, as its own close would; only
            // with no such window is the message loop ended directly.
            if (HWND top = GetForegroundWindow())
                PostMessage(top, WM_CLOSE, 0, 0);
            else
                PostQuitMessage(0);
        } else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) {
            MarkScreenChanged();
        }
    }
}

bool SdlWindow::ReadBack(Surface* out) {
    if (!native_ || !out) return false;
    const FrameRect& screen = native_->frame.screen;
    int32_t w = screen.w;
    std::vector<uint32_t> scaled(size_t(w) * size_t(screen.h));
    // Render has reset the viewport by now, so the shake's shift has to be added to find the
    // screen.
    SDL_Rect area{screen.x + native_->offset, screen.y, screen.w, screen.h};
    if (SDL_RenderReadPixels(native_->renderer, &area, SDL_PIXELFORMAT_RGB888, scaled.data(),
                             w * 4) != 0) {
        return false;
    }
    out->width = native_->width;
    out->height = native_->height;
    out->pixels.resize(size_t(out->width) * size_t(out->height));
    for (int32_t y = 0; y < out->height; ++y) {
        // Takes one sample for each screen pixel. At scale 2, pixel (5, 3) comes from column 10 of
        // row 6. The mask clears the unused top byte, so the result can be compared with the
        // framebuffer.
        for (int32_t x = 0; x < out->width; ++x) {
            out->Row(y)[x] =
                scaled[size_t(y * native_->scale) * size_t(w) + size_t(x * native_->scale)] &
                0xFFFFFF;
        }
    }
    return true;
}

bool SdlWindow::KeyCentre(uint32_t virtualKey, int32_t* x, int32_t* y) const {
    if (!native_) return false;
    for (const FrameKey& key : native_->frame.keys) {
        // The point given is the key's place at rest, without the shake's offset; x and y are left
        // untouched when no drawn key matches.
        if (key.virtualKey != virtualKey) continue;
        *x = key.area.x + key.area.w / 2;
        *y = key.area.y + key.area.h / 2;
        return true;
    }
    return false;
}

bool SdlWindow::WindowPixel(int32_t x, int32_t y, uint32_t* rgb) {
    if (!native_) return false;
    SDL_Rect one{x, y, 1, 1};
    uint32_t pixel = 0;
    if (SDL_RenderReadPixels(native_->renderer, &one, SDL_PIXELFORMAT_RGB888, &pixel, 4) != 0) {
        return false;
    }
    *rgb = pixel & 0xFFFFFF;
    return true;
}

bool SdlWindow::PushMouseButton(int32_t x, int32_t y, bool down) {
    if (!native_ || !native_->window) return false;
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.windowID = SDL_GetWindowID(native_->window);
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    event.button.x = x;
    event.button.y = y;
    // SDL returns 1 when the event was queued, 0 when a filter dropped it and a negative number on
    // an error.
    return SDL_PushEvent(&event) == 1;
}

void SdlWindow::SetShaking(bool on) {
    // Switching on what is already on must not restart the clock, or repeated calls would hold the
    // phone at the start of a burst.
    if (!native_ || native_->shaking == on) return;
    native_->shaking = on;
    native_->shakeStart = ShakeClock::now();
    // Applied at once, not at the next Poll: switching on moves the phone straight away, and
    // switching off puts it back at 0 before returning.
    native_->Shake();
}

int32_t SdlWindow::ShakeOffset() const {
    return native_ ? native_->offset : 0;
}

std::string SdlWindow::Title() const {
    return native_ && native_->window ? SDL_GetWindowTitle(native_->window) : "";
}

}  // namespace handset
