// Saves two schedules in turn, as fast as it can, until it is killed: the power-loss test
// kills it at random moments and checks what is left on disk.
//   fault_saver DEVICE_PATH ENTRIES [READY_FD]
// After its first save it writes one byte to READY_FD, so the killer knows saves are under way.
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "common/storage_list.h"

namespace {

// Schedule `variant` (0 or 1): `entries` once entries whose dates tell the variants apart.
void Fill(belltide::StorageList* list, int entries, int variant) {
    list->RemoveAll();
    for (int i = 0; i < entries; ++i) {
        auto entry = list->CreateItem();
        entry->kind = belltide::OCCURS_ONCE;
        entry->dateTime = belltide::FILETIME{(130000000000000000ULL + uint64_t(i) * 600000000ULL) +
                                             uint64_t(variant) * 864000000000ULL};
        entry->enabled = (i + variant) % 2;
        list->Add(std::move(entry));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) return 2;
    const int readyFd = argc == 4 ? std::atoi(argv[3]) : -1;
    belltide::StorageList lists[2] = {belltide::StorageList(argv[1]),
                                      belltide::StorageList(argv[1])};
    const int entries = std::atoi(argv[2]);
    Fill(&lists[0], entries, 0);
    Fill(&lists[1], entries, 1);
    for (unsigned n = 0;; ++n) {
        if (!lists[n % 2].Save()) return 1;
        if (n == 0 && readyFd >= 0) {
            char byte = 1;
            if (write(readyFd, &byte, 1) != 1) return 1;
            close(readyFd);
        }
    }
}
