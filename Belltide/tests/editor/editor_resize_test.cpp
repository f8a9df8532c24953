// The form answers size and settings changes by laying itself out again: a size it already
// has changes nothing, another size refits the rows and puts the focus on the profile spinner.
#include "Belltide/pp_edit_dialog.h"
#include "Belltide/tests/editor/editor_fixture.h"

namespace belltide::testing {
namespace {

PPEditDialog* Running() {
    return dynamic_cast<PPEditDialog*>(StorageEditDialog::current());
}

void SendSize(HWND dialog, int width, int height) {
    SendMessage(dialog, WM_SIZE, 0, MAKELPARAM(uint16_t(width), uint16_t(height)));
}

RECT ClientOf(HWND dialog) {
    RECT client;
    GetClientRect(dialog, &client);
    return client;
}

// Puts the status spinner somewhere else, so a new layout shows.
void DisplaceStatus(HWND dialog) {
    MoveWindow(GetDlgItem(dialog, kStatusList), 40, 5, 50, 20, false);
}

TEST_F(EditorTest, TheSameSizeChangesNothingAnotherRefitsTheForm) {
    PPItem entry(OCCURS_ONCE, 0, clock_);
    RunEditor(entry, [&](HWND dialog) {
        PPEditDialog* editor = Running();
        ASSERT_NE(editor, nullptr);
        const RECT client = ClientOf(dialog);
        EXPECT_EQ(editor->lastWidth(), client.right);
        EXPECT_EQ(editor->lastHeight(), client.bottom);
        const RECT status = Place(dialog, kStatusList);

        Press(VK_DOWN, 4);  // the focus on the status spinner
        ASSERT_EQ(GetFocus(), GetDlgItem(dialog, kStatusList));
        DisplaceStatus(dialog);
        SendSize(dialog, client.right, client.bottom);
        EXPECT_EQ(Place(dialog, kStatusList).top, 5) << "the same size lays nothing out";
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, kStatusList));

        // A size beyond the screen is not the form's to fit; the base ignores it.
        SendSize(dialog, 2000, client.bottom);
        EXPECT_EQ(Place(dialog, kStatusList).top, 5);
        EXPECT_EQ(editor->lastWidth(), client.right);

        // Narrower: the rows move back into place and reach the new right margin.
        RECT frame;
        GetWindowRect(dialog, &frame);
        MoveWindow(dialog, frame.left, frame.top, frame.right - frame.left - 30,
                   frame.bottom - frame.top, true);
        const RECT narrower = ClientOf(dialog);
        EXPECT_EQ(editor->lastWidth(), narrower.right);
        EXPECT_EQ(Place(dialog, kStatusList).top, status.top);
        EXPECT_EQ(Place(dialog, kStatusArrows).right,
                  narrower.right - Place(dialog, kOccursLabel).left);
        EXPECT_EQ(Place(dialog, kTimePicker).right,
                  narrower.right - Place(dialog, kOccursLabel).left);
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, kProfileList));
        Press(VK_F2);
    });
}

TEST_F(EditorTest, TheSettingsResetLaysTheRowsOutAgainAndScrollsToTheTop) {
    PPItem entry(OCCURS_WEEKLY, 0, clock_);
    RunEditor(entry, [&](HWND dialog) {
        const RECT status = Place(dialog, kStatusList);
        Press(VK_DOWN, 12);
        ASSERT_GT(DialogScrollOffset(dialog), 0) << "the weekly form scrolls";
        const int offset = DialogScrollOffset(dialog);
        DisplaceStatus(dialog);
        SendMessage(dialog, WM_SETTINGCHANGE, 0x1234, 0);  // some other setting
        EXPECT_EQ(Place(dialog, kStatusList).top, 5);
        EXPECT_EQ(DialogScrollOffset(dialog), offset);
        SendMessage(dialog, WM_SETTINGCHANGE, SETTINGCHANGE_RESET, 0);
        EXPECT_EQ(DialogScrollOffset(dialog), 0);
        EXPECT_EQ(Place(dialog, kStatusList).top, status.top);
        Press(VK_F2);
    });
}

}  // namespace
}  // namespace belltide::testing
