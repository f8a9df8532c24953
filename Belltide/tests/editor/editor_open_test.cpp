// What the form shows when it opens, what a kind change does to it, and that Cancel keeps the
// entry as it was.
#include "Belltide/pp_edit_dialog.h"
#include "Belltide/tests/editor/editor_fixture.h"
#include "Belltide/text_keys.h"
#include "platform/ui/shell/softkey_bar.h"

namespace belltide::testing {
namespace {

// Drives the entry editor through whole modal runs and checks what reaches the entry. A test
// typically builds an entry, hands RunEditor a script that looks at the live form and presses
// keys, and then reads the result and the entry: F1 ends the form as Done with result 1, F2 as
// Cancel with result 2. EntryImage, taken before and after, shows that a cancelled run changed
// nothing. A failed ASSERT returns from the script before its closing key, and the fixture's
// time-out then ends the form.
std::string Text(std::string_view key) {
    return Texts().Lookup(key);
}

TEST_F(EditorTest, ANewEntryOpensAsOnceTodayNowOnWithTheFirstProfile) {
    // The list is a temporary gone at the end of this line, so the entry has to stand on its own
    // during the run.
    auto entry = PPList("\\storage.dat", clock_).CreateItem();
    auto& item = static_cast<PPItem&>(*entry);
    const std::string before = EntryImage(item);
    intptr_t result = RunEditor(item, [&](HWND dialog) {
        EXPECT_EQ(GetWindowText(dialog), Text(keys::kDlgHeaderText));
        std::string left, right;
        ASSERT_TRUE(GetSoftKey(SHFindMenuBar(dialog), 0, &left, nullptr));
        ASSERT_TRUE(GetSoftKey(SHFindMenuBar(dialog), 1, &right, nullptr));
        EXPECT_EQ(left, Text(keys::kBtnDone));
        EXPECT_EQ(right, Text(keys::kBtnCancel));
        EXPECT_EQ(GetDlgItemText(dialog, kProfileLabel), Text(keys::kDlgProfile));
        EXPECT_EQ(GetDlgItemText(dialog, kOccursLabel), Text(keys::kDlgOccurs));
        // Boxes run from Monday, so the seventh, at offset 6, is Sunday.
        EXPECT_EQ(GetDlgItemText(dialog, kFirstDayBox + 6), Text("SUNDAY"));

        // Occurs offers Next 24 hours, Once and Weekly, each carrying its kind.
        ASSERT_EQ(SendDlgItemMessage(dialog, kOccursList, LB_GETCOUNT, 0, 0), 3);
        const uint32_t kinds[] = {OCCURS_NEXT24H, OCCURS_ONCE, OCCURS_WEEKLY};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(SendDlgItemMessage(dialog, kOccursList, LB_GETITEMDATA, WPARAM(i), 0),
                      LRESULT(kinds[i]));
        EXPECT_EQ(SelectedText(dialog, kOccursList), Text(keys::kDlgOccursOnce));
        EXPECT_EQ(SelectedText(dialog, kStatusList), Text(keys::kDlgStatusOn));
        EXPECT_EQ(SelectedText(dialog, kProfileList), "Normal");
        EXPECT_EQ(SendDlgItemMessage(dialog, kProfileList, LB_GETCOUNT, 0, 0), 3);

        SYSTEMTIME date = PickerValue(dialog, kDatePicker), time = PickerValue(dialog, kTimePicker);
        EXPECT_EQ(std::tie(date.year, date.month, date.day), std::make_tuple(2025, 6, 18));
        EXPECT_EQ(std::tie(time.hour, time.minute), std::make_tuple(10, 15));
        // The pictures, seen through the keys: the date starts with its day, and the time's
        // last field is the minute (there is no seconds field to type into).
        Press(VK_DOWN, 2);
        ASSERT_EQ(GetFocus(), GetDlgItem(dialog, kDatePicker));
        // The two digits join into one day number, replacing 18 by 24.
        Press('2'), Press('4');
        EXPECT_EQ(PickerValue(dialog, kDatePicker).day, 24);
        Press(VK_DOWN);
        ASSERT_EQ(GetFocus(), GetDlgItem(dialog, kTimePicker));
        // Four steps are more than the time's two fields need, so the position must stop at the
        // last one: wrapping would end on the hour, and a seconds field would take the digits
        // instead.
        Press(VK_RIGHT, 4);
        Press('5'), Press('9');
        EXPECT_EQ(PickerValue(dialog, kTimePicker).minute, 59);
        EXPECT_EQ(PickerValue(dialog, kTimePicker).hour, 10);
        Press(VK_UP, 3);

        EXPECT_TRUE(Shown(dialog, kDateLabel) && Shown(dialog, kDatePicker));
        EXPECT_FALSE(Shown(dialog, kDaysLabel) || Shown(dialog, kFirstDayBox));
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, kProfileList));
        Press(VK_F2);
    });
    EXPECT_EQ(result, 2);
    // The day typed as 24 and the minute typed as 59 must be gone with the form.
    EXPECT_EQ(EntryImage(item), before);
}

