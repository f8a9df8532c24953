// Windows and messages: paint order, send and post, subclassing, geometry, focus and keys.
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/display.h"
#include "platform/ui/gdi.h"

namespace handset {
namespace {

// Checks the window system from outside: windows of one recording class write the messages they
// receive to a shared log, and the tests compare that log with the expected order or read pixels
// back from the screen. Creating and focusing windows writes to the log too, so a test clears it
// before the step it examines, unless creation is the point. Windows, queued messages and the log
// outlive a single test, so the fixture clears them between tests. The list is a function-local
// static handed out by reference, so all callers share it.
std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}

std::string Name(HWND w) {
    return GetWindowText(w);
}

// Messages recorded here stop here; the rest get the default handling. Each window paints itself
// in its own colour, so a screen pixel tells which window drew it last.
LRESULT RecordingProc(HWND w, uint32_t code, WPARAM wp, LPARAM lp) {
    switch (code) {
        case WM_PAINT: {
            Log().push_back("paint " + Name(w));
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(w, &paint);
            RECT client;
            GetClientRect(w, &client);
            // The brush comes from a property that Make sets only after CreateWindow has returned,
            // so a window must not be painted before then.
            FillRect(dc, &client, static_cast<HBRUSH>(GetProp(w, "fill")));
            EndPaint(w, &paint);
            return 0;
        }
        case WM_SIZE:
            // The low word carries the client width and the high word its height.
            Log().push_back("size " + std::to_string(LOWORD(uintptr_t(lp))) + "x" +
                            std::to_string(HIWORD(uintptr_t(lp))));
            return 0;
        case WM_KEYDOWN:
            Log().push_back("key " + Name(w) + " " + std::to_string(wp));
            return 0;
        case WM_USER:
            Log().push_back("user " + std::to_string(wp));
            // Doubling the argument shows that a sender receives the procedure's own result: 21
            // comes back as 42.
            return LRESULT(wp * 2);
        case WM_SETFOCUS:
            Log().push_back("setfocus " + Name(w));
            return 0;
        case WM_KILLFOCUS:
            Log().push_back("killfocus " + Name(w));
            return 0;
        default:
            return DefWindowProc(w, code, wp, lp);
    }
}

class Windows : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        OpenDisplay(240, 320);
        WNDCLASS wc;
        wc.windowProc = RecordingProc;
        wc.className = "Recorder";
        wc.background = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        ASSERT_TRUE(RegisterClass(&wc));
    }
    void SetUp() override {
        // Paints still due are done first, so that they cannot turn up in the new test's log.
        UpdateAllWindows();
        Log().clear();
    }
    void TearDown() override {
        // Children go with their parents, so walking the top-level windows is enough. The brushes
        // are deleted last because the windows refer to them.
        for (HWND w : GetTopLevelWindows()) DestroyWindow(w);
        MSG m;
        // Messages left over are taken out without being dispatched, so none reaches the next
        // test.
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
        for (HBRUSH brush : brushes_) DeleteObject(brush);
        brushes_.clear();
    }
    HWND Make(const char* name, HWND parent, RECT r, COLORREF fill, uint32_t style = WS_VISIBLE) {
        // The rectangle holds edges, while CreateWindow wants a position and a size. For a child
        // the position is relative to its parent and the menu argument serves as its control id,
        // which GetDlgItem can look up.
        HWND w =
            CreateWindow("Recorder", name, style | (parent ? WS_CHILD : 0), r.left, r.top,
                         r.right - r.left, r.bottom - r.top, parent,
                         reinterpret_cast<HMENU>(uintptr_t(100 + Log().size())), nullptr, nullptr);
        brushes_.push_back(CreateSolidBrush(fill));
        SetProp(w, "fill", brushes_.back());
        return w;
    }
    // Reads the finished screen, not a window's own context, so it shows whichever window is on
    // top. The point must lie within the 240 x 320 display.
    static COLORREF ScreenPixel(int32_t x, int32_t y) {
        return ColourFromPixel(ScreenSurface()->Row(y)[x]);
    }
    std::vector<HBRUSH> brushes_;
};

