// libFuzzer driver for FuzzStorageReader (entry.cpp).
#include <cstddef>
#include <cstdint>

int FuzzStorageReader(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzStorageReader(data, size);
}
