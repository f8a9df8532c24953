// The SDL2 window.
#include "platform/screen/sdl_window.h"

#include <SDL.h>

#include "platform/ui/window.h"

namespace handset {
namespace {

uint32_t KeyFor(SDL_Keycode key) {
    switch (key) {
        case SDLK_F1: return VK_F1;
        case SDLK_F2: return VK_F2;
        case SDLK_UP: return VK_UP;
        case SDLK_DOWN: return VK_DOWN;
        case SDLK_LEFT: return VK_LEFT;
        case SDLK_RIGHT: return VK_RIGHT;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return VK_RETURN;
        case SDLK_ESCAPE:
        case SDLK_BACKSPACE: return VK_ESCAPE;
        default:
            if (key >= SDLK_0 && key <= SDLK_9) return uint32_t('0' + (key - SDLK_0));
            if (key >= SDLK_a && key <= SDLK_z) return uint32_t('A' + (key - SDLK_a));
            return 0;
    }
}

}  // namespace

struct SdlWindow::Native {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t scale = 1;
};

SdlWindow::~SdlWindow() {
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
    native_->window = SDL_CreateWindow("Handset", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                       width * scale, height * scale, SDL_WINDOW_SHOWN);
    if (!native_->window) return false;
    // Software rendering reads back exactly what it shows, with or without a GPU.
    native_->renderer = SDL_CreateRenderer(native_->window, -1, SDL_RENDERER_SOFTWARE);
    if (!native_->renderer) return false;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    native_->texture = SDL_CreateTexture(native_->renderer, SDL_PIXELFORMAT_RGB888,
                                         SDL_TEXTUREACCESS_STREAMING, width, height);
    return native_->texture != nullptr;
}

void SdlWindow::Present(const Surface& screen) {
    if (!native_ || !native_->texture || screen.width != native_->width ||
        screen.height != native_->height) {
        return;
    }
    SDL_UpdateTexture(native_->texture, nullptr, screen.pixels.data(), screen.width * 4);
    SDL_RenderClear(native_->renderer);
    SDL_RenderCopy(native_->renderer, native_->texture, nullptr, nullptr);
    SDL_RenderPresent(native_->renderer);
}

void SdlWindow::Poll() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_KEYDOWN && !event.key.repeat) {
            if (uint32_t key = KeyFor(event.key.keysym.sym)) PostKey(key);
        } else if (event.type == SDL_QUIT) {
            if (HWND top = GetForegroundWindow()) PostMessage(top, WM_CLOSE, 0, 0);
            else PostQuitMessage(0);
        } else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) {
            MarkScreenChanged();
        }
    }
}

bool SdlWindow::ReadBack(Surface* out) {
    if (!native_ || !out) return false;
    int32_t w = native_->width * native_->scale, h = native_->height * native_->scale;
    std::vector<uint32_t> scaled(size_t(w) * size_t(h));
    if (SDL_RenderReadPixels(native_->renderer, nullptr, SDL_PIXELFORMAT_RGB888, scaled.data(), w * 4) != 0) {
        return false;
    }
    out->width = native_->width;
    out->height = native_->height;
    out->pixels.resize(size_t(out->width) * size_t(out->height));
    for (int32_t y = 0; y < out->height; ++y) {
        for (int32_t x = 0; x < out->width; ++x) {
            out->Row(y)[x] = scaled[size_t(y * native_->scale) * size_t(w) + size_t(x * native_->scale)] & 0xFFFFFF;
        }
    }
    return true;
}

}  // namespace handset
