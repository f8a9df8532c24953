// The message loop, in the phone's order: sent messages, posted messages and input (the
// thread queue's three lanes), then painting, then due timers; while idle the screen
// front-end is shown the result and may feed input.
#include <algorithm>
#include <chrono>
#include <deque>

#include "platform/ui/ui_internal.h"

namespace handset {
namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
    HWND window;
    uintptr_t id;
    std::chrono::milliseconds interval;
    Clock::time_point due;
};

std::vector<Timer>& Timers() {
    static std::vector<Timer> timers;
    return timers;
}

// Messages looked at with PM_NOREMOVE, and the characters TranslateMessage makes of a key,
// wait here for the next take: they come before anything else queued.
std::deque<MSG>& Held() {
    thread_local std::deque<MSG> held;
    return held;
}

bool TakeQueued(MSG* message) {
    if (!Held().empty()) {
        *message = Held().front();
        Held().pop_front();
        return true;
    }
    return handset::PeekMessage(message);
}

bool IsKeyMessage(uint32_t code) {
    return code == WM_KEYDOWN || code == WM_KEYUP || code == WM_CHAR;
}

// Thread key messages (from the screen) belong to the focus window, else the active one.
void RouteKey(MSG* message) {
    if (message->window || !IsKeyMessage(message->code)) return;
    HWND target = GetFocus();
    if (!target) target = GetActiveWindow();
    message->window = target;
}

KeyFilter& KeyFilterSlot() {
    static KeyFilter filter = nullptr;
    return filter;
}

bool FilteredKey(const MSG& message) {
    KeyFilter filter = KeyFilterSlot();
    return filter && IsKeyMessage(message.code) && filter(message);
}

// One queued message, handled or ready for the caller. False when nothing is queued. A key
// is offered to the key filter only when it is taken for good, never on a look.
bool TakeNext(MSG* message, bool* handled, bool removing = true) {
    *handled = false;
    if (!TakeQueued(message)) return false;
    if (RunPendingCall(*message)) {
        *handled = true;
        return true;
    }
    RouteKey(message);
    *handled = removing && FilteredKey(*message);
    return true;
}

uint32_t PollSliceMs(uint32_t wait) {
    return std::min<uint32_t>(wait, 10);
}

}  // namespace

void SetKeyFilter(KeyFilter filter) {
    KeyFilterSlot() = filter;
}

uintptr_t SetTimer(HWND window, uintptr_t id, uint32_t intervalMs, void*) {
    if (!LiveWindow(window)) return 0;
    auto interval = std::chrono::milliseconds(std::max<uint32_t>(intervalMs, 1));
    for (Timer& timer : Timers()) {
        if (timer.window == window && timer.id == id) {
            timer.interval = interval;
            timer.due = Clock::now() + interval;
            return id;
        }
    }
    Timers().push_back(Timer{window, id, interval, Clock::now() + interval});
    return id ? id : 1;
}

bool KillTimer(HWND window, uintptr_t id) {
    auto& timers = Timers();
    auto before = timers.size();
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [&](const Timer& t) { return t.window == window && t.id == id; }),
                 timers.end());
    return timers.size() != before;
}

void RemoveWindowTimers(HWND window) {
    auto& timers = Timers();
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [&](const Timer& t) { return t.window == window; }),
                 timers.end());
}

bool NextDueTimer(MSG* message, uint32_t* waitMs) {
    *waitMs = Event::kInfinite;
    auto now = Clock::now();
    for (Timer& timer : Timers()) {
        if (timer.due <= now) {
            timer.due = now + timer.interval;
            *message = MSG{timer.window, WM_TIMER, timer.id, 0};
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(timer.due - now);
        *waitMs = std::min<uint32_t>(*waitMs, uint32_t(left.count()) + 1);
    }
    return false;
}

bool GetMessage(MSG* message, HWND, uint32_t, uint32_t) {
    for (;;) {
        bool handled = false;
        if (TakeNext(message, &handled)) {
            if (handled) continue;
            return message->code != WM_QUIT;
        }
        if (NextPaintMessage(message)) return true;
        uint32_t wait = 0;
        if (NextDueTimer(message, &wait)) return true;
        RunFrameWatchers();
        if (NextPaintMessage(message)) return true;
        PresentScreen();
        DisplayDriver* driver = CurrentDisplayDriver();
        bool polling = driver && driver->WantsPolling();
        if (polling) driver->Poll();
        // Whatever arrives is taken on the next turn, in lane order, not in order of arrival.
        (void)WaitForMessages(polling ? PollSliceMs(wait) : wait);
    }
}

bool PeekMessage(MSG* message, HWND, uint32_t, uint32_t, uint32_t remove) {
    bool handled = false;
    while (TakeNext(message, &handled, remove != PM_NOREMOVE)) {
        if (handled) continue;
        if (remove == PM_NOREMOVE) Held().push_front(*message);
        return true;
    }
    if (NextPaintMessage(message)) return true;
    uint32_t wait = 0;
    if (!NextDueTimer(message, &wait)) return false;
    // Taking a timer message starts its next interval, so a look keeps the message for the take.
    if (remove == PM_NOREMOVE) Held().push_front(*message);
    return true;
}

bool TranslateMessage(const MSG* message) {
    if (!message || message->code != WM_KEYDOWN) return false;
    uint32_t key = uint32_t(message->wParam);
    bool character = key == VK_RETURN || key == VK_ESCAPE || key == VK_BACK || key == VK_SPACE ||
                     (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z');
    if (!character) return false;
    Held().push_front(MSG{message->window, WM_CHAR, key, message->lParam});
    return true;
}

LRESULT DispatchMessage(const MSG* message) {
    if (!message) return 0;
    HWND window = MessageWindow(*message);
    if (!LiveWindow(window)) return 0;
    if (message->code != WM_PAINT) {
        return SendMessage(window, message->code, message->wParam, message->lParam);
    }
    RECT before = window->update;
    LRESULT result = SendMessage(window, WM_PAINT, 0, 0);
    // A procedure that neither painted nor validated would be asked again forever.
    if (LiveWindow(window) && window->hasUpdate && window->update == before) {
        window->hasUpdate = false;
    }
    MarkScreenDirty();
    return result;
}

void DispatchPendingMessages() {
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
}

int RunMessageLoop() {
    MSG message;
    while (GetMessage(&message, nullptr, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
    return int(message.wParam);
}

}  // namespace handset