TEST_F(EditorTest, AWeeklyEntryShowsExactlyItsDaysBetweenTimeAndStatus) {
    PPItem entry(OCCURS_WEEKLY, 0, clock_);
    entry.daysOfWeek = 0x01 | 0x10;  // Monday, Friday
    // Index 2 is Meeting because the catalogue sorts by the Order value, not by name or by the
    // order of writing.
    entry.profileIndex = 2;
    entry.enabled = 0;
    RunEditor(entry, [&](HWND dialog) {
        // Box k gives bit k, so boxes 0 and 4 make 0x01 + 0x10 = 0x11; equality also proves the
        // other five unchecked.
        EXPECT_EQ(CheckedDays(dialog), 0x11u);
        EXPECT_EQ(SelectedText(dialog, kProfileList), "Meeting");
        EXPECT_EQ(SelectedText(dialog, kStatusList), Text(keys::kDlgStatusOff));
        EXPECT_FALSE(Shown(dialog, kDateLabel) || Shown(dialog, kDatePicker));
        EXPECT_LT(Place(dialog, kTimePicker).bottom, Place(dialog, kDaysLabel).top);
        EXPECT_LT(Place(dialog, kFirstDayBox + 6).bottom, Place(dialog, kStatusLabel).top);
        Press(VK_ESCAPE);  // back cancels as well
    });
    EXPECT_EQ(entry.daysOfWeek, 0x11u);
}

// Switching to Weekly checks every day, whatever was unchecked before, and Cancel afterwards
// still leaves the entry exactly as it was.
TEST_F(EditorTest, WeeklyAfterOnceChecksAllDaysAndCancelKeepsTheEntry) {
    PPItem entry(OCCURS_ONCE, 0, clock_);
    entry.dateTime = MomentOf(2025, 7, 1, 8, 30);
    entry.daysOfWeek = 0x05;
    entry.profileIndex = 1;
    const std::string before = EntryImage(entry);
    intptr_t result = RunEditor(entry, [&](HWND dialog) {
        EXPECT_FALSE(Shown(dialog, kFirstDayBox));
        EXPECT_EQ(CheckedDays(dialog), 0x05u);  // filled, though hidden
        Press(VK_DOWN);                         // to Occurs
        ASSERT_EQ(GetFocus(), GetDlgItem(dialog, kOccursList));
        Press(VK_RIGHT);  // Once -> Weekly
        EXPECT_EQ(SelectedText(dialog, kOccursList), Text(keys::kDlgOccursWeekly));
        // All seven bits are set; the 0x05 the entry came with is not carried over.
        EXPECT_EQ(CheckedDays(dialog), 0x7Fu);
        EXPECT_TRUE(Shown(dialog, kFirstDayBox) && !Shown(dialog, kDatePicker));
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, kOccursList));
        // Leaves 0x36 checked (0x7F less 0x01, 0x08 and 0x40), so the next switch to Weekly cannot
        // pass by just keeping the boxes as they were.
        for (int k : {0, 3, 6}) CheckDlgButton(dialog, kFirstDayBox + k, BST_UNCHECKED);
        Press(VK_LEFT);  // Weekly -> Once
        EXPECT_FALSE(Shown(dialog, kFirstDayBox));
        EXPECT_TRUE(Shown(dialog, kDatePicker));
        Press(VK_RIGHT);  // Once -> Weekly again
        EXPECT_EQ(CheckedDays(dialog), 0x7Fu);
        Press(VK_RIGHT);  // wraps to Next 24 hours
        EXPECT_EQ(SelectedText(dialog, kOccursList), Text(keys::kDlgOccursNext24h));
        EXPECT_FALSE(Shown(dialog, kFirstDayBox) || Shown(dialog, kDatePicker));
        SendDlgItemMessage(dialog, kStatusList, LB_SETCURSEL, 0, 0);
        // Moves the choice from Silent to Meeting, so that Cancel has a changed profile to discard
        // as well.
        SendDlgItemMessage(dialog, kProfileList, LB_SETCURSEL, 2, 0);
        Press(VK_F2);
    });
    EXPECT_EQ(result, 2);
    EXPECT_EQ(EntryImage(entry), before);
}

