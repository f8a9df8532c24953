/*
 * Drives the soft-key bar, the screen message boxes and a scrolling dialog with posted keys on a
 * 240 by 320 display. The ShellTest fixture opens the display and a main window whose procedure
 * records command ids through gCommands, and the tests compare that record with what they expect.
 * Keys for a bar are posted and then pumped. Keys for a message box or dialog are queued before
 * the call, because the call blocks in its own loop until it is answered.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/shell/message_box.h"
#include "platform/ui/controls/checkbox.h"
#include "platform/ui/controls/common_controls.h"
#include "platform/ui/controls/listbox.h"
#include "platform/ui/controls/static.h"
#include "platform/ui/display.h"
#include "platform/ui/gdi.h"
#include "platform/ui/shell/dialog.h"
#include "platform/ui/shell/screen_message_box.h"
#include "platform/ui/shell/shell_metrics.h"
#include "platform/ui/shell/softkey_bar.h"

namespace handset {
namespace {

// Window procedures are plain functions and cannot see the fixture, so they record through this
// pointer. It points at the running test's commands from SetUp until TearDown has pumped the last
// messages.
std::vector<int>* gCommands = nullptr;

LRESULT MainProc(HWND w, uint32_t code, WPARAM wParam, LPARAM lParam) {
    // The command id is in the low word of wParam.
    if (code == WM_COMMAND && gCommands) gCommands->push_back(LOWORD(wParam));
    return DefWindowProc(w, code, wParam, lParam);
}

// Each test gets a fresh display, main window and empty command list. Window classes may outlast a
// test, so they are registered only when GetClassInfo does not find them.
class ShellTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(OpenDisplay(240, 320));
        ASSERT_TRUE(SHInitExtraControls());
        WNDCLASS existing, windowClass;
        windowClass.windowProc = MainProc;
        windowClass.background = GetSysColorBrush(COLOR_WINDOW);
        windowClass.className = "ShellTestMain";
        if (!GetClassInfo(nullptr, windowClass.className, &existing)) {
            ASSERT_TRUE(RegisterClass(&windowClass));
        }
        gCommands = &commands;
        main = CreateWindowEx(0, "ShellTestMain", "Main", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(main, nullptr);
        SetForegroundWindow(main);
        SetFocus(main);
    }
    // The order matters: messages left by the destroyed window are handled while the display is
    // open and gCommands still points at a live vector.
    void TearDown() override {
        DestroyWindow(main);
        Pump();
        gCommands = nullptr;
        CloseDisplay();
    }
    // The bar posts its commands, so they reach the record only once the queue has been worked
    // off.
    static void Pump() { DispatchPendingMessages(); }
    static void Press(uint32_t key) {
        ASSERT_TRUE(PostKey(key));
        Pump();
    }
    // The first item, New, becomes the left key, and the popup becomes the right key. For MF_POPUP
    // the id argument carries the popup's handle, so that key has no command id of its own.
    HMENU MainMenu() {
        HMENU bar = CreateMenu(), popup = CreatePopupMenu();
        AppendMenu(popup, MF_STRING, 0x8012, "Delete");
        AppendMenu(popup, MF_STRING, 0x8003, "Disable");
        AppendMenu(popup, MF_SEPARATOR, 0, nullptr);
        AppendMenu(popup, MF_STRING, 0x800C, "Exit");
        AppendMenu(bar, MF_STRING, 0x8011, "New");
        AppendMenu(bar, MF_POPUP, reinterpret_cast<uintptr_t>(popup), "Menu");
        return bar;
    }
    // With SHCMBF_MENUHANDLE the bar takes the menu over, so no test destroys it. The result is
    // null if no bar was made.
    HWND MakeBar() {
        SHMENUBARINFO info;
        info.hwndParent = main;
        info.dwFlags = SHCMBF_MENUHANDLE;
        info.menu = MainMenu();
        EXPECT_TRUE(SHCreateMenuBar(&info));
        return info.hwndMB;
    }
    // The left soft key's half of the bar, as pixels.
    std::vector<uint32_t> LeftKeyPixels(HWND bar) {
        // Paints first, so a caption changed just before is already in the pixels.
        UpdateAllWindows();
        RECT r;
        GetWindowRect(bar, &r);
        std::vector<uint32_t> pixels;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < (r.left + r.right) / 2; ++x)
                pixels.push_back(ScreenSurface()->Row(y)[x]);
        return pixels;
    }
    // Holds command ids, except in WindowWithoutABarHearsItsSoftKeys, which records key codes
    // here.
    std::vector<int> commands;
    HWND main = nullptr;
};

TEST_F(ShellTest, SoftKeysSendCommandsAndShowChangedCaptions) {
    HWND bar = MakeBar();
    ASSERT_NE(bar, nullptr);
    RECT area = GetWorkArea(), barRect;
    GetWindowRect(bar, &barRect);
    // The work area must end where the bar begins, so that windows sized to it are not covered.
    EXPECT_EQ(area.bottom, barRect.top);
    std::vector<uint32_t> before = LeftKeyPixels(bar);
    // pszText is a pointer to writable characters, so a string literal would not do.
    char text[] = "Add";
    TBBUTTONINFO button;
    // Only the text is marked as given, so the fsState of 0 in the structure is not meant to
    // disable the key.
    button.dwMask = TBIF_TEXT;
    button.pszText = text;
    EXPECT_EQ(SendMessage(bar, TB_SETBUTTONINFO, 0x8011, reinterpret_cast<LPARAM>(&button)), 1);
    std::string caption;
    bool enabled = false;
    ASSERT_TRUE(GetSoftKey(bar, 0, &caption, &enabled));
    EXPECT_EQ(caption, "Add");
    EXPECT_TRUE(enabled);
    // The stored caption alone is not enough; the key's picture must change as well.
    EXPECT_NE(LeftKeyPixels(bar), before);
    Press(VK_F1);
    EXPECT_EQ(commands, std::vector<int>{0x8011});
}

// A control that takes every key and hands none on, as a program's own control may.
LRESULT KeyEaterProc(HWND w, uint32_t code, WPARAM wParam, LPARAM lParam) {
    if (code == WM_KEYDOWN || code == WM_KEYUP) return 0;
    return DefWindowProc(w, code, wParam, lParam);
}

// Repeats the same keys with two kinds of focused control: one that swallows every key, nested two
// levels below the main window, and a list box directly in it. F1 must still send New's command
// both times.
TEST_F(ShellTest, SoftKeysReachTheBarWhateverControlHasTheFocus) {
    HWND bar = MakeBar();
    ASSERT_NE(bar, nullptr);
    WNDCLASS eater, existing;
    eater.windowProc = KeyEaterProc;
    eater.className = "ShellTestKeyEater";
    if (!GetClassInfo(nullptr, eater.className, &existing)) {
        ASSERT_TRUE(RegisterClass(&eater));
    }
    HWND holder = CreateWindowEx(0, WC_STATIC, "", WS_CHILD | WS_VISIBLE, 0, 0, 200, 100, main,
                                 nullptr, nullptr, nullptr);
    for (HWND focus : {CreateWindowEx(0, eater.className, "", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20,
                                      holder, nullptr, nullptr, nullptr),
                       CreateWindowEx(0, WC_LISTBOX, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 30,
                                      100, 20, main, nullptr, nullptr, nullptr)}) {
        ASSERT_NE(focus, nullptr);
        SetFocus(focus);
        // Both rounds share the vector, so the first round's command must not count in the second.
        commands.clear();
        Press(VK_F1);
        EXPECT_EQ(commands, std::vector<int>{0x8011});
        // The right key opens the menu, which keeps the soft keys while it is open: F2 closes it.
        for (uint32_t key : {VK_F2, VK_F2}) ASSERT_TRUE(PostKey(key));
        Pump();
        // Still only the command from F1: opening and closing the menu sends none.
        EXPECT_EQ(commands, std::vector<int>{0x8011});
        // The menu must hand the focus back to the control that had it.
        EXPECT_EQ(GetFocus(), focus);
    }
}

// No bar is made here, so F1 has nothing to act on and must reach the focused window as an
// ordinary key.
TEST_F(ShellTest, WindowWithoutABarHearsItsSoftKeys) {
    WNDCLASS eater, existing;
    eater.windowProc = KeyEaterProc;
    eater.className = "ShellTestKeyEater";
    if (!GetClassInfo(nullptr, eater.className, &existing)) {
        ASSERT_TRUE(RegisterClass(&eater));
    }
    struct Heard {
        static LRESULT Proc(HWND w, uint32_t code, WPARAM wParam, LPARAM lParam) {
            if (code == WM_KEYDOWN && gCommands) gCommands->push_back(int(wParam));
            return DefWindowProc(w, code, wParam, lParam);
        }
    };
    // Replaces the main window's procedure, so that key codes are recorded instead of command ids.
    // Only WM_KEYDOWN counts, so a key release would add no second entry.
    SetWindowLongPtr(main, GWL_WNDPROC, reinterpret_cast<intptr_t>(&Heard::Proc));
    SetFocus(main);
    Press(VK_F1);
    EXPECT_EQ(commands, std::vector<int>{int(VK_F1)});
}

TEST_F(ShellTest, GrayedItemsDoNothing) {
    HWND bar = MakeBar();
    HMENU menu = reinterpret_cast<HMENU>(SendMessage(bar, SHCMBM_GETMENU, 0, 0));
    ASSERT_TRUE(IsMenu(menu));
    // Delete lies inside the popup, yet it is found from the bar's own menu, because MF_BYCOMMAND
    // searches submenus too.
    EnableMenuItem(menu, 0x8012, MF_BYCOMMAND | MF_GRAYED);
    EnableMenuItem(menu, 0x8011, MF_BYCOMMAND | MF_GRAYED);
    Pump();
    Press(VK_F1);  // the grayed left key
    EXPECT_TRUE(commands.empty());
    // Right key opens the popup on Delete (grayed): Enter does nothing, the menu stays;
    // Down to Disable and Enter chooses it.
    for (uint32_t key : {VK_F2, VK_RETURN, VK_DOWN, VK_RETURN}) ASSERT_TRUE(PostKey(key));
    Pump();
    // Exactly one command, Disable's; the grayed Delete must never appear.
    EXPECT_EQ(commands, std::vector<int>{0x8003});
    // Back closes without a command.
    commands.clear();
    for (uint32_t key : {VK_F2, VK_DOWN, VK_ESCAPE}) ASSERT_TRUE(PostKey(key));
    Pump();
    EXPECT_TRUE(commands.empty());
    // Starts as true, so the false expected below can only come from GetSoftKey.
    bool enabled = true;
    GetSoftKey(bar, 0, nullptr, &enabled);
    EXPECT_FALSE(enabled);
}

// Checks every way to answer: the soft keys choose their own button, Escape means No in a Yes/No
// box, and Enter takes the default, which kMbDefButton2 moves to No.
TEST_F(ShellTest, MessageBoxReturnsTheChosenButton) {
    struct Case {
        uint32_t flags;
        uint32_t key;
        int answer;
    } cases[] = {
        {kMbYesNo | kMbIconQuestion, VK_F1, kIdYes},
        {kMbYesNo | kMbIconQuestion, VK_F2, kIdNo},
        {kMbYesNo | kMbIconQuestion, VK_ESCAPE, kIdNo},
        {kMbYesNo | kMbDefButton2, VK_RETURN, kIdNo},
        {kMbOk | kMbIconError, VK_F1, kIdOk},
        {kMbOk | kMbIconInformation, VK_RETURN, kIdOk},
    };
    InstallScreenMessageBoxes();
    for (const Case& c : cases) {
        // Queued before the box exists; its modal loop then reads the key as the answer.
        ASSERT_TRUE(PostKey(c.key));
        EXPECT_EQ(MessageBox(main, "Delete the entry?", "Scheduler", c.flags), c.answer) << c.flags;
    }
    // Takes the presenter out again, so it does not carry over into later tests.
    SetMessageBoxPresenter(nullptr);
}

// What FormProc measured just before the dialog closed. The offsets start at -1, which no check
// accepts, so a dialog that never reached its cancel step fails the test.
struct FormRun {
    int offsetAtEnd = -1;
    RECT focusedRect;
    int clientHeight = 0;
    int offsetAfterReset = -1;
};
FormRun* gForm = nullptr;

// Makes the form full screen at the start, then takes all measurements when Escape arrives as
// IDCANCEL, while the dialog and its focus still exist.
intptr_t FormProc(HWND dialog, uint32_t code, WPARAM wParam, LPARAM) {
    if (code == WM_INITDIALOG) {
        SHINITDLGINFO full;
        full.hDlg = dialog;
        full.dwFlags = SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN;
        SHInitDialog(&full);
        SendMessage(dialog, DM_RESETSCROLL, 0, 1);
        return 1;
    }
    if (code == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
        gForm->offsetAtEnd = DialogScrollOffset(dialog);
        RECT r;
        GetWindowRect(GetFocus(), &r);
        // GetWindowRect gives screen coordinates, but the check needs the dialog's own. Only the
        // corner is converted and the size is added back: a box at 100 to 120 on the screen, in a
        // client area starting at 24, lies at 76 to 96.
        POINT corner{r.left, r.top};
        ScreenToClient(dialog, &corner);
        gForm->focusedRect =
            RECT{corner.x, corner.y, corner.x + r.right - r.left, corner.y + r.bottom - r.top};
        RECT client;
        GetClientRect(dialog, &client);
        gForm->clientHeight = client.bottom;
        // Must come after the focused box was measured, because scrolling back moves the controls.
        // With wParam 1 the offset is expected to return to 0.
        SendMessage(dialog, DM_RESETSCROLL, 1, 1);
        gForm->offsetAfterReset = DialogScrollOffset(dialog);
        EndDialog(dialog, IDCANCEL);
        return 1;
    }
    return 0;
}

TEST_F(ShellTest, DialogTallerThanTheScreenScrollsToTheFocusedControl) {
    DialogTemplate form;
    form.style = WS_POPUP | WS_VSCROLL;
    form.cx = 132, form.cy = 260;
    form.title = "Edit";
    for (int k = 0; k < 16; ++k) {
        DialogItemTemplate box;
        box.className = WC_BUTTON;
        box.text = "Day";
        box.style = BS_AUTOCHECKBOX | WS_TABSTOP;
        // The boxes are 16 units apart: the first is at 10, the last at 10 + 16 * 15 = 250 and
        // ends at 260, exactly the form's height. Reaching it therefore needs scrolling.
        box.x = 12, box.y = int16_t(10 + 16 * k), box.cx = 96, box.cy = 10;
        box.id = uint16_t(2501 + k);
        form.items.push_back(box);
    }
    FormRun run;
    // Must be set before the dialog runs, since FormProc writes through it without a check.
    gForm = &run;
    // Fifteen steps lead from the first of the 16 boxes to the last. The keys are queued now
    // because the dialog call below returns only after Escape.
    for (int k = 0; k < 15; ++k) ASSERT_TRUE(PostKey(VK_DOWN));
    ASSERT_TRUE(PostKey(VK_RETURN));  // checks the last box
    ASSERT_TRUE(PostKey(VK_ESCAPE));
    EXPECT_EQ(DialogBoxIndirectParam(nullptr, &form, main, FormProc, 0), IDCANCEL);
    // The form must have scrolled, and the two checks after this one require the focused box to
    // lie wholly inside the visible client area.
    EXPECT_GT(run.offsetAtEnd, 0);
    EXPECT_GE(run.focusedRect.top, 0);
    EXPECT_LE(run.focusedRect.bottom, run.clientHeight);
    EXPECT_EQ(run.offsetAfterReset, 0);
    EXPECT_TRUE(IsWindowEnabled(main));  // the owner is given back
    gForm = nullptr;
}

}  // namespace
}  // namespace handset
