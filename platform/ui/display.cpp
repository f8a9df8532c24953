// The program's screen surface, its front-end and calls into the user-interface thread.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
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
    std::vector<void (*)()> watchers;  // UI thread only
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

// Calls handed over and not yet finished, by the number their message carries. The book, not
// the message, owns a call, so a message never taken (the program ended first) leaks nothing
// and one taken late finds nothing to run.
struct CallBook {
    std::mutex mutex;
    std::map<LPARAM, std::shared_ptr<PendingCall>> waiting;
    LPARAM last = 0;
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

bool PostKeyTo(ThreadId thread, uint32_t key) {
    return PostMessageToQueue(thread, MSG{nullptr, WM_KEYDOWN, key, 1}, QueueLane::Input) &&
           PostMessageToQueue(thread, MSG{nullptr, WM_KEYUP, key, 1}, QueueLane::Input);
}

struct Handing {
    QueueLane lane;
    bool paintFirst;
    const std::vector<uint32_t>* keys;  // pressed just ahead of the call, or none
};

// Books the call under a new number and queues it behind its keys, in one step that closing
// the screen cannot split: the screen closes either before any of them is queued or after
// all are. 0 when the screen is closing or the thread has ended.
LPARAM QueueCall(ThreadId thread, const std::shared_ptr<PendingCall>& pending, const Handing& how) {
    CallBook& book = Calls();
    std::lock_guard lock(book.mutex);
    if (book.ending) return 0;
    for (uint32_t key : how.keys ? *how.keys : std::vector<uint32_t>{}) {
        if (!PostKeyTo(thread, key)) return 0;
    }
    if (++book.last <= 0) book.last = 1;
    if (!PostMessageToQueue(thread, MSG{nullptr, WM_HANDSET_CALL, 0, book.last}, how.lane)) {
        return 0;
    }
    book.waiting[book.last] = pending;
    return book.last;
}

void StrikeCall(LPARAM number) {
    CallBook& book = Calls();
    std::lock_guard lock(book.mutex);
    book.waiting.erase(number);
}

std::shared_ptr<PendingCall> BookedCall(LPARAM number) {
    CallBook& book = Calls();
    std::lock_guard lock(book.mutex);
    auto found = book.waiting.find(number);
    return found == book.waiting.end() ? nullptr : found->second;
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

DisplayCall HandOver(std::function<void()> call, uint32_t timeoutMs, const Handing& how,
                     size_t* inputLeft) {
    if (inputLeft) *inputLeft = 0;
    ThreadId thread = State().thread;
    if (!thread) return DisplayCall::NoScreen;
    if (thread == CurrentThreadId()) {
        // The thread cannot wait for itself: its keys are queued, the call runs now.
        for (uint32_t key : how.keys ? *how.keys : std::vector<uint32_t>{}) PostKeyTo(thread, key);
        if (how.paintFirst) {
            RunFrameWatchers();
            UpdateAllWindows();
        }
        call();
        return DisplayCall::Ran;
    }
    std::shared_ptr<PendingCall> pending(new PendingCall);
    pending->call = std::move(call);
    pending->paintFirst = how.paintFirst;
    LPARAM number = QueueCall(thread, pending, how);
    if (number == 0) {
        if (inputLeft && how.keys) *inputLeft = how.keys->size();
        return DisplayCall::Ended;
    }
    DisplayCall outcome = AwaitCall(*pending, timeoutMs, inputLeft);
    StrikeCall(number);
    return outcome;
}

void SizeSurface(Surface* surface, int32_t width, int32_t height) {
    surface->width = width;
    surface->height = height;
    surface->pixels.assign(size_t(width) * size_t(height),
                           PixelFromColour(GetSysColor(COLOR_BACKGROUND)));
}

// For each call queued as input, the key presses queued between it and the call before it:
// those the call was waiting on.
std::map<LPARAM, size_t> KeysAheadOfCalls(ThreadId thread) {
    std::map<LPARAM, size_t> ahead;
    size_t keys = 0;
    for (const Message& m : QueuedMessages(thread, QueueLane::Input)) {
        if (m.code == WM_KEYDOWN) ++keys;
        if (m.code == WM_HANDSET_CALL && !m.window) {
            ahead[m.lParam] = keys;
            keys = 0;
        }
    }
    return ahead;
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

void AddFrameWatcher(void (*watcher)()) {
    std::vector<void (*)()>& watchers = State().watchers;
    if (std::find(watchers.begin(), watchers.end(), watcher) == watchers.end())
        watchers.push_back(watcher);
}

void RunFrameWatchers() {
    for (void (*watcher)() : State().watchers) watcher();
}

bool PostKey(uint32_t virtualKey) {
    ThreadId thread = State().thread;
    return thread && PostKeyTo(thread, virtualKey);
}

DisplayCall SendToDisplayThread(std::function<void()> call, uint32_t timeoutMs) {
    return HandOver(std::move(call), timeoutMs, Handing{QueueLane::Sent, false, nullptr}, nullptr);
}

DisplayCall RunAfterQueuedInput(std::function<void()> call, uint32_t timeoutMs, size_t* inputLeft) {
    return HandOver(std::move(call), timeoutMs, Handing{QueueLane::Input, true, nullptr},
                    inputLeft);
}

DisplayCall PressKeysAndWait(const std::vector<uint32_t>& keys, uint32_t timeoutMs,
                             size_t* keysLeft) {
    return HandOver([] {}, timeoutMs, Handing{QueueLane::Input, true, &keys}, keysLeft);
}

bool RunOnDisplayThread(std::function<void()> call, uint32_t timeoutMs) {
    return HandOver(std::move(call), timeoutMs, Handing{QueueLane::Sent, true, nullptr}, nullptr) ==
           DisplayCall::Ran;
}

void EndDisplayCalls() {
    CallBook& book = Calls();
    std::lock_guard lock(book.mutex);
    book.ending = true;
    std::map<LPARAM, size_t> ahead = KeysAheadOfCalls(State().thread);
    for (const auto& [number, pending] : book.waiting) {
        auto found = ahead.find(number);
        FinishWaiting(*pending, CallState::Ended, found == ahead.end() ? 0 : found->second);
    }
}

bool RunPendingCall(const MSG& message) {
    if (message.code != WM_HANDSET_CALL || message.window) return false;
    std::shared_ptr<PendingCall> pending = BookedCall(message.lParam);
    if (!pending) return true;  // its waiter has gone
    {
        std::lock_guard lock(pending->mutex);
        if (pending->state != CallState::Waiting) return true;  // its waiter has gone
        pending->state = CallState::Running;
    }
    if (pending->paintFirst) {
        RunFrameWatchers();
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
