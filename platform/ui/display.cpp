// The program's screen surface, its front-end and calls into the user-interface thread.
#include <atomic>
#include <memory>
#include <mutex>

#include "platform/ui/ui_internal.h"

namespace handset {
namespace {

struct DisplayState {
    Surface surface;
    bool opened = false;
    bool dirty = true;
    DisplayDriver* driver = nullptr;
    std::atomic<ThreadId> thread{0};
};

DisplayState& State() {
    static DisplayState state;
    return state;
}

struct PendingCall {
    std::function<void()> call;
    Event done{true};
};

void SizeSurface(Surface* surface, int32_t width, int32_t height) {
    surface->width = width;
    surface->height = height;
    surface->pixels.assign(size_t(width) * size_t(height), PixelFromColour(GetSysColor(COLOR_BACKGROUND)));
}

}  // namespace

bool OpenDisplay(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return false;
    DisplayState& state = State();
    SizeSurface(&state.surface, width, height);
    state.opened = true;
    state.dirty = true;
    state.thread = CurrentThreadId();
    InvalidateRect(nullptr, nullptr, true);
    return true;
}

void CloseDisplay() {
    DisplayState& state = State();
    state.opened = false;
    state.driver = nullptr;
    state.thread = 0;
}

bool HasScreen() { return State().opened; }

Surface* ActiveScreenSurface() {
    DisplayState& state = State();
    if (state.surface.pixels.empty()) {
        SizeSurface(&state.surface, kDefaultScreenWidth, kDefaultScreenHeight);
    }
    return &state.surface;
}

Surface* ScreenSurface() { return ActiveScreenSurface(); }

void SetDisplayDriver(DisplayDriver* driver) {
    State().driver = driver;
    State().dirty = true;
}

DisplayDriver* CurrentDisplayDriver() { return State().driver; }

ThreadId DisplayThread() { return State().thread; }

void MarkScreenDirty() { State().dirty = true; }
void MarkScreenChanged() { MarkScreenDirty(); }

void PresentScreen() {
    DisplayState& state = State();
    if (!state.dirty || !state.driver) return;
    state.dirty = false;
    state.driver->Present(state.surface);
}

bool PostKey(uint32_t virtualKey) {
    ThreadId thread = State().thread;
    if (!thread) return false;
    return PostThreadMessage(thread, WM_KEYDOWN, virtualKey, 1) &&
           PostThreadMessage(thread, WM_KEYUP, virtualKey, 1);
}

bool RunOnDisplayThread(std::function<void()> call, uint32_t timeoutMs) {
    ThreadId thread = State().thread;
    if (!thread) return false;
    if (thread == CurrentThreadId()) {
        UpdateAllWindows();
        call();
        return true;
    }
    auto pending = std::make_shared<PendingCall>();
    pending->call = std::move(call);
    auto* holder = new std::shared_ptr<PendingCall>(pending);
    if (!PostThreadMessage(thread, WM_HANDSET_CALL, 0, reinterpret_cast<LPARAM>(holder))) {
        delete holder;
        return false;
    }
    return pending->done.Wait(timeoutMs);
}

bool RunPendingCall(const MSG& message) {
    if (message.code != WM_HANDSET_CALL || message.window) return false;
    auto* holder = reinterpret_cast<std::shared_ptr<PendingCall>*>(message.lParam);
    if (!holder) return true;
    std::shared_ptr<PendingCall> pending = *holder;
    delete holder;
    UpdateAllWindows();
    PresentScreen();
    pending->call();
    pending->done.Set();
    return true;
}

}  // namespace handset
