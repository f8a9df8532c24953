// The SDL2 window shows the framebuffer's pixels (runs under a display, e.g. xvfb-run).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <vector>

#include "platform/screen/screen.h"
#include "platform/screen/sdl_window.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"

namespace handset {
namespace {

LRESULT PictureProc(HWND w, uint32_t code, WPARAM wp, LPARAM lp) {
    if (code == WM_TIMER) {
        KillTimer(w, wp);
        PostQuitMessage(0);
        return 0;
    }
    if (code != WM_PAINT) return DefWindowProc(w, code, wp, lp);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(w, &paint);
    HBRUSH highlight = GetSysColorBrush(COLOR_HIGHLIGHT);
    RECT band{0, 100, 240, 140};
    FillRect(dc, &band, highlight);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    RECT text = band;
    DrawText(dc, "Meeting 09:00", &text, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    HPEN dashed = CreatePen(PS_DASH, 1, RGB(0, 0, 0));
    HPEN previous = SelectObject(dc, dashed);
    MoveToEx(dc, 1, 160, nullptr);
    LineTo(dc, 240, 160);
    SelectObject(dc, previous);
    DeleteObject(dashed);
    EndPaint(w, &paint);
    return 0;
}

TEST(SdlWindow, ShowsTheSamePixelsAsTheFramebuffer) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display (run under xvfb-run)";
    unsetenv("HANDSET_ROOT");
    ScreenOptions options;
    options.mode = ScreenMode::Window;
    options.serveSocket = false;
    ASSERT_TRUE(StartScreen(options));
    ASSERT_TRUE(ScreenIsWindow());
    WNDCLASS wc;
    wc.windowProc = PictureProc;
    wc.className = "Picture";
    wc.background = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    RegisterClass(&wc);
    HWND w = CreateWindow("Picture", "", WS_VISIBLE, CW_USEDEFAULT, 0, 0, 0, nullptr, nullptr,
                          nullptr, nullptr);
    // The loop paints, presents once idle and polls the window's events until the timer ends it.
    SetTimer(w, 1, 100, nullptr);
    RunMessageLoop();
    Surface shown;
    ASSERT_TRUE(ReadScreenWindow(&shown));
    EXPECT_EQ(shown.width, 240);
    EXPECT_EQ(shown.height, 320);
    EXPECT_EQ(shown.pixels, ScreenSurface()->pixels);
    EXPECT_EQ(ColourFromPixel(shown.Row(105)[2]), GetSysColor(COLOR_HIGHLIGHT));
    DestroyWindow(w);
    StopScreen();
}

std::vector<uint32_t> gKeysSeen;

LRESULT KeyRecorderProc(HWND w, uint32_t code, WPARAM wp, LPARAM lp) {
    if (code == WM_KEYDOWN) {
        gKeysSeen.push_back(uint32_t(wp));
        return 0;
    }
    return DefWindowProc(w, code, wp, lp);
}

// The drawn keys: each, clicked, reaches the focus window as its key and is lit while the
// button is down; the title names the handset; the screen inside shows the framebuffer.
TEST(SdlWindow, TheDrawnPhoneKeysAreClickableAndLitWhilePressed) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display (run under xvfb-run)";
    setenv("HANDSET_ROOT", "/tmp/some phone", 1);
    ASSERT_TRUE(OpenDisplay(240, 320));
    SdlWindow window;
    ASSERT_TRUE(window.Open(240, 320, 2));
    unsetenv("HANDSET_ROOT");
    SetDisplayDriver(&window);
    EXPECT_EQ(window.Title(), "Belltide \xE2\x80\x94 handset /tmp/some phone");
    WNDCLASS wc;
    wc.windowProc = KeyRecorderProc;
    wc.className = "KeyRecorder";
    wc.background = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    RegisterClass(&wc);
    HWND w = CreateWindow("KeyRecorder", "", WS_VISIBLE, CW_USEDEFAULT, 0, 0, 0, nullptr, nullptr,
                          nullptr, nullptr);
    SetFocus(w);
    DispatchPendingMessages();
    window.Present(*ScreenSurface());

