/*
 * Reads and writes a record as its StorageItem part followed by a payload: a 16-bit byte count,
 * then that many bytes.
 */
#include "common/profile_record.h"

#include "platform/kernel/utf16.h"

namespace belltide {

std::string ProfilePayload(const std::string& name) {
    std::u16string units = handset::Utf8ToUtf16(name);
    // The zero is part of the stored bytes and counts towards their size: "AB" gives 6 bytes.
    // NameOfPayload ends the name at it.
    units.push_back(u'\0');
    std::string bytes;
    handset::AppendUtf16Le(units, &bytes);
    return bytes;
}

std::string NameOfPayload(const std::string& payload) {
    return handset::Utf16LeToUtf8(payload, handset::Utf16End::FirstZero);
}

RecordRead ReadProfilePayload(ByteSource& source, std::string* payload) {
    uint16_t length = 0;
    if (ReadU16(source, &length) != 2) return RecordRead::Broken;
    // The count comes from the source, so it is checked before it sizes the buffer.
    if (length < 1 || length > kMaxProfilePayload) return RecordRead::Broken;
    payload->assign(length, '\0');
    if (!ReadExactly(source, payload->data(), length)) return RecordRead::Broken;
    return RecordRead::Ok;
}

bool WriteProfilePayload(ByteSink& sink, const std::string& payload) {
    // Refuses the same lengths ReadProfilePayload rejects. ProfileRecord::Write has put out the
    // base part by then, so false does not mean the sink is untouched.
    if (payload.empty() || payload.size() > kMaxProfilePayload) return false;
    return WriteU16(sink, uint16_t(payload.size())) && sink.Write(payload.data(), payload.size());
}

ProfileRecord::ProfileRecord(uint32_t kind, int32_t secondsFlag, const handset::WallClock& clock)
    : StorageItem(kind, secondsFlag, clock) {}

bool ProfileRecord::Write(ByteSink& sink) {
    return StorageItem::Write(sink) && WriteProfilePayload(sink, payload);
}

RecordRead ProfileRecord::Read(ByteSource& source) {
    const RecordRead base = StorageItem::Read(source);
    // The payload follows the base part directly, so it is read only after Ok; any other result
    // goes to the caller unchanged.
    if (base != RecordRead::Ok) return base;
    return ReadProfilePayload(source, &payload);
}

ProfileRecordList::ProfileRecordList(std::string devicePath, const handset::WallClock& clock)
    : StorageList(std::move(devicePath), kProfileListMagic, kProfileListVersion, clock) {}

std::unique_ptr<StorageItem> ProfileRecordList::CreateItem() {
    return std::make_unique<ProfileRecord>(OCCURS_ONCE, 0, clock());
}

}  // namespace belltide
