// Fuzz entry: the engine's lenient reader and everything the engine then does with the
// entries: the nearest search, the collection, the event-file records written back.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/engine_list.h"
#include "common/nearest_event.h"
#include "common/occurrence.h"

int FuzzEngineReader(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    belltide::MemorySource source(input);
    belltide::EngineList list("\\storage.dat");
    if (!list.LoadFrom(source)) return 0;
    // R from the schedule itself, so the fuzzer steers it too.
    belltide::FILETIME r = list.empty() ? belltide::FILETIME{0} : list.entries()[0].snoozeTime;
    belltide::EngineItem nearest;
    belltide::FILETIME t = belltide::FindNearestIn(list, r, &nearest);
    if (t != belltide::NoOccurrence) {
        if (t <= r) std::abort();
        static belltide::EngineItem slots[belltide::kCollectSlots];
        size_t count = 0;
        belltide::CollectEqualIn(list, t, nearest, slots, &count);
        if (count < 1 || count > belltide::kCollectSlots) std::abort();
        belltide::StringSink sink;
        for (size_t i = 0; i < count; ++i) slots[i].Write(sink);
    }
    for (const belltide::EngineItem& entry : list.entries()) {
        belltide::FILETIME next = belltide::NextOccurrence(entry, r);
        if (next != belltide::NoOccurrence && !belltide::FiresAt(entry, next)) std::abort();
    }
    return 0;
}
