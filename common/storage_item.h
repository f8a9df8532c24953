// One schedule entry and its record format, shared by "storage.dat" and the event file.
//
// Record (little-endian, no padding):
//   0 kind u32 | 4 dateTime u64 | 12 daysOfWeek u8 | 13 enabled u8 | 14 id u32 |
//  18 reserved16 u16 | 20 snoozeTime u64 | 28 reserved32 u32 | 32 snoozeCounter u32
// and, only for OCCURS_MONTHLY:
//  36 months u32 | 40 monthlyType u16 | 42 monthDay i32 | 46 weekIndex i32 | 50 weekday u32
// A derived entry appends its payload (u16 byte count, then the bytes).
//
// The application's build. The application's entries also show and edit themselves, so its
// StorageItem carries nine more virtual operations after Write and Read. Those would drag
// windows into common/, which knows none: the application compiles these same sources with
// BELLTIDE_APP_ENTRY defined into its own core library, together with its sources that define
// the extra operations (the base behaviours), which are declared here on opaque
// forward-declared types. The engine, the switcher and everything else link
// `belltide_common`, whose entry has Write and Read only.
#pragma once

#include <cstdint>
#include <string>

#include "common/record_io.h"
#include "common/time_values.h"
#include "platform/kernel/clocks.h"

#ifdef BELLTIDE_APP_ENTRY
namespace belltide::app {
struct Bitmap;        // the window system's bitmap, as the application knows it
struct EditorDialog;  // the entry editor the application creates
struct Size {
    int width;
    int height;
};
}  // namespace belltide::app
#endif

namespace belltide {

// Occurrence kinds: single bits, but an entry has exactly one.
enum OccurrenceKind : uint32_t {
    OCCURS_WEEKLY = 1,
    OCCURS_ONCE = 2,
    OCCURS_NEXT24H = 4,
    OCCURS_MONTHLY = 8,
    OCCURS_YEARLY = 32,
};

enum MonthlyType : uint16_t {
    MONTHLY_BYDAY = 0,
    MONTHLY_BYWEEKDAY = 1,
    MONTHLY_BYWORKDAYS = 2,
    MONTHLY_BYWEEKENDS = 3,
};

inline constexpr uint32_t kEveryDay = 0x7F;     // bit 0 Monday .. bit 6 Sunday
inline constexpr uint32_t kEveryMonth = 0xFFF;  // bit 0 January .. bit 11 December
inline constexpr int kLastWeek = 4;             // weekIndex 4: the last such weekday

inline constexpr size_t kCommonRecordSize = 36;
inline constexpr size_t kMonthlyRecordSize = 54;

// The stored fields of an entry, in record order. Plain data so that the rules, the engine's
// copies and the application's entries all read the same fields.
struct EntryFields {
    uint32_t kind = OCCURS_ONCE;
    FILETIME dateTime{};
    uint32_t daysOfWeek = kEveryDay;  // one byte in the file
    uint32_t enabled = 1;             // one byte in the file; 0 off
    uint32_t id = 0;                  // 0: not yet assigned
    uint16_t reserved16 = 0;
    FILETIME snoozeTime{};
    uint32_t reserved32 = 0;
    uint32_t snoozeCounter = 0;
    uint32_t months = kEveryMonth;
    uint16_t monthlyType = MONTHLY_BYDAY;
    int32_t monthDay = 1;
    int32_t weekIndex = 0;
    uint32_t weekday = 0;

