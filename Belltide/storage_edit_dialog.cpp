// The edit dialog's run: the modal loop over the template, its messages, the opening set-up
// and the soft keys, and the base entry's editing operation that hands the dialog out. The form's
// contents are in storage_edit_form.cpp, its layout in edit_layout.cpp.
#include "Belltide/storage_edit_dialog.h"

#include <string>

#include "Belltide/edit_layout.h"
#include "Belltide/editor_resources.h"
#include "Belltide/text_keys.h"
#include "Belltide/text_table.h"
#include "platform/ui/controls/checkbox.h"
#include "platform/ui/controls/listbox.h"
#include "platform/ui/display.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell/dialog.h"
#include "platform/ui/shell/softkey_bar.h"

namespace belltide {

using namespace handset;
using namespace editor;

// The dialog procedure is a static function, so it finds its object through this pointer. A
// non-null value also makes a second RunModal return as cancelled.
StorageEditDialog* StorageEditDialog::currentEditDialog = nullptr;
// Shared by all dialogs: OpenForm creates it when it is null, and OnDestroy deletes it and sets it
// back to null.
HFONT StorageEditDialog::labelFont_ = nullptr;

namespace {
constexpr const char* kLabelFace = "Segoe Condensed";
constexpr int kLabelFallbackHeight = 15;
}  // namespace

// Only the clock's address is kept, so the clock must outlive the dialog.
StorageEditDialog::StorageEditDialog(int32_t templateId, uint32_t offeredKinds, int32_t secondsFlag,
                                     const WallClock& clock)
    : templateId_(templateId),
      offeredKinds_(offeredKinds),
      secondsFlag_(secondsFlag),
      clock_(&clock) {}

int StorageEditDialog::RunModal(HWND parent, StorageItem& entry) {
    // Without a screen nobody could ever answer the form; the entry stays as it is.
    if (!HasScreen() || currentEditDialog) return kDialogCancel;
    // These members are set before the modal call because WM_INITDIALOG arrives inside it, and its
    // handler already needs the entry and the current dialog.
    parentWindow_ = parent;
    entry_ = &entry;
    currentEditDialog = this;
    RegisterEditorResources();
    // Returns only after the form has closed, with the code given to EndDialog: 1 for Done,
    // kDialogCancel for Cancel or a failed set-up.
    intptr_t result = DialogBoxParam(ProgramInstance(), templateId_, parent, &ForwardMessage, 0);
    // Drops the borrowed entry and the dead window handles; clearing currentEditDialog lets the
    // next dialog run.
    entry_ = nullptr;
    dialogWindow_ = nullptr;
    parentWindow_ = nullptr;
    menuBar_ = nullptr;
    currentEditDialog = nullptr;
    return int(result);
}

intptr_t StorageEditDialog::ForwardMessage(HWND window, uint32_t code, WPARAM wParam,
                                           LPARAM lParam) {
    return currentEditDialog ? currentEditDialog->HandleMessage(window, code, wParam, lParam) : 0;
}

intptr_t StorageEditDialog::HandleMessage(HWND window, uint32_t code, WPARAM wParam, LPARAM) {
    switch (code) {
        case WM_INITDIALOG:
            // When set-up fails, the form closes with the cancel code before the user can change
            // anything, so the entry stays as it was.
            if (OpenForm(window)) return 1;
            EndDialog(window, kDialogCancel);
            return 0;
        case WM_COMMAND:
            return OnCommand(wParam);
        case WM_SETTINGCHANGE:
            if (wParam != SETTINGCHANGE_RESET) return 0;
            // Uses the kind selected in the form, not the entry's, so a choice not yet saved
            // survives a change of screen size.
            LayoutKindRows(SelectedKind());
            // The rows have moved, so the dialog must work out its scroll range again.
            SendMessage(dialogWindow_, DM_RESETSCROLL, 1, 1);
            return 0;
        case WM_DESTROY:
            OnDestroy();
            return 0;
        default:
            return 0;
    }
}

bool StorageEditDialog::OpenForm(HWND window) {
    // The order of these steps matters: the later ones reach their controls through dialogWindow_,
    // ApplyTexts needs the menu bar for its soft-key captions, and InitControls lays out the
    // labels with the font created just before it.
    dialogWindow_ = window;
    SHINITDLGINFO fullScreen;
    fullScreen.hDlg = window;
    fullScreen.dwFlags = SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN;
    if (!SHInitDialog(&fullScreen)) return false;
    if (!CreateSoftKeys()) return false;
    ApplyTexts();
    if (!labelFont_) CreateLabelFont();
    InitControls();
    return true;
}

bool StorageEditDialog::CreateSoftKeys() {
    SHMENUBARINFO bar;
    bar.hwndParent = dialogWindow_;
    // The flag says that nToolBarId names a menu resource, whose items become the soft keys.
    bar.dwFlags = SHCMBF_HMENU;
    bar.nToolBarId = kEditMenuId;
    bar.hInstRes = ProgramInstance();
    if (!SHCreateMenuBar(&bar)) return false;
    menuBar_ = bar.hwndMB;
    return menuBar_ != nullptr;
}

// Finds the button by its command id and changes only its text. SendMessage returns after the
// message is handled, so `text` needs to live only for this call.
void StorageEditDialog::SetSoftKeyText(uint16_t command, const std::string& text) {
    TBBUTTONINFO button;
    button.dwMask = TBIF_TEXT;
    button.idCommand = command;
    button.pszText = const_cast<char*>(text.c_str());
    button.cchText = int32_t(text.size());
    SendMessage(menuBar_, TB_SETBUTTONINFO, command, reinterpret_cast<LPARAM>(&button));
}

void StorageEditDialog::ApplyTexts() {
    const TextTable& texts = Texts();
    SetWindowText(dialogWindow_, texts.Lookup(keys::kDlgHeaderText).c_str());
    SetSoftKeyText(kCmdDone, texts.Lookup(keys::kBtnDone));
    SetSoftKeyText(kCmdCancel, texts.Lookup(keys::kBtnCancel));
    const struct {
        int id;
        std::string_view key;
    } labels[] = {{kOccursLabel, keys::kDlgOccurs},
                  {kDateLabel, keys::kDlgDate},
                  {kTimeLabel, keys::kDlgTime},
                  {kDaysLabel, keys::kDlgDaysOfWeek},
                  {kStatusLabel, keys::kDlgStatus}};
    for (const auto& label : labels)
        SetDlgItemText(dialogWindow_, label.id, texts.Lookup(label.key).c_str());
    // Box k, day name k and bit k of the entry's daysOfWeek all mean the same day, so the box ids
    // must be consecutive and in that order.
    for (int k = 0; k < kDayBoxCount; ++k)
        SetDlgItemText(dialogWindow_, kFirstDayBox + k, texts.Lookup(keys::kDayNames[k]).c_str());
}

// The labels' bold face at the character height of the form's own font, so the labels match
// the controls beside them at every screen size.
void StorageEditDialog::CreateLabelFont() {
    int height = kLabelFallbackHeight;
    // Has to be read before LayoutKindRows gives this label the bold font. The handle belongs to
    // the form and is not deleted here; when it is null, the fallback height stands.
    HFONT formFont =
        reinterpret_cast<HFONT>(SendDlgItemMessage(dialogWindow_, kOccursLabel, WM_GETFONT, 0, 0));
    if (formFont) {
        HDC dc = GetDC(nullptr);
        HFONT previous = SelectObject(dc, formFont);
        TEXTMETRIC metrics;
        if (GetTextMetrics(dc, &metrics)) height = metrics.height;
        // The old font goes back into the context before release, so the form's font is not left
        // selected in it.
        SelectObject(dc, previous);
        ReleaseDC(nullptr, dc);
    }
    labelFont_ = CreateFaceFont(kLabelFace, FW_BOLD, height, false);
}

intptr_t StorageEditDialog::OnCommand(WPARAM wParam) {
    // The low word is the control or command id, the high word the notification code.
    const uint16_t id = LOWORD(wParam);
    if (id == kCmdDone) {
        // Saving comes before closing because SaveToEntry reads the values from the live controls.
        SaveToEntry();
        EndWith(1);
        return 1;
    }
    if (id == kCmdCancel) {
        OnCancel();
        EndWith(kDialogCancel);
        return 1;
    }
    if (id == kOccursList) {
        // Other notifications from the list are taken as handled without any action.
        if (HIWORD(wParam) == LBN_SELCHANGE) OnKindChange();
        return 1;
    }
    return 0;
}

// The kind change touches the form only; the entry changes at Done.
void StorageEditDialog::OnKindChange() {
    const int32_t selectedKind = SelectedKind();
    // Switching to weekly ticks every day box, whatever was ticked before. Opening an entry that
    // is already weekly does not pass here, so it shows its own days.
    if (selectedKind == OCCURS_WEEKLY)
        for (int k = 0; k < kDayBoxCount; ++k)
            CheckDlgButton(dialogWindow_, kFirstDayBox + k, BST_CHECKED);
    LayoutKindRows(selectedKind);
    SendMessage(dialogWindow_, DM_RESETSCROLL, 1, 1);
    SetFocus(item(kOccursList));
}

// EndDialog only asks the modal loop to finish; the window is destroyed after the current handler
// returns.
void StorageEditDialog::EndWith(int code) {
    EndDialog(dialogWindow_, code);
}

void StorageEditDialog::OnDestroy() {
    // The bar is a window of its own and may already be gone, hence the IsWindow test.
    if (menuBar_ && IsWindow(menuBar_)) DestroyWindow(menuBar_);
    menuBar_ = nullptr;
    if (labelFont_) DeleteObject(labelFont_);
    // Being null makes the next dialog create the font afresh, at the height its own form then
    // has.
    labelFont_ = nullptr;
}

// The base editor offers monthly as well; its form has no row for it, so it is never listed.
app::EditorDialog* StorageItem::CreateEditor(const handset::WallClock& clock) {
    // Nothing here keeps the new dialog, so deleting it falls to the caller. The seconds flag is
    // the entry's value at this moment.
    return new StorageEditDialog(kEditDialogId, kBaseEditorKinds, secondsFlag(), clock);
}

}  // namespace belltide
