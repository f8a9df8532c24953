// The program's screen surface, its front-end and calls into the user-interface thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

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

// A call's life: Waiting until the UI thread takes it (Running, then Ran) or until its waiter
// gives up or the screen closes (then it never runs: the call may refer to the waiter's stack).
enum class CallState { Waiting, Running, Ran, Ended, TimedOut };

struct PendingCall {
    std::function<void()> call;
    std::mutex mutex;
    std::condition_variable changed;
    CallState state = CallState::Waiting;
    size_t inputLeft = 0;
    bool paintFirst = true;
};

// Calls handed over and not yet finished, so that closing the screen can end them.
struct CallBook {
    std::mutex mutex;
    std::vector<std::weak_ptr<PendingCall>> waiting;
    bool ending = false;
};

CallBook& Calls() {
    static CallBook book;
    return book;
}

bool FinishWaiting(PendingCall& pending, CallState state, size_t inputLeft = 0) {
    std::lock_guard lock(pending.mutex);
    if (pending.state != CallState::Waiting) return false;
    pending.state = state;
    pending.inputLeft = inputLeft;
    pending.changed.notify_all();
    return true;
}

// Books the call; false when the screen is closing.
bool BookCall(const std::shared_ptr<PendingCall>& pending) {
    CallBook& book = Calls();
    std::lock_guard lock(book.mutex);
    if (book.ending) return false;
    std::erase_if(book.waiting, [](const std::weak_ptr<PendingCall>& p) { return p.expired(); });
    book.waiting.push_back(pending);
    return true;
}

DisplayCall Outcome(CallState state) {
    switch (state) {
        case CallState::Ran:
            return DisplayCall::Ran;
        case CallState::Ended:
            return DisplayCall::Ended;
        default:
            return DisplayCall::TimedOut;
    }
}

// Waits for the UI thread; a call it is already running is waited for to its end.
DisplayCall AwaitCall(PendingCall& pending, uint32_t timeoutMs, size_t* inputLeft) {
    std::unique_lock lock(pending.mutex);
    auto settled = [&] {
        return pending.state != CallState::Waiting && pending.state != CallState::Running;
    };
    auto notWaiting = [&] { return pending.state != CallState::Waiting; };
    if (timeoutMs == Event::kInfinite) {
        pending.changed.wait(lock, notWaiting);
    } else if (!pending.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), notWaiting)) {
        pending.state = CallState::TimedOut;
    }
    pending.changed.wait(lock, settled);
    if (inputLeft) *inputLeft = pending.inputLeft;
    return Outcome(pending.state);
}

DisplayCall HandOver(std::function<void()> call, uint32_t timeoutMs, QueueLane lane,
                     bool paintFirst, size_t* inputLeft) {
    if (inputLeft) *inputLeft = 0;
    ThreadId thread = State().thread;
    if (!thread) return DisplayCall::NoScreen;
    if (thread == CurrentThreadId()) {
        if (paintFirst) UpdateAllWindows();
        call();
        return DisplayCall::Ran;
    }
    std::shared_ptr<PendingCall> pending(new PendingCall);
    pending->call = std::move(call);
    pending->paintFirst = paintFirst;
    if (!BookCall(pending)) return DisplayCall::Ended;
    auto* holder = new std::shared_ptr<PendingCall>(pending);
    MSG message{nullptr, WM_HANDSET_CALL, 0, reinterpret_cast<LPARAM>(holder)};
    if (!PostMessageToQueue(thread, message, lane)) {
        delete holder;
        return DisplayCall::Ended;  // the thread's queue is gone: it has ended
    }
    return AwaitCall(*pending, timeoutMs, inputLeft);
}

void SizeSurface(Surface* surface, int32_t width, int32_t height) {
    surface->width = width;
    surface->height = height;
    surface->pixels.assign(size_t(width) * size_t(height),
                           PixelFromColour(GetSysColor(COLOR_BACKGROUND)));
}

}  // namespace

bool OpenDisplay(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return false;
    {
        std::lock_guard lock(Calls().mutex);
        Calls().ending = false;
    }
    DisplayState& state = State();
    SizeSurface(&state.surface, width, height);
    state.opened = true;
    state.dirty = true;
    state.thread = CurrentThreadId();
    InvalidateRect(nullptr, nullptr, true);
    return true;
}

void CloseDisplay() {
    EndDisplayCalls();
    DisplayState& state = State();
    state.opened = false;
    state.driver = nullptr;
    state.thread = 0;
}

bool HasScreen() {
    return State().opened;
}

Surface* ActiveScreenSurface() {
    DisplayState& state = State();
    if (state.surface.pixels.empty()) {
        SizeSurface(&state.surface, kDefaultScreenWidth, kDefaultScreenHeight);
    }
    return &state.surface;
}

Surface* ScreenSurface() {
    return ActiveScreenSurface();
}

void SetDisplayDriver(DisplayDriver* driver) {
    State().driver = driver;
    State().dirty = true;
}

DisplayDriver* CurrentDisplayDriver() {
    return State().driver;
}

ThreadId DisplayThread() {
    return State().thread;
}

void MarkScreenDirty() {
    State().dirty = true;
}
void MarkScreenChanged() {
    MarkScreenDirty();
}

void PresentScreen() {
    DisplayState& state = State();
    if (!state.dirty || !state.driver) return;
    state.dirty = false;
    state.driver->Present(state.surface);
}

bool PostKey(uint32_t virtualKey) {
    ThreadId thread = State().thread;
    if (!thread) return false;
    return PostMessageToQueue(thread, MSG{nullptr, WM_KEYDOWN, virtualKey, 1}, QueueLane::Input) &&
           PostMessageToQueue(thread, MSG{nullptr, WM_KEYUP, virtualKey, 1}, QueueLane::Input);
}

DisplayCall SendToDisplayThread(std::function<void()> call, uint32_t timeoutMs) {
    return HandOver(std::move(call), timeoutMs, QueueLane::Sent, false, nullptr);
}

DisplayCall RunAfterQueuedInput(std::function<void()> call, uint32_t timeoutMs, size_t* inputLeft) {
    return HandOver(std::move(call), timeoutMs, QueueLane::Input, true, inputLeft);
}

bool RunOnDisplayThread(std::function<void()> call, uint32_t timeoutMs) {
    return HandOver(std::move(call), timeoutMs, QueueLane::Sent, true, nullptr) == DisplayCall::Ran;
}

void EndDisplayCalls() {
    size_t inputLeft = CountMessages(State().thread, WM_KEYDOWN);
    CallBook& book = Calls();
    std::lock_guard lock(book.mutex);
    book.ending = true;
    for (const std::weak_ptr<PendingCall>& weak : book.waiting) {
        if (std::shared_ptr<PendingCall> pending = weak.lock()) {
            FinishWaiting(*pending, CallState::Ended, inputLeft);
        }
    }
    book.waiting.clear();
}

bool RunPendingCall(const MSG& message) {
    if (message.code != WM_HANDSET_CALL || message.window) return false;
    auto* holder = reinterpret_cast<std::shared_ptr<PendingCall>*>(message.lParam);
    if (!holder) return true;
    std::shared_ptr<PendingCall> pending = *holder;
    delete holder;
    {
        std::lock_guard lock(pending->mutex);
        if (pending->state != CallState::Waiting) return true;  // its waiter has gone
        pending->state = CallState::Running;
    }
    if (pending->paintFirst) {
        UpdateAllWindows();
        PresentScreen();
    }
    pending->call();
    std::lock_guard lock(pending->mutex);
    pending->state = CallState::Ran;
    pending->changed.notify_all();
    return true;
}

}  // namespace handset
