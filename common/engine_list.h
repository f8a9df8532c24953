// The engine's view of a schedule file: read-only, lenient about the header, and keeping each
// record's payload as opaque bytes. Used by the nearest-event search, the event file and the
// switcher, which all treat the payload as the client's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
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

// The engine's records straight from bytes in memory, each taken apart in one step: the same
// entries, and the same end or break, as EngineItem::Read gives over a source of those bytes.
class EngineRecords {
  public:
    static constexpr size_t kPayloadLengthSize = 2;

    explicit EngineRecords(std::string_view records)
        : at_(reinterpret_cast<const uint8_t*>(records.data())), end_(at_ + records.size()) {}

    // The next record into *entry (its payload replaced); End or Broken leave nothing taken.
    // Inline: a load takes every record of a file apart with it.
    RecordRead Next(EngineItem* entry) {
        const size_t left = this->left();
        size_t fields = 0;
        RecordRead read = TakeCommonRecord(at_, left, entry, &fields);
        if (read != RecordRead::Ok) return read;
        if (left - fields < kPayloadLengthSize) return RecordRead::Broken;
        const uint16_t length = LoadLittleEndian<uint16_t>(at_ + fields);
        const uint8_t* payload = at_ + fields + kPayloadLengthSize;
        const size_t after = static_cast<size_t>(end_ - payload);
        if (after < length) return RecordRead::Broken;
        entry->payload.assign_bytes(payload, length, after);
        at_ = payload + length;
        return RecordRead::Ok;
    }
    size_t left() const { return static_cast<size_t>(end_ - at_); }
    // The size of the next record, payload included, without taking it apart; 0 when the
    // bytes end before it does (End or Broken).
    size_t NextLength() const;
    void Skip(size_t length) { at_ += length; }

  private:
    const uint8_t* at_;
    const uint8_t* end_;
};

// The engine's header check: any magic, formatVersion 0x0103, and 0 in the upper 16 bits of
// listVersion. On success *records views what follows the header in `bytes`.
bool EngineHeaderMatches(std::string_view bytes, std::string_view* records);

// A schedule file's bytes, read whole.
struct ScheduleBytes {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
    std::string_view view() const { return {reinterpret_cast<const char*>(data.get()), size}; }
};

// Reads the schedule file at a device path whole (as ReadWholeFile does, up to the schedule's
// size cap) and checks its header, as a load does: true with *records viewing the records in
// *bytes when it matched; otherwise *outcome (when given) says Missing, Unreadable (the
// platform's last error telling why) or BadHeader.
bool ReadEngineFile(const std::string& devicePath, ScheduleBytes* bytes, std::string_view* records,
                    LoadOutcome* outcome);

// Loads any file whose formatVersion is 0x0103 and whose listVersion has 0 in its upper 16
// bits; magic is not checked. Never writes.
//
// The list keeps the records as the file holds them, back to back, and where each one starts;
// an entry is taken apart when it is asked for, into an EngineItem of its own. So a load costs
// little more than reading the file, and the list takes about the file's size in memory: the
// same schedule as entries made up front takes nearly twice that, and making them costs more
// than the rest of the load.
class EngineList {
  public:
    // The entries in file order, each handed out as a copy taken apart from its record.
    class Entries {
      public:
        class Iterator {
          public:
            using iterator_category = std::input_iterator_tag;
            using value_type = EngineItem;
            using difference_type = std::ptrdiff_t;
            using pointer = void;
            using reference = EngineItem;
            Iterator() = default;
            Iterator(const EngineList* list, size_t index) : list_(list), index_(index) {}
            EngineItem operator*() const { return list_->At(index_); }
            Iterator& operator++() {
                ++index_;
                return *this;
            }
            Iterator operator++(int) {
                Iterator was = *this;
                ++index_;
                return was;
            }
            bool operator==(const Iterator& other) const { return index_ == other.index_; }

          private:
            const EngineList* list_ = nullptr;
            size_t index_ = 0;
        };

        explicit Entries(const EngineList& list) : list_(list) {}
        size_t size() const { return list_.count(); }
        bool empty() const { return list_.empty(); }
        EngineItem operator[](size_t index) const { return list_.At(index); }
        Iterator begin() const { return Iterator(&list_, 0); }
        Iterator end() const { return Iterator(&list_, list_.count()); }

      private:
        const EngineList& list_;
    };

    explicit EngineList(std::string devicePath) : path_(std::move(devicePath)) {}

    // True when the header matched (then the entries read before any bad record are kept).
    bool Load(LoadOutcome* outcome = nullptr);
    bool LoadFrom(ByteSource& source, LoadOutcome* outcome = nullptr);
    // The same from a whole file's bytes in memory (copied).
    bool LoadBytes(std::string_view bytes, LoadOutcome* outcome = nullptr);

    void RemoveAll();

    Entries entries() const { return Entries(*this); }
    // The entry at an index below count(), taken apart from its record.
    EngineItem At(size_t index) const;
    size_t count() const { return starts_.size(); }
    bool empty() const { return starts_.empty(); }
    const std::string& path() const { return path_; }

  private:
    // Notes where each whole record of bytes_ starts; false when a broken one ends them.
    bool Index(std::string_view records);

    std::string path_;
    ScheduleBytes bytes_;
    std::vector<uint32_t> starts_;  // offsets into bytes_ (at most 16 MiB)
};

// The event file's header: the event moment as a 16-byte SYSTEMTIME.
bool WriteSystemTime(ByteSink& sink, const SYSTEMTIME& time);
bool ReadSystemTime(ByteSource& source, SYSTEMTIME* time);

}  // namespace belltide
