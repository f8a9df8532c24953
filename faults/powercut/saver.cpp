// The application's save, as the power-cut test records it: the schedule written whole to the
// client folder's storage.dat and the engine asked to arm it, in one process, as Done does.
//   powercut_saver ENTRIES
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/storage_list.h"
#include "platform/kernel/module.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    belltide::StorageList list("\\Program Files\\Belltide\\storage.dat");
    const int entries = std::atoi(argv[1]);
    for (int i = 0; i < entries; ++i) {
        auto entry = list.CreateItem();
        entry->kind = belltide::OCCURS_WEEKLY;
        // 10:00 on a day in 2030, one minute apart.
        entry->dateTime = belltide::FILETIME{139000000000000000ULL + uint64_t(i) * 600000000ULL};
        list.Add(std::move(entry));
    }
    if (!list.Save()) return 3;
    handset::ModuleHandle engine = handset::LoadLibrary("\\Program Files\\Belltide\\Belltide.dll");
    if (engine == nullptr) return 4;
    auto calculate =
        reinterpret_cast<int32_t (*)()>(handset::GetProcAddress(engine, "CalculateEvents"));
    if (calculate == nullptr) return 5;
    calculate();
    // Unloading waits for the engine's worker to finish the arming run.
    handset::FreeLibrary(engine);
    return 0;
}
