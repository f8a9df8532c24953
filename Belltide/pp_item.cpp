/*
 * Gives entries their default pictures and indicators, and defines the profile entry that
 * overrides the pictures. In memory such an entry holds a catalogue position; Write turns it into
 * the profile's name and Read turns the name back. The catalogue must therefore be loaded before
 * records are read, or every name resolves to position 0.
 */
#include "Belltide/pp_item.h"

#include <string>

#include "Belltide/profile_catalogue.h"
#include "platform/kernel/types.h"
#include "platform/kernel/utf16.h"

namespace belltide {

// --- Base behaviours of the application's entry operations (pictures). Editing is the
// editor's: StorageItem::CreateEditor and PPItem::CreateEditor hand out its dialogs. ---

app::Bitmap* StorageItem::Bitmap() {
    return nullptr;
}
// Goes through the virtual Bitmap, so a class that overrides only that one shows the same picture
// when selected.
app::Bitmap* StorageItem::SelectedBitmap() {
    return Bitmap();
}
void* StorageItem::Unused() {
    return nullptr;
}
app::Size StorageItem::IndicatorSize() {
    return app::Size{12, 12};
}
app::Bitmap* StorageItem::IndicatorBitmap(int) {
    return nullptr;
}

// --- Profile-switch entries. ---

PPItem::PPItem(uint32_t kind, int32_t secondsFlag, const handset::WallClock& clock)
    : StorageItem(kind, secondsFlag, clock) {}

bool PPItem::Write(ByteSink& sink) {
    if (!StorageItem::Write(sink)) return false;
    return WriteProfilePayload(sink, ProfilePayload(Profiles().name(profileIndex)));
}

RecordRead PPItem::Read(ByteSource& source) {
    RecordRead base = StorageItem::Read(source);
    if (base != RecordRead::Ok) return base;
    std::string payload;
    // Any payload failure counts as Broken, whatever the reader reported, because the base record
    // before it was already consumed.
    if (ReadProfilePayload(source, &payload) != RecordRead::Ok) return RecordRead::Broken;
    int found = Profiles().Find(NameOfPayload(payload));
    // Writing the entry after this fallback stores the name of profile 0, not the name that was
    // read.
    profileIndex = found < 0 ? 0 : found;
    return RecordRead::Ok;
}

app::Bitmap* PPItem::Bitmap() {
    return Profiles().bitmap(profileIndex);
}

app::Bitmap* PPItem::SelectedBitmap() {
    return Profiles().selectedBitmap(profileIndex);
}

PPList::PPList() : PPList(DefaultStoragePath()) {}

PPList::PPList(std::string devicePath, const handset::WallClock& clock)
    : StorageList(std::move(devicePath), kProfileListMagic, kProfileListVersion, clock) {}

std::unique_ptr<StorageItem> PPList::CreateItem() {
    return std::make_unique<PPItem>(OCCURS_ONCE, 0, clock());
}

int Edit(StorageItem& entry, handset::HWND parent, const handset::WallClock& clock) {
    std::unique_ptr<app::EditorDialog> editor(entry.CreateEditor(clock));
    if (!editor) return kDialogCancel;
    return editor->RunModal(parent, entry);
}

}  // namespace belltide