TEST_F(EditorTest, AnEntryOfAKindNotOfferedOpensWithNothingSelected) {
    PPItem entry(OCCURS_MONTHLY, 0, clock_);
    // Fields of the monthly schedule, given values that show up in EntryImage if Done overwrites
    // them.
    entry.months = 0x0F0;
    entry.monthDay = -2;
    const std::string before = EntryImage(entry);
    RunEditor(entry, [&](HWND dialog) {
        // LB_ERR is the list's answer for no selection; the form must not fall back to the first
        // kind.
        EXPECT_EQ(Selection(dialog, kOccursList), LB_ERR);
        EXPECT_FALSE(Shown(dialog, kDatePicker) || Shown(dialog, kFirstDayBox));
        EXPECT_TRUE(Shown(dialog, kTimePicker) && Shown(dialog, kStatusList));
        SendDlgItemMessage(dialog, kProfileList, LB_SETCURSEL, 1, 0);
        Press(VK_F1);
    });
    // Done with no kind selected leaves the schedule fields; the profile is still stored.
    EXPECT_EQ(entry.months, 0x0F0u);
    EXPECT_EQ(entry.profileIndex, 1);
    // Undoes the one change that is expected, so the image comparison covers the remaining fields.
    entry.profileIndex = 0;
    EXPECT_EQ(EntryImage(entry), before);
}

// The labels share one bold face at the form font's character height, made for each run.
TEST_F(EditorTest, LabelsUseTheBoldLabelFontWhileTheFormIsOpen) {
    PPItem entry(OCCURS_ONCE, 0, clock_);
    RunEditor(entry, [&](HWND dialog) {
        // Read inside the script because the font exists during the run alone, as the check after
        // it shows.
        HFONT label = StorageEditDialog::labelFont();
        ASSERT_NE(label, nullptr);
        for (int id : {kProfileLabel, kOccursLabel, kDateLabel, kTimeLabel, kStatusLabel})
            EXPECT_EQ(reinterpret_cast<HFONT>(SendDlgItemMessage(dialog, id, WM_GETFONT, 0, 0)),
                      label);
        LOGFONT record;
        ASSERT_TRUE(GetFontInfo(label, &record));
        EXPECT_EQ(record.weight, FW_BOLD);
        EXPECT_STREQ(record.faceName, "Segoe Condensed");
        EXPECT_EQ(record.pitchAndFamily, 0x12);
        // Taken from the time picker, since the labels carry their own font.
        HFONT form =
            reinterpret_cast<HFONT>(SendDlgItemMessage(dialog, kTimePicker, WM_GETFONT, 0, 0));
        HDC dc = GetDC(nullptr);
        // The metrics describe the font selected into the context; the previous one goes back
        // before the context is released.
        HFONT old = SelectObject(dc, form);
        TEXTMETRIC metrics;
        GetTextMetrics(dc, &metrics);
        SelectObject(dc, old);
        ReleaseDC(nullptr, dc);
        EXPECT_EQ(record.height, metrics.height);
        Press(VK_F2);
    });
    // Both must be null once the run ends, or a later caller would get a font or an editor that is
    // gone.
    EXPECT_EQ(StorageEditDialog::labelFont(), nullptr);
    EXPECT_EQ(StorageEditDialog::current(), nullptr);
}