    const uint32_t keys[] = {VK_F1, VK_F2, VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT, VK_RETURN, VK_ESCAPE};
    std::vector<uint32_t> centres;
    for (uint32_t key : keys) {
        int32_t x = 0, y = 0;
        ASSERT_TRUE(window.KeyCentre(key, &x, &y)) << key;
        // Above the label and the arrow: the key's face (every key is at least 26 high).
        int32_t faceX = x, faceY = y - 10;
        uint32_t before = 0, pressed = 0, after = 0;
        ASSERT_TRUE(window.WindowPixel(faceX, faceY, &before));
        gKeysSeen.clear();
        ASSERT_TRUE(window.PushMouseButton(x, y, true));
        window.Poll();
        DispatchPendingMessages();
        ASSERT_TRUE(window.WindowPixel(faceX, faceY, &pressed));
        ASSERT_TRUE(window.PushMouseButton(x, y, false));
        window.Poll();
        ASSERT_TRUE(window.WindowPixel(faceX, faceY, &after));
        EXPECT_EQ(gKeysSeen, std::vector<uint32_t>{key}) << "key " << key;
        EXPECT_NE(pressed, before) << "key " << key << " is lit while pressed";
        EXPECT_EQ(after, before) << "key " << key << " is unlit when let go";
    }
    // A click beside every key presses none.
    gKeysSeen.clear();
    ASSERT_TRUE(window.PushMouseButton(1, 1, true));
    ASSERT_TRUE(window.PushMouseButton(1, 1, false));
    window.Poll();
    DispatchPendingMessages();
    EXPECT_TRUE(gKeysSeen.empty());

    Surface shown;
    ASSERT_TRUE(window.ReadBack(&shown));
    EXPECT_EQ(shown.pixels, ScreenSurface()->pixels);
    SetDisplayDriver(nullptr);
    DestroyWindow(w);
    CloseDisplay();
}

// What the shaking test saw of the phone while the loop ran.
struct ShakeSeen {
    std::set<int32_t> offsets;
    bool screenWhole = true;  // the window's screen always showed the framebuffer
};
ShakeSeen* gShake = nullptr;
constexpr uintptr_t kLookTimer = 7;

LRESULT ShakeLookProc(HWND w, uint32_t code, WPARAM wp, LPARAM lp) {
    if (code != WM_TIMER || wp != kLookTimer) return PictureProc(w, code, wp, lp);
    SdlWindow* window = ScreenSdlWindow();
    gShake->offsets.insert(window->ShakeOffset());
    // A timer can come due before the loop's idle turn has shown the latest painting.
    PresentScreen();
    Surface shown;
    if (!window->ReadBack(&shown) || shown.pixels != ScreenSurface()->pixels)
        gShake->screenWhole = false;
    // Both places of a burst and the rest between bursts, however late the timer comes.
    if (gShake->offsets.size() == 3) PostQuitMessage(0);
    return 0;
}

TEST(SdlWindow, AVibratingPhoneShakesInBurstsWithItsScreen) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display (run under xvfb-run)";
    unsetenv("HANDSET_ROOT");
    ScreenOptions options;
    options.mode = ScreenMode::Window;
    options.serveSocket = false;
    ASSERT_TRUE(StartScreen(options));
    SdlWindow* window = ScreenSdlWindow();
    ASSERT_NE(window, nullptr);
    WNDCLASS wc;
    wc.windowProc = ShakeLookProc;
    wc.className = "ShakeLook";
    wc.background = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    RegisterClass(&wc);
    HWND w = CreateWindow("ShakeLook", "", WS_VISIBLE, CW_USEDEFAULT, 0, 0, 0, nullptr, nullptr,
                          nullptr, nullptr);
    ShakeSeen seen;
    gShake = &seen;
    window->SetShaking(true);
    SetTimer(w, kLookTimer, 5, nullptr);
    RunMessageLoop();
    gShake = nullptr;
    EXPECT_EQ(seen.offsets, (std::set<int32_t>{-3, 0, 3}));
    EXPECT_TRUE(seen.screenWhole);
    window->SetShaking(false);
    EXPECT_EQ(window->ShakeOffset(), 0) << "at rest the moment it stops";
    DestroyWindow(w);
    StopScreen();
}

}  // namespace
}  // namespace handset