TEST_F(Windows, CreationSendsSizeAndPaintRunsParentsFirstThenHigherWindows) {
    HWND frame = Make("frame", nullptr, {0, 0, 240, 300}, RGB(200, 0, 0));
    EXPECT_EQ(Log().front(), "size 240x300");
    HWND list = Make("list", frame, {10, 10, 110, 110}, RGB(0, 200, 0));
    HWND over = Make("over", nullptr, {50, 50, 150, 150}, RGB(0, 0, 200));
    UpdateAllWindows();
    Log().clear();
    InvalidateRect(frame, nullptr, true);
    UpdateAllWindows();
    // The frame repaints over its child and under the window above, so both follow it.
    EXPECT_EQ(Log(), (std::vector<std::string>{"paint frame", "paint list", "paint over"}));
    EXPECT_EQ(ScreenPixel(5, 5), RGB(200, 0, 0));
    EXPECT_EQ(ScreenPixel(20, 20), RGB(0, 200, 0));
    // This point lies inside all three windows, and the topmost one wins; the two points before it
    // lie clear of that window.
    EXPECT_EQ(ScreenPixel(100, 100), RGB(0, 0, 200));
    // A part away from the others repaints alone.
    Log().clear();
    // The corner touches neither the list (which ends at 110) nor the upper window (which ends at
    // 150), so only the frame has to paint.
    RECT corner{200, 250, 230, 280};
    InvalidateRect(frame, &corner, false);
    UpdateAllWindows();
    EXPECT_EQ(Log(), (std::vector<std::string>{"paint frame"}));
    // Hiding uncovers what lay beneath.
    Log().clear();
    ShowWindow(over, SW_HIDE);
    UpdateAllWindows();
    // The point was under the hidden window but outside the list, so the frame must show there
    // again.
    EXPECT_EQ(ScreenPixel(140, 140), RGB(200, 0, 0));
    (void)list;
}

TEST_F(Windows, SendIsImmediateAndPostWaitsForTheLoop) {
    HWND w = Make("w", nullptr, {0, 0, 100, 100}, RGB(1, 2, 3));
    Log().clear();
    EXPECT_EQ(SendMessage(w, WM_USER, 21, 0), 42);
    EXPECT_EQ(Log(), (std::vector<std::string>{"user 21"}));
    Log().clear();
    ASSERT_TRUE(PostMessage(w, WM_USER, 1, 0));
    ASSERT_TRUE(PostMessage(w, WM_USER, 2, 0));
    // Posting only queues the messages; the procedure has not run yet.
    EXPECT_TRUE(Log().empty());
    PostQuitMessage(7);
    MSG m;
    while (GetMessage(&m, nullptr, 0, 0)) DispatchMessage(&m);
    // GetMessage returns zero for the quit message but still fills in m, whose wParam holds the
    // exit code.
    EXPECT_EQ(m.wParam, 7u);
    // Posted messages come in order, before the quit and before any paint.
    ASSERT_GE(Log().size(), 2u);
    EXPECT_EQ(Log()[0], "user 1");
    EXPECT_EQ(Log()[1], "user 2");
    DestroyWindow(w);
    // With the window gone, posting reports failure and sending returns 0, and neither call
    // reaches the procedure.
    EXPECT_FALSE(PostMessage(w, WM_USER, 3, 0));
    EXPECT_EQ(SendMessage(w, WM_USER, 3, 0), 0);
}

// Where Hook hands messages on. It has to be set before the test sends the hooked window anything.
WNDPROC gPrevious = nullptr;
LRESULT Hook(HWND w, uint32_t code, WPARAM wp, LPARAM lp) {
    if (code == WM_USER) {
        // The property must point to a live int whenever WM_USER arrives, because it is read
        // without a check.
        Log().push_back("hook " + std::to_string(wp) + " " +
                        std::to_string(*static_cast<int*>(GetProp(w, "Hook.Object"))));
        if (wp == 0) return -1;  // handled here, not handed on
    }
    return CallWindowProc(gPrevious, w, code, wp, lp);
}