TEST_F(EditorTest, EntriesHandOutTheirEditors) {
    PPItem profileEntry(OCCURS_ONCE, 0, clock_);
    std::unique_ptr<app::EditorDialog> made(profileEntry.CreateEditor(clock_));
    auto* profileEditor = dynamic_cast<PPEditDialog*>(made.get());
    ASSERT_NE(profileEditor, nullptr);
    EXPECT_EQ(profileEditor->templateId(), kEditDialogId);
    // Three bits set, as many as the Occurs list offers kinds; the base editor below has a fourth.
    EXPECT_EQ(profileEditor->offeredKinds(), 7u);

    // The base entry's editor: no profile row filled, and monthly has no item of its own.
    StorageItem plain(OCCURS_WEEKLY, 0, clock_);
    std::unique_ptr<app::EditorDialog> base(plain.CreateEditor(clock_));
    // Must hold before the static_cast below, which checks nothing itself.
    ASSERT_NE(dynamic_cast<StorageEditDialog*>(base.get()), nullptr);
    EXPECT_EQ(dynamic_cast<PPEditDialog*>(base.get()), nullptr);
    EXPECT_EQ(static_cast<StorageEditDialog*>(base.get())->offeredKinds(), 15u);
    intptr_t result = RunEditor(plain, [&](HWND dialog) {
        EXPECT_EQ(SendDlgItemMessage(dialog, kOccursList, LB_GETCOUNT, 0, 0), 3);
        EXPECT_EQ(SendDlgItemMessage(dialog, kProfileList, LB_GETCOUNT, 0, 0), 0);
        EXPECT_EQ(SelectedText(dialog, kOccursList), Text(keys::kDlgOccursWeekly));
        Press(VK_DOWN);
        Press(VK_LEFT);  // Weekly -> Once
        Press(VK_F1);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(plain.kind, uint32_t(OCCURS_ONCE));
    // Done on Once must empty the day mask, unlike Cancel, which keeps whatever days the entry
    // had.
    EXPECT_EQ(plain.daysOfWeek, 0u);
}

// An entry that keeps seconds gets them back at Done; the others are stored to the minute.
TEST_F(EditorTest, AnEntryWithTheSecondsFlagKeepsItsSeconds) {
    PPItem entry(OCCURS_ONCE, 1, clock_);
    entry.dateTime = MomentOf(2025, 7, 1, 8, 30, 45);
    // The form has no field for seconds, so the 45 must come from the entry itself.
    EXPECT_EQ(RunEditor(entry, [](HWND) { Press(VK_F1); }), 1);
    EXPECT_EQ(FormatMoment(entry.dateTime), FormatMoment(MomentOf(2025, 7, 1, 8, 30, 45)));
}

TEST_F(EditorTest, AMissingTemplateIsThePlatformsFailureAndNothingIsLeftRunning) {
    PPItem entry(OCCURS_ONCE, 0, clock_);
    const std::string before = EntryImage(entry);
    // No form opens for template 999, so RunModal is called directly: there is nothing a RunEditor
    // script could work on.
    StorageEditDialog editor(999, kProfileEditorKinds, 0, clock_);
    EXPECT_EQ(editor.RunModal(nullptr, entry), -1);
    EXPECT_EQ(StorageEditDialog::current(), nullptr);
    EXPECT_EQ(EntryImage(entry), before);
    // The next editor opens normally.
    EXPECT_EQ(RunEditor(entry, [](HWND) { Press(VK_F2); }), 2);
}

}  // namespace
}  // namespace belltide::testing
