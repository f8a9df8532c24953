/*
 * Tests an up-down control paired with a list box so that the two act as one spinner. The list
 * keeps the focus and gets the key presses; the up-down picks out Left and Right, moves the list's
 * selection and has the list notify the parent. MakeSpinner must create the list first, because
 * the up-down takes the sibling made just before it as its buddy.
 */
#include "platform/ui/controls/listbox.h"
#include "platform/ui/controls/tests/control_fixture.h"
#include "platform/ui/controls/updown.h"

namespace handset {
namespace {

class SpinnerTest : public ControlTest {
  protected:
    void MakeSpinner(uint32_t upDownStyle) {
        list = Child(WC_LISTBOX, LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_TABSTOP, 10, 40, 120, 18,
                     2203);
        arrows = Child(UPDOWN_CLASS, upDownStyle, 114, 40, 14, 18, 2303);
        ASSERT_NE(list, nullptr);
        ASSERT_NE(arrows, nullptr);
        for (const char* text : {"Next 24 hours", "Once", "Weekly"})
            SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        SendMessage(list, LB_SETCURSEL, 0, 0);
        SetFocus(list);
        Pump();
    }
    int Selected() { return int(SendMessage(list, LB_GETCURSEL, 0, 0)); }
    HWND list = nullptr;
    HWND arrows = nullptr;
};

TEST_F(SpinnerTest, RightAndLeftMoveTheSelectionWrapAndNotify) {
    MakeSpinner(0x277);  // the forms' up-down style: wrap, buddy, right-aligned, arrows, horizontal
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessage(arrows, UDM_GETBUDDY, 0, 0)), list);
    struct Step {
        uint32_t key;
        int selected;
    } steps[] = {{VK_RIGHT, 1}, {VK_RIGHT, 2}, {VK_RIGHT, 0}, {VK_LEFT, 2}, {VK_LEFT, 1}};
    for (const Step& step : steps) {
        // One press must give exactly one notification, also when the selection wraps.
        size_t before = record.commands.size();
        Press(step.key);
        EXPECT_EQ(Selected(), step.selected);
        ASSERT_EQ(record.commands.size(), before + 1);
        EXPECT_EQ(record.commands.back(), std::make_pair(2203, int(LBN_SELCHANGE)));
    }
    // Programmatic selection says nothing; Up and Down are not the spinner's.
    size_t before = record.commands.size();
    SendMessage(arrows, UDM_SETPOS32, 0, 0);
    Press(VK_DOWN);
    EXPECT_EQ(Selected(), 0);
    EXPECT_EQ(record.commands.size(), before);
}

TEST_F(SpinnerTest, WithoutWrapTheEndsHold) {
    MakeSpinner(0x277 & ~UDS_WRAP);
    Press(VK_LEFT);
    EXPECT_EQ(Selected(), 0);
    Press(VK_RIGHT), Press(VK_RIGHT), Press(VK_RIGHT);
    EXPECT_EQ(Selected(), 2);
    // Left at row 0 and the third Right at row 2 change nothing, so just the two real moves are
    // notified.
    EXPECT_EQ(record.commands.size(), 2u);
}

TEST_F(SpinnerTest, RightAlignmentNarrowsTheListAndTheFocusedListIsHighlighted) {
    MakeSpinner(0x277);
    RECT listRect, arrowRect;
    GetWindowRect(list, &listRect);
    GetWindowRect(arrows, &arrowRect);
    // The list spans 10 to 130 and the arrows are 14 wide, so the list ends at 116 and the arrows
    // take 116 to 130.
    EXPECT_EQ(listRect.right, arrowRect.left);
    EXPECT_EQ(arrowRect.right, 130);  // the list's old right edge
    EXPECT_EQ(ScreenPixel(listRect.left + 1, listRect.top + 1), GetSysColor(COLOR_HIGHLIGHT));
    SetFocus(parent);
    EXPECT_EQ(ScreenPixel(listRect.left + 1, listRect.top + 1), GetSysColor(COLOR_WINDOW));
}

}  // namespace
}  // namespace handset
