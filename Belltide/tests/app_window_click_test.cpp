// The phone drawn in the SDL2 window drives the application as its keys do: a click on the
// drawn left soft key opens the editor, and the screen inside the window is the framebuffer.
// Needs a display (./test runs under xvfb-run); without one it skips itself.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Belltide/tests/app_frame_fixture.h"
#include "platform/screen/sdl_window.h"
#include "platform/ui/display.h"

namespace belltide::apptest {
namespace {

using namespace handset;

constexpr uintptr_t kLookTimer = 7;

struct Watch {
    SdlWindow* window = nullptr;
    int32_t x = 0, y = 0;  // the drawn left soft key
    int ticksLeft = 400;
    bool editorSeen = false;
} gWatch;

bool Click() {
    return gWatch.window->PushMouseButton(gWatch.x, gWatch.y, true) &&
           gWatch.window->PushMouseButton(gWatch.x, gWatch.y, false);
}

// Once the editor is in front, clicks the same key again (its Done); ends the test's loop once
// the entry is in the list, or at the bound.
LRESULT WatchProc(HWND w, uint32_t code, WPARAM wp, LPARAM lp) {
    if (code != WM_TIMER || wp != kLookTimer) return DefWindowProc(w, code, wp, lp);
    HWND front = GetForegroundWindow();
    if (!gWatch.editorSeen && front && front != Frame().mainWindow) {
        gWatch.editorSeen = true;
        Click();
    }
    if (ScheduleList().RowCount() == 1 || --gWatch.ticksLeft <= 0) {
        KillTimer(w, kLookTimer);
        PostQuitMessage(0);
    }
    return 0;
}

TEST_F(FrameFixture, AClickOnTheDrawnLeftSoftKeyOpensTheEditor) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display (run under xvfb-run)";
    SdlWindow window;
    ASSERT_TRUE(window.Open(240, 320, 2));
    SetDisplayDriver(&window);
    WNDCLASS watch;
    watch.windowProc = WatchProc;
    watch.className = "ClickWatch";
    RegisterClass(&watch);
    HWND watcher =
        CreateWindow("ClickWatch", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    gWatch = Watch{&window};
    ASSERT_TRUE(window.KeyCentre(VK_F1, &gWatch.x, &gWatch.y));
    ASSERT_TRUE(Click()) << "New, on the list";
    SetTimer(watcher, kLookTimer, 25, nullptr);
    RunMessageLoop();
    EXPECT_TRUE(gWatch.editorSeen) << "the click did not open the editor";
    EXPECT_EQ(ScheduleList().RowCount(), 1) << "the editor's Done did not save the entry";
    EXPECT_EQ(gEngineCalls, 1);

    InvalidateRect(nullptr, nullptr, true);
    UpdateAllWindows();
    PresentScreen();
    Surface shown;
    ASSERT_TRUE(window.ReadBack(&shown));
    EXPECT_EQ(shown.pixels, ScreenSurface()->pixels) << "the window's screen is the framebuffer";
    SetDisplayDriver(nullptr);
    DestroyWindow(watcher);
}

}  // namespace
}  // namespace belltide::apptest
