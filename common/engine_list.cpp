#include "common/engine_list.h"

#include <iterator>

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
    for (auto field : kCalendarFields) at = StoreLittleEndian<uint16_t>(at, t.*field);
    return sink.Write(bytes, sizeof bytes);
}

// One call to the source: the header of an event file is one read.
bool ReadSystemTime(ByteSource& source, SYSTEMTIME* t) {
    uint8_t bytes[sizeof(SYSTEMTIME)];
    size_t got = 0;
    if (!source.Read(bytes, sizeof bytes, &got)) got = 0;
    // The fields that arrived whole are kept, as when they came one by one.
    for (size_t i = 0; i < std::size(kCalendarFields) && 2 * i + 2 <= got; ++i) {
        t->*kCalendarFields[i] = LoadLittleEndian<uint16_t>(bytes + 2 * i);
    }
    return got == sizeof bytes;
}

}  // namespace belltide
