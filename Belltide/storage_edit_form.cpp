// The edit form's contents: filling the controls from the entry, arranging the rows of the
// chosen kind, and writing the controls back into the entry at Done.
#include <string>

#include "Belltide/edit_layout.h"
#include "Belltide/editor_resources.h"
#include "Belltide/storage_edit_dialog.h"
#include "Belltide/text_keys.h"
#include "Belltide/text_table.h"
#include "platform/kernel/clock.h"
#include "platform/shell/locale.h"
#include "platform/ui/controls/checkbox.h"
#include "platform/ui/controls/datetimepicker.h"
#include "platform/ui/controls/listbox.h"
#include "platform/ui/shell/dialog.h"

namespace belltide {

using namespace handset;
using namespace editor;

namespace {

// The Occurs spinner's items, in the order they are offered.
constexpr struct {
    // A single OccurrenceKind bit: FillControls tests it against the offered mask and stores it as
    // the list item's data.
    uint32_t kind;
    std::string_view key;
} kOccursItems[] = {{OCCURS_NEXT24H, keys::kDlgOccursNext24h},
                    {OCCURS_ONCE, keys::kDlgOccursOnce},
                    {OCCURS_WEEKLY, keys::kDlgOccursWeekly}};

// Attaches `value` to the new item so it can be read back whatever its position. A negative result
// means the item was not added.
int AddListItem(HWND list, const std::string& text, LPARAM value) {
    int index = int(SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
    if (index >= 0) SendMessage(list, LB_SETITEMDATA, WPARAM(index), value);
    return index;
}

// The picture decides how the value is shown; GDT_VALID says that `value` really holds a moment.
void SetPicker(HWND picker, const char* picture, const SYSTEMTIME& value) {
    SendMessage(picker, DTM_SETFORMAT, 0, reinterpret_cast<LPARAM>(picture));
    SendMessage(picker, DTM_SETSYSTEMTIME, WPARAM(GDT_VALID), reinterpret_cast<LPARAM>(&value));
}

// The picker's value, or `fallback` when it holds none.
SYSTEMTIME PickerValue(HWND dialog, int id, const SYSTEMTIME& fallback) {
    SYSTEMTIME value;
    LRESULT state =
        SendDlgItemMessage(dialog, id, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&value));
    // The control's existence is tested separately because in the Windows headers GDT_VALID is 0,
    // the same answer a message to a missing control gives. Without the test an unfilled value
    // could be returned.
    return GetDlgItem(dialog, id) && state == GDT_VALID ? value : fallback;
}

}  // namespace

HWND StorageEditDialog::item(int id) const {
    return GetDlgItem(dialogWindow_, id);
}

int32_t StorageEditDialog::SelectedKind() const {
    HWND list = item(kOccursList);
    // A missing list counts as no selection; otherwise an answer of 0 would look like its first
    // item.
    LRESULT selected = list ? SendMessage(list, LB_GETCURSEL, 0, 0) : LB_ERR;
    if (selected < 0) return kNoKindShown;
    // The item's data is used and not its position, because positions depend on which kinds are
    // offered: without "next 24 hours", "once" moves from 1 to 0.
    return int32_t(SendMessage(list, LB_GETITEMDATA, WPARAM(selected), 0));
}

const char* StorageEditDialog::TimePicture() const {
    // Static, so the returned pointer stays valid after the call; the next call with seconds
    // overwrites the text.
    static std::string withSeconds;
    if (secondsFlag_ == 0) return Texts().timePictureNoSeconds().c_str();
    withSeconds = handset::TimePicture();
    return withSeconds.c_str();
}

SYSTEMTIME StorageEditDialog::LocalNow() const {
    // Zeroed first, so a failed conversion gives zeros and not leftover memory.
    SYSTEMTIME now{};
    FileTimeToSystemTime(clock_->LocalNow(), &now);
    return now;
}

void StorageEditDialog::InitControls() {
    // Filling comes first, then the layout for the entry's own kind. For a kind the list does not
    // offer, such as monthly, nothing is selected and both the date and day rows are hidden.
    FillControls();
    LayoutKindRows(int32_t(entry_->kind));
}

void StorageEditDialog::FillControls() {
    SYSTEMTIME moment;
    // An entry whose stored moment cannot be converted opens with the current time.
    if (!FileTimeToSystemTime(entry_->dateTime, &moment)) moment = LocalNow();
    HWND occurs = item(kOccursList);
    // Here and below, a missing control ends the filling, and the controls after it keep the state
    // the template gave them.
    if (!occurs) return;
    for (const auto& offered : kOccursItems) {
        if (!(offeredKinds_ & offered.kind)) continue;
        int index = AddListItem(occurs, Texts().Lookup(offered.key), LPARAM(offered.kind));
        // If no item matches the entry's kind, no selection is made, and Done then saves nothing
        // until the user picks a kind.
        if (offered.kind == entry_->kind) SendMessage(occurs, LB_SETCURSEL, WPARAM(index), 0);
    }
    HWND status = item(kStatusList);
    if (!status) return;
    // Off must be added before On: the positions 0 and 1 serve as the enabled value, both when
    // selecting below and when SaveToEntry stores the selection.
    AddListItem(status, Texts().Lookup(keys::kDlgStatusOff), 0);
    AddListItem(status, Texts().Lookup(keys::kDlgStatusOn), 1);
    SendMessage(status, LB_SETCURSEL, entry_->enabled ? 1 : 0, 0);
    HWND date = item(kDatePicker);
    if (!date) return;
    SetPicker(date, Texts().shortDatePicture().c_str(), moment);
    HWND time = item(kTimePicker);
    if (!time) return;
    SetPicker(time, TimePicture(), moment);
    if (!(offeredKinds_ & OCCURS_WEEKLY)) return;
    for (int k = 0; k < kDayBoxCount; ++k) {
        // Bit k stands for box k: a value of 5 has bits 0 and 2 set and ticks the first and third
        // boxes.
        if (!(entry_->daysOfWeek & (1u << k))) continue;
        if (!item(kFirstDayBox + k)) return;
        CheckDlgButton(dialogWindow_, kFirstDayBox + k, BST_CHECKED);
    }
}

// Everything below the Occurs row. The Occurs label, the date label and the Occurs list stay
// where the template puts them and give the row pitch, so laying out again changes nothing.
void StorageEditDialog::LayoutKindRows(int32_t shownKind) {
    HWND d = dialogWindow_;
    // Half the distance between two rows. With the Occurs label at 10 and the date label at 50 it
    // is 20: a full row takes 40, a day box 20.
    const int32_t half = (TopOf(d, kDateLabel) - TopOf(d, kOccursLabel)) / 2;
    const int32_t controlOffset = TopOf(d, kOccursList) - TopOf(d, kOccursLabel);
    // Leaves the same margin on the right as the Occurs label has on the left: a client width of
    // 240 and a left edge of 8 give 232.
    const int32_t rightEdge = ClientWidth(d) - LeftOf(d, kOccursLabel);
    // The status list ends where its arrows begin, so they fit beside it within the right edge.
    const int32_t spinnerRight = rightEdge - WidthOf(d, kStatusArrows);
    // y is the top of the next row's label. It starts at the date label, which is hidden or shown
    // but never moved.
    int32_t y = TopOf(d, kDateLabel);
    if (labelFont_)
        for (int id : {kOccursLabel, kDateLabel, kTimeLabel, kDaysLabel, kStatusLabel})
            SetItemFont(d, id, labelFont_);

    const bool once = shownKind == OCCURS_ONCE;
    ShowItem(d, kDateLabel, once);
    ShowItem(d, kDatePicker, once);
    // Only a visible row advances y; when the date is hidden, the time row takes its place.
    if (once) y += 2 * half;

    MoveTop(d, kTimeLabel, y);
    MoveTopWidth(d, kTimePicker, y + controlOffset, rightEdge - LeftOf(d, kTimePicker));
    y += 2 * half;

    const bool weekly = shownKind == OCCURS_WEEKLY;
    if (weekly) {
        MoveTopWidth(d, kDaysLabel, y, rightEdge - LeftOf(d, kDaysLabel));
        y += controlOffset;
        for (int k = 0; k < kDayBoxCount; ++k) {
            MoveTopWidth(d, kFirstDayBox + k, y, rightEdge - LeftOf(d, kFirstDayBox + k));
            y += half;
        }
        // Takes the control offset back out and adds a half row as a gap. With n boxes the block
        // moves y down by (n + 1) * half in all, whatever the offset.
        y += half - controlOffset;
    }
    ShowItem(d, kDaysLabel, weekly);
    for (int k = 0; k < kDayBoxCount; ++k) ShowItem(d, kFirstDayBox + k, weekly);

    MoveTop(d, kStatusLabel, y);
    MoveTopWidth(d, kStatusList, y + controlOffset, spinnerRight - LeftOf(d, kStatusList));
    MoveCorner(d, kStatusArrows, spinnerRight, y + controlOffset);
}

void StorageEditDialog::SaveToEntry() {
    const int32_t selectedKind = SelectedKind();
    // With no kind selected the whole entry stays unchanged, although the dialog still ends with
    // Done's result.
    if (selectedKind == kNoKindShown) return;
    entry_->kind = uint32_t(selectedKind);
    LRESULT status = SendDlgItemMessage(dialogWindow_, kStatusList, LB_GETCURSEL, 0, 0);
    // The selected position is itself the enabled value. The list's existence is checked so that a
    // missing one is not read as Off.
    if (item(kStatusList) && status >= 0) entry_->enabled = uint32_t(status);

    // The clock is read once and used throughout, so a minute or midnight passing during the save
    // cannot mix two moments.
    const SYSTEMTIME now = LocalNow();
    SYSTEMTIME date = PickerValue(dialogWindow_, kDatePicker, now);
    // The date row is hidden for this kind and its picker may still hold the entry's old date, so
    // today is used.
    if (selectedKind == OCCURS_NEXT24H) date = now;
    const SYSTEMTIME time = PickerValue(dialogWindow_, kTimePicker, now);
    // The date comes from one picker and the time of day from the other. Seconds are kept only
    // when the entry uses them, and milliseconds are dropped.
    SYSTEMTIME chosen = date;
    chosen.hour = time.hour;
    chosen.minute = time.minute;
    chosen.second = secondsFlag_ ? time.second : 0;
    chosen.milliseconds = 0;
    FILETIME moment;
    // If the chosen fields do not form a valid moment, the entry keeps its old dateTime, while its
    // kind, status and days are still updated.
    if (SystemTimeToFileTime(chosen, &moment)) {
        if (selectedKind == OCCURS_NEXT24H) {
            // Now is cut to the same precision as the chosen moment. Without seconds, choosing
            // 14:30 at 14:30:25 compares 14:30 with 14:30, which counts as passed and gives
            // tomorrow; choosing 14:31 stays today.
            SYSTEMTIME thisMinute = now;
            thisMinute.second = secondsFlag_ ? now.second : 0;
            thisMinute.milliseconds = 0;
            FILETIME current;
            // A time of day not later than now means that time tomorrow.
            if (SystemTimeToFileTime(thisMinute, &current) && current.ticks >= moment.ticks)
                moment = Later(moment, Days(1));
        }
        entry_->dateTime = moment;
    }

    // Rebuilt from nothing, so days from an earlier weekly setting do not survive a change to
    // another kind. Weekly with no box ticked is saved as 0.
    entry_->daysOfWeek = 0;
    if (selectedKind == OCCURS_WEEKLY)
        for (int k = 0; k < kDayBoxCount; ++k)
            if (IsDlgButtonChecked(dialogWindow_, kFirstDayBox + k) == BST_CHECKED)
                entry_->daysOfWeek |= 1u << k;
    // The form has no control for months, so a save clears them for every kind.
    entry_->months = 0;
}

}  // namespace belltide
