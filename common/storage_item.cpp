/*
 * Turns an entry's fields into its stored record and back. Writing lays the record out in a local
 * buffer and hands it to the sink in one call; reading fills such a buffer and takes it apart with
 * the header's inline helpers. The kind decides the length both ways, so it has to be known before
 * the monthly part is touched.
 */
#include "common/storage_item.h"

namespace belltide {

EntryFields EntryFields::Fresh(uint32_t kind, const handset::WallClock& clock) {
    EntryFields fields;
    fields.kind = kind;
    FILETIME now = clock.LocalNow();
    // Dropping the remainder rounds down: 14:37:52 becomes 14:37:00.
    fields.dateTime = FILETIME{now.ticks - now.ticks % handset::kTicksPerMinute};
    return fields;
}

namespace {

// Lays the record out at `r` and answers its end.
uint8_t* PutRecord(uint8_t* r, const EntryFields& f) {
    r = StoreLittleEndian<uint32_t>(r, f.kind);
    r = StoreLittleEndian<uint64_t>(r, f.dateTime.ticks);
    // Only the low byte of daysOfWeek and of enabled reaches the record.
    r = StoreLittleEndian<uint8_t>(r, static_cast<uint8_t>(f.daysOfWeek));
    r = StoreLittleEndian<uint8_t>(r, static_cast<uint8_t>(f.enabled));
    r = StoreLittleEndian<uint32_t>(r, f.id);
    r = StoreLittleEndian<uint16_t>(r, f.reserved16);
    r = StoreLittleEndian<uint64_t>(r, f.snoozeTime.ticks);
    r = StoreLittleEndian<uint32_t>(r, f.reserved32);
    r = StoreLittleEndian<uint32_t>(r, f.snoozeCounter);
    if (!f.IsMonthly()) return r;
    r = StoreLittleEndian<uint32_t>(r, f.months);
    r = StoreLittleEndian<uint16_t>(r, f.monthlyType);
    r = StoreLittleEndian<uint32_t>(r, static_cast<uint32_t>(f.monthDay));
    r = StoreLittleEndian<uint32_t>(r, static_cast<uint32_t>(f.weekIndex));
    return StoreLittleEndian<uint32_t>(r, f.weekday);
}

}  // namespace

bool WriteCommonRecord(ByteSink& sink, const EntryFields& f) {
    // Sized for the longer, monthly form; the end pointer tells how many bytes were really filled,
    // 36 or 54.
    uint8_t record[kMonthlyRecordSize];
    const uint8_t* end = PutRecord(record, f);
    return sink.Write(record, static_cast<size_t>(end - record));
}

// One read for the common part and one more for a monthly entry's fields: the source is asked
// per record, not per field.
RecordRead ReadCommonRecord(ByteSource& source, EntryFields* fields) {
    uint8_t record[kMonthlyRecordSize];
    size_t got = 0;
    if (!source.Read(record, kCommonRecordSize, &got) || got < kCommonRecordSize) {
        // Nothing at all is a normal end, while 20 of the 36 bytes is a record cut short.
        return got == 0 ? RecordRead::End : RecordRead::Broken;
    }
    fields->kind = LoadLittleEndian<uint32_t>(record);
    TakeCommonFields(record, fields);
    if (!fields->IsMonthly()) return RecordRead::Ok;
    uint8_t* monthly = record + kCommonRecordSize;
    // The record has already begun, so even zero bytes here is Broken, not End. The common fields
    // have been overwritten by then.
    if (!ReadExactly(source, monthly, kMonthlyRecordSize - kCommonRecordSize)) {
        return RecordRead::Broken;
    }
    TakeMonthlyFields(monthly, fields);
    return RecordRead::Ok;
}

StorageItem::StorageItem(uint32_t kind, int32_t secondsFlag, const handset::WallClock& clock)
    : EntryFields(EntryFields::Fresh(kind, clock)), secondsFlag_(secondsFlag) {}

StorageItem::~StorageItem() = default;

bool StorageItem::Write(ByteSink& sink) {
    // Only the EntryFields part is passed on, so secondsFlag_ and the list links are not stored.
    return WriteCommonRecord(sink, *this);
}

RecordRead StorageItem::Read(ByteSource& source) {
    return ReadCommonRecord(source, this);
}

}  // namespace belltide