TEST_F(Windows, ASubclassSeesMessagesFirstAndHandsOnToThePrevious) {
    HWND w = Make("w", nullptr, {0, 0, 100, 100}, RGB(1, 2, 3));
    int object = 5;
    SetProp(w, "Hook.Object", &object);
    gPrevious = reinterpret_cast<WNDPROC>(
        SetWindowLongPtr(w, GWL_WNDPROC, reinterpret_cast<intptr_t>(Hook)));
    EXPECT_EQ(gPrevious, RecordingProc);
    Log().clear();
    EXPECT_EQ(SendMessage(w, WM_USER, 4, 0), 8);
    EXPECT_EQ(SendMessage(w, WM_USER, 0, 0), -1);
    // The 4 passes through the hook to the recorder, which returns 8; the 0 ends in the hook with
    // -1, so no "user 0" appears.
    EXPECT_EQ(Log(), (std::vector<std::string>{"hook 4 5", "user 4", "hook 0 5"}));
    // Unhooking restores the original; the property goes when asked.
    SetWindowLongPtr(w, GWL_WNDPROC, reinterpret_cast<intptr_t>(gPrevious));
    Log().clear();
    SendMessage(w, WM_USER, 1, 0);
    EXPECT_EQ(Log(), (std::vector<std::string>{"user 1"}));
    // The property is removed only after unhooking, since Hook reads through it. Removing it
    // returns the stored pointer.
    EXPECT_EQ(RemoveProp(w, "Hook.Object"), &object);
    EXPECT_EQ(GetProp(w, "Hook.Object"), nullptr);
}

TEST_F(Windows, MovesNotifySizeOnlyWhenTheSizeChanges) {
    HWND frame = Make("frame", nullptr, {0, 0, 240, 300}, RGB(9, 9, 9));
    HWND child = Make("child", frame, {0, 0, 50, 50}, RGB(8, 8, 8), WS_VISIBLE | WS_BORDER);
    RECT client;
    GetClientRect(child, &client);
    // The border takes one pixel on each side, so 50 becomes 48.
    EXPECT_EQ(client, (RECT{0, 0, 48, 48}));
    Log().clear();
    MoveWindow(child, 10, 20, 50, 50, true);
    EXPECT_TRUE(Log().empty());
    MoveWindow(child, 10, 20, 60, 70, true);
    // The size reported is that of the client area: 60 x 70 less the border.
    EXPECT_EQ(Log(), (std::vector<std::string>{"size 58x68"}));
    RECT onScreen;
    GetWindowRect(child, &onScreen);
    // The window rectangle includes the border. The frame sits at the screen's origin, so the
    // child's position in it is also its screen position.
    EXPECT_EQ(onScreen, (RECT{10, 20, 70, 90}));
    EXPECT_EQ(GetDlgItem(frame, GetDlgCtrlID(child)), child);
    // The class was registered as "Recorder", so class names match regardless of case.
    EXPECT_EQ(FindWindow("recorder", "frame"), frame);
    EXPECT_EQ(FindWindow("Recorder", "nothing"), nullptr);
}

TEST_F(Windows, KeysFromTheScreenGoToTheFocusWindow) {
    HWND frame = Make("frame", nullptr, {0, 0, 240, 300}, RGB(9, 9, 9));
    HWND a = Make("a", frame, {0, 0, 50, 50}, RGB(8, 8, 8));
    HWND b = Make("b", frame, {0, 60, 50, 110}, RGB(8, 8, 8));
    SetFocus(a);
    Log().clear();
    SetFocus(b);
    // The window losing the focus is told before the one gaining it.
    EXPECT_EQ(Log(), (std::vector<std::string>{"killfocus a", "setfocus b"}));
    // The active window is the top-level frame, even though the focus is on its child.
    EXPECT_EQ(GetActiveWindow(), frame);
    UpdateAllWindows();
    Log().clear();
    ASSERT_TRUE(PostKey(VK_DOWN));
    // A quit posted now would be taken before the key (posted before input), so the loop
    // runs until the queue holds nothing.
    DispatchPendingMessages();
    // The key was posted without naming a window; the focus window alone receives it. VK_DOWN is
    // 40.
    EXPECT_EQ(Log(), (std::vector<std::string>{"key b 40"}));
    // Destroying the focus window leaves no focus behind.
    DestroyWindow(b);
    EXPECT_EQ(GetFocus(), nullptr);
}

}  // namespace
}  // namespace handset
