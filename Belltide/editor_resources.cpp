// Template 105 and menu 103. Every text here is a placeholder that the dialog replaces with
// its localized text when it opens.
#include "Belltide/editor_resources.h"

#include "platform/ui/controls/checkbox.h"
#include "platform/ui/controls/datetimepicker.h"
#include "platform/ui/controls/listbox.h"
#include "platform/ui/controls/static.h"
#include "platform/ui/controls/updown.h"
#include "platform/ui/resources.h"
#include "platform/ui/window.h"

namespace belltide::editor {
namespace {

using namespace handset;

constexpr uint32_t kSpinnerList = LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_TABSTOP;
// Wrap, buddy integer, right-aligned, auto-buddy, arrow keys, horizontal, expandable: 0x277.
constexpr uint32_t kSpinnerArrows = UDS_WRAP | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY |
                                    UDS_ARROWKEYS | UDS_HORZ | UDS_EXPANDABLE;
constexpr uint32_t kPicker = DTS_RIGHTALIGN | WS_TABSTOP;
// The day boxes take the focus as well: without it the days could not be changed by keys.
constexpr uint32_t kDayBox = BS_AUTOCHECKBOX | WS_TABSTOP;

DialogItemTemplate Label(const char* text, int16_t y, int16_t height, uint16_t id) {
    return {WC_STATIC, text, SS_LEFT, 0, 6, y, 102, height, id};
}

DialogItemTemplate Item(const char* className, uint32_t style, int16_t x, int16_t y, int16_t cx,
                        int16_t cy, uint16_t id) {
    return {className, "", style, 0, x, y, cx, cy, id};
}

DialogTemplate EditDialog() {
    DialogTemplate dialog;
    dialog.id = kEditDialogId;
    dialog.style = WS_POPUP | WS_BORDER | WS_DLGFRAME | WS_VSCROLL;
    dialog.cx = 132;
    dialog.cy = 260;
    dialog.title = "Edit";
    dialog.fontName = "MS Sans Serif";
    dialog.pointSize = 10;
    // Creation order matters: each up-down takes the control made just before it as buddy.
    dialog.items = {
        Label("Profile", 6, 9, kProfileLabel),
        Item(WC_LISTBOX, kSpinnerList, 12, 15, 96, 12, kProfileList),
        Item(UPDOWN_CLASS, kSpinnerArrows, 96, 18, 10, 13, kProfileArrows),
        Label("Occurs", 30, 8, kOccursLabel),
        Item(WC_LISTBOX, kSpinnerList, 12, 39, 96, 12, kOccursList),
        Item(UPDOWN_CLASS, kSpinnerArrows, 90, 36, 10, 13, kOccursArrows),
        Label("Date", 54, 8, kDateLabel),
        Item(DATETIMEPICK_CLASS, kPicker, 12, 63, 96, 12, kDatePicker),
        Label("Time", 78, 8, kTimeLabel),
        Item(DATETIMEPICK_CLASS, kPicker, 12, 87, 96, 12, kTimePicker),
        Label("Days of week", 102, 8, kDaysLabel),
    };
    const char* days[kDayBoxCount] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                      "Friday", "Saturday", "Sunday"};
    for (int k = 0; k < kDayBoxCount; ++k)
        dialog.items.push_back({WC_BUTTON, days[k], kDayBox, 0, 12, int16_t(112 + 12 * k), 96, 10,
                                uint16_t(kFirstDayBox + k)});
    dialog.items.push_back(Label("Status", 204, 8, kStatusLabel));
    dialog.items.push_back(Item(WC_LISTBOX, kSpinnerList, 12, 213, 96, 13, kStatusList));
    dialog.items.push_back(Item(UPDOWN_CLASS, kSpinnerArrows, 96, 210, 10, 14, kStatusArrows));
    return dialog;
}

MenuTemplate EditMenu() {
    MenuTemplate menu;
    menu.id = kEditMenuId;
    menu.items = {{"Ok", kCmdDone, 0, {}}, {"Cancel", kCmdCancel, 0, {}}};
    return menu;
}

}  // namespace

bool RegisterEditorResources() {
    static const bool registered = [] {
        ResourceTable table;
        table.dialogs = {EditDialog()};
        table.menus = {EditMenu()};
        return RegisterResources(table);
    }();
    return registered || FindDialogTemplate(nullptr, kEditDialogId) != nullptr;
}

}  // namespace belltide::editor
