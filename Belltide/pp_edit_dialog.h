// The edit dialog of a profile-switch entry: the base form with the profile row on top.
#pragma once

#include <cstdint>

#include "Belltide/storage_edit_dialog.h"

namespace belltide {

class PPEditDialog : public StorageEditDialog {
  public:
    using StorageEditDialog::StorageEditDialog;

    intptr_t HandleMessage(handset::HWND window, uint32_t code, handset::WPARAM wParam,
                           handset::LPARAM lParam) override;
    void ApplyTexts() override;
    void InitControls() override;
    void SaveToEntry() override;

    uint16_t lastWidth() const { return lastWidth_; }
    uint16_t lastHeight() const { return lastHeight_; }

  protected:
    // The profile and Occurs rows and the date picker, then the rows of the selected kind.
    void LayoutDialog();

  private:
    void OnSize(uint16_t width, uint16_t height);
    void FillProfiles();
    PPItem* profileEntry() const;

    uint16_t lastWidth_ = 0;
    uint16_t lastHeight_ = 0;
};

}  // namespace belltide
