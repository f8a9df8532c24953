#include "common/storage_list.h"

#include "platform/kernel/atomic_file_writer.h"
#include "platform/kernel/device.h"
#include "platform/kernel/module.h"

namespace belltide {

std::string DefaultStoragePath() {
    std::string program;
    if (!handset::GetProgramPath(&program)) {
        return std::string("\\") + kStorageFileName;
    }
    return handset::DeviceFolderOf(program) + kStorageFileName;
}

StorageList::StorageList() : StorageList(DefaultStoragePath()) {}

StorageList::StorageList(std::string devicePath, const handset::WallClock& clock)
    : path_(std::move(devicePath)), clock_(&clock) {}

StorageList::StorageList(std::string devicePath, uint16_t magic, uint32_t listVersion,
                         const handset::WallClock& clock)
    : magic_(magic), listVersion_(listVersion), path_(std::move(devicePath)), clock_(&clock) {}

StorageList::~StorageList() {
    RemoveAll();
}

std::unique_ptr<StorageItem> StorageList::CreateItem() {
    return std::make_unique<StorageItem>(OCCURS_ONCE, 0, *clock_);
}

namespace {

// Moments past this one have no calendar fields; the order counts them as midnight.
constexpr uint64_t kLargestCalendarMoment = 0x7FFFFFFFFFFFFFFFULL;
constexpr uint64_t kTicksPerMinute = 60 * 1000 * handset::kTicksPerMillisecond;
constexpr uint64_t kMinutesPerDay = 24 * 60;

}  // namespace

// The list re-sorts after every insertion, so this runs n log n times per row: the hour and
// minute come straight from the ticks (a day is a whole number of minutes since 1601).
uint32_t MinuteOfDay(FILETIME moment) {
    if (moment.ticks > kLargestCalendarMoment) return 0;
    return static_cast<uint32_t>(moment.ticks / kTicksPerMinute % kMinutesPerDay);
}

int StorageList::Compare(const StorageItem& a, const StorageItem& b) {
    if (a.kind != b.kind) {
        return a.kind < b.kind ? -1 : 1;
    }
    uint32_t ma = MinuteOfDay(a.dateTime);
    uint32_t mb = MinuteOfDay(b.dateTime);
    if (ma != mb) {
        return ma < mb ? -1 : 1;
    }
    return 0;
}

bool StorageList::AcceptForDisplay(const StorageItem&) {
    return true;
}

bool StorageList::Load(LoadOutcome* outcome) {
    return LoadWholeFile(*this, outcome);
}

bool StorageList::LoadFrom(ByteSource& source, LoadOutcome* outcome) {
    if (!ReadHeader(source)) {
        if (outcome) *outcome = LoadOutcome::BadHeader;
        return false;
    }
    LoadOutcome found = LoadOutcome::Complete;
    ReadRecords(source, &found);
    if (outcome) *outcome = found;
    return true;
}

bool ReadListHeader(ByteSource& source, ListHeader* header) {
    return ReadU16(source, &header->magic) == 2 && ReadU16(source, &header->formatVersion) == 2 &&
           ReadU32(source, &header->listVersion) == 4;
}

bool WriteListHeader(ByteSink& sink, const ListHeader& header) {
    return WriteU16(sink, header.magic) && WriteU16(sink, header.formatVersion) &&
           WriteU32(sink, header.listVersion);
}

bool StorageList::ReadHeader(ByteSource& source) {
    ListHeader header;
    // Only the upper half of the list version must match; the lower half may grow.
    return ReadListHeader(source, &header) && header.magic == magic_ &&
           header.formatVersion == formatVersion_ &&
           (header.listVersion >> 16) == (listVersion_ >> 16);
}

namespace {

// The clock of a load: every entry a load makes takes all its fields from its record, so the
// moment it is made at is read once, not once a record (a read of the handset's clock looks
// at its settings file each time).
class LoadClock final : public handset::WallClock {
  public:
    explicit LoadClock(const handset::WallClock& clock) : clock_(clock), now_(clock.LocalNow()) {}
    FILETIME LocalNow() const override { return now_; }
    FILETIME LocalReached() const override { return clock_.LocalReached(); }
    FILETIME UtcNow() const override { return clock_.UtcNow(); }

  private:
    const handset::WallClock& clock_;
    FILETIME now_;
};

}  // namespace

void StorageList::ReadRecords(ByteSource& source, LoadOutcome* outcome) {
    LoadClock loadClock(*clock_);
    // The list's own clock comes back however the load ends, a failed allocation included.
    struct Restore {
        const handset::WallClock*& clock;
        const handset::WallClock* kept;
        ~Restore() { clock = kept; }
    } restore{clock_, clock_};
    clock_ = &loadClock;
    ReadEachRecord(source, outcome);
}

void StorageList::ReadEachRecord(ByteSource& source, LoadOutcome* outcome) {
    for (;;) {
        std::unique_ptr<StorageItem> entry = CreateItem();
        if (!entry) {
            *outcome = LoadOutcome::Partial;
            return;
        }
        RecordRead read = entry->Read(source);
        if (read != RecordRead::Ok) {
            *outcome = read == RecordRead::End ? LoadOutcome::Complete : LoadOutcome::Partial;
            return;
        }
        if (entry->id >= nextId_) {
            nextId_ = entry->id + 1;
        }
        Add(std::move(entry));
    }
}

bool StorageList::WriteTo(ByteSink& sink) {
    if (!WriteListHeader(sink, {magic_, formatVersion_, listVersion_})) {
        return false;
    }
    for (StorageItem& entry : *this) {
        if (!entry.Write(sink)) {
            return false;
        }
    }
    return true;
}

// The whole file is laid out in memory first and reaches the temporary file in one write.
bool StorageList::Save() {
    StringSink bytes;
    bytes.Reserve(8 + count_ * (kMonthlyRecordSize + 64));
    if (!WriteTo(bytes)) {
        return false;
    }
    handset::AtomicFileWriter writer;
    if (!writer.Begin(path_)) {
        return false;
    }
    if (!writer.Write(bytes.bytes().data(), bytes.bytes().size())) {
        writer.Abandon();
        return false;
    }
    return writer.Commit();
}

void StorageList::Add(std::unique_ptr<StorageItem> entry) {
    StorageItem* item = entry.release();
    item->previous_ = last_;
    item->next_ = nullptr;
    if (last_) {
        last_->next_ = item;
    } else {
        first_ = item;
    }
    last_ = item;
    ++count_;
    if (item->id == 0) {
        item->id = nextId_;
    }
    ++nextId_;
    item->owner_ = this;
}

bool StorageList::Remove(StorageItem* entry) {
    return Detach(entry) != nullptr;
}

std::unique_ptr<StorageItem> StorageList::Detach(StorageItem* entry) {
    if (!entry || entry->owner_ != this) {
        return nullptr;
    }
    (entry->previous_ ? entry->previous_->next_ : first_) = entry->next_;
    (entry->next_ ? entry->next_->previous_ : last_) = entry->previous_;
    --count_;
    entry->previous_ = entry->next_ = nullptr;
    entry->owner_ = nullptr;
    return std::unique_ptr<StorageItem>(entry);
}

void StorageList::RemoveAll() {
    while (first_) {
        Remove(first_);
    }
}

}  // namespace belltide
