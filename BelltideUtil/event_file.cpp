#include "BelltideUtil/event_file.h"

#include <cstdint>
#include <new>
#include <vector>

#include "common/engine_list.h"
#include "platform/kernel/files.h"

namespace belltide_util {

namespace {

std::string ProfileNameOf(const std::vector<uint8_t>& payload) {
    std::u16string name;
    for (size_t i = 0; i + 1 < payload.size(); i += 2) {
        char16_t unit = static_cast<char16_t>(payload[i] | (payload[i + 1] << 8));
        if (unit == 0) break;
        name.push_back(unit);
    }
    return handset::Utf16ToUtf8(name);
}

}  // namespace

belltide::RecordRead ReadProfileEntry(belltide::ByteSource& source, ProfileEntry* entry) {
    belltide::RecordRead common = belltide::ReadCommonRecord(source, &entry->fields);
    if (common != belltide::RecordRead::Ok) return common;
    uint16_t length = 0;
    if (belltide::ReadU16(source, &length) != 2 || length == 0 || length > kMaxPayloadBytes) {
        return belltide::RecordRead::Broken;
    }
    std::vector<uint8_t> payload(length);
    if (!belltide::ReadExactly(source, payload.data(), length)) {
        return belltide::RecordRead::Broken;
    }
    entry->profileName = ProfileNameOf(payload);
    return belltide::RecordRead::Ok;
}

void ReadEventRecords(belltide::ByteSource& source, handset::SYSTEMTIME* t,
                      std::deque<ProfileEntry>* queue) {
    if (!belltide::ReadSystemTime(source, t)) return;
    for (;;) {
        ProfileEntry entry;
        if (ReadProfileEntry(source, &entry) != belltide::RecordRead::Ok) return;
        queue->push_back(std::move(entry));
    }
}

EventFileRead ReadEventFile(std::string_view devicePath, handset::SYSTEMTIME* t,
                            std::deque<ProfileEntry>* queue) {
    handset::File file;
    if (!file.Open(devicePath, handset::FileAccess::Read, handset::FileDisposition::OpenExisting)) {
        return EventFileRead::CannotOpen;
    }
    const int64_t size = file.Size();
    if (size < 0 || static_cast<uint64_t>(size) > kMaxEventFileBytes) {
        handset::SetLastError(handset::kErrorFileTooLarge);
        return EventFileRead::TooLarge;
    }
    belltide::FileSource source(file);
    try {
        ReadEventRecords(source, t, queue);
    } catch (const std::bad_alloc&) {
        queue->clear();
        handset::SetLastError(handset::kErrorNotEnoughMemory);
        return EventFileRead::TooLarge;
    }
    return EventFileRead::Read;
}

}  // namespace belltide_util