    bool IsMonthly() const { return kind == OCCURS_MONTHLY; }
    size_t RecordSize() const { return IsMonthly() ? kMonthlyRecordSize : kCommonRecordSize; }
    // kind and dateTime as the editor creates them: now on `clock`, to the minute.
    static EntryFields Fresh(uint32_t kind,
                             const handset::WallClock& clock = handset::HandsetWallClock());
};

// How reading one record went. End: the source had nothing left before the record began,
// which ends a list normally; Broken: the record was cut short or refused.
enum class RecordRead { Ok, End, Broken };

bool WriteCommonRecord(ByteSink& sink, const EntryFields& fields);
RecordRead ReadCommonRecord(ByteSource& source, EntryFields* fields);

// The fields after `kind`, from the record's first kCommonRecordSize bytes.
inline void TakeCommonFields(const uint8_t* r, EntryFields* f) {
    f->dateTime.ticks = LoadLittleEndian<uint64_t>(r + 4);
    // The one-byte fields set only the low byte of their in-memory value.
    f->daysOfWeek = r[12];
    f->enabled = r[13];
    f->id = LoadLittleEndian<uint32_t>(r + 14);
    f->reserved16 = LoadLittleEndian<uint16_t>(r + 18);
    f->snoozeTime.ticks = LoadLittleEndian<uint64_t>(r + 20);
    f->reserved32 = LoadLittleEndian<uint32_t>(r + 28);
    f->snoozeCounter = LoadLittleEndian<uint32_t>(r + 32);
}

// The monthly fields, from the kMonthlyRecordSize - kCommonRecordSize bytes after the rest.
inline void TakeMonthlyFields(const uint8_t* m, EntryFields* f) {
    f->months = LoadLittleEndian<uint32_t>(m);
    f->monthlyType = LoadLittleEndian<uint16_t>(m + 4);
    f->monthDay = static_cast<int32_t>(LoadLittleEndian<uint32_t>(m + 6));
    f->weekIndex = static_cast<int32_t>(LoadLittleEndian<uint32_t>(m + 10));
    f->weekday = LoadLittleEndian<uint32_t>(m + 14);
}

// The same record as ReadCommonRecord reads, taken apart from the `size` bytes at `bytes`,
// which hold it (and maybe more after it): End when there are none, Broken when they end
// before the record does. *used receives the record's size when it is Ok. Inline, as loads
// take every record of a file apart with it.
inline RecordRead TakeCommonRecord(const uint8_t* bytes, size_t size, EntryFields* fields,
                                   size_t* used) {
    if (size == 0) return RecordRead::End;
    if (size < kCommonRecordSize) return RecordRead::Broken;
    fields->kind = LoadLittleEndian<uint32_t>(bytes);
    TakeCommonFields(bytes, fields);
    if (!fields->IsMonthly()) {
        *used = kCommonRecordSize;
        return RecordRead::Ok;
    }
    if (size < kMonthlyRecordSize) return RecordRead::Broken;
    TakeMonthlyFields(bytes + kCommonRecordSize, fields);
    *used = kMonthlyRecordSize;
    return RecordRead::Ok;
}

class StorageList;

class StorageItem : public EntryFields {
  public:
    // dateTime: now on `clock`, to the minute.
    StorageItem(uint32_t kind, int32_t secondsFlag,
                const handset::WallClock& clock = handset::HandsetWallClock());
    virtual ~StorageItem();
    StorageItem(const StorageItem&) = delete;
    StorageItem& operator=(const StorageItem&) = delete;

    // Appends the record; a derived entry appends its payload after calling this.
    virtual bool Write(ByteSink& sink);
    // Reads one record into the entry; a derived entry reads its payload after this.
    virtual RecordRead Read(ByteSource& source);

#ifdef BELLTIDE_APP_ENTRY
    // Defined by the application (base behaviours there), so common/ knows no windows.
    // Texts are UTF-8, as the handset keeps device text in memory.
    virtual std::string DescribeRecurrence();
    virtual std::string ListPrefix();
    virtual std::string DateText();
    virtual app::Bitmap* Bitmap();
    virtual app::Bitmap* SelectedBitmap();
    // The editor reads "now" (a new moment's defaults) from `clock`.
    virtual app::EditorDialog* CreateEditor(const handset::WallClock& clock);
    virtual void* Unused();
    virtual app::Size IndicatorSize();
    virtual app::Bitmap* IndicatorBitmap(int index);
#endif

    int32_t secondsFlag() const {
        return secondsFlag_;
    }
    StorageItem* previous() const {
        return previous_;
    }
    StorageItem* next() const {
        return next_;
    }
    StorageList* owner() const {
        return owner_;
    }

  private:
    friend class StorageList;
    int32_t secondsFlag_ = 0;
    StorageItem* previous_ = nullptr;
    StorageItem* next_ = nullptr;
    StorageList* owner_ = nullptr;
};

}  // namespace belltide
