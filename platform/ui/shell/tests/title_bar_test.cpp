// The shell's bars show what the windows under them say, without waiting for a poll: a
// full-screen dialog's title, a window's new title, a soft key grayed or renamed through its
// menu. Each picture is compared with the one a full repaint of the screen gives.
#include <gtest/gtest.h>

#include <vector>

#include "platform/shell/message_box.h"
#include "platform/ui/display.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/shell/dialog.h"
#include "platform/ui/shell/shell_metrics.h"
#include "platform/ui/shell/softkey_bar.h"

namespace handset {
namespace {

using Pixels = std::vector<uint32_t>;

Pixels PixelsOf(const RECT& area) {
    Pixels pixels;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) pixels.push_back(ScreenSurface()->Row(y)[x]);
    return pixels;
}

RECT TitleArea() {
    return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), TitleBarHeight()};
}

RECT SoftKeyArea() {
    int height = GetSystemMetrics(SM_CYSCREEN);
    return RECT{0, height - SoftKeyBarHeight(), GetSystemMetrics(SM_CXSCREEN), height};
}

// Pixels of the caption text: anything that is not the caption colour.
int TitleInk() {
    uint32_t caption = ScreenSurface()->Row(1)[1];
    int ink = 0;
    for (uint32_t pixel : PixelsOf(TitleArea())) ink += pixel != caption;
    return ink;
}

// What the area shows after everything on the screen was drawn again from scratch.
Pixels AfterFullRepaint(const RECT& area) {
    InvalidateRect(nullptr, nullptr, true);
    UpdateAllWindows();
    return PixelsOf(area);
}

// Everything queued and every paint, without waiting for any timer.
void Pump() {
    DispatchPendingMessages();
}

struct FormSeen {
    int inkAfterLoop = 0;
    Pixels titleAfterLoop, titleAfterRepaint;
    Pixels renamedAfterPump, renamedAfterRepaint;
};
FormSeen* gSeen = nullptr;
constexpr uintptr_t kLookTimer = 5;
constexpr uint32_t kLoopMs = 500;

// The editor's order: full screen, soft keys, then the title; the modal loop runs on its own.
intptr_t FullScreenFormProc(HWND dialog, uint32_t code, WPARAM wParam, LPARAM) {
    if (code == WM_INITDIALOG) {
        SHINITDLGINFO full;
        full.hDlg = dialog;
        full.dwFlags = SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN;
        SHMENUBARINFO bar;
        bar.hwndParent = dialog;
        bar.dwFlags = SHCMBF_EMPTYBAR;
        EXPECT_TRUE(SHInitDialog(&full) && SHCreateMenuBar(&bar));
        SetWindowText(dialog, "Edit entry");
        SetTimer(dialog, kLookTimer, kLoopMs, nullptr);
        return 1;
    }
    if (code == WM_TIMER && wParam == kLookTimer) {
        KillTimer(dialog, kLookTimer);
        gSeen->inkAfterLoop = TitleInk();
        gSeen->titleAfterLoop = PixelsOf(TitleArea());
        gSeen->titleAfterRepaint = AfterFullRepaint(TitleArea());
        SetWindowText(dialog, "Another title");
        Pump();
        gSeen->renamedAfterPump = PixelsOf(TitleArea());
        gSeen->renamedAfterRepaint = AfterFullRepaint(TitleArea());
        EndDialog(dialog, IDOK);
        return 1;
    }
    if (code == WM_DESTROY) {
        if (HWND bar = SHFindMenuBar(dialog)) DestroyWindow(bar);
    }
    return 0;
}

class ShellBarsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(OpenDisplay(240, 320));
        ASSERT_TRUE(SHInitExtraControls());
    }
    void TearDown() override {
        for (HWND window : GetTopLevelWindows()) DestroyWindow(window);
        Pump();
        CloseDisplay();
    }
};

