// The application's schedule entries: each switches the phone to one profile of the
// catalogue. The record stores the profile's key name as its payload (UTF-16LE with its
// terminator), so a schedule survives profiles being reordered; the name is resolved to a
// catalogue position on every load.
#pragma once

#include <memory>
#include <string>

#include "common/profile_record.h"
#include "common/storage_item.h"
#include "common/storage_list.h"
#include "platform/kernel/clocks.h"
#include "platform/ui/ui_types.h"

namespace belltide::app {
// The entry editor as the entries hand it out; the dialog classes derive from it.
struct EditorDialog {
    virtual ~EditorDialog() = default;
    // Runs modally over `parent` on `entry`; 1 when the user confirmed, 2 when cancelled.
    virtual int RunModal(handset::HWND parent, StorageItem& entry) = 0;
};
}  // namespace belltide::app

namespace belltide {

inline constexpr int kDialogCancel = 2;

class PPItem : public StorageItem {
  public:
    PPItem(uint32_t kind, int32_t secondsFlag,
           const handset::WallClock& clock = handset::HandsetWallClock());

    // Base record, then the catalogue name at profileIndex (an empty name when the catalogue
    // has none there). False when the name would not be read back.
    bool Write(ByteSink& sink) override;
    // Base record, then the payload: 1..260 bytes or the record fails. The name resolves to
    // the first catalogue profile of exactly that name, else to profile 0.
    RecordRead Read(ByteSource& source) override;

    std::string ListPrefix() override;  // entry_texts.cpp
    app::Bitmap* Bitmap() override;
    app::Bitmap* SelectedBitmap() override;
    // In pp_edit_dialog.cpp.
    app::EditorDialog* CreateEditor(const handset::WallClock& clock) override;

    int32_t profileIndex = 0;
};

class PPList : public StorageList {
  public:
    PPList();  // the application folder's "storage.dat"
    explicit PPList(std::string devicePath,
                    const handset::WallClock& clock = handset::HandsetWallClock());
    std::unique_ptr<StorageItem> CreateItem() override;
};

// Runs the entry's editor over `parent`, reading now from `clock`: its result (1 confirmed), or 2
// when no editor could be created. The editor is destroyed before this returns.
int Edit(StorageItem& entry, handset::HWND parent,
         const handset::WallClock& clock = handset::HandsetWallClock());

}  // namespace belltide
