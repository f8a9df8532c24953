#include "common/storage_item.h"

namespace belltide {

EntryFields EntryFields::Fresh(uint32_t kind) {
    EntryFields fields;
    fields.kind = kind;
    FILETIME now = handset::GetLocalFileTime();
    fields.dateTime = FILETIME{now.ticks - now.ticks % handset::kTicksPerMinute};
    return fields;
}

bool WriteCommonRecord(ByteSink& sink, const EntryFields& f) {
    bool ok = WriteU32(sink, f.kind) && WriteU64(sink, f.dateTime.ticks) &&
              WriteU8(sink, static_cast<uint8_t>(f.daysOfWeek)) &&
              WriteU8(sink, static_cast<uint8_t>(f.enabled)) && WriteU32(sink, f.id) &&
              WriteU16(sink, f.reserved16) && WriteU64(sink, f.snoozeTime.ticks) &&
              WriteU32(sink, f.reserved32) && WriteU32(sink, f.snoozeCounter);
    if (!ok || !f.IsMonthly()) {
        return ok;
    }
    return WriteU32(sink, f.months) && WriteU16(sink, f.monthlyType) &&
           WriteU32(sink, static_cast<uint32_t>(f.monthDay)) &&
           WriteU32(sink, static_cast<uint32_t>(f.weekIndex)) && WriteU32(sink, f.weekday);
}

namespace {

// Reads the fields after `kind` in record order; false as soon as one arrives short.
bool ReadCommonTail(ByteSource& source, EntryFields* f) {
    uint8_t days = 0, enabled = 0;
    bool ok = ReadU64(source, &f->dateTime.ticks) == 8 && ReadU8(source, &days) == 1 &&
              ReadU8(source, &enabled) == 1 && ReadU32(source, &f->id) == 4 &&
              ReadU16(source, &f->reserved16) == 2 && ReadU64(source, &f->snoozeTime.ticks) == 8 &&
              ReadU32(source, &f->reserved32) == 4 && ReadU32(source, &f->snoozeCounter) == 4;
    // The one-byte fields set only the low byte of their in-memory value.
    f->daysOfWeek = days;
    f->enabled = enabled;
    return ok;
}

bool ReadMonthlyTail(ByteSource& source, EntryFields* f) {
    uint32_t monthDay = 0, weekIndex = 0;
    bool ok = ReadU32(source, &f->months) == 4 && ReadU16(source, &f->monthlyType) == 2 &&
              ReadU32(source, &monthDay) == 4 && ReadU32(source, &weekIndex) == 4 &&
              ReadU32(source, &f->weekday) == 4;
    f->monthDay = static_cast<int32_t>(monthDay);
    f->weekIndex = static_cast<int32_t>(weekIndex);
    return ok;
}

}  // namespace

RecordRead ReadCommonRecord(ByteSource& source, EntryFields* fields) {
    size_t got = ReadU32(source, &fields->kind);
    if (got == 0) {
        return RecordRead::End;
    }
    if (got < 4 || !ReadCommonTail(source, fields)) {
        return RecordRead::Broken;
    }
    if (fields->IsMonthly() && !ReadMonthlyTail(source, fields)) {
        return RecordRead::Broken;
    }
    return RecordRead::Ok;
}

StorageItem::StorageItem(uint32_t kind, int32_t secondsFlag)
    : EntryFields(EntryFields::Fresh(kind)), secondsFlag_(secondsFlag) {}

StorageItem::~StorageItem() = default;

bool StorageItem::Write(ByteSink& sink) {
    return WriteCommonRecord(sink, *this);
}

RecordRead StorageItem::Read(ByteSource& source) {
    return ReadCommonRecord(source, this);
}

}  // namespace belltide
