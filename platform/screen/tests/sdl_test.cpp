// The SDL2 window shows the framebuffer's pixels (runs under a display, e.g. xvfb-run).
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/screen/screen.h"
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

}  // namespace
}  // namespace handset
