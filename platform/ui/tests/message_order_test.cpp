// The order the message loop hands messages out in: calls sent from other threads, posted
// messages, input, painting, timers, whatever order they were queued in.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/thread.h"
#include "platform/ui/display.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"
#include "testing/eventually.h"

namespace handset {
namespace {

std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}

LRESULT OrderProc(HWND w, uint32_t code, WPARAM wp, LPARAM lp) {
    switch (code) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            BeginPaint(w, &paint);
            EndPaint(w, &paint);
            Log().push_back("paint");
            return 0;
        }
        case WM_KEYDOWN:
            Log().push_back("key " + std::to_string(wp));
            return 0;
        case WM_KEYUP:
            return 0;
        case WM_CHAR:
            Log().push_back("char " + std::to_string(wp));
            return 0;
        case WM_USER:
            Log().push_back("posted " + std::to_string(wp));
            return 0;
        case WM_TIMER:
            Log().push_back("timer");
            return 0;
        default:
            return DefWindowProc(w, code, wp, lp);
    }
}

// Waits (with a generous bound) until the thread's queue holds `count` messages of `code`.
bool Queued(ThreadId thread, uint32_t code, size_t count) {
    return testing::Eventually([&] { return CountMessages(thread, code) >= count; },
                               std::chrono::seconds(30), std::chrono::milliseconds(1));
}

enum class Taking { Get, Peek, LookThenPeek };

class MessageOrder : public ::testing::TestWithParam<Taking> {
  protected:
    static void SetUpTestSuite() {
        OpenDisplay(240, 320);
        WNDCLASS wc;
        wc.windowProc = OrderProc;
        wc.className = "OrderWindow";
        wc.background = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        static bool registered = RegisterClass(&wc);  // once, however often the suite runs
        ASSERT_TRUE(registered);
    }
    void SetUp() override {
        window_ = CreateWindow("OrderWindow", "order", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                               nullptr, nullptr);
        SetFocus(window_);
        UpdateAllWindows();
        Log().clear();
    }
    void TearDown() override {
        KillTimer(window_, 7);
        DestroyWindow(window_);
        DispatchPendingMessages();
    }
    // Takes and dispatches one message the way the parameter says; false when none came.
    bool TakeOne() {
        MSG m{};
        switch (GetParam()) {
            case Taking::Get:
                if (!GetMessage(&m, nullptr, 0, 0)) return false;
                break;
            case Taking::Peek:
                if (!PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) return false;
                break;
            case Taking::LookThenPeek: {
                MSG look{};
                if (!PeekMessage(&look, nullptr, 0, 0, PM_NOREMOVE)) return false;
                if (!PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) return false;
                // A look leaves the message for the take that follows.
                EXPECT_EQ(look.code, m.code);
                EXPECT_EQ(look.wParam, m.wParam);
                break;
            }
        }
        TranslateMessage(&m);
        DispatchMessage(&m);
        return true;
    }
    HWND window_ = nullptr;
};

TEST_P(MessageOrder, SentPostedInputPaintThenTimersWhateverTheOrderOfArrival) {
    // Queued in the reverse of the order they must be taken in: a timer that is due, a window
    // to paint, two key presses, two posted messages, then a call sent from another thread.
    ASSERT_TRUE(SetTimer(window_, 7, 1, nullptr));
    InvalidateRect(window_, nullptr, true);
    ASSERT_TRUE(PostKey(VK_DOWN));
    ASSERT_TRUE(PostKey('5'));
    ASSERT_TRUE(PostMessage(window_, WM_USER, 1, 0));
    ASSERT_TRUE(PostMessage(window_, WM_USER, 2, 0));
    DisplayCall sent = DisplayCall::NoScreen;
    std::thread sender(
        [&] { sent = SendToDisplayThread([] { Log().push_back("sent"); }, Event::kInfinite); });
    ASSERT_TRUE(Queued(CurrentThreadId(), WM_HANDSET_CALL, 1));
    Sleep(5);  // the timer's 1 ms is over

    // The call runs inside the first take; the key-ups are taken too, and log nothing.
    for (int i = 0; i < 9; ++i) EXPECT_TRUE(TakeOne()) << i;
    sender.join();
    EXPECT_EQ(sent, DisplayCall::Ran);
    EXPECT_EQ(Log(), (std::vector<std::string>{"sent", "posted 1", "posted 2", "key 40", "key 53",
                                               "char 53", "paint", "timer"}));
}

TEST_P(MessageOrder, ASoftKeysPostedCommandComesBeforeTheKeysTypedAfterIt) {
    // The window posts a command when it handles the first key; the second key was queued
    // before the command existed and still comes after it.
    static HWND self = nullptr;
    self = window_;
    WNDPROC softKey = [](HWND w, uint32_t code, WPARAM wp, LPARAM lp) {
        if (code == WM_KEYDOWN && wp == VK_F1) PostMessage(self, WM_USER, 9, 0);
        return OrderProc(w, code, wp, lp);
    };
    SetWindowLongPtr(window_, GWL_WNDPROC, reinterpret_cast<intptr_t>(softKey));
    ASSERT_TRUE(PostKey(VK_F1));
    ASSERT_TRUE(PostKey(VK_RIGHT));
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(TakeOne()) << i;  // two presses and the command
    EXPECT_EQ(Log(), (std::vector<std::string>{"key 112", "posted 9", "key 39"}));
}

INSTANTIATE_TEST_SUITE_P(Takes, MessageOrder,
                         ::testing::Values(Taking::Get, Taking::Peek, Taking::LookThenPeek));

}  // namespace
}  // namespace handset
