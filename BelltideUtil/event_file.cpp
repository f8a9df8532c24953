/*
 * Turns an event file's bytes into the moment T and a queue of profile entries. ReadEventFile
 * loads the file into memory and hands it to ReadEventRecords, which reads T and then calls
 * ReadProfileEntry until a record does not come back Ok. Records queued before that stay, so a
 * damaged record costs only itself and what follows it.
 */
#include "BelltideUtil/event_file.h"

#include <cstdint>
#include <new>
#include <vector>

#include "common/engine_list.h"
#include "platform/kernel/files.h"
#include "platform/kernel/utf16.h"

namespace belltide_util {

namespace {

std::string ProfileNameOf(const std::vector<uint8_t>& payload) {
    return handset::Utf16LeToUtf8(payload.data(), payload.size(), handset::Utf16End::FirstZero);
}

}  // namespace

belltide::RecordRead ReadProfileEntry(belltide::ByteSource& source, ProfileEntry* entry) {
    belltide::RecordRead common = belltide::ReadCommonRecord(source, &entry->fields);
    if (common != belltide::RecordRead::Ok) return common;
    uint16_t length = 0;
    // Once the common fields are read, a missing or cut length is Broken, not End. The check comes
    // before the buffer is made, so a length of 261 is refused without reading any payload.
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
        // A fresh entry each round: one that fails halfway is dropped and never reaches the queue.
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
    // One read call for the whole file; the records are then read from memory. A read error
    // ends the records where it struck, as the end of the file would.
    std::string bytes;
    if (!handset::ReadOpenedFile(file, &bytes, kMaxEventFileBytes)) {
        const uint32_t why = handset::GetLastError();
        if (why == handset::kErrorFileTooLarge || why == handset::kErrorNotEnoughMemory) {
            return EventFileRead::TooLarge;
        }
    }
    belltide::MemorySource source(bytes);
    try {
        ReadEventRecords(source, t, queue);
    } catch (const std::bad_alloc&) {
        // Part of a moment's entries must not pass for all of them, so the queue is emptied.
        queue->clear();
        handset::SetLastError(handset::kErrorNotEnoughMemory);
        return EventFileRead::TooLarge;
    }
    return EventFileRead::Read;
}

}  // namespace belltide_util
