#include "common/engine_list.h"

#include "platform/kernel/utf16.h"

namespace belltide {

namespace {

// The least a record of the engine's takes: the common fields and the payload's length.
constexpr size_t kSmallestRecord = kCommonRecordSize + 2;

}  // namespace

bool EngineItem::Write(ByteSink& sink) const {
    if (!WriteCommonRecord(sink, *this)) {
        return false;
    }
    if (!WriteU16(sink, static_cast<uint16_t>(payload.size()))) {
        return false;
    }
    return payload.empty() || sink.Write(payload.data(), payload.size());
}

RecordRead EngineItem::Read(ByteSource& source) {
    RecordRead common = ReadCommonRecord(source, this);
    if (common != RecordRead::Ok) {
        return common;
    }
    uint16_t length = 0;
    if (ReadU16(source, &length) != 2) {
        return RecordRead::Broken;
    }
    payload.resize(length);
    if (length != 0 && !ReadExactly(source, payload.data(), length)) {
        payload.clear();
        return RecordRead::Broken;
    }
    return RecordRead::Ok;
}

bool EngineItem::PayloadText(std::u16string* text) const {
    if (payload.size() % 2 != 0) {
        return false;
    }
    *text = handset::DecodeUtf16Le(payload.data(), payload.size(), handset::Utf16End::FirstZero);
    return true;
}

void EngineList::ReserveFor(size_t fileBytes) {
    // Reserved, not touched: the room past the last entry costs no memory the load uses.
    entries_.reserve(entries_.size() + fileBytes / kSmallestRecord);
}

bool EngineList::Load(LoadOutcome* outcome) {
    return LoadWholeFile(*this, outcome);
}

bool EngineList::LoadFrom(ByteSource& source, LoadOutcome* outcome) {
    ListHeader header;
    // Any client's magic is welcome; the format and the upper half of the version are not
    // negotiable.
    if (!ReadListHeader(source, &header) || header.formatVersion != kFormatVersion ||
        (header.listVersion >> 16) != 0) {
        if (outcome) *outcome = LoadOutcome::BadHeader;
        return false;
    }
    for (;;) {
        EngineItem entry;
        RecordRead read = entry.Read(source);
        if (read != RecordRead::Ok) {
            if (outcome) {
                *outcome = read == RecordRead::End ? LoadOutcome::Complete : LoadOutcome::Partial;
            }
            return true;
        }
        Add(std::move(entry));
    }
}

bool WriteSystemTime(ByteSink& sink, const SYSTEMTIME& t) {
    return WriteU16(sink, t.year) && WriteU16(sink, t.month) && WriteU16(sink, t.dayOfWeek) &&
           WriteU16(sink, t.day) && WriteU16(sink, t.hour) && WriteU16(sink, t.minute) &&
           WriteU16(sink, t.second) && WriteU16(sink, t.milliseconds);
}

bool ReadSystemTime(ByteSource& source, SYSTEMTIME* t) {
    return ReadU16(source, &t->year) == 2 && ReadU16(source, &t->month) == 2 &&
           ReadU16(source, &t->dayOfWeek) == 2 && ReadU16(source, &t->day) == 2 &&
           ReadU16(source, &t->hour) == 2 && ReadU16(source, &t->minute) == 2 &&
           ReadU16(source, &t->second) == 2 && ReadU16(source, &t->milliseconds) == 2;
}

}  // namespace belltide
