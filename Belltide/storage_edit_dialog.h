// The entry edit dialog: the full-screen form in which the user sets an entry's occurrence
// kind, date, time, days of the week and status. Done writes the form into the entry; Cancel
// leaves it untouched. Saving and re-arming afterwards are the caller's.
//
// The form comes from template 105 and is rearranged as it runs: rows that do not apply to
// the chosen kind are hidden and the rows below move up, so it never shows gaps. Every text
// comes from the text table.
#pragma once

#include <cstdint>

#include "Belltide/pp_item.h"
#include "common/storage_item.h"
#include "platform/kernel/clocks.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"

namespace belltide {

// The occurrence kinds the Occurs spinner can offer, as OccurrenceKind bits.
inline constexpr uint32_t kProfileEditorKinds = OCCURS_WEEKLY | OCCURS_ONCE | OCCURS_NEXT24H;
inline constexpr uint32_t kBaseEditorKinds = kProfileEditorKinds | OCCURS_MONTHLY;
// The shown kind when the Occurs spinner has no selection.
inline constexpr int32_t kNoKindShown = -1;

class StorageEditDialog : public app::EditorDialog {
  public:
    // The form's now (a new moment's defaults, "next 24 hours") comes from `clock`.
    StorageEditDialog(int32_t templateId, uint32_t offeredKinds, int32_t secondsFlag,
                      const handset::WallClock& clock);
    ~StorageEditDialog() override = default;
    StorageEditDialog(const StorageEditDialog&) = delete;
    StorageEditDialog& operator=(const StorageEditDialog&) = delete;

    // Shows the template modally over `parent` on `entry`: 1 after Done, 2 after Cancel or a
    // failed set-up (and in a process without a screen, where nobody could answer it), the
    // platform's failure result when the template cannot be shown.
    int RunModal(handset::HWND parent, StorageItem& entry) override;

    virtual intptr_t HandleMessage(handset::HWND window, uint32_t code, handset::WPARAM wParam,
                                   handset::LPARAM lParam);
    virtual void ApplyTexts();
    virtual void OnDestroy();
    virtual void InitControls();
    virtual void SaveToEntry();
    virtual void OnCancel() {}

    // The dialog that runs now, and the labels' bold font while a dialog is open.
    static StorageEditDialog* current() { return currentEditDialog; }
    static handset::HFONT labelFont() { return labelFont_; }

    int32_t templateId() const { return templateId_; }
    uint32_t offeredKinds() const { return offeredKinds_; }
    int32_t secondsFlag() const { return secondsFlag_; }

  protected:
    // Fills the spinners, pickers and day boxes from the entry.
    void FillControls();
    // Shows the rows of `shownKind` below the Occurs row and moves them up into place.
    void LayoutKindRows(int32_t shownKind);
    // The item value of the Occurs selection, kNoKindShown when none is selected.
    int32_t SelectedKind() const;
    // The time picture the pickers show: to the minute unless the entry keeps seconds.
    const char* TimePicture() const;
    // The local now on the dialog's clock.
    handset::SYSTEMTIME LocalNow() const;

    handset::HWND item(int id) const;
    StorageItem* entry() const { return entry_; }
    handset::HWND dialogWindow() const { return dialogWindow_; }

  private:
    static intptr_t ForwardMessage(handset::HWND window, uint32_t code, handset::WPARAM wParam,
                                   handset::LPARAM lParam);
    bool OpenForm(handset::HWND window);
    bool CreateSoftKeys();
    void SetSoftKeyText(uint16_t command, const std::string& text);
    void CreateLabelFont();
    intptr_t OnCommand(handset::WPARAM wParam);
    void OnKindChange();
    void EndWith(int code);

    static StorageEditDialog* currentEditDialog;
    static handset::HFONT labelFont_;

    int32_t templateId_;
    uint32_t offeredKinds_;
    int32_t secondsFlag_;
    const handset::WallClock* clock_;
    StorageItem* entry_ = nullptr;
    handset::HWND dialogWindow_ = nullptr;
    handset::HWND parentWindow_ = nullptr;
    handset::HWND menuBar_ = nullptr;
};

}  // namespace belltide
