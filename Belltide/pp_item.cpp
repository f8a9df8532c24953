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

std::string ProfilePayload(const std::string& name) {
    std::u16string units = handset::Utf8ToUtf16(name);
    units.push_back(u'\0');
    std::string bytes;
    handset::AppendUtf16Le(units, &bytes);
    return bytes;
}

std::string NameOfPayload(const std::string& payload) {
    return handset::Utf16LeToUtf8(payload, handset::Utf16End::FirstZero);
}

PPItem::PPItem(uint32_t kind, int32_t secondsFlag, const handset::WallClock& clock)
    : StorageItem(kind, secondsFlag, clock) {}

bool PPItem::Write(ByteSink& sink) {
    if (!StorageItem::Write(sink)) return false;
    const std::string payload = ProfilePayload(Profiles().name(profileIndex));
    // A longer name would make the reader drop this entry and every one after it.
    if (payload.size() > kMaxProfilePayload) return false;
    return WriteU16(sink, uint16_t(payload.size())) && sink.Write(payload.data(), payload.size());
}

RecordRead PPItem::Read(ByteSource& source) {
    RecordRead base = StorageItem::Read(source);
    if (base != RecordRead::Ok) return base;
    uint16_t length = 0;
    if (ReadU16(source, &length) != 2) return RecordRead::Broken;
    if (length < 1 || length > kMaxProfilePayload) return RecordRead::Broken;
    std::string payload(length, '\0');
    if (!ReadExactly(source, payload.data(), length)) return RecordRead::Broken;
    int found = Profiles().Find(NameOfPayload(payload));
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
