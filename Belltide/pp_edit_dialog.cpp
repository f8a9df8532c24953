#include "Belltide/pp_edit_dialog.h"

#include "Belltide/edit_layout.h"
#include "Belltide/editor_resources.h"
#include "Belltide/profile_catalogue.h"
#include "Belltide/text_keys.h"
#include "Belltide/text_table.h"
#include "platform/ui/controls/listbox.h"
#include "platform/ui/shell/dialog.h"

namespace belltide {

using namespace handset;
using namespace editor;

intptr_t PPEditDialog::HandleMessage(HWND window, uint32_t code, WPARAM wParam, LPARAM lParam) {
    if (code == WM_SIZE) {
        const uint16_t width = LOWORD(uintptr_t(lParam)), height = HIWORD(uintptr_t(lParam));
        if (width <= GetSystemMetrics(SM_CXSCREEN) && height <= GetSystemMetrics(SM_CYSCREEN)) {
            OnSize(width, height);
            return 0;
        }
    }
    return StorageEditDialog::HandleMessage(window, code, wParam, lParam);
}

// The first size after opening is only noted; a real change (a scroll bar coming or going,
// another screen) lays the form out again for the new width.
void PPEditDialog::OnSize(uint16_t width, uint16_t height) {
    if (lastWidth_ && lastHeight_ && (width != lastWidth_ || height != lastHeight_)) {
        SendMessage(dialogWindow(), DM_RESETSCROLL, 1, 1);
        LayoutDialog();
        SetFocus(item(kProfileList));
    }
    lastWidth_ = width;
    lastHeight_ = height;
}

void PPEditDialog::ApplyTexts() {
    StorageEditDialog::ApplyTexts();
    SetDlgItemText(dialogWindow(), kProfileLabel, Texts().Lookup(keys::kDlgProfile).c_str());
}

void PPEditDialog::InitControls() {
    StorageEditDialog::InitControls();
    lastWidth_ = lastHeight_ = 0;
    if (labelFont()) SetItemFont(dialogWindow(), kProfileLabel, labelFont());
    const int32_t laidOutWidth = ClientWidth(dialogWindow());
    LayoutDialog();
    SendMessage(dialogWindow(), DM_RESETSCROLL, 0, 1);
    // Measuring the form may have brought the scroll bar and narrowed the form; that size
    // notice came while no size was known yet and was only noted, so fit the rows here.
    if (ClientWidth(dialogWindow()) != laidOutWidth) LayoutDialog();
    // The form now knows the size it is laid out for: the next size notice that differs, the
    // scroll bar of a kind change among them, lays it out again.
    RECT client;
    GetClientRect(dialogWindow(), &client);
    lastWidth_ = uint16_t(client.right);
    lastHeight_ = uint16_t(client.bottom);
    FillProfiles();
}

void PPEditDialog::FillProfiles() {
    HWND list = item(kProfileList);
    if (!list) return;
    const ProfileCatalogue& catalogue = Profiles();
    for (int i = 0; i < catalogue.count(); ++i)
        SendMessage(list, LB_ADDSTRING, 0,
                    reinterpret_cast<LPARAM>(catalogue.displayName(i).c_str()));
    PPItem* profile = profileEntry();
    SendMessage(list, LB_SETCURSEL, WPARAM(profile ? profile->profileIndex : 0), 0);
}

// The profile and Occurs rows keep the template's pitch from the profile label down; their
// spinners and the date picker reach to the right margin, which equals the labels' left one.
void PPEditDialog::LayoutDialog() {
    HWND d = dialogWindow();
    const int32_t half = (TopOf(d, kOccursLabel) - TopOf(d, kProfileLabel)) / 2;
    const int32_t controlOffset = TopOf(d, kProfileList) - TopOf(d, kProfileLabel);
    const int32_t rightEdge = ClientWidth(d) - LeftOf(d, kProfileLabel);
    int32_t y = TopOf(d, kProfileLabel);
    for (auto [list, arrows] :
         {std::pair{kProfileList, kProfileArrows}, std::pair{kOccursList, kOccursArrows}}) {
        // Each spinner by its own arrows: the template's rectangles round to pixels apart, so
        // two arrows of the same width in dialog units may differ by a pixel.
        const int32_t spinnerRight = rightEdge - WidthOf(d, arrows);
        MoveTopWidth(d, list, y + controlOffset, spinnerRight - LeftOf(d, list));
        MoveCorner(d, arrows, FormRect(d, list).right, y + controlOffset);
        y += 2 * half;
    }
    MoveTopWidth(d, kDatePicker, y + controlOffset, rightEdge - LeftOf(d, kDatePicker));
    LayoutKindRows(SelectedKind());
}

void PPEditDialog::SaveToEntry() {
    StorageEditDialog::SaveToEntry();
    PPItem* profile = profileEntry();
    if (!profile) return;
    LRESULT selected = SendDlgItemMessage(dialogWindow(), kProfileList, LB_GETCURSEL, 0, 0);
    profile->profileIndex = selected >= 0 && item(kProfileList) ? int32_t(selected) : 0;
}

PPItem* PPEditDialog::profileEntry() const {
    return dynamic_cast<PPItem*>(entry());
}

app::EditorDialog* PPItem::CreateEditor(const handset::WallClock& clock) {
    return new PPEditDialog(kEditDialogId, kProfileEditorKinds, secondsFlag(), clock);
}

}  // namespace belltide