TEST_F(ShellBarsTest, FullScreenDialogTitleShowsAndFollowsItsText) {
    DialogTemplate form;
    form.style = WS_POPUP;
    form.cx = 132, form.cy = 160;
    form.title = "";
    FormSeen seen;
    gSeen = &seen;
    EXPECT_EQ(DialogBoxIndirectParam(nullptr, &form, nullptr, FullScreenFormProc, 0), IDOK);
    gSeen = nullptr;
    EXPECT_GT(seen.inkAfterLoop, 20);
    EXPECT_EQ(seen.titleAfterLoop, seen.titleAfterRepaint);
    EXPECT_NE(seen.renamedAfterRepaint, seen.titleAfterRepaint);
    EXPECT_EQ(seen.renamedAfterPump, seen.renamedAfterRepaint);
}

LRESULT PlainProc(HWND w, uint32_t code, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(w, code, wParam, lParam);
}

HWND MakeMainWindow(const char* title) {
    WNDCLASS windowClass, existing;
    windowClass.windowProc = PlainProc;
    windowClass.background = GetSysColorBrush(COLOR_WINDOW);
    windowClass.className = "ShellBarsMain";
    if (!GetClassInfo(nullptr, windowClass.className, &existing)) RegisterClass(&windowClass);
    HWND main =
        CreateWindowEx(0, windowClass.className, title, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                       CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    SetForegroundWindow(main);
    return main;
}

TEST_F(ShellBarsTest, TitleOfTheForegroundWindowRedrawsWhenItChanges) {
    HWND main = MakeMainWindow("Scheduler");
    ASSERT_NE(main, nullptr);
    Pump();
    Pixels first = PixelsOf(TitleArea());
    EXPECT_EQ(first, AfterFullRepaint(TitleArea()));
    SetWindowText(main, "Scheduler (2)");
    Pump();
    Pixels renamed = PixelsOf(TitleArea());
    EXPECT_NE(renamed, first);
    EXPECT_EQ(renamed, AfterFullRepaint(TitleArea()));
}

TEST_F(ShellBarsTest, SoftKeysRedrawWhenTheirMenuChanges) {
    HWND main = MakeMainWindow("Scheduler");
    HMENU menu = CreateMenu(), popup = CreatePopupMenu();
    AppendMenu(popup, MF_STRING, 0x8012, "Delete");
    AppendMenu(menu, MF_STRING, 0x8011, "New");
    AppendMenu(menu, MF_POPUP, reinterpret_cast<uintptr_t>(popup), "Menu");
    SHMENUBARINFO info;
    info.hwndParent = main;
    info.dwFlags = SHCMBF_MENUHANDLE;
    info.menu = menu;
    ASSERT_TRUE(SHCreateMenuBar(&info));
    Pump();
    Pixels shown = PixelsOf(SoftKeyArea());
    struct Change {
        const char* what;
        void (*apply)(HMENU);
    } changes[] = {
        {"gray the left key", [](HMENU m) { EnableMenuItem(m, 0x8011, MF_BYCOMMAND | MF_GRAYED); }},
        {"enable it again", [](HMENU m) { EnableMenuItem(m, 0x8011, MF_BYCOMMAND | MF_ENABLED); }},
        {"rename the right key", [](HMENU m) { SetMenuItemText(m, 1, MF_BYPOSITION, "More"); }},
        {"gray the right key", [](HMENU m) { EnableMenuItem(m, 1, MF_BYPOSITION | MF_GRAYED); }},
    };
    for (const Change& change : changes) {
        change.apply(reinterpret_cast<HMENU>(SendMessage(info.hwndMB, SHCMBM_GETMENU, 0, 0)));
        Pump();
        Pixels now = PixelsOf(SoftKeyArea());
        EXPECT_NE(now, shown) << change.what;
        EXPECT_EQ(now, AfterFullRepaint(SoftKeyArea())) << change.what;
        shown = now;
    }
}

// The shell's start-up is enough for a program's message boxes to come on the screen: the
// right key answers No, where standard error would have taken the default Yes.
TEST_F(ShellBarsTest, StartingTheShellPutsMessageBoxesOnTheScreen) {
    HWND main = MakeMainWindow("Scheduler");
    ASSERT_TRUE(PostKey(VK_F2));
    EXPECT_EQ(MessageBox(main, "Delete the entry?", "Scheduler", kMbYesNo | kMbIconQuestion),
              kIdNo);
}

}  // namespace
}  // namespace handset
