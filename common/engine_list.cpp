/*
 * Reads schedule files for the engine and takes their records apart only when asked. A file is
 * read whole into one block and its 8-byte header checked; the list then steps from record to
 * record by length and notes where each starts. Fetching an entry decodes it afresh from those
 * bytes, so the block and the offsets must be filled and dropped together. Single entries and the
 * event file's time header also pass through byte sinks and sources, as little-endian fields.
 */
#include "common/engine_list.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/kernel/utf16.h"

namespace belltide {

bool EngineItem::Write(ByteSink& sink) const {
    if (!WriteCommonRecord(sink, *this)) {
        return false;
    }
    if (!WriteU16(sink, static_cast<uint16_t>(payload.size()))) {
        return false;
    }
    // An empty payload ends the record at its zero length, with no further call to the sink.
    return payload.empty() || sink.Write(payload.data(), payload.size());
}

RecordRead EngineItem::Read(ByteSource& source) {
    RecordRead common = ReadCommonRecord(source, this);
    // End passes through only from here, before a record has begun; once the common fields are in,
    // any shortage is Broken.
    if (common != RecordRead::Ok) {
        return common;
    }
    uint16_t length = 0;
    if (ReadU16(source, &length) != 2) {
        return RecordRead::Broken;
    }
    payload.resize(length);
    if (length != 0 && !ReadExactly(source, payload.data(), length)) {
        // Drops the half-filled payload; the common fields already read stay in the entry.
        payload.clear();
        return RecordRead::Broken;
    }
    return RecordRead::Ok;
}

bool EngineItem::PayloadText(std::u16string* text) const {
    // An odd size, such as 5 bytes, cannot be whole 2-byte units; *text is then left as it was.
    if (payload.size() % 2 != 0) {
        return false;
    }
    *text = handset::DecodeUtf16Le(payload.data(), payload.size(), handset::Utf16End::FirstZero);
    return true;
}

namespace {

constexpr size_t kPayloadLengthSize = EngineRecords::kPayloadLengthSize;
constexpr size_t kHeaderSize = 8;
// The least a record of the engine's takes: the common fields and the payload's length.
constexpr size_t kSmallestRecord = kCommonRecordSize + kPayloadLengthSize;

WholeFileRead Failed() {
    // Depends on the last error of the failed open, so no other platform call may come between the
    // two.
    const uint32_t why = handset::GetLastError();
    const bool absent = why == handset::kErrorFileNotFound || why == handset::kErrorPathNotFound;
    return absent ? WholeFileRead::Absent : WholeFileRead::Unreadable;
}

// The whole file into a block of its size that the read fills unzeroed: one read when the
// file is as large as it says; the general reader, which follows a file that changes while
// it is read, otherwise.
WholeFileRead ReadSchedule(const std::string& devicePath, ScheduleBytes* bytes) {
    handset::File file;
    if (!file.Open(devicePath, handset::FileAccess::Read, handset::FileDisposition::OpenExisting))
        return Failed();
    const int64_t size = file.Size();
    if (size >= 0 && static_cast<uint64_t>(size) > kMaxScheduleBytes) {
        // No platform call failed here, so the reason has to be set by hand for callers that
        // report the last error.
        handset::SetLastError(handset::kErrorFileTooLarge);
        return WholeFileRead::Unreadable;
    }
    try {
        if (size >= 0) {
            // One byte more than the size, so a read that fills it shows a file that grew.
            const size_t room = static_cast<size_t>(size) + 1;
            bytes->data = std::make_unique_for_overwrite<uint8_t[]>(room);
            size_t got = 0;
            if (!file.Read(bytes->data.get(), room, &got)) return WholeFileRead::Unreadable;
            // For a size of 100 the read asks for 101 bytes: exactly 100 means the file held
            // still, while 99 or 101 means it changed and is read again from the start.
            if (got == static_cast<size_t>(size)) {
                bytes->size = got;
                return WholeFileRead::Read;
            }
            if (!file.Seek(0, SEEK_SET)) return WholeFileRead::Unreadable;
        }
        std::string whole;
        if (!handset::ReadOpenedFile(file, &whole, kMaxScheduleBytes))
            return WholeFileRead::Unreadable;
        bytes->data = std::make_unique_for_overwrite<uint8_t[]>(whole.size());
        if (!whole.empty()) std::memcpy(bytes->data.get(), whole.data(), whole.size());
        bytes->size = whole.size();
        return WholeFileRead::Read;
    } catch (const std::bad_alloc&) {
        bytes->data.reset();
        bytes->size = 0;
        handset::SetLastError(handset::kErrorNotEnoughMemory);
        return WholeFileRead::Unreadable;
    }
}

}  // namespace

size_t EngineRecords::NextLength() const {
    const size_t left = this->left();
    // Makes the reads of the first field and of a common record's length stay within the bytes. 0
    // can serve as the answer for "no whole record" because no real record is that short.
    if (left < kSmallestRecord) return 0;
    const size_t fields =
        LoadLittleEndian<uint32_t>(at_) == OCCURS_MONTHLY ? kMonthlyRecordSize : kCommonRecordSize;
    // A monthly record has longer fields, so its payload length lies further on and the room for
    // it must be checked anew.
    if (left < fields + kPayloadLengthSize) return 0;
    const size_t whole = fields + kPayloadLengthSize + LoadLittleEndian<uint16_t>(at_ + fields);
    return left < whole ? 0 : whole;
}

bool EngineHeaderMatches(std::string_view bytes, std::string_view* records) {
    if (bytes.size() < kHeaderSize) return false;
    const auto* header = reinterpret_cast<const uint8_t*>(bytes.data());
    // Any client's magic is welcome; the format and the upper half of the version are not
    // negotiable.
    if (LoadLittleEndian<uint16_t>(header + 2) != kFormatVersion ||
        (LoadLittleEndian<uint32_t>(header + 4) >> 16) != 0) {
        return false;
    }
    *records = bytes.substr(kHeaderSize);
    return true;
}

bool ReadEngineFile(const std::string& devicePath, ScheduleBytes* bytes, std::string_view* records,
                    LoadOutcome* outcome) {
    WholeFileRead read = ReadSchedule(devicePath, bytes);
    // A file that was read but did not match keeps this value. On a match *outcome is not touched:
    // the caller sets Complete or Partial once it has walked the records.
    LoadOutcome found = LoadOutcome::BadHeader;
    if (read == WholeFileRead::Absent) found = LoadOutcome::Missing;
    if (read == WholeFileRead::Unreadable) found = LoadOutcome::Unreadable;
    if (read == WholeFileRead::Read && EngineHeaderMatches(bytes->view(), records)) return true;
    if (outcome) *outcome = found;
    return false;
}

bool EngineList::Index(std::string_view records) {
    EngineRecords reader(records);
    // Offsets count from the start of bytes_, header included, so the first is 8; `records` must
    // therefore view bytes_ itself and not another copy.
    size_t at = static_cast<size_t>(records.data() - bytes_.view().data());
    // No record is smaller than kSmallestRecord, so this is an upper bound and the vector does not
    // grow during the walk.
    starts_.reserve(records.size() / kSmallestRecord);
    for (size_t length; (length = reader.NextLength()) != 0; at += length) {
        starts_.push_back(static_cast<uint32_t>(at));
        reader.Skip(length);
    }
    // Bytes left over belong to a record cut short; the starts noted before it remain usable.
    return reader.left() == 0;
}

bool EngineList::Load(LoadOutcome* outcome) {
    // Cleared first, so a failed load leaves an empty list and not the previous schedule.
    RemoveAll();
    std::string_view records;
    if (!ReadEngineFile(path_, &bytes_, &records, outcome)) {
        // After a header mismatch the file's bytes are still held.
        RemoveAll();
        return false;
    }
    try {
        const bool complete = Index(records);
        if (outcome) *outcome = complete ? LoadOutcome::Complete : LoadOutcome::Partial;
        return true;
    } catch (const std::bad_alloc&) {
        RemoveAll();
        handset::SetLastError(handset::kErrorNotEnoughMemory);
        if (outcome) *outcome = LoadOutcome::Unreadable;
        return false;
    }
}

bool EngineList::LoadFrom(ByteSource& source, LoadOutcome* outcome) {
    std::string bytes;
    char block[4096];
    // A failed read ends the loop as the end of the data does; what arrived by then is loaded, and
    // a record cut short makes it Partial.
    for (size_t got = 0; source.Read(block, sizeof block, &got) && got != 0;) {
        bytes.append(block, got);
    }
    return LoadBytes(bytes, outcome);
}

bool EngineList::LoadBytes(std::string_view bytes, LoadOutcome* outcome) {
    RemoveAll();
    bytes_.data = std::make_unique_for_overwrite<uint8_t[]>(bytes.size());
    if (!bytes.empty()) std::memcpy(bytes_.data.get(), bytes.data(), bytes.size());
    bytes_.size = bytes.size();
    std::string_view records;
    // Checked on the copy, not the argument, so that the records view bytes_ as Index needs.
    if (!EngineHeaderMatches(bytes_.view(), &records)) {
        RemoveAll();
        if (outcome) *outcome = LoadOutcome::BadHeader;
        return false;
    }
    const bool complete = Index(records);
    if (outcome) *outcome = complete ? LoadOutcome::Complete : LoadOutcome::Partial;
    return true;
}

void EngineList::RemoveAll() {
    starts_.clear();
    bytes_.data.reset();
    bytes_.size = 0;
}

EngineItem EngineList::At(size_t index) const {
    // The index is not checked. The view runs to the end of all the bytes; Next finds the record's
    // own end from its payload length.
    EngineRecords reader(bytes_.view().substr(starts_[index]));
    EngineItem entry;
    reader.Next(&entry);
    return entry;
}

namespace {

// The calendar fields in file order.
constexpr uint16_t SYSTEMTIME::*kCalendarFields[] = {
    &SYSTEMTIME::year, &SYSTEMTIME::month,  &SYSTEMTIME::dayOfWeek, &SYSTEMTIME::day,
    &SYSTEMTIME::hour, &SYSTEMTIME::minute, &SYSTEMTIME::second,    &SYSTEMTIME::milliseconds,
};

}  // namespace

bool WriteSystemTime(ByteSink& sink, const SYSTEMTIME& t) {
    uint8_t bytes[sizeof(SYSTEMTIME)];
    uint8_t* at = bytes;
    // Each store returns the place for the next field, so eight 2-byte fields fill the 16 bytes in
    // table order.
    for (auto field : kCalendarFields) at = StoreLittleEndian<uint16_t>(at, t.*field);
    return sink.Write(bytes, sizeof bytes);
}

// One call to the source: the header of an event file is one read.
bool ReadSystemTime(ByteSource& source, SYSTEMTIME* t) {
    uint8_t bytes[sizeof(SYSTEMTIME)];
    size_t got = 0;
    // A failed read counts as no bytes, whatever it left in `got`, so no field is changed.
    if (!source.Read(bytes, sizeof bytes, &got)) got = 0;
    // The fields that arrived whole are kept, as when they came one by one.
    for (size_t i = 0; i < std::size(kCalendarFields) && 2 * i + 2 <= got; ++i) {
        // With 5 bytes received, year and month are set, the loop stops at the third field, and
        // the others keep the caller's values.
        t->*kCalendarFields[i] = LoadLittleEndian<uint16_t>(bytes + 2 * i);
    }
    return got == sizeof bytes;
}

}  // namespace belltide
