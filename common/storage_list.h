// The ordered list of schedule entries persisted in "storage.dat".
//
// File: an 8-byte header (magic u16, formatVersion u16, listVersion u32) and then records
// back to back up to the end of the file; no count, no checksum. The list owns its entries.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "common/storage_item.h"
#include "platform/kernel/clocks.h"
#include "platform/kernel/files.h"
#include "platform/kernel/types.h"

namespace belltide {

inline constexpr uint16_t kPlainListMagic = 0xCE00;
inline constexpr uint16_t kFormatVersion = 0x0103;
inline constexpr uint32_t kPlainListVersion = 1;
inline constexpr const char* kStorageFileName = "storage.dat";

// What a load found. Load reports success for Complete and Partial alike, so the schedule
// keeps what could be read; Partial lets the caller know that records were dropped (cut
// short or refused), e.g. to keep a copy of the file before the next save replaces it.
enum class LoadOutcome {
    Missing,     // there is no file
    Unreadable,  // the file is there but cannot be read (permissions, I/O error, a folder)
    BadHeader,   // the header was short or did not match
    Complete,    // every byte was read as whole records
    Partial,     // the records ended early; the entries before the bad one are kept
};

// The fields every schedule file starts with, in file order. Each reader judges them its own
// way: the application's list wants its own magic, the engine takes any.
struct ListHeader {
    uint16_t magic = 0;
    uint16_t formatVersion = 0;
    uint32_t listVersion = 0;
};
// False when the source ends before the header is whole.
bool ReadListHeader(ByteSource& source, ListHeader* header);
bool WriteListHeader(ByteSink& sink, const ListHeader& header);

// Far above any real schedule (thousands of entries fit in a few hundred KiB). A larger file
// is refused unread (last error kErrorFileTooLarge) and left as it is.
inline constexpr uint64_t kMaxScheduleBytes = 16u << 20;

// A list's Load: the whole file at list.path() into memory, then list.LoadFrom; Missing when
// there is no file, Unreadable (the list left empty, the platform's last error telling why)
// when it is there but cannot be read whole: a file too large to be a schedule and one whose
// contents the memory cannot hold are Unreadable too, left as they are.
template <typename List>
bool LoadWholeFile(List& list, LoadOutcome* outcome) {
    std::string bytes;
    WholeFileRead read = ReadWholeFile(list.path(), &bytes, kMaxScheduleBytes);
    if (read != WholeFileRead::Read) {
        if (outcome) {
            *outcome =
                read == WholeFileRead::Absent ? LoadOutcome::Missing : LoadOutcome::Unreadable;
        }
        return false;
    }
    try {
        MemorySource source(bytes);
        return list.LoadFrom(source, outcome);
    } catch (const std::bad_alloc&) {
        handset::SetLastError(handset::kErrorNotEnoughMemory);
        if (outcome) *outcome = LoadOutcome::Unreadable;
        return false;
    }
}

class StorageList {
  public:
    // A plain list on the application folder's "storage.dat".
    StorageList();
    // New entries take their moment from `clock`.
    explicit StorageList(std::string devicePath,
                         const handset::WallClock& clock = handset::HandsetWallClock());
    virtual ~StorageList();
    StorageList(const StorageList&) = delete;
    StorageList& operator=(const StorageList&) = delete;

    // A new entry of the list's class (kind OCCURS_ONCE, secondsFlag 0, now on clock()), not
    // yet in the list.
    virtual std::unique_ptr<StorageItem> CreateItem();
    // Display order: kind value, then hour, then minute of dateTime. -1, 0 or 1.
    virtual int Compare(const StorageItem& a, const StorageItem& b);
    virtual bool AcceptForDisplay(const StorageItem& entry);

    // Reads the file into the (empty) list. True for LoadOutcome Complete and Partial.
    bool Load(LoadOutcome* outcome = nullptr);
    // Same, from bytes already in memory.
    bool LoadFrom(ByteSource& source, LoadOutcome* outcome = nullptr);
    // Rewrites the whole file. The bytes go to a temporary file beside it that is flushed and
    // renamed over the old one, so a failed save leaves the previous file exactly as it was
    // and a reader never sees half a file.
    bool Save();
    // Writes header and records to any sink; false at the first failed write.
    bool WriteTo(ByteSink& sink);

    // Appends; an entry without id gets nextId. nextId grows by one in every case.
    void Add(std::unique_ptr<StorageItem> entry);
    // Unlinks and destroys an entry of this list; false if it is not one of ours.
    bool Remove(StorageItem* entry);
    // Unlinks an entry of this list and hands it over, alive (null if it is not one of ours),
    // so it can join another list without changing its address.
    std::unique_ptr<StorageItem> Detach(StorageItem* entry);
    void RemoveAll();

    StorageItem* first() const { return first_; }
    StorageItem* last() const { return last_; }
    size_t count() const { return count_; }
    uint32_t nextId() const { return nextId_; }
    uint16_t magic() const { return magic_; }
    uint32_t listVersion() const { return listVersion_; }
    const std::string& path() const { return path_; }
    // The clock a new entry reads its moment from.
    const handset::WallClock& clock() const { return *clock_; }

    // Range-for over the entries in list order.
    class Iterator {
      public:
        explicit Iterator(StorageItem* at) : at_(at) {}
        StorageItem& operator*() const { return *at_; }
        Iterator& operator++() {
            at_ = at_->next();
            return *this;
        }
        bool operator!=(const Iterator& other) const { return at_ != other.at_; }

      private:
        StorageItem* at_;
    };
    Iterator begin() const { return Iterator(first_); }
    Iterator end() const { return Iterator(nullptr); }

  protected:
    // For derived lists with their own header values.
    StorageList(std::string devicePath, uint16_t magic, uint32_t listVersion,
                const handset::WallClock& clock = handset::HandsetWallClock());

  private:
    bool ReadHeader(ByteSource& source);
    void ReadRecords(ByteSource& source, LoadOutcome* outcome);
    void ReadEachRecord(ByteSource& source, LoadOutcome* outcome);

    uint16_t magic_ = kPlainListMagic;
    uint16_t formatVersion_ = kFormatVersion;
    uint32_t listVersion_ = kPlainListVersion;
    uint32_t nextId_ = 1;
    StorageItem* first_ = nullptr;
    StorageItem* last_ = nullptr;
    size_t count_ = 0;
    std::string path_;
    const handset::WallClock* clock_;
};

// The application folder's "storage.dat": the folder of the running program's own file.
std::string DefaultStoragePath();

// The minute of the day (0..1439) the list orders a moment by: its calendar hour * 60 + minute,
// and 0 for a moment past the calendar's range.
uint32_t MinuteOfDay(FILETIME moment);

}  // namespace belltide
