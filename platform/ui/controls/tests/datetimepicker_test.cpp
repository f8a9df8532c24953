/*
 * Drives the date and time picker as a dialog would, through messages and key presses, and reads
 * the result back with DTM_GETSYSTEMTIME. MakePicker creates the control, sets its picture and
 * value and gives it the focus, which the key presses of the tests rely on. The fixture's record
 * keeps what the parent was told, so the tests can also check that a refused entry sends no change
 * notification.
 */
#include "platform/ui/controls/datetimepicker.h"

#include "platform/ui/controls/tests/control_fixture.h"

namespace handset {
namespace {

SYSTEMTIME Day(int y, int m, int d) {
    SYSTEMTIME t;
    t.year = uint16_t(y), t.month = uint16_t(m), t.day = uint16_t(d), t.hour = 9, t.minute = 30;
    return t;
}

class PickerTest : public ControlTest {
  protected:
    void MakePicker(uint32_t style, const char* picture, const SYSTEMTIME& value) {
        picker = Child(DATETIMEPICK_CLASS, style | WS_TABSTOP, 10, 60, 150, 18, 2205);
        ASSERT_NE(picker, nullptr);
        SendMessage(picker, DTM_SETFORMAT, 0, reinterpret_cast<LPARAM>(picture));
        ASSERT_EQ(
            SendMessage(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&value)), 1);
        SetFocus(picker);
        Pump();
    }
    // Also expects the picker to hold a value, so a test of the empty state has to send
    // DTM_GETSYSTEMTIME itself.
    SYSTEMTIME Value() {
        SYSTEMTIME t;
        EXPECT_EQ(SendMessage(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&t)),
                  GDT_VALID);
        return t;
    }
    // Counts over all the notifications recorded so far. The first test expects 0 after
    // MakePicker, so setting the value by message must not count as a change.
    size_t Changes() const {
        return size_t(std::count(record.notifications.begin(), record.notifications.end(),
                                 DTN_DATETIMECHANGE));
    }
    HWND picker = nullptr;
};

TEST_F(PickerTest, EditsTheDateFieldByFieldAndRefuses31April) {
    MakePicker(DTS_SHORTDATEFORMAT, "M/d/yyyy", Day(2025, 3, 31));
    // On the month: typing 4 would give 31 April, which is refused.
    Press('4');
    EXPECT_EQ(Value().month, 3);
    EXPECT_EQ(Changes(), 0u);
    Press(VK_RIGHT);  // the day
    Press('3'), Press('0');
    EXPECT_EQ(Value().day, 30);
    // The first Left goes from the year back to the day, the second to the month.
    Press(VK_LEFT), Press(VK_LEFT);  // a complete entry moved on to the year
    // The same key that was refused on the 31st is taken now, because April has a 30th.
    Press('4');
    SYSTEMTIME v = Value();
    EXPECT_EQ(v.month, 4);
    EXPECT_EQ(v.day, 30);
    Press('3'), Press('1');  // on the day again (the month was complete): 31 April: refused, the
                             // picker keeps a real date
    v = Value();
    EXPECT_EQ(v.month, 4);
    EXPECT_NE(v.day, 31);
    EXPECT_GT(Changes(), 0u);
    // The message refuses an impossible date as typing does: it returns 0 and the old value stays.
    SYSTEMTIME april31 = Day(2025, 4, 31);
    EXPECT_EQ(SendMessage(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&april31)),
              0);
    EXPECT_EQ(Value().month, 4);
}

// Enter starts stepping and a second Enter ends it, keeping the result; Escape ends it with the
// value it started from. The picker asks the dialog for the arrow keys while stepping and gives
// them up afterwards.
TEST_F(PickerTest, ActionKeySteppingWrapsTheFieldAndBackRestores) {
    MakePicker(DTS_SHORTDATEFORMAT, "M/d/yyyy", Day(2025, 4, 30));
    Press(VK_RIGHT);
    Press(VK_RETURN);
    EXPECT_EQ(SendMessage(picker, WM_GETDLGCODE, 0, 0) & DLGC_WANTARROWS, DLGC_WANTARROWS);
    Press(VK_UP);
    EXPECT_EQ(Value().day, 1);  // April ends on the 30th
    // The first Down wraps from 1 back to 30, the second gives 29.
    Press(VK_DOWN), Press(VK_DOWN);
    EXPECT_EQ(Value().day, 29);
    Press(VK_ESCAPE);
    EXPECT_EQ(Value().day, 30);
    Press(VK_RETURN), Press(VK_DOWN), Press(VK_RETURN);
    EXPECT_EQ(Value().day, 29);
    EXPECT_EQ(SendMessage(picker, WM_GETDLGCODE, 0, 0) & DLGC_WANTARROWS, 0);
}

TEST_F(PickerTest, NoValidValueOnlyWithShowNone) {
    MakePicker(DTS_TIMEFORMAT | DTS_SHOWNONE, "HH:mm", Day(2025, 1, 1));
    EXPECT_EQ(SendMessage(picker, DTM_SETSYSTEMTIME, GDT_NONE, 0), 1);
    SYSTEMTIME t;
    EXPECT_EQ(SendMessage(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&t)), GDT_NONE);
    // Moves from the hour to the minute, so the digits below make 45 minutes.
    Press(VK_RIGHT);
    Press('4'), Press('5');  // typing gives it a value again
    EXPECT_EQ(Value().minute, 45);

    // Without DTS_SHOWNONE the request for no value returns 0, and the picker still reports a
    // valid value.
    HWND plain = Child(DATETIMEPICK_CLASS, DTS_SHORTDATEFORMAT, 10, 100, 150, 18, 2204);
    EXPECT_EQ(SendMessage(plain, DTM_SETSYSTEMTIME, GDT_NONE, 0), 0);
    EXPECT_EQ(SendMessage(plain, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&t)), GDT_VALID);
}

TEST_F(PickerTest, FocusedFieldIsDrawnHighlighted) {
    MakePicker(DTS_SHORTDATEFORMAT, "M/d/yyyy", Day(2025, 4, 7));
    RECT r;
    GetWindowRect(picker, &r);
    int middle = (r.top + r.bottom) / 2;
    // Counts the highlighted pixels along one row of the screen, five above the picker's middle.
    // Some must be there while the picker has the focus and none once the parent takes it.
    auto highlightedColumns = [&] {
        int count = 0;
        for (int x = r.left; x < r.right; ++x)
            if (ScreenPixel(x, middle - 5) == GetSysColor(COLOR_HIGHLIGHT)) ++count;
        return count;
    };
    EXPECT_GT(highlightedColumns(), 0);
    SetFocus(parent);
    EXPECT_EQ(highlightedColumns(), 0);
}

}  // namespace
}  // namespace handset
