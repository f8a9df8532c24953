// The engine's view of a schedule file: read-only, lenient about the header, and keeping each
// record's payload as opaque bytes. Used by the nearest-event search, the event file and the
// switcher, which all treat the payload as the client's business.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/payload_bytes.h"
#include "common/storage_item.h"
#include "common/storage_list.h"

namespace belltide {

// An entry with its own copy of the payload. Copyable: a copy owns a duplicate of the payload.
struct EngineItem : EntryFields {
    PayloadBytes payload;  // payloadLength is payload.size() (at most 65535)

    // Record, then payloadLength (u16) and the payload bytes when there are any.
    bool Write(ByteSink& sink) const;
    // Any payloadLength is accepted, 0 included; a payload cut short breaks the record.
    RecordRead Read(ByteSource& source);

    // The payload as UTF-16LE text up to its first zero (or all of it). False when the
    // payload is not whole UTF-16 units.
    bool PayloadText(std::u16string* text) const;
};

// Loads any file whose formatVersion is 0x0103 and whose listVersion has 0 in its upper 16
// bits; magic is not checked. Never writes.
class EngineList {
  public:
    explicit EngineList(std::string devicePath) : path_(std::move(devicePath)) {}

    // True when the header matched (then the entries read before any bad record are kept).
    bool Load(LoadOutcome* outcome = nullptr);
    bool LoadFrom(ByteSource& source, LoadOutcome* outcome = nullptr);

    void Add(EngineItem entry) { entries_.push_back(std::move(entry)); }  // ids stay as read
    // Room for every entry a file of that many bytes can hold, so a load never moves them.
    void ReserveFor(size_t fileBytes);
    void RemoveAll() { entries_.clear(); }

    const std::vector<EngineItem>& entries() const { return entries_; }
    size_t count() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::vector<EngineItem> entries_;
};

// The event file's header: the event moment as a 16-byte SYSTEMTIME.
bool WriteSystemTime(ByteSink& sink, const SYSTEMTIME& time);
bool ReadSystemTime(ByteSource& source, SYSTEMTIME* time);

}  // namespace belltide
