// Fuzz entry: the application-side reader (strict header, a client payload of 1..260 bytes),
// then a save of what was kept, which must load back to the same entries.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/storage_list.h"

namespace {

// Whatever the list accepts is written to memory and parsed again by a second list; the process
// aborts if the write fails, or if the reload is incomplete or differs in count. ClientList makes
// ClientItems, which put a length and that many bytes behind the base class's record. Input
// refused at the first load simply ends the run.
class ClientItem : public belltide::StorageItem {
  public:
    ClientItem() : StorageItem(belltide::OCCURS_ONCE, 0) {}
    bool Write(belltide::ByteSink& sink) override {
        return StorageItem::Write(sink) && belltide::WriteU16(sink, length) &&
               sink.Write(bytes, length);
    }
    belltide::RecordRead Read(belltide::ByteSource& source) override {
        belltide::RecordRead common = StorageItem::Read(source);
        if (common != belltide::RecordRead::Ok) return common;
        // The range test comes before ReadExactly, so a length of 261 is refused and cannot
        // overrun the 260-byte array.
        if (belltide::ReadU16(source, &length) != 2 || length < 1 || length > 260 ||
            !belltide::ReadExactly(source, bytes, length)) {
            return belltide::RecordRead::Broken;
        }
        return belltide::RecordRead::Ok;
    }
    uint16_t length = 0;
    uint8_t bytes[260] = {};
};

class ClientList : public belltide::StorageList {
  public:
    ClientList() : StorageList("\\storage.dat", 0xCE04, 2) {}
    std::unique_ptr<belltide::StorageItem> CreateItem() override {
        return std::make_unique<ClientItem>();
    }
};

}  // namespace

int FuzzStorageReader(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    belltide::MemorySource source(input);
    ClientList list;
    belltide::LoadOutcome outcome;
    if (!list.LoadFrom(source, &outcome)) return 0;
    belltide::StringSink saved;
    if (!list.WriteTo(saved)) std::abort();
    belltide::MemorySource again(saved.bytes());
    ClientList reloaded;
    if (!reloaded.LoadFrom(again, &outcome) || outcome != belltide::LoadOutcome::Complete ||
        reloaded.count() != list.count()) {
        std::abort();
    }
    // The results are dropped; this only exercises Compare on loaded entries. With an empty list
    // the body does not run, so first() is not dereferenced.
    for (belltide::StorageItem& entry : list) list.Compare(entry, *list.first());
    return 0;
}
