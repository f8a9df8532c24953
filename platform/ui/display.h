// The program's screen: the framebuffer the window system draws on, and the seam the screen
// front-ends (platform/screen) plug into to show it and to feed keys.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/kernel/thread.h"
#include "platform/ui/ui_types.h"

namespace handset {

inline constexpr int32_t kDefaultScreenWidth = 240;
inline constexpr int32_t kDefaultScreenHeight = 320;

// 24-bit colour, one 0x00RRGGBB word per pixel, rows top to bottom.
struct Surface {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
    uint32_t* Row(int32_t y) { return pixels.data() + size_t(y) * size_t(width); }
    const uint32_t* Row(int32_t y) const { return pixels.data() + size_t(y) * size_t(width); }
};
constexpr uint32_t PixelFromColour(COLORREF c) {
    return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}
constexpr COLORREF ColourFromPixel(uint32_t p) {
    return RGB(uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p));
}

// A front-end: shown after every painting pass; polled while the message loop waits.
class DisplayDriver {
  public:
    virtual ~DisplayDriver() = default;
    virtual void Present(const Surface& screen) = 0;
    // True when the loop must call Poll while it waits (a window system event queue).
    virtual bool WantsPolling() const { return false; }
    virtual void Poll() {}
};

// Opens the screen on the calling thread, which becomes the user-interface thread.
// Without OpenDisplay, windows still work and draw on a 240 x 320 surface nobody sees.
bool OpenDisplay(int32_t width, int32_t height);
void CloseDisplay();
bool HasScreen();  // a screen was opened (message boxes go to standard error otherwise)
Surface* ScreenSurface();
void SetDisplayDriver(DisplayDriver* driver);  // none detaches
ThreadId DisplayThread();
void PresentScreen();      // hands the surface to the driver now (if it changed)
void MarkScreenChanged();  // the next idle moment presents the surface again

// What the screen shows of things outside the window system (the clock, the phone's active
// profile) is checked before each frame: a watcher runs on the UI thread whenever the message
// loop has nothing left to do and before every call that paints first (a screenshot), and
// invalidates what changed, which is then painted before the frame is shown. Watchers must be
// cheap; each is added once.
void AddFrameWatcher(void (*watcher)());
void RunFrameWatchers();

// From any thread. A key press (down and up) for the focus window of the UI thread, queued
// as input: behind the keys before it, behind every posted message.
bool PostKey(uint32_t virtualKey);

// What became of a call handed to the UI thread.
enum class DisplayCall {
    Ran,       // it ran
    NoScreen,  // no screen is open
    Ended,     // the screen closed before the call was reached; it never runs
    TimedOut,  // the thread did not reach it in time (a busy or hung program); it never runs
};
// Runs the call on the UI thread and waits for it. As a sent message it comes before anything
// posted and before input. Once this returns, the call is no longer referenced.
DisplayCall SendToDisplayThread(std::function<void()> call, uint32_t timeoutMs);
// Queued as input instead: the call runs once the input queued before it (keys and whatever
// they posted) has been handled and every invalid window painted. *inputLeft, when the screen
// closed first, gets how many key presses were still queued.
DisplayCall RunAfterQueuedInput(std::function<void()> call, uint32_t timeoutMs,
                                size_t* inputLeft = nullptr);
// Queues the key presses and behind them an empty call, then waits for the call: it returns
// once the keys and whatever they posted have been handled. Closing the screen never splits
// the keys: it comes before any of them is queued or after all are; *keysLeft, when the screen
// closed first, gets how many of them were not taken.
DisplayCall PressKeysAndWait(const std::vector<uint32_t>& keys, uint32_t timeoutMs,
                             size_t* keysLeft);
// Sent, and run after every invalid window has been painted; true when it ran.
bool RunOnDisplayThread(std::function<void()> call, uint32_t timeoutMs);
// The screen is about to close: every call still waiting ends now (DisplayCall::Ended), so no
// other thread stays blocked on a UI thread that will not take it; later calls end at once.
// CloseDisplay does it too.
void EndDisplayCalls();

}  // namespace handset
