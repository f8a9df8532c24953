#include "Belltide/pp_item.h"

#include <string>

#include "Belltide/profile_catalogue.h"
#include "platform/kernel/types.h"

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
    bytes.reserve(units.size() * 2);
    for (char16_t unit : units) {
        bytes.push_back(char(unit & 0xFF));
        bytes.push_back(char(unit >> 8));
    }
    return bytes;
}

std::string NameOfPayload(const std::string& payload) {
    std::u16string units;
    for (size_t i = 0; i + 1 < payload.size(); i += 2) {
        char16_t unit = char16_t(uint8_t(payload[i]) | (uint8_t(payload[i + 1]) << 8));
        if (unit == 0) break;
        units.push_back(unit);
    }
    return handset::Utf16ToUtf8(units);
}

PPItem::PPItem(uint32_t kind, int32_t secondsFlag) : StorageItem(kind, secondsFlag) {}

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

PPList::PPList(std::string devicePath)
    : StorageList(std::move(devicePath), kProfileListMagic, kProfileListVersion) {}

std::unique_ptr<StorageItem> PPList::CreateItem() {
    return std::make_unique<PPItem>(OCCURS_ONCE, 0);
}

int Edit(StorageItem& entry, handset::HWND parent) {
    std::unique_ptr<app::EditorDialog> editor(entry.CreateEditor());
    if (!editor) return kDialogCancel;
    return editor->RunModal(parent, entry);
}

}  // namespace belltide
